// Widget geometry, colours, background and border content, the in-place
// background refresh and the handwriting bitmap.
#include "reader/framework/form/rf_widget_geometry.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include "engine/base/vl_lock.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/app/imaging/rf_image_data.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

// The widget rectangle's size and the remainder of its MK rotation. Negative
// remainders stay negative and so count as "other" for the rectangle and the
// matrix alike; without a control the rotation is "other" too.
struct Placement {
  float width = 0;
  float height = 0;
  // Matches none of the rotation cases, so a missing control takes the default branch in each
  // switch.
  int rotation = -1;
};

Placement PlacementOf(pdf_formcontrol* control) {
  if (!control) return {};
  const vl_float_rect rect = control->get_rect();
  // The size is taken before rotation. A rotation of 450 becomes 90, while -90 stays -90.
  return {rect.right - rect.left, rect.top - rect.bottom, control->get_rotation() % 360};
}

// Beveled and inset borders take up twice their nominal width, so a width of 2 insets the content
// by 4.
float EffectiveBorderWidth(float width, int style) {
  return style == pdf_border_beveled || style == pdf_border_inset ? width * 2 : width;
}

// Passes the length along, so zero bytes inside the content do not cut it short.
vl_bytestring ToBytes(const QByteArray& bytes) {
  return vl_bytestring::construct(bytes.constData(), static_cast<int32_t>(bytes.size()));
}

// The copy of a shared stream's content keeps drawing with that stream's
// fonts and images: its "Resources" (references stay references) go along.
bool CopyResources(const pdf_object_stream* source, pdf_object_dictionary* dict) {
  // Fetches the raw element rather than its resolved value, which is what keeps a reference a
  // reference in the copy.
  const pdf_object* resources = source ? pdf_object_dictionary::get_element(source->dict, "Resources") : nullptr;
  // Having nothing to copy counts as success; false is kept for a copy that failed.
  if (!resources) return true;
  pdf_object* copy = pdf_object::clone(resources, false);
  return copy && pdf_object_dictionary::set_at(dict, "Resources", copy);
}

}  // namespace

namespace {

// The comment line in front of what a reviewer's check added to content.
constexpr char kCheckedMark[] = "%checked\n";

bool IsContentSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsContentDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Start and end are a half-open range of offsets into the scanned text. Strings, names and
// brackets are neither number nor op, and value means something only when number is set.
struct ContentToken {
  qsizetype start = 0;
  qsizetype end = 0;
  bool number = false;
  bool op = false;
  double value = 0;
};

// One token of content at or after pos (strings, names, arrays and
// dictionaries as single operand tokens; inline image data skipped); false
// at the end.
bool NextContentToken(const QByteArray& text, qsizetype& pos, ContentToken& token) {
  const qsizetype n = text.size();
  while (pos < n) {
    const char c = text.at(pos);
    if (IsContentSpace(c)) {
      ++pos;
    } else if (c == '%') {
      while (pos < n && text.at(pos) != '\n' && text.at(pos) != '\r') ++pos;
    } else {
      break;
    }
  }
  // The token keeps its former content here, so callers must look at the result first.
  if (pos >= n) return false;
  token = ContentToken{};
  token.start = pos;
  const char c = text.at(pos);
  if (c == '(') {
    // Parentheses nest, so (a(b)c) goes through depths 1, 2, 1, 0 and ends at the last one. A
    // backslash skips the next character, which keeps an escaped parenthesis out of the count.
    int depth = 0;
    for (; pos < n; ++pos) {
      const char d = text.at(pos);
      if (d == '\\') {
        ++pos;
      } else if (d == '(') {
        ++depth;
      } else if (d == ')' && --depth == 0) {
        ++pos;
        break;
      }
    }
  } else if (c == '<' && pos + 1 < n && text.at(pos + 1) == '<') {
    // Must be tested before the hex string, which starts with the same character. The pair is a
    // token by itself, and the entries up to the closing pair follow as separate tokens.
    pos += 2;
  } else if (c == '>' && pos + 1 < n && text.at(pos + 1) == '>') {
    pos += 2;
  } else if (c == '<') {
    while (pos < n && text.at(pos) != '>') ++pos;
    if (pos < n) ++pos;
  } else if (c == '/') {
    // Steps over the slash first, since it is a delimiter itself and would stop the loop at once.
    ++pos;
    while (pos < n && !IsContentSpace(text.at(pos)) && !IsContentDelimiter(text.at(pos))) ++pos;
  } else if (IsContentDelimiter(c)) {
    // Takes at least one character, so a stray bracket cannot keep the scan on the same spot.
    ++pos;
  } else {
    while (pos < n && !IsContentSpace(text.at(pos)) && !IsContentDelimiter(text.at(pos))) ++pos;
    bool ok = false;
    // Whatever does not parse as a number counts as an operator, including words such as true or
    // null.
    token.value = text.mid(token.start, pos - token.start).toDouble(&ok);
    token.number = ok;
    token.op = !ok;
    // Image bytes can look like operators or brackets, so they must not reach the tokenizer.
    if (token.op && pos - token.start == 2 && text.at(token.start) == 'I' && text.at(token.start + 1) == 'D') {
      // Inline image data runs to an "EI" between white space.
      qsizetype at = pos + 1;
      while ((at = text.indexOf("EI", at)) >= 0) {
        // The letters EI can also occur by chance inside the data, so white space is required on
        // both sides. The search starts past ID, so the character before a hit exists.
        const bool before = IsContentSpace(text.at(at - 1));
        const bool after = at + 2 >= n || IsContentSpace(text.at(at + 2));
        if (before && after) break;
        at += 2;
      }
      // The token then spans the data and its EI, so it compares equal to no operator. Without an
      // EI the rest of the content is swallowed.
      pos = at < 0 ? n : at + 2;
    }
  }
  token.end = pos;
  return true;
}

bool IsOp(const QByteArray& text, const ContentToken& token, const char* op) {
  return token.op && text.mid(token.start, token.end - token.start) == op;
}

// Also holds a rectangle that is not painted yet; paintEnd stays 0 until a fill operator is met.
// The numbers are the operands as written, so w and h may be negative.
struct RectFill {
  qsizetype operandStart = 0;  // where the rectangle's numbers begin
  qsizetype paintEnd = 0;      // right after the operator that paints it
  double x = 0, y = 0, w = 0, h = 0;
};

// The single-rectangle fills (any fill, also with a stroke) painted from
// pos up to the first text object.
std::vector<RectFill> RectangleFills(const QByteArray& text, qsizetype pos) {
  // Operands collect since the last operator, path since the last painting operator. For "10 20
  // 100 50 re f" the fill starts at the 10 and ends right after the f.
  std::vector<RectFill> fills;
  std::vector<ContentToken> operands;
  std::vector<RectFill> path;
  bool otherPath = false;
  ContentToken token;
  while (NextContentToken(text, pos, token)) {
    if (!token.op) {
      operands.push_back(token);
      continue;
    }
    const QByteArray op = text.mid(token.start, token.end - token.start);
    // Fills after the start of text are left out, so a highlight behind a part of the text is not
    // taken for the background.
    if (op == "BT") break;
    if (op == "re") {
      const size_t k = operands.size();
      // Looks at the last four operands and wants them all numeric; otherwise the path counts as
      // something other than a rectangle.
      if (k >= 4 && operands[k - 4].number && operands[k - 3].number && operands[k - 2].number &&
          operands[k - 1].number)
        path.push_back({operands[k - 4].start, 0, operands[k - 4].value, operands[k - 3].value, operands[k - 2].value,
                        operands[k - 1].value});
      else
        otherPath = true;
    } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
      otherPath = true;
    } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*") {
      // Two rectangles filled together, or a rectangle mixed with lines or curves, are not
      // recorded.
      if (path.size() == 1 && !otherPath) {
        fills.push_back(path.front());
        fills.back().paintEnd = token.end;
      }
      path.clear();
      otherPath = false;
    } else if (op == "n" || op == "S" || op == "s") {
      // These end the path without filling it, so a clip such as "re W n" leaves nothing behind
      // for the next fill.
      path.clear();
      otherPath = false;
    }
    // An operator uses up its operands; left in place, they could be taken for those of a later
    // rectangle.
    operands.clear();
  }
  return fills;
}

// At least four fifths of the box lie under the fill.
bool Covers(const RectFill& fill, const RectFill& box) {
  // Sorts the edges because a rectangle may have a negative width or height: x 100 with w -100
  // spans 0 to 100.
  const double fl = std::min(fill.x, fill.x + fill.w), fr = std::max(fill.x, fill.x + fill.w);
  const double fb = std::min(fill.y, fill.y + fill.h), ft = std::max(fill.y, fill.y + fill.h);
  const double bl = std::min(box.x, box.x + box.w), br = std::max(box.x, box.x + box.w);
  const double bb = std::min(box.y, box.y + box.h), bt = std::max(box.y, box.y + box.h);
  const double area = (br - bl) * (bt - bb);
  // Clamping each side to zero matters: two rectangles apart in both directions would otherwise
  // multiply two negatives into a positive overlap.
  const double overlap = std::max(0.0, std::min(fr, br) - std::max(fl, bl)) *
                         std::max(0.0, std::min(ft, bt) - std::max(fb, bb));
  // For a box of 100 by 50 the limit is 4000, so a 100 by 45 fill passes and a 100 by 30 fill does
  // not. An empty box is covered by nothing.
  return area > 0 && overlap >= 0.8 * area;
}

// Takes out what an earlier check added: a marked colour line, or a marked
// block ("q" line through its "Q" line).
QByteArray WithoutCheckedMarks(QByteArray text) {
  const QByteArray mark(kCheckedMark);
  qsizetype at = 0;
  while ((at = text.indexOf(mark, at)) >= 0) {
    const qsizetype body = at + mark.size();
    qsizetype end = -1;
    // A block has "q" alone on its line. The splice writes "q", a space and the colour on one
    // line, so that goes down the other branch and loses just that line, as does the marked "Q".
    if (text.mid(body, 2) == "q\n") {
      end = text.indexOf("\nQ\n", body);
      if (end >= 0) end += 3;
    } else {
      end = text.indexOf('\n', body);
      if (end >= 0) end += 1;
    }
    // A mark whose end is missing takes the rest of the content with it.
    if (end < 0) end = text.size();
    // The position is not advanced, because the text after the removed part moves up to it and may
    // start with the next mark.
    text.remove(at, end - at);
  }
  return text;
}

}  // namespace

// Replaces the first background block in the content with the new one and, for a checked field,
// also recolours later fills that hide it. Marks are stripped first, so repeated calls do not
// stack colours and an unchecked call brings the old fills back.
vl_bytestring RF_SpliceBackgroundBlock(const vl_bytestring& content, const vl_bytestring& block, bool checked) {
  const QByteArray blockBytes(block.c_str(), block.get_length());
  const QByteArray bytes = WithoutCheckedMarks(QByteArray(content.c_str(), content.get_length()));
  // Latin-1 keeps every byte as one character, so offsets map back exactly.
  const QString text = QString::fromLatin1(bytes);
  // Finds a block such as "q", "0.9 g", "0 0 100 50 re f", "Q" on lines of their own, starting at
  // any line. The lazy match and the limit of 128 characters keep it from running on to a distant
  // rectangle.
  static const QRegularExpression pattern(QStringLiteral("^q\\n[\\s\\S]{1,128}? re f\\nQ\\n?"),
                                          QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = pattern.match(text);
  QByteArray out;
  qsizetype rest = 0;
  if (match.hasMatch()) {
    // From here on, out holds everything up to and including the new block, and rest is where the
    // remaining old content starts. Without a match, out stays empty and rest 0.
    out = bytes.left(match.capturedStart()) + blockBytes;
    rest = match.capturedEnd();
  }
  // Without a match this returns the content with just the marks removed; the block is not added.
  // An empty block deletes the one that matched.
  if (!checked || blockBytes.isEmpty()) return ToBytes(out + bytes.mid(rest));

  // The block's own rectangle and colour operator ("q", colour, rectangle).
  const std::vector<RectFill> own = RectangleFills(blockBytes, 0);
  qsizetype pos = 0;
  ContentToken first;
  const bool opened = NextContentToken(blockBytes, pos, first) && IsOp(blockBytes, first, "q");
  // Cuts the colour out of the block: from "q", "1 0 0 rg", "0 0 100 50 re f" it takes "1 0 0 rg".
  // A block of another shape gives an empty colour, and then no fill is recoloured.
  const QByteArray colour =
      own.size() == 1 && opened ? blockBytes.mid(first.end, own.front().operandStart - first.end).trimmed() : "";
  // The search starts at rest, behind the replaced block, because what is drawn later can hide it.
  std::vector<RectFill> covering;
  if (!colour.isEmpty())
    for (const RectFill& fill : RectangleFills(bytes, rest))
      if (Covers(fill, own.front())) covering.push_back(fill);
  if (covering.empty()) {
    if (match.hasMatch()) return ToBytes(out + bytes.mid(rest));
    // Goes in front so that the existing content still draws on top of it.
    return ToBytes(blockBytes + bytes);
  }
  // Each covering fill is painted in the checked colour inside a "q" ...
  // "Q" of its own, so its stroke, the graphics state after it and
  // everything drawn later stay as they were.
  QByteArray tail = bytes.mid(rest);
  // Runs from the last fill to the first, and puts in the closing part before the opening one, so
  // each insertion leaves the offsets still to be used unchanged.
  for (auto it = covering.rbegin(); it != covering.rend(); ++it) {
    // The marks begin with a percent sign, which also ends the paint operator directly before it,
    // as in "f%checked".
    tail.insert(it->paintEnd - rest, QByteArray(kCheckedMark) + "Q\n");
    tail.insert(it->operandStart - rest, QByteArray(kCheckedMark) + "q " + colour + "\n");
  }
  return ToBytes(out + tail);
}

// The box in the appearance's own coordinates, with its origin at zero. A quarter turn swaps the
// sides, so a widget of 100 by 20 rotated by 90 gives a box of 20 by 100.
vl_float_rect CRF_Widget::GetRotatedRect() {
  const Placement p = PlacementOf(GetFormControl());
  const float width = p.width;
  const float height = p.height;
  switch (p.rotation) {
    case 0:
    case 180: return vl_float_rect(0, width, 0, height);
    case 90:
    case 270: return vl_float_rect(0, height, 0, width);
    default: return {};
  }
}

vl_float_rect CRF_Widget::GetInnerRect() {
  vl_float_rect r = GetRotatedRect();
  const float w = EffectiveBorderWidth(static_cast<float>(GetBorderArrayWidth()), GetBorderStyle());
  // An empty rectangle, as from an unsupported rotation, is returned as it is.
  if (r.left < r.right && r.bottom < r.top) {
    r.left += w;
    r.right -= w;
    r.bottom += w;
    r.top -= w;
    // A border wider than half the box makes the edges cross: with a width of 10 and an inset of 6
    // they are 6 and 4, and the swap turns them into 4 and 6.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.bottom > r.top) std::swap(r.bottom, r.top);
  }
  return r;
}

// Turns the box of GetRotatedRect back onto the widget's rectangle; the offsets move the result
// back to the origin. For 100 by 20 at 90 degrees, the corner (20, 100) lands on (0, 20). Change
// the two methods together.
vl_matrix CRF_Widget::GetRotationMatrix() {
  const Placement p = PlacementOf(GetFormControl());
  const float width = p.width;
  const float height = p.height;
  switch (p.rotation) {
    case 90: return vl_matrix{0, 1, -1, 0, width, 0};
    case 180: return vl_matrix{-1, 0, 0, -1, width, height};
    case 270: return vl_matrix{0, -1, 1, 0, 0, height};
    default: return {};
  }
}

float CRF_Widget::GetFontSize() {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return 0;
  float size = 0;
  (void)pdf_default_appearance(control->get_default_appearance()).get_font(size);
  return size;
}

void CRF_Widget::SetFontName(const vl_bytestring& name) {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return;
  pdf_default_appearance da(control->get_default_appearance());
  // The size is read just to be written back, since set_font replaces name and size together.
  float size = 0;
  (void)da.get_font(size);
  da.set_font(size, name);
  control->set_default_appearance(da.get_text());
}

void CRF_Widget::SetFontSize(float size) {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return;
  pdf_default_appearance da(control->get_default_appearance());
  float old = 0;
  // The argument is evaluated before set_font runs, so the old font name is read first and kept.
  da.set_font(size, da.get_font(old));
  control->set_default_appearance(da.get_text());
}

CPDW_Color CRF_Widget::GetTextColor() {
  pdf_formcontrol* control = GetFormControl();
  const CPDW_Color color = control ? pdf_da_get_color(control->get_default_appearance()) : CPDW_Color();
  // Text without a colour of its own comes out black, so that it stays visible.
  return color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0) : color;
}

CPDW_Color CRF_Widget::GetBorderColor() {
  pdf_formcontrol* control = GetFormControl();
  return control ? control->get_mk_color_components("BC") : CPDW_Color();
}

CPDW_Color CRF_Widget::GetBackgroundColor() {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return {};
  // The checked flag belongs to the field, so it colours each of the field's widgets and wins over
  // the widget's own "BG".
  if (control->get_field() && control->get_field()->is_checked()) return kRF_CheckedColor;
  return control->get_mk_color_components("BG");
}

vl_bytestring CRF_Widget::BuildBackgroundStream() {
  return CPDW_CoreUtils::GetRectFillStream(GetRotatedRect(), GetBackgroundColor());
}

vl_bytestring CRF_Widget::BuildBorderStream() { return BuildBorderStream(GetRotatedRect(), GetBackgroundColor()); }

vl_bytestring CRF_Widget::BuildBorderStream(const vl_float_rect& rect, const CPDW_Color& background) {
  // The normal look of the style; a beveled border over a transparent
  // background still gets its grey lower bevel.
  return RF_BorderStream(rect, GetBorderColor(),
                         RF_GetBorderLook(GetBorderStyle(), static_cast<float>(GetBorderArrayWidth()), background,
                                          false));
}

vl_bytestring CRF_Widget::BuildBackgroundAndBorderStreams() {
  const vl_float_rect rect = GetRotatedRect();
  const CPDW_Color background = GetBackgroundColor();
  // The fill must come first, or it would paint over the border.
  vl_bytestring streams = CPDW_CoreUtils::GetRectFillStream(rect, background);
  streams += BuildBorderStream(rect, background);
  return streams;
}

// Chooses the colour as GetBackgroundColor does, but also reports the flag, because the splice
// treats checked content differently.
vl_bytestring CRF_Widget::CheckedBackgroundBlock(bool& checked) {
  pdf_formcontrol* control = GetFormControl();
  CPDW_Color color = control ? control->get_mk_color_components("BG") : CPDW_Color();
  checked = control && control->get_field() && control->get_field()->is_checked();
  if (checked) color = kRF_CheckedColor;
  return CPDW_CoreUtils::GetRectFillStream(GetRotatedRect(), color);
}

// Loads the stream under the key, splices the block in and writes it back, to the same stream if
// this widget alone uses it and to a new one otherwise. False means that there was no holder or
// document, or that the new stream could not be set up.
bool CRF_Widget::SpliceBackgroundInto(pdf_object_dictionary* holder, const char* key, const vl_bytestring& block,
                                      bool checked) {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!holder || !pdf) return false;
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(holder, key));
  // Stays empty when there is no stream, no data or more than an int32 length can hold.
  vl_bytestring content;
  if (normal) {
    pdf_stream_acc data;
    data.load_all_data(normal);
    if (data.get_data() && data.get_size() > 0 && data.get_size() <= static_cast<uint32_t>(INT32_MAX))
      content = vl_bytestring::construct(reinterpret_cast<const char*>(data.get_data()),
                                         static_cast<int32_t>(data.get_size()));
  }
  pdf_object_stream* target = normal && !IsAppearanceShared(normal->objnum) ? normal : nullptr;
  if (!target) {
    // A shared stream keeps the other widgets' look: this one gets its own.
    pdf_object_dictionary* dict = pdf_new_dictionary();
    pdf_object_stream* made = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
    if (!made) {
      if (dict) pdf_object::destroy(dict);
      return false;
    }
    // The dictionary now hangs on the stream, so the error paths below destroy just the stream.
    dict->parent = made;
    if (!pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject")) ||
        !pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Form")) ||
        !pdf_object_dictionary::set_at_integer(dict, "FormType", 1) ||
        !pdf_object_dictionary::set_at_integer(dict, "Length", 0) ||
        !pdf_object_dictionary::set_at_matrix(dict, "Matrix", GetRotationMatrix()) ||
        !pdf_object_dictionary::set_at_rect(dict, "BBox", GetRotatedRect()) ||
        !CopyResources(normal, dict)) {
      pdf_object::destroy(made);
      return false;
    }
    uint32_t objnum = 0;
    {
      // The lock covers just the change to the document's object table and is released before the
      // dictionaries are touched again.
      vl_lock_guard guard(pdf->get_lock());
      objnum = pdf->add_indirect_object(made);
    }
    // Zero means the document did not take the stream, so it is still ours to destroy. After a
    // number is given, the failure path below leaves it to the document.
    if (!objnum) {
      pdf_object::destroy(made);
      return false;
    }
    // Points just this widget's entry at the new object; the shared stream stays untouched for the
    // others.
    if (!pdf_object_dictionary::set_at_reference(holder, key, pdf, objnum)) return false;
    target = made;
  }
  const vl_bytestring spliced = RF_SpliceBackgroundBlock(content, block, checked);
  (void)pdf_object_stream::set_data(target, reinterpret_cast<const uint8_t*>(spliced.c_str()),
                                    spliced.get_length(), false);
  return true;
}

void CRF_Widget::ApplyBackgroundToAppearance() {
  pdf_object_dictionary* widget = GetAnnotDict();
  CRF_Document* document = GetDocument();
  if (!GetFormControl() || !widget || !document || !document->GetPDFDocument()) return;
  bool checked = false;
  const vl_bytestring block = CheckedBackgroundBlock(checked);
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  // A widget without an appearance dictionary gets one, and the splice then creates the "N" stream
  // in it.
  if (!ap) {
    ap = pdf_new_dictionary();
    if (!ap || !pdf_object_dictionary::set_at(widget, "AP", ap)) return;
  }
  (void)SpliceBackgroundInto(ap, "N", block, checked);
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

void CRF_Widget::ApplyBackgroundToStateAppearances() {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(GetAnnotDict(), "AP"));
  pdf_object_dictionary* states = pdf_object::get_dict(pdf_object_dictionary::get_element_value(ap, "N"));
  if (!states || !GetFormControl()) return;
  bool checked = false;
  const vl_bytestring block = CheckedBackgroundBlock(checked);
  // The names are copied first, because a splice may replace entries in the dictionary, which must
  // not happen while it is being walked.
  std::vector<std::string> keys;
  for (int32_t pos = pdf_object_dictionary::get_start_position(states); pos;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(states, pos, key, value);
    if (pdf_as_stream(pdf_object::get_direct(value)))
      keys.emplace_back(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(key.get_length()));
  }
  for (const std::string& key : keys) (void)SpliceBackgroundInto(states, key.c_str(), block, checked);
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

void CRF_Widget::AddImageToAppearance(const char* entry, pdf_object_stream* image) {
  pdf_object_dictionary* widget = GetAnnotDict();
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  // The image is entered by reference, so it needs an object number of its own.
  if (!widget || !pdf || !image || !image->objnum) return;
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, entry));
  if (!stream || !stream->dict) return;
  vl_bytestring name = image->dict ? pdf_object_dictionary::get_string(image->dict, "Name") : vl_bytestring();
  // The appearance content has to draw the image under this same name, or it will not be found.
  if (name.is_empty()) name = vl_bytestring("IMG");
  pdf_object_dictionary* resources =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(stream->dict, "Resources"));
  if (!resources) {
    resources = pdf_new_dictionary();
    if (!resources || !pdf_object_dictionary::set_at(stream->dict, "Resources", resources)) return;
  }
  // A fresh dictionary takes the place of an existing "XObject" entry, so afterwards this image is
  // its one entry.
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  if (!xobjects) return;
  if (!pdf_object_dictionary::set_at_reference(xobjects, name, pdf, image->objnum)) {
    pdf_object::destroy(xobjects);
    return;
  }
  (void)pdf_object_dictionary::set_at(resources, "XObject", xobjects);
}

// Drops one entry of "AP" and does nothing if it is absent. Unlike the background methods, it does
// not clear the cached forms.
void CRF_Widget::RemoveAppearance(const char* entry) {
  pdf_object_dictionary* widget = GetAnnotDict();
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  if (ap && pdf_object_dictionary::key_exist(ap, entry)) (void)pdf_object_dictionary::remove_at(ap, entry);
}

vl_dib_holder CRF_Widget::GetHandwritingImage() {
  pdf_formfield* field = GetField();
  // An image is expected just for this format; any other, like a missing or empty stream, gives an
  // empty holder.
  if (!field || field->get_handwriting_format() != vl_bytestring_view("Base64")) return {};
  const pdf_object_stream* stream = field->get_value_stream();
  if (!stream) return {};
  pdf_stream_acc data;
  data.load_all_data(stream);
  if (!data.get_data() || data.get_size() == 0 || data.get_size() > static_cast<uint32_t>(INT32_MAX)) return {};
  // The decoder reports these two along with the image; they are not used here.
  float horizontal = 0;
  float vertical = 0;
  return DecodeImageDataUrl(
      vl_bytestring_view(reinterpret_cast<const char*>(data.get_data()), static_cast<int32_t>(data.get_size())),
      &horizontal, &vertical);
}
