// JPEG 2000 decoding against the OpenJPEG command-line tools: codestreams made
// by opj_compress from raw planes must decode to what opj_decompress writes.
#include "engine/codec/vl_jpx_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// mkdtemp replaces the XXXXXX in place, so the pattern has to sit in a writable buffer. A failure
// comes back as an empty string for the caller to test.
std::string make_temp_dir() {
  std::string pattern = ::testing::TempDir() + "vl_jpx_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // The range copy leaves out the string's terminator, and mkdtemp reads a C string.
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

// A file that cannot be opened reads as an empty vector, because the stream iterator is at its end
// from the start. Callers therefore test the result for emptiness or compare it.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for output truncates, so a shorter file written under a reused name keeps no tail of the
// longer one before it.
void write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// True only when the shell reports exit status 0. A tool that is not installed also gives a
// nonzero status, so the test then fails instead of being skipped.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Subsampling steps: dx 2 means one sample for every two image columns, dy 2 one for every two
// rows.
struct component_spec {
  uint32_t dx, dy;
};

struct oracle_case {
  const char* name;
  uint32_t width, height;
  uint32_t bit_depth;
  bool is_signed;
  std::vector<component_spec> components;
  const char* extension;  // "j2k" or "jp2"
};

// Raw planes for opj_compress (planar, each component at its subsampled size;
// 16-bit samples big-endian) and the samples as the decoder should see them.
struct raw_image {
  // The same samples twice: `file` holds unsigned bit patterns as bytes, `planes` the signed or
  // unsigned values a lossless decode has to return.
  bytes file;
  std::vector<std::vector<int32_t>> planes;
};

// The seed fixes the generator's sequence, so a failing case fails with the same samples on the
// next run.
raw_image make_raw(const oracle_case& c, uint32_t seed) {
  std::mt19937 random(seed);
  raw_image image;
  for (const component_spec& comp : c.components) {
    // Subsampled sizes round up, so the last odd column or row still has a chroma sample: width 7
    // with dx 2 gives 4, as does width 8.
    const uint32_t w = (c.width + comp.dx - 1) / comp.dx;
    const uint32_t h = (c.height + comp.dy - 1) / comp.dy;
    std::vector<int32_t> plane;
    for (uint32_t i = 0; i < w * h; ++i) {
      uint32_t v = random() & ((1u << c.bit_depth) - 1);
      int32_t s = static_cast<int32_t>(v);
      // Reads the bit pattern as two's complement: at 8 bits v = 200 becomes 200 - 256 = -56,
      // while the file still gets the byte 200.
      if (c.is_signed && v >= (1u << (c.bit_depth - 1))) s -= static_cast<int32_t>(1u << c.bit_depth);
      plane.push_back(s);
      // Depths above 8 take two bytes, high byte first: the 12-bit sample 0xABC is stored as 0x0A,
      // 0xBC.
      if (c.bit_depth > 8) {
        image.file.push_back(static_cast<uint8_t>(v >> 8));
        image.file.push_back(static_cast<uint8_t>(v));
      } else {
        image.file.push_back(static_cast<uint8_t>(v));
      }
    }
    image.planes.push_back(plane);
  }
  return image;
}

// Builds the -F argument: width, height, component count, depth, sign, then the subsampling pairs.
// The ycc420_even case gives "8,6,3,8,u@1x1:2x2:2x2".
std::string format_arg(const oracle_case& c) {
  std::string arg = std::to_string(c.width) + "," + std::to_string(c.height) + "," +
                    std::to_string(c.components.size()) + "," + std::to_string(c.bit_depth) + "," +
                    (c.is_signed ? "s" : "u") + "@";
  for (size_t i = 0; i < c.components.size(); ++i) {
    if (i) arg += ":";
    arg += std::to_string(c.components[i].dx) + "x" + std::to_string(c.components[i].dy);
  }
  return arg;
}

// opj_decompress's little-endian raw output, one plane per component.
std::vector<std::vector<int32_t>> parse_rawl(const bytes& data, const opj_image_t* image) {
  // The raw output has no header, so plane sizes, precision and sign are taken from the image our
  // decoder made. If the two decoders disagree on the layout, planes come out short or shifted and
  // the later comparison fails.
  std::vector<std::vector<int32_t>> planes;
  size_t at = 0;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    std::vector<int32_t> plane;
    for (uint32_t k = 0; k < comp.w * comp.h && at < data.size(); ++k) {
      if (comp.prec > 8) {
        // Low byte first, the reverse of the input format: bytes 0x34, 0x12 give 0x1234.
        uint16_t v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        // The cast to int16_t does the sign extension: 0xFFFF becomes -1 for a signed component
        // and stays 65535 for an unsigned one.
        plane.push_back(comp.sgnd ? static_cast<int16_t>(v) : v);
      } else {
        uint8_t v = data[at++];
        plane.push_back(comp.sgnd ? static_cast<int8_t>(v) : v);
      }
    }
    planes.push_back(plane);
  }
  return planes;
}

// Decoders are released through their own destroy(), not through delete. Holding them in
// decoder_ptr also covers the early return of a failing ASSERT.
struct decoder_deleter {
  void operator()(vl_jpx_decoder* d) const {
    if (d) d->destroy();
  }
};
using decoder_ptr = std::unique_ptr<vl_jpx_decoder, decoder_deleter>;

class jpx_oracle_test : public vl_engine_test, public ::testing::WithParamInterface<oracle_case> {};

// Each layout is encoded by opj_compress and decoded twice, by opj_decompress and by our decoder.
// The samples are compared first, then the packing of those same samples into a pixel buffer.
TEST_P(jpx_oracle_test, decodes_like_opj_decompress) {
  const oracle_case& c = GetParam();
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  // The seed depends on the size alone: 33 x 17 gives 33 * 131 + 17 = 4340.
  const raw_image raw = make_raw(c, c.width * 131 + c.height);
  write_file(dir + "/in.raw", raw.file);
  const std::string coded = dir + "/in." + c.extension;
  // -n 1 asks for a single resolution, that is, no wavelet decomposition, which suits images of
  // only a few samples. No rate or quality option is given, so the coding stays lossless.
  ASSERT_TRUE(run("opj_compress -i " + dir + "/in.raw -o " + coded + " -F " + format_arg(c) + " -n 1"));
  ASSERT_TRUE(run("opj_decompress -i " + coded + " -o " + dir + "/out.rawl"));
  const bytes file = read_file(coded);
  const bytes expected = read_file(dir + "/out.rawl");

  decoder_ptr decoder(vl_jpx_decoder_create(1));
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->decode(file.data(), static_cast<int32_t>(file.size())));
  const opj_image_t* image = decoder->image();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->numcomps, c.components.size());
  // The size test comes first, so components[1] is not touched for a grey image.
  const bool subsampled = c.components.size() == 3 && c.components[1].dx != 1;
  if (subsampled) {
    // Subsampled components are expected back as RGB at full size, so they cannot be compared with
    // the raw planes. Their values are checked only against opj_decompress below.
    EXPECT_EQ(image->color_space, OPJ_CLRSPC_SRGB);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(image->comps[i].w, c.width);
      EXPECT_EQ(image->comps[i].h, c.height);
      EXPECT_EQ(image->comps[i].dx, 1u);
    }
  } else {
    // Lossless: our planes are the raw input.
    for (uint32_t i = 0; i < image->numcomps; ++i) {
      std::vector<int32_t> plane(image->comps[i].data, image->comps[i].data + image->comps[i].w * image->comps[i].h);
      EXPECT_EQ(plane, raw.planes[i]) << "component " << i;
    }
  }
  const auto oracle = parse_rawl(expected, image);
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    std::vector<int32_t> plane(image->comps[i].data, image->comps[i].data + image->comps[i].w * image->comps[i].h);
    EXPECT_EQ(plane, oracle[i]) << "component " << i;
  }

  // Packing: an exact-pitch buffer with a guard after it shows that no byte
  // beyond the rows is touched.
  const int32_t count = static_cast<int32_t>(image->numcomps);
  // Rows are padded to a multiple of 4 bytes: 33 grey pixels need 36 bytes, 7 RGB pixels take 21
  // and get 24.
  const int32_t pitch = (static_cast<int32_t>(c.width) * count + 3) / 4 * 4;
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * c.height + 16, 0x5A);
  std::vector<int32_t> offsets;
  // Reversed offsets: with three components they are 2, 1, 0, so component 0 lands in the third
  // byte of each pixel. An output call that ignored the offsets would fail here.
  for (int32_t i = 0; i < count; ++i) offsets.push_back(count - 1 - i);
  ASSERT_TRUE(decoder->output(buffer.data(), pitch, offsets.data()));
  for (size_t i = static_cast<size_t>(pitch) * c.height; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A);
  // Deeper samples are reduced to 8 bits on output; precision_maps_to_eight_bits checks that rule
  // with fixed values.
  if (c.bit_depth == 8) {
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        for (int32_t j = 0; j < count; ++j) {
          // Signed samples are moved up by half the range: -128 is stored as 0, 0 as 128 and 127
          // as 255.
          const int32_t s = image->comps[j].data[y * c.width + x] + (c.is_signed ? 128 : 0);
          ASSERT_EQ(buffer[y * pitch + x * count + offsets[j]], static_cast<uint8_t>(s));
        }
      }
    }
  }
}

// The odd sizes matter for chroma: 7 columns have 4 chroma samples per row, and the last of them
// serves a single pixel. The 12-bit case takes the same conversion beyond 8 bits.
INSTANTIATE_TEST_SUITE_P(
    layouts, jpx_oracle_test,
    ::testing::Values(oracle_case{"grey_j2k", 33, 17, 8, false, {{1, 1}}, "j2k"},
                      oracle_case{"rgb_jp2", 40, 32, 8, false, {{1, 1}, {1, 1}, {1, 1}}, "jp2"},
                      oracle_case{"signed_rgb", 12, 9, 8, true, {{1, 1}, {1, 1}, {1, 1}}, "j2k"},
                      oracle_case{"grey16", 10, 10, 16, false, {{1, 1}}, "j2k"},
                      oracle_case{"ycc420_even", 8, 6, 8, false, {{1, 1}, {2, 2}, {2, 2}}, "j2k"},
                      oracle_case{"ycc420_odd", 7, 5, 8, false, {{1, 1}, {2, 2}, {2, 2}}, "j2k"},
                      oracle_case{"ycc420_jp2", 31, 9, 8, false, {{1, 1}, {2, 2}, {2, 2}}, "jp2"},
                      oracle_case{"ycc422_even", 10, 4, 8, false, {{1, 1}, {2, 1}, {2, 1}}, "j2k"},
                      oracle_case{"ycc422_odd", 7, 5, 8, false, {{1, 1}, {2, 1}, {2, 1}}, "j2k"},
                      oracle_case{"ycc420_12bit", 9, 7, 12, false, {{1, 1}, {2, 2}, {2, 2}}, "j2k"}),
    [](const ::testing::TestParamInfo<oracle_case>& info) { return std::string(info.param.name); });

// A one-component codestream of the given raw samples (8-bit or 16-bit big-endian input).
bytes compress_grey(const std::string& dir, const bytes& raw, uint32_t w, uint32_t h, uint32_t depth,
                    bool is_signed) {
  // The two file names are fixed within `dir`, so each call overwrites the one before. That is
  // harmless because the codestream is returned by value.
  write_file(dir + "/g.raw", raw);
  const std::string fmt = std::to_string(w) + "," + std::to_string(h) + ",1," + std::to_string(depth) + "," +
                          (is_signed ? "s" : "u");
  // An empty result stands for a failed compression; tests check it before decoding.
  if (!run("opj_compress -i " + dir + "/g.raw -o " + dir + "/g.j2k -F " + fmt + " -n 1")) return {};
  return read_file(dir + "/g.j2k");
}

class jpx_packing_test : public vl_engine_test {};

// Each case sends four samples through a lossless codestream and compares the packed bytes, so the
// expected values describe output()'s depth rule alone.
TEST_F(jpx_packing_test, precision_maps_to_eight_bits) {
  struct packing_case {
    uint32_t depth;
    bool is_signed;
    bytes raw;  // four samples
    bytes expected;
  };
  // Deep samples keep their top 8 bits plus the first dropped bit, limited to 255: 0x0180 gives 1
  // + 1 = 2, while 0xFF80 would give 256 and stays 255. Shallow ones are shifted up, not
  // stretched: 15 at 4 bits gives 240. Signed ones are offset first: -1 at 12 bits becomes 2047,
  // then 127 + 1 = 128.
  const packing_case cases[] = {
      {16, false, {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x7F}, {128, 0, 255, 0}},
      // Rounding on the first dropped bit: 0x017F -> 1, 0x0180 -> 2.
      {16, false, {0x01, 0x7F, 0x01, 0x80, 0xFF, 0x80, 0x12, 0x34}, {1, 2, 255, 0x12}},
      {4, false, {15, 0, 7, 8}, {240, 0, 112, 128}},
      {8, true, {0x80, 0xFF, 0x00, 0x7F}, {0, 127, 128, 255}},
      // Signed raw input is sign-extended to 16 bits: -2048, -1, 0, 2047.
      {12, true, {0xF8, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x07, 0xFF}, {0, 128, 128, 255}},
  };
  const std::string dir = make_temp_dir();
  for (const packing_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << (c.is_signed ? " signed" : ""));
    const bytes file = compress_grey(dir, c.raw, 4, 1, c.depth, c.is_signed);
    ASSERT_FALSE(file.empty());
    decoder_ptr decoder(vl_jpx_decoder_create(1));
    ASSERT_TRUE(decoder->decode(file.data(), static_cast<int32_t>(file.size())));
    uint8_t row[4] = {};
    const int32_t offset = 0;
    ASSERT_TRUE(decoder->output(row, 4, &offset));
    EXPECT_EQ(bytes(row, row + 4), c.expected);
  }
}

// A refused layout must not spoil the decoder: the valid call after the two refusals still
// delivers the sample value 7.
TEST_F(jpx_packing_test, refuses_layouts_that_do_not_fit) {
  const std::string dir = make_temp_dir();
  const bytes file = compress_grey(dir, bytes(12, 7), 4, 3, 8, false);
  decoder_ptr decoder(vl_jpx_decoder_create(1));
  ASSERT_TRUE(decoder->decode(file.data(), static_cast<int32_t>(file.size())));
  std::vector<uint8_t> buffer(64, 0);
  const int32_t good = 0;
  const int32_t outside = 1;  // one component: offset 1 lies in the next pixel
  EXPECT_FALSE(decoder->output(buffer.data(), 3, &good));  // pitch below width rounded to 4
  EXPECT_FALSE(decoder->output(buffer.data(), 4, &outside));
  EXPECT_TRUE(decoder->output(buffer.data(), 4, &good));
  EXPECT_EQ(buffer[0], 7);

  // Output without a decoded image is refused, even with a layout that was accepted above.
  decoder_ptr empty(vl_jpx_decoder_create(1));
  EXPECT_FALSE(empty->output(buffer.data(), 4, &good));
}

// Box helpers for hand-made JP2 files.
void put32(bytes& out, uint32_t v) {
  // Most significant byte first, the byte order of JP2 box fields.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// The length field counts its own 4 bytes and the 4 type bytes: a 14-byte ihdr body gives 22.
// `type` must have four characters; its terminator is not copied.
void put_box(bytes& out, const char* type, const bytes& body) {
  put32(out, static_cast<uint32_t>(body.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

// A JP2 file around a grey codestream whose colour box carries an ICC profile.
bytes jp2_with_icc(const bytes& codestream, uint32_t w, uint32_t h, const bytes& icc) {
  bytes out = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  bytes ftyp;
  ftyp.insert(ftyp.end(), {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  put_box(out, "ftyp", ftyp);
  bytes ihdr;
  // Height comes before width in this box; swapping them would go unnoticed in the 8 x 8 test
  // below.
  put32(ihdr, h);
  put32(ihdr, w);
  ihdr.insert(ihdr.end(), {0x00, 0x01, 0x07, 0x07, 0x00, 0x00});
  bytes colr = {0x02, 0x00, 0x00};
  // The profile runs to the end of the box, so its length follows from the box length: 200 profile
  // bytes make a colr box of 8 + 3 + 200 = 211.
  colr.insert(colr.end(), icc.begin(), icc.end());
  // jp2h is a box of boxes: its body is built first, ihdr leading, and its length is known only
  // then.
  bytes header;
  put_box(header, "ihdr", ihdr);
  put_box(header, "colr", colr);
  put_box(out, "jp2h", header);
  put_box(out, "jp2c", codestream);
  return out;
}

TEST_F(jpx_packing_test, icc_profile_kept_only_with_own_colour_space) {
  const std::string dir = make_temp_dir();
  const bytes codestream = compress_grey(dir, bytes(64, 90), 8, 8, 8, false);
  ASSERT_FALSE(codestream.empty());
  // The content is a plain byte pattern, not a real profile, so the test also expects the decoder
  // to hand the bytes on without interpreting them.
  bytes icc(200);
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 7);
  const bytes file = jp2_with_icc(codestream, 8, 8, icc);
  for (int32_t own : {0, 1}) {
    SCOPED_TRACE(own);
    decoder_ptr decoder(vl_jpx_decoder_create(own));
    ASSERT_TRUE(decoder->decode(file.data(), static_cast<int32_t>(file.size())));
    // Starts at a value that is wrong for both cases, so the call itself has to write the length,
    // including the 0 when there is no profile.
    uint32_t length = 99;
    const uint8_t* profile = decoder->icc_profile(&length);
    if (own) {
      ASSERT_NE(profile, nullptr);
      EXPECT_EQ(bytes(profile, profile + length), icc);
    } else {
      EXPECT_EQ(profile, nullptr);
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(decoder->image()->icc_profile_len, 0u);
    }
  }
}

TEST_F(jpx_packing_test, bad_input_fails_cleanly) {
  const std::string dir = make_temp_dir();
  const bytes good = compress_grey(dir, bytes(64, 1), 8, 8, 8, false);
  // Makes sure that the half kept in `truncated` below still has at least 10 bytes.
  ASSERT_GE(good.size(), 20u);
  const bytes junk = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x01, 0x02};
  const bytes jp2_signature_only = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  const bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  for (const bytes* input : {&junk, &jp2_signature_only, &truncated}) {
    // A fresh decoder for each input, so a null image() cannot be confused with the state left by
    // another input.
    decoder_ptr decoder(vl_jpx_decoder_create(1));
    EXPECT_FALSE(decoder->decode(input->data(), static_cast<int32_t>(input->size())));
    EXPECT_EQ(decoder->image(), nullptr);
  }
  decoder_ptr decoder(vl_jpx_decoder_create(1));
  EXPECT_FALSE(decoder->decode(nullptr, 10));
  EXPECT_FALSE(decoder->decode(good.data(), 0));
  EXPECT_FALSE(decoder->decode(good.data(), -5));
  // The same decoder decodes again after failures.
  EXPECT_TRUE(decoder->decode(good.data(), static_cast<int32_t>(good.size())));
}

TEST(jpx_memory_stream, read_skip_seek) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The third member is the read position. It goes 0, 4, 7, 10 through the calls below, until the
  // data is used up.
  vl_jpx_memory_record record{data, 10, 0};
  uint8_t buffer[16] = {};
  EXPECT_EQ(vl_jpx_memory_read(buffer, 4, &record), 4u);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(vl_jpx_memory_skip(3, &record), 3);
  EXPECT_EQ(vl_jpx_memory_read(buffer, 16, &record), 3u);  // only what is left
  EXPECT_EQ(buffer[0], 7);
  // At the end of the data a read returns -1 and not 0, which is how an OpenJPEG read callback
  // reports the end.
  EXPECT_EQ(vl_jpx_memory_read(buffer, 1, &record), static_cast<OPJ_SIZE_T>(-1));
  EXPECT_EQ(vl_jpx_memory_skip(1, &record), -1);
  // Seeking back from the end works (the library does this for JP2 boxes).
  EXPECT_TRUE(vl_jpx_memory_seek(2, &record));
  EXPECT_EQ(record.position, 2);
  // Skipping back by 5 from position 2 stops at 0, yet the full -5 is returned.
  EXPECT_EQ(vl_jpx_memory_skip(-5, &record), -5);
  EXPECT_EQ(record.position, 0);
  // A seek beyond the end succeeds and stops at the size, 10.
  EXPECT_TRUE(vl_jpx_memory_seek(50, &record));
  EXPECT_EQ(record.position, 10);
  vl_jpx_memory_record empty{nullptr, 0, 0};
  EXPECT_FALSE(vl_jpx_memory_seek(0, &empty));
  EXPECT_EQ(vl_jpx_memory_read(buffer, 1, &empty), static_cast<OPJ_SIZE_T>(-1));
}

// 4:4:4 sYCC cannot be told from RGB without a colour space, so the
// conversion is checked on a hand-made image against the formulas.
TEST(jpx_sycc, full_resolution_conversion_and_clamping) {
  opj_image_cmptparm_t params[3];
  std::memset(params, 0, sizeof(params));
  for (auto& p : params) {
    p.dx = p.dy = 1;
    p.w = 3;
    p.h = 1;
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, params, OPJ_CLRSPC_SYCC);
  ASSERT_NE(image, nullptr);
  // opj_image_create sets up the components only; the image area has to be filled in by hand.
  image->x1 = 3;
  image->y1 = 1;
  // One pixel per situation: neutral chroma, both chroma values at the top, both at the bottom.
  // The chroma offsets from 128 are 0, 127 and -128.
  const int32_t y[3] = {128, 250, 5}, cb[3] = {128, 255, 0}, cr[3] = {128, 255, 0};
  for (int i = 0; i < 3; ++i) {
    image->comps[0].data[i] = y[i];
    image->comps[1].data[i] = cb[i];
    image->comps[2].data[i] = cr[i];
  }
  ASSERT_TRUE(vl_jpx_sycc444_to_rgb(image));
  EXPECT_EQ(image->color_space, OPJ_CLRSPC_SRGB);
  // Neutral chroma keeps the grey; full chroma clamps at 255 and 0.
  EXPECT_EQ(image->comps[0].data[0], 128);
  EXPECT_EQ(image->comps[1].data[0], 128);
  EXPECT_EQ(image->comps[2].data[0], 128);
  EXPECT_EQ(image->comps[0].data[1], 255);                          // 250 + trunc(1.402 * 127)
  // The two products are added before the cut: 43.688 + 90.678 = 134.366 gives 250 - 134 = 116.
  // Cutting each one first would give 117.
  EXPECT_EQ(image->comps[1].data[1], 250 - static_cast<int>(0.344 * 127 + 0.714 * 127));
  EXPECT_EQ(image->comps[2].data[1], 255);
  EXPECT_EQ(image->comps[0].data[2], 0);
  // 44.032 + 91.392 = 135.424, so green is 5 + 135 = 140, with no clamping.
  EXPECT_EQ(image->comps[1].data[2], 5 + static_cast<int>(0.344 * 128 + 0.714 * 128));
  EXPECT_EQ(image->comps[2].data[2], 0);
  opj_image_destroy(image);
}

TEST(jpx_sycc, too_small_chroma_planes_stay_unconverted) {
  opj_image_cmptparm_t params[3];
  std::memset(params, 0, sizeof(params));
  for (int i = 0; i < 3; ++i) {
    params[i].dx = params[i].dy = i == 0 ? 1 : 2;
    params[i].w = i == 0 ? 5 : 2;  // 4:2:0 of 5 x 4 needs 3 x 2 chroma samples
    params[i].h = i == 0 ? 4 : 2;
    params[i].prec = 8;
  }
  opj_image_t* image = opj_image_create(3, params, OPJ_CLRSPC_SYCC);
  ASSERT_NE(image, nullptr);
  // An unchanged pointer after the refused call shows that the luma plane was not replaced by a
  // converted one.
  OPJ_INT32* before = image->comps[0].data;
  EXPECT_FALSE(vl_jpx_sycc420_to_rgb(image));
  EXPECT_EQ(image->comps[0].data, before);
  EXPECT_EQ(image->color_space, OPJ_CLRSPC_SYCC);
  opj_image_destroy(image);
}

}  // namespace
