/*
 * Checks how CMaps split byte strings into character codes and map those codes to CIDs. The CMaps
 * come from three sources: names served by the shared cache, built-in records, and CMap text
 * parsed from a stream. The cache lives in the font globals, so the main fixture brings the global
 * context up and down around its tests, while stream CMaps are plain local objects. Built-in
 * records are also compared, code by code, with Adobe's own files where poppler-data is installed.
 * The last test repeats one stream load while a later allocation fails each time, until a load
 * completes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/font/pdf_cmap.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class cmap_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are registered before the context starts. The font globals checked last must
    // exist, because cache() dereferences them without a test of its own.
    pdf_font_register_page_module_hooks();
    ASSERT_TRUE(vl_global_context_init());
    ASSERT_NE(pdf_get_font_globals(), nullptr);
  }
  void TearDown() override { vl_global_context_shutdown(); }

  pdf_cmap_cache& cache() { return pdf_get_font_globals()->cmap_cache; }
  // The result belongs to the cache: asking again for the same name gives the same object, so a
  // test must neither free nor change it.
  pdf_cmap* predefined(const char* name) { return cache().get_predefined_cmap(vl_bytestring::construct(name)); }
};

// Parses on construction and keeps the outcome in ok. The text is often a temporary that is gone
// before the first lookup, so the parsed CMap must not point into it.
struct stream_cmap {
  pdf_cmap cmap;
  bool ok = false;
  explicit stream_cmap(const std::string& text) {
    ok = cmap.load_stream(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  }
};

// Cuts a byte string into codes by calling get_next_char until the bytes run out; the call moves
// position past what it read.
std::vector<uint32_t> split(const pdf_cmap& cmap, const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> codes;
  int32_t position = 0;
  while (position < static_cast<int32_t>(bytes.size())) {
    const int32_t before = position;
    codes.push_back(cmap.get_next_char(bytes.data(), static_cast<int32_t>(bytes.size()), position));
    // A CMap that consumes nothing would loop forever, so the walk stops after recording that one
    // code.
    if (position == before) break;
  }
  return codes;
}

TEST_F(cmap_test, predefined_names) {
  struct row {
    const char* name;
    int32_t vertical, charset, coding, scheme, loaded;
    bool builtin;
  };
  // Names without data still have to give a usable object: loaded is 0 and the scheme is 1. A
  // known table row such as GBK2K-EUC-H keeps its own charset, coding and scheme even then.
  const row rows[] = {
      {"Identity-V", 1, 0, 6, 1, 1, false},
      {"Identity-H", 0, 0, 6, 1, 1, false},
      {"UniJIS-UCS2-HW-V", 1, 3, 5, 1, 1, true},
      {"H", 0, 3, 3, 1, 1, true},
      {"V", 1, 3, 3, 1, 1, true},
      {"CNS-EUC-H", 0, 0, 0, 1, 0, false},
      {"90ms-RKSJ-H", 0, 3, 3, 2, 1, true},
      {"GBK2K-V", 1, 1, 1, 2, 1, true},
      {"GBK2K-EUC-H", 0, 1, 1, 2, 0, false},  // a table row without data
      {"UniKS-UTF16-H", 0, 4, 7, 1, 1, true},
      {"Nonsense-H", 0, 0, 0, 1, 0, false},
      {"", 0, 0, 0, 1, 0, false},
  };
  for (const row& r : rows) {
    pdf_cmap* cmap = predefined(r.name);
    ASSERT_NE(cmap, nullptr) << r.name;
    EXPECT_EQ(cmap->vertical, r.vertical) << r.name;
    EXPECT_EQ(cmap->charset, r.charset) << r.name;
    EXPECT_EQ(cmap->coding, r.coding) << r.name;
    EXPECT_EQ(cmap->coding_scheme, r.scheme) << r.name;
    EXPECT_EQ(cmap->loaded, r.loaded) << r.name;
    EXPECT_EQ(cmap->builtin != nullptr, r.builtin) << r.name;
    EXPECT_EQ(predefined(r.name), cmap) << r.name;  // shared
  }
  EXPECT_EQ(predefined("Identity-V")->cid_from_char_code(0x1234), 0x1234);
  // A CMap that was not loaded passes the code through, cut to 16 bits: 0x12345 becomes 0x2345.
  EXPECT_EQ(predefined("CNS-EUC-H")->cid_from_char_code(0x12345), 0x2345);
  EXPECT_STREQ(predefined("UniJIS-UCS2-HW-V")->builtin->name, "UniJIS-UCS2-HW-V");

  // The leading slash is dropped from the CMap's own name but kept in the cache key, so
  // "/Identity-H" and "Identity-H" are two separate objects.
  pdf_cmap* slashed = predefined("/Identity-H");
  EXPECT_EQ(slashed->coding, PDF_CMAP_CODING_IDENTITY);
  EXPECT_STREQ(slashed->name.c_str(), "Identity-H");
  void* cached = nullptr;
  EXPECT_TRUE(cache().cmaps.lookup("/Identity-H", cached));
  EXPECT_EQ(cached, slashed);
  EXPECT_NE(slashed, predefined("Identity-H"));

  pdf_cmap* rksj = predefined("90ms-RKSJ-H");
  // 0x82 is a lead byte and takes the next byte with it. The last 0x82 has no partner and is
  // completed with a zero byte, giving 0x8200.
  EXPECT_EQ(split(*rksj, {0x41, 0x82, 0xA0, 0x82}), (std::vector<uint32_t>{0x41, 0x82A0, 0x8200}));
  EXPECT_EQ(rksj->count_chars(reinterpret_cast<const uint8_t*>("\x41\x82\xA0"), 3), 2);
  EXPECT_NE(rksj->cid_from_char_code(0x82A0), 0);
  // The run starts at code 0x20 with CID 231, so 0x41 gives 231 + 33 = 264.
  EXPECT_EQ(rksj->cid_from_char_code(0x41), 264);  // the half-width roman run from 231
  // A vertical record finds horizontal codes through its link.
  EXPECT_EQ(predefined("90ms-RKSJ-V")->cid_from_char_code(0x41), 264);
}

TEST_F(cmap_test, builtin_data_and_globals) {
  const int32_t expected_records[] = {14, 14, 20, 11};
  const uint32_t expected_cids[] = {30284, 19088, 15444, 18352};
  pdf_font_globals* globals = pdf_get_font_globals();
  for (int32_t charset = 1; charset <= 4; ++charset) {
    // Charsets count from 1, the array from 0.
    const auto& data = globals->embedded_cid[charset - 1];
    EXPECT_EQ(data.record_count, expected_records[charset - 1]);
    EXPECT_EQ(data.cid_unicode_count, expected_cids[charset - 1]);
    for (int32_t i = 0; i < data.record_count; ++i) {
      const pdf_builtin_cmap& record = data.records[i];
      // A link is a signed distance in records from the record that holds it, so it must land
      // inside the same list; 0 means no link.
      EXPECT_GE(i + record.link, 0) << record.name;
      EXPECT_LT(i + record.link, data.record_count) << record.name;
      const std::string name = record.name;
      if (name.back() == 'V' && name != "CNS-EUC-V") {  // Adobe's CNS-EUC-V stands alone
        EXPECT_NE(record.link, 0) << name;  // vertical records lean on a horizontal one
        // Takes the last letter of the linked record's name.
        EXPECT_EQ(data.records[i + record.link].name[std::string(data.records[i + record.link].name).size() - 1], 'H')
            << name;
      }
    }
    pdf_cid_unicode_map* map = cache().get_cid_unicode_map(charset);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, expected_cids[charset - 1]);
    // The count is the first CID past the table, and such a CID answers 0 instead of reading
    // beyond the end.
    EXPECT_EQ(map->unicode_from_cid(static_cast<uint16_t>(expected_cids[charset - 1])), 0);
    EXPECT_EQ(cache().get_cid_unicode_map(charset), map);
  }
  // The charsets at the edges differ: 5 returns the CID itself as Unicode, 0 gives a map that
  // answers 0 here, and 6 gives no map at all.
  EXPECT_EQ(cache().get_cid_unicode_map(3)->unicode_from_cid(34), u'A');
  EXPECT_EQ(cache().get_cid_unicode_map(5)->unicode_from_cid(0x4E00), 0x4E00);
  EXPECT_EQ(cache().get_cid_unicode_map(0)->unicode_from_cid(1), 0);
  EXPECT_EQ(cache().get_cid_unicode_map(6), nullptr);
  // ETenms-B5-H leans on its family base ETen-B5-H.
  pdf_cmap* etenms = predefined("ETenms-B5-H");
  ASSERT_NE(etenms->builtin, nullptr);
  EXPECT_STREQ((etenms->builtin + etenms->builtin->link)->name, "ETen-B5-H");
}

TEST_F(cmap_test, word_codes) {
  struct row {
    const char* word;
    uint32_t value;
  };
  // Hex words keep their low 32 bits, so the ten digits leave 0xB2C3D4E5, and a missing ">" does
  // no harm. Decimal words stop at the first character that is not a digit and wrap as well:
  // 4294967297 is 2^32 + 1 and gives 1.
  const row rows[] = {{"<00FF>", 0xFF}, {"<8140>", 0x8140}, {"<a1b2c3d4e5>", 0x1B2C3D4E5u & 0xFFFFFFFFu},
                      {"123", 123},     {"12x3", 12},       {"", 0},
                      {"<zz>", 0},      {"<12", 0x12},      {"4294967297", 1}};
  for (const row& r : rows) EXPECT_EQ(pdf_cmap_word_code(r.word), r.value) << r.word;

  // The reader works the code out while scanning; it must agree.
  const std::string text =
      "%c\n/Name (str (in) \\) x) <<>> [ ] { } <12 34> <a1B2> 12x3 4294967297 <zz> >> > < <81308130> 77 end";
  pdf_cmap_word_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  std::vector<std::string> words;
  // An empty word marks the end of the data.
  for (vl_bytestring_view word = reader.get_word(); word.get_length() > 0; word = reader.get_word()) {
    words.emplace_back(word.to_std());
    // word_code() belongs to the word just read, so it is asked for before the next get_word().
    EXPECT_EQ(reader.word_code(), pdf_cmap_word_code(word)) << words.back();
  }
  // The comment is skipped, nested and escaped parentheses stay within one string, and a hex word
  // may contain blanks. A lone "<" therefore opens a word that runs to the next ">", which yields
  // "< <81308130>".
  const std::vector<std::string> expected = {"/Name", "(str (in) \\) x)", "<<", ">>", "[", "]", "{", "}",
                                             "<12 34>", "<a1B2>", "12x3", "4294967297", "<zz>", ">>", ">",
                                             "< <81308130>", "77", "end"};
  EXPECT_EQ(words, expected);
}

TEST_F(cmap_test, stream_ranges_and_chars) {
  stream_cmap s(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def\n"
      "/WMode 1 def\n"
      "/Base usecmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 begincidrange <0000> <00FF> 100 <0300> <0200> 7 endcidrange\n"
      "2 begincidchar <0400> 5 <0401> 6 endcidchar\n"
      "endcmap\n");
  // The parse must get past operators and names that map nothing themselves, such as findresource
  // and the "/Base usecmap" line.
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.cmap.charset, PDF_CIDSET_JAPAN1);
  EXPECT_EQ(s.cmap.vertical, 1);
  EXPECT_EQ(s.cmap.coding_scheme, PDF_CMAP_TWO_BYTES);
  // The CID is the range's first CID plus the distance from its first code: 100 + 0x10 = 116. Code
  // 0x100 is one past that range.
  EXPECT_EQ(s.cmap.cid_from_char_code(0x10), 116);
  EXPECT_EQ(s.cmap.cid_from_char_code(0x100), 0);
  EXPECT_EQ(s.cmap.cid_from_char_code(0x250), 0);  // last below first maps nothing
  EXPECT_EQ(s.cmap.cid_from_char_code(0x401), 6);
}

TEST_F(cmap_test, codespace_schemes) {
  stream_cmap one("1 begincodespacerange <00> <FF> endcodespacerange");
  EXPECT_EQ(one.cmap.coding_scheme, PDF_CMAP_ONE_BYTE);
  stream_cmap two("1 begincodespacerange <0000> <FFFF> endcodespacerange");
  EXPECT_EQ(two.cmap.coding_scheme, PDF_CMAP_TWO_BYTES);
  stream_cmap none("0 begincodespacerange endcodespacerange");
  // With no codespace range at all, two bytes is the default.
  EXPECT_EQ(none.cmap.coding_scheme, PDF_CMAP_TWO_BYTES);

  stream_cmap mixed(
      "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
      "1 begincidrange <00010000> <00010010> 500 endcidrange\n"
      "1 begincidchar <8140> 633 endcidchar");
  // Ranges of different lengths call for the mixed scheme, in which the bytes themselves decide
  // how long a code is.
  ASSERT_EQ(mixed.cmap.coding_scheme, PDF_CMAP_MIXED_RANGES);
  EXPECT_EQ(mixed.cmap.range_count, 2);
  // 0x81 0x40 fits the two-byte range and 0x41 the one-byte range. 0xFF fits neither, yet it is
  // consumed and reported as code 0.
  EXPECT_EQ(split(mixed.cmap, {0x81, 0x40, 0x41, 0xFF}), (std::vector<uint32_t>{0x8140, 0x41, 0}));
  EXPECT_EQ(mixed.cmap.count_chars(reinterpret_cast<const uint8_t*>("\x81\x40\x41"), 3), 2);
  EXPECT_EQ(mixed.cmap.cid_from_char_code(0x8140), 633);
  // 0x10005 is five past the start of its range, so 500 + 5 = 505; 0x10011 is one past the end.
  EXPECT_EQ(mixed.cmap.cid_from_char_code(0x10005), 505);  // a range beyond 0xFFFF survives in scheme 3
  EXPECT_EQ(mixed.cmap.cid_from_char_code(0x10011), 0);
  uint8_t out[4] = {};
  // append_char writes a code high byte first and returns the number of bytes. Room for four is
  // enough for the longest code.
  EXPECT_EQ(mixed.cmap.append_char(out, 0x41), 1);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(mixed.cmap.append_char(out, 0x8140), 2);
  EXPECT_EQ(out[0], 0x81);
  EXPECT_EQ(out[1], 0x40);
  // No range is three bytes long, so the length comes from the value itself.
  EXPECT_EQ(mixed.cmap.append_char(out, 0x123456), 3);

  stream_cmap flat(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <00010000> <00010010> 500 endcidrange");
  EXPECT_EQ(flat.cmap.cid_from_char_code(0x10005), 0);  // dropped outside scheme 3
  EXPECT_EQ(flat.cmap.extra_count, 0u);

  // A single range of three or four bytes reads whole codes.
  stream_cmap wide("1 begincodespacerange <000000> <FFFFFF> endcodespacerange");
  ASSERT_EQ(wide.cmap.coding_scheme, PDF_CMAP_MIXED_RANGES);
  EXPECT_EQ(split(wide.cmap, {1, 2, 3, 4, 5, 6}), (std::vector<uint32_t>{0x010203, 0x040506}));
  // Here the range sets the length: 0x41 takes three bytes although its value fits in one.
  EXPECT_EQ(wide.cmap.append_char(out, 0x41), 3);

  // Bounds shorter than their partner form no range; nothing is read past a word.
  stream_cmap short_bound("2 begincodespacerange <0000> <FF> <00> <7F> endcodespacerange");
  // The pair <0000> <FF> is discarded, which leaves the one-byte range <00> to <7F> to decide the
  // scheme.
  EXPECT_EQ(short_bound.cmap.coding_scheme, PDF_CMAP_ONE_BYTE);
  stream_cmap too_long("1 begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange");
  // Five-byte bounds are longer than a code can be. The range is discarded and the two-byte
  // default remains.
  EXPECT_EQ(too_long.cmap.coding_scheme, PDF_CMAP_TWO_BYTES);
}

TEST_F(cmap_test, truncated_stream_and_unknown_scheme) {
  stream_cmap truncated("2 begincidrange <0000> <00");
  // Data that ends inside a range is not an error: the load succeeds and the unfinished range maps
  // nothing.
  EXPECT_TRUE(truncated.ok);
  EXPECT_EQ(truncated.cmap.cid_from_char_code(0), 0);
  uint8_t out[4];
  pdf_cmap scheme_less;
  scheme_less.coding_scheme = 9;
  // For a scheme it does not know, append_char returns 0 bytes.
  EXPECT_EQ(scheme_less.append_char(out, 1), 0);
}

// Outside oracle: each built-in record against Adobe's CMap file read as a
// stream (following usecmap the way the record links do).
const char* const oracle_names[] = {
    "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H", "GBKp-EUC-V",
    "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V", "B5pc-H", "B5pc-V",
    "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V",
    "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V", "83pv-RKSJ-H", "90ms-RKSJ-H",
    "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V",
    "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V", "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H",
    "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H",
    "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V", "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V",
    "UniKS-UTF16-H", "UniKS-UTF16-V"};

// Looks through the four collections in turn and returns the first match, or an empty string,
// which the oracle test uses to tell whether the files are installed.
std::string find_cmap_file(const std::string& name) {
  for (const char* collection : {"Adobe-GB1", "Adobe-CNS1", "Adobe-Japan1", "Adobe-Korea1"}) {
    std::filesystem::path p = std::filesystem::path("/usr/share/poppler/cMap") / collection / name;
    if (std::filesystem::exists(p)) return p.string();
  }
  return "";
}

// An Adobe CMap file with the chain of files it builds on. Each level owns its base, and lookups
// walk down the chain.
struct file_cmap {
  std::string text;
  pdf_cmap cmap;
  std::unique_ptr<file_cmap> base;
  explicit file_cmap(const std::string& name) {
    std::ifstream in(find_cmap_file(name), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_TRUE(cmap.load_stream(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())));
    const size_t use = text.find(" usecmap");
    if (use != std::string::npos) {
      // The base's name stands between the last slash before the operator and the operator:
      // "/GB-EUC-H usecmap" gives "GB-EUC-H". The constructor then loads that file in the same
      // way, down to a file without usecmap.
      const size_t slash = text.rfind('/', use);
      base = std::make_unique<file_cmap>(text.substr(slash + 1, use - slash - 1));
    }
  }
  uint16_t cid(uint32_t code) const {
    // CID 0 counts as unmapped, so the base is asked; the file's own entry wins whenever it is not
    // 0.
    const uint16_t own = cmap.cid_from_char_code(code);
    return own || !base ? own : base->cid(code);
  }
};

TEST_F(cmap_test, builtin_records_match_the_adobe_files) {
  // The file "H" stands in for the whole package.
  VL_REQUIRE_ORACLE(!find_cmap_file("H").empty(), "poppler-data (the Adobe CMap files)");
  // Keeps a name from dropping out of the list unnoticed, since the loop below would simply check
  // fewer records.
  ASSERT_EQ(sizeof(oracle_names) / sizeof(oracle_names[0]), 59u);
  for (const char* name : oracle_names) {
    // The record alone, found in the lists (CNS-EUC-H/V have no table row).
    pdf_cmap record;
    // The record is attached to an otherwise default CMap, bypassing the cache and its name table.
    // The search ends at the first charset that has the name.
    for (int32_t charset = 1; charset <= 4 && !record.builtin; ++charset) {
      int32_t count = 0;
      const pdf_builtin_cmap* list = pdf_builtin_cmap_list(charset, count);
      for (int32_t i = 0; i < count; ++i)
        if (std::string(list[i].name) == name) record.builtin = &list[i];
    }
    ASSERT_NE(record.builtin, nullptr) << name;
    file_cmap file(name);
    long checked = 0;
    long mismatches = 0;
    auto check = [&](uint32_t code) {
      ++checked;
      // The counter grows only on a mismatch, because the comparison comes first. The first four
      // are printed in detail and the rest are just counted, so a bad table does not flood the
      // output.
      if (record.cid_from_char_code(code) != file.cid(code) && ++mismatches < 5) {
        ADD_FAILURE() << name << " code " << std::hex << code << ": " << record.cid_from_char_code(code) << " vs "
                      << file.cid(code);
      }
    };
    const pdf_cmap& space = file.cmap;
    if (space.coding_scheme == PDF_CMAP_MIXED_RANGES) {
      for (int32_t i = 0; i < space.range_count; ++i) {
        const pdf_cmap_range& r = space.ranges[i];
        // Bytes beyond the range's length stay 0 to 0, so their loops run once and the four nested
        // loops serve codes of one to four bytes.
        uint32_t lo[4] = {0, 0, 0, 0};
        uint32_t hi[4] = {0, 0, 0, 0};
        for (int32_t b = 0; b < r.char_size; ++b) {
          lo[b] = r.lower[b];
          hi[b] = r.upper[b];
        }
        for (uint32_t a = lo[0]; a <= hi[0]; ++a)
          for (uint32_t b = lo[1]; b <= hi[1]; ++b)
            for (uint32_t c = lo[2]; c <= hi[2]; ++c)
              for (uint32_t d = lo[3]; d <= hi[3]; ++d) {
                // The code is put together high byte first, and each byte stays within its own
                // bounds. For <8140> to <FEFE>, 0x81FF is never tried because its second byte
                // exceeds 0xFE.
                uint32_t code = a;
                if (r.char_size > 1) code = code << 8 | b;
                if (r.char_size > 2) code = code << 8 | c;
                if (r.char_size > 3) code = code << 8 | d;
                check(code);
              }
      }
    } else {
      // Outside the mixed scheme all codes of the given length are tried, 256 or 65536 of them.
      const uint32_t last = space.coding_scheme == PDF_CMAP_ONE_BYTE ? 0xFF : 0xFFFF;
      for (uint32_t code = 0; code <= last; ++code) check(code);
    }
    // Without this, a file that gave no codes to try would pass with no mismatches.
    EXPECT_GT(checked, 0) << name;
    EXPECT_EQ(mismatches, 0) << name;
  }
}

}  // namespace

namespace {

class cmap_memory_test : public vl_counted_engine_test {};

// Every allocation of a stream load failing in turn: the load reports it or
// completes, and nothing stays allocated once the CMap is gone.
TEST_F(cmap_memory_test, stream_load_under_failing_allocations) {
  const std::string text =
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> def\n"
      "3 begincodespacerange <00> <80> <8140> <FEFE> <81308130> <FE39FE39> endcodespacerange\n"
      "2 begincidrange <81308130> <81308139> 9000 <8140> <817E> 100 endcidrange\n";
  bool completed = false;
  // fail is the number of further allocations allowed before one fails. It grows until a load
  // completes, and the limit of 100 ends the loop if none does.
  for (long fail = 0; fail < 100 && !completed; ++fail) {
    // Counted before the CMap exists and compared after the inner block has destroyed it, so
    // whatever a broken-off load leaves behind shows up as a difference.
    const long live = memory->live_blocks;
    {
      pdf_cmap cmap;
      // The limit is absolute, so it is set from the allocations made so far.
      memory->fail_after = memory->allocations + fail;
      completed = cmap.load_stream(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
      // Failing is switched off again before the checks and the CMap's destruction.
      memory->fail_after = -1;
      if (completed) {
        EXPECT_EQ(cmap.coding_scheme, PDF_CMAP_MIXED_RANGES);
        // A four-byte code in the first range: 9000 + 5 = 9005. It shows that a completed load is
        // also a correct one.
        EXPECT_EQ(cmap.cid_from_char_code(0x81308135), 9005);
      }
    }
    EXPECT_EQ(memory->live_blocks, live) << fail;
  }
  // Fails if no attempt within the limit got through, in which case the checks on the finished
  // CMap never ran.
  EXPECT_TRUE(completed);
}

}  // namespace
