// The Field object's properties: what a script reads from the field or its
// widget, and the writers that change the document.
#include <QVariant>
#include <cmath>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_pending_edit.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/JavaScript/js_color.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_field_internal.h"
#include "reader/modules/JavaScript/js_glue.h"

namespace {

using Type = pdf_formfield;

CJS_CallResult Bool(CJS_Runtime* runtime, bool value) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), value));
}
CJS_CallResult Int(CJS_Runtime* runtime, int32_t value) {
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), value));
}
CJS_CallResult Text(CJS_Runtime* runtime, const vl_widestring& text) {
  return CJS_CallResult::Ok(runtime->NewString(text));
}
CJS_CallResult Ascii(CJS_Runtime* runtime, const char* text) {
  return CJS_CallResult::Ok(runtime->NewString(vl_widestring::from_utf8(text)));
}
CJS_CallResult Color(CJS_Runtime* runtime, const CPDW_Color& color) {
  v8::Local<v8::Array> array = CJS_ColorToArray(runtime, color);
  if (array.IsEmpty()) array = v8::Array::New(runtime->GetIsolate());
  return CJS_CallResult::Ok(array);
}
CJS_CallResult None() { return CJS_CallResult::Ok(); }

bool IsKind(pdf_formfield* field, std::initializer_list<int> kinds) {
  const int32_t type = field->get_field_type();
  for (int kind : kinds)
    if (kind == type) return true;
  return false;
}

int32_t ToInt(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  return value.IsEmpty() ? 0 : value->Int32Value(runtime->GetContext()).FromMaybe(0);
}
bool ToBool(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  return !value.IsEmpty() && value->BooleanValue(runtime->GetIsolate());
}

CPDW_Color MkColor(pdf_formcontrol* control, const char* entry) {
  int32_t type = 0;
  float c[4];
  control->get_mk_original_color(entry, type, c);
  switch (type) {
    case 1: return CPDW_Color(CPDW_Color::kind_gray, c[0]);
    case 2: return CPDW_Color(CPDW_Color::kind_rgb, c[0], c[1], c[2]);
    case 3: return CPDW_Color(CPDW_Color::kind_cmyk, c[0], c[1], c[2], c[3]);
    default: return CPDW_Color();
  }
}

CRF_Widget* WidgetOf(CRF_Document* document, pdf_formcontrol* control) {
  CRF_InterForm* form = CJS_FieldForm(document);
  return form && control ? form->GetWidget(control) : nullptr;
}

}  // namespace

#define WITH_FIELD                             \
  pdf_formfield* field = FirstField();         \
  if (!field) return None();
#define WITH_CONTROL                           \
  WITH_FIELD                                   \
  pdf_formcontrol* control = SelectedControl(field); \
  if (!control) return None();
#define IGNORED(property) \
  CJS_CallResult CJS_Field::set_##property(CJS_Runtime*, v8::Local<v8::Value>) { return None(); }
#define REFUSED(property, message) \
  CJS_CallResult CJS_Field::set_##property(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Fail(message); }

CJS_CallResult CJS_Field::FlagReader(CJS_Runtime* runtime, uint32_t bit, std::initializer_list<int> kinds) {
  WITH_FIELD
  if (kinds.size() && !IsKind(field, kinds)) return None();
  return Bool(runtime, (field->get_field_flags() & bit) != 0);
}

#define FLAG(property, bit, ...)                                                                      \
  CJS_CallResult CJS_Field::get_##property(CJS_Runtime* runtime) { return FlagReader(runtime, bit, {__VA_ARGS__}); } \
  IGNORED(property)
FLAG(multiline, 4096, Type::type_text)
FLAG(password, 8192, Type::type_text)
FLAG(editable, 262144, Type::type_combo_box)
FLAG(fileSelect, 1048576, Type::type_text)
FLAG(multipleSelection, 2097152, Type::type_list_box)
FLAG(doNotSpellCheck, 4194304, Type::type_combo_box, Type::type_text)
FLAG(doNotScroll, 8388608, Type::type_text)
FLAG(comb, 16777216, Type::type_text)
FLAG(radiosInUnison, 33554432, Type::type_radio_button)
FLAG(richText, 33554432, Type::type_text)
FLAG(commitOnSelChange, 67108864, Type::type_combo_box, Type::type_list_box)
#undef FLAG

CJS_CallResult CJS_Field::get_readonly(CJS_Runtime* runtime) { return FlagReader(runtime, 1, {}); }
CJS_CallResult CJS_Field::set_readonly(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  WITH_FIELD
  const bool on = ToBool(runtime, value);
  if (field->is_read_only() == on || IsSignatureLocked()) return None();
  field->set_read_only(on);
  if (CRF_Document* document = GetDocument()) document->UpdateAllPageViews();
  return None();
}

CJS_CallResult CJS_Field::get_required(CJS_Runtime* runtime) {
  WITH_FIELD
  if (field->get_field_type() == Type::type_push_button) return None();
  return Bool(runtime, (field->get_field_flags() & 2) != 0);
}
IGNORED(required)

// ---- the selected widget

CJS_CallResult CJS_Field::get_alignment(CJS_Runtime* runtime) {
  WITH_CONTROL
  if (field->get_field_type() != Type::type_text) return None();
  switch (control->get_alignment()) {
    case 0: return Ascii(runtime, "left");
    case 1: return Ascii(runtime, "center");
    case 2: return Ascii(runtime, "right");
    default: return Ascii(runtime, "");
  }
}
IGNORED(alignment)

CJS_CallResult CJS_Field::get_borderStyle(CJS_Runtime* runtime) {
  WITH_CONTROL
  CRF_Widget* widget = WidgetOf(GetDocument(), control);
  if (!widget) return None();
  static const char* const names[] = {"solid", "dashed", "beveled", "inset", "underline"};
  const int style = widget->GetBorderStyle();
  return Ascii(runtime, style >= 0 && style < 5 ? names[style] : "");
}
CJS_CallResult CJS_Field::set_borderStyle(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  const QByteArray style = CJS_ToQString(runtime->ToWideString(value)).toLocal8Bit();
  if (delay_) {
    QueueChange(CJS_FIELD_CHANGE_BORDER_STYLE, style);
    return None();
  }
  SetBorderStyle(GetDocument(), name_, widgetIndex_, vl_bytestring(style.constData()));
  return None();
}

CJS_CallResult CJS_Field::get_lineWidth(CJS_Runtime* runtime) {
  WITH_CONTROL
  CRF_Widget* widget = WidgetOf(GetDocument(), control);
  return widget ? Int(runtime, widget->GetBorderArrayWidth()) : None();
}
CJS_CallResult CJS_Field::set_lineWidth(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  const int width = ToInt(runtime, value);
  if (delay_)
    QueueChange(CJS_FIELD_CHANGE_LINE_WIDTH, width);
  else
    SetLineWidth(GetDocument(), name_, widgetIndex_, width);
  return None();
}

namespace {
int ControlFlags(pdf_formcontrol* control) {
  return pdf_object_dictionary::get_integer(control->get_widget(), "F");
}
}  // namespace

CJS_CallResult CJS_Field::get_display(CJS_Runtime* runtime) {
  WITH_CONTROL
  const int flags = ControlFlags(control);
  if (flags & (1 | 2)) return Int(runtime, 1);
  if (flags & 4) return Int(runtime, (flags & 32) ? 3 : 0);
  return Int(runtime, 2);
}
CJS_CallResult CJS_Field::set_display(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  const int code = ToInt(runtime, value);
  if (delay_)
    QueueChange(CJS_FIELD_CHANGE_DISPLAY, code);
  else
    SetDisplay(GetDocument(), name_, widgetIndex_, code);
  return None();
}

CJS_CallResult CJS_Field::get_hidden(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Bool(runtime, (ControlFlags(control) & (1 | 2)) != 0);
}
CJS_CallResult CJS_Field::set_hidden(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  const bool hidden = ToBool(runtime, value);
  if (delay_)
    QueueChange(CJS_FIELD_CHANGE_HIDDEN, hidden);
  else
    SetDisplay(GetDocument(), name_, widgetIndex_, hidden ? 1 : 0);
  return None();
}

CJS_CallResult CJS_Field::get_print(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Bool(runtime, (ControlFlags(control) & 4) != 0);
}
CJS_CallResult CJS_Field::set_print(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  CJS_FieldSetPrint(GetDocument(), name_, widgetIndex_, ToBool(runtime, value));
  return None();
}

CJS_CallResult CJS_Field::get_rect(CJS_Runtime* runtime) {
  WITH_CONTROL
  vl_float_rect rect = control->get_rect();
  v8::Isolate* isolate = runtime->GetIsolate();
  v8::Local<v8::Context> context = runtime->GetContext();
  v8::Local<v8::Array> array = v8::Array::New(isolate, 4);
  const float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  for (uint32_t i = 0; i < 4; ++i)
    array->Set(context, i, v8::Integer::New(isolate, static_cast<int32_t>(std::trunc(values[i])))).FromMaybe(false);
  return CJS_CallResult::Ok(array);
}
CJS_CallResult CJS_Field::set_rect(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite() || value.IsEmpty() || !value->IsArray()) return None();
  v8::Local<v8::Array> array = value.As<v8::Array>();
  if (array->Length() < 4) return None();
  v8::Local<v8::Context> context = runtime->GetContext();
  float numbers[4];
  for (uint32_t i = 0; i < 4; ++i) {
    v8::Local<v8::Value> element;
    numbers[i] = array->Get(context, i).ToLocal(&element) ? float(ToInt(runtime, element)) : 0.0f;
  }
  // Script order left, bottom, right, top; the engine's left, right, bottom, top.
  const vl_float_rect rect(numbers[0], numbers[2], numbers[1], numbers[3]);
  if (delay_)
    QueueChange(CJS_FIELD_CHANGE_RECT, QVariantList{rect.left, rect.right, rect.bottom, rect.top});
  else
    SetRect(GetDocument(), name_, widgetIndex_, rect);
  return None();
}

CJS_CallResult CJS_Field::get_rotation(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Int(runtime, control->get_rotation());
}
IGNORED(rotation)

CJS_CallResult CJS_Field::get_fillColor(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Color(runtime, MkColor(control, "BG"));
}
IGNORED(fillColor)

CJS_CallResult CJS_Field::get_strokeColor(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Color(runtime, MkColor(control, "BC"));
}
IGNORED(strokeColor)

CJS_CallResult CJS_Field::get_textColor(CJS_Runtime* runtime) {
  WITH_CONTROL
  return Color(runtime, CJS_ControlTextColor(control));
}
IGNORED(textColor)

CJS_CallResult CJS_Field::get_textFont(CJS_Runtime* runtime) {
  WITH_CONTROL
  if (!IsKind(field, {Type::type_push_button, Type::type_combo_box, Type::type_list_box, Type::type_text}))
    return None();
  float size = 0;
  const vl_bytestring fontName = pdf_default_appearance(control->get_default_appearance()).get_font(size);
  pdf_interform* form = CJS_FieldPdfForm(GetDocument());
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(form ? form->get_acroform() : nullptr, "DR"), "Font");
  pdf_object_dictionary* font = pdf_object_dictionary::get_dict(fonts, fontName.view());
  if (!font) return None();
  return Text(runtime, vl_widestring::from_utf8(pdf_object_dictionary::get_string(font, "BaseFont").c_str()));
}
IGNORED(textFont)

CJS_CallResult CJS_Field::get_textSize(CJS_Runtime* runtime) {
  WITH_CONTROL
  float size = 0;
  (void)pdf_default_appearance(control->get_default_appearance()).get_font(size);
  return Int(runtime, static_cast<int32_t>(std::trunc(size)));
}
IGNORED(textSize)

CJS_CallResult CJS_Field::get_highlight(CJS_Runtime* runtime) {
  WITH_CONTROL
  if (field->get_field_type() != Type::type_push_button) return None();
  static const char* const modes[] = {"none", "invert", "outline", "push", "toggle"};
  const int32_t mode = control->get_highlighting_mode();
  return mode >= 0 && mode < 5 ? Ascii(runtime, modes[mode]) : None();
}
IGNORED(highlight)

#define PUSH_BUTTON_CONTROL \
  WITH_CONTROL              \
  if (field->get_field_type() != Type::type_push_button) return None();

CJS_CallResult CJS_Field::get_buttonPosition(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  return Int(runtime, control->get_text_position());
}
IGNORED(buttonPosition)

// The icon position fractions answer as whole percentages.
CJS_CallResult CJS_Field::get_buttonAlignX(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  float x = 0.5f, y = 0.5f;
  control->get_icon_fit().get_icon_position(x, y);
  return Int(runtime, static_cast<int32_t>(std::lround(x * 100.0f)));
}
IGNORED(buttonAlignX)

CJS_CallResult CJS_Field::get_buttonAlignY(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  float x = 0.5f, y = 0.5f;
  control->get_icon_fit().get_icon_position(x, y);
  return Int(runtime, static_cast<int32_t>(std::lround(y * 100.0f)));
}
IGNORED(buttonAlignY)

CJS_CallResult CJS_Field::get_buttonFitBounds(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  pdf_object* fb = pdf_object::get_direct(pdf_object_dictionary::get_element(control->get_icon_fit().get_dict(), "FB"));
  return Bool(runtime, fb && fb->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(fb)->value != 0);
}
IGNORED(buttonFitBounds)

CJS_CallResult CJS_Field::get_buttonScaleHow(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  const vl_bytestring how = pdf_object_dictionary::get_string(control->get_icon_fit().get_dict(), "S");
  return Bool(runtime, how.view() == vl_bytestring_view("A"));
}
IGNORED(buttonScaleHow)

CJS_CallResult CJS_Field::get_buttonScaleWhen(CJS_Runtime* runtime) {
  PUSH_BUTTON_CONTROL
  pdf_object_dictionary* fit = control->get_icon_fit().get_dict();
  if (!pdf_object_dictionary::key_exist(fit, "SW")) return Int(runtime, 0);
  const vl_bytestring when = pdf_object_dictionary::get_string(fit, "SW");
  static const char* const codes[] = {"A", "B", "S", "N"};
  for (int i = 0; i < 4; ++i)
    if (when.view() == vl_bytestring_view(codes[i])) return Int(runtime, i);
  return None();
}
IGNORED(buttonScaleWhen)

CJS_CallResult CJS_Field::get_style(CJS_Runtime* runtime) {
  WITH_CONTROL
  if (!IsKind(field, {Type::type_check_box, Type::type_radio_button})) return None();
  const vl_widestring caption = control->get_mk_caption("CA");
  const char16_t first = caption.is_empty() ? u'4' : caption.at(0);
  switch (first) {
    case u'8': return Ascii(runtime, "cross");
    case u'H': return Ascii(runtime, "star");
    case u'l': return Ascii(runtime, "circle");
    case u'n': return Ascii(runtime, "square");
    case u'u': return Ascii(runtime, "diamond");
    default: return Ascii(runtime, "check");
  }
}
IGNORED(style)

CJS_CallResult CJS_Field::get_exportValues(CJS_Runtime* runtime) {
  WITH_FIELD
  if (!IsKind(field, {Type::type_check_box, Type::type_radio_button})) return None();
  v8::Isolate* isolate = runtime->GetIsolate();
  v8::Local<v8::Context> context = runtime->GetContext();
  if (widgetIndex_ == -1) {
    v8::Local<v8::Array> array = v8::Array::New(isolate);
    for (int32_t i = 0; i < field->count_controls(); ++i)
      if (pdf_formcontrol* control = field->get_control(i))
        array->Set(context, array->Length(), runtime->NewString(control->get_export_value())).FromMaybe(false);
    return CJS_CallResult::Ok(array);
  }
  pdf_formcontrol* control = SelectedControl(field);
  if (!control) return None();
  v8::Local<v8::Array> array = v8::Array::New(isolate, 1);
  array->Set(context, 0, runtime->NewString(control->get_export_value())).FromMaybe(false);
  return CJS_CallResult::Ok(array);
}
IGNORED(exportValues)

// ---- the field as a whole

CJS_CallResult CJS_Field::get_type(CJS_Runtime* runtime) {
  WITH_FIELD
  static const char* const names[] = {"unknown", "button", "checkbox", "radiobutton", "combobox",
                                      "listbox", "text",   "signature"};
  const int32_t type = field->get_field_type();
  return Ascii(runtime, names[type >= 0 && type <= 7 ? type : 0]);
}
REFUSED(type, 9)

CJS_CallResult CJS_Field::get_name(CJS_Runtime* runtime) {
  WITH_FIELD
  return Text(runtime, name_);
}
REFUSED(name, 9)

CJS_CallResult CJS_Field::get_value(CJS_Runtime* runtime) {
  {
    WITH_FIELD
    // What the user is typing into the field is its value; the commit's
    // own scripts may change the form, so the field is looked up again.
    RF_CommitPendingEdit(GetDocument(), field);
  }
  WITH_FIELD
  return Text(runtime, CJS_FieldFormattedValue(GetDocument(), field));
}
CJS_CallResult CJS_Field::set_value(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  std::vector<vl_widestring> list;
  if (!value.IsEmpty() && value->IsArray()) {
    v8::Local<v8::Array> array = value.As<v8::Array>();
    v8::Local<v8::Context> context = runtime->GetContext();
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      list.push_back(array->Get(context, i).ToLocal(&element) ? runtime->ToWideString(element) : vl_widestring());
    }
  } else {
    list.push_back(runtime->ToWideString(value));
  }
  if (delay_) {
    QStringList texts;
    for (const vl_widestring& text : list) texts.append(CJS_ToQString(text));
    QueueChange(CJS_FIELD_CHANGE_VALUE, texts);
    return None();
  }
  SetFieldValue(GetDocument(), name_, list);
  return None();
}

CJS_CallResult CJS_Field::get_valueAsString(CJS_Runtime* runtime) { return get_value(runtime); }
REFUSED(valueAsString, 9)

CJS_CallResult CJS_Field::get_defaultValue(CJS_Runtime* runtime) {
  WITH_FIELD
  if (IsKind(field, {Type::type_push_button, Type::type_signature})) return None();
  vl_widestring text;
  field->get_value(text, true);
  return Text(runtime, text);
}
IGNORED(defaultValue)

CJS_CallResult CJS_Field::get_userName(CJS_Runtime* runtime) {
  WITH_FIELD
  return Text(runtime, pdf_object::get_unicode_text(
                           pdf_formfield::get_inheritable_attr(field->get_field_dict(), "TU", 0)));
}
IGNORED(userName)

CJS_CallResult CJS_Field::get_charLimit(CJS_Runtime* runtime) {
  WITH_FIELD
  if (field->get_field_type() != Type::type_text) return None();
  return Int(runtime, field->get_max_len());
}
IGNORED(charLimit)

CJS_CallResult CJS_Field::get_numItems(CJS_Runtime* runtime) {
  WITH_FIELD
  if (!IsKind(field, {Type::type_combo_box, Type::type_list_box})) return None();
  pdf_object_array* options =
      pdf_object::get_array(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Opt", 0));
  return Int(runtime, options ? pdf_object_array::get_count(options) : 0);
}
REFUSED(numItems, 9)

CJS_CallResult CJS_Field::get_calcOrderIndex(CJS_Runtime* runtime) {
  WITH_FIELD
  if (!IsKind(field, {Type::type_combo_box, Type::type_text})) return None();
  pdf_interform* form = CJS_FieldPdfForm(GetDocument());
  return Int(runtime, form ? form->find_field_in_calc_order(field) : -1);
}
IGNORED(calcOrderIndex)

CJS_CallResult CJS_Field::get_currentValueIndices(CJS_Runtime* runtime) {
  WITH_FIELD
  if (!IsKind(field, {Type::type_combo_box, Type::type_list_box})) return None();
  const int32_t count = field->count_selected_items();
  if (count <= 0) return Int(runtime, -1);
  if (count == 1) return Int(runtime, field->get_selected_index(0));
  v8::Local<v8::Array> array = v8::Array::New(runtime->GetIsolate(), count);
  v8::Local<v8::Context> context = runtime->GetContext();
  for (int32_t i = 0; i < count; ++i)
    array->Set(context, static_cast<uint32_t>(i), v8::Integer::New(runtime->GetIsolate(), field->get_selected_index(i))).FromMaybe(false);
  return CJS_CallResult::Ok(array);
}
CJS_CallResult CJS_Field::set_currentValueIndices(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  std::vector<int> list;
  if (!value.IsEmpty() && value->IsNumber()) {
    list.push_back(ToInt(runtime, value));
  } else if (!value.IsEmpty() && value->IsArray()) {
    v8::Local<v8::Array> array = value.As<v8::Array>();
    v8::Local<v8::Context> context = runtime->GetContext();
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      list.push_back(array->Get(context, i).ToLocal(&element) ? ToInt(runtime, element) : 0);
    }
  }
  if (delay_) {
    QVariantList entries;
    for (int index : list) entries.append(index);
    QueueChange(CJS_FIELD_CHANGE_VALUE_INDICES, entries);
    return None();
  }
  SetCurrentValueIndices(GetDocument(), name_, list);
  return None();
}

CJS_CallResult CJS_Field::get_page(CJS_Runtime* runtime) {
  WITH_FIELD
  CRF_InterForm* form = CJS_FieldForm(GetDocument());
  QList<CRF_Widget*> widgets;
  if (form) form->GetFieldWidgets(field, widgets);
  if (widgets.isEmpty()) return Int(runtime, -1);
  v8::Local<v8::Array> array = v8::Array::New(runtime->GetIsolate(), static_cast<int>(widgets.size()));
  v8::Local<v8::Context> context = runtime->GetContext();
  for (int i = 0; i < widgets.size(); ++i) {
    CRF_PageAnnotList* list = widgets[i]->GetPageAnnotList();
    const bool ours = list && list->GetDocument() == GetDocument();
    array->Set(context, static_cast<uint32_t>(i),
                     v8::Integer::New(runtime->GetIsolate(), ours ? list->GetPageIndex() : -1)).FromMaybe(false);
  }
  return CJS_CallResult::Ok(array);
}
REFUSED(page, 15)

CJS_CallResult CJS_Field::get_doc(CJS_Runtime*) {
  CJS_Document* document = GetDocumentObject();
  v8::Local<v8::Object> object = document ? document->GetScriptObject() : v8::Local<v8::Object>();
  return object.IsEmpty() ? None() : CJS_CallResult::Ok(object);
}
REFUSED(doc, 9)

CJS_CallResult CJS_Field::get_delay(CJS_Runtime* runtime) { return Bool(runtime, delay_); }
CJS_CallResult CJS_Field::set_delay(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  delay_ = ToBool(runtime, value);
  if (!delay_)
    if (CJS_Document* document = GetDocumentObject()) document->ApplyDelayedChanges(name_, widgetIndex_);
  return None();
}

CJS_CallResult CJS_Field::get_defaultStyle(CJS_Runtime*) { return CJS_CallResult::Fail(9); }
REFUSED(defaultStyle, 9)

CJS_CallResult CJS_Field::get_richValue(CJS_Runtime*) { return None(); }
IGNORED(richValue)
CJS_CallResult CJS_Field::get_source(CJS_Runtime*) { return None(); }
IGNORED(source)
CJS_CallResult CJS_Field::get_submitName(CJS_Runtime*) { return None(); }
IGNORED(submitName)

// ---- clinical states

CJS_CallResult CJS_Field::get_NA(CJS_Runtime* runtime) {
  WITH_FIELD
  return Bool(runtime, field->is_na());
}
CJS_CallResult CJS_Field::set_NA(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  // Obeys the fill permission and signature locks as every other writer
  // does (a document script must not unlock a signed field this way).
  if (!CanWrite() || IsSignatureLocked()) return None();
  WITH_FIELD
  const bool state = ToBool(runtime, value);
  if (field->is_na() == state) return None();
  CJS_FieldSetNA(GetDocument(), field, state, vl_widestring());
  if (CRF_Document* document = GetDocument()) document->UpdateAllPageViews();
  return None();
}

CJS_CallResult CJS_Field::get_allowEmpty(CJS_Runtime* runtime) {
  WITH_FIELD
  return Bool(runtime, field->is_allow_empty());
}
CJS_CallResult CJS_Field::set_allowEmpty(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  if (!CanWrite()) return None();
  WITH_FIELD
  const bool state = ToBool(runtime, value);
  if (field->is_allow_empty() == state || IsSignatureLocked()) return None();
  field->set_allow_empty(state);
  if (CRF_Document* document = GetDocument()) document->UpdateAllPageViews();
  return None();
}

CJS_CallResult CJS_Field::get_locked(CJS_Runtime* runtime) {
  WITH_FIELD
  return Bool(runtime, IsSignatureLocked());
}
IGNORED(locked)

#undef WITH_FIELD
#undef WITH_CONTROL
#undef IGNORED
#undef REFUSED
#undef PUSH_BUTTON_CONTROL
