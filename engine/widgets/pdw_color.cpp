/*
 * Writes the small PDF content fragments for colours, font selection and shown text, and does the
 * arithmetic on colours. Each writer collects operands and operator in a local buffer and returns
 * its bytes, with an empty string where there is nothing to write. The functions share no state,
 * so they can be called in any order; the caller joins the fragments into a stream.
 */
#include "engine/widgets/pdw_color.h"

#include <cmath>

#include "engine/base/vl_binary_buf.h"
#include "engine/widgets/pdw_ops_p.h"

vl_bytestring CPDW_CoreUtils::GetColorStream(const CPDW_Color& color, bool fill) {
  int32_t count = 0;
  const char* op = nullptr;
  switch (color.kind) {
    case CPDW_Color::kind_gray:
      count = 1;
      op = fill ? " g\n" : " G\n";
      break;
    case CPDW_Color::kind_rgb:
      count = 3;
      op = fill ? " rg\n" : " RG\n";
      break;
    case CPDW_Color::kind_cmyk:
      count = 4;
      op = fill ? " k\n" : " K\n";
      break;
    default:
      return vl_bytestring();
  }
  const float components[4] = {color.c1, color.c2, color.c3, color.c4};
  pdw_ops out;
  // Only the first count components are written, with spaces between them; the space before the
  // operator is part of op.
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out.byte(' ');
    out.number(components[i]);
  }
  out.text(op);
  return out.take();
}

CPDW_Color CPDW_CoreUtils::DivideColor(const CPDW_Color& color, float divisor) {
  // The finite test also catches NaN. Results are not clamped: 0.8 divided by 0.5 gives 1.6, which
  // ConvertTo later treats as out of range.
  if (color.is_transparent() || divisor == 0 || !std::isfinite(divisor)) return color;
  return CPDW_Color(color.kind, color.c1 / divisor, color.c2 / divisor, color.c3 / divisor, color.c4 / divisor);
}

vl_bytestring CVLE_EditStreams::GetShowTextStream(vl_bytestring_view bytes) {
  if (bytes.is_empty()) return vl_bytestring();
  vl_binary_buf buf;
  // The frame around the text takes 6 bytes, and each escaped byte adds one more.
  if (!buf.expand_by(static_cast<uint32_t>(bytes.get_length()) + 8)) return vl_bytestring();
  buf.append_byte('(');
  for (int32_t i = 0; i < bytes.get_length(); ++i) {
    const uint8_t c = bytes.at(i);
    switch (c) {
      // Parentheses are escaped even when balanced, so a(b becomes (a\(b) before the operator.
      case '(':
      case ')':
      case '\\':
        buf.append_byte('\\');
        buf.append_byte(c);
        break;
      // Readers turn raw line ends inside strings into LF, which would
      // change the shown code.
      case '\r':
        buf.append_view("\\r");
        break;
      case '\n':
        buf.append_view("\\n");
        break;
      default:
        buf.append_byte(c);
    }
  }
  buf.append_view(") Tj\n");
  return buf.get_bytestring();
}

vl_bytestring CVLE_EditStreams::GetFontSelectStream(vl_bytestring_view resource_name, float size) {
  // Written as a negated comparison so that a NaN size is refused too.
  if (resource_name.is_empty() || !(size > 0)) return vl_bytestring();
  pdw_ops out;
  out.byte('/');
  out.bytes(resource_name);
  out.byte(' ');
  out.number(size);
  out.text(" Tf\n");
  return out.take();
}

CPDW_Color CPDW_Color::ConvertTo(int32_t target) const {
  // Tested before any validation, so the same kind keeps even components outside 0..1.
  if (kind == target) return *this;
  if (kind < kind_transparent || kind > kind_cmyk || kind == kind_transparent || target == kind_transparent ||
      target < kind_transparent || target > kind_cmyk)
    return CPDW_Color();
  // NaN fails both comparisons and counts as out of range.
  auto in_range = [](float v) { return v >= 0.0f && v <= 1.0f; };
  const int used = kind == kind_gray ? 1 : kind == kind_rgb ? 3 : 4;
  const float parts[4] = {c1, c2, c3, c4};
  bool ok = true;
  for (int i = 0; i < used; ++i) ok = ok && in_range(parts[i]);
  // All zeros is black in gray and RGB but no ink, that is white, in CMYK.
  if (!ok) return CPDW_Color(target, 0, 0, 0, 0);
  auto least = [](float a, float b) { return a < b ? a : b; };
  switch (kind) {
    case kind_gray:
      if (target == kind_rgb) return CPDW_Color(kind_rgb, c1, c1, c1);
      // Gray goes to black ink alone: 0.25 gives 0.75.
      return CPDW_Color(kind_cmyk, 0, 0, 0, 1.0f - c1);
    case kind_rgb:
      if (target == kind_gray) return CPDW_Color(kind_gray, 0.3f * c1 + 0.59f * c2 + 0.11f * c3);
      {
        // Cyan, magenta and yellow keep their full value; black is the least.
        const float c = 1.0f - c1, m = 1.0f - c2, y = 1.0f - c3;
        // For example RGB (1, 0.5, 0) gives (0, 0.5, 1, 0).
        return CPDW_Color(kind_cmyk, c, m, y, least(c, least(m, y)));
      }
    // Black is added to each ink and the sum capped at 1, so 0.7 with black 0.6 gives 0, not -0.3.
    default:  // CMYK
      if (target == kind_rgb)
        return CPDW_Color(kind_rgb, 1.0f - least(1.0f, c1 + c4), 1.0f - least(1.0f, c2 + c4),
                          1.0f - least(1.0f, c3 + c4));
      return CPDW_Color(kind_gray, 1.0f - least(1.0f, 0.3f * c1 + 0.59f * c2 + 0.11f * c3 + c4));
  }
}
