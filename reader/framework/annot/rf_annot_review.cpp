// Colours of "C" and "DA", the callout points of "CL", and the drawing of
// review signatures (reviewed-text marks, callout with arrow head, box).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"

namespace {

std::vector<std::string> Tokens(const vl_bytestring& text) {
  std::vector<std::string> out;
  std::string current;
  for (int32_t i = 0; i < text.get_length(); ++i) {
    const char c = text.c_str()[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool Number(const std::string& token, float& value) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The operands of the first occurrence of op with n numbers before it.
bool FindOperator(const std::vector<std::string>& tokens, std::string_view op, int n, float* operands,
                  size_t* at = nullptr) {
  for (size_t i = static_cast<size_t>(n); i < tokens.size(); ++i) {
    if (tokens[i] != op) continue;
    bool ok = true;
    for (int k = 0; k < n && ok; ++k) ok = Number(tokens[i - static_cast<size_t>(n - k)], operands[k]);
    if (!ok) continue;
    if (at) *at = i;
    return true;
  }
  return false;
}

uint8_t Byte(float v) {
  // Truncated, as the colour is read.
  const float scaled = v * 255.f;
  if (!(scaled > 0)) return 0;
  return scaled >= 255.f ? 255 : static_cast<uint8_t>(scaled);
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

uint32_t Cmyk(float c, float m, float y, float k) {
  auto part = [k](float v) { return Byte(1.f - std::min(1.f, v + k)); };
  return Rgb(part(c), part(m), part(y));
}

// The colour of the gray, RGB and CMYK operators in that order of search.
bool ColorOf(const vl_bytestring& da, const char* gray, const char* rgb, const char* cmyk, uint32_t& color) {
  const std::vector<std::string> tokens = Tokens(da);
  float v[4];
  if (FindOperator(tokens, gray, 1, v)) {
    color = Rgb(Byte(v[0]), Byte(v[0]), Byte(v[0]));
  } else if (FindOperator(tokens, rgb, 3, v)) {
    color = Rgb(Byte(v[0]), Byte(v[1]), Byte(v[2]));
  } else if (FindOperator(tokens, cmyk, 4, v)) {
    color = Cmyk(v[0], v[1], v[2], v[3]);
  } else {
    return false;
  }
  return true;
}

std::string Text(float v) {
  const vl_bytestring t = vl_bytestring::format_float(v);
  return std::string(t.c_str(), static_cast<size_t>(t.get_length()));
}

vl_bytestring Bytes(const std::string& s) {
  return vl_bytestring(vl_bytestring_view(s.data(), static_cast<int32_t>(s.size())));
}

std::string ColorOperands(uint32_t color) {
  return Text(float(color & 0xFF) / 255.f) + " " + Text(float((color >> 8) & 0xFF) / 255.f) + " " +
         Text(float((color >> 16) & 0xFF) / 255.f);
}

// "DA" without any colour operator of the set, then the new one appended.
vl_bytestring ReplaceColor(const vl_bytestring& da, const char* gray, const char* rgb, const char* cmyk,
                           uint32_t color) {
  std::vector<std::string> tokens = Tokens(da);
  const struct {
    const char* op;
    int n;
  } ops[] = {{gray, 1}, {rgb, 3}, {cmyk, 4}};
  for (const auto& o : ops) {
    float v[4];
    size_t at = 0;
    while (FindOperator(tokens, o.op, o.n, v, &at))
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at) - o.n, tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  }
  std::string out;
  for (const std::string& t : tokens) out += t + " ";
  out += ColorOperands(color) + " " + rgb;
  return Bytes(out);
}

bool CalloutPoint(pdf_object_dictionary* dict, int index, vl_float_point& point) {
  pdf_object_array* cl = pdf_object_dictionary::get_array(dict, "CL");
  const int32_t count = pdf_object_array::get_count(cl);
  if (count != 4 && count != 6) return false;
  if (index < 0) index = count / 2 - 1;  // the last point
  if (index * 2 + 1 >= count) return false;
  point.x = pdf_object_array::get_number(cl, index * 2);
  point.y = pdf_object_array::get_number(cl, index * 2 + 1);
  return true;
}

std::string Point(float x, float y) { return Text(x) + " " + Text(y); }

std::string RectOperands(const vl_float_rect& r) {
  return Text(r.left) + " " + Text(r.bottom) + " " + Text(r.right - r.left) + " " + Text(r.top - r.bottom);
}

}  // namespace

bool CRF_Annot::GetBorderColor(uint32_t& color) {
  pdf_object_array* c = pdf_object_dictionary::get_array(GetAnnotDict(), "C");
  auto n = [c](int i) { return pdf_object_array::get_number(c, i); };
  switch (pdf_object_array::get_count(c)) {
    case 1:
      color = Rgb(Byte(n(0)), Byte(n(0)), Byte(n(0)));
      return true;
    case 3:
      color = Rgb(Byte(n(0)), Byte(n(1)), Byte(n(2)));
      return true;
    case 4:
      color = Cmyk(n(0), n(1), n(2), n(3));
      return true;
    default:
      return false;
  }
}

void CRF_Annot::SetBorderColor(uint32_t color) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_array* c = pdf_new_array();
  if (!c) return;
  for (int shift : {0, 8, 16}) (void)pdf_object_array::add_number(c, float((color >> shift) & 0xFF) / 255.f);
  (void)pdf_object_dictionary::set_at(dict, "C", c);
}

bool CRF_Annot::GetCalloutStart(vl_float_point& point) { return CalloutPoint(GetAnnotDict(), 0, point); }

bool CRF_Annot::GetCalloutEnd(vl_float_point& point) { return CalloutPoint(GetAnnotDict(), -1, point); }

bool CRF_Annot::HasCalloutKnee() { return pdf_object_array::get_count(pdf_object_dictionary::get_array(GetAnnotDict(), "CL")) == 6; }

bool CRF_Annot::GetCalloutKnee(vl_float_point& point) { return HasCalloutKnee() && CalloutPoint(GetAnnotDict(), 1, point); }

bool CRF_Annot::GetDAStrokeColor(uint32_t& color) {
  return ColorOf(pdf_object_dictionary::get_string(GetAnnotDict(), "DA"), "G", "RG", "K", color);
}

void CRF_Annot::SetDAFillColor(uint32_t color) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  (void)pdf_object_dictionary::set_at_string(
      dict, "DA", ReplaceColor(pdf_object_dictionary::get_string(dict, "DA"), "g", "rg", "k", color));
}

void CRF_Annot::SetDAStrokeColor(uint32_t color) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  (void)pdf_object_dictionary::set_at_string(
      dict, "DA", ReplaceColor(pdf_object_dictionary::get_string(dict, "DA"), "G", "RG", "K", color));
}

uint32_t CRF_Annot::GetDATextColor() {
  uint32_t color = 0;
  return ColorOf(pdf_object_dictionary::get_string(GetAnnotDict(), "DA"), "g", "rg", "k", color) ? color : 0;
}

void CRF_Annot::GetInnerRect(vl_float_rect& rect) {
  GetRect(rect);
  if (pdf_object_array* rd = pdf_object_dictionary::get_array(GetAnnotDict(), "RD");
      pdf_object_array::get_count(rd) >= 4) {
    rect.left += pdf_object_array::get_number(rd, 0);
    rect.bottom += pdf_object_array::get_number(rd, 1);
    rect.right -= pdf_object_array::get_number(rd, 2);
    rect.top -= pdf_object_array::get_number(rd, 3);
  }
  const float w = static_cast<float>(GetBorderArrayWidth());
  rect.left += w;
  rect.bottom += w;
  rect.right -= w;
  rect.top -= w;
  if (rect.right < rect.left) rect.left = rect.right = (rect.left + rect.right) / 2;
  if (rect.top < rect.bottom) rect.bottom = rect.top = (rect.bottom + rect.top) / 2;
}

void CRF_Annot::BuildReviewContent(vl_bytestring& out) {
  out.release();
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  std::string content;
  vl_float_rect rect;
  GetRect(rect);
  const int width = GetBorderArrayWidth();
  const float w = static_cast<float>(width);
  const float dx = -rect.left, dy = -rect.bottom;
  uint32_t line = 0;
  (void)GetDAStrokeColor(line);
  const std::string stroke = ColorOperands(line) + " RG\n";
  const std::string width_op = std::to_string(width) + " w\n";

  // 1. The reviewed text: the line through the middle of each quadrilateral.
  if (pdf_object_array* quads = pdf_object_dictionary::get_array(dict, "QuadPoints")) {
    content += "q\n" + stroke + width_op;
    const int32_t count = pdf_object_array::get_count(quads);
    auto n = [quads](int32_t i) { return pdf_object_array::get_number(quads, i); };
    for (int32_t i = 0; i + 8 <= count; i += 8) {
      // Points in the order upper-left, upper-right, lower-left, lower-right.
      const float sx = (n(i) + n(i + 4)) / 2 + dx, sy = (n(i + 1) + n(i + 5)) / 2 + dy;
      const float ex = (n(i + 2) + n(i + 6)) / 2 + dx, ey = (n(i + 3) + n(i + 7)) / 2 + dy;
      content += Point(sx, sy) + " m\n" + Point(ex, ey) + " l S\n";
    }
    content += "Q\n";
  }

  // 2. The callout with its arrow head at the first point.
  content += "q\n" + stroke + width_op;
  vl_float_point p0, knee, p2;
  if (GetCalloutStart(p0) && GetCalloutEnd(p2)) {
    if (!GetCalloutKnee(knee)) knee = p2;
    p0.x += dx, p0.y += dy, knee.x += dx, knee.y += dy, p2.x += dx, p2.y += dy;
    const float ax = p0.x - knee.x, ay = p0.y - knee.y;
    const float len = std::sqrt(ax * ax + ay * ay);
    if (len > 0) {
      // Legs back from the tip at +-30 degrees of the shaft, 6w long.
      const float ux = -ax / len, uy = -ay / len, leg = 6 * w;
      const float c = std::cos(3.14159265f / 6), s = std::sin(3.14159265f / 6);
      const float l1x = p0.x + leg * (ux * c - uy * s), l1y = p0.y + leg * (ux * s + uy * c);
      const float l2x = p0.x + leg * (ux * c + uy * s), l2y = p0.y + leg * (-ux * s + uy * c);
      content += Point(l1x, l1y) + " m\n" + Point(p0.x, p0.y) + " l\n" + Point(l2x, l2y) + " l\n";
    }
    content += "S\n" + Point(p0.x, p0.y) + " m\n" + Point(knee.x, knee.y) + " l\n" + Point(p2.x, p2.y) + " l S\n";
  }
  content += "Q\n";

  // 3. The box: framed, or filled when too small to frame.
  vl_float_rect box;
  GetInnerRect(box);
  box.left += dx, box.right += dx, box.bottom += dy, box.top += dy;
  vl_float_rect outer(box.left - w / 2, box.right + w / 2, box.bottom - w / 2, box.top + w / 2);
  content += "q\n";
  if (outer.right - outer.left > 1.5f * w && outer.top - outer.bottom > 1.5f * w) {
    content += stroke + width_op + RectOperands(outer) + " re S\n";
  } else {
    const vl_float_rect grown(box.left - w, box.right + w, box.bottom - w, box.top + w);
    content += ColorOperands(line) + " rg\n" + RectOperands(grown) + " re f\n";
  }
  content += "Q\n";
  out = Bytes(content);
}

void RF_GetCalloutKnee(const vl_float_point& p, const vl_float_rect& r, float d, vl_float_point& knee,
                       vl_float_point& attach) {
  const float mid_y = (r.bottom + r.top) / 2, mid_x = (r.left + r.right) / 2;
  auto left = [&] {
    knee = {r.left - d, mid_y};
    attach = {r.left, mid_y};
  };
  auto right = [&] {
    knee = {r.right + d, mid_y};
    attach = {r.right, mid_y};
  };
  if (p.x < r.left - d) {
    left();
  } else if (p.x > r.right + d) {
    right();
  } else if (p.y < r.bottom - d) {
    knee = {mid_x, r.bottom - d};
    attach = {mid_x, r.bottom};
  } else if (p.y > r.top + d) {
    knee = {mid_x, r.top + d};
    attach = {mid_x, r.top};
  } else if (p.x < mid_x) {
    left();
  } else {
    right();
  }
}
