#include "reader/modules/FreeText/ft_drawing.h"

#include <charconv>
#include <cmath>

#include "engine/base/vl_basic_array.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

std::string FT_Number(float value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
  return std::string(buf, result.ptr);
}

std::string FT_RectOperands(const vl_float_rect& r) {
  return FT_Number(r.left) + ' ' + FT_Number(r.bottom) + ' ' + FT_Number(r.right - r.left) + ' ' +
         FT_Number(r.top - r.bottom);
}

std::string FT_Text(const vl_bytestring& bytes) {
  return std::string(bytes.c_str(), static_cast<size_t>(bytes.get_length()));
}

std::string FT_ColorOperator(uint32_t packed, bool fill) {
  const CPDW_Color color(CPDW_Color::kind_rgb, static_cast<float>(packed & 0xFF) / 255.0f,
                         static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                         static_cast<float>((packed >> 16) & 0xFF) / 255.0f);
  return FT_Text(CPDW_CoreUtils::GetColorStream(color, fill));
}

std::string FT_DashOperator(CRF_Annot* annot) {
  vl_array<int32_t> dashes;
  if (annot) annot->GetDashArray(dashes);
  std::string out = "[";
  if (dashes.get_size() == 1) {
    out += std::to_string(dashes[0]) + ' ' + std::to_string(dashes[0]);
  } else {
    for (int32_t i = 0; i < dashes.get_size(); ++i) out += (i ? " " : "") + std::to_string(dashes[i]);
  }
  return out + "] 0 d\n";
}

void FT_DrawContent(CPDW_Wnd* window, vl_render_device* device, const std::string& content, const vl_matrix& matrix) {
  if (window && device && !content.empty()) window->DrawStream(device, content, matrix);
}

void FT_DrawGrip(vl_render_device* device, const vl_rect& square, uint32_t color, bool focused) {
  if (focused) {
    RF_DrawEllipse(device, square, color, true);
    return;
  }
  RF_DrawEllipse(device, square, 0xFFFFFF, true);
  RF_DrawEllipse(device, square, color, false);
}
