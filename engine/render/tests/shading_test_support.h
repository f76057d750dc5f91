// Shared pieces of the shading, mesh and patch tests: objects written as PDF
// text, packed mesh streams, colour spaces that pass components through, and
// bitmaps with a marker colour that shows which pixels a rasteriser left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_function.h"
#include "tests/support/vl_bit_writer.h"

namespace shading_support {

// Painted pixels always carry an alpha byte; this one has none a test uses.
constexpr uint32_t untouched = 0x00123456;

inline pdf_object* parse(const std::string& text) {
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  return lexer.read_object(true, false);
}

struct object_deleter {
  void operator()(pdf_object* object) const { pdf_object::destroy(object); }
};
using owned_object = std::unique_ptr<pdf_object, object_deleter>;

// A memory stream with the dictionary written as text.
inline pdf_object* stream(const std::string& dict_text, const std::string& bytes) {
  pdf_object_dictionary* dict = pdf_as_dictionary(parse(dict_text));
  if (!dict) return nullptr;
  auto* buffer = static_cast<uint8_t*>(vl_alloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  pdf_object_stream* s = pdf_new_stream(buffer, static_cast<int32_t>(bytes.size()), dict);
  pdf_object_dictionary::set_at_integer(dict, "Length", static_cast<int32_t>(bytes.size()));
  dict->parent = s;
  return s;
}

struct function_deleter {
  void operator()(pdf_function* f) const { vl_delete(f); }
};

// Function slots as a shading holds them; empty text leaves a slot empty,
// "dictionary|data" makes a stream (calculator and sampled functions).
struct function_slots {
  std::vector<std::unique_ptr<pdf_function, function_deleter>> owned;
  std::vector<pdf_function*> slots;
  function_slots() = default;
  explicit function_slots(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      pdf_function* f = nullptr;
      if (!text.empty()) {
        const size_t bar = text.find('|');
        owned_object object(bar == std::string::npos ? parse(text)
                                                     : stream(text.substr(0, bar), text.substr(bar + 1)));
        f = pdf_function::load(object.get());
        EXPECT_NE(f, nullptr) << text;
      }
      owned.emplace_back(f);
      slots.push_back(f);
    }
  }
  pdf_function* const* data() const { return slots.empty() ? nullptr : slots.data(); }
  int32_t count() const { return static_cast<int32_t>(slots.size()); }
};

// Components straight through: 1 gray, otherwise the first three as RGB.
class pass_through_space final : public pdf_colorspace {
 public:
  explicit pass_through_space(int32_t n) : pdf_colorspace(n == 1 ? family_device_gray : family_device_n, n) {}
  bool get_rgb(const float* v, float& r, float& g, float& b) const override {
    r = v[0];
    g = components > 1 ? v[1] : v[0];
    b = components > 2 ? v[2] : v[0];
    return true;
  }
};

// An ARGB bitmap filled with the marker (movable, so helpers can return it).
struct canvas {
  struct dib_deleter {
    void operator()(vl_dib* d) const { vl_delete(d); }
  };
  std::unique_ptr<vl_dib, dib_deleter> bitmap;
  canvas(int32_t width, int32_t height) : bitmap(vl_new<vl_dib>()) {
    EXPECT_TRUE(bitmap->create(width, height, VL_DIB_ARGB));
    bitmap->clear(untouched);
  }
  vl_dib* dib() const { return bitmap.get(); }
  uint32_t at(int32_t x, int32_t y) const {
    return reinterpret_cast<const uint32_t*>(bitmap->get_buffer() +
                                             static_cast<ptrdiff_t>(y) * bitmap->pitch)[x];
  }
  bool same_pixels(const canvas& other) const {
    for (int32_t y = 0; y < bitmap->height; ++y)
      for (int32_t x = 0; x < bitmap->width; ++x)
        if (at(x, y) != other.at(x, y)) return false;
    return true;
  }
  int32_t painted() const {
    int32_t n = 0;
    for (int32_t y = 0; y < bitmap->height; ++y)
      for (int32_t x = 0; x < bitmap->width; ++x) n += at(x, y) != untouched;
    return n;
  }
};

// Packs values most significant bit first.
using bit_writer = vl_bit_writer;

}  // namespace shading_support
