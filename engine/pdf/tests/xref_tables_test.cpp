// Classic tables, hybrid files and cross-reference streams: what each
// layout puts into the tables, and which damage sends the parse on to the
// next way of reading (streams, then the repair scan).
#include <gtest/gtest.h>

#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class xref_tables : public vl_engine_test {};

// Builds one table entry of exactly 20 bytes: ten digits, a blank, five digits, a blank, the kind
// and CR LF. For example, entry(15) gives "0000000015 00000 n" and the line end.
std::string entry(size_t offset, int gen = 0, char kind = 'n') {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu %05d %c\r\n", offset, gen, kind);
  return line;
}

// The three-page document with a hand-written table section at its end.
struct manual {
  // Each instance builds its own document, so a test can change one without touching the next. The
  // offsets hold as long as the table is appended after the body and nothing is put in front of
  // it.
  builder b = simple_document();
  // Lists object 0 as free and objects 1 to 9 at their offsets. The text starts directly with
  // "xref", so the body size taken beforehand is the section's offset, and the header "0 10" sits
  // at position 5, where another test replaces it.
  std::string table_and_trailer(const std::string& trailer) {
    std::string t = "xref\n0 10\n" + entry(0, 65535, 'f');
    for (int n = 1; n <= 9; ++n) t += entry(b.offset_of(n));
    return t + "trailer\n" + trailer + "\n";
  }
};

// Takes the section offset from the caller, because after several sections it can't be told from
// the body alone.
std::string finish(std::string body, size_t xref_at) {
  return body + "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
}

// Opening with code 0 is not enough, since a repaired file does that too. Repair leaves the last
// section offset at 0, so a non-zero one together with no stream means that the tables were read.
bool opened_from_tables(const opened& o) { return o.code == 0 && !o.parser->is_xref_stream() && o.parser->get_last_xref_offset() != 0; }

TEST_F(xref_tables, size_limits) {
  struct row {
    int size;
    bool from_tables;
  };
  // 1048576 is the largest size accepted and 1048577 is one too many. Zero and negative sizes make
  // the tables fail as well.
  for (row r : {row{0, false}, row{1048577, false}, row{-5, false}, row{1048576, true}, row{10, true}}) {
    manual m;
    size_t at = m.b.size();
    std::string file = finish(m.b.body() + m.table_and_trailer("<< /Size " + std::to_string(r.size) + " /Root 1 0 R >>"), at);
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0) << r.size;  // repaired when the tables fail
    EXPECT_EQ(opened_from_tables(o), r.from_tables) << r.size;
    if (r.from_tables) {
      // The count follows "Size" and not the ten lines of the table, so the largest size gives
      // 1048576 entries.
      EXPECT_EQ(o.parser->get_xref_entry_count(), r.size);
    }
    EXPECT_EQ(o.doc()->get_page_count(), 3);
  }
}

TEST_F(xref_tables, prev_loops_fail_the_classic_load) {
  {
    manual m;
    size_t at = m.b.size();
    // "Prev" holds the offset of its own section, the shortest possible loop.
    std::string file =
        finish(m.b.body() + m.table_and_trailer("<< /Size 10 /Root 1 0 R /Prev " + std::to_string(at) + " >>"), at);
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0);
    EXPECT_FALSE(opened_from_tables(o));
  }
  {
    // Two sections whose "Prev" values name each other.
    manual m;
    std::string body = m.b.body();
    size_t first = body.size();
    std::string first_text = m.table_and_trailer("<< /Size 10 /Root 1 0 R /Prev SECOND >>");
    size_t second = first + first_text.size();
    std::string second_text = m.table_and_trailer("<< /Size 10 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    first_text.replace(first_text.find("SECOND"), 6, std::to_string(second));
    // The length changed: recompute the second offset's spelling width.
    second = first + first_text.size();
    second_text = m.table_and_trailer("<< /Size 10 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    std::string file = finish(body + first_text + second_text, second);
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0);
    // Whichever way of reading ends up being used, the parse must finish and find all pages.
    EXPECT_EQ(o.doc()->get_page_count(), 3);
  }
}

TEST_F(xref_tables, free_head_of_oldest_first_subsection_is_object_zero) {
  // "1 4" with a leading free entry: the free entry is object 0's, the second
  // entry is object 2.
  builder b;
  b.object(2, "<< /Type /Catalog /Pages 3 0 R >>");
  b.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.object(4, "<< /Type /Page /Parent 3 0 R >>");
  size_t at = b.size();
  // Numbering from 1 would make the free entry object 1. It goes to object 0 instead, while the
  // three entries after it keep the numbers 2, 3 and 4 that the header gives them.
  std::string table = "xref\n1 4\n" + entry(0, 65535, 'f') + entry(b.offset_of(2)) + entry(b.offset_of(3)) +
                      entry(b.offset_of(4)) + "trailer\n<< /Size 5 /Root 2 0 R >>\n";
  opened o = open_bytes(finish(b.body() + table, at));
  ASSERT_TRUE(opened_from_tables(o));
  EXPECT_EQ(o.parser->get_xref_entry_type(0), pdf_xref_free);
  EXPECT_EQ(o.parser->get_xref_entry_type(2), pdf_xref_in_file);
  // Shows that the later entries are not moved down by one along with the free entry.
  EXPECT_EQ(o.parser->get_object_offset(2), int32_t(b.offset_of(2)));
  EXPECT_EQ(o.doc()->get_page_count(), 1);
}

TEST_F(xref_tables, entry_offsets_must_be_digits_unless_they_give_a_number) {
  manual m;
  size_t at = m.b.size();
  std::string good = m.table_and_trailer("<< /Size 10 /Root 1 0 R >>");
  // Object 9's entry: eight digits and two letters still give its offset.
  std::string ok = good;
  char digits[16];
  // Eight digits and two letters keep the field at ten characters, so the entries after it stay
  // aligned. An offset of 612 would be written "00000612xx" and must still read as 612.
  std::snprintf(digits, sizeof digits, "%08zuxx", m.b.offset_of(9));
  ok.replace(ok.find(entry(m.b.offset_of(9))), 10, digits);
  opened o1 = open_bytes(finish(m.b.body() + ok, at));
  EXPECT_TRUE(opened_from_tables(o1));
  EXPECT_EQ(o1.parser->get_object_offset(9), int32_t(m.b.offset_of(9)));
  // Letters that evaluate to 0 fail the section: the file opens by repair.
  std::string bad = good;
  bad.replace(bad.find(entry(m.b.offset_of(9))), 10, "abcdefghij");
  opened o2 = open_bytes(finish(m.b.body() + bad, at));
  ASSERT_EQ(o2.code, 0);
  EXPECT_FALSE(opened_from_tables(o2));
  // The repair scan finds the object in the body itself, so the offset is right although the entry
  // was useless.
  EXPECT_EQ(o2.parser->get_object_offset(9), int32_t(m.b.offset_of(9)));
}

TEST_F(xref_tables, nineteen_byte_entries_open_through_repair) {
  manual m;
  size_t at = m.b.size();
  std::string t = m.table_and_trailer("<< /Size 10 /Root 1 0 R >>");
  // Each CR LF becomes a lone LF, which cuts the entries from 20 bytes to 19. The change is made
  // in the table text alone, so the object offsets in the body stay true.
  for (size_t p; (p = t.find("\r\n")) != std::string::npos;) t.replace(p, 2, "\n");
  opened o = open_bytes(finish(m.b.body() + t, at));
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.doc()->get_page_count(), 3);
  // An offset of 0 shows that the file was not opened from its table.
  EXPECT_EQ(o.parser->get_last_xref_offset(), 0);
}

TEST_F(xref_tables, hostile_subsection_counts_are_bounded) {
  manual m;
  size_t at = m.b.size();
  // In turn: the largest 32-bit signed count, one that does not fit in 32 bits, a range that runs
  // to object 1048584 and so past the limit of 1048576 entries, and a negative count.
  for (std::string header : {"0 2147483647", "0 99999999999", "1048575 10", "0 -3"}) {
    std::string t = m.table_and_trailer("<< /Size 10 /Root 1 0 R >>");
    // Replaces the header "0 10" after the five bytes of "xref" and its line end. The section
    // still starts at the same offset, so startxref remains right.
    t.replace(5, 4, header);
    opened o = open_bytes(finish(m.b.body() + t, at));
    ASSERT_EQ(o.code, 0) << header;
    EXPECT_FALSE(opened_from_tables(o)) << header;
  }
}

TEST_F(xref_tables, hybrid_stream_fills_only_free_entries) {
  // Object 11 lives in object stream 10; the table marks 11 free and names
  // a cross-reference stream 12 that lists 11 and also (wrongly) object 3.
  builder b = simple_document();
  std::string header = "11 0 ";
  // Object 11 starts at offset 0 behind "First", which is the length of the header "11 0 ", 5
  // bytes.
  b.stream_object(10, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + "<< /Hidden true >>");
  // Must be taken before object 12 is added, because "XRefStm" needs the offset at which that
  // object begins.
  size_t stm_at = b.size();
  std::string data;
  // Writes one entry of six bytes to match the widths [1 4 1]: the type, a four-byte field with
  // the high byte first, and a one-byte field.
  auto put = [&](int type, uint32_t f2, int f3) {
    data += char(type);
    for (int s = 24; s >= 0; s -= 8) data += char((f2 >> s) & 0xFF);
    data += char(f3);
  };
  put(1, uint32_t(b.offset_of(4)), 0);  // object 3, pointing at page 4
  // For type 2 the middle field is the number of the object stream, 10, and the last one is the
  // index within it, 0.
  put(2, 10, 0);                        // object 11
  // The two pairs in "Index" give the two entries their numbers: the first belongs to object 3 and
  // the second to object 11.
  b.object(12, "<< /Type /XRef /Size 13 /W [1 4 1] /Index [3 1 11 1] /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream");
  size_t at = b.size();
  std::string t = "xref\n0 13\n" + entry(0, 65535, 'f');
  for (int n = 1; n <= 10; ++n) t += entry(b.offset_of(n));
  // Object 11 is free here, which lets the stream's entry fill it. Object 3 is in use in the same
  // table, so the stream's wrong offset for it must be ignored.
  t += entry(0, 0, 'f') + entry(b.offset_of(12));
  t += "trailer\n<< /Size 13 /Root 1 0 R /XRefStm " + std::to_string(stm_at) + " >>\n";
  opened o = open_bytes(finish(b.body() + t, at));
  ASSERT_TRUE(opened_from_tables(o));
  EXPECT_EQ(o.parser->get_xref_entry_type(11), pdf_xref_in_object_stream);
  EXPECT_NE(pdf_object::get_dict(o.doc()->get_indirect_object(11)), nullptr);
  EXPECT_EQ(o.parser->get_object_offset(3), int32_t(b.offset_of(3)));
  // The second check goes through loading: object 3 must still be the first page and not the page
  // stored at object 4.
  EXPECT_EQ(pdf_object::get_dict(o.doc()->get_indirect_object(3)),
            o.doc()->get_page(0));
}

// A cross-reference stream with explicit data and keys.
std::string xref_stream_file(const std::string& keys, const std::string& data, builder b = simple_document()) {
  // The builder is a copy, so the caller's own one gains no object 10 and its offsets can still be
  // used for comparison. The size is read before the stream is added, because that is where it
  // will start.
  size_t at = b.size();
  b.object(10, "<< /Type /XRef /Length " + std::to_string(data.size()) + " " + keys + " >>\nstream\n" + data +
                   "\nendstream");
  b.finish(at);
  return b.file();
}

// Encodes one six-byte entry for each number, in the order given. An entry says where an object
// lies but not its number; that comes from "Index", so a test can assign the same data to other
// objects.
std::string entries(builder& b, const std::vector<int>& numbers) {
  std::string data;
  for (int n : numbers) {
    uint32_t off = n == 0 ? 0 : uint32_t(b.offset_of(n));
    data += char(n == 0 ? 0 : 1);
    for (int s = 24; s >= 0; s -= 8) data += char((off >> s) & 0xFF);
    data += char(0);
  }
  return data;
}

TEST_F(xref_tables, stream_widths_must_be_usable) {
  // One row each for too few widths, widths that add up to nothing, a value that is no array, and
  // a negative width.
  for (std::string w : {"/W [1 4]", "/W [0 0 0]", "/W 6", "/W [1 -4 1]"}) {
    builder b = simple_document();
    std::string data = entries(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The stream is the only trailer the file has: without it nothing opens.
    opened o = open_bytes(xref_stream_file("/Size 11 /Root 1 0 R " + w, data, b));
    EXPECT_EQ(o.code, 2) << w;
    EXPECT_FALSE(o.parser->is_xref_stream()) << w;
  }
  builder b = simple_document();
  std::string data = entries(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The same data with usable widths opens, so the failures above come from the widths alone.
  opened o = open_bytes(xref_stream_file("/Size 11 /Root 1 0 R /W [1 4 1]", data, b));
  ASSERT_EQ(o.code, 0);
  EXPECT_TRUE(o.parser->is_xref_stream());
}

TEST_F(xref_tables, index_pairs_read_consecutively_and_oversized_ones_are_skipped) {
  builder b = simple_document();
  // (0 5) then (20 1000) which does not fit, then (5 5) read from entry 5 on.
  std::string data = entries(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The first pair uses entries 0 to 4. The pair (20 1000) would need 6000 bytes where 30 are
  // left, so it is skipped and uses up no data. The last pair therefore still finds entries 5 to
  // 9.
  opened o = open_bytes(xref_stream_file("/Size 1100 /Root 1 0 R /W [1 4 1] /Index [0 5 20 1000 5 5]", data, b));
  ASSERT_EQ(o.code, 0);
  ASSERT_TRUE(o.parser->is_xref_stream());
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(o.parser->get_object_offset(uint32_t(n)), int32_t(b.offset_of(n))) << n;
  // Skipping a pair means that none of its objects is filled in, not that as many as fit are.
  EXPECT_EQ(o.parser->get_xref_entry_type(20), pdf_xref_free);
  EXPECT_EQ(o.doc()->get_page_count(), 3);
  // (0 5) and (10 3): objects 10..12 take entries 5..7.
  builder c = simple_document();
  std::string d2 = entries(c, {0, 1, 2, 3, 4, 5, 6, 7});
  opened o2 = open_bytes(xref_stream_file("/Size 13 /Root 1 0 R /W [1 4 1] /Index [0 5 10 3]", d2, c));
  ASSERT_EQ(o2.code, 0);
  // Object 10 gets the sixth entry, which was made from object 5. This shows that the entries are
  // taken one after another and not looked up by object number.
  EXPECT_EQ(o2.parser->get_object_offset(10), int32_t(c.offset_of(5)));
  EXPECT_EQ(o2.parser->get_object_offset(12), int32_t(c.offset_of(7)));
  // Object 5 is in none of the pairs, so it stays free although its body is in the file.
  EXPECT_EQ(o2.parser->get_xref_entry_type(5), pdf_xref_free);
}

// Ten entries read as "[0 10]" give numbers 1..9 entries 1..9; read as
// "[0 5 10 5]" numbers 1..4 keep theirs, 5 is free and 10..14 take entries
// 5..9. Every way of writing the array, and a repeated key (the later one
// counts), must give the one or the other.
TEST_F(xref_tables, index_spellings_and_repeated_index_keys) {
  struct case_t {
    const char* keys;
    bool split;  // "[0 5 10 5]"
  };
  // The spellings cover signs, a comment inside the array, leading zeros and an odd number at the
  // end that has no partner and is ignored. The rows with two keys mix plain and padded numbers in
  // both orders, so the later key must win however either is written.
  const case_t cases[] = {
      {"/Index [0 10]", false},
      {"/Index [0 5 10 5]", true},
      {"/Index [+0 5 10 +5]", true},
      {"/Index [0 5 % five more\n 10 5]", true},
      {"/Index [0 5 10 0000000005]", true},
      {"/Index [0 5 10 5 99]", true},
      {"/Index [0 10] /Index [0 5 10 5]", true},
      {"/Index [0 5 10 5] /Index [0 10]", false},
      {"/Index [0 5 10 0000000005] /Index [0 10]", false},
      {"/Index [0 10] /Index [0 5 10 0000000005]", true},
      {"/Index [0 5 10 5] /Index [0 0000000010]", false},
  };
  for (const case_t& c : cases) {
    builder b = simple_document();
    const std::string data = entries(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // "Size" is 15 so that objects 10 to 14 of the split reading fit.
    opened o = open_bytes(xref_stream_file(std::string("/Size 15 /Root 1 0 R /W [1 4 1] ") + c.keys, data, b));
    ASSERT_EQ(o.code, 0) << c.keys;
    ASSERT_TRUE(o.parser->is_xref_stream()) << c.keys;
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.parser->get_object_offset(uint32_t(n)), int32_t(b.offset_of(n))) << c.keys;
    for (int n = 5; n <= 9; ++n) {
      // In the split reading entry n belongs to object n + 5: entry 5 goes to object 10 and entry
      // 9 to object 14.
      const int32_t at = o.parser->get_object_offset(uint32_t(c.split ? n + 5 : n));
      EXPECT_EQ(at, int32_t(b.offset_of(n))) << c.keys << " entry " << n;
    }
    // Objects 5 and 12 tell the readings apart from both sides, as exactly one of them is in use
    // in each.
    EXPECT_EQ(o.parser->get_xref_entry_type(5), c.split ? pdf_xref_free : pdf_xref_in_file) << c.keys;
    EXPECT_EQ(o.parser->get_xref_entry_type(12), c.split ? pdf_xref_in_file : pdf_xref_free) << c.keys;
    // The trailer keeps no "Index" either way.
    EXPECT_EQ(pdf_object_dictionary::get_element(o.parser->get_trailer(), "Index"), nullptr) << c.keys;
  }
}

TEST_F(xref_tables, stream_size_is_capped) {
  builder b = simple_document();
  std::string data = entries(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  opened o = open_bytes(xref_stream_file("/Size 2000000000 /Root 1 0 R /W [1 4 1]", data, b));
  ASSERT_EQ(o.code, 0);
  EXPECT_TRUE(o.parser->is_xref_stream());
  // Unlike a classic table, whose load fails when the size is above the limit, a stream with too
  // large a size is still used and the count is cut to max_object_number. The ten entries it holds
  // are enough to open the document.
  EXPECT_EQ(o.parser->get_xref_entry_count(), pdf_parser::max_object_number);
}

TEST_F(xref_tables, newest_stream_entry_wins_along_the_chain) {
  builder b = simple_document();
  b.xref_stream(10, "/Root 1 0 R");
  // A second copy of object 4 follows the first stream. The builder's offset for 4 then means this
  // copy, and "Rotate" shows that it is the one loaded.
  b.object(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 7 0 R >>");
  b.xref_stream(11, "/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  ASSERT_TRUE(o.parser->is_xref_stream());
  EXPECT_EQ(o.parser->get_object_offset(4), int32_t(b.offset_of(4)));
  EXPECT_EQ(pdf_object_dictionary::get_integer(o.doc()->get_page(1), "Rotate"), 90);
  // The newest trailer is kept apart, so a chain of two sections has one older trailer but two
  // revisions.
  EXPECT_EQ(o.parser->get_older_trailers().get_size(), 1);
  vl_array<int32_t> ends;
  o.parser->get_revision_offsets(ends);
  EXPECT_EQ(ends.get_size(), 2);
}

TEST_F(xref_tables, updates_of_the_other_kind_continue_the_chain) {
  // Two updates of object 11, in cross-reference streams over a file of
  // tables or in tables over a file with a stream: read without the repair
  // scan, the newest object 11 wins, the rest comes from the base, and each
  // section is a revision of its own.
  struct row {
    const char* name;
    bool stream_base;
    std::string (*update)(const std::string&, int, const std::string&);
  };
  for (const row& r : {row{"streams over tables", false, append_stream_update},
                       row{"tables over a stream", true, append_table_update}}) {
    SCOPED_TRACE(r.name);
    builder b = simple_document();
    if (r.stream_base) b.xref_stream(10, "/Root 1 0 R");
    else b.xref_table("/Root 1 0 R /Info 9 0 R");
    // The inner call appends "Second" and the outer one "Third", so the file ends with three
    // sections that list object 11 in the last two.
    const std::string file = r.update(r.update(b.file(), 11, "<< /Title (Second) >>"), 11, "<< /Title (Third) >>");
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0);
    EXPECT_FALSE(o.parser->used_repair_scan());
    // An update continues the newest section's kind.
    EXPECT_EQ(o.parser->is_xref_stream(), !r.stream_base);
    EXPECT_EQ(str(pdf_object_dictionary::get_string(pdf_object::get_dict(o.doc()->get_indirect_object(11)), "Title")),
              "Third");
    EXPECT_EQ(o.doc()->get_page_count(), 3);
    // Updates are appended, so offsets from the base builder remain valid in the final file. These
    // objects must come from the oldest section.
    for (int n : {1, 4, 9}) EXPECT_EQ(o.parser->get_object_offset(uint32_t(n)), int32_t(b.offset_of(n))) << n;
    vl_array<int32_t> ends;
    o.parser->get_revision_offsets(ends);
    ASSERT_EQ(ends.get_size(), 3);
    size_t eof = file.size();
    for (int32_t end : ends) {
      // Walks back from the end of the file, one marker per revision, so the offsets must come
      // newest first. Starting at eof - 1 keeps the search from finding the same marker again.
      eof = file.rfind("%%EOF", eof - 1);
      // A revision ends directly behind the five characters of its marker, before any line break.
      EXPECT_EQ(end, int32_t(eof + 5));
    }
  }
}

TEST_F(xref_tables, classic_update_overrides_older_section) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  // Saved before object 4 is defined again, because the builder would afterwards give the newer
  // offset.
  size_t old_page = b.offset_of(4);
  b.object(4, "<< /Type /Page /Parent 2 0 R /Rotate 180 >>");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_TRUE(opened_from_tables(o));
  EXPECT_NE(o.parser->get_object_offset(4), int32_t(old_page));
  EXPECT_EQ(pdf_object_dictionary::get_integer(o.doc()->get_page(1), "Rotate"), 180);
}

TEST_F(xref_tables, generation_numbers_mark_generation_in_use) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The reference names generation 2, in step with the generation that object 3 is written with
  // below.
  b.object(2, "<< /Type /Pages /Kids [3 2 R] /Count 1 >>", 0);
  b.object(3, "<< /Type /Page /Parent 2 0 R >>", 2);
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_TRUE(opened_from_tables(o));
  // One entry with a generation other than 0 is enough to set the flag; objects 1 and 2 have
  // generation 0.
  EXPECT_TRUE(o.parser->is_generation_in_use());
  EXPECT_EQ(o.parser->get_generation(3), 2);
}

TEST_F(xref_tables, chains_that_mix_tables_and_streams_open_without_repair) {
  struct row {
    const char* name;
    layout base;
    layout update;
  };
  for (row r : {row{"stream then classic", layout::stream, layout::classic},
                row{"classic then stream", layout::classic, layout::stream},
                row{"hybrid then stream", layout::hybrid, layout::stream},
                row{"stream then hybrid", layout::stream, layout::hybrid}}) {
    const std::string file = mixed_chain(r.base, r.update);
    // The outside check runs where the tool is installed and is skipped elsewhere. It tells a
    // badly built fixture from a parser that refuses a good one.
    if (have_tool("qpdf")) {
      const std::string path = temp_path("mixed_chain.pdf");
      write_file(path, file);
      EXPECT_TRUE(run("qpdf --check '" + path + "' >/dev/null 2>&1")) << r.name << ": qpdf refuses the fixture";
      std::remove(path.c_str());
    }
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0) << r.name;
    EXPECT_FALSE(o.parser->used_repair_scan()) << r.name;
    // The newest section decides the kind reported, and a hybrid one counts as a table.
    EXPECT_EQ(o.parser->is_xref_stream(), r.update == layout::stream) << r.name;
    EXPECT_EQ(o.doc()->get_page_count(), 3) << r.name;
    EXPECT_EQ(pdf_object_dictionary::get_integer(o.doc()->get_page(1), "Rotate"), 90) << r.name;
    EXPECT_EQ(o.parser->get_xref_entry_type(11), pdf_xref_in_object_stream) << r.name;
    // The stream that holds object 11 has an entry type of its own, distinct from that of a plain
    // object in the file.
    EXPECT_EQ(o.parser->get_xref_entry_type(10), pdf_xref_object_stream) << r.name;
    EXPECT_EQ(str(pdf_object_dictionary::get_string(pdf_object::get_dict(o.doc()->get_indirect_object(11)), "Kept")),
              "base")
        << r.name;
    vl_array<int32_t> ends;
    o.parser->get_revision_offsets(ends);
    // A hybrid section and the stream it names are one revision, so each chain has two, whichever
    // layouts it mixes.
    EXPECT_EQ(ends.get_size(), 2) << r.name;
  }
}

TEST_F(xref_tables, a_loop_in_a_mixed_chain_goes_to_the_repair_scan) {
  // A stream whose "Prev" names itself, under a classic update.
  builder b = simple_document();
  // The size is read before the call adds anything, so it is the offset at which this very stream
  // will start.
  b.xref_stream(10, "/Root 1 0 R /Prev " + std::to_string(b.size()));
  b.object(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 7 0 R >>");
  b.xref_table("/Root 1 0 R", 11);
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  // The newest section is a sound table; the loop lies one step further back along "Prev". It must
  // still send the whole parse to the repair scan, not leave the document with the newest section
  // alone.
  EXPECT_TRUE(o.parser->used_repair_scan());
  EXPECT_EQ(o.doc()->get_page_count(), 3);
}

}  // namespace
