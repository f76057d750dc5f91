// Text field, combo box and list box appearances: background, border, comb
// dividers and the field's text laid out with the edit engine.
#include <cmath>
#include <memory>
#include <set>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/edit/pdw_comb_font_size.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/pdw_utils.h"
#include "reader/framework/edit/vle_edit.h"

namespace {

// These masks are tested against get_field_flags(). PDF counts flag bits from 1, so 0x1000 is bit
// 13 and 0x1000000 is bit 25.
constexpr uint32_t kMultiLine = 0x1000;
constexpr uint32_t kPassword = 0x2000;
constexpr uint32_t kDoNotScroll = 0x800000;
constexpr uint32_t kComb = 0x1000000;

// Sizes within 0.0001 of zero on either side count as zero, meaning no fixed size was given. The
// text and combo builders then size automatically, while the list builder falls back to 12.
bool IsZeroSize(float size) { return std::fabs(size) < 0.0001f; }

// Compares extents, not positions. Content exactly as wide and as high as the box does not
// overflow.
bool Overflows(const vl_float_rect& content, const vl_float_rect& box) {
  return content.right - content.left > box.right - box.left || content.top - content.bottom > box.top - box.bottom;
}

// W takes the rectangle as the clip and n ends the path without painting it. The clip lasts until
// the enclosing Q, so a caller must have written q first, or it would also cut whatever is drawn
// later.
void AppendClip(vl_binary_buf& out, const vl_float_rect& r) {
  pdf_append_number_row(out, {r.left, r.bottom, r.right - r.left, r.top - r.bottom}, " re\nW\nn\n");
}

// The layout, the edit over it and the widget's font map for one build.
struct EditSetup {
  // Must stay declared before edit. Members are destroyed in reverse order, so the edit, which is
  // given a raw pointer to this map, goes first.
  std::unique_ptr<CRF_FontMap> fonts;
  std::unique_ptr<CVLE_Edit> edit;
};

// Characters no installed face shows are drawn as the field font's missing
// glyph; each is logged once in the process (appearances are built on the
// GUI thread only).
void LogUncovered(CRF_FontMap* fonts, const vl_widestring& text) {
  static std::set<uint32_t> logged;
  const char16_t* units = text.c_str();
  for (int32_t i = 0; i < text.get_length(); ++i) {
    const char16_t ch = units[i];
    // A pair is one character, looked up and logged by its code point.
    uint32_t code = ch;
    // The bounds test comes before units[i + 1] is read, and ++i steps over the second half. D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is
    // looked up by its own value.
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.get_length() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      code = 0x10000 + ((uint32_t(ch) - 0xD800) << 10) + (uint32_t(units[++i]) - 0xDC00);
    if (code < 0x80 || fonts->GetWordFontIndex(code, CVLE_FontMap::charset_default, 0) >= 0) continue;
    // insert().second is false for a code already in the set, so a repeated character adds no
    // further log line.
    if (!logged.insert(code).second) continue;
    RF_WriteLog(RF_LOG_READER, "no installed font shows U+%04X; drawn as the field font's missing glyph",
                static_cast<unsigned>(code));
  }
}

// sample: the text to be laid out, so its fonts are chosen for it as a whole.
EditSetup MakeEdit(CRF_InterForm* form, pdf_object_dictionary* widget, const vl_widestring& sample = vl_widestring()) {
  EditSetup setup;
  pdf_vt* layout = vl_new<pdf_vt>();
  // The caller gets a null edit and tests for it. The builders then leave out the text but still
  // write the background and border.
  if (!layout) return setup;
  setup.edit = std::make_unique<CVLE_Edit>(layout, true);
  setup.edit->SetRefreshEnabled(false, false);
  setup.fonts = std::make_unique<CRF_FontMap>(form ? form->GetPDFInterForm() : nullptr, widget, "N");
  setup.fonts->Initialize(sample.is_empty() ? nullptr : sample.c_str());
  LogUncovered(setup.fonts.get(), sample);
  // The edit keeps working when setup is returned: moving a unique_ptr leaves the font map at the
  // same address.
  setup.edit->SetFontMap(setup.fonts.get());
  return setup;
}

// "/Tx BMC\n" "q\n" [clip] "BT\n" colour text "ET\n" "Q\nEMC\n"; nothing
// when the text stream is empty.
vl_bytestring TextBody(const vl_bytestring& text, const vl_float_rect& content, const vl_float_rect& box,
                       const CPDW_Color& color) {
  if (text.is_empty()) return vl_bytestring();
  vl_binary_buf out;
  out.append_view("/Tx BMC\nq\n");
  // The clip is a path operation, which PDF does not allow between BT and ET, so it has to come
  // before BT. The Q at the end takes it off again.
  if (Overflows(content, box)) AppendClip(out, box);
  out.append_view("BT\n");
  pdf_append_bytes(out, CPDW_CoreUtils::GetColorStream(color, true));
  pdf_append_bytes(out, text);
  out.append_view("ET\nQ\nEMC\n");
  return out.get_bytestring();
}

// The comb cells' dividers in the border colour (solid and dashed borders).
vl_bytestring CombLines(const vl_float_rect& client, int maxLen, int width, int style, const CPDW_Color& border) {
  // Other border styles get no dividers, and neither does a transparent border, whatever its
  // style.
  if (border.is_transparent() || (style != pdf_border_solid && style != pdf_border_dashed)) return vl_bytestring();
  vl_binary_buf out;
  vl_bytestring w;
  (void)w.format("%d", width);
  out.append_view("q\n");
  out.append_view(w.view());
  out.append_view(" w\n");
  pdf_append_bytes(out, CPDW_CoreUtils::GetColorStream(border, false));
  if (style == pdf_border_solid)
    out.append_view(" 2 J 0 j\n");
  else
    out.append_view("[3 3] 0 d\n");
  // The outer edges are left to the border, so maxLen cells need maxLen - 1 lines. A client from 0
  // to 100 with maxLen 4 gets them at 25, 50 and 75.
  for (int i = 1; i < maxLen; ++i) {
    const float x = client.left + ((client.right - client.left) / static_cast<float>(maxLen)) * static_cast<float>(i);
    pdf_append_number_row(out, {x, client.bottom}, " m\n");
    pdf_append_number_row(out, {x, client.top}, " l S\n");
  }
  out.append_view("Q\n");
  return out.get_bytestring();
}

void ApplyFontSize(CVLE_Edit* edit, float size) {
  if (IsZeroSize(size)) {
    edit->SetAutoFontSize(true, false);
  } else {
    edit->SetFontSize(size, false);
  }
}

}  // namespace

// An empty value means that the field's stored value is drawn. The combo builder makes the same
// choice by a null pointer instead.
void CRF_Widget::BuildTextFieldAppearance(const vl_widestring& value, bool changed) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return;
  vl_widestring text = value;
  if (text.is_empty()) field->get_value(text, false);

  const vl_float_rect client = GetInnerRect();
  const uint32_t flags = field->get_field_flags();
  const int maxLen = field->get_max_len();
  // The comb flag counts only together with a maximum length, since that length is the number of
  // cells. Without it the field is laid out as ordinary text.
  const bool comb = (flags & kComb) && maxLen > 0;
  const bool password = (flags & kPassword) != 0;
  vl_bytestring body;
  // A password is not passed as the sample: '*' is drawn in its place, and LogUncovered would
  // otherwise write characters of the password to the log.
  if (EditSetup setup = MakeEdit(interForm, GetAnnotDict(), password ? vl_widestring() : text); setup.edit) {
    CVLE_Edit* edit = setup.edit.get();
    edit->SetLayoutRect(client, false);
    edit->SetHorizontalAlignment(control->get_alignment(), false);
    if (flags & kMultiLine) {
      edit->SetMultiLine(true, false);
      edit->SetAutoWrap(true, false);
    } else {
      edit->SetVerticalAlignment(1, false);
    }
    if (password) edit->SetPasswordChar(u'*', false);
    float size = GetFontSize();
    if (maxLen > 0) {
      if (comb) {
        // An automatic size is worked out here from the first font, the client and the cell count.
        // A non-zero result then counts as a fixed size in the steps below.
        edit->SetCombCells(maxLen, false);
        if (IsZeroSize(size))
          size = PDW_GetCombAutoFontSize(setup.fonts->get_font(0), client, maxLen);
      } else {
        // The limit follows the text when there is some. With maxLen 5 and a stored text of 8
        // characters it is 8, so a value longer than the field permits is not cut to 5.
        edit->SetCharLimit(text.is_empty() ? maxLen : text.get_length(), false);
      }
    }
    ApplyFontSize(edit, size);
    // Automatic sizes skip the trial, since switching to automatic sizing is all it could lead to.
    if (!IsZeroSize(size) && (flags & kDoNotScroll)) {
      CRF_App* app = RF_GetApp();
      if (app && app->shrinkToFit) {
        // A trial copy at the fixed size tells whether the text fits.
        if (std::unique_ptr<CVLE_Edit> trial = edit->Clone()) {
          trial->SetAutoFontSize(false, false);
          trial->SetFontSize(size, false);
          trial->Initialize();
          trial->SetText(text.c_str(), true);
          // The trial is thrown away. Its answer just switches the real edit to automatic sizing,
          // which must happen before that edit is initialized and given its text.
          if (trial->IsFull()) edit->SetAutoFontSize(true, false);
        }
      }
    }
    edit->Initialize();
    edit->SetText(text.c_str(), true);
    // Read after SetText, because it measures the text just laid out. TextBody compares it with
    // client to decide whether a clip is needed.
    const vl_float_rect content = edit->GetContentRect();
    const vl_bytestring stream =
        CVLE_Edit::GetEditAppearanceStream(edit, {0, 0}, nullptr, !comb, password ? u'*' : 0);
    body = TextBody(stream, content, client, GetTextColor());
  }
  vl_bytestring lines;
  if (comb) lines = CombLines(client, maxLen, GetBorderArrayWidth(), GetBorderStyle(), GetBorderColor());
  // Later parts paint over earlier ones, so the background comes first, then the dividers, and the
  // text last.
  vl_binary_buf content;
  pdf_append_bytes(content, BuildBackgroundAndBorderStreams());
  pdf_append_bytes(content, lines);
  pdf_append_bytes(content, body);
  (void)WriteAppearanceStream(vl_bytestring("N"), GetRotatedRect(), GetRotationMatrix(), content.get_bytestring(), vl_bytestring(),
                              changed);
}

// A null value draws the field's own selection or stored value. A non-null one is drawn as given,
// even when it is empty.
void CRF_Widget::BuildComboBoxAppearance(const vl_widestring* value, bool changed) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return;
  const vl_float_rect client = GetInnerRect();
  vl_float_rect button = client;
  // The drop button takes the rightmost 13 units and the text gets the rest. In a client narrower
  // than that, button.left falls left of client.left, so box has its edges crossed until
  // normalize().
  button.left = client.right - 13;
  button.normalize();
  vl_float_rect box = client;
  box.right = button.left;
  box.normalize();

  vl_widestring text;
  if (value) {
    text = *value;
  } else {
    const int32_t index = field->get_selected_index(0);
    // With no option selected there is no label to fetch, so the stored value itself is drawn.
    if (index < 0)
      field->get_value(text, false);
    else
      text = field->get_option_text(index, 1);
  }
  vl_binary_buf body;
  if (EditSetup setup = MakeEdit(interForm, GetAnnotDict(), text); setup.edit) {
    CVLE_Edit* edit = setup.edit.get();
    edit->SetLayoutRect(box, false);
    edit->SetVerticalAlignment(1, false);
    ApplyFontSize(edit, GetFontSize());
    edit->Initialize();
    edit->SetText(text.c_str(), true);
    const vl_float_rect content = edit->GetContentRect();
    pdf_append_bytes(body, TextBody(CVLE_Edit::GetEditAppearanceStream(edit, {0, 0}, nullptr, true, 0), content, box,
                                    GetTextColor()));
  }
  // Appended after the text's closing Q, so a clip to box does not cut the button. It is drawn
  // even when no edit could be made.
  pdf_append_bytes(body, CPDW_CoreUtils::GetDropButtonStream(button));
  vl_binary_buf content;
  pdf_append_bytes(content, BuildBackgroundAndBorderStreams());
  pdf_append_bytes(content, body.get_bytestring());
  (void)WriteAppearanceStream(vl_bytestring("N"), GetRotatedRect(), GetRotationMatrix(), content.get_bytestring(), vl_bytestring(),
                              changed);
}

// One edit serves every row: it is given the label, measured, and its stream is written at the
// row's offset before the next label replaces it.
void CRF_Widget::BuildListBoxAppearance() {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return;
  const vl_float_rect client = GetInnerRect();
  vl_binary_buf items;
  if (EditSetup setup = MakeEdit(interForm, GetAnnotDict()); setup.edit) {
    CVLE_Edit* edit = setup.edit.get();
    edit->SetLayoutRect(vl_float_rect(client.left, client.right, 0, 0), false);
    const float size = GetFontSize();
    edit->SetFontSize(IsZeroSize(size) ? 12.0f : size, false);
    edit->Initialize();
    const int32_t count = field->count_options();
    const int32_t selectedCount = field->count_selected_items();
    const CPDW_Color textColor = GetTextColor();
    // As bytes this is 0, 0.2 * 255 = 51 and 0.44313726 * 255 = 113.
    const CPDW_Color selectedFill(CPDW_Color::kind_rgb, 0.0f, 0.2f, 0.44313726f);
    const CPDW_Color white(CPDW_Color::kind_gray, 1.0f);
    float y = client.top;
    // Starts at the scrolled-to option, taking a negative index as 0. The loop does not stop at
    // the client's bottom; rows beyond it are cut by the clip written around the items.
    for (int32_t i = std::max(0, field->get_top_index()); i < count; ++i) {
      bool selected = false;
      for (int32_t s = 0; s < selectedCount && !selected; ++s) selected = field->get_selected_index(s) == i;
      const vl_widestring label = field->get_option_text(i, 1);
      edit->SetText(label.c_str(), true);
      const vl_float_rect content = edit->GetContentRect();
      const float height = content.top - content.bottom;
      const vl_bytestring text = CVLE_Edit::GetEditAppearanceStream(edit, {0, y}, nullptr, true, 0);
      if (selected) {
        items.append_view("q\n");
        pdf_append_bytes(items, CPDW_CoreUtils::GetColorStream(selectedFill, true));
        // y is the row's top, while re wants the lower left corner. With client.top 80 and rows 14
        // high, the first fill spans 66 to 80 and the next row starts at 66. The fill goes before
        // the label, which would otherwise be hidden.
        pdf_append_number_row(items, {client.left, y - height, client.right - client.left, height}, " re f\n");
        items.append_view("Q\n");
      }
      // An option without a text stream still keeps its highlight and still moves y by its height.
      if (!text.is_empty()) {
        items.append_view("BT\n");
        pdf_append_bytes(items, CPDW_CoreUtils::GetColorStream(selected ? white : textColor, true));
        pdf_append_bytes(items, text);
        items.append_view("ET\n");
      }
      y -= height;
    }
  }
  vl_binary_buf content;
  pdf_append_bytes(content, BuildBackgroundAndBorderStreams());
  // With no rows to show, the appearance is just background and border, without an empty
  // marked-content block.
  if (items.size > 0) {
    content.append_view("/Tx BMC\nq\n");
    AppendClip(content, client);
    pdf_append_bytes(content, items.get_bytestring());
    content.append_view("Q\nEMC\n");
  }
  (void)WriteAppearanceStream(vl_bytestring("N"), GetRotatedRect(), GetRotationMatrix(), content.get_bytestring(), vl_bytestring(),
                              true);
}
