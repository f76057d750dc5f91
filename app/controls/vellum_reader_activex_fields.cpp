// The reader control's field and form-data slots.
#include <json/json.h>

#include <QDebug>
#include <QFileInfo>
#include <QMdiArea>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <string>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/rf_mod_records.h"

using namespace vrax;

namespace {

QString Bytes(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }

// The first terminal field under the name's node (empty: the form's first).
pdf_formfield* Lookup(CRF_Document* document, const QString& name) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetEngineForm() : nullptr;
  return engine ? engine->get_field(0, W(name)) : nullptr;
}

// The focused widget annotation, or null.
CRF_Widget* FocusedWidget(CRF_Document* document) {
  CRF_Annot* annot = document ? document->GetCurrentAnnot() : nullptr;
  if (!annot) return nullptr;
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  if (!(subtype == vl_bytestring_view("Widget"))) return nullptr;
  return static_cast<CRF_Widget*>(annot);
}

// Read as the reader window's import reads it (same depth limit).
bool IsJsonObjectText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
  Json::Value root;
  std::string errors;
  return parser->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors) && root.isObject();
}

CRF_Widget* FirstWidget(CRF_Document* document, pdf_formfield* field) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_formcontrol* control = field && field->count_controls() > 0 ? field->get_control(0) : nullptr;
  return form && control ? form->GetWidget(control) : nullptr;
}

// The value's specification is listed among the embedded files, so other
// readers (and the attachments panel) find the file.
void ListEmbeddedFile(pdf_document* pdf, pdf_object_dictionary* spec) {
  if (!pdf || !spec || spec->objnum == 0) return;
  pdf_embedded_files files(pdf);
  vl_array<pdf_object*> values;
  files.get_values(values);
  for (int32_t i = 0; i < values.get_size(); ++i)
    if (pdf_object::get_dict(values[i]) == spec) return;
  (void)files.add_file(spec);
}

// The field name a slot means: the given one, else the focused field's.
QString NameOrFocused(CRF_Document* document, const QString& name) {
  if (!name.isEmpty()) return name;
  CRF_Widget* widget = FocusedWidget(document);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? Q(field->get_full_name()) : QString();
}

}  // namespace

bool VellumReaderActiveX::CanFill(CRF_Document* document) const {
  if (!document || !window->editFormPermission) return false;
  if (pdf_document* pdf = document->GetPDFDocument(); pdf && pdf->get_file_status() != 0) return false;
  return document->ready && (document->GetPermissions() & (0x100u | 0x20u)) != 0;
}

bool VellumReaderActiveX::SetFieldValue(const QString& name, const QString& value) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFieldValue(%s, %s)", name.toUtf8().constData(), value.toUtf8().constData());
  return SetValue(name, value, QString());
}

bool VellumReaderActiveX::SetFieldValueEx(const QString& name, const QString& value,
                                          const QString& recordContext) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFieldValueEx(%s, %s, %s)", name.toUtf8().constData(),
              value.toUtf8().constData(), recordContext.toUtf8().constData());
  return SetValue(name, value, recordContext);
}

// The form layer's answer is the slot's: a name no field has changes
// nothing and leaves the modified flags as they were.
bool VellumReaderActiveX::SetValue(const QString& name, const QString& value, const QString& context) {
  CRF_Document* document = CurrentDocument(window);
  if (!CanFill(document)) return false;
  CRF_InterForm* form = document->GetInterForm(1);
  if (!form) return false;
  QString target = name;
  if (target.isEmpty()) {
    CRF_Widget* widget = FocusedWidget(document);
    if (!widget) return false;
    pdf_formfield* field = widget->GetFormField();
    document->SetFocusAnnot(nullptr);
    if (!field || field->get_kind() == pdf_formfield::kind_signature) return false;
    target = Q(field->get_full_name());
  } else {
    if (!Lookup(document, target)) return false;
    document->SetFocusAnnot(nullptr);
  }
  if (!form->SetFieldValue(W(target), W(value), context)) return false;
  document->SetChanged(1, 1);
  return true;
}

bool VellumReaderActiveX::SetFieldFileData(const QString& name, const QString& fileName,
                                           const QString& base64Data) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFieldFileData(%s, %s, %s)", name.toUtf8().constData(),
              fileName.toUtf8().constData(), base64Data.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  if (!CanFill(document)) return false;
  pdf_document* pdf = document->GetPDFDocument();
  CRF_Widget* widget = nullptr;
  pdf_formfield* field = nullptr;
  if (name.isEmpty()) {
    widget = FocusedWidget(document);
    field = widget ? widget->GetFormField() : nullptr;
  } else {
    field = Lookup(document, name);
    widget = FirstWidget(document, field);
    if (field && !widget) return false;
  }
  if (!pdf || !field || !widget || field->get_kind() != pdf_formfield::kind_file_select) return false;
  // A signed field's file is as much under the signature as any other value.
  if (CRF_InterForm* form = document->GetInterForm(1); !form || form->IsFieldSignatureLocked(field->get_full_name()))
    return false;
  // Strict decoding: a text that is not Base64 embeds nothing (a lenient
  // decoder would embed the bytes of its valid part).
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(base64Data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return false;
  const QByteArray bytes = *decoded;
  if (document->GetCurrentAnnot()) document->SetFocusAnnot(nullptr);

  vl_widestring oldName;
  pdf_object_dictionary* spec = pdf_as_dictionary(field->get_value_object());
  vl_memory_streamreader source(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), false);
  if (spec) {
    oldName = pdf_filespec::get_file_name_of(spec);
    pdf_filespec filespec(spec, nullptr, pdf);
    if (!filespec.embed_stream(W(fileName), &source)) return false;
    if (spec->objnum != 0 && !field->set_file_value(spec)) return false;
  } else {
    const uint32_t number = pdf_filespec::create_embedded_file(pdf);
    spec = number ? pdf_as_dictionary(pdf->get_indirect_object(number)) : nullptr;
    if (!spec) return false;
    pdf_filespec filespec(spec, nullptr, pdf);
    if (!filespec.embed_stream(W(fileName), &source) || !field->set_file_value(spec)) {
      // A failed embed leaves the document as it was.
      pdf_object_stream* stream = filespec.get_embedded_stream();
      const uint32_t streamNumber = stream ? stream->objnum : 0;
      pdf->release_last_added_object(number);
      if (streamNumber) pdf->release_last_added_object(streamNumber);
      return false;
    }
  }
  ListEmbeddedFile(pdf, spec);
  const vl_widestring fieldName = field->get_full_name();
  const vl_widestring newName = pdf_filespec::get_file_name_of(spec);
  const int na = field->is_na() ? 1 : 0, isVoid = field->is_void() ? 1 : 0;
  const int hw = field->has_handwriting_value() ? 1 : 0;
  pdf_datetime now;
  now.set_now();
  document->AddModifyRecord(nullptr, now, 1, 0, &fieldName, &oldName, na, isVoid, hw, &newName, na, isVoid,
                            hw, vl_widestring());
  widget->ResetAppearance();
  const QString fns = Q(widget->GetFNS());
  if (widget->IsDataField() && !fns.isEmpty() &&
      QFileInfo(fileName).suffix().toLower() == QLatin1String("csv")) {
    const QStringList names = fns.split(QLatin1Char(';'));
    QString text = QString::fromLocal8Bit(bytes);
    text.replace(QLatin1Char('\t'), QLatin1Char(','));
    const QStringList values = text.split(QLatin1Char(','));
    CRF_InterForm* form = document->GetInterForm(1);
    for (int i = 0; form && i < std::min(names.size(), values.size()); ++i)
      if (!names[i].isEmpty()) form->SetFieldValue(W(names[i]), W(values[i]));
  }
  document->SetChanged(1, 1);
  return true;
}

QString VellumReaderActiveX::GetFieldValue(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFieldValue(%s)", name.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  const QString target = NameOrFocused(document, name);
  if (!form || target.isEmpty()) return QString();
  vl_bytestring kind;
  int handwriting = 0;
  return Q(form->GetFormattedValueByName(W(target), kind, handwriting));
}

QString VellumReaderActiveX::GetFieldType(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFieldType(%s)", name.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  const QString target = NameOrFocused(document, name);
  if (!form || target.isEmpty()) return QString();
  vl_bytestring kind;
  int handwriting = 0;
  form->GetFormattedValueByName(W(target), kind, handwriting);
  return Bytes(kind);
}

QString VellumReaderActiveX::GetCurrentFieldName() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetCurrentFieldName()");
  return NameOrFocused(CurrentDocument(window), QString());
}

bool VellumReaderActiveX::SelectField(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SelectField(%s)", name.toUtf8().constData());
  return window->SelectField(name);
}

QString VellumReaderActiveX::GetAllFieldNames() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetAllFieldNames()");
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!form) return QString();
  QList<vl_widestring> names;
  form->GetAllFieldNames(names);
  Json::Value list(Json::arrayValue);
  for (const vl_widestring& name : names) list.append(Q(name).toStdString());
  Json::StyledWriter writer;
  return QString::fromStdString(writer.write(list));
}

QString VellumReaderActiveX::GetFieldStates() {
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldStates() : QString();
}

QString VellumReaderActiveX::GetFormData() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFormData()");
  CRF_Document* document = CurrentDocument(window);
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QString();
  const QString name = !document->fileURL.is_empty() ? QUrl(Q(document->fileURL)).fileName()
                                                     : QFileInfo(Q(document->path)).fileName();
  return Bytes(BuildFormDataXml(pdf, W(name)));
}

// The import answers nothing, so the two refusals a page can tell apart
// are checked here: no reader window, and text that is not a JSON object.
bool VellumReaderActiveX::SetFormData(const QString& formData) {
  RF_WriteLog(RF_LOG_READER, "SetFormData()");
  if (!window || !IsJsonObjectText(formData)) return false;
  window->SetFormData(formData);
  return true;
}

bool VellumReaderActiveX::SetFormDataEx(const QString& formData, const QString& context) {
  RF_WriteLog(RF_LOG_READER, "SetFormDataEx()");
  if (!window || !IsJsonObjectText(formData)) return false;
  window->SetFormDataEx(formData, context);
  return true;
}

QString VellumReaderActiveX::GetModifiedData() {
  CRF_Document* document = CurrentDocument(window);
  return document ? Bytes(document->GetModifyRecordsJson()) : QString();
}

bool VellumReaderActiveX::IsFieldReadOnly(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFieldReadOnly(%s)", name.toUtf8().constData());
  pdf_formfield* field = Lookup(CurrentDocument(window), name);
  return field && (field->get_field_flags() & 1u);
}

// Kept as the page expects it: no record, the modified flag untouched.
void VellumReaderActiveX::SetFieldReadOnly(const QString& name, bool readOnly) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFieldReadOnly(%s, %s)", name.toUtf8().constData(), TrueFalse(readOnly));
  CRF_Document* document = CurrentDocument(window);
  if (!CanFill(document)) return;
  pdf_formfield* field = Lookup(document, name);
  CRF_InterForm* form = document->GetInterForm(1);
  if (!field || !form || form->IsFieldSignatureLocked(field->get_full_name()) == 1) return;
  field->set_read_only(readOnly);
}

bool VellumReaderActiveX::IsFieldNA(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFieldNA(%s)", name.toUtf8().constData());
  pdf_formfield* field = Lookup(CurrentDocument(window), name);
  return field && field->is_na();
}

void VellumReaderActiveX::SetFieldNA(const QString& name, bool flag, const QString& reason) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFieldNA(%s, %s, %s)", name.toUtf8().constData(), TrueFalse(flag),
              reason.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  if (!CanFill(document)) return;
  if (pdf_formfield* field = Lookup(document, name))
    document->GetInterForm(1)->SetFieldNA(field, flag, W(reason));
}

bool VellumReaderActiveX::IsFieldVoid(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFieldVoid(%s)", name.toUtf8().constData());
  pdf_formfield* field = Lookup(CurrentDocument(window), name);
  return field && field->is_void();
}

void VellumReaderActiveX::SetFieldVoid(const QString& name, bool flag, const QString& reason) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFieldVoid(%s, %s, %s)", name.toUtf8().constData(), TrueFalse(flag),
              reason.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  if (!CanFill(document)) return;
  if (pdf_formfield* field = Lookup(document, name))
    document->GetInterForm(1)->SetFieldVoid(field, flag, W(reason));
}

bool VellumReaderActiveX::IsFormCompleted() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFormCompleted()");
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetEngineForm() : nullptr;
  const bool complete = engine && engine->are_fields_complete();
  qDebug().noquote() << QStringLiteral("IsFormCompleted = ") + QLatin1String(TrueFalse(complete));
  return complete;
}

bool VellumReaderActiveX::IsFieldLocked(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFieldLocked(%s)", name.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form && form->IsFieldSignatureLocked(W(name)) == 1;
}

QString VellumReaderActiveX::GetFieldsJson() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFieldsJson()");
  CRF_Document* document = FrameDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldsJson() : QString();
}

QString VellumReaderActiveX::GetExportFieldsJson() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetExportFieldsJson()");
  CRF_Document* document = FrameDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetExportFieldsJson() : QString();
}

QString VellumReaderActiveX::GetFieldJson(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFieldJson(%s)", name.toUtf8().constData());
  if (name.isEmpty()) return QString();
  CRF_Document* document = FrameDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldInfoJson(W(name)) : QString();
}

QString VellumReaderActiveX::GetModRecords() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetModRecords()");
  CRF_Document* document = FrameDocument(window);
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  return pdf ? Bytes(RF_ExportModRecordsXml(pdf)) : QString();
}

void VellumReaderActiveX::SetCookie(const QString& cookie) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetCookie(###)");
  window->cookie = cookie;
}

QString VellumReaderActiveX::GetExportName(const QString& name) {
  RF_WriteLog(RF_LOG_READER, "GetExportName(%s)", name.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
  pdf_formfield* field = config ? Lookup(document, name) : nullptr;
  if (!field) return QString();
  const vl_widestring fullName = field->get_full_name();
  if (!config->FindField(fullName)) return QString();
  const QString exportName = Q(config->GetFieldAttribute(fullName, "exportName"));
  return exportName.isEmpty() ? Q(fullName) : exportName;
}

QString VellumReaderActiveX::GetAltName(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetAltName(%s)", name.toUtf8().constData());
  pdf_formfield* field = Lookup(CurrentDocument(window), name);
  return field ? Q(field->get_alternate_name()) : QString();
}

bool VellumReaderActiveX::ImportHistoryFormData() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "ImportHistoryFormData()");
  return window->ImportHistoryFormData() != 0;
}

void VellumReaderActiveX::SetFileNameMapping(const QString& name, const QString& fileName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFileNameMapping(%s, %s)", name.toUtf8().constData(),
              fileName.toUtf8().constData());
  window->fileNameMap.insert(name, fileName);
}

void VellumReaderActiveX::ActiveDocument(const QString& name) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ActiveDocument(%s)", name.toUtf8().constData());
  const QString fileName = window->fileNameMap.value(name, name);
  for (CRF_Document* document : window->documents) {
    if (QFileInfo(Q(document->path)).fileName() != fileName) continue;
    if (VellumMdiSubWindow* sub = window->FindSubWindowByDocument(document)) {
      window->MdiArea()->setActiveSubWindow(sub);
      return;
    }
  }
}

void VellumReaderActiveX::SetCurrentFileName(const QString& fileName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetCurrentFileName(%s)", fileName.toUtf8().constData());
  window->currentFileName = fileName;
}

QString VellumReaderActiveX::GetCurrentFileName() {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetCurrentFileName()");
  CRF_Document* document = FrameDocument(window);
  return document ? QFileInfo(Q(document->path)).fileName() : QString();
}

void VellumReaderActiveX::SetDomainMapping(const QString& host, const QString& mappedHost) {
  RF_WriteLog(RF_LOG_READER, "SetDomainMapping(%s, %s)", host.toUtf8().constData(),
              mappedHost.toUtf8().constData());
  if (CRF_App* app = RF_GetApp(); app && !host.isEmpty()) app->domainMapping.insert(host, mappedHost);
}

QString VellumReaderActiveX::GetDomainMapping(const QString& host) {
  RF_WriteLog(RF_LOG_READER, "GetDomainMapping(%s)", host.toUtf8().constData());
  const CRF_App* app = RF_GetApp();
  return app && !host.isEmpty() ? app->domainMapping.value(host) : QString();
}
