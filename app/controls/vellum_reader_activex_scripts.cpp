// The reader control's dictionary, data-specification, input and script
// slots. The dictionaries and the data specification are the reader's and
// serve every document; embedded scripts and the script run belong to the
// current document.
#include <json/json.h>

#include <QMutexLocker>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_dict_widget.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

using namespace vrax;

namespace {

// The array of a list text; an empty array for text that is not one.
Json::Value ListOf(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors);
  } catch (const std::exception&) {
    parsed = false;  // past the reader's nesting limit
  }
  return parsed && root.isArray() ? root : Json::Value(Json::arrayValue);
}

// The first terminal field under the full name in the current document's
// form (made when absent), or null.
pdf_formfield* FindScriptField(VellumReader* window, const QString& fieldName, CRF_InterForm** formOut) {
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  const vl_widestring name = W(fieldName);
  if (!engine || name.is_empty() || !engine->get_field_tree().find_node(name)) return nullptr;
  if (formOut) *formOut = form;
  return engine->get_field(0, name);
}

}  // namespace

bool VellumReaderActiveX::ImportDictData(const QString& json) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "ImportDictData");
  if (json.isEmpty()) return false;
  std::map<std::u16string, std::vector<std::u16string>> dictionaries;
  const QByteArray utf8 = json.toUtf8();
  // Text that does not parse leaves the reader's set as it was.
  if (!ParseDictionaryJson(dictionaries, utf8.constData(), utf8.size())) return false;
  window->ReplaceDictionaries(dictionaries);
  VellumPDFViewer* frame = CurrentFrame(window);
  CRF_Document* document = FrameDocument(window);
  if (frame && document) {
    if (auto* panel = frame->findChild<VellumDictWidget*>()) {
      panel->dictTreeWidget->clear();
      panel->configTreeWidget->clear();
      panel->LoadDictionaries(document);
    }
  }
  return true;
}

bool VellumReaderActiveX::ImportDataSpec(const QString& json) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "ImportDataSpec");
  if (json.isEmpty() || !window->dataSpec) return false;
  // False, with the specification unchanged, for text that is no object.
  return window->dataSpec->LoadJson(json.toUtf8());
}

bool VellumReaderActiveX::InsertText(const QString& text) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "InsertText(%s)", text.toUtf8().constData());
  return window->InsertText(text);
}

bool VellumReaderActiveX::BarcodeInput(const QString& text) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "BarcodeInput(%s)", text.toUtf8().constData());
  return window->BarcodeInput(text);
}

void VellumReaderActiveX::SetDataCheckList(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetDataCheckList()");
  if (json.isEmpty() || !window->dataSpec) return;
  window->dataSpec->LoadDataCheckList(ListOf(json));
}

void VellumReaderActiveX::SetLogicalVerifyScriptList(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetLogicalVerifyScriptList()");
  if (json.isEmpty() || !window->dataSpec) return;
  window->dataSpec->LoadLogicVerifyList(ListOf(json));
}

QString VellumReaderActiveX::GetLogicalScript(const QString& name) {
  return window ? Q(window->GetLogicalScript(W(name))) : QString();
}

void VellumReaderActiveX::SetLogicalScript(const QString& name, const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetLogicalScript(%s, %s)", name.toUtf8().constData(), json.toUtf8().constData());
  window->SetLogicalScript(W(name), W(json));
}

QString VellumReaderActiveX::GetInitializeScript() { return window ? Q(window->GetInitializeScript()) : QString(); }

void VellumReaderActiveX::SetInitializeScript(const QString& script) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetInitializeScript(%s)", script.toUtf8().constData());
  window->SetInitializeScript(W(script));
}

QString VellumReaderActiveX::GetLogicalControlScript() {
  return window ? Q(window->GetLogicalControlScript()) : QString();
}

void VellumReaderActiveX::SetLogicalControlScript(const QString& script) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetLogicalControlScript(%s)", script.toUtf8().constData());
  window->SetLogicalControlScript(W(script));
}

QString VellumReaderActiveX::GetEmbeddedScript(const QString& fieldName, const QString& kind) {
  if (!window || fieldName.isEmpty()) return QString();
  pdf_formfield* field = FindScriptField(window, fieldName, nullptr);
  if (!field) return QString();
  if (kind == QLatin1String("calc_script")) return Q(RF_GetFieldEmbeddedScript(field, pdf_aaction::calculate));
  if (kind == QLatin1String("valid_script")) return Q(RF_GetFieldEmbeddedScript(field, pdf_aaction::validate));
  if (kind == QLatin1String("button_up_script"))
    return Q(RF_GetControlEmbeddedScript(field, pdf_aaction::button_up));
  if (kind == QLatin1String("blur_script")) return Q(RF_GetControlEmbeddedScript(field, pdf_aaction::lose_focus));
  return QString();
}

void VellumReaderActiveX::SetEmbeddedScript(const QString& fieldName, const QString& kind, const QString& script) {
  if (!window || fieldName.isEmpty()) return;
  RF_WriteLog(RF_LOG_READER, "SetEmbeddedScript(%s, %s, %s)", fieldName.toUtf8().constData(),
              kind.toUtf8().constData(), script.toUtf8().constData());
  CRF_InterForm* form = nullptr;
  pdf_formfield* field = FindScriptField(window, fieldName, &form);
  if (!field || !form) return;
  const vl_widestring text = W(script);
  // The form layer gives shared dictionaries their own copies and puts a
  // calculated field into the calculation order.
  if (kind == QLatin1String("calc_script"))
    form->SetFieldEmbeddedScript(field, pdf_aaction::calculate, text);
  else if (kind == QLatin1String("valid_script"))
    form->SetFieldEmbeddedScript(field, pdf_aaction::validate, text);
  else if (kind == QLatin1String("button_up_script"))
    form->SetFieldWidgetsScript(field, pdf_aaction::button_up, text);
  else if (kind == QLatin1String("blur_script"))
    form->SetFieldWidgetsScript(field, pdf_aaction::lose_focus, text);
}

QString VellumReaderActiveX::ExecPDFScript(const QString& script) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "ExecPDFScript()");
  CRF_Document* document = CurrentDocument(window);
  IRF_JSRuntime* runtime = document && !script.isEmpty() ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return QString();
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return QString();
  context->SetExternalExecEvent();
  vl_widestring error;
  vl_widestring result;
  // A script error reaches the host through the engine's own report.
  context->RunEventScriptWithResult(W(script), error, result);
  runtime->ReleaseEventContext(context);
  return Q(result);
}
