/*
 * Paints a widget and then lays the state of its field over it in a fixed order of tints, images
 * and outlines. PFF_DrawWidget is the entry point; it asks the static checks of CRF_Widget which
 * tint applies and blends it with PFF_TintRect. The data check fills the values of other fields
 * into a rule's script, runs it and remembers the answer in a cache that is shared by the whole
 * process. Painting can therefore run scripts and record queries on the document.
 */
#include "reader/framework/widgets/filler/cpff_field_state.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <string>

#include "engine/base/vl_path_data.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_field_tree.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_text_overflow.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

namespace {

// One of these bits is enough to keep PFF_DrawWidget from drawing the widget and its state.
constexpr int kHiddenFlags = 0x1 | 0x2 | 0x20;
constexpr uint32_t kFfReadOnly = 0x1;
// Fixed colours no setting changes (0x00BBGGRR).
constexpr uint32_t kVoidColor = RF_RGB(240, 240, 240);
constexpr uint32_t kLockedColor = RF_RGB(229, 229, 229);

QString ToQ(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// An empty name is never a member, and an empty set is answered without converting the name.
bool InSet(const QSet<QString>& set, const vl_widestring& name) {
  return !name.is_empty() && !set.isEmpty() && set.contains(ToQ(name));
}

// Without a matrix the page view does the mapping, and with neither the result is an empty
// rectangle. The widget itself must not be null.
vl_rect DeviceRect(CRF_PageView* pageView, CRF_Widget* widget, const vl_matrix* matrix) {
  vl_float_rect rect;
  widget->GetRect(rect);
  if (!matrix) return pageView ? pageView->PageToDeviceRect(rect) : vl_rect();
  matrix->transform_rect(rect);
  // The transform may turn the rectangle upside down, so top and bottom are sorted before the
  // device rectangle is built.
  vl_rect out(RF_RoundHalfAway(rect.left), RF_RoundHalfAway(std::min(rect.bottom, rect.top)),
              RF_RoundHalfAway(rect.right), RF_RoundHalfAway(std::max(rect.bottom, rect.top)));
  out.normalize();
  return out;
}

// Draws a one-unit outline. If the dash array can't be allocated, the dash settings stay untouched
// and the outline is still drawn.
void StrokeDeviceRect(vl_render_device* device, const vl_rect& r, uint32_t argb, bool dotted) {
  vl_path_data path;
  if (!path.append_rect(float(r.left), float(r.top), float(r.right), float(r.bottom))) return;
  pdf_graphic_state_data state;
  state.line_width = 1.0f;
  if (dotted) {
    state.dash_array = static_cast<float*>(vl_alloc_array(1, sizeof(float)));
    if (state.dash_array) {
      state.dash_array[0] = 1.0f;
      state.dash_count = 1;
    }
  }
  device->draw_path(&path, nullptr, &state, 0, argb, 0);
}

void DrawImageAt(vl_render_device* device, const vl_dib* image, int left, int top) {
  if (image) device->set_dibits(image, left, top, 0);
}

// Either of the two permissions is enough; no document means no filling.
bool FillsForms(CRF_Document* document) {
  return document && (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
}

// The state tint (unless the editing case's handwriting
// tint replaced it) and the state image.
void DrawStateTintAndImage(CRF_Reader* reader, pdf_formfield* field, bool locked, bool frozen, const vl_rect& r,
                           vl_render_device* device, bool tint) {
  const bool masked = reader->IsMaskedField(field);
  const bool isVoid = field->is_void();
  const bool na = field->is_na();
  // The first state that holds gives the tint, in the order masked, locked, frozen, void, N/A. A
  // field both frozen and void gets just the frozen colour.
  if (tint) {
    if (masked) {
      if (reader->maskTile)
        device->stretch_dibits(reader->maskTile, r.left, r.top, r.width(), r.height());
      else
        device->fill_rect(r, RF_OpaqueArgb(reader->maskColor));
    } else if (locked) {
      PFF_TintRect(device, r, RF_OpaqueArgb(kLockedColor));
    } else if (frozen) {
      PFF_TintRect(device, r, RF_OpaqueArgb(reader->frozenHighlightColor));
    } else if (isVoid) {
      PFF_TintRect(device, r, RF_OpaqueArgb(kVoidColor));
    } else if (na) {
      PFF_TintRect(device, r, RF_OpaqueArgb(reader->naHighlightColor));
    }
  }
  // The images follow the same order but leave out masking, and they ignore the tint argument: a
  // masked and locked field shows the mask with the locked icon on top.
  if (locked)
    DrawImageAt(device, reader->lockedIcon, r.left, r.top);
  else if (frozen)
    DrawImageAt(device, reader->frozenIcon, r.left, r.top);
  else if (isVoid)
    DrawImageAt(device, reader->voidIcon, r.left, r.top);
  else if (na)
    DrawImageAt(device, reader->naIcon, r.left, r.top);
}

// ---- data check

struct CheckCacheEntry {
  // The map is keyed by address, and a new widget may be allocated where a deleted one was. The
  // emptied observer tells the two apart.
  vlcore::ObservedPtr<CRF_Widget> widget;
  int valueAge = 0;
  std::u16string script;
  bool passed = true;
};
std::map<CRF_Widget*, CheckCacheEntry>& CheckCache() {
  static std::map<CRF_Widget*, CheckCacheEntry> cache;
  return cache;
}
// Counts scripts that were really started; answers from the cache don't add to it.
int checkRuns = 0;

// Accepts "12" and "-12.5" but not "", ".5", "+3" or "1e5"; those go into the script as string
// text instead.
bool IsPlainNumber(const std::u16string& text) {
  static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
  return number.match(QString::fromStdU16String(text)).hasMatch();
}

// The quote character the script is inside of at the position (0: none).
char16_t QuoteAt(const std::u16string& script, size_t position) {
  // The state at a position depends on everything before it, so the scan starts at the beginning
  // each time. A backslash inside quotes takes the next unit with it, so \" doesn't close the
  // string, and a // outside quotes is skipped to the end of its line, so an apostrophe in such a
  // comment opens nothing.
  char16_t quote = 0;
  for (size_t i = 0; i < position && i < script.size(); ++i) {
    const char16_t c = script[i];
    if (quote) {
      if (c == u'\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'' || c == u'`') {
      quote = c;
    } else if (c == u'/' && i + 1 < script.size() && script[i + 1] == u'/') {
      while (i < position && script[i] != u'\n') ++i;
    }
  }
  return quote;
}

// Escapes all three kinds of quote, so the result fits whichever one surrounds it. The escaped
// dollar sign keeps ${ from starting an expression in a template literal, and it also keeps an
// inserted "$x$" from being read as a token when the rest of the text is searched.
std::u16string Escaped(const std::u16string& value) {
  std::u16string out;
  for (char16_t c : value) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\'': out += u"\\'"; break;
      case u'`': out += u"\\`"; break;
      case u'$': out += u"\\$"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      // These two separators end a line in older JavaScript engines, where a raw one would break a
      // string literal.
      case 0x2028: out += u"\\u2028"; break;
      case 0x2029: out += u"\\u2029"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The context passed through the void pointer of PFF_SubstituteScriptValues; it lives on the
// caller's stack for the length of that call.
struct FormLookup {
  CRF_Reader* reader;
  CRF_InterForm* form;
};

bool LookupFormValue(void* context, const vl_widestring& name, vl_widestring& value) {
  auto* lookup = static_cast<FormLookup*>(context);
  pdf_interform* engineForm = lookup->form ? lookup->form->GetPDFInterForm() : nullptr;
  pdf_field_tree_node* node = engineForm ? engineForm->get_field_tree().find_node(name) : nullptr;
  // A form field wins over a global value of the same name, even when the field is empty. A node
  // without a field doesn't count and falls through to the global values.
  if (node && node->field) {
    vl_bytestring kind;
    int handwriting = 0;
    value = lookup->form->GetFormattedValueByName(name, kind, handwriting);
    return true;
  }
  return lookup->reader && lookup->reader->GetGlobalValue(name, value);
}

// Tries the name qualified by the form first and the bare data-set name second. The reader, form
// and widget must not be null; PassesDataCheck has tested them.
const CRF_DataSpecScript* FindRule(CRF_Reader* reader, CRF_InterForm* form, CRF_Widget* widget) {
  if (!reader->dataSpec) return nullptr;
  const vl_widestring dsName = widget->GetDSName();
  if (const CRF_DataSpecScript* rule = reader->dataSpec->FindScript(form->QualifyDataSetName(dsName))) return rule;
  return dsName.is_empty() ? nullptr : reader->dataSpec->FindScript(dsName);
}

// The runtime is made on first use and kept on the document for later checks. Null means that
// scripts are off or unavailable, which PassesDataCheck treats as passed.
IRF_JSRuntime* DocumentRuntime(CRF_Document* document) {
  CRF_App* app = RF_GetApp();
  if (!document || !app || !app->scriptsEnabled || !app->scriptRuntimeFactory) return nullptr;
  if (!document->jsRuntime) document->jsRuntime = app->scriptRuntimeFactory->CreateRuntime(document);
  return document->jsRuntime;
}

}  // namespace

void PFF_TintRect(vl_render_device* device, const vl_rect& rect, uint32_t argb) {
  if (!device || rect.is_empty()) return;
  // Only the part the device can show: at a high zoom a widget's rectangle
  // is far larger than the page on screen, and a bitmap of all of it would
  // take gigabytes.
  vl_rect r = rect;
  r.intersect(device->clip_box);
  if (r.is_empty()) return;
  vl_dib bitmap;
  if (!bitmap.create(r.width(), r.height(), VL_DIB_ARGB)) return;
  bitmap.clear(argb);
  device->set_dibits(&bitmap, r.left, r.top, 1);
}

// With the value O'Neil for a, the script x == "$a$" || y == $a$ becomes x == "O\'Neil" || y ==
// "O\'Neil": the first token already stands in quotes, the second gets its own. With the value 12
// both tokens become a bare 12.
bool PFF_SubstituteScriptValues(vl_widestring& script, PFF_ValueLookup lookup, void* context) {
  static const QRegularExpression token(QStringLiteral("\\$[A-Za-z0-9_/]+\\$"));
  std::u16string text = PDW_ToU16(script);
  size_t from = 0;
  while (true) {
    const QString current = QString::fromStdU16String(text);
    const QRegularExpressionMatch match = token.match(current, static_cast<int>(from));
    if (!match.hasMatch()) break;
    const std::u16string tok = match.captured(0).toStdU16String();
    // Cuts off the dollar sign at either end: "$A/B$" has five units, so three are taken from
    // index 1, giving "A/B".
    const vl_widestring name = PDW_FromU16(tok.substr(1, tok.size() - 2));
    vl_widestring found;
    if (!lookup(context, name, found)) {
      // The caller gets the text with the earlier tokens already replaced, so after a false the
      // script isn't fit to run.
      script = PDW_FromU16(text);
      return false;
    }
    const std::u16string value = PDW_ToU16(found);
    const bool number = IsPlainNumber(value);
    // Every occurrence of the token, each in its own quoting context; the
    // search goes on after the first inserted text.
    size_t at = static_cast<size_t>(match.capturedStart(0));
    size_t firstEnd = std::u16string::npos;
    while (at != std::u16string::npos) {
      std::u16string replacement;
      if (number) replacement = value;
      else if (QuoteAt(text, at)) replacement = Escaped(value);
      else replacement = u"\"" + Escaped(value) + u"\"";
      text.replace(at, tok.size(), replacement);
      const size_t end = at + replacement.size();
      // Only the end of the first insertion is kept. Starting the next search there leaves the
      // inserted value itself unexpanded, while other tokens further on are still found.
      if (firstEnd == std::u16string::npos) firstEnd = end;
      at = text.find(tok, end);
    }
    from = firstEnd;
  }
  script = PDW_FromU16(text);
  return true;
}

void PFF_ClearDataCheckCache() { CheckCache().clear(); }
int PFF_DataCheckRuns() { return checkRuns; }

// True also means that there was nothing to check: another field type, no specification, an empty
// value, no usable rule or no script runtime. Only a text field with a value and a check script
// gets as far as the script.
bool CRF_Widget::PassesDataCheck(CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  CRF_Reader* reader = widget ? widget->GetReader() : nullptr;
  if (!field || !form || !document || !reader || field->get_field_type() != pdf_formfield::type_text) return true;
  if (!reader->dataSpec) return true;
  vl_widestring value;
  field->get_current_value(value);
  if (value.is_empty()) return true;
  vl_bytestring kind;
  int handwriting = 0;
  // A value can be present and still format to nothing; that counts as empty too.
  if (form->FormatFieldValue(field, kind, handwriting).is_empty()) return true;
  const CRF_DataSpecScript* rule = FindRule(reader, form, widget);
  if (!rule || rule->forbidden || rule->checkScript.is_empty()) return true;
  IRF_JSRuntime* runtime = DocumentRuntime(document);
  if (!runtime) return true;
  const vl_widestring name = field->get_full_name();
  const QString message = ToQ(rule->checkDesc);
  vl_widestring script = rule->checkScript;
  FormLookup lookup{reader, form};
  // Stays false when the script names a value that neither the form nor the global values know, so
  // such a check fails without running.
  bool passed = false;
  if (PFF_SubstituteScriptValues(script, &LookupFormValue, &lookup)) {
    // The same substituted script on the same value gives the same answer:
    // a paint reuses it instead of running the script again.
    CheckCacheEntry& entry = CheckCache()[widget];
    // The substituted script holds the values of the other fields it names, so a change in one of
    // them gives a new key and a new run. The entry reference survives the clean-up below:
    // std::map keeps references to the remaining nodes valid, and the predicate spares this
    // widget's own.
    const std::u16string key = PDW_ToU16(script);
    if (entry.widget.Get() == widget && entry.valueAge == widget->valueAppearanceCount && entry.script == key) {
      passed = entry.passed;
    } else {
      // A miss also drops the entries of widgets that are gone, so closed
      // documents leave nothing behind.
      std::erase_if(CheckCache(),
                    [widget](const auto& item) { return item.first != widget && !item.second.widget.Get(); });
      bool flag = false;
      {
        // The lock covers the context from its creation to its release and is let go before the
        // cache entry is written and the query is added.
        QMutexLocker locker(&document->lock);
        IRF_JSContext* context = runtime->NewEventContext();
        if (context) {
          vl_widestring change;
          vl_widestring eventValue = value;
          bool rc = true;
          context->SetFieldValidateEvent(change, vl_widestring(), false, false, false, field, eventValue, rc);
          vl_widestring error;
          ++checkRuns;
          // A script that can't be run counts as failed, whatever it left in the flag.
          if (!context->RunLogicForFlag(script, error, flag)) flag = false;
          runtime->ReleaseEventContext(context);
        } else {
          // Without a context nothing was checked, so the field passes; this answer is cached like
          // the others.
          flag = true;
        }
      }
      passed = flag;
      entry.widget = vlcore::ObservedPtr<CRF_Widget>(widget);
      entry.valueAge = widget->valueAppearanceCount;
      entry.script = key;
      entry.passed = passed;
    }
  }
  if (passed) return true;
  // Runs on a cached failure as well, so each failing call hands the message to the document
  // again, unless the rule has no description.
  if (!message.isEmpty()) document->AddFieldQuery(ToQ(name), message);
  return false;
}

// The full field name is tried first; the data-set name counts only when the reader enables it. An
// empty set of marks ends the test before any name is built.
bool CRF_Widget::IsMarkedField(CRF_Reader* reader, CRF_Widget* widget) {
  if (!reader || !widget || !reader->enableMarkHighlight || reader->marks.isEmpty()) return false;
  pdf_formfield* field = widget->GetFormField();
  if (!field) return false;
  if (reader->marks.contains(ToQ(field->get_full_name()))) return true;
  if (!reader->enableDSNameForMark) return false;
  const vl_widestring dsName = widget->GetDSName();
  return !dsName.is_empty() && reader->marks.contains(ToQ(dsName));
}

// Applies only to a document that has both a source document and a signature. The signature's
// field dictionary then decides by full name whether this field is locked.
bool CRF_Widget::IsLockedInSignedRevision(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!document || !field || !document->sourceDocument || !document->signature) return false;
  pdf_object_dictionary* sigField = document->signature->GetFieldDict();
  return sigField && pdf_sigfield(sigField).is_field_locked(field->get_full_name());
}

void PFF_DrawWidget(CPFF_FormFiller* filler, CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device,
                    const vl_matrix* matrix) {
  if (!widget || !device) return;
  if (widget->GetFlags() & kHiddenFlags) return;
  CRF_Reader* reader = widget->GetReader();
  CRF_Document* document = widget->GetDocument();
  pdf_formfield* field = widget->GetFormField();
  const vl_rect r = DeviceRect(pageView, widget, matrix);
  const vl_widestring name = field ? field->get_full_name() : vl_widestring();
  CPFF_FormField* fieldFiller = filler ? filler->GetFieldFiller(widget, false) : nullptr;
  // Without a reader or a field there is no state to look up, so the plain appearance is all that
  // is drawn.
  if (!reader || !field) {
    if (fieldFiller) fieldFiller->DrawInactive(pageView, widget, device, matrix);
    else widget->PaintAppearance(device, matrix, 0, nullptr);
    return;
  }
  const bool locked = InSet(reader->externalLockedFields, name);
  const bool frozen = InSet(reader->frozenFields, name);
  const uint32_t ff = field->get_field_flags();
  const bool editable = !(ff & kFfReadOnly) && !field->is_na() && !field->is_void() && !locked && !frozen;
  bool stateTint = true;
  // The edited widget shows its live window and skips the data check, marks, form highlight and
  // selection outline; the handwriting tint and the state tints and images are still handled.
  if (fieldFiller && fieldFiller->IsEditing()) {
    fieldFiller->Draw(pageView, widget, device, matrix);
    // The dotted focus outline belongs to the document's current annotation, so an editing filler
    // that has lost that place gets none.
    if (document && document->GetCurrentAnnot() == widget) {
      vl_rect focus;
      fieldFiller->GetFocusRect(focus, pageView);
      if (!focus.is_empty()) StrokeDeviceRect(device, focus, 0xFF000000, true);
    }
    if (field->has_handwriting_value()) {
      PFF_TintRect(device, r, RF_OpaqueArgb(reader->signatureHighlightColor));
      stateTint = false;
    }
  } else {
    if (fieldFiller) fieldFiller->DrawInactive(pageView, widget, device, matrix);
    else widget->PaintAppearance(device, matrix, 0, nullptr);
    // The signed-revision tint shuts out the tints for marks, data checks, handwriting and
    // fillable fields, and no check script runs for this widget.
    if (CRF_Widget::IsLockedInSignedRevision(widget)) {
      PFF_TintRect(device, r, PFF_SIGNED_REVISION_TINT);
    } else {
      // Both tests are lambdas so that they run only when reached: with markFirst set, a marked
      // field is tinted without its check script ever starting. A field that already has a query
      // state fails without a script when queries are enabled.
      auto dataCheckFails = [&] {
        if (!reader->enableDataCheckHighlight) return false;
        if (reader->enableQuery && document && document->GetFieldQueryState(name) != 0) return true;
        return !CRF_Widget::PassesDataCheck(widget);
      };
      auto marked = [&] { return CRF_Widget::IsMarkedField(reader, widget); };
      // Zero stands for no tint and lets the handwriting tint, and after it the form highlight,
      // have their turn.
      uint32_t tint = 0;
      if (reader->markFirst) {
        if (marked()) tint = RF_OpaqueArgb(reader->markHighlightColor);
        else if (dataCheckFails()) tint = RF_OpaqueArgb(reader->dataCheckHighlightColor);
      } else {
        if (dataCheckFails()) tint = RF_OpaqueArgb(reader->dataCheckHighlightColor);
        else if (marked()) tint = RF_OpaqueArgb(reader->markHighlightColor);
      }
      if (tint) {
        PFF_TintRect(device, r, tint);
      } else if (field->has_handwriting_value()) {
        PFF_TintRect(device, r, RF_OpaqueArgb(reader->signatureHighlightColor));
      } else {
        pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
        // A missing PDF document counts as a normal file; otherwise the file status has to be zero
        // for the highlight.
        const bool normalFile = !pdfDocument || pdfDocument->get_file_status() == 0;
        if (reader->enableHighlight && normalFile && editable &&
            field->get_field_type() != pdf_formfield::type_push_button && FillsForms(document))
          widget->DrawFieldHighlight(device, pageView);
      }
    }
    if (editable && FillsForms(document) && field->get_field_type() == pdf_formfield::type_text) {
      DrawOverflowMark(pageView, widget, device);
      if (filler && filler->pickerMark && !CRF_Widget::HasValuePicker(widget))
        DrawImageAt(device, filler->pickerMark, r.right - filler->pickerMark->width, r.top);
    }
    // Drawing without a page view counts as the main view. In another view of the same document
    // the selection outline is left out.
    const bool mainView = !pageView || (document && pageView->GetDocView() == document->GetDocView());
    if (widget->selected && mainView) {
      vl_float_rect rect;
      widget->GetRect(rect);
      RF_StrokeFieldRect(device, rect, matrix, 0xFFFF0000, 2.0f);
    }
  }
  // Comes after the appearance and the tints above, so the state images lie on top; the mouse-over
  // outline is drawn last.
  DrawStateTintAndImage(reader, field, locked, frozen, r, device, stateTint);
  if (reader->enableMouseOverHighlight && document && document->hoverAnnot == widget) {
    vl_float_rect rect;
    widget->GetRect(rect);
    RF_StrokeFieldRect(device, rect, matrix, RF_OpaqueArgb(reader->mouseOverHighlightColor), 2.0f);
  }
}
