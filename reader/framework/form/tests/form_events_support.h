// The form-event tests' fixture: the fake script world of
// fake_script_world.h as the application's runtime factory, a fake
// signature module that answers locks and lists, and PDF snippets.
#pragma once

#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/tests/fake_script_world.h"
#include "reader/framework/form/tests/widget_test_support.h"
#include "reader/framework/rf_signature_status.h"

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
    ++lockQueries;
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
  int lockQueries = 0;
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
  // A field dictionary (parentBody: its entries but "Kids") over kid widgets
  // with the given entries; its number.
  static int AddParent(TestForm& pdf, const std::string& parentBody, const std::vector<std::string>& kids) {
    const int parent = pdf.pdf.Reserve();
    std::string refs;
    for (const std::string& kid : kids)
      refs += std::to_string(pdf.AddAnnot(0, "/Subtype /Widget " + kid + " /Parent " + std::to_string(parent) + " 0 R",
                                          false)) +
              " 0 R ";
    pdf.pdf.Set(parent, "<< " + parentBody + " /Kids [" + refs + "] >>");
    pdf.fields.push_back(parent);
    return parent;
  }
  // qpdf --check passes on the file; qpdf --json's output of it.
  static QByteArray CheckedJson(const QString& file) {
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), file});
    EXPECT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    QProcess json;
    json.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), file});
    EXPECT_TRUE(json.waitForFinished(30000));
    return json.readAllStandardOutput();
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
