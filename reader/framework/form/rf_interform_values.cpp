// Values and marks set from outside the viewer: a value by field name, the
// N/A and void marks, an option by index; and the recording step every
// committed change shares. A field that a signature locks refuses them all,
// and every record is kept under the resolved field's own full name.
#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/rf_reader.h"

namespace {

constexpr uint32_t kRichText = 0x2000000;

// The N/A or void mark changed, with its record (the value as both sides).
template <typename Read, typename Write>
void SetMark(CRF_InterForm* form, pdf_formfield* field, bool state, const vl_widestring& reason, bool voidMark,
             Read read, Write write) {
  CRF_Document* document = form->GetDocument();
  if (!field || !document || read(field) == state) return;
  const vl_widestring name = field->get_full_name();
  // A signed field's marks are as much under the signature as its value.
  if (form->IsFieldSignatureLocked(name)) return;
  CRF_ModifyRecordContext context;
  RF_InitRecordContext(document->GetReader(), nullptr, context);
  pdf_datetime now;
  now.set_now();
  write(field, state, reason, context.user_id, context.user_name, RF_PdfDateText(now));
  const int na = field->is_na() ? 1 : 0, isVoid = field->is_void() ? 1 : 0;
  const int oldNA = voidMark ? na : !na, oldVoid = voidMark ? !isVoid : isVoid;
  int handwriting = 0;
  const vl_widestring value = form->GetFormattedValue(field, handwriting);
  document->AddModifyRecord(&context, now, 0, 0, &name, &value, oldNA, oldVoid, handwriting, &value, na, isVoid,
                            handwriting, reason);
}

}  // namespace

bool CRF_InterForm::RecordFieldChange(pdf_formfield* field, const vl_widestring& oldValue, int oldHandwriting,
                                      const CRF_ModifyRecordContext* context, int autoFill) {
  if (!field || !document) return false;
  // A change made once the document is ready is the user's: an opening
  // calculation's result in the same field counts from now on.
  if (document->ready && !document->unconfirmedObjects.empty()) {
    if (const pdf_object_dictionary* dict = field->get_field_dict()) document->unconfirmedObjects.erase(dict->objnum);
    for (int32_t i = 0; i < field->count_controls(); ++i)
      if (const pdf_formcontrol* control = field->get_control(i); control && control->get_widget())
        document->unconfirmedObjects.erase(control->get_widget()->objnum);
  }
  // The viewer's drawings of the field's widgets become the document's:
  // the changed field is saved and judged with the appearances it shows.
  if (pdf_document* pdfDocument = document->ready ? document->GetPDFDocument() : nullptr)
    for (int32_t i = 0; i < field->count_controls(); ++i)
      if (const pdf_formcontrol* control = field->get_control(i); control && control->get_widget())
        pdfDocument->confirm_viewer_drawing(control->get_widget()->objnum);
  // Both marks from one look at the field's state entry.
  const pdf_formfield::marks marks = field->read_marks();
  const int na = marks.na ? 1 : 0, isVoid = marks.is_void ? 1 : 0;
  int handwriting = 0;
  const vl_widestring value = GetFormattedValue(field, handwriting);
  const vl_widestring name = field->get_full_name();
  // A handwriting value came or went: its "Lock" names with it.
  if (handwriting != oldHandwriting) {
    QMutexLocker locker(&formLock);
    passLocks.reset();
  }
  if (value == oldValue && handwriting == oldHandwriting) return false;
  if (name.is_empty()) return true;
  pdf_datetime now;
  now.set_now();
  document->AddModifyRecord(context, now, 1, autoFill, &name, &oldValue, na, isVoid, oldHandwriting, &value, na, isVoid,
                            handwriting, vl_widestring());
  return true;
}

int CRF_InterForm::SetFieldValue(const vl_widestring& name, const vl_widestring& input, const QString& contextJson) {
  return SetFieldValue(name, input, contextJson, KnownValue());
}

int CRF_InterForm::SetFieldValue(const vl_widestring& name, const vl_widestring& input, const QString& contextJson,
                                 const KnownValue& known) {
  pdf_interform* engineForm = GetPDFInterForm();
  // The first field at or under the name (null when there is none): one lookup.
  pdf_formfield* field = engineForm ? engineForm->get_field(0, name) : nullptr;
  if (!field || field->get_field_type() == pdf_formfield::type_signature) return 0;
  // The lock and the record go by the field's own name: a parent's or an
  // empty name must not pass a lock or change a field unrecorded.
  if (IsFieldSignatureLocked(field->get_full_name())) return 0;
  int oldHandwriting = known.handwriting;
  const vl_widestring old = field == known.field ? known.value : GetFormattedValue(field, oldHandwriting);
  // The value given is stored; its formatted text is only shown.
  const vl_widestring& value = input;
  if (value == old) return 1;
  pdf_formfield::set_result result;
  if (field->get_field_flags() & kRichText) {
    // One parse of the HTML: the plain value's, read at the first widget's
    // font size, is the one its appearance then draws.
    const RF_RichTextReuse reuse;
    CRF_Widget* widget = field->count_controls() > 0 ? GetWidget(field->get_control(0)) : nullptr;
    const QString html = QString::fromUtf16(value.c_str(), value.get_length());
    const vl_widestring fieldName = field->get_full_name();
    const QString plain = RF_RichTextPlainText(html, widget ? widget->GetFontSize() : 0,
                                               QString::fromUtf16(fieldName.c_str(), fieldName.get_length()));
    result = RF_SetRichAndPlainValue(field, value, plain.isEmpty() ? vl_widestring() : RF_QStringToWideString(plain));
  } else {
    result = field->set_value(value, false, true, false);
  }
  CRF_ModifyRecordContext context;
  const CRF_ModifyRecordContext* recordContext = &context;
  if (known.context && contextJson.isEmpty()) {
    recordContext = known.context;
  } else {
    const QByteArray json = contextJson.toUtf8();
    RF_ParseRecordContextJson(document ? document->GetReader() : nullptr, json.isEmpty() ? nullptr : json.constData(),
                              context);
  }
  // A value set from a host page or a script is as unsaved as a typed one:
  // without the mark the save writes nothing and closing does not ask, and
  // the value and its record are lost. Before the document is ready (an
  // open script, a preview's samples) the change stays silent: it is
  // noted as changed, and nobody is told.
  if (RecordFieldChange(field, old, oldHandwriting, recordContext)) {
    if (document->ready) document->SetChanged(1, 1);
    else document->changed = 1;
  }
  return int(result);
}

void CRF_InterForm::SetFieldNA(pdf_formfield* field, bool state, const vl_widestring& reason) {
  SetMark(
      this, field, state, reason, false, [](pdf_formfield* f) { return f->is_na(); },
      [](pdf_formfield* f, bool s, const vl_widestring& r, const vl_widestring& id, const vl_widestring& user,
         const vl_bytestring& time) { f->set_na(s, r, id, user, time); });
}

void CRF_InterForm::SetFieldVoid(pdf_formfield* field, bool state, const vl_widestring& reason) {
  SetMark(
      this, field, state, reason, true, [](pdf_formfield* f) { return f->is_void(); },
      [](pdf_formfield* f, bool s, const vl_widestring& r, const vl_widestring& id, const vl_widestring& user,
         const vl_bytestring& time) { f->set_void(s, r, id, user, time); });
}

void CRF_InterForm::SelectFieldOption(pdf_formfield* field, int index) {
  if (!field || IsFieldSignatureLocked(field->get_full_name())) return;
  int oldHandwriting = 0;
  const vl_widestring old = GetFormattedValue(field, oldHandwriting);
  const CRF_DataSpecField* spec = GetSpecCodes(field);
  if (spec && !spec->codes.empty()) {
    const bool inRange = index >= 0 && size_t(index) < spec->codes.size();
    (void)field->set_value(inRange ? spec->codes[size_t(index)] : vl_widestring(), false, true, false);
  } else {
    (void)field->set_item_selection(index, true, true);
  }
  RecordFieldChange(field, old, oldHandwriting);
}
