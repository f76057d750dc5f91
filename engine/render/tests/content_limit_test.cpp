// The content stream limit: a Flate content stream that inflates past the
// setting is cut there, parsed up to the cut, and the cut is reported once
// through the diagnostic hook; the streams of a "Contents" array share it.
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_global_context.h"
#include "engine/render/tests/content_ops_support.h"

namespace {

// Compresses in one call: compressBound gives the largest size the output can need, and compress2
// overwrites size with the bytes really written, so the final resize cuts off the unused tail.
std::string deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// The fixed 13-byte length lets a limit of 13 * k fall exactly between two rectangles, so a test
// can foretell the object count.
std::string rects(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0 0 1 1 re f\n";  // 13 bytes, one object
  return s;
}

// At namespace scope because the hook lambda captures nothing. It only adds up, so a test that
// parses several times must zero it before each pass.
int warnings = 0;
std::string last_warning;

class content_limit_test : public document_test {
 protected:
  void SetUp() override {
    document_test::SetUp();
    warnings = 0;
    g_vl_context->pdf_modules->diagnostic_hook = [](int32_t level, const char* message) {
      if (level == 2) ++warnings;
      // Kept for every level, while the counter above moves only at level 2.
      last_warning = message;
    };
  }
  void TearDown() override {
    g_vl_context->pdf_modules->diagnostic_hook = nullptr;
    g_vl_context->pdf_modules->content_stream_limit = uint64_t{256} << 20;
    document_test::TearDown();
  }
  uint32_t flate_stream(const std::string& content) {
    return add_stream("<< /Filter /FlateDecode >>", deflated(content));
  }
};

}  // namespace

TEST_F(content_limit_test, the_default_limit_is_256_mib) {
  EXPECT_EQ(g_vl_context->pdf_modules->content_stream_limit, uint64_t{256} << 20);
}

TEST_F(content_limit_test, a_longer_stream_is_cut_at_the_limit_with_one_warning) {
  struct limit_case {
    uint64_t limit;
    int objects;
    int warnings;
  };
  // The second case cuts inside a rectangle: 526 bytes hold 40 whole ones plus "0 0 1 ", operands
  // with no operator, so no 41st object. The third equals the content length, 250 * 13 = 3250, and
  // must not warn: the limit itself is still allowed.
  for (const limit_case c : {limit_case{13 * 40, 40, 1}, limit_case{13 * 40 + 6, 40, 1},
                             limit_case{13 * 250, 250, 0}, limit_case{13 * 1000, 250, 0}}) {
    SCOPED_TRACE(c.limit);
    g_vl_context->pdf_modules->content_stream_limit = c.limit;
    warnings = 0;
    pdf_object_dictionary::set_at_reference(page_dict, "Contents", doc, flate_stream(rects(250)));
    load_page().parse_content();
    EXPECT_EQ(page->get_object_count(), c.objects);
    EXPECT_EQ(warnings, c.warnings);
    if (c.warnings) {
      EXPECT_EQ(last_warning, "Content stream truncated at the size limit");
    }
    page->release_objects();
  }
}

TEST_F(content_limit_test, the_streams_of_a_contents_array_share_the_limit) {
  // 1950 bytes: the first stream uses 1300, the second gets the remaining 650 (50 rectangles), the
  // third nothing. A limit counted per stream would cut none of them and give 300 objects.
  g_vl_context->pdf_modules->content_stream_limit = 13 * 150;
  pdf_object_array* array = pdf_new_array();
  for (int i = 0; i < 3; ++i) pdf_object_array::add_reference(array, doc, flate_stream(rects(100)));
  pdf_object_dictionary::set_at(page_dict, "Contents", array);
  load_page().parse_content();
  EXPECT_EQ(page->get_object_count(), 150);
  EXPECT_GE(warnings, 1);
  page->release_objects();
}
