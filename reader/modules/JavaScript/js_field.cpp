// The Field object: binding to a name, finding the fields again, the
// field-level operations behind the writers, put-off changes and the
// refresh after a change.
#include "reader/modules/JavaScript/js_field.h"

#include <QVariant>
#include <algorithm>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/JavaScript/js_field_internal.h"

// ---- form access

CRF_InterForm* CJS_FieldForm(CRF_Document* document) {
  // A document that is null or not loaded has no form here, so the helpers built on this answer
  // null, false or an empty value instead of touching a document that is still loading.
  return document && document->IsLoaded() ? document->GetInterForm(1) : nullptr;
}

pdf_interform* CJS_FieldPdfForm(CRF_Document* document) {
  CRF_InterForm* form = CJS_FieldForm(document);
  return form ? form->GetPDFInterForm() : nullptr;
}

// Without a form the answer is false, so a missing form reads as "not locked".
bool CJS_IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& name) {
  CRF_InterForm* form = CJS_FieldForm(document);
  return form && form->IsFieldSignatureLocked(name) != 0;
}

vl_widestring CJS_FieldFormattedValue(CRF_Document* document, pdf_formfield* field) {
  CRF_InterForm* form = CJS_FieldForm(document);
  if (!form || !field) return {};
  const int32_t type = field->get_field_type();
  if (type == pdf_formfield::type_text || type == pdf_formfield::type_combo_box) {
    // What the widget shows: the text through the field's format action.
    vl_widestring text;
    bool formatted = false;
    if (form->OnFormat(field, text, formatted)) return text;
  }
  // Reached by the other field types, and by text and combo-box fields for which OnFormat returned
  // false.
  vl_bytestring kind;
  int handwriting = 0;
  return form->FormatFieldValue(field, kind, handwriting);
}

void CJS_FieldSetNA(CRF_Document* document, pdf_formfield* field, bool state, const vl_widestring& reason) {
  if (CRF_InterForm* form = CJS_FieldForm(document)) form->SetFieldNA(field, state, reason);
}

CPDW_Color CJS_ControlTextColor(pdf_formcontrol* control) {
  if (!control) return {};
  pdf_default_appearance da(control->get_default_appearance());
  // An appearance without a colour, or a colour of type 0 below, gives the default CPDW_Color, not
  // black.
  if (!da.has_color(false)) return {};
  uint32_t argb = 0;
  int32_t type = 0;
  da.get_color(argb, type);
  if (type == 0) return {};
  // The top byte of the ARGB value is dropped and the others are scaled to 0..1: 0xFF336699 gives
  // 0.2, 0.4, 0.6.
  return CPDW_Color(CPDW_Color::kind_rgb, float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                    float(argb & 0xFF) / 255.0f);
}

// Index -1 stands for the whole field and is answered by its first control. Other indices must lie
// within the controls, so the -2 that ReadBoundName stores for negative indices gives null.
pdf_formcontrol* CJS_SelectedControlOf(pdf_formfield* field, int widgetIndex) {
  if (!field || field->count_controls() <= 0) return nullptr;
  if (widgetIndex == -1) return field->get_control(0);
  return widgetIndex >= 0 && widgetIndex < field->count_controls() ? field->get_control(widgetIndex) : nullptr;
}

// ---- file choosing

namespace {
// Shared by the whole process and not tied to a reader; null means that the open-file dialog is
// used.
CJS_FileChooser g_chooser = nullptr;
}

void CJS_SetFileChooser(CJS_FileChooser chooser) { g_chooser = chooser; }

QString CJS_ChooseFile(CRF_Reader* reader, const QString& caption, const QString& filter) {
  if (g_chooser) return g_chooser(reader, caption, filter);
  return RF_GetOpenFileName(reader, caption, QString(), filter);
}

// ---- the object

CJS_Field::CJS_Field(CJS_Runtime* runtime, v8::Local<v8::Object> object) : CJS_Object(runtime, object) {}

CJS_Field::~CJS_Field() {
  name_.release();
  documentObject_.Reset();
  document_.Reset();
}

bool CJS_Field::SplitNameAndWidgetIndex(const vl_widestring& name, vl_widestring& head, int& index) {
  const std::u16string text(name.view().to_std());
  // Only the last dot matters: "a.b.3" splits into the head "a.b" and index 3, while a name
  // without a dot is never a widget name.
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const std::u16string tail = text.substr(dot + 1);
  // Leading blanks, a sign, then digits (as the C library reads integers).
  size_t pos = 0;
  while (pos < tail.size() && (tail[pos] == u' ' || (tail[pos] >= u'\t' && tail[pos] <= u'\r'))) ++pos;
  bool negative = false;
  if (pos < tail.size() && (tail[pos] == u'+' || tail[pos] == u'-')) negative = tail[pos++] == u'-';
  long long value = 0;
  bool digits = false;
  while (pos < tail.size() && tail[pos] >= u'0' && tail[pos] <= u'9') {
    digits = true;
    // The test keeps the product within long long however many digits follow. For "99999999999"
    // the value grows to 9999999999, the later digit is consumed without being added, and the
    // clamp below brings the result to 2147483647.
    if (value < 0x7FFFFFFFLL) value = value * 10 + (tail[pos] - u'0');
    ++pos;
  }
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  // Text after the digits is ignored, so "3x" reads as 3; a tail with no digits reads as 0 and has
  // to pass the test below.
  const int number = digits ? int(negative ? -value : value) : 0;
  // Zero is ambiguous, because a plain word such as "city" also reads as 0. Only a tail that is
  // "0" once its spaces are removed counts as widget 0; "city", "00", "-0" and an empty tail are
  // refused, so the name stays an ordinary one.
  if (number == 0) {
    std::u16string stripped;
    for (char16_t unit : tail)
      if (unit != u' ') stripped += unit;
    if (stripped != u"0") return false;
  }
  head = vl_widestring::construct(text.data(), static_cast<int32_t>(dot));
  index = number;
  return true;
}

bool CJS_Field::ReadBoundName(CRF_Document* document, const vl_widestring& name, vl_widestring& bound, int& index) {
  std::u16string text(name.view().to_std());
  // Each search resumes after the dot that was kept, so a pair shrinks to one dot and "a...b"
  // becomes "a..b", not "a.b".
  for (size_t at = text.find(u".."); at != std::u16string::npos; at = text.find(u"..", at + 1)) text.erase(at, 1);
  const vl_widestring cleaned = vl_widestring::construct(text.data(), static_cast<int32_t>(text.size()));

  // Set before any look-up, so that a caller that gets false still holds the cleaned name with
  // index -1. CJS_FieldObjects::Get uses exactly this pair as the key of the entry to drop.
  bound = cleaned;
  index = -1;
  pdf_interform* form = CJS_FieldPdfForm(document);
  if (!form) return false;
  const pdf_field_tree_node* node =
      cleaned.is_empty() ? form->get_field_tree().get_root() : form->get_field_tree().find_node(cleaned);
  // The full name is tried first: if a field is really called "a.3", that name means this field
  // and not widget 3 of "a".
  if (node && pdf_field_tree_node::count_fields(node, 0) > 0) return true;
  vl_widestring head;
  int number = 0;
  // Nothing here checks that the head names a field or that it has that many widgets. True
  // therefore only means that the name could be read; CJS_FieldObjects::Get makes both checks
  // itself.
  if (!SplitNameAndWidgetIndex(cleaned, head, number)) return false;
  bound = head;
  // A negative index other than -1 would later select past the controls:
  // it selects no widget.
  index = number < -1 ? -2 : number;
  return true;
}

bool CJS_Field::BindToField(CJS_Document* document, const vl_widestring& name) {
  documentObject_.Reset(document);
  CRF_Document* target = document ? document->GetDocument() : nullptr;
  document_.Reset(target);
  // The old binding is cleared before the new name is read, so a failed call leaves an empty name
  // and bound_ false, not a mix of old and new.
  name_ = vl_widestring();
  widgetIndex_ = -1;
  bound_ = false;
  const uint32_t permissions = target ? target->GetPermissions() : 0;
  // One of the three permissions is enough. Without a document the permissions are 0 and the
  // object cannot write.
  canSet_ = (permissions & (RF_PERM_MODIFY | RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
  vl_widestring bound;
  int index = -1;
  if (!ReadBoundName(target, name, bound, index)) return false;
  name_ = bound;
  widgetIndex_ = index;
  bound_ = true;
  // A signed, locked field stays locked when reached through one widget.
  if (CJS_IsFieldSignatureLocked(target, name_)) canSet_ = false;
  return true;
}

// ---- the runtime's Field objects

v8::Local<v8::Object> CJS_FieldObjects::New(CJS_Runtime* runtime, CJS_Document* documentObject,
                                            const vl_widestring& name) {
  v8::Local<v8::Object> object = runtime->NewBoundObject(CJS_Field::classId, false);
  auto* native = object.IsEmpty() ? nullptr : static_cast<CJS_Field*>(runtime->GetBoundObject(object));
  if (!native) return {};
  // The result is not looked at: a name that cannot be bound still yields an object, whose bound_
  // flag then keeps FirstField from finding anything. Get has already found the field before it
  // calls this.
  native->BindToField(documentObject, name);
  return object;
}

v8::Local<v8::Object> CJS_FieldObjects::Get(CJS_Runtime* runtime, CJS_Document* documentObject,
                                            const vl_widestring& name) {
  CRF_Document* document = documentObject ? documentObject->GetDocument() : nullptr;
  vl_widestring bound;
  int index = -1;
  const bool named = CJS_Field::ReadBoundName(document, name, bound, index);
  // The key is the name as bound, not as given, so "a..b" and "a.b" share one object, while "f",
  // "f.0" and "f.1" have one each if "f" has two widgets and no fields below it.
  const std::pair<std::u16string, int> key(bound.view().to_std(), index);
  pdf_formfield* field = named ? CJS_Field::FirstFieldByName(document, bound) : nullptr;
  CJS_Document* shared = runtime->GetDocumentObject();
  // Kept objects are bound to the runtime's global Document object, so the map may only be used
  // when that object, the runtime and the caller all mean the same document.
  const bool own = shared && document && document == runtime->GetDocument() && shared->GetDocument() == document;
  // The widget index is checked against the field as it is now: with two controls, "f.1" is found
  // and "f.2" is not. The index -2 fails here as well.
  if (!field || (index != -1 && (index < 0 || index >= field->count_controls()))) {
    // The field went: so does the object kept for it.
    if (own) entries_.erase(key);
    return {};
  }
  // For another document each call makes a fresh object, so properties a script sets on one are
  // not seen on the next.
  if (!own) return New(runtime, documentObject, name);

  // The identity is the first field at or below the name. For a branch this means that the kept
  // object is replaced once another field comes first in it, even though the branch is still
  // there.
  const uintptr_t identity = reinterpret_cast<uintptr_t>(field);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    v8::Local<v8::Object> kept = it->second.object.Get(runtime->GetIsolate());
    // The same name may by now find another field, for example after one was removed and a new one
    // added. The address tells them apart, and the stale entry is replaced below.
    if (it->second.field == identity && !kept.IsEmpty()) return kept;
    entries_.erase(it);
  }
  // Names of fields that went are swept now and then, so that the map stays
  // within the size of the form however often fields come and go.
  if (entries_.size() >= sweepAt_) {
    DropGoneFields(document);
    // The next sweep waits until the map has doubled, which keeps the cost of sweeping small per
    // look-up. If 100 entries remain the limit becomes 200; if 10 remain it stays at 64.
    sweepAt_ = std::max<size_t>(64, entries_.size() * 2);
  }
  // Made from the shared Document object and not the one passed in, as the result will be handed
  // out to later callers too.
  v8::Local<v8::Object> object = New(runtime, shared, name);
  if (object.IsEmpty()) return {};
  Entry& entry = entries_[key];
  entry.object.Reset(runtime->GetIsolate(), object);
  entry.field = identity;
  return object;
}

void CJS_FieldObjects::DropGoneFields(CRF_Document* document) {
  std::erase_if(entries_, [document](const auto& item) {
    // Only the name part of the key is looked up. An entry for a widget index that no longer
    // exists stays as long as its field does, until Get is asked for that widget and drops it.
    const vl_widestring name = vl_widestring::construct(item.first.first.data(),
                                                        static_cast<int32_t>(item.first.first.size()));
    return reinterpret_cast<uintptr_t>(CJS_Field::FirstFieldByName(document, name)) != item.second.field;
  });
}

void CJS_FieldObjects::Clear() { entries_.clear(); }

void CJS_Field::CollectFieldsByName(CRF_Document* document, const vl_widestring& name,
                                    std::vector<pdf_formfield*>& fields) {
  pdf_interform* form = CJS_FieldPdfForm(document);
  if (!form) return;
  const pdf_field_tree_node* node =
      name.is_empty() ? form->get_field_tree().get_root() : form->get_field_tree().find_node(name);
  if (!node) return;
  // One depth-first pass (a node holding a field ends its branch).
  std::vector<std::pair<const pdf_field_tree_node*, int32_t>> path;
  path.emplace_back(node, 0);
  // A name that is itself a field gives just that field; for a branch the loop below gathers what
  // lies under it. With children A (a field) and B (a branch holding C) the result is A, then C.
  if (node->field) {
    fields.push_back(node->field);
    return;
  }
  // The path counts the starting node, and branches are entered only while it is shorter than 33.
  // Fields directly under the 33rd level are still collected, deeper branches are skipped, so a
  // very deep or cyclic tree cannot grow the path without end.
  while (!path.empty() && path.size() <= 33) {
    auto& [current, next] = path.back();
    if (next >= current->children.get_size()) {
      path.pop_back();
      continue;
    }
    // The position must be advanced before the push below: emplace_back can move the vector's
    // storage, after which current and next are dangling references and must not be used.
    const pdf_field_tree_node* child = current->children[next++];
    if (!child) continue;
    if (child->field)
      fields.push_back(child->field);
    else if (path.size() < 33)
      path.emplace_back(child, 0);
  }
}

// An empty name starts at the root of the tree, so callers that hold an unbound name have to stop
// before they get here.
pdf_formfield* CJS_Field::FirstFieldByName(CRF_Document* document, const vl_widestring& name) {
  pdf_interform* form = CJS_FieldPdfForm(document);
  if (!form) return nullptr;
  const pdf_field_tree_node* node =
      name.is_empty() ? form->get_field_tree().get_root() : form->get_field_tree().find_node(name);
  int32_t index = 0;
  return node ? pdf_field_tree_node::get_field_at(node, index) : nullptr;
}

pdf_formcontrol* CJS_Field::SelectedControl(pdf_formfield* field) const {
  return CJS_SelectedControlOf(field, widgetIndex_);
}

bool CJS_Field::IsSignatureLocked() const { return CJS_IsFieldSignatureLocked(GetDocument(), name_); }

void CJS_Field::QueueChange(int kind, const QVariant& value) {
  CJS_Document* document = GetDocumentObject();
  if (!document) return;
  auto change = std::make_unique<CJS_DelayedFieldChange>();
  change->kind = kind;
  change->controlIndex = widgetIndex_;
  // The change carries the name and index, not a field pointer, because the field may be gone by
  // the time the change is applied.
  change->fieldName = name_;
  change->value = value;
  document->AddDelayedChange(std::move(change));
}

// ---- refresh

void CJS_Field::RefreshFieldWidgets(CRF_Document* document, pdf_formfield* field, bool regenerate) {
  CRF_InterForm* form = CJS_FieldForm(document);
  if (!form || !field) return;
  QList<CRF_Widget*> widgets;
  form->GetFieldWidgets(field, widgets);
  // Without regeneration the widgets keep their appearance and are only repainted, which is enough
  // when nothing but their flags changed.
  if (regenerate) {
    const int32_t type = field->get_field_type();
    const bool withText = type == pdf_formfield::type_combo_box || type == pdf_formfield::type_text;
    for (CRF_Widget* widget : widgets) {
      if (withText) {
        vl_widestring text;
        bool formatted = false;
        const bool applied = form->OnFormat(field, text, formatted);
        // The formatted text is passed only if OnFormat supplied one; null is passed when there is
        // no formatted text to show.
        widget->ResetFieldAppearance(applied ? &text : nullptr, true);
      } else {
        widget->ResetFieldAppearance(nullptr, false);
      }
    }
  }
  // A field can have many widgets in one document, so the documents already repainted are
  // remembered and each is updated once.
  QList<CRF_Document*> repainted;
  for (CRF_Widget* widget : widgets) {
    CRF_Document* owner = widget->GetDocument();
    if (owner && !repainted.contains(owner)) {
      owner->UpdateAllPageViews();
      repainted.append(owner);
    }
  }
  document->MarkModified();
}

void CJS_Field::RefreshOneWidget(CRF_Document* document, pdf_formcontrol* control, bool regenerate) {
  CRF_InterForm* form = CJS_FieldForm(document);
  CRF_Widget* widget = form && control ? form->GetWidget(control) : nullptr;
  // A control without a widget ends the call here, so the document is not marked as modified
  // either.
  if (!widget) return;
  if (regenerate) {
    pdf_formfield* field = control->get_field();
    const int32_t type = field ? field->get_field_type() : 0;
    vl_widestring text;
    bool formatted = false;
    // OnFormat is called for combo-box and text fields only, as the type test comes first.
    const bool applied = (type == pdf_formfield::type_combo_box || type == pdf_formfield::type_text) &&
                         form->OnFormat(field, text, formatted);
    // Formatted text is handed over here too, but with false as the second argument, where the
    // whole-field refresh passes true for text and combo-box fields.
    widget->ResetFieldAppearance(applied ? &text : nullptr, false);
  }
  if (CRF_Document* owner = widget->GetDocument()) owner->UpdateAllPageViews();
  document->MarkModified();
}

// ---- field-level operations

namespace {

// Visits the controls a per-widget operation works on: every control for
// index -1, else that one; false when the index is past the controls (the
// walk over later fields stops there).
template <typename Visit>
bool ForEachTargetControl(pdf_formfield* field, int index, Visit visit) {
  if (index == -1) {
    for (int32_t i = 0; i < field->count_controls(); ++i)
      if (pdf_formcontrol* control = field->get_control(i)) visit(control);
    return true;
  }
  // The -2 that ReadBoundName gives for other negative indices ends up here, so such a name
  // changes nothing.
  if (index < 0 || index >= field->count_controls()) return false;
  if (pdf_formcontrol* control = field->get_control(index)) visit(control);
  return true;
}

// Per-widget change with the regeneration rule of the appearance writers.
template <typename Change>
void ChangeWidgets(CRF_Document* document, const vl_widestring& name, int index, bool regenerate, Change change) {
  CRF_InterForm* form = CJS_FieldForm(document);
  if (!form) return;
  std::vector<pdf_formfield*> fields;
  CJS_Field::CollectFieldsByName(document, name, fields);
  for (pdf_formfield* field : fields) {
    bool any = false;
    const bool inRange = ForEachTargetControl(field, index, [&](pdf_formcontrol* control) {
      CRF_Widget* widget = form->GetWidget(control);
      // The change callback returns false when the widget already has the wanted state. It then
      // counts as untouched: no regeneration, no repaint and no modified mark.
      if (!widget || !change(widget, control)) return;
      any = true;
      // With one widget chosen the refresh happens at once. For index -1 it waits until the
      // field's controls have all been changed, so that the field is refreshed once and not once
      // per widget.
      if (index != -1) {
        if (regenerate) {
          CJS_Field::RefreshOneWidget(document, control, true);
        } else {
          if (CRF_Document* owner = widget->GetDocument()) owner->UpdateAllPageViews();
          document->MarkModified();
        }
      }
    });
    // Fields handled before this point keep their change. With three fields of 3, 1 and 3 controls
    // and index 2, the first is changed, the second ends the walk and the third is not reached.
    if (!inRange) return;
    if (index == -1 && any) CJS_Field::RefreshFieldWidgets(document, field, regenerate);
  }
}

int WidgetFlags(pdf_formcontrol* control) {
  return pdf_object_dictionary::get_integer(control->get_widget(), "F");
}

// The result tells ChangeWidgets whether a refresh is due. Equal flags are not written, so setting
// the same state again leaves the document unmodified.
bool WriteWidgetFlags(pdf_formcontrol* control, int flags) {
  if (flags == WidgetFlags(control)) return false;
  pdf_object_dictionary::set_at_integer(control->get_widget(), "F", flags);
  pdf_object::set_modified(control->get_widget());
  return true;
}

// The position in the table is the code, and it is compared with what GetBorderStyle returns, so
// the order must not change. An unknown name gives -1, and SetBorderStyle then does nothing.
int BorderStyleCode(const vl_bytestring& text) {
  static const char* const names[] = {"solid", "dashed", "beveled", "inset", "underline"};
  for (int i = 0; i < 5; ++i)
    if (text.view() == vl_bytestring_view(names[i])) return i;
  return -1;
}

}  // namespace

// Works on the PDF annotation flags 1 (invisible), 2 (hidden), 4 (print) and 32 (no view), leaving
// other bits alone. Starting from 6, code 0 gives 4, code 1 gives 6, code 2 gives 0 and code 3
// gives 36. An unknown code returns the flags unchanged, so WriteWidgetFlags reports no change.
int CJS_DisplayFlags(int flags, int code) {
  switch (code) {
    case 0: return (flags & ~(1 | 2 | 32)) | 4;
    case 1: return (flags & ~(1 | 32)) | 2 | 4;
    case 2: return flags & ~(1 | 2 | 4 | 32);
    case 3: return (flags & ~2) | 4 | 32;
    default: return flags;
  }
}

void CJS_Field::SetBorderStyle(CRF_Document* document, const vl_widestring& name, int index,
                               const vl_bytestring& style) {
  const int code = BorderStyleCode(style);
  if (code < 0) return;
  ChangeWidgets(document, name, index, true, [&](CRF_Widget* widget, pdf_formcontrol*) {
    if (widget->GetBorderStyle() == code) return false;
    widget->SetBorderStyle(code);
    return true;
  });
}

void CJS_Field::SetLineWidth(CRF_Document* document, const vl_widestring& name, int index, int width) {
  ChangeWidgets(document, name, index, true, [&](CRF_Widget* widget, pdf_formcontrol*) {
    if (widget->GetBorderArrayWidth() == width) return false;
    widget->SetBorderWidth(width);
    return true;
  });
}

void CJS_Field::SetDisplay(CRF_Document* document, const vl_widestring& name, int index, int code) {
  // Each control's new flags are computed from its own current ones, so widgets of one field can
  // differ in their other bits.
  ChangeWidgets(document, name, index, false, [&](CRF_Widget*, pdf_formcontrol* control) {
    return WriteWidgetFlags(control, CJS_DisplayFlags(WidgetFlags(control), code));
  });
}

void CJS_FieldSetPrint(CRF_Document* document, const vl_widestring& name, int index, bool print) {
  ChangeWidgets(document, name, index, false, [&](CRF_Widget*, pdf_formcontrol* control) {
    const int flags = WidgetFlags(control);
    return WriteWidgetFlags(control, print ? flags | 4 : flags & ~4);
  });
}

void CJS_Field::SetRect(CRF_Document* document, const vl_widestring& name, int index, vl_float_rect rect) {
  // The corners may come in any order; the clipping and the emptiness test below rely on left <=
  // right and bottom <= top.
  if (rect.right < rect.left) std::swap(rect.left, rect.right);
  if (rect.top < rect.bottom) std::swap(rect.bottom, rect.top);
  ChangeWidgets(document, name, index, true, [&](CRF_Widget* widget, pdf_formcontrol* control) {
    // Clipped on a copy, because the widgets may lie on pages of different sizes and each needs
    // the full rectangle to start from.
    vl_float_rect clipped = rect;
    if (pdf_page* page = widget->GetPage()) {
      const vl_float_rect box = page->box;
      // The page box may have its sides swapped, hence the inner min and max. In a box from 0 to
      // 612, a rectangle from 600 to 700 becomes 600 to 612, while one from 700 to 800 becomes 700
      // to 612 and is refused below.
      clipped.left = std::max(clipped.left, std::min(box.left, box.right));
      clipped.right = std::min(clipped.right, std::max(box.left, box.right));
      clipped.bottom = std::max(clipped.bottom, std::min(box.bottom, box.top));
      clipped.top = std::min(clipped.top, std::max(box.bottom, box.top));
    }
    // Refuses a rectangle with no area left on the page. Written as a negated "less than" so that
    // a NaN coordinate is refused as well.
    if (!(clipped.left < clipped.right) || !(clipped.bottom < clipped.top)) return false;
    const vl_float_rect current = control->get_rect();
    if (current.left == clipped.left && current.right == clipped.right && current.bottom == clipped.bottom &&
        current.top == clipped.top)
      return false;
    pdf_object_dictionary::set_at_rect(control->get_widget(), "Rect", clipped);
    pdf_object::set_modified(control->get_widget());
    return true;
  });
}

void CJS_Field::SetCurrentValueIndices(CRF_Document* document, const vl_widestring& name,
                                       const std::vector<int>& list) {
  CRF_InterForm* form = CJS_FieldForm(document);
  if (!form) return;
  std::vector<pdf_formfield*> fields;
  CollectFieldsByName(document, name, fields);
  for (pdf_formfield* field : fields) {
    const int32_t type = field->get_field_type();
    if (type != pdf_formfield::type_combo_box && type != pdf_formfield::type_list_box) continue;
    // The multi-select bit of a PDF choice field, bit position 22. Without it only the first entry
    // of the list is considered, even if that entry turns out to be invalid.
    const bool multiple = (field->get_field_flags() & 2097152u) != 0;
    // The old selection goes first, so an empty list, or one with only invalid indices, leaves
    // this step's cleared state in place.
    field->clear_selection(true);
    for (size_t i = 0; i < list.size() && (i == 0 || multiple); ++i) {
      const int option = list[i];
      // Indices outside the options and options already selected are passed over. In a
      // multi-select field with four options, the list 2, 2, 9 selects option 2 once.
      if (option < 0 || option >= field->count_options() || field->is_item_selected(option)) continue;
      form->SelectFieldOption(field, option);
    }
    RefreshFieldWidgets(document, field, true);
  }
}

void CJS_Field::SetFieldValue(CRF_Document* document, const vl_widestring& name,
                              const std::vector<vl_widestring>& list) {
  CRF_InterForm* form = CJS_FieldForm(document);
  // The lock is tested again here because a put-off change can be applied after the signing that
  // locks the field.
  if (!form || list.empty() || CJS_IsFieldSignatureLocked(document, name)) return;
  std::vector<pdf_formfield*> fields;
  CollectFieldsByName(document, name, fields);
  for (pdf_formfield* field : fields) {
    // The walk also returns fields below the name, but a value is set only on a field of exactly
    // that full name. The name of a branch therefore changes nothing.
    if (field->get_full_name() != name) continue;
    const int32_t type = field->get_field_type();
    if (type != pdf_formfield::type_check_box && type != pdf_formfield::type_radio_button &&
        type != pdf_formfield::type_combo_box && type != pdf_formfield::type_list_box &&
        type != pdf_formfield::type_text)
      continue;
    int oldHw = 0;
    // Must be read before set_value: it is both the test for a real change and the old value in
    // the modification record.
    const vl_widestring oldValue = form->GetFormattedValue(field, oldHw);
    // The script's value is stored; the refresh below shows its formatted text.
    const vl_widestring& newValue = list.front();
    if (newValue == oldValue) continue;
    // A refused value leaves this field without a refresh and without a record, and the loop goes
    // on with the next one.
    if (field->set_value(newValue, false, true, false) == pdf_formfield::set_refused) continue;
    RefreshFieldWidgets(document, field, true);
    const int na = field->is_na() ? 1 : 0;
    const int isVoid = field->is_void() ? 1 : 0;
    int newHw = 0;
    vl_bytestring kind;
    // The record takes the value as the form formats it after the change, not the raw text from
    // the script.
    const vl_widestring shown = form->FormatFieldValue(field, kind, newHw);
    pdf_datetime now;
    now.set_now();
    const vl_widestring fullName = field->get_full_name();
    document->AddModifyRecord(nullptr, now, 1, 0, &fullName, &oldValue, na, isVoid, oldHw, &shown, na, isVoid, newHw,
                              vl_widestring());
  }
}

// The name is looked up again by the setter, so a change whose field went in the meantime finds
// nothing and has no effect. The QVariant must hold the type its kind expects: a byte array for
// the border style, a list for indices and rectangles, a string list for values.
void CJS_Field::ApplyDeferredChanges(CRF_Document* document, const CJS_DelayedFieldChange& change) {
  const vl_widestring& name = change.fieldName;
  const int index = change.controlIndex;
  switch (change.kind) {
    case CJS_FIELD_CHANGE_BORDER_STYLE:
      SetBorderStyle(document, name, index, vl_bytestring(change.value.toByteArray().constData()));
      break;
    // The selection belongs to the field and not to a widget, so the control index is not passed
    // on; the same goes for the value below.
    case CJS_FIELD_CHANGE_VALUE_INDICES: {
      std::vector<int> list;
      for (const QVariant& entry : change.value.toList()) list.push_back(entry.toInt());
      SetCurrentValueIndices(document, name, list);
      break;
    }
    case CJS_FIELD_CHANGE_DISPLAY:
      SetDisplay(document, name, index, change.value.toInt());
      break;
    case CJS_FIELD_CHANGE_HIDDEN:
      // Hidden is carried out as a display code: true is code 1, which sets the hidden and print
      // flags, and false is code 0, which clears hidden and keeps print set.
      SetDisplay(document, name, index, change.value.toBool() ? 1 : 0);
      break;
    case CJS_FIELD_CHANGE_LINE_WIDTH:
      SetLineWidth(document, name, index, change.value.toInt());
      break;
    case CJS_FIELD_CHANGE_RECT: {
      const QVariantList values = change.value.toList();
      // A list that does not have exactly four numbers is dropped without a change.
      if (values.size() == 4)
        SetRect(document, name, index,
                vl_float_rect(values[0].toFloat(), values[1].toFloat(), values[2].toFloat(), values[3].toFloat()));
      break;
    }
    case CJS_FIELD_CHANGE_VALUE: {
      std::vector<vl_widestring> list;
      for (const QString& text : change.value.toStringList()) list.push_back(CJS_ToWide(text));
      SetFieldValue(document, name, list);
      break;
    }
    default:
      break;
  }
}
