// Outside oracle: a generated page with text, image XObjects, a form and an
// inline image, parsed here and traced by `mutool trace`. The kinds and order
// of the drawn things and the device-space glyph origins and image boxes
// must agree. Glyphs are shown one per "Tj" and placed by "Td"/"Tm", so the
// origins do not depend on glyph widths (the font here is a double).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/tests/content_ops_support.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Worked positions: H starts at (72, 700) and W at (72, 680), which are y 92 and 112 in device
// space. The rise of 3 lifts x by 2 * 3 to y 606. The rise is text state and is not reset, so z,
// drawn under the 0.5 scale, sits at y (40 + 3) / 2 = 21.5.
const char* page_content =
    "BT /F1 12 Tf 1 0 0 1 72 700 Tm (H) Tj 0 -20 Td (W) Tj 2 0 0 2 100 600 Tm 3 Ts (x) Tj ET "
    "q 100 0 0 50 72 500 cm /Im1 Do Q q 50 0 0 25 200 500 cm /Im1 Do Q "
    "q 1 0 0 1 300 300 cm /Fm1 Do Q "
    "q 20 0 0 20 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ID xxxx EI Q "
    "0.5 0 0 0.5 0 0 cm BT /F1 8 Tf 40 40 Td (z) Tj ET 5 5 10 10 re f";
// The second form is nested at scale 2, so J tests a matrix built from two form levels: its x is
// 300 + 50 + 2 * 1 = 352.
const char* form_content = "BT /F1 10 Tf 5 5 Td (I) Tj ET 0 0 10 10 re f q 2 0 0 2 50 50 cm /Fm2 Do Q";
const char* form2_content = "BT /F1 10 Tf 1 2 Td (J) Tj ET";

// References such as "5 0 R" count the strings of this list from 1, so a new object belongs at the
// end or the references must be renumbered. Lengths of the content streams are taken from the
// strings, which may therefore be edited freely.
std::string build_pdf() {
  const std::string page(page_content), form(form_content), form2(form2_content);
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im1 5 0 R /Fm1 6 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 4 >>\nstream\nabcd\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Fm2 8 0 R >> >> /Length " +
          std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
      "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /F1 4 0 R >> >> /Length " +
          std::to_string(form2.size()) + " >>\nstream\n" + form2 + "\nendstream",
  };
  return vl_oracle::classic_pdf(objs);
}

// A path leaves the numbers empty, so paths are compared by kind and order alone.
struct drawn {
  std::string kind;            // "text", "image", "path"
  std::vector<float> numbers;  // text: glyph origins x, y ...; image: box l, b, r, t
};

// Reading ends at the first token that is not a number, and an empty string gives an empty list.
std::vector<float> floats(const std::string& s) {
  std::vector<float> out;
  std::istringstream in(s);
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

// The value of attribute name in the tag text, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
  // The leading space and the trailing =" make the whole name match, so "x" is not found inside a
  // longer attribute name.
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  return tag.substr(begin, tag.find('"', begin) - begin);
}

// The six numbers are in PDF order a b c d e f. With 1 0 0 -1 0 792 the point (72, 700) becomes
// (72, 92).
void map(const std::vector<float>& m, float x, float y, float& ox, float& oy) {
  ox = m[0] * x + m[2] * y + m[4];
  oy = m[1] * x + m[3] * y + m[5];
}

// An image fills the unit square of its matrix. All four corners are mapped because a flip or
// rotation can make any of them the extreme one: 100 0 0 -50 72 292 gives 72, 242, 172, 292.
std::vector<float> unit_box(const std::vector<float>& m) {
  float l = 1e9f, b = 1e9f, r = -1e9f, t = -1e9f;
  for (float cx : {0.0f, 1.0f})
    for (float cy : {0.0f, 1.0f}) {
      float x, y;
      map(m, cx, cy, x, y);
      l = std::min(l, x), r = std::max(r, x), b = std::min(b, y), t = std::max(t, y);
    }
  return {l, b, r, t};
}

// Consecutive text merges into one entry (the tracer groups text until ET).
void push(std::vector<drawn>& list, const drawn& d) {
  // Both lists are built through here, so it does not matter how either side splits a run of text.
  // H, W and x end up as one entry of six numbers.
  if (d.kind == "text" && !list.empty() && list.back().kind == "text") {
    list.back().numbers.insert(list.back().numbers.end(), d.numbers.begin(), d.numbers.end());
    return;
  }
  list.push_back(d);
}

// A failed start or a run without output gives an empty list, which the test rejects before
// comparing.
std::vector<drawn> trace_with_mutool(const std::string& path) {
  std::vector<drawn> out;
  FILE* pipe = popen(("mutool trace '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) text.append(buffer, n);
  pclose(pipe);
  size_t at = 0;
  for (;;) {
    size_t next = std::string::npos;
    std::string kind;
    // The nearest of the three tags wins, which keeps the drawing order. An absent tag yields
    // npos, which is never below next.
    for (const char* k : {"<fill_text", "<fill_image", "<fill_path"}) {
      const size_t p = text.find(k, at);
      if (p < next) {
        next = p;
        kind = k + 1;
      }
    }
    if (next == std::string::npos) break;
    const size_t tag_end = text.find('>', next);
    const std::string tag = text.substr(next, tag_end - next);
    const std::vector<float> t = floats(attribute(tag, "transform"));
    // The search position moves on before the transform is checked, so a skipped tag is not found
    // again.
    at = tag_end;
    if (t.size() != 6) continue;
    drawn d;
    if (kind == "fill_text") {
      d.kind = "text";
      const size_t body_end = text.find("</fill_text>", at);
      size_t g = text.find("<g ", at);
      // The bound keeps glyphs of later runs out. It also ends the loop when no glyph is left, as
      // npos is the largest value.
      while (g < body_end) {
        const std::string glyph = text.substr(g, text.find('>', g) - g);
        float x, y;
        map(t, std::stof(attribute(glyph, "x")), std::stof(attribute(glyph, "y")), x, y);
        d.numbers.push_back(x);
        d.numbers.push_back(y);
        g = text.find("<g ", g + 1);
      }
      at = body_end;
    } else if (kind == "fill_image") {
      d.kind = "image";
      d.numbers = unit_box(t);
    } else {
      d.kind = "path";
    }
    push(out, d);
  }
  return out;
}

// Our objects flattened through forms, mapped to the tracer's device space
// (y down from the top of the 792 unit page).
void flatten(const pdf_page_objects& holder, const std::vector<float>& to_device, std::vector<drawn>& out) {
  for (auto* n = holder.objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    drawn d;
    if (object->kind == pdf_pageobject_kind_text) {
      auto* text = static_cast<pdf_pageobject_text*>(object);
      float x, y;
      map(to_device, text->origin_x, text->origin_y, x, y);
      d.kind = "text";
      d.numbers = {x, y};
    } else if (object->kind == pdf_pageobject_kind_image) {
      const vl_matrix& m = static_cast<pdf_pageobject_image*>(object)->matrix;
      // A point passes through the image matrix first, then to_device. For 100 0 0 50 72 500 on
      // the page the product is 100 0 0 -50 72 292.
      std::vector<float> full(6);
      // to_device after the image matrix.
      full[0] = to_device[0] * m.a + to_device[2] * m.b;
      full[1] = to_device[1] * m.a + to_device[3] * m.b;
      full[2] = to_device[0] * m.c + to_device[2] * m.d;
      full[3] = to_device[1] * m.c + to_device[3] * m.d;
      map(to_device, m.e, m.f, full[4], full[5]);
      d.kind = "image";
      d.numbers = unit_box(full);
    } else if (object->kind == pdf_pageobject_kind_path) {
      d.kind = "path";
    } else if (object->kind == pdf_pageobject_kind_form) {
      auto* form = static_cast<pdf_pageobject_form*>(object);
      const vl_matrix& m = form->matrix;
      // The same product becomes the mapping for the form's content: 1 0 0 1 300 300 on the page
      // gives 1 0 0 -1 300 492.
      std::vector<float> inner(6);
      inner[0] = to_device[0] * m.a + to_device[2] * m.b;
      inner[1] = to_device[1] * m.a + to_device[3] * m.b;
      inner[2] = to_device[0] * m.c + to_device[2] * m.d;
      inner[3] = to_device[1] * m.c + to_device[3] * m.d;
      map(to_device, m.e, m.f, inner[4], inner[5]);
      // A form adds no entry of its own; its objects land in the same list at the place where it
      // is drawn.
      flatten(*form->form, inner, out);
      continue;
    } else {
      continue;
    }
    push(out, d);
  }
}

using oracle_test = render_test;

TEST_F(oracle_test, objects_and_glyph_origins_agree_with_mutool_trace) {
  VL_REQUIRE_TOOL("mutool");
  vl_oracle::temp_dir dir("vl_oracle");
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.file("page.pdf");
  {
    // The inner block closes the file, and so flushes it, before the reader opens it.
    std::ofstream file(path, std::ios::binary);
    file << build_pdf();
  }
  pdf_image_install_hooks();
  vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
  ASSERT_NE(reader, nullptr);
  auto* parser = vl_new<pdf_parser>();
  ASSERT_EQ(parser->start_parse(reader), 0);
  pdf_document* doc = parser->get_document();
  std::vector<drawn> ours;
  {
    // The page lives in its own block so that it is gone before the parser that supplied its
    // document is deleted. The collected entries hold plain numbers and outlive both.
    pdf_page page;
    page.load(doc, doc->get_page(0));
    page.parse_content();
    ASSERT_EQ(page.parse_state, 2);
    flatten(page, {1, 0, 0, -1, 0, 792}, ours);
    page.release_objects();
  }
  vl_delete(parser);
  const std::vector<drawn> theirs = trace_with_mutool(path);

  ASSERT_FALSE(theirs.empty());
  // Equal sizes are asserted, not just expected, because the loop indexes both lists. The content
  // should give nine entries: text, image, image, text, path, text, image, text, path.
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ours[i].kind, theirs[i].kind);
    ASSERT_EQ(ours[i].numbers.size(), theirs[i].numbers.size());
    for (size_t k = 0; k < ours[i].numbers.size(); ++k) EXPECT_NEAR(ours[i].numbers[k], theirs[i].numbers[k], 0.01);
  }
}

}  // namespace
