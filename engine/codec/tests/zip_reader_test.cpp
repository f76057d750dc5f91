// The zip reader on archives built byte by byte in the tests (so each damage
// is exactly where the case says) and on archives made by Info-ZIP's zip and
// Python's zipfile (zip64 included).
#include "engine/codec/vl_zip.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_zip_flate.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v, low byte first, as zip headers store numbers. Higher bits are
// dropped, so a caller passing a larger value gets it cut: 0x12345 is written as 45 23.
void put16(bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The negative window size makes zlib write a bare deflate stream with no zlib header or checksum,
// which is the form zip method 8 stores. The buffer is sized from deflateBound, so a single
// Z_FINISH call has room for the whole stream.
bytes raw_deflate(const bytes& data) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  bytes out(deflateBound(&s, data.size()) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

uint32_t crc_of(const bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// One archive member as build_zip should write it. With the defaults the headers are correct; a
// test sets the override fields afterwards to make them disagree with the content in one chosen
// way.
struct test_entry {
  test_entry(std::string entry_name, bytes content, bool deflated = false)
      : name(std::move(entry_name)), data(std::move(content)), deflate(deflated) {}

  std::string name;
  bytes data;
  bool deflate = false;
  // The high byte names the host system and so decides how external is read: 0x0314 elsewhere in
  // these tests means Unix, where the file mode sits in the upper 16 bits.
  uint16_t made_by = 0x0014;  // host 0 (DOS), version 2.0
  uint32_t external = 0x20;   // archive bit
  // DOS date in the upper half, time in the lower. The year counts from 1980 and seconds go in
  // steps of two, so this is 2021-05-17 08:30:46 (41 + 1980, 23 * 2).
  uint32_t dos_time = (41u << 25) | (5u << 21) | (17u << 16) | (8u << 11) | (30u << 5) | 23u;
  // Goes into the local header only; build_zip writes an extra length of 0 in the directory. Times
  // given here can therefore be found only by reading the local header.
  bytes local_extra;
  // Damage applied to the headers.
  int local_method = -1;     // -1: same as the directory
  // 64 bits wide so that every 32-bit CRC can be given as an override while -1 still means none.
  // The same holds for size_override.
  int64_t crc_override = -1;  // both headers
  int64_t size_override = -1;  // uncompressed size, both headers
  bool truncate_deflate = false;
};

// prefix is the number of foreign bytes before the first header, comment the length of the archive
// comment after the end record.
struct zip_options {
  size_t prefix = 0;
  size_t comment = 0;
};

// Writes each local header with its data straight to out and gathers the matching directory
// records on the side, then appends the directory and the end record. Tests patch the result by
// offset, so the fixed sizes matter: 30 bytes for a local header, 46 for a directory record, 22
// for the end record, with names, extras and comment on top.
bytes build_zip(const std::vector<test_entry>& entries, const zip_options& options = {}) {
  bytes out(options.prefix, 'S');
  bytes directory;
  for (const test_entry& e : entries) {
    bytes stored = e.deflate ? raw_deflate(e.data) : e.data;
    // Cut before the headers are written, so the compressed size in them matches the shortened
    // data. The damage then shows only when the stream is inflated, not as a size that runs past
    // the file.
    if (e.truncate_deflate) stored.resize(stored.size() / 2);
    // The CRC and the size are taken from the plain content, not from the stored bytes, and the
    // same values go into both headers. An override therefore leaves the two headers agreeing with
    // each other.
    const uint32_t crc = e.crc_override >= 0 ? static_cast<uint32_t>(e.crc_override) : crc_of(e.data);
    const uint32_t size = e.size_override >= 0 ? static_cast<uint32_t>(e.size_override)
                                                : static_cast<uint32_t>(e.data.size());
    const uint16_t method = e.deflate ? 8 : 0;
    // Offsets leave out the prefix, as in an archive that had bytes put in front of it later. With
    // a prefix of 12 the first header lies at file position 12 but is recorded as 0, so a reader
    // has to add the difference.
    const uint32_t local_offset = static_cast<uint32_t>(out.size() - options.prefix);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    // Only the local header takes local_method; the directory record below keeps the real method,
    // which is how a test gets the two to differ.
    put16(out, e.local_method >= 0 ? static_cast<uint16_t>(e.local_method) : method);
    put32(out, e.dos_time);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(stored.size()));
    put32(out, size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, static_cast<uint32_t>(e.local_extra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.local_extra.begin(), e.local_extra.end());
    out.insert(out.end(), stored.begin(), stored.end());

    put32(directory, 0x02014b50);
    put16(directory, e.made_by);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put32(directory, e.dos_time);
    put32(directory, crc);
    put32(directory, static_cast<uint32_t>(stored.size()));
    put32(directory, size);
    put16(directory, static_cast<uint32_t>(e.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, e.external);
    put32(directory, local_offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  const uint32_t directory_offset = static_cast<uint32_t>(out.size() - options.prefix);
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The count is written twice, first for this disk and then for the whole archive. A single-disk
  // archive needs both to be equal.
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, static_cast<uint32_t>(options.comment));
  out.insert(out.end(), options.comment, 'c');
  return out;
}

// The same n and seed give the same bytes on every run, since the standard fixes the output of
// mt19937. The text shrinks well under deflate, which the check on the compressed size in
// set_data_replaces_content relies on.
bytes pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  bytes out(n);
  // Compressible but not trivial: runs of random letters.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>('a' + (random() % 7 == 0 ? random() % 26 : i % 5));
  return out;
}

// Readers are released through their own destroy call rather than delete, so a plain unique_ptr
// would not do.
struct reader_deleter {
  void operator()(vli_stream_reader* r) const {
    if (r) r->destroy(vl_destroy_free);
  }
};
using reader_ptr = std::unique_ptr<vli_stream_reader, reader_deleter>;

class zip_test : public vl_engine_test {
 protected:
  // The parser goes before the archive reader it was opened on, and both go before the base class
  // tears down.
  void TearDown() override {
    parser.reset();
    archive.reset();
    vl_engine_test::TearDown();
  }

  // Opens data (kept alive by the fixture) and returns the result code.
  int32_t open(const bytes& data) {
    held = data;
    archive.reset(vl_new<vl_memory_streamreader>(held.data(), static_cast<int32_t>(held.size()), false));
    parser.reset(vl_new<CVL_ZipParser>());
    return parser->open(archive.get());
  }

  // Gives null both when the archive did not open and when the name is not registered, so tests
  // can pass the result straight to content.
  CVL_ZipEntry* entry(const char* name) { return parser->get_zip() ? parser->get_zip()->find_entry(name) : nullptr; }

  // Reads the entry through open_reader, so the bytes are already inflated. A null entry, a
  // refused reader and a failed read all come back as empty bytes; comparing with non-empty data
  // catches these, but an empty result alone does not prove that an entry is empty.
  bytes content(CVL_ZipEntry* e) {
    reader_ptr r(e ? e->open_reader() : nullptr);
    if (!r) return {};
    bytes out(static_cast<size_t>(r->get_size()));
    if (!out.empty() && !r->read(out.data(), static_cast<int32_t>(out.size()))) return {};
    return out;
  }

  struct parser_deleter {
    void operator()(CVL_ZipParser* p) const {
      if (p) p->destroy(1);
    }
  };

  bytes held;
  reader_ptr archive;
  std::unique_ptr<CVL_ZipParser, parser_deleter> parser;
};

// ---- Opening ----

TEST_F(zip_test, opens_with_foreign_bytes_in_front) {
  const bytes text = pattern(3000, 1);
  // The 12 bytes in front are not counted in the recorded offsets, so both entries read back
  // correctly only if the parser works out bytes_before and adds it.
  const bytes file = build_zip({{"a.txt", text, true}, {"b.bin", {1, 2, 3}}}, {12, 0});
  ASSERT_EQ(open(file), 0);
  EXPECT_EQ(parser->bytes_before, 12u);
  EXPECT_EQ(parser->is_zip64, 0);
  EXPECT_EQ(parser->get_zip()->get_entry_count(), 2);
  EXPECT_EQ(content(entry("a.txt")), text);
  EXPECT_EQ(content(entry("b.bin")), (bytes{1, 2, 3}));
}

// Expects -1 where no end record is found and -2 where one is found but what it leads to, or its
// own fields, do not fit. After either code get_zip must be null.
TEST_F(zip_test, open_failures_give_their_codes) {
  const bytes text = pattern(500, 2);
  struct open_case {
    const char* name;
    bytes file;
    int32_t result;
  };
  test_entry wrong_method{"m.txt", text, true};
  wrong_method.local_method = 0;
  test_entry wrong_crc{"c.txt", text, false};
  bytes bad_crc = build_zip({wrong_crc});
  bad_crc[14] ^= 0xFF;  // local header CRC only
  bytes bad_central = build_zip({{"x", text}});
  // Steps back from the end over the 22-byte end record and the one directory record, 46 bytes
  // plus the one-letter name "x", to the first byte of its signature.
  const size_t central_at = bad_central.size() - 22 - (46 + 1);
  bad_central[central_at] = 'Q';
  bytes bad_disks = build_zip({{"x", text}});
  // Offset 4 in the end record is the low byte of this disk's number.
  bad_disks[bad_disks.size() - 22 + 4] = 1;
  bytes bad_counts = build_zip({{"x", text}});
  // Offset 8 is the count of entries on this disk. It becomes 2 while the total at offset 10 stays
  // 1.
  bad_counts[bad_counts.size() - 22 + 8] = 2;
  const bytes good = build_zip({{"x", text}});
  // The comment cases mark the edge of the search for the end record. A comment of 65513 bytes
  // puts the record 65535 bytes before the end of the file, where it is found; one of 65535 puts
  // it at 65557, which is too far. In the cut-off case the end record still names 531 as the
  // directory's start, though only 491 bytes now lie before it.
  const open_case cases[] = {
      {"comment_pushes_end_record_out_of_reach", build_zip({{"x", text}}, {0, 65535}), -1},
      {"comment_just_within_reach", build_zip({{"x", text}}, {0, 65535 - 22}), 0},
      {"local_method_differs", build_zip({wrong_method}), -2},
      {"local_crc_differs", bad_crc, -2},
      {"central_signature", bad_central, -2},
      {"disk_numbers", bad_disks, -2},
      {"entry_counts", bad_counts, -2},
      {"no_end_record", bytes(good.begin(), good.end() - 22), -1},
      {"tiny", bytes{'P', 'K', 5, 6}, -1},
      {"empty", bytes{}, -1},
      {"directory_cut_off", bytes(good.begin() + 40, good.end()), -2},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(c.file), c.result);
    if (c.result != 0) {
      EXPECT_EQ(parser->get_zip(), nullptr);
    }
  }
}

// ---- Names and attributes ----

TEST_F(zip_test, names_are_sanitised) {
  // A ".." part takes away the part before it and cannot climb above the top, so "a/../../b.txt"
  // becomes "b.txt" and not "a/b.txt". Dots inside a name, as in "dots..txt", are left alone.
  struct name_case {
    const char* stored;
    const char* registered;
  };
  const name_case cases[] = {
      {"C:\\photos\\..\\..\\x.jpg", "x.jpg"},
      {"/abs/y.txt", "abs/y.txt"},
      {"../up.txt", "up.txt"},
      {"a/../../b.txt", "b.txt"},
      {"..\\..\\win.txt", "win.txt"},
      {"ok/deep/name.txt", "ok/deep/name.txt"},
      {"dots..txt", "dots..txt"},
  };
  std::vector<test_entry> entries;
  // The content is the first byte of the stored name, which helps to show that a cleaned name
  // leads to the entry it came from.
  for (const name_case& c : cases) entries.push_back({c.stored, bytes{static_cast<uint8_t>(c.stored[0])}});
  entries.push_back({"C:/", bytes{}});  // nothing left: not registered
  ASSERT_EQ(open(build_zip(entries)), 0);
  EXPECT_EQ(parser->get_zip()->get_entry_count(), static_cast<int32_t>(std::size(cases)));
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.stored);
    CVL_ZipEntry* e = entry(c.registered);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(content(e), bytes{static_cast<uint8_t>(c.stored[0])});
  }
  // Calls the cleaner directly on short and degenerate names, where a drive letter, a slash or a
  // parent step is all or nearly all there is.
  for (const char* s : {"a", "", "/x", "C:", "..\\", "\\..\\"}) {
    const vl_bytestring sanitised = vl_zip_sanitize_name(s);
    EXPECT_EQ(std::string(sanitised.c_str()).find(".."), std::string::npos) << s;
  }
}

TEST_F(zip_test, directories_empty_entries_and_lookups) {
  test_entry folder{"folder/", {}};
  folder.external = 0x10;
  test_entry unix_folder{"unix/", {}};
  unix_folder.made_by = 0x0314;  // host 3 (Unix)
  // Octal 040755 is a Unix directory mode. The low 16 bits, where the DOS flags go, stay 0, so the
  // directory and archive attributes expected below must come from the mode and the host.
  unix_folder.external = (040755u << 16);
  test_entry unix_read_only{"ro.txt", {7}};
  unix_read_only.made_by = 0x0314;
  // A regular file with no write permission for anyone, which has to come out as read-only.
  unix_read_only.external = (0100444u << 16);
  test_entry dos_flags{"flags.txt", {8}};
  dos_flags.external = 0x27;  // read-only, hidden, system, archive
  ASSERT_EQ(open(build_zip({folder, unix_folder, unix_read_only, dos_flags, {"empty.txt", {}}})), 0);
  CVL_Zip* zip = parser->get_zip();
  CVL_ZipEntry* f = entry("folder/");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->is_directory());
  EXPECT_EQ(f->get_data_reader(), nullptr);
  EXPECT_EQ(entry("unix/")->get_attributes(), vl_zip_attribute_directory | vl_zip_attribute_archive);
  EXPECT_EQ(entry("ro.txt")->get_attributes(), vl_zip_attribute_read_only | vl_zip_attribute_archive);
  EXPECT_EQ(entry("flags.txt")->get_attributes(), 0x27u);
  CVL_ZipEntry* empty = entry("empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->get_data_reader(), nullptr);
  EXPECT_EQ(empty->open_reader(), nullptr);

  // Taken before the failed lookups and compared after them, because a lookup that misses must not
  // add an entry to the map.
  const int32_t count = zip->get_entry_count();
  EXPECT_EQ(zip->find_entry("missing.txt"), nullptr);
  EXPECT_EQ(zip->find_entry(""), nullptr);
  EXPECT_EQ(zip->find_entry(nullptr), nullptr);
  EXPECT_EQ(zip->get_entry_count(), count);

  // Iteration visits every entry once.
  int visited = 0;
  // The loop has no step of its own: get_next_entry moves p on, and p tests false after the last
  // entry.
  for (vl_map_position p = zip->get_start_position(); p;) {
    vl_bytestring name;
    CVL_ZipEntry* e = nullptr;
    zip->get_next_entry(p, name, e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zip->find_entry(name.c_str()), e);
    ++visited;
  }
  EXPECT_EQ(visited, count);

  // Renaming moves the map entry; removing destroys the entry.
  f->set_name("renamed/");
  EXPECT_EQ(zip->find_entry("folder/"), nullptr);
  EXPECT_EQ(zip->find_entry("renamed/"), f);
  // The entry f points to is gone after this call, so only the count is checked from here on.
  zip->remove_entry("renamed/");
  EXPECT_EQ(zip->get_entry_count(), count - 1);
}

// ---- Content ----

TEST_F(zip_test, stored_and_deflated_content_reads_back) {
  const bytes big = pattern(200000, 3);
  // Random bytes hardly compress, so this covers a deflated entry that gains nothing from deflate,
  // next to the same bytes stored plainly.
  const bytes noise = [] {
    std::mt19937 random(9);
    bytes b(5000);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
  }();
  ASSERT_EQ(open(build_zip({{"big.txt", big, true}, {"noise.bin", noise, true}, {"stored.bin", noise, false},
                            {"one.txt", {'z'}, true}})),
            0);
  EXPECT_EQ(content(entry("big.txt")), big);
  EXPECT_EQ(content(entry("noise.bin")), noise);
  EXPECT_EQ(content(entry("stored.bin")), noise);
  EXPECT_EQ(content(entry("one.txt")), bytes{'z'});
  // get_method reports 1 for deflate, not the 8 that stands in the zip headers.
  EXPECT_EQ(entry("big.txt")->get_method(), 1);
  EXPECT_EQ(entry("stored.bin")->get_method(), 0);
  EXPECT_EQ(entry("big.txt")->get_size(), big.size());
  EXPECT_EQ(entry("big.txt")->get_crc(), crc_of(big));

  // read_block leaves the position, so read gives the same first bytes.
  reader_ptr r(entry("big.txt")->open_reader());
  ASSERT_TRUE(r);
  uint8_t first[4] = {}, again[4] = {};
  ASSERT_TRUE(r->read_block(0, first, 4));
  ASSERT_TRUE(r->read(again, 4));
  EXPECT_EQ(bytes(first, first + 4), bytes(big.begin(), big.begin() + 4));
  EXPECT_EQ(bytes(again, again + 4), bytes(big.begin(), big.begin() + 4));
  // Two bytes are left at this offset and four are asked for. The read must fail as a whole rather
  // than return a short count.
  EXPECT_FALSE(r->read_block(static_cast<int32_t>(big.size()) - 2, first, 4));
  EXPECT_FALSE(r->set_position(static_cast<int32_t>(big.size()) + 1));
  // The cast holds because big.txt is deflated, and its reader is the flate one.
  EXPECT_EQ(static_cast<CVL_FlateStreamReader*>(r.get())->get_data(), r->get_buffer());
}

// Each fault sits in both headers or in the data itself, so the archive still opens and lists all
// six entries. The damage must come out in open_reader, which returns null instead of partial
// content.
TEST_F(zip_test, damaged_content_gives_no_reader) {
  const bytes text = pattern(4000, 4);
  test_entry wrong_crc{"crc.txt", text, true};
  wrong_crc.crc_override = crc_of(text) ^ 1;
  test_entry stored_crc{"stored_crc.txt", text, false};
  stored_crc.crc_override = crc_of(text) ^ 1;
  test_entry too_big{"long.txt", text, true};
  too_big.size_override = static_cast<int64_t>(text.size()) + 100;  // inflates to fewer bytes
  test_entry too_small{"short.txt", text, true};
  too_small.size_override = static_cast<int64_t>(text.size()) - 100;  // inflates to more
  test_entry cut{"cut.txt", text, true};
  cut.truncate_deflate = true;
  test_entry huge_claim{"bomb.txt", text, true};
  // Just below the largest int32_t, so the claim still fits a signed size, while the real content
  // is 4000 bytes.
  huge_claim.size_override = 0x7FFFFFF0;  // a size the stream never reaches
  ASSERT_EQ(open(build_zip({wrong_crc, stored_crc, too_big, too_small, cut, huge_claim})), 0);
  for (const char* name : {"crc.txt", "stored_crc.txt", "long.txt", "short.txt", "cut.txt", "bomb.txt"}) {
    SCOPED_TRACE(name);
    CVL_ZipEntry* e = entry(name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->open_reader(), nullptr);
  }
}

TEST_F(zip_test, data_beyond_the_file_gives_no_reader) {
  const bytes text = pattern(100, 5);
  bytes file = build_zip({{"a.txt", text}});
  // Claim a larger compressed size in both headers than the file holds.
  const size_t central = file.size() - 22 - (46 + 5);
  // The low bytes of the compressed size, at offset 18 in the local header and 20 in the directory
  // record. The claim rises from 100 to 65535 in a file of 208 bytes, and changing both keeps the
  // headers in agreement.
  for (size_t at : {size_t{18}, central + 20}) {
    file[at] = 0xFF;
    file[at + 1] = 0xFF;
  }
  ASSERT_EQ(open(file), 0);
  EXPECT_EQ(entry("a.txt")->get_data_reader(), nullptr);
  EXPECT_EQ(entry("a.txt")->open_reader(), nullptr);
}

// ---- Times ----

TEST_F(zip_test, dos_and_extended_times) {
  test_entry dos{"dos.txt", {1}};
  test_entry ut{"ut.txt", {2}};
  // "UT" block: flags 7, then modification, access and creation seconds.
  ut.local_extra = {0x55, 0x54, 13, 0, 7};
  // The first value is 2021-05-17 08:30:00 UTC. The 0 checks that the start of 1970 counts as a
  // real time and not as a missing one, and 86399 is the last second of that day.
  for (uint32_t seconds : {1621240200u, 0u, 86399u}) {
    for (int k = 0; k < 4; ++k) ut.local_extra.push_back(static_cast<uint8_t>(seconds >> (8 * k)));
  }
  test_entry short_ut{"short_ut.txt", {3}};
  // Claims three times but holds one: only the modification time is taken.
  short_ut.local_extra = {0x11, 0x22, 2, 0, 9, 9, 0x55, 0x54, 13, 0, 7, 0x10, 0x00, 0x00, 0x00};
  ASSERT_EQ(open(build_zip({dos, ut, short_ut})), 0);
  pdf_datetime t;
  entry("dos.txt")->get_time(t, vl_zip_time_modification);
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 5);
  EXPECT_EQ(t.day, 17);
  EXPECT_EQ(t.hour, 8);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 46);
  EXPECT_EQ(t.tz_hour, 0);
  // 7 is not one of the known kinds of time. The result is cleared, so t does not keep the 2021
  // date from the call before.
  entry("dos.txt")->get_time(t, 7);
  EXPECT_EQ(t.year, 0);

  CVL_ZipEntry* e = entry("ut.txt");
  e->get_time(t, vl_zip_time_modification);
  EXPECT_EQ(t.to_seconds(), 1621240200);
  EXPECT_EQ(t.hour, 8);
  e->get_time(t, vl_zip_time_access);
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.to_seconds(), 0);
  e->get_time(t, vl_zip_time_creation);
  EXPECT_EQ(t.to_seconds(), 86399);

  e = entry("short_ut.txt");
  e->get_time(t, vl_zip_time_modification);
  EXPECT_EQ(t.to_seconds(), 16);
  e->get_time(t, vl_zip_time_access);
  EXPECT_EQ(t.year, 2021);  // still the DOS time
}

// ---- Flate helpers and set_data ----

TEST_F(zip_test, flate_decoder_bounds_and_encoder_round_trip) {
  const bytes text = pattern(50000, 6);
  CVL_FlateEncoder encoder;
  ASSERT_TRUE(encoder.add_input(text.data(), static_cast<uint32_t>(text.size())));
  vl_binary_buf compressed;
  ASSERT_TRUE(encoder.encode(compressed));
  ASSERT_GT(compressed.size, 0u);

  // An expected size of 0 means that the size is not known, and the decoder must then find the end
  // of the output itself. Both ways have to give the same bytes.
  for (uint32_t expected : {0u, static_cast<uint32_t>(text.size())}) {
    CVL_FlateDecoder decoder;
    ASSERT_TRUE(decoder.add_input(compressed.data, compressed.size));
    vl_binary_buf out;
    ASSERT_TRUE(decoder.decode(out, expected));
    EXPECT_EQ(bytes(out.data, out.data + out.size), text);
  }
  // Expected smaller than the stream: refused, nothing handed out.
  CVL_FlateDecoder smaller;
  ASSERT_TRUE(smaller.add_input(compressed.data, compressed.size));
  vl_binary_buf out;
  EXPECT_FALSE(smaller.decode(out, 100));
  EXPECT_EQ(out.size, 0u);
  // A cut stream fails without an expected size, after a bounded effort.
  CVL_FlateDecoder cut;
  ASSERT_TRUE(cut.add_input(compressed.data, compressed.size / 3));
  EXPECT_FALSE(cut.decode(out, 0));
  EXPECT_EQ(out.size, 0u);
  CVL_FlateDecoder garbage;
  // A first byte of 0xFF cannot start a deflate stream, where it selects the reserved block type,
  // nor a zlib one, whose method must be 8.
  const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  ASSERT_TRUE(garbage.add_input(junk, sizeof(junk)));
  EXPECT_FALSE(garbage.decode(out, 0));
  // With no input added, both the decoder and the encoder report failure rather than an empty
  // success.
  CVL_FlateDecoder empty;
  EXPECT_FALSE(empty.decode(out, 0));
  CVL_FlateEncoder empty_encoder;
  EXPECT_FALSE(empty_encoder.encode(out));
}

TEST_F(zip_test, set_data_replaces_content) {
  const bytes text = pattern(10000, 7);
  vl_memory_streamreader source(text.data(), static_cast<int32_t>(text.size()), false);
  // An odd starting position shows two things: set_data takes the source from its beginning, not
  // from where it stands, and puts the position back afterwards.
  ASSERT_TRUE(source.set_position(17));
  for (int32_t method : {1, 0}) {
    SCOPED_TRACE(method);
    // This entry belongs to no archive, so the test destroys it itself. The method is set before
    // the data because set_data already leaves compressed bytes behind when the method is 1.
    CVL_ZipEntry* e = vl_new<CVL_ZipEntry>();
    e->set_method(method);
    e->set_data(&source);
    EXPECT_EQ(source.get_position(), 17);
    EXPECT_EQ(e->get_size(), text.size());
    EXPECT_EQ(e->get_crc(), crc_of(text));
    ASSERT_NE(e->get_data_reader(), nullptr);
    if (method == 1) {
      EXPECT_LT(e->get_data_reader()->get_size(), static_cast<int32_t>(text.size()));
    }
    EXPECT_EQ(content(e), text);
    e->set_data(nullptr);
    EXPECT_EQ(e->get_data_reader(), nullptr);
    e->destroy(1);
  }
}

// ---- Archives from other tools ----

std::string temp_dir() {
  std::string pattern = ::testing::TempDir() + "vl_zip_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST_F(zip_test, zip64_archives_from_zip_and_python) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const bytes text = pattern(70000, 8);
  write_file(dir + "/note.txt", text);
  write_file(dir + "/small.bin", bytes{9, 8, 7});
  const std::string python =
      "python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1] + '/py64.zip', 'w') as z:\n"
      "  with z.open('note.txt', 'w', force_zip64=True) as f: f.write(open(sys.argv[1] + '/note.txt','rb').read())\n"
      "  zi = zipfile.ZipInfo('small.bin'); zi.compress_type = zipfile.ZIP_DEFLATED\n"
      "  with z.open(zi, 'w', force_zip64=True) as f: f.write(bytes([9,8,7]))\n"
      "# Lowered limits make every record zip64: directory extras and the zip64 end record.\n"
      "zipfile.ZIP64_LIMIT = 0; zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
      "with zipfile.ZipFile(sys.argv[1] + '/all64.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write(sys.argv[1] + '/note.txt', 'note.txt'); z.write(sys.argv[1] + '/small.bin', 'small.bin')\n"
      "\" " + dir;
  // Needs python3 on the path, and the next command needs zip. The directory is handed to the
  // script as its first argument, and a non-zero exit status fails the test.
  ASSERT_EQ(std::system(python.c_str()), 0);
  ASSERT_EQ(std::system(("cd " + dir + " && zip -q -fz zip64.zip note.txt small.bin").c_str()), 0);
  // force_zip64 gives zip64 local headers (sizes 0xFFFFFFFF) under a classic directory.
  for (const char* name : {"/py64.zip", "/zip64.zip", "/all64.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(open(read_file(dir + name)), 0);
    // Only py64.zip expects 0: its zip64 fields are confined to the local headers, so the flag
    // does not follow from those alone.
    EXPECT_EQ(parser->is_zip64, std::string(name) == "/py64.zip" ? 0 : 1);
    EXPECT_EQ(parser->get_zip()->get_entry_count(), 2);
    EXPECT_EQ(content(entry("note.txt")), text);
    EXPECT_EQ(content(entry("small.bin")), (bytes{9, 8, 7}));
  }
  // Info-ZIP writes "UT" times: the modification time is the file's.
  ASSERT_EQ(open(read_file(dir + "/zip64.zip")), 0);
  pdf_datetime t;
  entry("note.txt")->get_time(t, vl_zip_time_modification);
  // note.txt was written moments earlier in this test, so its time must be close to now. The ten
  // minutes leave room for a slow run.
  EXPECT_NEAR(static_cast<double>(t.to_seconds()), static_cast<double>(std::time(nullptr)), 600.0);
}

// Runs the same path over a reader on a real file, with bytes in front and a comment behind, and
// without the fixture's own parser.
TEST_F(zip_test, archive_read_from_a_file_reader) {
  const std::string dir = temp_dir();
  const bytes text = pattern(30000, 10);
  write_file(dir + "/a.zip", build_zip({{"a.txt", text, true}, {"b.txt", {1}}}, {5, 10}));
  vl_file_streamreader* file = vl_file_streamreader_create((dir + "/a.zip").c_str());
  ASSERT_NE(file, nullptr);
  auto* p = vl_new<CVL_ZipParser>();
  ASSERT_EQ(p->open(file), 0);
  reader_ptr r(p->get_zip()->find_entry("a.txt")->open_reader());
  ASSERT_TRUE(r);
  bytes out(text.size());
  ASSERT_TRUE(r->read(out.data(), static_cast<int32_t>(out.size())));
  EXPECT_EQ(out, text);
  // close lets go of the parsed archive but not of the file reader, which the caller still owns
  // and destroys last.
  p->close();
  EXPECT_EQ(p->get_zip(), nullptr);
  p->destroy(1);
  file->destroy(vl_destroy_free);
}

}  // namespace

namespace {

class zip_memory_test : public vl_counted_engine_test {};

// Repeats one open-and-read run, letting the allocation failure come one step later each time,
// until a run gets through. Every run, failed or not, must end with as many live blocks as it
// began with.
TEST_F(zip_memory_test, allocation_failures_leak_nothing) {
  const bytes text = pattern(20000, 11);
  const bytes file = build_zip({{"a.txt", text, true}, {"b.txt", {1, 2}}, {"dir/", {}}});
  vl_memory_streamreader archive(file.data(), static_cast<int32_t>(file.size()), false);
  bool succeeded = false;
  long failed_runs = 0;
  // The limit of 200 only keeps the loop from running on for ever; the check after it requires
  // that some run succeeded before that.
  for (long n = 0; n < 200 && !succeeded; ++n) {
    const long baseline = memory->live_blocks;
    // fail_after is compared with a running total, so the allocations made so far are added to n.
    // Without them the later rounds would not move the failure point through the run.
    memory->fail_after = memory->allocations + n;
    auto* parser = vl_new<CVL_ZipParser>();
    if (parser) {
      if (parser->open(&archive) == 0) {
        // An open that returns 0 is not yet success, since a later allocation can still fail. The
        // entry and its reader are each checked before use.
        CVL_ZipEntry* e = parser->get_zip()->find_entry("a.txt");
        vli_stream_reader* content = e ? e->open_reader() : nullptr;
        if (content) {
          succeeded = content->get_size() == static_cast<int32_t>(text.size());
          content->destroy(vl_destroy_free);
        }
      }
      parser->destroy(1);
    }
    if (!succeeded) ++failed_runs;
    // Failures are switched off before the check, so that anything allocated between rounds is not
    // hit by them.
    memory->fail_after = -1;
    EXPECT_EQ(memory->live_blocks, baseline) << "failing allocation " << n;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failed_runs, 3);  // the early allocations really failed
}

}  // namespace
