#include <gtest/gtest.h>

#include "reader_fakes.h"

#include <QDir>
#include <QFile>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

QStringList& FakeLog() {
  static QStringList log;
  return log;
}

FakeTableSwitches& FakeTable() {
  static FakeTableSwitches switches;
  return switches;
}

namespace {

class FakeModule : public IRF_Module {
 public:
  explicit FakeModule(QByteArray name) : name(std::move(name)) {}
  ~FakeModule() override { FakeLog() << "~module " + QString::fromLatin1(name); }
  void GetName(vl_bytestring& out) override { out = vl_bytestring::construct(name.constData(), name.size()); }
  QByteArray name;
};

template <int Index>
IRF_Module* MakeModule(CRF_Reader* reader) {
  static const char* const names[RF_MODULE_COUNT] = {
      "JavaScript",          "module_text_select",     "module_object_view",     "module_snapshot",
      "module_form_filler",  "module_form_designer",   "module_signature",       "module_file_attachment",
      "module_path_annot",   "module_freetext",        "module_mark",            "module_comment_annot",
      "module_ink",          "module_file_select",     "module_rich_text",       "module_field_multi_select",
      "module_field_check"};
  FakeLog() << QStringLiteral("factory %1").arg(Index);
  if (FakeTable().nullModule == Index) return nullptr;
  if (Index == 1) {
    reader->toolFactories.insert("tool_select", [](CRF_Document*) -> IRF_ToolHandler* {
      return new FakeToolHandler("tool_select");
    });
    for (auto it = FakeTable().extraTools.cbegin(); it != FakeTable().extraTools.cend(); ++it)
      reader->toolFactories.insert(it.key(), it.value());
    for (auto it = FakeTable().extraAnnots.cbegin(); it != FakeTable().extraAnnots.cend(); ++it)
      reader->annotHandlerFactories.insert(it.key(), it.value());
  }
  if (Index == 6)
    reader->annotHandlerFactories.insert("Signature", [](CRF_Document*) -> IRF_AnnotHandler* {
      return new FakeAnnotHandler("Signature");
    });
  return new FakeModule(names[Index]);
}

}  // namespace

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    MakeModule<0>,  MakeModule<1>,  MakeModule<2>,  MakeModule<3>,  MakeModule<4>,  MakeModule<5>,
    MakeModule<6>,  MakeModule<7>,  MakeModule<8>,  MakeModule<9>,  MakeModule<10>, MakeModule<11>,
    MakeModule<12>, MakeModule<13>, MakeModule<14>, MakeModule<15>, MakeModule<16>};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return new FakeAnnotHandler("Link"); }

void ReaderTestBase::SetUp() {
  RF_EnsureTestApplication();
  ASSERT_TRUE(home.IsValid());
  FakeLog().clear();
  FakeTable() = FakeTableSwitches();
  // The core's warnings show as the host-aware boxes, as in the programs.
  RF_InstallCoreDialogs();
  // Readers live inside an application object (and its engine context).
  StartApp();
}

void ReaderTestBase::TearDown() {
  while (RF_GetApp()) RF_ReleaseApp();
  RF_SetSealStoreHooks({});
  RF_SetFormClassFetcher(nullptr);
  RF_SetSystemHandlerFactory(nullptr);
}

CRF_App* ReaderTestBase::StartApp() {
  return RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
}

// Fontconfig loses a few blocks of its configuration when the toolkit first
// lays out text (outside our code); the leak checker is told to pass them.
// Qt keeps the kinetic-scrolling gesture recognisers until the application
// object goes, which the test programs never delete.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:QScroller::grabGesture\n";
}
