#include "reader/modules/JavaScript/tests/js_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "engine/base/vl_global_context.h"
#include "reader/modules/JavaScript/js_object.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create};

namespace {

class CountingMemoryManager final : public vli_memory_mgr {
 public:
  void destroy(uint32_t flags) override {
    if (flags & 1) delete this;
  }
  void* alloc(size_t size) override {
    void* block = std::malloc(size);
    if (block) {
      ++MemoryStats().allocations;
      ++MemoryStats().liveBlocks;
      long long seen = MemoryStats().largest;
      while (static_cast<long long>(size) > seen && !MemoryStats().largest.compare_exchange_weak(seen, size)) {
      }
    }
    return block;
  }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return alloc(size); }
  void* realloc(void* block, size_t size) override {
    if (!block) return alloc(size);
    return std::realloc(block, size);
  }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return realloc(block, size); }
  void free(void* block) override {
    if (block) --MemoryStats().liveBlocks;
    std::free(block);
  }
};

QtMessageHandler g_previousHandler = nullptr;

void CaptureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  CapturedMessages().append(message);
  if (type != QtDebugMsg && g_previousHandler) g_previousHandler(type, context, message);
}

class ScriptEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "module_JavaScript_tests";
    static char* argv[] = {name, nullptr};
    // Widgets need a GUI application (the platform system handler's
    // cursors); it is kept to the end of the process like Qt's own.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    g_previousHandler = qInstallMessageHandler(CaptureMessage);
    ASSERT_TRUE(vl_global_context_init_with(new CountingMemoryManager));
  }
  void TearDown() override {
    // V8 goes once per binary, after every isolate.
    VLJS_ShutdownEngine();
    vl_global_context_shutdown();
    qInstallMessageHandler(g_previousHandler);
  }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

const char* const kFolders[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

void RecordHostEvent(void* userData, const QString& event, const QStringList& arguments) {
  static_cast<std::vector<HostEvent>*>(userData)->push_back({event, arguments});
}

}  // namespace

QStringList& CapturedMessages() {
  static QStringList messages;
  return messages;
}

CountingStats& MemoryStats() {
  static CountingStats stats;
  return stats;
}

void ScriptTest::SetUp() {
  ASSERT_TRUE(home.isValid());
  for (const char* name : kFolders) {
    savedEnvironment.append(qgetenv(name));
    const QString folder = home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(name, QFile::encodeName(folder));
  }
  CVLJS_Engine::SetScriptTimeLimit(10000);
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.path() + QStringLiteral("/program"));
  reader = std::make_unique<ScriptTestReader>();
  reader->SetHostCallback(RecordHostEvent, &hostEvents);
}

void ScriptTest::TearDown() {
  documents.clear();
  reader.reset();
  while (RF_GetApp()) RF_ReleaseApp();
  int i = 0;
  for (const char* name : kFolders) qputenv(name, savedEnvironment.value(i++));
}

CRF_Document* ScriptTest::NewDocument() {
  documents.push_back(std::make_unique<CRF_Document>(reader.get()));
  return documents.back().get();
}

CJS_Runtime* ScriptTest::RuntimeOf(CRF_Document* document) {
  return static_cast<CJS_Runtime*>(CJS_GetDocumentRuntime(document));
}

QString ScriptTest::Eval(CJS_Runtime* runtime, const QString& script) {
  CJS_RuntimeScope scope(runtime);
  v8::Local<v8::Value> result;
  CVLJS_ScriptError error;
  if (!runtime->RunScript(CJS_ToWide(script), result, error)) return QStringLiteral("ERROR:") + CJS_ToQString(error.exception);
  return CJS_ToQString(runtime->ToWideString(result));
}

// The link module is not part of these tests: documents get no "Link" handler.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
