// Segment headers, the sequential parse, page information and page growth.
#include <gtest/gtest.h>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

// The counted base supplies `memory`, whose allocation count and last request the hostile size
// test reads.
class jbig2_segments_test : public vl_counted_engine_test {};

// Parses a single header and no segment data. `consumed` is set on failure too, and `seg` has to
// stay usable after the context is gone, since callers inspect it once this returns.
int32_t parse_header(const bytes& data, vl_jbig2_segment* seg, uint32_t* consumed) {
  vl_jbig2_context ctx(nullptr, 0, data.data(), static_cast<uint32_t>(data.size()));
  const int32_t rc = ctx.parse_segment_header(seg);
  *consumed = ctx.stream->byte_pos;
  return rc;
}

}  // namespace

TEST_F(jbig2_segments_test, short_blocks) {
  {
    // Empty input is reported as end of file, unlike the short leftovers below, which give OK.
    parsed p({});
    EXPECT_EQ(p.rc, VL_JBIG2_END_OF_FILE);
  }
  // The shortest header takes 11 bytes: number 4, flags 1, reference count 1, page 1, data length
  // 4. Up to 10 bytes therefore cannot hold one, and the parse must leave them unread.
  for (size_t n = 1; n <= 10; ++n) {
    const bytes data(n, 0xE7);
    vl_jbig2_context ctx(nullptr, 0, data.data(), static_cast<uint32_t>(n));
    EXPECT_EQ(ctx.parse_sequential(), VL_JBIG2_OK);
    EXPECT_EQ(ctx.stream->byte_pos, 0u) << n;
  }
}

TEST_F(jbig2_segments_test, header_forms_and_limits) {
  struct header_case {
    uint32_t number;
    size_t refs;
    int32_t rc;
    // Summed in field order: number, flags, count with retention flags, references, page, data
    // length. With 64 references the retention flags need 64 + 1 bits, so 9 bytes follow the
    // 4-byte count.
    uint32_t size;  // header bytes consumed
  };
  const header_case cases[] = {
      {3, 3, VL_JBIG2_OK, 4 + 1 + 1 + 3 + 1 + 4},
      {10, 5, VL_JBIG2_OK, 4 + 1 + 4 + 1 + 5 + 1 + 4},        // long form, one retention byte
      {100, 64, VL_JBIG2_OK, 4 + 1 + 4 + 9 + 64 + 1 + 4},     // 65 bits of retention flags
      {256, 2, VL_JBIG2_OK, 4 + 1 + 1 + 2 + 1 + 4},           // one-byte numbers up to 256
      {257, 2, VL_JBIG2_OK, 4 + 1 + 1 + 4 + 1 + 4},           // two-byte numbers above
      {70000, 2, VL_JBIG2_OK, 4 + 1 + 1 + 8 + 1 + 4},         // four-byte numbers above 65536
  };
  for (const header_case& c : cases) {
    std::vector<uint32_t> refs;
    // Yields 0, 1, 2 and so on, each below the segment's own number in every case above; a
    // reference that is not lower would be refused.
    for (size_t i = 0; i < c.refs; ++i) refs.push_back(static_cast<uint32_t>(i % 250));
    const bytes data = segment(c.number, 62, {}, refs);
    vl_jbig2_segment seg;
    uint32_t consumed = 0;
    EXPECT_EQ(parse_header(data, &seg, &consumed), c.rc) << c.number;
    EXPECT_EQ(consumed, c.size) << c.number;
    // Has to stop the test on a mismatch, because the loop below indexes `referred` up to this
    // count.
    ASSERT_EQ(seg.referred_count, static_cast<int32_t>(c.refs));
    for (size_t i = 0; i < c.refs; ++i) EXPECT_EQ(seg.referred[i], refs[i]);
    EXPECT_EQ(seg.state, 1);
  }
  {
    // One reference more than the 64 accepted above. All of them name segment 1, which is valid
    // for segment 100, so only the count can be refused.
    std::vector<uint32_t> refs(65, 1);
    const bytes data = segment(100, 62, {}, refs);
    vl_jbig2_segment seg;
    uint32_t consumed = 0;
    EXPECT_EQ(parse_header(data, &seg, &consumed), VL_JBIG2_ERR_LIMIT);
  }
  {
    // A self-reference yields the truncated code although every byte of the header is present.
    const bytes data = segment(5, 62, {}, {5});  // must refer to earlier segments
    vl_jbig2_segment seg;
    uint32_t consumed = 0;
    EXPECT_EQ(parse_header(data, &seg, &consumed), VL_JBIG2_ERR_TRUNCATED);
  }
  // With no data the segment is just its 12-byte header, so each cut from 1 to 11 ends inside the
  // header or between two of its fields.
  const bytes full = segment(1, 62, {}, {0}, 1);
  for (size_t cut = 1; cut < full.size(); ++cut) {
    const bytes part(full.begin(), full.begin() + static_cast<long>(cut));
    vl_jbig2_segment seg;
    uint32_t consumed = 0;
    EXPECT_EQ(parse_header(part, &seg, &consumed), VL_JBIG2_ERR_TRUNCATED) << cut;
  }
  {
    // Written by hand to get the wide page field: 4 + 1 + 1 + 4 + 4 = 14 bytes, against 11 with a
    // one-byte page.
    bytes data;
    put32(data, 1);
    data.push_back(0x40 | 62);  // four-byte page association
    data.push_back(0);
    put32(data, 0x01020304);
    put32(data, 0);
    vl_jbig2_segment seg;
    uint32_t consumed = 0;
    EXPECT_EQ(parse_header(data, &seg, &consumed), VL_JBIG2_OK);
    EXPECT_EQ(seg.page_association, 0x01020304u);
    EXPECT_EQ(consumed, 14u);
  }
}

TEST_F(jbig2_segments_test, reserved_types_are_skipped_by_length) {
  std::mt19937 rng(1);
  const bitmap b = bitmap::random(12, 5, rng);
  bytes data = segment(0, 48, page_info(12, 5));
  // The filler lengths differ, so a skip that is off by even one byte would read the next header
  // from the wrong place and lose the region in segment 4. Skipped segments still count towards
  // the five.
  append(data, segment(1, 1, bytes(7, 0xFF)));
  append(data, segment(2, 2, bytes(3, 0x00)));
  append(data, segment(3, 5, bytes(20, 0x55)));
  append(data, segment(4, 38, generic_region_data(b, 0, nominal_at(0), false)));
  parsed p(data);
  EXPECT_EQ(p.rc, VL_JBIG2_OK);
  EXPECT_TRUE(from_image(p.ctx.page_image) == b);
  EXPECT_EQ(p.ctx.segment_count, 5);
}

TEST_F(jbig2_segments_test, unknown_length_region_is_followed_after_its_row_count) {
  std::mt19937 rng(2);
  const bitmap a = bitmap::random(16, 4, rng);
  const bitmap b = bitmap::random(16, 4, rng);
  bytes data = segment(0, 48, page_info(16, 8));
  bytes region = generic_region_data(a, 0, nominal_at(0), false);
  put32(region, 4);  // row count closing a region of unknown length
  // The length 0xFFFFFFFF means unknown: the parser must find the end by decoding, then step over
  // the row count, or the header of segment 2 would be read from the wrong bytes.
  append(data, segment(1, 38, region, {}, 1, 0xFFFFFFFF));
  append(data, segment(2, 38, generic_region_data(b, 0, nominal_at(0), false, 0, 4)));
  parsed p(data);
  EXPECT_EQ(p.rc, VL_JBIG2_OK);
  bitmap expect(16, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      expect.set(x, y, a.get(x, y));
      expect.set(x, y + 4, b.get(x, y));
    }
  EXPECT_TRUE(from_image(p.ctx.page_image) == expect);
}

TEST_F(jbig2_segments_test, regions_need_an_open_page) {
  std::mt19937 rng(3);
  const bitmap b = bitmap::random(8, 2, rng);
  for (uint8_t type : {6, 22, 38, 42, 36}) {
    const bytes data = segment(0, type, generic_region_data(b, 0, nominal_at(0), false));
    parsed p(data);
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED) << int(type);
  }
  // After end of page the parse stops; a further parse meets the region with no page open.
  bytes data = segment(0, 48, page_info(8, 2));
  append(data, segment(1, 49, {}));
  append(data, segment(2, 38, generic_region_data(b, 0, nominal_at(0), false)));
  parsed p(data);
  EXPECT_EQ(p.rc, VL_JBIG2_OK);
  EXPECT_EQ(p.ctx.page_open, 0);
  // Runs on the same context, whose stream already stands past segment 1, so the page information
  // is not read again.
  EXPECT_EQ(p.ctx.parse_sequential(), VL_JBIG2_ERR_FAILED);
}

TEST_F(jbig2_segments_test, page_information_fills_and_striped_pages_grow) {
  {
    parsed p(segment(0, 48, page_info(40, 3, 0x04)));
    ASSERT_NE(p.ctx.page_image, nullptr);
    EXPECT_EQ(p.ctx.page_image->width, 40);
    // Covers whole strides, so padding bits past the width must carry the default pixel as well.
    for (int64_t i = 0; i < int64_t{p.ctx.page_image->stride} * 3; ++i) ASSERT_EQ(p.ctx.page_image->buffer[i], 0xFF);
    EXPECT_EQ(p.ctx.page_open, 1);
  }
  {
    const bytes info = page_info(4, 4);
    // Page information is 19 bytes long; this is one short.
    const bytes short_info(info.begin(), info.begin() + 18);
    parsed p(segment(0, 48, short_info));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_TRUNCATED);
  }
  std::mt19937 rng(4);
  const bitmap a = bitmap::random(10, 3, rng);
  const bitmap b = bitmap::random(10, 4, rng);
  bytes data = segment(0, 48, page_info(10, 0xFFFFFFFF, 0x04, 4));  // default pixel 1, stripes of 4 rows
  {
    parsed p(data);
    // An unknown page height starts out as one stripe.
    EXPECT_EQ(p.ctx.page_image->height, 4);
    EXPECT_EQ(p.ctx.pages[0]->striped, 1);
  }
  // REPLACE is needed on a page that starts black: OR would leave every pixel at 1 and hide the
  // region.
  append(data, segment(1, 38, generic_region_data(a, 0, nominal_at(0), false, 0, 0, 4)));  // REPLACE
  append(data, segment(2, 50, bytes{0, 0, 0, 3}));
  append(data, segment(3, 38, generic_region_data(b, 0, nominal_at(0), false, 0, 5, 4)));
  parsed p(data);
  EXPECT_EQ(p.rc, VL_JBIG2_OK);
  // The second region covers rows 5 to 8, so the page grows from 4 rows to 9.
  ASSERT_EQ(p.ctx.page_image->height, 9);
  bitmap expect(10, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 10; ++x) expect.set(x, y, y < 3 ? a.get(x, y) : y >= 5 ? b.get(x, y - 5) : 1);
  EXPECT_TRUE(from_image(p.ctx.page_image) == expect);
}

TEST_F(jbig2_segments_test, hostile_sizes_are_refused_before_allocating) {
  struct size_case {
    uint32_t w, h;
  };
  // The second case alone is 2^36 pixels, 8 GiB at one bit each; the third has a width that turns
  // negative as a signed 32-bit number.
  for (const size_case c : {size_case{0x7FFFFFFF, 0x7FFFFFFF}, size_case{0x100000, 0x10000}, size_case{0xFFFFFFFF, 2}}) {
    // A decoder-owned page.
    {
      const long before = memory->allocations;
      parsed p(segment(0, 48, page_info(c.w, c.h)));
      EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
      // 0x1000000 is 16 MiB, far below what any of these bitmaps would need.
      EXPECT_LT(memory->last_request, 0x1000000);
      EXPECT_LT(memory->allocations - before, 20);
    }
    // A region on a small page.
    bytes data = segment(0, 48, page_info(8, 8));
    bytes region = region_info(c.w, c.h, 0, 0);
    region.push_back(0x00);
    append(region, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE, 0, 0});
    append(data, segment(1, 38, region));
    parsed p(data);
    // These sizes fail the whole parse, whereas a region just one pixel wider than its page is
    // skipped and the parse goes on.
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
    EXPECT_LT(memory->last_request, 0x1000000);
  }
  // A striped page grown by a region far below: refused, not wrapped.
  bytes data = segment(0, 48, page_info(64, 0xFFFFFFFF, 0, 8));
  // The bottom row, 0x7FFFFFF0 + 2, still fits a signed 32-bit number, but at 8 bytes a row the
  // page would need about 16 GiB.
  append(data, segment(1, 38, generic_region_data(bitmap(8, 2), 0, nominal_at(0), false, 0, 0x7FFFFFF0)));
  parsed p(data);
  EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
  EXPECT_LT(memory->last_request, 0x1000000);
}

TEST_F(jbig2_segments_test, global_segments_shadow_page_segments_and_tables_are_found_in_order) {
  // A tables segment: one line then the range lines.
  auto table = [](uint8_t oob) {
    bytes d{static_cast<uint8_t>(oob | (0 << 1) | (0 << 4))};
    put32(d, 0);
    put32(d, 1);
    d.push_back(0xB0);  // PREFLEN bits 1, RANGELEN 0; lower 1; upper 1 (HTPS 1, HTRS 1)
    d.push_back(0x00);
    return d;
  };
  bytes globals = segment(0, 53, table(1));
  bytes data = segment(0, 53, table(0));
  append(data, segment(1, 53, table(0)));
  // Refers to 1 before 0, so an index into the tables follows the order of the references and not
  // the segment numbers.
  append(data, segment(2, 62, {}, {1, 0}));
  parsed p(data, globals);
  EXPECT_EQ(p.rc, VL_JBIG2_OK);
  vl_jbig2_segment* found = p.ctx.find_segment(0);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found->table(), nullptr);
  EXPECT_EQ(found->table()->htoob, 1);  // the global one
  // Counts the page's own segments; the global one is kept apart.
  ASSERT_EQ(p.ctx.segment_count, 3);
  vl_jbig2_segment* user = p.ctx.segments[2];
  EXPECT_EQ(p.ctx.find_referred_table(user, 0), p.ctx.segments[1]);
  EXPECT_EQ(p.ctx.find_referred_table(user, 1), found);
  // Only two tables are referred to, so index 2 finds none.
  EXPECT_EQ(p.ctx.find_referred_table(user, 2), nullptr);
}
