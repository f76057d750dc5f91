// What a user's change through a widget commits: a typed or chosen value, a
// check change, a cleared selection, the checked-by-user stamp; and the
// review list a review signature writes.
#include <QList>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/rf_reader.h"

namespace {

// Carries a user's change from a widget into its field. The commit methods share one order: refuse
// a field that is missing, has no form or is locked by a signature, read the old formatted value,
// change the field, then pass the old value to the form for recording. The checked stamp has the
// same refusal but refreshes the field's widgets instead of recording a change. The review list
// goes into the private dictionary with a snapshot of each named field's present value, and also
// updates the form's extra fields.
constexpr uint32_t kRichText = 0x2000000;

QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// If no string object can be made, the key keeps whatever it held before.
void SetText(pdf_object_dictionary* dict, const char* key, const vl_widestring& text) {
  if (pdf_object_string* value = pdf_object_string::create_from_unicode(text.view()))
    (void)pdf_object_dictionary::set_at(dict, key, value);
}

}  // namespace

vl_widestring RF_HtmlToPlainText(const vl_widestring& html, const vl_widestring& fieldName) {
  const QString text = RF_RichTextPlainText(ToQString(html), 0, ToQString(fieldName));
  if (text.isEmpty()) return {};
  return RF_QStringToWideString(text);
}

// True means the field was open to editing, not that the value was taken: the setters' results are
// dropped, and a script may still refuse the input.
bool CRF_Widget::CommitValue(const vl_widestring& input) {
  pdf_formfield* field = GetField();
  if (!field || !interForm || interForm->IsFieldSignatureLocked(field->get_full_name())) return false;
  int oldHandwriting = 0;
  // Has to be read before the field changes, since the record at the end needs the value from
  // before the edit.
  const vl_widestring old = interForm->GetFormattedValue(field, oldHandwriting);
  // What the user entered is stored; the format script's text only reaches
  // the appearance, which the notification regenerates.
  const vl_widestring& value = input;
  // An unchanged value counts as success but stops here, with no store, no notification and no
  // record.
  if (value == old) return true;
  // The notification runs the keystroke-commit and validate scripts, which
  // may refuse; the record then finds no change.
  if (field->get_field_flags() & kRichText) {
    (void)RF_SetRichAndPlainValue(field, value, RF_HtmlToPlainText(value, field->get_full_name()));
  } else {
    (void)field->set_value(value, false, true, false);
  }
  interForm->RecordFieldChange(field, old, oldHandwriting);
  return true;
}

bool CRF_Widget::SetDefaultAndCommit(const vl_widestring& value) {
  pdf_formfield* field = GetField();
  if (!field) return false;
  (void)field->set_value(value, true, false, false);
  // The result is that of the commit alone; whether the default could be written isn't reported.
  return CommitValue(value);
}

// The widget's control is turned into its index within the field, which is how the engine is told
// which button to change. Unlike CommitValue there is no early return for an unchanged state, so
// the record is called each time.
bool CRF_Widget::CommitCheckState(bool checked) {
  pdf_formfield* field = GetField();
  if (!field || !interForm || interForm->IsFieldSignatureLocked(field->get_full_name())) return false;
  int oldHandwriting = 0;
  const vl_widestring old = interForm->GetFormattedValue(field, oldHandwriting);
  (void)field->check_control(field->get_control_index(GetFormControl()), checked, true);
  interForm->RecordFieldChange(field, old, oldHandwriting);
  return true;
}

bool CRF_Widget::CommitClearSelection() {
  pdf_formfield* field = GetField();
  if (!field || !interForm || interForm->IsFieldSignatureLocked(field->get_full_name())) return false;
  int oldHandwriting = 0;
  const vl_widestring old = interForm->GetFormattedValue(field, oldHandwriting);
  (void)field->clear_selection(true);
  interForm->RecordFieldChange(field, old, oldHandwriting);
  return true;
}

bool CRF_Widget::SetUserChecked(bool checked) {
  pdf_formfield* field = GetField();
  if (!field || !interForm || interForm->IsFieldSignatureLocked(field->get_full_name())) return false;
  // Keeps an existing stamp intact: checking a field that is already checked doesn't replace the
  // first user and time.
  if (field->is_checked() == checked) return true;
  if (checked) {
    CRF_Document* document = GetDocument();
    // Without a document or reader the stamp still gets its time, with an empty user ID and name.
    CRF_Reader* reader = document ? document->GetReader() : nullptr;
    pdf_datetime now;
    now.set_now();
    field->set_checked(true, reader ? reader->GetUserID() : vl_widestring(),
                       reader ? reader->GetUserName() : vl_widestring(), RF_PdfDateText(now));
  } else {
    // Unchecking passes empty values, so no user or date goes along with the cleared state.
    field->set_checked(false, vl_widestring(), vl_widestring(), vl_bytestring());
  }
  const int type = field->get_field_type();
  // The stamp belongs to the field: every widget of it shows it (a kid
  // widget of the same field would otherwise stay unmarked).
  QList<CRF_Widget*> widgets;
  interForm->GetFieldWidgets(field, widgets);
  // Makes sure this widget is refreshed even if the form's list lacks it, and not twice if the
  // list has it.
  if (!widgets.contains(this)) widgets.append(this);
  // Check boxes and radio buttons have an appearance per state and take one of the two button
  // routes below; other field types only get their background applied.
  const bool button = type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button;
  for (CRF_Widget* widget : widgets) {
    // A button with its own state streams keeps its pictures: the checked
    // colour goes under them instead of a rebuild from "MK".
    if (button && widget->HasOwnStateAppearance())
      widget->ApplyBackgroundToStateAppearances();
    else if (button)
      widget->ResetAppearance();
    else
      widget->ApplyBackgroundToAppearance();
  }
  return true;
}

// Each item does two things: it creates or updates the form's extra field of that name, and it
// adds an entry to the list. Two items with the same name therefore share one extra field, where
// the later one's texts win, but still get an entry each. No items at all removes "REVIEW".
void CRF_Widget::SetReviewList(const QList<QVariantMap>& items) {
  pdf_formfield* field = GetField();
  if (!field || !interForm) return;
  if (items.isEmpty()) {
    if (pdf_object_dictionary* own = field->get_private_dict())
      if (pdf_object_dictionary::key_exist(own, "REVIEW")) (void)pdf_object_dictionary::remove_at(own, "REVIEW");
    return;
  }
  pdf_object_dictionary* own = field->get_or_create_private_dict();
  pdf_object_array* list = own ? pdf_new_array() : nullptr;
  // The new array replaces whatever "REVIEW" held, a single reviewed field included. It is
  // attached first and filled in place, so a return from inside the loop leaves the entries added
  // so far.
  if (!list || !pdf_object_dictionary::set_at(own, "REVIEW", list)) return;
  pdf_interform* engineForm = interForm->GetEngineForm();
  for (const QVariantMap& item : items) {
    const vl_widestring name = RF_QStringToWideString(item.value(QStringLiteral("name")).toString());
    const vl_widestring altName = RF_QStringToWideString(item.value(QStringLiteral("alt_name")).toString());
    const vl_bytestring type = RF_QStringToWideString(item.value(QStringLiteral("type")).toString()).to_local();

    pdf_object_dictionary* extra = engineForm ? engineForm->find_extra_field(name) : nullptr;
    if (!extra && engineForm) {
      if (pdf_object_dictionary* fresh = pdf_new_dictionary()) {
        // The name must be set before the dictionary is added, because the lookup that follows
        // finds it by name.
        SetText(fresh, "Name", name);
        engineForm->add_extra_field(fresh);
        extra = engineForm->find_extra_field(name);
      }
    }
    if (extra) {
      SetText(extra, "Name", name);
      SetText(extra, "AltName", altName);
      (void)pdf_object_dictionary::set_at_string(extra, "FieldType", type);
      pdf_private_dict::set_text(extra, "CodeName", RF_QStringToWideString(item.value(QStringLiteral("code_name")).toString()));
      // Two parallel lists matched by index. Both get a string for each pair, empty if its key is
      // missing, so they stay in step.
      pdf_text_list codes, titles;
      for (const QVariant& code : item.value(QStringLiteral("codes")).toList()) {
        const QVariantMap pair = code.toMap();
        (void)codes.add(RF_QStringToWideString(pair.value(QStringLiteral("code")).toString()));
        (void)titles.add(RF_QStringToWideString(pair.value(QStringLiteral("title")).toString()));
      }
      pdf_private_dict::set_code_list(extra, codes, titles);
      pdf_private_dict::set_ds_name(extra, RF_QStringToWideString(item.value(QStringLiteral("ds_name")).toString()));
      pdf_private_dict::set_ds_data(extra, RF_QStringToWideString(item.value(QStringLiteral("ds_data")).toString()));
    }

    pdf_object_dictionary* entry = pdf_new_dictionary();
    if (!entry) return;
    int oldHandwriting = 0;
    // The value at the time of the review. The proposed one goes only into the entry as
    // "ReviewVal"; the field itself isn't changed here.
    const vl_widestring oldValue = interForm->GetFormattedValueOfName(name, oldHandwriting);
    // GetReviewFieldNames reads this key, and an entry with an empty name is left out of its
    // result.
    SetText(entry, "Name", name);
    SetText(entry, "AltName", altName);
    (void)pdf_object_dictionary::set_at_string(entry, "FieldType", type);
    SetText(entry, "OldVal", oldValue);
    (void)pdf_object_dictionary::set_at_boolean(entry, "OldHW", oldHandwriting != 0);
    SetText(entry, "ReviewVal", RF_QStringToWideString(item.value(QStringLiteral("value")).toString()));
    if (!pdf_object_array::add_object(list, entry)) return;
  }
}
