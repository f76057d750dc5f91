/*
 * Sets up engine-wide state once for the binary and reader state once for each test, and offers
 * two ways to run script. The global environment creates the application, captures messages, then
 * starts the engine context on a counting allocator; at the end V8 goes before that context. Each
 * test builds its home, application object and reader, and drops them in dependency order. Eval
 * runs text directly in a runtime, while RunConsole goes through an event context and fetches its
 * answer with Eval.
 */
#include "reader/modules/JavaScript/tests/js_test_support.h"

#include <QApplication>
#include <QDir>
#include <QMutexLocker>
#include <QFile>
#include <cstdlib>

#include "engine/base/vl_global_context.h"
#include "engine/form/vl_engine.h"
#include "reader/modules/JavaScript/js_app.h"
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
      // A failed exchange reloads seen with the current maximum, so the loop ends once this size
      // is stored or a concurrent one at least as large is. With a maximum of 64, a size of 100 is
      // stored and a size of 50 skips the loop.
      while (static_cast<long long>(size) > seen && !MemoryStats().largest.compare_exchange_weak(seen, size)) {
      }
    }
    return block;
  }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return alloc(size); }
  void* realloc(void* block, size_t size) override {
    if (!block) return alloc(size);
    // Resizing touches no counter: the block was counted when alloc made it, and largest covers
    // only sizes that passed through alloc.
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
  // Debug text stays in the list only; other types also go on to the earlier handler. The pointer
  // is still null for a message that arrives before qInstallMessageHandler has returned in SetUp.
  if (type != QtDebugMsg && g_previousHandler) g_previousHandler(type, context, message);
}

class ScriptEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Widgets need a GUI application (the platform system handler's
    // cursors); it is kept to the end of the process.
    RF_EnsureTestApplication();
    g_previousHandler = qInstallMessageHandler(CaptureMessage);
    // Every layer's hooks first, as the application's engine start-up does
    // (page content, fonts and images), then the counted context.
    vl_engine_register_hooks();
    ASSERT_TRUE(vl_global_context_init_with(new CountingMemoryManager));
  }
  void TearDown() override {
    // V8 goes once per binary, after every isolate.
    VLJS_ShutdownEngine();
    vl_global_context_shutdown();
    qInstallMessageHandler(g_previousHandler);
  }
};

// The static initializer registers the environment before main runs the tests. GoogleTest owns the
// object and deletes it.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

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
  home = std::make_unique<RF_TestHome>();
  ASSERT_TRUE(home->IsValid());
  // This limit and the timer limits below are static, so setting them here undoes what an earlier
  // test changed.
  CVLJS_Engine::SetScriptTimeLimit(10000);
  CJS_TimerLimits::Current() = CJS_TimerLimits();
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
  reader = std::make_unique<ScriptTestReader>();
  reader->SetHostCallback(RecordHostEvent, &hostEvents);
}

void ScriptTest::TearDown() {
  // Documents were built on the raw reader pointer, so they go before it.
  documents.clear();
  reader.reset();
  while (RF_GetApp()) RF_ReleaseApp();
  home.reset();
}

CRF_Document* ScriptTest::NewDocument() {
  // The vector holds pointers, so a document keeps its address when the vector grows.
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

// The script assigns result without declaring it, which makes it a global that outlives the event
// context and that Eval can read. For "1+1" the answer is "2". The document lock is held until
// that read is done.
QString ScriptTest::RunConsole(CJS_Runtime* runtime, const QString& expression) {
  CRF_Document* document = runtime->GetDocument();
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  context->SetConsoleExecEvent();
  vl_widestring error;
  context->RunEventScript(
      CJS_ToWide("try { result = String(" + expression + ") } catch (e) { result = 'throw:' + e }"), error);
  runtime->ReleaseEventContext(context);
  EXPECT_TRUE(error.is_empty()) << CJS_ToQString(error).toStdString();
  return Eval(runtime, QStringLiteral("result"));
}
