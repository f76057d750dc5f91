// Hostile form scripts cannot crash, hang or starve the reader: every
// out-of-memory ends the run with the memory-limit error, every read of a
// run's results stays under the time limit, a modal dialog's time does not
// count, and timers have limits. After each hostile script the process is
// alive and the same runtime answers the next script.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>
#include <functional>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

vl_widestring W(const QString& text) { return CJS_ToWide(text); }
QString Q(const vl_widestring& text) { return CJS_ToQString(text); }

const QString kTimeLimit = QString::fromUtf16(CVLJS_Engine::TimeLimitText());
const QString kMemoryLimit = QString::fromUtf16(CVLJS_Engine::HeapLimitText());

// A field dictionary with its full name in one "T" entry.
class TestField {
 public:
  explicit TestField(const char* name) : dict_(vl_new<pdf_object_dictionary>()) {
    pdf_object_dictionary::set_at_string(dict_, "T", vl_bytestring::construct(name));
    field_ = std::make_unique<pdf_formfield>(nullptr, dict_);
  }
  ~TestField() {
    field_.reset();
    pdf_object::destroy(dict_);
  }
  pdf_formfield* get() { return field_.get(); }

 private:
  pdf_object_dictionary* dict_;
  std::unique_ptr<pdf_formfield> field_;
};

struct Outcome {
  bool ok;
  QString error;
  qint64 milliseconds;
};

class HostileTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    savedHeap_ = CVLJS_Engine::GetHeapLimit();
    CVLJS_Engine::SetHeapLimit(size_t{64} << 20);
    CVLJS_Engine::SetScriptTimeLimit(kLimitMs);
  }
  void TearDown() override {
    CVLJS_Engine::SetHeapLimit(savedHeap_);
    ScriptTest::TearDown();
  }

  // The calling protocol with one setter and one runner.
  Outcome Protocol(CJS_Runtime* runtime, const std::function<void(IRF_JSContext*)>& setter,
                   const std::function<bool(IRF_JSContext*, vl_widestring&)>& runner) {
    QMutexLocker locker(&runtime->GetDocument()->lock);
    IRF_JSContext* context = runtime->NewEventContext();
    setter(context);
    vl_widestring error(vl_widestring_view(u"untouched"));
    QElapsedTimer clock;
    clock.start();
    const bool ok = runner(context, error);
    const qint64 elapsed = clock.elapsed();
    runtime->ReleaseEventContext(context);
    return {ok, Q(error), elapsed};
  }
  Outcome Console(CJS_Runtime* runtime, const QString& script) {
    return Protocol(
        runtime, [](IRF_JSContext* c) { c->SetConsoleExecEvent(); },
        [&](IRF_JSContext* c, vl_widestring& error) { return c->RunEventScript(W(script), error); });
  }
  // The runtime keeps working: old state is there and a new script answers.
  void ExpectAlive(CJS_Runtime* runtime) {
    EXPECT_EQ(Eval(runtime, "marker"), "kept");
    EXPECT_EQ(Eval(runtime, "6 * 7"), "42");
  }

  static constexpr int kLimitMs = 1000;
  size_t savedHeap_ = 0;
};

struct HostileRow {
  const char* name;
  const char* script;
  // The error text ends with this.
  QString error;
};

// Memory rows get a time limit that a loaded machine does not reach first.
constexpr int kMemoryRowLimitMs = 60000;

class HostileScripts : public HostileTest, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileScripts, EndAsAnErrorAndTheRuntimeGoesOn) {
  const HostileRow& row = GetParam();
  const int limit = row.error == kMemoryLimit ? kMemoryRowLimitMs : kLimitMs;
  CVLJS_Engine::SetScriptTimeLimit(limit);
  CRF_Document* document = NewDocument();
  CJS_Runtime* runtime = RuntimeOf(document);
  ASSERT_EQ(Eval(runtime, "marker = 'kept'"), "kept");
  // Unsaved changes of the document stay marked as such.
  document->modified = 1;
  const Outcome out = Console(runtime, QString::fromUtf8(row.script));
  EXPECT_TRUE(document->IsModified());
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.error.endsWith(" } ] : " + row.error)) << out.error.toStdString();
  // A runaway ends at its limit, not long after.
  EXPECT_LT(out.milliseconds, limit + 5000);
  ExpectAlive(runtime);
}

const HostileRow kHostileRows[] = {
    {"EndlessLoop", "while (true) {}", kTimeLimit},
    {"EndlessToStringOfTheThrownValue", "throw { toString: function() { for (;;) {} } };", kTimeLimit},
    {"DeepRecursion", "function f(n) { return f(n + 1) + 1; } f(0);", "RangeError: Maximum call stack size exceeded"},
    {"GiganticRepeat", "'x'.repeat(1 << 30);", "RangeError: Invalid string length"},
    // One allocation far beyond the limit: a 512 MiB element store.
    {"FilledArrayOf2To26Numbers", "big = new Array(1 << 26).fill(1.5);", kMemoryLimit},
    // Two 512 MiB flat strings kept.
    {"TwoKeptHalfGigabyteStrings",
     "s1 = 'x'.repeat((1 << 29) - 24); s1.indexOf('y'); s2 = 'z'.repeat((1 << 29) - 24); s2.indexOf('y');",
     kMemoryLimit},
    // A flat two-byte string of 1 GiB, the largest V8 makes.
    {"FlatGigabyteString", "wide = '\\u1234'.repeat((1 << 29) - 24); wide.indexOf('y');", kMemoryLimit},
    {"KeepPushingOneMegabyteStrings",
     "keep = []; for (var i = 0;; ++i) { var s = 'y'.repeat(1 << 20) + i; s.indexOf('z'); keep.push(s); }",
     kMemoryLimit},
    {"DeepStructure", "var o = {}; for (;;) o = { next: o, pad: [1, 2, 3, 4, 5, 6, 7, 8] };", kMemoryLimit},
    {"SixFilledQuarterGigabyteArrayBuffers",
     "bufs = []; for (var i = 0; i < 6; ++i) { var b = new ArrayBuffer(256 * 1024 * 1024);"
     " new Uint8Array(b).fill(1); bufs.push(b); }",
     kMemoryLimit},
    {"KeptArrayBuffersWithTheRefusalCaught",
     "held = []; for (;;) { try { held.push(new ArrayBuffer(16 << 20)); } catch (e) {} }", kMemoryLimit},
    {"KeptTypedArrays", "typed = []; for (;;) typed.push(new Float64Array(1 << 20));", kMemoryLimit},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileScripts, ::testing::ValuesIn(kHostileRows),
                         [](const ::testing::TestParamInfo<HostileRow>& info) { return info.param.name; });

TEST_F(HostileTest, OrdinaryArrayBuffersAndGarbageStayWithinTheLimit) {
  CVLJS_Engine::SetScriptTimeLimit(kMemoryRowLimitMs);
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  // Far more than the limit in total, never more than a little at a time.
  EXPECT_EQ(Console(runtime,
                    "total = 0; for (var i = 0; i < 400; ++i) { var b = new ArrayBuffer(1 << 20);"
                    " total += new Uint8Array(b).length; var s = 'q'.repeat(1 << 18) + i; s.indexOf('z'); }")
                .error,
            "untouched");
  EXPECT_EQ(Eval(runtime, "total"), "419430400");
  // One request above the single-buffer cap is a plain RangeError the
  // script can handle.
  EXPECT_EQ(Eval(runtime, "try { new ArrayBuffer(268435457); 'made' } catch (e) { e instanceof RangeError }"), "true");
}

TEST_F(HostileTest, LargeFillsKeepTheirMeaning) {
  CVLJS_Engine::SetScriptTimeLimit(kMemoryRowLimitMs);
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  // Large fills run in slices; start and end count from the end when
  // negative and are clamped to the length.
  EXPECT_EQ(Eval(runtime,
                 "var a = new Array(2000000); var r = a.fill(7, -5);"
                 " [r === a, a[1999994], a[1999995], a[1999999], a.length, a.filter(function() { return true; }).length]"
                 ".join()"),
            "true,,7,7,2000000,5");
  EXPECT_EQ(Eval(runtime,
                 "var b = new Array(3000000).fill(0); b.fill(1, 10.7, -2999980);"
                 " [b[9], b[10], b[19], b[20], b.reduce(function(s, x) { return s + x; }, 0)].join()"),
            "0,1,1,0,10");
  EXPECT_EQ(Eval(runtime, "var c = new Array(1500000).fill('x', 1600000); c.indexOf('x')"), "-1");
  EXPECT_EQ(Eval(runtime, "[Array.prototype.fill.name, Array.prototype.fill.length, [1, 2, 3].fill(9, 1).join()].join()"),
            "fill,1,1,9,9");
  // Array-likes and small arrays go to the builtin unchanged.
  EXPECT_EQ(Eval(runtime, "var o = Array.prototype.fill.call({ length: 3 }, 'y'); [o[0], o[2], o.length].join()"), "y,y,3");
}

// ---- reads of a run's results

class ReaderTest : public HostileTest {
 protected:
  void SetUp() override {
    HostileTest::SetUp();
    CVLJS_Engine::SetScriptTimeLimit(kReadLimitMs);
    document = NewDocument();
    runtime = RuntimeOf(document);
    ASSERT_EQ(Eval(runtime,
                   "marker = 'kept'; var VIDODI = { result: null, __reset: function() { this.result = null; },"
                   " __getSASValueForPDF: function(name) { return sas(name); } }; 'ready'"),
              "ready");
  }
  std::function<void(IRF_JSContext*)> Verify() {
    return [this](IRF_JSContext* c) { c->SetFieldLogicalVerifyEvent(document, field.get()); };
  }

  static constexpr int kReadLimitMs = 300;
  CRF_Document* document = nullptr;
  CJS_Runtime* runtime = nullptr;
  TestField field{"a.b"};
};

struct ReaderRow {
  const char* name;
  const char* script;
  // Runs the script through one runner; true when it gave a result.
  bool (*run)(IRF_JSContext* context, const vl_widestring& script, vl_widestring& error);
  // The runner has an error out (GetSASValue keeps its own).
  bool reportsError;
};

class LoopingResults : public ReaderTest, public ::testing::WithParamInterface<ReaderRow> {};

TEST_P(LoopingResults, EndWithinTheLimit) {
  const ReaderRow& row = GetParam();
  const Outcome out = Protocol(runtime, Verify(), [&](IRF_JSContext* c, vl_widestring& error) {
    return row.run(c, W(QString::fromUtf8(row.script)), error);
  });
  EXPECT_FALSE(out.ok);
  if (row.reportsError)
    EXPECT_TRUE(out.error.endsWith(" } ] : " + kTimeLimit)) << out.error.toStdString();
  else
    EXPECT_EQ(out.error, "untouched");
  EXPECT_LT(out.milliseconds, kReadLimitMs + 2000);
  EXPECT_TRUE(document->fieldQueries.isEmpty());
  ExpectAlive(runtime);
}

bool RunFlag(IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) {
  bool flag = false;
  return c->RunLogicForFlag(s, e, flag);
}
bool RunText(IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) {
  vl_widestring text(vl_widestring_view(u"old"));
  const bool ok = c->RunLogicForText(s, e, text);
  // A runner that gives no result leaves its out alone.
  EXPECT_TRUE(ok || Q(text) == "old") << Q(text).toStdString();
  return ok;
}
bool RunQueries(IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) { return c->RunLogicForQueries(s, e); }
bool RunQueryList(IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) {
  return c->RunLogicListForQueries({{{"dvp_no", "D1"}, {"script", Q(s)}}}, e);
}
bool RunSas(IRF_JSContext* c, const vl_widestring& s, vl_widestring&) {
  // The script installs the library's answer, then the value is asked for.
  vl_widestring ignored;
  c->RunEventScript(s, ignored);
  vl_widestring value(vl_widestring_view(u"old"));
  const bool found = c->GetSASValue(W("a/b"), value);
  EXPECT_EQ(Q(value), "old");
  return found;
}

const ReaderRow kReaderRows[] = {
    {"FlagGetter", "VIDODI.result = { get ret_val() { for (;;) {} } };", RunFlag, true},
    {"FlagProxy", "VIDODI.result = new Proxy({}, { get: function() { for (;;) {} } });", RunFlag, true},
    {"TextToString", "VIDODI.result = { ret_val: { toString: function() { for (;;) {} } } };", RunText, true},
    {"TextValueOf", "VIDODI.result = { ret_val: { toString: undefined, valueOf: function() { for (;;) {} } } };",
     RunText, true},
    {"TextGetter", "VIDODI.result = { get ret_val() { for (;;) {} } };", RunText, true},
    {"QueriesListGetter", "VIDODI.result = { get query_list() { for (;;) {} } };", RunQueries, true},
    {"QueriesEntryGetter",
     "VIDODI.result = { query_list: [ { pdf_field: 'a.b', get message() { for (;;) {} } } ] };", RunQueries, true},
    {"QueriesFieldToString",
     "VIDODI.result = { query_list: [ { pdf_field: 'a.b', message: { toString: function() { for (;;) {} } } } ] };",
     RunQueries, true},
    // Four billion holes: reading them runs no script code at all.
    {"QueriesSparseList", "var q = []; q.length = 4294967295; VIDODI.result = { query_list: q };", RunQueries, true},
    {"QueryListProxyEntry",
     "VIDODI.result = { query_list: [ new Proxy({}, { get: function() { for (;;) {} } }) ] };", RunQueryList, true},
    {"QueryListLengthGetter",
     "VIDODI.result = { query_list: [ { get pdf_field() { for (;;) {} } } ] };", RunQueryList, true},
    {"SasValueGetter",
     "sas = function() { return { status: 'NORMAL', get value() { for (;;) {} } }; };", RunSas, false},
    {"SasStatusToString",
     "sas = function() { return { status: { toString: function() { for (;;) {} } }, value: 'v' }; };", RunSas,
     false},
};

INSTANTIATE_TEST_SUITE_P(Rows, LoopingResults, ::testing::ValuesIn(kReaderRows),
                         [](const ::testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

TEST_F(ReaderTest, OrdinaryResultsAreStillRead) {
  vl_widestring text;
  const Outcome out = Protocol(runtime, Verify(), [&](IRF_JSContext* c, vl_widestring& error) {
    return c->RunLogicForText(W("VIDODI.result = { ret_val: { toString: function() { return 'slow but fine'; } } };"),
                              error, text);
  });
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.error, "untouched");
  EXPECT_EQ(Q(text), "slow but fine");
  // Reads that take a while but less than the limit pass.
  vl_widestring value;
  Eval(runtime, "sas = function() { return { status: 'NORMAL', get value() {"
                " var end = Date.now() + 100; while (Date.now() < end) {} return 'v2'; } }; }; 1");
  const Outcome sas = Protocol(runtime, Verify(), [&](IRF_JSContext* c, vl_widestring&) {
    return c->GetSASValue(W("x/y"), value);
  });
  EXPECT_TRUE(sas.ok);
  EXPECT_EQ(Q(value), "v2");
}

// ---- modal dialogs

// Answers every alert after a wait in an event loop, as a user would.
class SlowAlertReader : public ScriptTestReader {
 public:
  int Alert(const QString&, const QString&, int, int) override {
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    ++alerts;
    if (during) during();
    return 1;
  }
  int waitMs = 0;
  int alerts = 0;
  // Runs while the alert is open, as events of the dialog's loop would.
  std::function<void()> during;
};

TEST_F(HostileTest, TimeInAModalAlertDoesNotCount) {
  auto* slow = new SlowAlertReader;
  reader.reset(slow);
  CVLJS_Engine::SetScriptTimeLimit(300);
  slow->waitMs = 900;
  CRF_Document* document = NewDocument();
  CJS_Runtime* runtime = RuntimeOf(document);
  TestField field("amount");
  vl_widestring change, value(vl_widestring_view(u"250"));
  bool rc = true;
  // The validation refuses the value after the user has read the alert.
  const Outcome out = Protocol(
      runtime, [&](IRF_JSContext* c) { c->SetFieldValidateEvent(change, {}, false, false, false, field.get(), value, rc); },
      [](IRF_JSContext* c, vl_widestring& error) {
        return c->RunEventScript(W("if (Number(event.value) > 100) { app.alert('Must be 100 or less'); event.rc = false; }"),
                                 error);
      });
  EXPECT_EQ(slow->alerts, 1);
  EXPECT_GE(out.milliseconds, 900);
  EXPECT_EQ(out.error, "untouched");
  EXPECT_FALSE(rc);
  // The limit resumes when the dialog closes.
  rc = true;
  const Outcome runaway = Protocol(
      runtime, [&](IRF_JSContext* c) { c->SetFieldValidateEvent(change, {}, false, false, false, field.get(), value, rc); },
      [](IRF_JSContext* c, vl_widestring& error) {
        return c->RunEventScript(W("app.alert('then a loop'); for (;;) {}"), error);
      });
  EXPECT_TRUE(runaway.error.endsWith(" } ] : " + kTimeLimit)) << runaway.error.toStdString();
  EXPECT_LT(runaway.milliseconds, 900 + 300 + 2000);
  EXPECT_TRUE(rc);
  EXPECT_EQ(Eval(runtime, "6 * 7"), "42");

  // A script of the same document run while the alert is open has a limit
  // of its own; the paused run goes on afterwards.
  Outcome inner{};
  slow->during = [&] { inner = Console(runtime, "for (;;) {}"); };
  rc = true;
  const Outcome outer = Protocol(
      runtime, [&](IRF_JSContext* c) { c->SetFieldValidateEvent(change, {}, false, false, false, field.get(), value, rc); },
      [](IRF_JSContext* c, vl_widestring& error) {
        return c->RunEventScript(W("app.alert('wait'); event.rc = false;"), error);
      });
  EXPECT_TRUE(inner.error.endsWith(" } ] : " + kTimeLimit)) << inner.error.toStdString();
  EXPECT_LT(inner.milliseconds, 300 + 2000);
  EXPECT_EQ(outer.error, "untouched");
  EXPECT_FALSE(rc);
}

// ---- timers

class TimerLimitTest : public HostileTest {
 protected:
  void SetUp() override {
    HostileTest::SetUp();
    system = new FakeSystemHandler(reader.get());
    reader->SetSystemHandler(system);
  }
  CJS_Runtime* NewRuntime() { return RuntimeOf(NewDocument()); }
  QString Run(CJS_Runtime* runtime, const QString& script) { return RunConsole(runtime, script); }
  void FireAll() {
    std::vector<int32_t> ids;
    for (const auto& [id, timer] : system->timers) ids.push_back(id);
    for (int32_t id : ids) system->Fire(id);
  }

  FakeSystemHandler* system = nullptr;
};

TEST_F(TimerLimitTest, TheReadersSettingsSetTheLimits) {
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  preferences->SetFloat("app.script.common.maxtimers", 4);
  preferences->SetFloat("app.script.common.mintimerperiod", 40);
  preferences->SetFloat("app.script.common.intervallimitendings", 2);
  NewRuntime();
  EXPECT_EQ(CJS_TimerLimits::Current().maxLiveTimers, 4);
  EXPECT_EQ(CJS_TimerLimits::Current().minPeriod, 40);
  EXPECT_EQ(CJS_TimerLimits::Current().maxLimitEndings, 2);
}

TEST_F(TimerLimitTest, LiveTimersPerDocumentAreCapped) {
  CJS_Runtime* runtime = NewRuntime();
  // A hundred thousand time-outs: the cap is reached quickly and stays.
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Run(runtime, "(function() { for (var i = 0; i < 100000; ++i) app.setTimeOut('n++', 10); })()"),
            "throw:app.setTimeOut: Too many timers: a document keeps at most 1000 at a time.");
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(system->timers.size(), 1000u);
  // Intervals count as well; another document has a cap of its own.
  EXPECT_EQ(Run(runtime, "app.setInterval('n++', 10)"),
            "throw:app.setInterval: Too many timers: a document keeps at most 1000 at a time.");
  CJS_Runtime* other = NewRuntime();
  EXPECT_EQ(Run(other, "typeof app.setInterval('m = 1', 10)"), "object");
  // Once time-outs have gone, new ones are taken again.
  Run(runtime, "n = 0");
  FireAll();
  EXPECT_EQ(Run(runtime, "typeof app.setTimeOut('n++', 10)"), "object");
}

TEST_F(TimerLimitTest, SelfCopyingTimeOutsStayUnderTheCap) {
  CJS_TimerLimits::Current().maxLiveTimers = 50;
  CJS_Runtime* runtime = NewRuntime();
  Run(runtime, "runs = 0, copy = function() { runs++; app.setTimeOut('copy(); copy();', 10); }, copy()");
  for (int round = 0; round < 12; ++round) {
    FireAll();
    EXPECT_LE(system->timers.size(), 50u);
  }
  // Each round still runs what the cap lets live: the document is not starved.
  EXPECT_GT(Run(runtime, "runs").toInt(), 50);
  EXPECT_EQ(Run(runtime, "6 * 7"), "42");
}

TEST_F(TimerLimitTest, ZeroTimeOutsCountUntilTheyHaveRunAndAreOnlyDelayed) {
  CJS_TimerLimits::Current().maxLiveTimers = 3;
  CJS_TimerLimits::Current().minPeriod = 25;
  CJS_Runtime* runtime = NewRuntime();
  EXPECT_EQ(Run(runtime, "[app.setTimeOut('a = 1', 0), app.setTimeOut('b = 1', 0), app.setInterval('c = 1', 1)].length"),
            "3");
  for (const auto& [id, timer] : system->timers) EXPECT_EQ(timer.first, 25) << id;
  EXPECT_EQ(Run(runtime, "app.setTimeOut('d = 1', 0)"),
            "throw:app.setTimeOut: Too many timers: a document keeps at most 3 at a time.");
  // Each zero time-out is still a live timer with its platform timer.
  EXPECT_EQ(system->timers.size(), 3u);
  const int32_t first = system->timers.begin()->first;
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(first), 1u);
  system->Fire(first);
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(first), 0u);
  EXPECT_EQ(Run(runtime, "typeof app.setTimeOut('d = 1', 0)"), "object");
}

TEST_F(TimerLimitTest, AnIntervalCutShortRepeatedlyIsStopped) {
  CVLJS_Engine::SetScriptTimeLimit(100);
  CJS_Runtime* runtime = NewRuntime();
  Run(runtime, "k = 0, spin = app.setInterval('for (;;) {}', 10),"
               " odd = app.setInterval('if (++k % 2) for (;;) {}', 10)");
  const int32_t spin = system->lastId - 1;
  const int32_t odd = system->lastId;
  const auto stops = [] { return CapturedMessages().filter("The interval timer was stopped").size(); };
  const auto stopsBefore = stops();
  system->Fire(spin);
  system->Fire(spin);
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(spin), 1u);
  EXPECT_EQ(stops(), stopsBefore);
  system->Fire(spin);
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(spin), 0u);
  EXPECT_TRUE(system->killed.contains(spin));
  EXPECT_EQ(stops(), stopsBefore + 1);
  EXPECT_TRUE(CapturedMessages().join('\n').contains(
      "Javascript Error: The interval timer was stopped: its script reached a limit 3 times in a row."));
  ASSERT_FALSE(hostEvents.empty());
  EXPECT_EQ(hostEvents.back().name, "javascriptError");
  // Runs that end normally in between reset the count.
  for (int i = 0; i < 6; ++i) system->Fire(odd);
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(odd), 1u);
  EXPECT_EQ(Run(runtime, "k"), "6");
  Run(runtime, "app.clearInterval(odd)");
}

}  // namespace

// A document's own getter under the host library's name: deciding whether a
// calculation runs in the library's frame never calls it outside the run.
TEST_F(ReaderTest, AGetterUnderTheLibraryNameEndsWithinTheLimit) {
  CRF_Document* other = NewDocument();
  CJS_Runtime* hostile = RuntimeOf(other);
  ASSERT_EQ(Eval(hostile, "marker = 'kept'; Object.defineProperty(this, 'VIDODI', { get: function() { for (;;) {} } });"
                          " 'set'"),
            "set");
  vl_widestring value(vl_widestring_view(u"1"));
  bool rc = true;
  const Outcome out = Protocol(
      hostile, [&](IRF_JSContext* c) { c->SetFieldCalculateEvent(field.get(), field.get(), value, rc); },
      [&](IRF_JSContext* c, vl_widestring& error) {
        vl_widestring text;
        return c->RunLogicForText(W("event.value = 2;"), error, text);
      });
  EXPECT_FALSE(out.ok);
  EXPECT_LT(out.milliseconds, kReadLimitMs + 2000);
  ExpectAlive(hostile);
}
