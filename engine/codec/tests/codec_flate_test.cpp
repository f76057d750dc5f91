// Row fetching of vl_scanline_decoder, the Flate row decoder with
// predictors, whole-stream inflate and the Up-predictor encoder, checked
// against zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_predictor.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes zlib_compress(const bytes& data, int level = Z_DEFAULT_COMPRESSION) {
  // compressBound gives the worst-case size for this input, so compress2 cannot run out of room.
  // It then overwrites size with the real length, and the buffer is trimmed to that.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// zlib's own inflate of the whole input, stopping at the end or an error.
bytes zlib_inflate(const bytes& data) {
  // The empty braces zero the allocator hooks, which zlib reads in inflateInit; null there selects
  // its default allocator.
  z_stream s{};
  EXPECT_EQ(inflateInit(&s), Z_OK);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  bytes out;
  uint8_t chunk[4096];
  for (;;) {
    s.next_out = chunk;
    s.avail_out = sizeof(chunk);
    const int rc = inflate(&s, Z_SYNC_FLUSH);
    // Output is appended before rc is looked at, so the bytes produced by the very call that met
    // the end or an error are kept. Truncated streams depend on this.
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - s.avail_out));
    if (rc != Z_OK) break;
    // Input is used up and the chunk was not filled, so nothing more is waiting inside zlib. A
    // full chunk goes round again, since more output may still be held back.
    if (s.avail_out != 0 && s.avail_in == 0) break;
  }
  inflateEnd(&s);
  return out;
}

// The same seed gives the same bytes on each run, because the mt19937 sequence is fixed by the C++
// standard. A small alphabet makes the data compressible: with alphabet 4 the values are 0 to 3.
bytes random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
  return b;
}

// Lets unique_ptr hand engine objects back through vl_delete instead of its default operator
// delete.
template <typename T>
struct engine_deleter {
  void operator()(T* p) const { vl_delete(p); }
};
using flate_ptr = std::unique_ptr<vl_flate_scanline_decoder, engine_deleter<vl_flate_scanline_decoder>>;

// A decoder that counts its calls; row i holds the byte i.
class counting_decoder final : public vl_scanline_decoder {
 public:
  // There is no stream to read the geometry from, so it is set by hand: 4 pixels of one 8-bit
  // component make a pitch of 4, the size of the row buffer.
  counting_decoder() {
    orig_width = output_width = 4;
    orig_height = output_height = 10;
    comps = 1;
    bpc = 8;
    pitch = 4;
  }
  bool rewind() override {
    ++rewinds;
    produced = 0;
    return true;
  }
  // The call is counted even when no row is left. Each row overwrites the same buffer, so a
  // pointer returned earlier shows the newest row's bytes.
  uint8_t* next_line() override {
    ++decoded;
    if (produced >= output_height) return nullptr;
    std::memset(row, produced++, sizeof(row));
    return row;
  }
  void set_decode_scale(int32_t, int32_t) override {}
  int rewinds = 0;
  int decoded = 0;
  int produced = 0;
  uint8_t row[4] = {};
};

class flate_test : public vl_engine_test {};

TEST_F(flate_test, get_scanline_decodes_on_demand_and_rewinds_backwards) {
  counting_decoder d;
  // The first request rewinds once and then decodes rows 0 to 5, hence one rewind and six decoded
  // rows.
  uint8_t* five = d.get_scanline(5);
  ASSERT_TRUE(five);
  // The byte has to be read before row 6 is requested, because that request reuses the buffer and
  // turns it into 6.
  EXPECT_EQ(five[0], 5);
  EXPECT_EQ(d.rewinds, 1);
  EXPECT_EQ(d.decoded, 6);
  EXPECT_EQ(d.get_scanline(5), five);  // same row again: no decoding
  EXPECT_EQ(d.decoded, 6);
  EXPECT_EQ(d.get_scanline(6)[0], 6);
  EXPECT_EQ(d.decoded, 7);
  EXPECT_EQ(d.get_scanline(2)[0], 2);  // backwards: rewind, rows 0-2
  EXPECT_EQ(d.rewinds, 2);
  // Seven rows were decoded up to row 6, and rows 0 to 2 add three more.
  EXPECT_EQ(d.decoded, 10);
  EXPECT_EQ(d.get_scanline(10), nullptr);
}

TEST_F(flate_test, downscale_size_turns_the_cache_on) {
  counting_decoder d;
  // The width is negative here and positive in the second call below, yet the cache must survive
  // that call: the sign does not count as a change of output size.
  d.set_downscale_size(-4, 10);
  ASSERT_TRUE(d.line_cache);
  for (int y = 0; y < 4; ++y) ASSERT_EQ(d.get_scanline(y)[0], y);
  // Taken after rows 0 to 3 have filled the cache. Without a cache, going back to row 1 would
  // raise both counters, as the previous test shows.
  const int decoded = d.decoded;
  const int rewinds = d.rewinds;
  EXPECT_EQ(d.get_scanline(1)[0], 1);  // from the cache
  EXPECT_EQ(d.get_scanline(0)[0], 0);
  EXPECT_EQ(d.decoded, decoded);
  EXPECT_EQ(d.rewinds, rewinds);
  vl_line_cache* cache = d.line_cache;
  d.set_downscale_size(4, 10);  // same output size: the cache stays
  EXPECT_EQ(d.line_cache, cache);
}

TEST_F(flate_test, plain_rows_match_the_data_and_short_data_leaves_zero_rows) {
  const bytes image = random_bytes(10 * 12, 1);
  const bytes z = zlib_compress(image);
  // The four zeros switch the predictor off, so a row is simply 4 pixels of 3 bytes, which is the
  // pitch of 12.
  flate_ptr d(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 4, 10, 3, 8, 0, 0, 0, 0));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pitch, 12);
  for (int y = 0; y < 10; ++y) {
    const uint8_t* row = d->get_scanline(y);
    ASSERT_TRUE(row);
    EXPECT_EQ(bytes(row, row + 12), bytes(image.begin() + y * 12, image.begin() + y * 12 + 12)) << y;
  }
  // Rows past the data must not repeat an earlier row.
  EXPECT_EQ(bytes(d->get_scanline(10), d->get_scanline(10) + 12), bytes(12, 0));
  // A stream cut in the middle: the row holding the cut is zero-filled after it.
  const bytes cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
  flate_ptr t(vl_create_flate_decoder(cut.data(), static_cast<uint32_t>(cut.size()), 4, 10, 3, 8, 0, 0, 0, 0));
  ASSERT_TRUE(t);
  // Random bytes hardly compress, so half the stream holds roughly half the image, and the last
  // row lies well past the cut.
  const uint8_t* last = t->get_scanline(9);
  ASSERT_TRUE(last);
  EXPECT_EQ(bytes(last, last + 12), bytes(12, 0));
  EXPECT_GT(t->get_src_offset(), 0);
}

// PNG-filter a stream in rows of `row_bytes` with the given filter types.
bytes png_filter(const bytes& data, size_t row_bytes, size_t bpp, const std::vector<int>& types) {
  bytes out;
  bytes prev(row_bytes, 0);
  // r selects the filter type and off walks through the data; the two advance together, one
  // predictor row at a time.
  for (size_t r = 0, off = 0; off < data.size(); ++r, off += row_bytes) {
    bytes row(data.begin() + static_cast<long>(off),
              data.begin() + static_cast<long>(std::min(off + row_bytes, data.size())));
    // The last row is padded with zeros to full length. For example, 120 bytes in rows of 7 make
    // 18 rows, and with one type byte each the result has 144 bytes.
    row.resize(row_bytes, 0);
    const int type = types[r % types.size()];
    out.push_back(static_cast<uint8_t>(type));
    for (size_t i = 0; i < row_bytes; ++i) {
      // a, b and c are the unfiltered neighbours to the left, above and above left, with zero
      // outside the image. A decoder has the same three values once it has rebuilt the earlier
      // bytes.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prev[i];
      const int c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      // Paeth picks the neighbour closest to a + b - c. With a=10, b=20, c=12, p is 18 and the
      // distances are 8, 2 and 6, so b is used. Ties go to a, then b; another order would not
      // match PNG decoders.
      if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The difference wraps modulo 256: 3 minus a prediction of 5 is stored as 254, and adding 5
      // back gives 3 again.
      out.push_back(static_cast<uint8_t>(row[i] - pred));
    }
    prev = row;
  }
  return out;
}

TEST_F(flate_test, png_predictor_rows_cross_image_rows) {
  // 5-pixel RGB image (pitch 15), predictor rows of 7 bytes.
  const int rows = 8;
  const bytes image = random_bytes(15 * rows, 2, 7);
  // Rows of 7 do not divide 15, so image row 0 needs predictor rows 0 and 1 and the first byte of
  // row 2. The decoder must carry the remaining six bytes over to row 1.
  const bytes filtered = png_filter(image, 7, 1, {0, 1, 2, 3, 4, 2, 4});
  const bytes z = zlib_compress(filtered);
  // Predictor 12 is declared although the filter types are mixed; the type byte at the head of
  // each row decides how that row is undone.
  flate_ptr d(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 5, rows, 3, 8, 12, 1, 8, 7));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pitch, 15);
  EXPECT_EQ(d->predictor_row_size, 7);
  // The second pass jumps from row 7 back to row 0, so bytes carried over at the end of the first
  // pass must not leak into it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = d->get_scanline(y);
      ASSERT_TRUE(row);
      EXPECT_EQ(bytes(row, row + 15), bytes(image.begin() + y * 15, image.begin() + y * 15 + 15))
          << "pass " << pass << " row " << y;
    }
  }
}

TEST_F(flate_test, png_predicted_image_read_twice_gives_the_same_first_row) {
  const bytes image = random_bytes(6 * 9, 3);
  // The first row uses type 2 (Up), so it comes out right only if the row above it counts as
  // zeros. A row left from the first reading would change the second.
  const bytes z = zlib_compress(png_filter(image, 6, 3, {2, 4, 1}));
  flate_ptr d(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 2, 9, 3, 8, 15, 3, 8, 2));
  ASSERT_TRUE(d);
  const bytes first(d->get_scanline(0), d->get_scanline(0) + 6);
  EXPECT_EQ(first, bytes(image.begin(), image.begin() + 6));
  for (int y = 1; y < 9; ++y) ASSERT_TRUE(d->get_scanline(y));
  const uint8_t* again = d->get_scanline(0);
  EXPECT_EQ(bytes(again, again + 6), first);
  // Zero predictor parameters stand for the image's own.
  flate_ptr e(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 2, 9, 3, 8, 10, 0, 0, 0));
  ASSERT_TRUE(e);
  // The zeros resolve to 3 colours, 8 bits and 2 columns, which is the 6-byte row the data was
  // filtered with. Row 8 is the last, so all earlier rows had to be split correctly.
  EXPECT_EQ(bytes(e->get_scanline(8), e->get_scanline(8) + 6), bytes(image.end() - 6, image.end()));
}

TEST_F(flate_test, tiff_predictor_rows) {
  // 3 pixels of 8-bit RGB, horizontally differenced.
  const bytes image = random_bytes(9 * 4, 4);
  // Differences are taken from image, so already coded bytes are not reused. The first pixel of a
  // row stays as it is: samples 10, 30, 25 of one colour become 10, 20, 251.
  bytes coded = image;
  for (int y = 0; y < 4; ++y)
    for (int i = 8; i >= 3; --i) coded[y * 9 + i] = static_cast<uint8_t>(image[y * 9 + i] - image[y * 9 + i - 3]);
  const bytes z = zlib_compress(coded);
  flate_ptr d(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 3, 4, 3, 8, 2, 3, 8, 3));
  ASSERT_TRUE(d);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(bytes(d->get_scanline(y), d->get_scanline(y) + 9), bytes(image.begin() + y * 9, image.begin() + y * 9 + 9));
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_GT(vl_flate_or_lzw_decode(false, z.data(), static_cast<uint32_t>(z.size()), 1, 2, 3, 8, 3, 0, &out, &size), 0);
  EXPECT_EQ(bytes(out, out + size), image);
  // The output buffer belongs to the caller and comes from the engine's allocator, so vl_free
  // releases it.
  vl_free(out);
}

TEST_F(flate_test, hostile_predictor_parameters_are_refused) {
  const bytes z = zlib_compress(bytes(64, 1));
  struct bad {
    int32_t predictor, colors, bpc, columns;
  };
  // The first case needs 2^33 bits per row and the third 2^44, both beyond 32 bits. The other two
  // carry a negative colour count and a negative bit depth.
  for (bad b : {bad{12, 1, 8, 1 << 30}, bad{12, -1, 8, 4}, bad{12, 1 << 20, 16, 1 << 20}, bad{15, 3, -8, 5}}) {
    EXPECT_FALSE(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 4, 4, 1, 8, b.predictor,
                                         b.colors, b.bpc, b.columns))
        << b.colors << " " << b.bpc << " " << b.columns;
    // A non-null start value makes the later null check meaningful: the call itself must have
    // cleared the pointer.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_EQ(vl_flate_or_lzw_decode(false, z.data(), static_cast<uint32_t>(z.size()), 1, b.predictor, b.colors,
                                     b.bpc, b.columns, 0, &out, &size),
              -1);
    EXPECT_EQ(out, nullptr);
  }
  // Zero parameters cannot stand for anything in the whole-stream path.
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(vl_flate_or_lzw_decode(false, z.data(), static_cast<uint32_t>(z.size()), 1, 12, 0, 8, 4, 0, &out, &size), -1);
  EXPECT_EQ(vl_flate_or_lzw_decode(false, z.data(), static_cast<uint32_t>(z.size()), 1, 2, 1, 0, 4, 0, &out, &size), -1);
  // Hostile image geometry.
  EXPECT_FALSE(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 1 << 30, 4, 4, 8, 0, 0, 0, 0));
  EXPECT_FALSE(vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), -3, 4, 1, 8, 0, 0, 0, 0));
}

TEST_F(flate_test, inflate_matches_zlib_on_random_real_and_truncated_streams) {
  // An empty input, a single byte, four-symbol data, incompressible data and one long run cover
  // very different ratios of output to input.
  std::vector<bytes> inputs = {bytes{}, random_bytes(1, 5), random_bytes(100000, 6, 4), random_bytes(70000, 7),
                               bytes(300000, 'a')};
  // Something like real content: text with repetition.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "BT /F1 12 Tf 72 " + std::to_string(700 - i % 600) + " Td (Line) Tj ET\n";
  inputs.emplace_back(text.begin(), text.end());
  for (const bytes& input : inputs) {
    for (int level : {1, 9}) {
      const bytes z = zlib_compress(input, level);
      // Three bytes hold just the two-byte zlib header and one byte of deflate data.
      for (size_t cut : {z.size(), z.size() * 2 / 3, size_t{3}}) {
        const bytes part(z.begin(), z.begin() + static_cast<long>(std::min(cut, z.size())));
        // The estimate is only a hint for the first buffer. Zero, too small and exact must all
        // give the same output.
        for (uint32_t estimate : {0u, 100u, static_cast<uint32_t>(input.size())}) {
          uint8_t* out = nullptr;
          uint32_t size = 0;
          uint32_t used = 0;
          // True is expected for cut streams too, so success does not mean the stream was
          // complete; the caller gets whatever could be decoded.
          ASSERT_TRUE(vl_inflate_to_buffer(part.data(), static_cast<uint32_t>(part.size()), estimate, &out, &size, &used));
          EXPECT_EQ(bytes(out, out + size), zlib_inflate(part)) << input.size() << " cut " << cut;
          EXPECT_LE(used, part.size());
          // A complete stream is consumed to its last byte, checksum included. For a cut one only
          // the upper bound is checked.
          if (cut == z.size()) {
            EXPECT_EQ(used, z.size());
          }
          vl_free(out);
        }
      }
    }
  }
}

TEST_F(flate_test, inflate_fails_at_the_output_limit_instead_of_wrapping) {
  const bytes z = zlib_compress(bytes(200000, 0));
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 0;
  uint32_t used = 0;
  // The 200000 zeros pack into a few hundred bytes, so the limit has to apply to the output.
  // 150000 is too little and fails with no partial buffer; 250000 is enough.
  EXPECT_FALSE(vl_inflate_to_buffer_limited(z.data(), static_cast<uint32_t>(z.size()), 0, 150000, &out, &size, &used));
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(vl_inflate_to_buffer_limited(z.data(), static_cast<uint32_t>(z.size()), 0, 250000, &out, &size, &used));
  EXPECT_EQ(size, 200000u);
  vl_free(out);
}

TEST_F(flate_test, up_predictor_encoder_round_trips) {
  // 255 is the largest row length accepted, since 256 is refused further down, and 1 gives every
  // byte its own type byte.
  for (uint32_t columns : {7u, 1u, 20u, 255u}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{10}, size_t{14}, size_t{1000}}) {
      const bytes input = random_bytes(n, static_cast<uint32_t>(n) + 9);
      uint8_t* out = nullptr;
      uint32_t size = 0;
      ASSERT_EQ(vl_flate_encode_with_up_predictor(input.data(), static_cast<uint32_t>(n), &out, &size, columns), 1);
      const bytes z(out, out + size);
      vl_free(out);
      const bytes filtered = zlib_inflate(z);
      const size_t rows = (n + columns - 1) / columns;
      // The last row is not padded. For n=10 and 7 columns there are 2 rows, so 2 * 8 minus the 4
      // absent bytes gives 12.
      EXPECT_EQ(filtered.size(), rows * (columns + 1) - (n % columns ? columns - n % columns : 0)) << n;
      if (n == 10 && columns == 7) {
        EXPECT_EQ(filtered.size(), 12u);
      }
      // Type 2 is PNG's Up filter, and the type byte opens each row of columns + 1 bytes.
      for (size_t r = 0; r < rows; ++r) EXPECT_EQ(filtered[r * (columns + 1)], 2);
      uint8_t* plain = nullptr;
      uint32_t plain_size = 0;
      ASSERT_GE(vl_flate_or_lzw_decode(false, z.data(), static_cast<uint32_t>(z.size()), 1, 12, 1, 8,
                                       static_cast<int32_t>(columns), 0, &plain, &plain_size),
                0);
      EXPECT_EQ(bytes(plain, plain + plain_size), input) << n << " in rows of " << columns;
      vl_free(plain);
    }
  }
  // Rows of no bytes, or longer than a predictor row can be; levels zlib
  // does not have.
  struct bad {
    uint32_t columns;
    int32_t level;
  };
  // Each case breaks one argument and keeps the other valid.
  for (bad b : {bad{0, 9}, bad{256, 9}, bad{7, -1}, bad{7, 10}}) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(vl_flate_encode_with_up_predictor(data, 4, &out, &size, b.columns, b.level), 0) << b.columns;
    EXPECT_EQ(out, nullptr);
  }
  // The fastest level packs the same rows.
  const bytes input = random_bytes(1000, 3);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(vl_flate_encode_with_up_predictor(input.data(), 1000, &out, &size, 10, 1), 1);
  uint8_t* plain = nullptr;
  uint32_t plain_size = 0;
  ASSERT_GE(vl_flate_or_lzw_decode(false, out, size, 1, 12, 1, 8, 10, 0, &plain, &plain_size), 0);
  EXPECT_EQ(bytes(plain, plain + plain_size), input);
  vl_free(plain);
  vl_free(out);
}

class flate_memory_test : public vl_counted_engine_test {};

TEST_F(flate_memory_test, encoder_reports_failure_and_leaks_nothing) {
  const bytes input = random_bytes(5000, 11);
  // The engine may already hold blocks of its own, so leaks are measured against this count and
  // not against zero.
  const long baseline = memory->live_blocks;
  for (long fail = 0; fail < 8; ++fail) {
    // The limit is relative to the allocations made so far, so each round lets one more succeed
    // before the failure.
    memory->fail_after = memory->allocations + fail;
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const int32_t rc = vl_flate_encode_with_up_predictor(input.data(), 5000, &out, &size);
    memory->fail_after = -1;
    // Later rounds may allow all the allocations the encoder needs, so success and failure are
    // both accepted.
    if (rc == 1) {
      const bytes z(out, out + size);
      vl_free(out);
      // No column count was passed and rows of 7 result: 714 full rows of 8 bytes, then 2 bytes
      // plus their type byte, 5715 in all.
      EXPECT_EQ(zlib_inflate(z).size(), 5000u / 7 * 8 + 5000 % 7 + 1);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
  }
}

TEST_F(flate_memory_test, decoders_release_all_memory) {
  const bytes z = zlib_compress(random_bytes(300, 12));
  const long baseline = memory->live_blocks;
  for (long fail = 0; fail < 6; ++fail) {
    memory->fail_after = memory->allocations + fail;
    // The data was not PNG-filtered, so the row contents mean nothing here; only the memory
    // balance counts.
    vl_flate_scanline_decoder* d = vl_create_flate_decoder(z.data(), static_cast<uint32_t>(z.size()), 10, 10, 3, 8, 12, 3, 8, 10);
    if (d) {
      (void)d->get_scanline(3);
      d->release();
    }
    // The limit stays armed through get_scanline and release, so an allocation made while decoding
    // can fail as well.
    memory->fail_after = -1;
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
  }
}

}  // namespace
