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
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out.byte(' ');
    out.number(components[i]);
  }
  out.text(op);
  return out.take();
}

CPDW_Color CPDW_CoreUtils::DivideColor(const CPDW_Color& color, float divisor) {
  if (color.is_transparent() || divisor == 0 || !std::isfinite(divisor)) return color;
  return CPDW_Color(color.kind, color.c1 / divisor, color.c2 / divisor, color.c3 / divisor, color.c4 / divisor);
}

vl_bytestring CVLE_EditStreams::GetShowTextStream(vl_bytestring_view bytes) {
  if (bytes.is_empty()) return vl_bytestring();
  vl_binary_buf buf;
  if (!buf.expand_by(static_cast<uint32_t>(bytes.get_length()) + 8)) return vl_bytestring();
  buf.append_byte('(');
  for (int32_t i = 0; i < bytes.get_length(); ++i) {
    const uint8_t c = bytes.at(i);
    switch (c) {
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
  if (resource_name.is_empty() || !(size > 0)) return vl_bytestring();
  pdw_ops out;
  out.byte('/');
  out.bytes(resource_name);
  out.byte(' ');
  out.number(size);
  out.text(" Tf\n");
  return out.take();
}
