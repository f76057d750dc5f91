// MQ coding, integer procedures, Huffman tables and the symbol ID table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

// Checks JBIG2 entropy decoding from the bit level up: Huffman tables, the MQ arithmetic decoder,
// the integer and symbol ID procedures that run on it, and run-length-coded symbol ID lengths.
// Input is built in memory, from literal bit strings, packed fields or the support encoders, and
// wrapped in a vl_jbig2_stream that the decoder under test reads. The stream carries the read
// position, so items must be decoded in the order they were written, with contexts that start in
// the same state as the encoder's. Malformed input is expected to come back as a status code or a
// null pointer.
class jbig2_entropy_test : public vl_engine_test {};

// Characters other than '0' and '1' are skipped, so a test string can put a space between the
// prefix code and its offset bits.
bytes bits_of(const std::string& s) {
  bit_writer w;
  for (char c : s)
    if (c == '0' || c == '1') w.put(c == '1', 1);
  return w.out;
}

// Decodes one code from a fresh stream, so the code starts at the first bit of the string. The
// callers expect 0 for a value, 1 for OOB and -1 when the data runs out.
int decode_huff(const vl_jbig2_huffman_table* t, const std::string& bits, int64_t* value) {
  bytes data = bits_of(bits);
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_huffman_decoder d(&s);
  return d.decode(t, value);
}

}  // namespace

// Every standard table is a complete prefix code whose ordinary lines cover
// one contiguous range, with the range lines just outside it.
TEST_F(jbig2_entropy_test, standard_tables_are_complete_and_contiguous) {
  // Indexed by table number, so slot 0 is only a filler. The counts include the lower range, upper
  // range and OOB lines.
  const int expected_lines[16] = {0, 5, 8, 9, 7, 8, 14, 15, 21, 22, 21, 14, 14, 14, 7, 13};
  // The entries for tables 11 to 15 are left out of the initializer and are therefore false.
  const bool expected_oob[16] = {false, false, true, true, false, false, false, false, true, true, true};
  for (int index = 1; index <= 15; ++index) {
    int32_t count = 0;
    bool oob = false;
    const vl_jbig2_huffman_line* lines = vl_jbig2_standard_lines(index, &count, &oob);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(count, expected_lines[index]) << "B." << index;
    EXPECT_EQ(oob, expected_oob[index]) << "B." << index;
    double kraft = 0;
    // A prefix code is complete when the sum of 2^-length is 1. Table 1 has lengths 1, 2, 3 and 3,
    // giving 0.5 + 0.25 + 0.125 + 0.125. A length of 0 marks an unused line, which would wrongly
    // add 1.0 if it were counted.
    for (int32_t i = 0; i < count; ++i)
      if (lines[i].preflen) kraft += 1.0 / double(uint64_t{1} << lines[i].preflen);
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "B." << index;
    // Lines are stored as ordinary, lower range, upper range, then OOB if present. Table 1 has 5
    // lines and no OOB, so 3 are ordinary.
    const int32_t ordinary = count - (oob ? 3 : 2);
    // Lines need not be stored in value order. The map sorts them by start, so that each range
    // must begin at the exclusive end of the one before; a gap or an overlap fails the check.
    std::map<int64_t, int64_t> ranges;
    for (int32_t i = 0; i < ordinary; ++i) ranges[lines[i].rangelow] = lines[i].rangelow + (int64_t{1} << lines[i].rangelen);
    int64_t next = ranges.begin()->first;
    for (auto [low, end] : ranges) {
      EXPECT_EQ(low, next) << "B." << index;
      next = end;
    }
    const vl_jbig2_huffman_line& lower = lines[ordinary];
    const vl_jbig2_huffman_line& upper = lines[ordinary + 1];
    // With prefix length 0 the table has no such range line, so its start is not checked.
    if (lower.preflen) {
      EXPECT_EQ(lower.rangelow, ranges.begin()->first - 1) << "B." << index;
    }
    if (upper.preflen) {
      EXPECT_EQ(upper.rangelow, next) << "B." << index;
    }
    EXPECT_EQ(lower.rangelen, 32);
    EXPECT_EQ(upper.rangelen, 32);
  }
}

TEST_F(jbig2_entropy_test, standard_tables_decode_known_codes) {
  // The expected value counts only when rc is 0; OOB rows carry a placeholder 0.
  struct huff_case {
    int table;
    const char* bits;
    int rc;
    int64_t value;
  };
  // A value is the line's start plus its offset bits: in table 2, "1110 111" is 3 + 7 = 10. Lower
  // range lines subtract instead: in table 6, the line starting at -2049 with offset 1 gives
  // -2050.
  const huff_case cases[] = {
      {1, "0 0000", 0, 0},
      {1, "0 1111", 0, 15},
      {1, "10 00000000", 0, 16},
      {1, "111 00000000000000000000000000000001", 0, 65809},
      {2, "0", 0, 0},
      {2, "1110 111", 0, 10},
      {2, "111111", 1, 0},  // OOB is the last line
      {2, "111110 00000000000000000000000000000000", 0, 75},
      {3, "11111111 00000000000000000000000000000000", 0, -257},  // lower range line
      {3, "11111110 00000000", 0, -256},
      {3, "111110", 1, 0},
      {4, "0", 0, 1},
      {5, "1111110 11111111", 0, 0},
      {14, "0", 0, 0},
      {14, "100", 0, -2},
      {15, "0", 0, 0},
      {15, "100", 0, -1},
      {15, "101", 0, 1},
      {11, "0", 0, 1},
      {11, "10 1", 0, 3},
      {6, "00 0000101", 0, 5},
      {6, "011 00000001", 0, 257},
      {6, "1011 00000", 0, -32},
      {6, "1101 0000000001", 0, 1025},
      {6, "11100 0000000000", 0, -2048},
      {6, "111110 00000000000000000000000000000001", 0, -2050},
      {6, "111111 00000000000000000000000000000000", 0, 2048},
      {8, "01", 1, 0},
      {8, "00 1", 0, 1},
      {8, "1010", 0, -1},
      {8, "100 0101", 0, 9},
      {8, "111101 0000000011", 0, 649},
      {8, "111111110 00000000000000000000000000000000", 0, -16},
      {8, "111111111 00000000000000000000000000000000", 0, 1670},
  };
  for (const huff_case& c : cases) {
    vl_jbig2_huffman_table* t = vl_jbig2_standard_table(c.table);
    ASSERT_NE(t, nullptr);
    // No case expects -99, so a decoder that reports success without storing a value is caught.
    int64_t v = -99;
    EXPECT_EQ(decode_huff(t, c.bits, &v), c.rc) << "B." << c.table << " " << c.bits;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << "B." << c.table << " " << c.bits;
    }
    // The caller owns each table that vl_jbig2_standard_table returns.
    vl_delete(t);
  }
  vl_jbig2_huffman_table* b1 = vl_jbig2_standard_table(1);
  int64_t v = 0;
  EXPECT_EQ(decode_huff(b1, "", &v), -1);
  vl_delete(b1);
  EXPECT_EQ(vl_jbig2_standard_table(16), nullptr);
}

// Every value of every standard table survives writing and reading.
TEST_F(jbig2_entropy_test, standard_tables_round_trip_values) {
  for (int index = 1; index <= 15; ++index) {
    vl_jbig2_huffman_table* t = vl_jbig2_standard_table(index);
    ASSERT_NE(t, nullptr);
    // The step of 7 samples the interval, 1143 values per table, across both signs.
    for (int64_t v = -3000; v <= 5000; v += 7) {
      bit_writer w;
      // Values for which huff_put returns false are skipped, so the number of values checked
      // differs with the table's range.
      if (!huff_put(w, *t, v)) continue;
      vl_jbig2_stream s(w.out.data(), static_cast<uint32_t>(w.out.size()));
      vl_jbig2_huffman_decoder d(&s);
      int64_t got = 0;
      ASSERT_EQ(d.decode(t, &got), 0) << "B." << index << " " << v;
      ASSERT_EQ(got, v) << "B." << index;
    }
    vl_delete(t);
  }
}

TEST_F(jbig2_entropy_test, tables_segments) {
  // HTOOB, HTPS 2, HTRS 3, HTLOW = HTHIGH = 5: one ordinary line still comes first.
  auto build = [](uint8_t flags, int32_t low, int32_t high, const std::vector<std::pair<uint32_t, int>>& fields) {
    // The segment body is one flags byte, two 32-bit bounds, then the line fields packed as bits
    // without alignment between them.
    bytes d{flags};
    put32(d, static_cast<uint32_t>(low));
    put32(d, static_cast<uint32_t>(high));
    bit_writer w;
    for (auto [v, n] : fields) w.put(v, n);
    append(d, w.out);
    return d;
  };
  // Bit 0 is HTOOB; the two field widths are stored minus one, HTPS from bit 1 and HTRS from bit
  // 4. The result here is 1 + 2 + 32 = 35.
  const uint8_t flags = 1 | ((2 - 1) << 1) | ((3 - 1) << 4);
  {
    // The first pair of fields is the ordinary line, PREFLEN 1 and RANGELEN 2, covering 5 to 8.
    // The three 2-bit fields after it are the prefix lengths of the lower, upper and OOB lines,
    // which carry no RANGELEN field.
    const bytes d = build(flags, 5, 5, {{1, 2}, {2, 3}, {2, 2}, {2, 2}, {2, 2}});
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    vl_jbig2_huffman_table t;
    ASSERT_EQ(t.parse_table_segment(&s), 1);
    ASSERT_EQ(t.line_count, 4);  // ordinary, lower, upper, OOB
    EXPECT_EQ(t.rangelow[0], 5);
    EXPECT_EQ(t.rangelen[0], 2);
    // The lower range starts at HTLOW - 1 = 4, while the upper range starts at HTHIGH = 5 and not
    // at 9, where the ordinary line ends.
    EXPECT_EQ(t.rangelow[1], 4);
    EXPECT_EQ(t.rangelow[2], 5);
    EXPECT_EQ(t.rangelen[1], 32);
    // Codes: line 0 length 1 -> "0"; lengths 2 -> "10", "11", "11"... the last line is OOB.
    int64_t v = 0;
    EXPECT_EQ(decode_huff(&t, "0 11", &v), 0);
    // Offset binary 11 is added to the line's start: 5 + 3 = 8.
    EXPECT_EQ(v, 8);
    EXPECT_EQ(decode_huff(&t, "10 " + std::string(31, '0') + "1", &v), 0);
    EXPECT_EQ(v, 3);  // lower range: RANGELOW - offset
  }
  {
    // No OOB: the last line is the upper range line.
    const bytes d = build(static_cast<uint8_t>(flags & ~1), 0, 8, {{1, 2}, {3, 3}, {2, 2}, {2, 2}});
    // RANGELEN 3 covers 0 to 7 and so reaches HTHIGH 8 after one ordinary line. The prefix lengths
    // 1, 2 and 2 give the codes "0", "10" and "11", and the upper line decodes to 8 + 2 = 10.
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    vl_jbig2_huffman_table t;
    ASSERT_EQ(t.parse_table_segment(&s), 1);
    ASSERT_EQ(t.line_count, 3);
    int64_t v = 0;
    EXPECT_EQ(decode_huff(&t, "11 " + std::string(30, '0') + "10", &v), 0);
    EXPECT_EQ(v, 10);
  }
  struct bad_case {
    uint8_t flags;
    int32_t low, high;
    std::vector<std::pair<uint32_t, int>> fields;
  };
  const uint8_t wide = 1 | ((2 - 1) << 1) | ((6 - 1) << 4);  // HTRS 6 allows RANGELEN 32..63
  const bad_case bad[] = {
      {wide, 0, 10, {{1, 2}, {32, 6}, {2, 2}, {2, 2}, {2, 2}}},  // 2^32 does not fit
      {flags, INT32_MIN, 0, {{1, 2}, {7, 3}, {2, 2}, {2, 2}, {2, 2}}},
      {flags, 0, 100, {{1, 2}}},  // data ends
  };
  for (const bad_case& c : bad) {
    const bytes d = build(c.flags, c.low, c.high, c.fields);
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    vl_jbig2_huffman_table t;
    EXPECT_EQ(t.parse_table_segment(&s), 0);
  }
  // A range start near the top must not wrap.
  {
    // Each line spans 128 values. The second would end at INT32_MAX - 200 + 256, past the int32_t
    // range, so a wrapped 32-bit position would look smaller than HTHIGH and reading would go on.
    // Forty field pairs supply enough data for that to show.
    std::vector<std::pair<uint32_t, int>> fields;
    for (int i = 0; i < 40; ++i) fields.push_back({1, 2}), fields.push_back({7, 3});
    const bytes d = build(flags, INT32_MAX - 200, INT32_MAX, fields);
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    vl_jbig2_huffman_table t;
    // Either refusing the table or parsing it is accepted. When it parses, the last three lines
    // (lower, upper, OOB) are left out of the check, because the lower one rightly starts below
    // HTLOW.
    if (t.parse_table_segment(&s) == 1) {
      for (int32_t i = 0; i + 3 < t.line_count; ++i) EXPECT_GE(t.rangelow[i], INT32_MAX - 200);
    }
  }
  // As a segment: a table that cannot be read fails with -3.
  parsed p(segment(0, 53, bytes{flags, 0, 0}));
  // The body stops after three bytes, inside the first 32-bit bound.
  EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
}

TEST_F(jbig2_entropy_test, mq_round_trip_and_early_end) {
  std::mt19937 rng(9);
  std::vector<int> bits(20000);
  std::vector<int> cxs(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    cxs[i] = static_cast<int>(rng() % 5);
    // Contexts 0 to 4 yield a 1 with probability 5, 25, 45, 65 and 85 percent, so the adaptive
    // states are driven towards both bit values and also kept near balance.
    bits[i] = static_cast<int>(rng() % 100) < (cxs[i] * 20 + 5) ? 1 : 0;
  }
  arith_writer w;
  // The encoder and decoder each adapt their own contexts, in step, from the same zero state.
  // Handing the encoder's used contexts to the decoder would break the match from the start.
  std::vector<vl_jbig2_arith_context> ecx(5, vl_jbig2_arith_context{0, 0});
  for (size_t i = 0; i < bits.size(); ++i) w.bit(&ecx[cxs[i]], bits[i]);
  const bytes data = w.finish();
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_arith_decoder d(&s);
  std::vector<vl_jbig2_arith_context> dcx(5, vl_jbig2_arith_context{0, 0});
  // One wrong decision puts all later state out of step, so the test stops at the first mismatch.
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(d.decode(&dcx[cxs[i]]), bits[i]) << i;
  EXPECT_LE(s.byte_pos, data.size());
  // Data that stops early: decoding runs on with 0xFF supplied and never reads past the end.
  for (size_t cut : {size_t{0}, size_t{1}, data.size() / 2}) {
    vl_jbig2_stream part(data.data(), static_cast<uint32_t>(cut));
    vl_jbig2_arith_decoder pd(&part);
    std::vector<vl_jbig2_arith_context> pcx(5, vl_jbig2_arith_context{0, 0});
    // The bits are meaningless once the data has run out; only the final stream position is
    // checked.
    for (size_t i = 0; i < bits.size(); ++i) (void)pd.decode(&pcx[cxs[i]]);
    EXPECT_LE(part.byte_pos, cut);
  }
}

TEST_F(jbig2_entropy_test, integer_and_symbol_id_procedures_round_trip) {
  // Mostly the two sides of each magnitude class boundary, such as 3 and 4 or 4435 and 4436,
  // because the class decides how many offset bits follow. The last value has a 32-bit offset with
  // all bits set, on top of the base 4436.
  const int64_t values[] = {0, 1, -1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, -4436, 100000, -70000, 4294967295LL + 4436};
  arith_writer w;
  int_encoder ie;
  iaid_encoder id(5);
  for (int64_t v : values) ie.encode(w, v);
  ie.encode(w, 0, true);
  // 7 is odd, so i * 7 mod 32 visits each 5-bit ID exactly once, in scattered order.
  for (uint32_t i = 0; i < 32; ++i) id.encode(w, (i * 7) % 32);
  const bytes data = w.finish();
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_arith_decoder d(&s);
  vl_jbig2_arith_int_decoder iad;
  vl_jbig2_arith_iaid_decoder iaid(5);
  for (int64_t v : values) {
    int64_t got = 0;
    EXPECT_EQ(iad.decode(&d, &got), 0);
    EXPECT_EQ(got, v);
  }
  // Starting from 7 shows that OOB also stores 0 in the output.
  int64_t got = 7;
  EXPECT_EQ(iad.decode(&d, &got), 1);
  EXPECT_EQ(got, 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(iaid.decode(&d), (i * 7) % 32);
  // With a code length of 0 there is a single possible ID, 0.
  vl_jbig2_arith_iaid_decoder none(0);
  EXPECT_EQ(none.decode(&d), 0u);
}

namespace {

// Symbol ID tables with every run code 6 bits long (run code i = i).
bytes symbol_id_table(const std::vector<std::pair<int, std::pair<uint32_t, int>>>& runs) {
  bit_writer w;
  // Equal lengths make the assigned codes count up from 0, so the 6-bit code for a run code is its
  // own number.
  for (int i = 0; i < 35; ++i) w.put(6, 4);
  for (auto [code, extra] : runs) {
    w.put(static_cast<uint32_t>(code), 6);
    // A width of 0 means a plain length with no repeat count after it.
    if (extra.second) w.put(extra.first, extra.second);
  }
  return w.out;
}

}  // namespace

TEST_F(jbig2_entropy_test, symbol_id_table_runs) {
  {
    // Lengths: 2, 2 repeated 3 more times (32 + 0), then 33 with 3 bits 2 -> five zeros, then 1.
    const bytes d = symbol_id_table({{2, {0, 0}}, {32, {0, 2}}, {33, {2, 3}}, {1, {0, 0}}});
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    vl_jbig2_symbol_code* codes = vl_jbig2_decode_symbol_id_codes(&s, 10);
    ASSERT_NE(codes, nullptr);
    const int lengths[10] = {2, 2, 2, 2, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(codes[i].length, lengths[i]) << i;
    EXPECT_EQ(codes[9].code, 0);  // the one 1-bit code
    // Code 0 is taken by the 1-bit entry, so 2-bit codes start at (0 + 1) << 1 = 2 and count up by
    // index: entries 0 to 3 get 2, 3, 4 and 5. Entries of length 0 take no code.
    EXPECT_EQ(codes[0].code, 2);
    EXPECT_EQ(codes[3].code, 5);
    vl_free(codes);
  }
  struct bad_case {
    std::vector<std::pair<int, std::pair<uint32_t, int>>> runs;
    uint32_t count;
  };
  // In the last row the header and one run code fill 140 + 6 = 146 bits. The 6 bits left in the
  // final byte can pass for one more run code, so a count of 3 is needed to run out of data.
  const bad_case bad[] = {
      {{{32, {0, 2}}}, 5},              // repeat with no previous length
      {{{3, {0, 0}}, {32, {3, 2}}}, 4},  // 1 + 6 lengths into 4 entries
      {{{34, {0, 7}}}, 10},             // 11 zeros into 10 entries
      {{{3, {0, 0}}}, 3},               // data ends
  };
  for (const bad_case& c : bad) {
    const bytes d = symbol_id_table(c.runs);
    vl_jbig2_stream s(d.data(), static_cast<uint32_t>(d.size()));
    EXPECT_EQ(vl_jbig2_decode_symbol_id_codes(&s, c.count), nullptr);
  }
}
