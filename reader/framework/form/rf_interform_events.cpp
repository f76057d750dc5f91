// The form's script events: keystroke commit, validate and format of a
// field, the calculation walk, and the data-capture logic events (initialize,
// logic control, logic verify, value change). Scripts run in the document's
// runtime under the document's script lock; the data-capture events and the
// calculation share the form's event counter so that none starts inside
// another (or inside a form reset or import).
#include <QMutexLocker>

#include <unordered_set>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/rf_reader.h"

namespace {

QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Writes the event's name to the main log (and to the form's event list
// when that is kept); false while scripts are off (the event then does
// nothing more).
bool LogEvent(CRF_InterForm* form, const char* event, pdf_formfield* field) {
  if (form->scriptsOff) return false;
  RF_WriteLog(RF_LOG_MAIN, "%s", event);
  if (CRF_InterForm::eventLogEnabled)
    form->eventLog << QString::fromLatin1(event) + QLatin1Char(' ') +
                          (field ? ToQString(field->get_full_name()) : QString());
  return true;
}

bool HasScripting() {
  CRF_App* app = RF_GetApp();
  return app && app->scriptsEnabled && app->scriptRuntimeFactory;
}

// The document's runtime, made on first use; null without scripting.
// The field's dictionary and its widgets' as changed by no one yet.
void NoteUnconfirmed(CRF_Document* document, pdf_formfield* field) {
  if (const pdf_object_dictionary* dict = field->get_field_dict(); dict && dict->objnum)
    document->unconfirmedObjects.insert(dict->objnum);
  for (int32_t i = 0; i < field->count_controls(); ++i)
    if (const pdf_formcontrol* control = field->get_control(i); control && control->get_widget())
      if (const uint32_t number = control->get_widget()->objnum) document->unconfirmedObjects.insert(number);
}

IRF_JSRuntime* DocumentRuntime(CRF_Document* document) {
  if (!document || !HasScripting()) return nullptr;
  if (!document->jsRuntime) document->jsRuntime = RF_GetApp()->scriptRuntimeFactory->CreateRuntime(document);
  return document->jsRuntime;
}

// One event context under the document's lock: prime describes the event,
// run runs the script and gives its success. True when a context was made.
template <typename Prime, typename Run>
bool RunInEventContext(CRF_Document* document, Prime prime, Run run, bool& succeeded) {
  succeeded = false;
  IRF_JSRuntime* runtime = DocumentRuntime(document);
  if (!runtime) return false;
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return false;
  prime(context);
  vl_widestring error;
  succeeded = run(context, error);
  runtime->ReleaseEventContext(context);
  return true;
}

// The event counter raised for the life of one event.
class CounterScope {
 public:
  explicit CounterScope(int& counter) : counter(counter) { ++counter; }
  ~CounterScope() { --counter; }
  CounterScope(const CounterScope&) = delete;
  CounterScope& operator=(const CounterScope&) = delete;

 private:
  int& counter;
};

bool Contains(const vl_widestring& text, const char16_t* pattern) { return text.find(pattern) >= 0; }

// A date or time format with a part left open ("UK") shows the value as
// stored and gives it to no script.
bool IsOpenDateValue(const vl_widestring& formatScript, const vl_widestring& value) {
  return (Contains(formatScript, u"AFDate_Format") || Contains(formatScript, u"AFTime_Format")) &&
         Contains(value, u"UK");
}

// The format script run over a copy of the text; the text unchanged when
// nothing ran or the run failed.
vl_widestring RunFormatScript(CRF_Document* document, pdf_formfield* field, const vl_widestring& script,
                              const vl_widestring& text, bool& formatted) {
  vl_widestring value = text;
  bool succeeded = false;
  RunInEventContext(
      document, [&](IRF_JSContext* context) { context->SetFieldFormatEvent(field, value); },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunEventScript(script, error); },
      succeeded);
  formatted = succeeded;
  return succeeded ? value : text;
}

}  // namespace

bool CRF_InterForm::IsCaptureAllowed() {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!reader || !pdfDocument || pdfDocument->get_file_status() != 0) return false;
  if (!reader->editFormPermission) return false;
  return (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
}

// The keystroke-commit and validate scripts run in an event context of
// their own here, as the shared action handler runs a field script: the
// form's vtable must not pull the handler (and the dialogs it warns with)
// into every program that links the form.
bool CRF_InterForm::OnKeyStrokeCommit(pdf_formfield* field, vl_widestring& value) {
  if (!LogEvent(this, "OnKeyStrokeCommit", field) || !field) return true;
  const pdf_action action = pdf_aaction(field->get_additional_action()).get_action(pdf_aaction::key_stroke);
  if (action.is_null()) return true;
  if (IsOpenDateValue(RF_GetFieldEmbeddedScript(field, pdf_aaction::format), value)) return true;
  const vl_widestring script = action.get_javascript();
  if (action.get_type() != pdf_action::javascript || script.is_empty()) return true;
  CRF_FieldEventData data;
  data.value = value;
  data.willCommit = true;
  bool succeeded = false;
  RunInEventContext(
      document,
      [&](IRF_JSContext* context) {
        context->SetFieldKeystrokeEvent(data.change, data.changeEx, data.keyDown, data.modifier, data.selEnd,
                                        data.selStart, data.shift, field, data.value, data.willCommit,
                                        data.fieldFull, data.rc);
      },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunEventScript(script, error); },
      succeeded);
  return data.rc;
}

bool CRF_InterForm::OnValidate(pdf_formfield* field, vl_widestring& value) {
  if (!LogEvent(this, "OnValidate", field) || !field) return true;
  const vl_widestring script = GetFieldScript(field, pdf_aaction::validate);
  if (script.is_empty()) return true;
  CRF_FieldEventData data;
  data.value = value;
  bool succeeded = false;
  RunInEventContext(
      document,
      [&](IRF_JSContext* context) {
        context->SetFieldValidateEvent(data.change, data.changeEx, data.keyDown, data.modifier, data.shift, field,
                                       data.value, data.rc);
      },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunEventScript(script, error); },
      succeeded);
  value = data.value;
  return data.rc;
}

bool CRF_InterForm::OnFormat(pdf_formfield* field, vl_widestring& text, bool& formatted) {
  formatted = false;
  if (!field) {
    LogEvent(this, "OnFormat", field);
    return false;
  }
  if (field->get_field_type() == pdf_formfield::type_combo_box && field->count_selected_items() > 0)
    text = field->get_option_text(field->get_selected_index(0), 1);
  else
    field->get_value(text, false);
  if (!LogEvent(this, "OnFormat", field)) return true;
  const vl_widestring script = RF_GetFieldEmbeddedScript(field, pdf_aaction::format);
  if (script.is_empty() || IsOpenDateValue(script, text)) return true;
  text = RunFormatScript(document, field, script, text, formatted);
  return true;
}

vl_widestring CRF_InterForm::OnFieldFormat(pdf_formfield* field, const vl_widestring& input) {
  if (!LogEvent(this, "OnFieldFormat", field) || !field) return input;
  const vl_widestring script = RF_GetFieldEmbeddedScript(field, pdf_aaction::format);
  if (script.is_empty() || IsOpenDateValue(script, input)) return input;
  bool formatted = false;
  return RunFormatScript(document, field, script, input, formatted);
}

void CRF_InterForm::OnCalculate(pdf_formfield* source) {
  if (!LogEvent(this, "OnCalculate", source) || !IsCaptureAllowed() || eventCounter >= 1) return;
  CounterScope scope(eventCounter);
  if (!calculateEnabled || !DocumentRuntime(document)) return;
  if (!widgetOrderBuilt) BuildTabOrder();
  // One engine field per full name: its widgets share it.
  std::unordered_set<pdf_formfield*> handled;
  // By index over the live order: a widget a script removes leaves it.
  for (int i = 0; i < widgetOrder.size(); ++i) {
    pdf_formfield* field = widgetOrder.at(i)->GetFormField();
    if (!field || !handled.insert(field).second) continue;
    const vl_widestring script = GetFieldScript(field, pdf_aaction::calculate);
    if (script.is_empty()) continue;
    int oldHandwriting = 0;
    const vl_widestring oldText = GetFormattedValue(field, oldHandwriting);
    // The script calculates from the stored value and gives a stored value.
    vl_widestring oldValue;
    field->get_value(oldValue, false);
    vl_widestring value = oldValue;
    bool accept = true;
    bool succeeded = false;
    RunInEventContext(
        document, [&](IRF_JSContext* context) { context->SetFieldCalculateEvent(source, field, value, accept); },
        [&](IRF_JSContext* context, vl_widestring& error) {
          vl_widestring result;
          return context->RunLogicForText(script, error, result);
        },
        succeeded);
    if (!succeeded || !accept) continue;
    // The format script's text is for the page only: the appearance that the
    // set below regenerates shows it, the value stays what was calculated.
    // Comparing stored with stored keeps a formatted field from being set
    // and recorded again at every walk.
    if (value == oldValue) continue;
    const vl_widestring name = field->get_full_name();
    if (IsFieldSignatureLocked(name)) continue;
    // The notification runs the keystroke-commit and validate scripts, which
    // may refuse; the record then finds no difference.
    field->set_value(value, false, true, false);
    // While the document opens the result is only shown: the user has not
    // confirmed it, so it is no record and no change after signing.
    if (!document->ready) {
      NoteUnconfirmed(document, field);
      continue;
    }
    RecordFieldChange(field, oldText, oldHandwriting);
  }
}

namespace {

// What the data specification holds, read under its lock.
template <typename Read>
auto FromSpec(CRF_DataSpec* spec, Read read) {
  std::lock_guard<std::recursive_mutex> specLock(spec->mutex);
  return read(*spec);
}

// The counted run of a data-capture event: nothing inside another one, the
// counter raised for the run, the views repainted after it. True when an
// event context was made.
template <typename Prime, typename Run>
bool CountedRun(CRF_InterForm* form, Prime prime, Run run) {
  if (form->eventCounter >= 1) return false;
  CounterScope scope(form->eventCounter);
  bool succeeded = false;
  const bool ran = RunInEventContext(form->GetDocument(), prime, run, succeeded);
  form->GetDocument()->UpdateAllPageViews();
  return ran;
}

}  // namespace

void CRF_InterForm::OnInitialize() {
  if (!LogEvent(this, "OnInitialize", nullptr) || !IsCaptureAllowed()) return;
  CRF_DataSpec* spec = document->GetReader()->dataSpec;
  if (!spec) return;
  const vl_widestring script = FromSpec(spec, [](CRF_DataSpec& s) { return s.initializeScript; });
  if (script.is_empty()) return;
  CountedRun(
      this, [&](IRF_JSContext* context) { context->SetFieldLogicalVerifyEvent(document, nullptr); },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunLogic(script, error); });
}

void CRF_InterForm::OnLogicalControl(pdf_formfield* field) {
  if (!LogEvent(this, "OnLogicalControl", field) || !IsCaptureAllowed()) return;
  CRF_DataSpec* spec = document->GetReader()->dataSpec;
  if (!spec) return;
  const vl_widestring script = FromSpec(spec, [](CRF_DataSpec& s) { return s.logicalControlScript; });
  if (script.is_empty()) return;
  CountedRun(
      this, [&](IRF_JSContext* context) { context->SetFieldLogicalControlEvent(document, field); },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunLogicForQueries(script, error); });
}

void CRF_InterForm::OnLogicalVerify(pdf_formfield* field) {
  if (!LogEvent(this, "OnLogicalVerify", field)) return;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!reader || !pdfDocument || pdfDocument->get_file_status() != 0 || !reader->enableLogicalVerify) return;
  if (!reader->dataSpec) return;
  const std::vector<QVariantMap> list = FromSpec(reader->dataSpec, [](CRF_DataSpec& s) {
    return std::vector<QVariantMap>(s.logicalVerifyList.begin(), s.logicalVerifyList.end());
  });
  if (list.empty()) return;
  CountedRun(
      this, [&](IRF_JSContext* context) { context->SetFieldLogicalVerifyEvent(document, field); },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunLogicListForQueries(list, error); });
}

void CRF_InterForm::OnValueChange(pdf_formfield* field) {
  if (!LogEvent(this, "OnValueChange", field) || !field || !IsCaptureAllowed()) return;
  CRF_Reader* reader = document->GetReader();
  if (!reader->dataSpec) return;
  const vl_widestring script = FromSpec(reader->dataSpec, [&](CRF_DataSpec& s) {
    const CRF_DataSpecScript* record = FindLogicScript(s, field);
    return record && !record->forbidden ? record->changeScript : vl_widestring();
  });
  if (script.is_empty()) return;
  // Named before the run: the script may take the field away.
  const QString name = ToQString(field->get_full_name());
  vl_widestring value;
  field->get_value(value, false);
  const bool ran = CountedRun(
      this, [&](IRF_JSContext* context) { context->SetFieldChangeEvent(field, value); },
      [&](IRF_JSContext* context, vl_widestring& error) { return context->RunLogicForQueries(script, error); });
  if (ran) reader->RaiseHostEvent(QStringLiteral("fieldChanged"), QStringList{name});
}

void RF_InstallFormDataChecks() {
  RF_DataCheckHooks hooks;
  hooks.logicalControl = [](CRF_InterForm* form, void*) { form->OnLogicalControl(nullptr); };
  hooks.logicalVerify = [](CRF_InterForm* form, void*) { form->OnLogicalVerify(nullptr); };
  RF_SetDataCheckHooks(hooks);
}

namespace {
// Installed when a program that uses the form starts (this unit comes with
// the form's events), before any document can record a change.
const bool g_formDataChecksInstalled = (RF_InstallFormDataChecks(), true);
}  // namespace
