// Outside oracle: pdf-lib (node) reads saved generated hierarchies and must
// list the same full names and widget counts as our enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace formtest;

namespace {

class interform_oracle_test : public vl_engine_test {};

using listing = std::vector<std::pair<std::string, int>>;

// Reads the fields through our own enumeration. The result is sorted, as is the one from theirs(),
// so the comparison ignores field order but still notices a missing, extra or repeated name.
listing ours(pdf_document* doc) {
  pdf_interform form(doc);
  listing out;
  for (int32_t i = 0; i < form.count_fields(); ++i) {
    pdf_formfield* f = form.get_field(i);
    out.emplace_back(u8(f->get_full_name()), f->count_controls());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Writes the bytes to a temporary file, because the node script reads a path, and parses one
// printed line per field. The file is removed as soon as the script's output has been collected.
listing theirs(const std::string& node_path, const std::string& bytes) {
  const std::string pdf = pdftest::temp_path("h29_oracle.pdf");
  pdftest::write_file(pdf, bytes);
  const std::vector<std::string> lines = pdflib_lines(node_path, "PDFDocument",
                                                      "  for (const f of doc.getForm().getFields())\n"
                                                      "    console.log(f.getName() + '\\t' + "
                                                      "f.acroField.getWidgets().length);\n",
                                                      pdf, "h29_oracle.js");
  std::remove(pdf.c_str());
  listing out;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    // A line without a tab is not a field entry. It is recorded as a failure with its text and the
    // loop goes on, so further stray lines are reported too.
    if (tab == std::string::npos) {
      ADD_FAILURE() << line;
    } else {
      // Splits at the first tab: "b.c", a tab and "3" become {"b.c", 3}.
      out.emplace_back(line.substr(0, tab), std::atoi(line.c_str() + tab + 1));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(interform_oracle_test, pdf_lib_lists_the_same_fields_and_widgets) {
  const std::string node_path = pdflib_node_path();
  VL_REQUIRE_ORACLE(!node_path.empty(), "node with the npm package pdf-lib");
  struct row {
    const char* what;
    void (*build)(mem_form&);
  };
  const row rows[] = {
      {"flat",
       [](mem_form& m) {
         for (int i = 0; i < 5; ++i) m.text_field(nullptr, ("f" + std::to_string(i)).c_str());
       }},
      {"nested groups",
       [](mem_form& m) {
         // Three visits with one date and two vitals each give nine fields, from "visit.v0.date"
         // to "visit.v2.vitals.bp", each with one widget.
         pdf_object_dictionary* visit = m.node(nullptr, "visit");
         for (int v = 0; v < 3; ++v) {
           pdf_object_dictionary* g = m.node(visit, ("v" + std::to_string(v)).c_str());
           m.text_field(g, "date");
           pdf_object_dictionary* vitals = m.node(g, "vitals");
           m.text_field(vitals, "pulse");
           m.text_field(vitals, "bp");
         }
       }},
      {"widgets under fields",
       [](mem_form& m) {
         // Unnamed widget kids count as widgets of the field above them and not as fields, so the
         // expected listing is a with 2, b.c with 3 and b.d with 1.
         pdf_object_dictionary* a = m.node(nullptr, "a");
         mem_form::set_name(a, "FT", "Tx");
         m.node(a, nullptr, true);
         m.node(a, nullptr, true);
         pdf_object_dictionary* b = m.node(nullptr, "b");
         pdf_object_dictionary* c = m.node(b, "c");
         mem_form::set_name(c, "FT", "Tx");
         for (int i = 0; i < 3; ++i) m.node(c, nullptr, true);
         m.text_field(b, "d");
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    ASSERT_NE(m.doc.create_new_page(0), nullptr);
    r.build(m);
    auto saved = writertest::save(&m.doc, 0);
    ASSERT_TRUE(saved);
    auto reopened = pdftest::open_bytes(*saved);
    ASSERT_EQ(reopened.code, 0);
    // Our side lists the reopened document and not the one in memory, so both readers start from
    // the same saved bytes.
    listing mine = ours(reopened.doc());
    // Without this check, two empty listings would compare equal and the row would pass having
    // tested nothing.
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine, theirs(node_path, *saved));
  }
}

}  // namespace
