// The filter chain through pdf_stream_acc, the whole-buffer decoders, the fax
// and scanline helpers, and single-filter decoding of inline images.
#include "engine/pdf/pdf_filters.h"

#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "engine/codec/vl_fax_decoder.h"
#include "engine/codec/vl_scanline_decoder.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"

namespace {

class pdf_filters_test : public vl_counted_engine_test {};

// compressBound gives the most room the result can need; compress then sets `size` to the length
// used. Equal input gives equal output, so tests can compare against deflate(plain).
std::string deflate(const std::string& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
           uLong(plain.size()));
  out.resize(size);
  return out;
}

// Writes the high half of each byte first and adds no closing ">"; a caller that wants the end
// mark appends it. The unsigned loop variable keeps bytes above 0x7F from giving a negative index.
std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A memory stream with the given dictionary text and data.
object_ptr make_stream(const std::string& dict_text, const std::string& data) {
  text_parser p(dict_text);
  // Ownership moves by hand here: release gives up the parsed dictionary, which then goes to the
  // stream together with the buffer, and the returned object_ptr holds that stream.
  auto* dict = pdf_as_dictionary(p.object().release());
  EXPECT_NE(dict, nullptr) << dict_text;
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size() ? data.size() : 1));
  std::memcpy(buffer, data.data(), data.size());
  pdf_object_stream* stream = pdf_new_stream(buffer, int32_t(data.size()), dict);
  dict->parent = stream;
  return object_ptr(stream);
}

struct loaded {
  std::string data;
  std::string image_filter;
  bool has_params;
};

// The results are copied out because `acc` ends with this call. `raw` skips the filters;
// `leave_flate` keeps a Flate stage encoded when it is the last one.
loaded load(const pdf_object* stream, bool raw = false, bool leave_flate = false) {
  pdf_stream_acc acc;
  acc.load_all_data(stream, raw, 0, leave_flate);
  return {std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), str(acc.get_image_filter()),
          acc.get_image_params() != nullptr};
}

TEST_F(pdf_filters_test, chain_names_and_stops) {
  const std::string plain = "The quick brown fox jumps over the lazy dog";
  const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0 fake jpeg";
  struct chain_case {
    const char* name;
    std::string dict;
    std::string data;
    std::string expected;
    std::string image_filter;
    bool leave_flate;
  };
  // `image_filter` is the name the chain stopped at, with abbreviations expanded, and `expected`
  // is the data at that point. Names are case-sensitive, so "flatedecode" stops the chain. In
  // "Flate then hex" Flate is not last, so it is decoded despite `leave_flate`. When LZW fails
  // after hex, the result is the original "8100", not the two bytes the hex stage made. A
  // parameter dictionary beside a filter array is ignored: applying Predictor 12 would have
  // changed the text.
  const chain_case cases[] = {
      {"abbreviated Flate", "<</Filter /Fl>>", deflate(plain), plain, "", false},
      {"lower-case name stops", "<</Filter /flatedecode>>", deflate(plain), deflate(plain), "flatedecode", false},
      {"hex then DCT", "<</Filter [/ASCIIHexDecode /DCTDecode]>>", hex_of(jpeg_bytes) + ">", jpeg_bytes,
       "DCTDecode", false},
      {"abbreviations normalised", "<</Filter [/AHx /DCT]>>", hex_of(jpeg_bytes), jpeg_bytes, "DCTDecode", false},
      {"CCF normalised", "<</Filter /CCF>>", "xyz", "xyz", "CCITTFaxDecode", false},
      {"leave last Flate", "<</Filter /FlateDecode>>", deflate(plain), deflate(plain), "FlateDecode", true},
      {"leave last Flate after hex", "<</Filter [/AHx /Fl]>>", hex_of(deflate(plain)), deflate(plain),
       "FlateDecode", true},
      {"Flate then hex", "<</Filter [/Fl /AHx]>>", deflate(hex_of(plain)), plain, "", true},
      {"dictionary parms with array filter ignored",
       "<</Filter [/FlateDecode] /DecodeParms <</Predictor 12 /Columns 4>>>>", deflate(plain), plain, "", false},
      {"unknown filter stops", "<</Filter [/A85 /JBIG2Decode]>>", "87cURD_*#-6q/=~>", "Hello, PDF!", "JBIG2Decode",
       false},
      {"empty name stops", "<</Filter [/AHx ()]>>", "41", "A", "", false},
      {"failing LZW delivers the source", "<</Filter /LZWDecode>>", std::string("\x81\x00\x00", 3),
       std::string("\x81\x00\x00", 3), "", false},
      {"failure after a stage delivers the source", "<</Filter [/AHx /LZW]>>", "8100", "8100", "", false},
      {"run length", "<</Filter /RL>>", std::string("\x02xyz\xfew\x80", 7), "xyzwww", "", false},
      {"filter of wrong type", "<</Filter 5>>", "abc", "abc", "", false},
  };
  for (const auto& c : cases) {
    object_ptr stream = make_stream(c.dict, c.data);
    loaded got = load(stream.get(), false, c.leave_flate);
    EXPECT_EQ(got.data, c.expected) << c.name;
    EXPECT_EQ(got.image_filter, c.image_filter) << c.name;
  }
  // Parameters of the stopping filter are reported; a stream's dictionary counts.
  object_ptr with_parms =
      make_stream("<</Filter [/AHx /CCITTFaxDecode] /DecodeParms [null <</K -1>>]>>", "00");
  // Parameters pair with filters by position: null for AHx, the "K" dictionary for CCITTFaxDecode,
  // where the chain stops.
  EXPECT_TRUE(load(with_parms.get()).has_params);
  // Raw loading skips the filters.
  object_ptr flate = make_stream("<</Filter /FlateDecode>>", deflate(plain));
  EXPECT_EQ(load(flate.get(), true).data, deflate(plain));
}

TEST_F(pdf_filters_test, predictor_parameters_reach_the_decoder) {
  // PNG "Up" rows of 3 bytes: filter byte 2 then differences to the row above.
  const std::string filtered = std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
  object_ptr stream = make_stream("<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 3>>>>",
                                  deflate(filtered));
  EXPECT_EQ(load(stream.get()).data, std::string("\x01\x02\x03\x02\x03\x04", 6));
}

TEST_F(pdf_filters_test, ascii85) {
  struct a85_case {
    std::string input;
    std::string output;
    int32_t consumed;
    bool buffer;
  };
  // `consumed` counts input bytes, including white space, the closing "~>" and a byte that ends
  // decoding. The first row is two groups of five and one of four, 4 + 4 + 3 = 11 bytes out, and
  // 14 + 2 = 16 consumed. The second has no end mark, and its last group is still written. In
  // "87cUR~x" the "~" counts but the "x" does not, hence 6. "~>" alone consumes 0 and leaves no
  // buffer.
  const a85_case cases[] = {
      {"87cURD_*#-6q/=~>", "Hello, PDF!", 16, true},
      {"87cUR D_*#-\n6q/=", "Hello, PDF!", 16, true},
      {"9jqz", std::string(4, '\0'), 4, true},  // z drops the partial group
      {"z!!!!!", std::string(8, '\0'), 6, true},
      {"~>", "", 0, false},
      {"87cUR\fD_*#-", "Hell", 6, true},  // form feed ends decoding
      {std::string("87cUR\0D_", 8), "Hell", 6, true},
      {"87cUR~x", "Hell", 6, true},
  };
  for (const auto& c : cases) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    int32_t consumed = pdf_decode_ascii85(reinterpret_cast<const uint8_t*>(c.input.data()), uint32_t(c.input.size()),
                                          out, size);
    EXPECT_EQ(consumed, c.consumed) << c.input;
    EXPECT_EQ(out != nullptr, c.buffer) << c.input;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.output) << c.input;
    vl_free(out);
  }
}

TEST_F(pdf_filters_test, asciihex_and_runlength) {
  struct decode_case {
    bool hex;
    std::string input;
    std::string output;
    int32_t consumed;
  };
  // A lone last hex digit is the high half, so "4a4>" ends in 0x40, and nothing after ">" is
  // consumed. In run-length data a length byte up to 127 copies that many plus one, above 128 it
  // repeats the next byte 257 minus it times, and 128 ends. So 02 copies 3 bytes, FE repeats "w" 3
  // times, and 05 asks for 6 but delivers the 2 there are.
  const decode_case cases[] = {
      {true, "4a4>", "\x4a\x40", 4},
      {true, "4A 4b\n>zz", "\x4a\x4b", 7},
      {true, "", "", 0},
      {false, std::string("\x02xyz\xfew\x80", 7), "xyzwww", 7},
      {false, std::string("\x00" "a\x80tail", 7), "a", 3},
      {false, "\x05" "ab", "ab", 3},  // literal run cut short
      {false, "\xfe", "", 1},         // repeat run without its byte
      {false, "\x01" "a", "a", 2},
      {false, "", "", 0},
  };
  for (const auto& c : cases) {
    // An exact-size copy so that any read past the end shows under the sanitizer.
    std::vector<uint8_t> input(c.input.begin(), c.input.end());
    uint8_t* out = nullptr;
    uint32_t size = 0;
    int32_t consumed = c.hex ? pdf_decode_asciihex(input.data(), uint32_t(input.size()), out, size)
                             : pdf_decode_runlength(input.data(), uint32_t(input.size()), out, size);
    EXPECT_EQ(consumed, c.consumed) << c.input;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.output) << c.input;
    vl_free(out);
  }
}

TEST_F(pdf_filters_test, runlength_output_is_bounded) {
  // 128 bytes per pair: just over 2^30 bytes in all.
  std::vector<uint8_t> input;
  // 0x81 is 129, so each pair expands to 257 - 129 = 128 bytes. 8388609 pairs would give 2^30 +
  // 128 bytes from about 16 MB of input, and the decoder has to refuse.
  const size_t pairs = (size_t(1) << 30) / 128 + 1;
  input.reserve(2 * pairs);
  for (size_t i = 0; i < pairs; ++i) {
    input.push_back(0x81);
    input.push_back('x');
  }
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(pdf_decode_runlength(input.data(), uint32_t(input.size()), out, size), -1);
  EXPECT_EQ(out, nullptr);
}

TEST_F(pdf_filters_test, fax_decoder_parameters) {
  struct fax_case {
    const char* parms;  // null: none
    bool created;
    int32_t width;
  };
  // The width comes from "Columns", 1728 when it is absent, and not from the 10 passed in; the
  // height of 20 is used as no accepted row sets "Rows". The last two widths lie so near the
  // int32_t limit that adding 31 to round a row up to 32 bits would pass 2147483647.
  const fax_case cases[] = {
      {nullptr, true, 1728},
      {"<<>>", true, 1728},
      {"<</Columns 0>>", false, 0},
      {"<</Rows -1>>", false, 0},
      {"<</Columns 100 /K -1>>", true, 100},
      {"<</Columns 2147483647>>", false, 0},
      {"<</Columns 2147483620>>", false, 0},
  };
  const uint8_t data[4] = {};
  for (const auto& c : cases) {
    object_ptr parms;
    if (c.parms) parms = text_parser(c.parms).object();
    vl_fax_decoder* decoder = pdf_create_fax_decoder(data, 4, 10, 20, pdf_as_dictionary(parms.get()));
    EXPECT_EQ(decoder != nullptr, c.created) << (c.parms ? c.parms : "none");
    if (decoder) {
      EXPECT_EQ(decoder->output_width, c.width);
      EXPECT_EQ(decoder->output_height, 20);
      vl_delete(static_cast<vl_scanline_decoder*>(decoder));
    }
  }
}

// Yields `good_rows` rows of 0xFF, then no more.
class short_decoder final : public vl_scanline_decoder {
 public:
  short_decoder(int32_t width, int32_t height, int32_t good) : good_rows(good) {
    orig_width = output_width = width;
    orig_height = output_height = height;
    comps = 1;
    bpc = 8;
    pitch = width;
    row.assign(size_t(width), 0xFF);
  }
  bool rewind() override {
    produced = 0;
    return true;
  }
  // The count goes on past the good rows, so once null is returned it stays null until rewind
  // resets it.
  uint8_t* next_line() override { return produced++ < good_rows ? row.data() : nullptr; }
  void set_decode_scale(int32_t, int32_t) override {}
  // A marker value: the test below expects it back as the consumed count, which shows where that
  // count comes from.
  int32_t get_src_offset() override { return 77; }
  int32_t good_rows;
  int32_t produced = 0;
  std::vector<uint8_t> row;
};

TEST_F(pdf_filters_test, decode_all_scanlines_fills_missing_rows_with_zero) {
  // Leave garbage where the output will be allocated, to catch unwritten bytes.
  void* dirty = vl_alloc(64 * 10);
  std::memset(dirty, 0xAA, 64 * 10);
  vl_free(dirty);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // The test does not delete the decoder, as the function takes it over. Three good rows of 64
  // bytes make 192 bytes of 0xFF, and the other 448 of the 640 must be zero.
  EXPECT_EQ(pdf_decode_all_scanlines(vl_new<short_decoder>(64, 10, 3), out, size), 77);
  ASSERT_EQ(size, 640u);
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(out[i], i < 192 ? 0xFF : 0x00) << i;
  vl_free(out);
  EXPECT_EQ(pdf_decode_all_scanlines(nullptr, out, size), -1);
  EXPECT_EQ(pdf_decode_all_scanlines(vl_new<short_decoder>(64, 0, 0), out, size), -1);
  EXPECT_EQ(pdf_decode_all_scanlines(vl_new<short_decoder>(1 << 20, 1 << 11, 0), out, size), -1);  // > 2^30
  // `out` still held the pointer freed above, so null here shows that refused calls clear it.
  EXPECT_EQ(out, nullptr);
}

std::string make_jpeg(int width, int height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(width), 200);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing flushes the last data and sets `buffer` and `size`, so they are read after it.
  // jpeg_mem_dest allocated the buffer with malloc, hence std::free once it is copied.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

TEST_F(pdf_filters_test, decode_by_filter_name) {
  const std::string jpeg = make_jpeg(16, 8);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // One grey component at 16 by 8 gives 128 bytes. JPEG is lossy, so the samples are compared with
  // a tolerance of 2 even at quality 100.
  int32_t consumed = pdf_decode_by_filter_name(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()),
                                               16, 8, "DCT", nullptr, out, size);
  EXPECT_GT(consumed, 0);
  ASSERT_EQ(size, 128u);
  for (uint32_t i = 0; i < size; ++i) EXPECT_NEAR(out[i], 200, 2) << i;
  vl_free(out);

  const std::string plain = "inline image bytes";
  const std::string z = deflate(plain);
  size = 0;
  consumed = pdf_decode_by_filter_name(reinterpret_cast<const uint8_t*>(z.data()), uint32_t(z.size()), 0, 0, "Fl",
                                       nullptr, out, size);
  EXPECT_EQ(consumed, int32_t(z.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), plain);
  vl_free(out);

  EXPECT_EQ(pdf_decode_by_filter_name(reinterpret_cast<const uint8_t*>("41>"), 3, 0, 0, "AHx", nullptr, out, size), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), "A");
  vl_free(out);
  // This filter is not decoded here: the call returns -1 and must also reset `out`, which held a
  // freed pointer, and `size`, which was 1.
  EXPECT_EQ(pdf_decode_by_filter_name(reinterpret_cast<const uint8_t*>("x"), 1, 0, 0, "JPXDecode", nullptr, out, size),
            -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
  // An all-white 1-D fax row of 8 pixels: white run 8 = 10011, then end of data.
  const uint8_t fax[1] = {0x98};
  text_parser parms("<</Columns 8 /Rows 1>>");
  auto p = parms.object();
  consumed = pdf_decode_by_filter_name(fax, 1, 8, 1, "CCF", pdf_as_dictionary(p.get()), out, size);
  EXPECT_EQ(consumed, 1);
  ASSERT_EQ(size, 1u);
  // White comes out as 1 bits, so eight white pixels fill the byte. The three bits of 0x98 left
  // after the code are part of the 1 byte consumed.
  EXPECT_EQ(out[0], 0xFF);
  vl_free(out);
}

}  // namespace
