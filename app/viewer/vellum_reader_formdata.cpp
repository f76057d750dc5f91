// The host's form data on the reader window: values set from JSON or from a
// map (each leaving the trail a typed value leaves), field descriptions and
// records as text, masking, selecting, showing and typing into fields,
// scanner input, the document area's mode and the script alert box.
#include <QApplication>
#include <QMdiArea>
#include <QTabBar>
#include <QWidget>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

#include <json/json.h>

#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_frame.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

constexpr uint32_t kRichText = 0x2000000;
constexpr uint32_t kReturnKey = 0x01000004;  // Qt::Key_Return

vl_widestring WideFromUtf8(const std::string& text) {
  return vl_widestring::from_utf8(text.data(), static_cast<int32_t>(text.size()));
}

// The host's JSON text; nesting is bounded, comments are dropped.
bool ParseHostJson(const QString& json, Json::Value& root) {
  const QByteArray bytes = json.toUtf8();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
  std::string errors;
  return parser->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
}

}  // namespace

// ---- shared steps ----------------------------------------------------------------------------

vl_widestring VellumReader::JsonValueText(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue: return WideFromUtf8(std::to_string(value.asInt64()));
    case Json::uintValue: return WideFromUtf8(std::to_string(value.asUInt64()));
    case Json::realValue: return RF_QStringToWideString(RF_ShortestNumberText(value.asDouble()));
    case Json::stringValue: return WideFromUtf8(value.asString());
    default: return vl_widestring();  // null, booleans, arrays and objects clear the field
  }
}

bool VellumReader::AdmitsHostValues(CRF_Document* document) const {
  if (!document || !editFormPermission) return false;
  pdf_document* pdf = document->GetPDFDocument();
  if (pdf && pdf->get_file_status() != 0) return false;
  if (!document->ready) return false;
  return (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
}

pdf_formfield* VellumReader::FindFirstField(CRF_InterForm* form, const vl_widestring& name) {
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine || name.is_empty() || !engine->get_field_tree().find_node(name)) return nullptr;
  return engine->get_field(0, name);
}

bool VellumReader::ApplyFieldValue(CRF_InterForm* form, pdf_formfield* field, const vl_widestring& text,
                                   const CRF_ModifyRecordContext* context, int autoFill) {
  int oldHandwriting = 0;
  const vl_widestring old = form->GetFormattedValue(field, oldHandwriting);
  // The value given is stored; the format script's text only reaches the
  // appearances regenerated below.
  const vl_widestring& value = text;
  if (value == old) return false;
  // Stored without the form's notification: the scripts run once after all
  // values, not once per value.
  if (field->get_field_flags() & kRichText) {
    field->set_rich_text_value(value);
    (void)field->set_value(RF_HtmlToPlainText(value, field->get_full_name()), false, false, false);
  } else {
    (void)field->set_value(value, false, false, false);
  }
  {
    QMutexLocker locker(&form->appearanceLock);
    form->ResetFieldAppearances(field);
  }
  form->RecordFieldChange(field, old, oldHandwriting, context, autoFill);
  return true;
}

void VellumReader::FinishValueSet(CRF_Document* document, CRF_InterForm* form, bool changed, bool initialize) {
  form->ClearFieldQueries();
  if (initialize) form->OnInitialize();
  form->OnLogicalControl(nullptr);
  form->OnCalculate(nullptr);
  form->OnLogicalVerify(nullptr);
  if (!changed) return;
  document->changed = 1;
  document->modified = 1;
  if (document->ready) document->needSave = 1;
  // The caption's "*" follows; the document-event handlers are not told.
  OnDocModifiedStateChanged(document, true);
  RaiseHostEvent(QStringLiteral("isModifiedChanged"));
  document->UpdateAllPageViews();
}

// ---- setting values --------------------------------------------------------------------------

void VellumReader::SetFormData(const QString& json) { ApplyFormData(json, nullptr); }

void VellumReader::SetFormDataEx(const QString& json, const QString& context) { ApplyFormData(json, &context); }

void VellumReader::ApplyFormData(const QString& json, const QString* contextJson) {
  CRF_Document* document = CurrentFrameDocument();
  if (!AdmitsHostValues(document) || json.isEmpty()) return;
  Json::Value root;
  if (!ParseHostJson(json, root) || !root.isObject()) return;
  CRF_InterForm* form = document->GetInterForm(1);
  if (!form) return;
  document->SetFocusAnnot(nullptr);
  CRF_ModifyRecordContext context;
  const CRF_ModifyRecordContext* given = nullptr;
  if (contextJson) {
    const QByteArray text = contextJson->toUtf8();
    RF_ParseRecordContextJson(this, text.isEmpty() ? nullptr : text.constData(), context);
    given = &context;
  }
  FieldLocks locks(form);
  bool changed = false;
  // The member names come sorted byte by byte, a name before its extensions.
  for (const std::string& name : root.getMemberNames()) {
    if (name.empty()) continue;
    pdf_formfield* field = FindFirstField(form, WideFromUtf8(name));
    if (!field || field->get_field_type() == pdf_formfield::type_signature) continue;
    if (locks.IsLocked(field->get_full_name())) continue;
    if (ApplyFieldValue(form, field, JsonValueText(root[name]), given, 0)) changed = true;
  }
  FinishValueSet(document, form, changed, false);
}

void VellumReader::SetFieldValues(const QVariantMap& values) {
  CRF_Document* document = currentDocument >= 0 && currentDocument < documents.size() ? documents.at(currentDocument)
                                                                                       : nullptr;
  // The camera's values go in only where typed ones may.
  if (values.isEmpty() || !AdmitsHostValues(document)) return;
  CRF_InterForm* form = document->GetInterForm(1);
  if (!form) return;
  document->SetFocusAnnot(nullptr);
  FieldLocks locks(form);
  bool changed = false;
  // QVariantMap keys are in ascending UTF-16 order.
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
    if (it.key().isEmpty()) continue;
    pdf_formfield* field = FindFirstField(form, RF_QStringToWideString(it.key()));
    if (!field || field->get_field_type() == pdf_formfield::type_signature) continue;
    if (locks.IsLocked(field->get_full_name())) continue;
    if (ApplyFieldValue(form, field, RF_QStringToWideString(it.value().toString()), nullptr, 0)) changed = true;
  }
  FinishValueSet(document, form, changed, false);
}

VellumReader::FieldLocks::FieldLocks(CRF_InterForm* owner) : form(owner) {}

bool VellumReader::FieldLocks::IsLocked(const vl_widestring& name) {
  // The first question builds the signature list; the handwriting locks are
  // then collected once instead of once per field.
  if (!collected) {
    collected = true;
    const bool locked = form->IsFieldSignatureLocked(name) != 0;
    handwriting = form->HandwritingLockedNames();
    return locked;
  }
  return form->IsFieldSignatureLocked(name, handwriting) != 0;
}

// ---- reading ---------------------------------------------------------------------------------

QString VellumReader::GetFieldInfoJson(const QString& name) {
  CRF_Document* document = CurrentFrameDocument();
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldInfoJson(RF_QStringToWideString(name)) : QString();
}

QString VellumReader::GetModRecords() {
  CRF_Document* document = CurrentFrameDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QString();
  const vl_bytestring xml = RF_ExportModRecordsXml(pdf);
  return QString::fromUtf8(reinterpret_cast<const char*>(xml.c_str()), xml.get_length());
}

// ---- field sets ------------------------------------------------------------------------------

void VellumReader::SetMaskFields(const QString& json) {
  maskedFields.clear();
  if (json.isEmpty()) return;
  Json::Value root;
  if (ParseHostJson(json, root) && root.isArray()) {
    for (const Json::Value& element : root) {
      if (!element.isString()) continue;
      const QString name = QString::fromUtf8(element.asCString());
      if (!name.isEmpty()) maskedFields.insert(name);
    }
  }
  if (currentDocument >= 0 && currentDocument < documents.size()) documents.at(currentDocument)->UpdateAllPageViews();
}

bool VellumReader::SelectField(const QString& name) {
  CRF_Document* document = CurrentFrameDocument();
  CRF_InterForm* form = document && !name.isEmpty() ? document->GetInterForm(1) : nullptr;
  if (!form || !form->GetPDFInterForm()) return false;
  pdf_formfield* field = FindFirstField(form, RF_QStringToWideString(name));
  if (!field) return false;
  if (fieldMultiSelect) {
    // A field already in the list stays selected: a host selecting it again
    // means it, unlike a toggling click.
    const vl_widestring full = field->get_full_name();
    if (!IsSelectedField(full)) selectedFields.append(full);
    document->UpdateAllPageViews();
    return true;
  }
  CRF_Widget* widget = field->count_controls() > 0 ? form->GetWidget(field->get_control(0)) : nullptr;
  if (!widget) return false;
  document->SelectAnnot(widget);
  return true;
}

bool VellumReader::GotoField(const QString& name) {
  CRF_Document* document = CurrentFrameDocument();
  CRF_InterForm* form = document && !name.isEmpty() ? document->GetInterForm(1) : nullptr;
  if (!form || !form->GetPDFInterForm() || !m_currentViewer) return false;
  pdf_formfield* field = FindFirstField(form, RF_QStringToWideString(name));
  pdf_formcontrol* control = field && field->count_controls() > 0 ? field->get_control(0) : nullptr;
  pdf_object_dictionary* page =
      control ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(control->get_widget(), "P")) : nullptr;
  if (!page || !page->objnum) return false;
  const vl_float_rect rect = control->get_rect();
  // Two centimetres above the widget, zoom unchanged.
  pdf_object_array* destination = pdf_new_array();
  if (!destination) return false;
  (void)pdf_object_array::add_reference(destination, document->GetPDFDocument(), page->objnum);
  (void)pdf_object_array::add_name(destination, vl_bytestring("XYZ"));
  (void)pdf_object_array::add_number(destination, rect.left);
  (void)pdf_object_array::add_number(destination, rect.top + 56.692913f);
  (void)pdf_object_array::add_object(destination, pdf_new_null());
  CRF_DocView* view = m_currentViewer->GetCurrentDocView();
  if (view) view->GoToDestination(destination);
  pdf_object::release(destination);
  return view != nullptr;
}

// ---- typing ----------------------------------------------------------------------------------

bool VellumReader::InsertText(const QString& text) {
  CRF_Document* document = currentDocument >= 0 && currentDocument < documents.size() ? documents.at(currentDocument)
                                                                                       : nullptr;
  if (!AdmitsHostValues(document)) return false;
  CRF_Annot* annot = document->GetCurrentAnnot();
  if (!annot || !annot->focused || !annot->IsWidget()) return false;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || field->get_field_type() != pdf_formfield::type_text || !CRF_Widget::IsFillable(widget)) return false;
  auto* filler = formFiller ? dynamic_cast<CPFF_FormField*>(formFiller->FindFieldFiller(widget)) : nullptr;
  if (!filler) return false;
  filler->ReplaceSelection(RF_QStringToWideString(text));
  return true;
}

bool VellumReader::BarcodeInput(const QString& text) {
  CRF_Document* document = currentDocument >= 0 && currentDocument < documents.size() ? documents.at(currentDocument)
                                                                                       : nullptr;
  if (!document) return true;
  for (const uint code : text.toUcs4()) {
    const uint32_t key = code == 13 ? kReturnKey : code;
    if (IRF_ToolHandler* tool = document->GetCurrentToolHandler(); tool && tool->OnChar(key, 1, 0)) continue;
    CRF_Annot* annot = document->GetCurrentAnnot();
    IRF_AnnotHandler* handler = annot && annot->focused ? annot->GetAnnotHandler() : nullptr;
    if (handler && handler->CanAnswer(annot)) handler->OnChar(annot, key, 1, 0);
  }
  return true;
}

// ---- window ----------------------------------------------------------------------------------

void VellumReader::SetSDI(bool sdi) {
  if (sdi == m_sdiMode) return;
  m_sdiMode = sdi;
  if (sdi) {
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
    return;
  }
  m_mdiArea->setViewMode(QMdiArea::TabbedView);
  m_mdiArea->setObjectName(QStringLiteral("MDIBUTTON"));
  m_mdiArea->setTabShape(QTabWidget::Rounded);
  m_mdiArea->setDocumentMode(true);
  m_mdiArea->setTabsClosable(true);
  m_mdiArea->setTabsMovable(true);
}

int VellumReader::ShowAlertBox(const QString& text, const QString& title, int buttons, int icon) {
  if (enableBrowserJSAlert) {
    RaiseHostEvent(QStringLiteral("warningMessageBox"), {text});
    return 0;
  }
  QMessageBox::StandardButtons set = QMessageBox::Ok;
  if (buttons == 1) set = QMessageBox::Ok | QMessageBox::Cancel;
  else if (buttons == 2) set = QMessageBox::Yes | QMessageBox::No;
  else if (buttons == 3) set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox::Icon shown = QMessageBox::Critical;
  if (icon == 1) shown = QMessageBox::Warning;
  else if (icon == 2) shown = QMessageBox::Question;
  else if (icon == 3) shown = QMessageBox::Information;
  // The box disables the host's top-level window while it lives.
  CMW_MessageBox box(this, mainWidget ? mainWidget : this);
  if (QWidget* host = RF_GetHostWindow(this))
    RF_WriteLog(RF_LOG_MAIN, "CMW_MessageBox::EnableWindow(activex_win_id:0x%08x, ancestor_hwnd:0x%08x)",
                static_cast<unsigned>(mainWidget ? mainWidget->effectiveWinId() : 0),
                static_cast<unsigned>(host->effectiveWinId()));
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  box.setIcon(shown);
  box.setStandardButtons(set);
  box.setWindowTitle(title.isEmpty() ? tr("Warning: JavaScript Window") : title);
  RF_SetMessageBoxText(&box, text);
  RF_SetMessageBoxButtonTexts(&box, set);
  RF_FitWidgetToScreen(&box);
  box.setFocus();
  switch (box.exec()) {
    case QMessageBox::Ok: return 1;
    case QMessageBox::Cancel: return 2;
    case QMessageBox::No: return 3;
    case QMessageBox::Yes: return 4;
    default: return 0;
  }
}
