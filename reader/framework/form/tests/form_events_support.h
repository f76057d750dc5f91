// A recording script world for the form-event tests: every event context a
// script runs in is logged ("<event> <target> <runner>"), and a script is a
// small list of commands the fake context obeys:
//   "value=X"   the event's value becomes X
//   "append=X"  X is appended to the event's value
//   "rc=0"      the event's verdict becomes false
//   "fail"      the run reports failure
//   "#tag"      the tag is added to the run's log entry
// separated by ";". A fake signature module answers locks and lists.
#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/tests/widget_test_support.h"
#include "reader/framework/rf_signature_status.h"

inline QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
inline vl_widestring W(const char* text) { return vl_widestring::from_utf8(text); }
inline std::string U8(const vl_widestring& text) {
  const vl_bytestring bytes = text.to_utf8();
  return std::string(bytes.c_str(), size_t(bytes.get_length()));
}
inline std::string B(const vl_bytestring& text) { return std::string(text.c_str(), size_t(text.get_length())); }

struct FakeScriptWorld {
  QStringList log;
  int contexts = 0;  // alive now
  int runtimes = 0;  // created
  bool refuseRuntime = false;
  bool refuseContext = false;
};

class FakeScriptContext : public IRF_JSContext {
 public:
  explicit FakeScriptContext(FakeScriptWorld* world) : world(world) {}
  bool CheckScriptSyntax(const vl_widestring&, vl_widestring&) override { return true; }
  bool RunEventScript(const vl_widestring& script, vl_widestring&) override { return Run("RunEventScript", script); }
  bool RunLogicForFlag(const vl_widestring& script, vl_widestring&, bool&) override {
    return Run("RunLogicForFlag", script);
  }
  bool RunLogicForText(const vl_widestring& script, vl_widestring&, vl_widestring& text) override {
    text = W("undefined");
    return Run("RunLogicForText", script);
  }
  bool RunLogic(const vl_widestring& script, vl_widestring&) override { return Run("RunLogic", script); }
  bool RunLogicForQueries(const vl_widestring& script, vl_widestring&) override {
    return Run("RunLogicForQueries", script);
  }
  bool RunLogicListForQueries(const std::vector<QVariantMap>& scripts, vl_widestring&) override {
    QStringList parts;
    for (const QVariantMap& entry : scripts) parts << entry.value(QStringLiteral("script")).toString();
    return Run("RunLogicListForQueries", W(parts.join(QLatin1Char('|')).toUtf8().constData()));
  }
  bool GetSASValue(const vl_widestring&, vl_widestring&) override { return false; }
  void SetAppInitEvent() override {}
  void SetDocOpenEvent(CRF_Document*, const vl_widestring&) override {}
  void SetDocWillPrintEvent(CRF_Document*) override {}
  void SetDocDidPrintEvent(CRF_Document*) override {}
  void SetDocWillSaveEvent(CRF_Document*) override {}
  void SetDocDidSaveEvent(CRF_Document*) override {}
  void SetDocWillCloseEvent(CRF_Document*) override {}
  void SetFieldLogicalControlEvent(CRF_Document*, pdf_formfield* field) override { Set("LogicalControl", field); }
  void SetFieldLogicalVerifyEvent(CRF_Document*, pdf_formfield* field) override { Set("LogicalVerify", field); }
  void SetPageOpenEvent(CRF_Document*) override {}
  void SetPageCloseEvent(CRF_Document*) override {}
  void SetPageInViewEvent(CRF_Document*) override {}
  void SetPageOutViewEvent(CRF_Document*) override {}
  void SetFieldMouseDownEvent(bool, bool, pdf_formfield* field) override { Set("MouseDown", field); }
  void SetFieldMouseEnterEvent(bool, bool, pdf_formfield* field) override { Set("MouseEnter", field); }
  void SetFieldMouseExitEvent(bool, bool, pdf_formfield* field) override { Set("MouseExit", field); }
  void SetFieldMouseUpEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override {
    Set("MouseUp", field, &v);
  }
  void SetFieldFocusEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override { Set("Focus", field, &v); }
  void SetFieldBlurEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override { Set("Blur", field, &v); }
  void SetFieldChangeEvent(pdf_formfield* field, vl_widestring& v) override { Set("Change", field, &v); }
  void SetFieldCalculateEvent(pdf_formfield*, pdf_formfield* target, vl_widestring& v, bool& rc) override {
    Set("Calculate", target, &v, &rc);
  }
  void SetFieldFormatEvent(pdf_formfield* field, vl_widestring& v) override { Set("Format", field, &v); }
  void SetFieldKeystrokeEvent(vl_widestring&, const vl_widestring&, bool, bool, int&, int&, bool,
                              pdf_formfield* field, vl_widestring& v, bool, bool, bool& rc) override {
    Set("Keystroke", field, &v, &rc);
  }
  void SetFieldValidateEvent(vl_widestring&, const vl_widestring&, bool, bool, bool, pdf_formfield* field,
                             vl_widestring& v, bool& rc) override {
    Set("Validate", field, &v, &rc);
  }
  void SetScreenFocusEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenBlurEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOpenEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenCloseEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseDownEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseUpEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseEnterEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseExitEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenInViewEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOutViewEvent(bool, bool, CRF_Annot*) override {}
  void SetBookmarkMouseUpEvent(pdf_bookmark*) override {}
  void SetLinkMouseUpEvent(CRF_Document*) override {}
  void SetMenuExecEvent(CRF_Document*, const vl_widestring&) override {}
  void SetBatchExecEvent(CRF_Document*) override {}
  void SetConsoleExecEvent() override {}
  void SetExternalExecEvent() override {}

 private:
  void Set(const char* name, pdf_formfield* field, vl_widestring* v = nullptr, bool* rc = nullptr) {
    event = QString::fromLatin1(name) + QLatin1Char(' ') + (field ? Q(field->get_full_name()) : QStringLiteral("-"));
    value = v;
    verdict = rc;
  }
  bool Run(const char* runner, const vl_widestring& script) {
    QString entry = event + QLatin1Char(' ') + QLatin1String(runner);
    bool ok = true;
    for (const QString& command : Q(script).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (command.startsWith(QLatin1Char('#'))) entry += QLatin1Char(' ') + command;
      else if (command == QLatin1String("fail")) ok = false;
      else if (command == QLatin1String("rc=0") && verdict) *verdict = false;
      else if (command.startsWith(QLatin1String("value=")) && value) *value = W(command.mid(6).toUtf8().constData());
      else if (command.startsWith(QLatin1String("append=")) && value)
        *value += W(command.mid(7).toUtf8().constData()).view();
    }
    world->log << entry;
    return ok;
  }
  FakeScriptWorld* world;
  QString event = QStringLiteral("none");
  vl_widestring* value = nullptr;
  bool* verdict = nullptr;
};

class FakeScriptRuntime : public IRF_JSRuntime {
 public:
  FakeScriptRuntime(FakeScriptWorld* world, CRF_Document* document) : world(world), document(document) {}
  ~FakeScriptRuntime() override = default;
  IRF_JSContext* NewEventContext() override {
    if (world->refuseContext) return nullptr;
    stack.push_back(std::make_unique<FakeScriptContext>(world));
    ++world->contexts;
    return stack.back().get();
  }
  void ReleaseEventContext(IRF_JSContext*) override {
    if (stack.empty()) return;
    stack.pop_back();
    --world->contexts;
  }
  IRF_JSContext* GetCurrentEventContext() override { return stack.empty() ? nullptr : stack.back().get(); }
  CRF_Document* GetDocument() override { return document; }

 private:
  FakeScriptWorld* world;
  CRF_Document* document;
  std::vector<std::unique_ptr<FakeScriptContext>> stack;
};

class FakeScriptFactory : public IRF_JSRuntimeFactory {
 public:
  explicit FakeScriptFactory(FakeScriptWorld* world) : world(world) {}
  IRF_JSRuntime* CreateRuntime(CRF_Document* document) override {
    if (world->refuseRuntime) return nullptr;
    ++world->runtimes;
    return new FakeScriptRuntime(world, document);
  }
  void DestroyRuntime(IRF_JSRuntime* runtime) override { delete runtime; }
  void Release() override { delete this; }

 private:
  FakeScriptWorld* world;
};

class FakeSignatureEntry : public IRF_SignatureEntry {
 public:
  explicit FakeSignatureEntry(pdf_object_dictionary* dict) : dict(dict) {}
  pdf_object_dictionary* GetFieldDict() override { return dict; }
  bool IsVerified() override { return true; }
  int GetVerifyStatus() override { return RF_SIG_VALID; }
  pdf_object_dictionary* dict;
};

class FakeSignatureModule : public IRF_Module, public IRF_SignatureStatus {
 public:
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document* document) override {
    ++listQueries;
    return lists.contains(document) ? &lists[document] : nullptr;
  }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  int IsFieldSignatureLocked(CRF_Document*, const vl_widestring& name) override {
    return referenceLocked.contains(Q(name)) ? 1 : 0;
  }
  CRF_Document* GetCurrentDocument() override { return current; }
  void BuildSignatureList(CRF_Document* document) override {
    ++builds;
    if (buildGives) lists[document] = {};
  }
  QMap<CRF_Document*, QList<IRF_SignatureEntry*>> lists;
  QSet<QString> referenceLocked;
  CRF_Document* current = nullptr;
  bool buildGives = false;
  int builds = 0;
  int listQueries = 0;
};

// A reader with one form document, the fake script world installed as the
// application's runtime factory, and field lookups by name.
class FormEventsTestBase : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    CRF_App* app = StartApp();
    ASSERT_NE(app, nullptr);
    if (app->scriptRuntimeFactory) app->scriptRuntimeFactory->Release();
    app->scriptRuntimeFactory = new FakeScriptFactory(&world);
  }
  // info: the information dictionary's body; empty for none.
  void OpenForm(TestForm& pdf, const std::string& info = "<< >>", const std::string& catalogExtra = "") {
    const int number = info.empty() ? 0 : pdf.pdf.Add(info);
    std::string bytes = pdf.Build(catalogExtra);
    if (number) {
      const std::string root = "/Root " + std::to_string(pdf.catalog) + " 0 R ";
      bytes.replace(bytes.rfind(root), root.size(), root + "/Info " + std::to_string(number) + " 0 R ");
    }
    const QString path = Path(QStringLiteral("form.pdf"));
    ASSERT_TRUE(WriteFile(path, bytes));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->GetPDFInterForm(), nullptr);
  }
  pdf_formfield* Field(const char* name) { return form->GetPDFInterForm()->get_field(0, W(name)); }
  vl_widestring Value(const char* name) {
    vl_widestring value;
    if (pdf_formfield* field = Field(name)) field->get_value(value, false);
    return value;
  }
  FakeSignatureModule* InstallSignatureModule() {
    auto* module = new FakeSignatureModule;
    delete reader->modules.take("module_signature");
    reader->modules.insert("module_signature", module);
    return module;
  }
  // The "FieldStates" entry of a full name, or null.
  pdf_object_dictionary* StateEntry(const char* name) {
    return pdf_field_states::find_entry(document->GetPDFDocument(), W(name));
  }
  // A JavaScript additional action entry.
  static std::string Js(const char* key, const std::string& script) {
    return std::string("/") + key + " << /S /JavaScript /JS (" + script + ") >> ";
  }
  static std::string AA(const std::string& entries) { return "/AA << " + entries + ">> "; }
  // The catalog entry that embeds the XML as the form configuration.
  static std::string EmbedConfig(TestForm& pdf, const std::string& xml) {
    const int file = pdf.pdf.Add("<< /Type /EmbeddedFile /Length " + std::to_string(xml.size()) + " >>\nstream\n" +
                                 xml + "\nendstream");
    const int spec =
        pdf.pdf.Add("<< /Type /Filespec /F (__tabula_config__.xml) /EF << /F " + std::to_string(file) + " 0 R >> >>");
    return "/Names << /EmbeddedFiles << /Names [(c) " + std::to_string(spec) + " 0 R] >> >>";
  }
  // A value stream marked as handwriting.
  static std::string HandwritingStream(const std::string& data, const std::string& extra = "") {
    return "<< /HW true " + extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  }

  FakeScriptWorld world;
  CRF_InterForm* form = nullptr;
};
