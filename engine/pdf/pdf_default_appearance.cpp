#include "engine/pdf/pdf_default_appearance.h"

#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_simple_parser.h"

namespace {

struct color_op {
  const char* fill;
  const char* stroke;
  int32_t count;
};
constexpr color_op k_color_ops[3] = {{"g", "G", 1}, {"rg", "RG", 3}, {"k", "K", 4}};

// Colour operands are meant to lie in 0..1; anything else is limited to it
// so that a channel always fits its 8 bits.
float clamp_unit(float value) {
  if (!(value > 0)) return 0;  // NaN too
  return value > 1 ? 1 : value;
}

uint32_t channel(float value) { return static_cast<uint32_t>(clamp_unit(value) * 255 + 0.5f); }

}  // namespace

bool pdf_default_appearance::has_font() const {
  if (da_.is_empty()) return false;
  pdf_simple_parser parser(da_.view());
  return parser.find_tag_param("Tf", 2);
}

vl_bytestring pdf_default_appearance::get_font(float& size) const {
  size = 0;
  if (da_.is_empty()) return {};
  pdf_simple_parser parser(da_.view());
  if (!parser.find_tag_param("Tf", 2)) return {};
  vl_bytestring_view name = parser.get_word();
  vl_bytestring decoded;
  if (name.get_length() > 1) decoded = pdf_name_decode_string(vl_bytestring(vl_bytestring_view(name.data() + 1, name.get_length() - 1)));
  size = vl_atof(parser.get_word());
  return decoded;
}

vl_bytestring pdf_default_appearance::operation_string(vl_bytestring_view tag, int32_t count) const {
  if (da_.is_empty()) return {};
  pdf_simple_parser parser(da_.view());
  if (!parser.find_tag_param(tag, count)) return {};
  vl_bytestring text;
  for (int32_t i = 0; i < count; ++i) {
    text += parser.get_word();
    text += " ";
  }
  text += tag;
  return text;
}

vl_bytestring pdf_default_appearance::get_font_string() const { return operation_string("Tf", 2); }

int32_t pdf_default_appearance::find_color(bool stroking) const {
  if (da_.is_empty()) return -1;
  for (int32_t i = 0; i < 3; ++i) {
    pdf_simple_parser parser(da_.view());
    if (parser.find_tag_param(stroking ? k_color_ops[i].stroke : k_color_ops[i].fill, k_color_ops[i].count)) return i;
  }
  return -1;
}

bool pdf_default_appearance::has_color(bool stroking) const { return find_color(stroking) >= 0; }

vl_bytestring pdf_default_appearance::get_color_string(bool stroking) const {
  int32_t found = find_color(stroking);
  if (found < 0) return {};
  const color_op& op = k_color_ops[found];
  return operation_string(stroking ? op.stroke : op.fill, op.count);
}

pdf_color_value pdf_default_appearance::get_color_values() const {
  pdf_color_value color;
  int32_t found = find_color(false);
  if (found < 0) return color;
  pdf_simple_parser parser(da_.view());
  (void)parser.find_tag_param(k_color_ops[found].fill, k_color_ops[found].count);
  color.type = found + 1;
  for (int32_t i = 0; i < k_color_ops[found].count; ++i) color.values[i] = vl_atof(parser.get_word());
  return color;
}

void pdf_default_appearance::get_color(uint32_t& argb, int32_t& type) const {
  pdf_color_value color = get_color_values();
  type = color.type;
  argb = 0;
  uint32_t r = 0, g = 0, b = 0;
  const float* v = color.values;
  switch (color.type) {
    case 1:
      r = g = b = channel(v[0]);
      break;
    case 2:
      r = channel(v[0]);
      g = channel(v[1]);
      b = channel(v[2]);
      break;
    case 3: {
      float k = clamp_unit(v[3]);
      auto from = [k](float c) {
        float sum = clamp_unit(c) + k;
        return channel(1 - (sum < 1 ? sum : 1));
      };
      r = from(v[0]);
      g = from(v[1]);
      b = from(v[2]);
      break;
    }
    default:
      return;
  }
  argb = 0xFF000000u | r << 16 | g << 8 | b;
}

bool pdf_default_appearance::has_text_matrix() const {
  if (da_.is_empty()) return false;
  pdf_simple_parser parser(da_.view());
  return parser.find_tag_param("Tm", 6);
}

vl_bytestring pdf_default_appearance::get_text_matrix_string() const { return operation_string("Tm", 6); }

void pdf_default_appearance::set_font(float size, const vl_bytestring& name) {
  if (name.is_empty()) return;
  vl_bytestring text("/");
  if (name.at(0) == '/')
    text += pdf_name_encode(name.mid(1, name.get_length() - 1));
  else
    text += pdf_name_encode(name);
  text += " ";
  text += vl_bytestring::format_float(size);
  text += " Tf";
  if (has_color(true)) {
    text += " ";
    text += get_color_string(true);
  }
  if (has_color(false)) {
    text += " ";
    text += get_color_string(false);
  }
  if (has_text_matrix()) {
    text += " ";
    text += get_text_matrix_string();
  }
  da_ = text;
}

void pdf_default_appearance::set_color(uint32_t argb) {
  float r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  float g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  float b = static_cast<float>(argb & 0xFF) / 255.0f;
  vl_bytestring text;
  if (has_font()) text += get_font_string();
  if (has_color(true)) {
    text += " ";
    text += get_color_string(true);
  }
  text += " ";
  text += vl_bytestring::format_float(r);
  text += " ";
  text += vl_bytestring::format_float(g);
  text += " ";
  text += vl_bytestring::format_float(b);
  text += " rg";
  if (has_text_matrix()) {
    text += " ";
    text += get_text_matrix_string();
  }
  da_ = text;
}
