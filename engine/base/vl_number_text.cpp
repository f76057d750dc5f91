// Number text in both directions: integer and float to text, text to
// float, integer and 64-bit integer. Results are the same on every platform
// and locale; no path depends on signed overflow.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/vl_bytestring.h"

// Zero is answered at once because the digit loop would produce nothing for it. Without
// vl_format_signed the bits are read as unsigned, so -1 gives "4294967295", or "ffffffff" in
// hexadecimal.
vl_bytestring vl_bytestring::format_integer(int32_t value, uint32_t flags) {
  if (value == 0) return construct("0", 1);
  bool negative = (flags & vl_format_signed) && value < 0;
  // Negation in unsigned arithmetic also covers INT32_MIN.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint32_t base = (flags & vl_format_hex) ? 16 : 10;
  const char* digits = (flags & vl_format_hex) && (flags & vl_format_upper) ? "0123456789ABCDEF" : "0123456789abcdef";
  // Filled from the end, since the lowest digit comes out first. The longest text is a sign and
  // ten digits, so 16 characters are enough.
  char text[16];
  int pos = sizeof(text);
  while (magnitude) {
    text[--pos] = digits[magnitude % base];
    magnitude /= base;
  }
  if (negative) text[--pos] = '-';
  return construct(text + pos, static_cast<int32_t>(sizeof(text)) - pos);
}

vl_bytestring vl_bytestring::format_float(float value) {
  if (value == 0.0f || std::isnan(value)) return construct("0", 1);
  bool negative = value < 0;
  float a = std::fabs(value);
  // Infinity is printed as the largest finite float, with its sign.
  if (std::isinf(a)) a = FLT_MAX;
  if (a >= 2147483648.0f) {
    // Floats this large are whole numbers; print their exact digits.
    char text[64];
    // FLT_MAX has 39 digits, so with the sign it fits the buffer. No decimals are requested, which
    // keeps the locale's decimal point out of the text.
    int n = std::snprintf(text, sizeof(text), "%s%.0f", negative ? "-" : "", static_cast<double>(a));
    return n > 0 && n < static_cast<int>(sizeof(text)) ? construct(text, n) : construct("0", 1);
  }
  float rounded = a + 0.5f;
  int32_t d = static_cast<int32_t>(rounded);
  int32_t scale = 1;
  // Scales up by tens until d has six digits or six decimals are reached. For 12.25, d runs 12,
  // 123, 1225, 12250, 122500 and stops at scale 10000; the whole part is then 12 and the fraction
  // 2500. Since d is below 100000 before each step, the next value fits an int32_t.
  while (d < 100000 && scale != 1000000) {
    scale *= 10;
    float scaled = static_cast<float>(scale) * a;  // single precision, as the digits depend on it
    d = static_cast<int32_t>(scaled + 0.5f);
  }
  // Values that round to nothing at six decimals end here, before a sign is written, so "-0" is
  // not produced.
  if (d == 0) return construct("0", 1);

  char text[32];
  int pos = 0;
  if (negative) text[pos++] = '-';
  char whole[16];
  int w = 0;
  int32_t integer = d / scale;
  do {
    whole[w++] = static_cast<char>('0' + integer % 10);
    integer /= 10;
  } while (integer);
  while (w) text[pos++] = whole[--w];
  int32_t fraction = d % scale;
  if (fraction) {
    text[pos++] = '.';
    scale /= 10;
    // Leading zeros of the fraction are written and trailing ones dropped: 2500 at scale 1000
    // gives "25", and 500 at scale 100000 gives "005".
    while (fraction && scale) {
      text[pos++] = static_cast<char>('0' + fraction / scale);
      fraction %= scale;
      scale /= 10;
    }
  }
  return construct(text, pos);
}

// Reads an optional sign, digits and a fraction, and stops at the first other character without
// reporting it. Exponents are not read, so "1e5" gives 1, while "-.5" gives -0.5.
float vl_atof(vl_bytestring_view view) {
  static constexpr float fraction_scale[11] = {0.1f,    0.01f,    0.001f,    0.0001f,    0.00001f,    0.000001f,
                                               0.0000001f, 0.00000001f, 0.000000001f, 0.0000000001f, 0.00000000001f};
  if (view.is_empty()) return 0.0f;
  const char* p = view.ptr;
  const char* end = p + view.length;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  float value = 0.0f;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10.0f + static_cast<float>(*p - '0');
  if (p < end && *p == '.') {
    ++p;
    for (int k = 0; p < end && *p >= '0' && *p <= '9'; ++p, ++k) {
      // Digits past the eleventh decimal are stepped over without being added, which keeps the
      // index inside the table.
      if (k < 11) value += static_cast<float>(*p - '0') * fraction_scale[k];
    }
  }
  return negative ? -value : value;
}

void vl_parse_number(vl_bytestring_view view, bool& is_integer, int32_t& integer_value, float& float_value) {
  // A point anywhere in the text makes it a float; the output that does not apply is set to 0.
  if (std::memchr(view.ptr, '.', static_cast<size_t>(view.length))) {
    is_integer = false;
    integer_value = 0;
    float_value = vl_atof(view);
    return;
  }
  is_integer = true;
  float_value = 0.0f;
  const char* p = view.ptr;
  const char* end = p + view.length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Two's-complement accumulation in unsigned arithmetic: the wrapped results
  // of 32-bit text are kept, without undefined behaviour.
  uint32_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
    // Reading ends with the digit that sets the top bit. "4294967295" gives 0xffffffff, which is
    // stored as -1.
    if (value & 0x80000000u) break;
  }
  if (negative) value = 0u - value;
  integer_value = static_cast<int32_t>(value);
}

int64_t vl_atoi64(const char* text) {
  if (!text) return 0;
  bool negative = *text == '-';
  if (negative) ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint64_t>(*text - '0');
  // Negating in unsigned arithmetic lets the text of INT64_MIN through without signed overflow.
  if (negative) value = 0u - value;
  return static_cast<int64_t>(value);
}
