// Operator text of the widget writers: numbers in "%f" (zero as "0") one
// blank apart, each row ending in its literal. A number that is not finite
// or lies beyond CPDW_CoreUtils::max_coordinate, or a failed append, spoils
// the whole text, which then comes out empty.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/base/vl_binary_buf.h"
#include "engine/widgets/pdw_color.h"

class pdw_ops {
 public:
  void row(std::initializer_list<float> numbers, const char* literal) {
    bool first = true;
    for (float n : numbers) {
      if (!first) byte(' ');
      number(n);
      first = false;
    }
    text(literal);
  }
  void number(float n) {
    if (!std::isfinite(n) || std::fabs(n) > CPDW_CoreUtils::max_coordinate) {
      bad_ = true;
      return;
    }
    if (!buf_.append_float(n)) bad_ = true;
  }
  void text(const char* literal) {
    if (!buf_.append_view(literal)) bad_ = true;
  }
  void bytes(vl_bytestring_view b) {
    if (!buf_.append_view(b)) bad_ = true;
  }
  void bytes(const vl_bytestring& b) { bytes(b.view()); }
  void byte(char c) {
    if (!buf_.append_byte(static_cast<uint8_t>(c))) bad_ = true;
  }
  // Appends the fill or stroke operator of a colour; false (nothing
  // written) when the colour is transparent.
  bool color(const CPDW_Color& c, bool fill) {
    if (c.is_transparent()) return false;
    const vl_bytestring op = CPDW_CoreUtils::GetColorStream(c, fill);
    if (op.is_empty()) bad_ = true;  // a colour whose numbers cannot be written
    bytes(op);
    return true;
  }
  bool empty() const { return buf_.size == 0; }
  bool bad() const { return bad_; }
  void fail() { bad_ = true; }
  vl_bytestring take() const { return bad_ ? vl_bytestring() : buf_.get_bytestring(); }

 private:
  vl_binary_buf buf_;
  bool bad_ = false;
};
