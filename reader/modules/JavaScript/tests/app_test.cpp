// The app object: fixed descriptions, alerts, sounds, mail, timers and the
// bridge to the data specification and the host page.
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>

#include "reader/framework/rf_system_handler.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

// Drives the app object from script and checks what reaches the reader, the host callback and the
// system handler. The fixture installs a fake system handler, so a timer expires when a test calls
// Fire with its id, without waiting for a clock. AppReaderTest swaps in a reader that records
// alerts, mail and logical scripts. The last two tests replace the fake with the platform handler
// and pump the Qt event loop instead.
class AppTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    system = new FakeSystemHandler(reader.get());
    reader->SetSystemHandler(system);
    document = NewDocument();
    runtime = RuntimeOf(document);
  }
  // Without a second argument the script runs in the fixture's own document; the timer test passes
  // another runtime to work across documents.
  QString Run(const QString& script, CJS_Runtime* in = nullptr) { return RunConsole(in ? in : runtime, script); }
  // Holds the id the fake handed out most recently, so read it before another timer is created. It
  // still names a timer that has since been cleared, which lets a test fire a dead id.
  int32_t LastTimer() const { return system->lastId; }

  FakeSystemHandler* system = nullptr;
  CRF_Document* document = nullptr;
  CJS_Runtime* runtime = nullptr;
};

class RecordingReader : public ScriptTestReader {};

TEST_F(AppTest, FixedDescriptionsAndSwitches) {
  EXPECT_EQ(Run("[app.language, app.platform, app.viewerType, app.viewerVariation, app.viewerVersion, "
                "app.formsVersion].join()"),
            "ENU,WIN,vellum,Full,8,7");
  for (const char* name : {"fs", "fullscreen", "media"})
    EXPECT_EQ(Run(QStringLiteral("app.%1").arg(name)), QStringLiteral("throw:app.%1: Operation not supported.").arg(name));
  EXPECT_EQ(Run("(app.viewerType = 'x', 1)"), "throw:app.viewerType: Operation not supported.");
  EXPECT_EQ(Run("(app.calculate = false, app.calculate)"), "false");
  // The number 1 reads back as true, so the property stores a boolean and not the value assigned.
  EXPECT_EQ(Run("(app.runtimeHighlight = 1, app.runtimeHighlight)"), "true");
  // Strict equality shows that the list holds the very object the script sees as this, not a
  // second wrapper for the same document.
  EXPECT_EQ(Run("app.activeDocs.length + ' ' + (app.activeDocs[0] === this)"), "1 true");
  // The map(String) step matters: join alone would turn undefined into empty text and hide the
  // difference from an empty string.
  EXPECT_EQ(Run("[app.browseForDoc(), app.goBack(1), app.launchURL('http://x')].map(String).join()"),
            "undefined,undefined,undefined");
  EXPECT_EQ(Run("app.openDoc()"), "throw:app.openDoc: Operation not supported.");
  EXPECT_EQ(Run("app.response('q?')"), "undefined");
  EXPECT_EQ(Run("app.response()"), "throw:app.response: Incorrect number of parameters passed to function.");
}

// A reader that answers alerts with a chosen button and records mail.
class AlertReader : public ScriptTestReader {
 public:
  // Stands in for a modal box. While it is "open" it samples whether the runtime is blocked and,
  // if fireDuring is set, expires that timer from inside the call. The 4 it returns is what
  // app.alert gives back to the script.
  int Alert(const QString& message, const QString& title, int icon, int buttons) override {
    alerts << QStringLiteral("%1|%2|%3|%4").arg(message, title).arg(icon).arg(buttons);
    blockedDuringAlert = runtime && runtime->IsBlocking();
    if (fireDuring && system) system->Fire(fireDuring);
    return 4;
  }
  int SendMail(const QString& attachment, const QString& to, const QString& cc, const QString& bcc,
               const QString& subject, const QString& message) override {
    // Joins six fields with bars, so a mail with nothing filled in is recorded as five bars.
    mails << QStringList{attachment, to, cc, bcc, subject, message}.join('|');
    return 1;
  }
  vl_widestring GetLogicalScript(const vl_widestring& name) override {
    return CJS_ToQString(name) == "known" ? CJS_ToWide("{\"name\":\"known\"}") : vl_widestring();
  }
  void SetLogicalScript(const vl_widestring& name, const vl_widestring& entry) override {
    logical << CJS_ToQString(name) + "=" + CJS_ToQString(entry);
  }
  QStringList alerts, mails, logical;
  CJS_Runtime* runtime = nullptr;
  FakeSystemHandler* system = nullptr;
  int32_t fireDuring = 0;
  bool blockedDuringAlert = false;
};

class AppReaderTest : public AppTest {
 protected:
  // Calls ScriptTest::SetUp and skips AppTest's, because the reader has to be replaced before a
  // system handler and a document are created on it. The steps of AppTest::SetUp are then repeated
  // on the new reader.
  void SetUp() override {
    ScriptTest::SetUp();
    auto* recording = new AlertReader;
    alertReader = recording;
    reader.reset(recording);
    reader->SetHostCallback(nullptr, nullptr);
    // The lambda captures nothing; the event list reaches it through the data pointer, which is
    // the address of hostEvents.
    reader->SetHostCallback([](void* data, const QString& event, const QStringList& arguments) {
      static_cast<std::vector<HostEvent>*>(data)->push_back({event, arguments});
    }, &hostEvents);
    system = new FakeSystemHandler(reader.get());
    reader->SetSystemHandler(system);
    document = NewDocument();
    runtime = RuntimeOf(document);
    alertReader->runtime = runtime;
    alertReader->system = system;
  }
  AlertReader* alertReader = nullptr;
};

TEST_F(AppReaderTest, Alerts) {
  EXPECT_EQ(Run("app.alert()"), "throw:app.alert: Incorrect number of parameters passed to function.");
  // An object argument without cMsg counts as a missing message, even though an argument was
  // passed.
  EXPECT_EQ(Run("app.alert({ nIcon: 1 })"), "throw:app.alert: Incorrect number of parameters passed to function.");
  EXPECT_EQ(Run("app.alert(['a', 1, true])"), "4");
  EXPECT_EQ(Run("app.alert({ cMsg: 'm', nIcon: 2, nType: 3, cTitle: 'T' })"), "4");
  // An array is not spread over the parameters: it becomes the message text, and title, icon and
  // buttons take the defaults Alert, 0 and 0. In the object form nIcon supplies the icon and nType
  // the buttons.
  EXPECT_EQ(alertReader->alerts, (QStringList{"[a, 1, true]|Alert|0|0", "m|T|2|3"}));
  EXPECT_TRUE(alertReader->blockedDuringAlert);
  EXPECT_FALSE(runtime->IsBlocking());
  // A timer expiring during the alert skips its script.
  Run("n = 0, t = app.setInterval('n++', 50)");
  alertReader->fireDuring = LastTimer();
  Run("app.alert('wait')");
  EXPECT_EQ(Run("n"), "0");
  alertReader->fireDuring = 0;
  // The same interval fired after the alert counts to 1, so the expiry during the alert was
  // dropped rather than queued, and the timer itself stayed alive.
  system->Fire(LastTimer());
  EXPECT_EQ(Run("n"), "1");
  // The switch off: 0 and nothing shown.
  reader->enableJSAlert = 0;
  const int shown = alertReader->alerts.size();
  EXPECT_EQ(Run("app.alert('hidden')"), "0");
  EXPECT_EQ(alertReader->alerts.size(), shown);
}

TEST_F(AppReaderTest, BeepsMailAndHostEvents) {
  EXPECT_EQ(Run("app.beep(150)"), "undefined");
  // Calling back() on an empty vector is undefined behaviour, hence an assertion that stops the
  // test.
  ASSERT_FALSE(hostEvents.empty());
  EXPECT_EQ(hostEvents.back().name, "playSound");
  EXPECT_EQ(hostEvents.back().arguments, QStringList{"150"});
  // A beep of 2 goes to the system handler, whereas 150 above went to the host as a playSound
  // event.
  Run("app.beep(2)");
  EXPECT_EQ(system->beeps, QList<int>{2});
  EXPECT_EQ(Run("app.beep()"), "throw:app.beep: Incorrect number of parameters passed to function.");
  EXPECT_EQ(Run("app.beep(1, 2)"), "throw:app.beep: Incorrect number of parameters passed to function.");

  EXPECT_EQ(Run("app.mailMsg(false)"), "throw:app.mailMsg: Incorrect number of parameters passed to function.");
  // A bare true is accepted with every field empty, while a bare false is refused above; with bUI
  // false the object form supplies a recipient.
  Run("app.mailMsg(true)");
  Run("app.mailMsg({ bUI: false, cTo: 'to@site', cSubject: 'S', cMsg: 'M' })");
  EXPECT_EQ(alertReader->mails, (QStringList{"|||||", "|to@site|||S|M"}));

  // Drops the sound event recorded earlier so that the indexes below start at the first event of
  // this block.
  hostEvents.clear();
  Run("app.log(5)");
  Run("app.execExternalScript('page()')");
  Run("app.execExternalEvent('name', 'data')");
  ASSERT_EQ(hostEvents.size(), 3u);
  EXPECT_EQ(hostEvents[0].name, "javascriptLog");
  EXPECT_EQ(hostEvents[0].arguments, QStringList{"5"});
  EXPECT_EQ(hostEvents[1].name, "execExternalScript");
  EXPECT_EQ(hostEvents[1].arguments, QStringList{"page()"});
  EXPECT_EQ(hostEvents[2].arguments, (QStringList{"name", "data"}));
  EXPECT_EQ(Run("app.execExternalEvent('one')"),
            "throw:app.execExternalEvent: Incorrect number of parameters passed to function.");
  // With no host callback installed, logging still returns normally to the script.
  reader->SetHostCallback(nullptr, nullptr);
  EXPECT_EQ(Run("app.log('quiet')"), "undefined");

  EXPECT_EQ(Run("app.getLogicalScript('unknown')"), "");
  EXPECT_EQ(Run("app.getLogicalScript('known')"), "{\"name\":\"known\"}");
  Run("app.setLogicalScript('e1', '{}')");
  EXPECT_EQ(alertReader->logical, QStringList{"e1={}"});
  EXPECT_EQ(Run("app.execPDFScript('1')"), "");
}

TEST_F(AppTest, Timers) {
  EXPECT_EQ(Run("app.setInterval('')"), "throw:app.setInterval: The input value is invalid.");
  EXPECT_EQ(Run("app.setInterval('1', 2, 3)"), "throw:app.setInterval: Incorrect number of parameters passed to function.");
  // One-shot: runs once at the first expiry, then the record is gone.
  Run("ran = 0, once = app.setTimeOut('ran++')");
  const int32_t once = LastTimer();
  // With no period given, the time-out asks the platform for 1000.
  EXPECT_EQ(system->timers[once].first, 1000);
  system->Fire(once);
  EXPECT_EQ(Run("ran"), "1");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(once), 0u);
  EXPECT_TRUE(system->killed.contains(once));
  // Firing the spent id again imitates a late platform expiry; with its record gone, the script
  // must not run twice.
  system->Fire(once);
  EXPECT_EQ(Run("ran"), "1");
  // A time-out of 0 stays a live timer until its first expiry, then runs
  // once; its platform period is the shortest one.
  Run("zero = app.setTimeOut('ran += 100', 0)");
  const int32_t zero = LastTimer();
  EXPECT_EQ(system->timers[zero].first, JS_MIN_TIMER_PERIOD);
  EXPECT_EQ(Run("ran"), "1");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(zero), 1u);
  system->Fire(zero);
  // The script adds 100 to the 1 left by the first timer, so 101 means exactly one run; a second
  // would give 201.
  EXPECT_EQ(Run("ran"), "101");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(zero), 0u);
  system->Fire(zero);
  EXPECT_EQ(Run("ran"), "101");
  // Cleared before it ran, it never runs.
  Run("zero = app.setTimeOut('ran = -1', 0), app.clearTimeOut(zero)");
  system->Fire(LastTimer());
  EXPECT_EQ(Run("ran"), "101");
  Run("ran = 1");
  // clearInterval: other values change nothing; clearing twice is harmless.
  Run("ticks = 0, every = app.setInterval('ticks++', 5)");
  const int32_t every = LastTimer();
  // The requested 5 is raised to the minimum period, just as the 0 above was.
  EXPECT_EQ(system->timers[every].first, JS_MIN_TIMER_PERIOD);
  // Neither a plain number nor an ordinary object is a timer object, so the interval goes on and
  // reaches two ticks.
  Run("app.clearInterval(5), app.clearInterval({})");
  system->Fire(every);
  system->Fire(every);
  EXPECT_EQ(Run("ticks"), "2");
  Run("app.clearInterval(every)");
  EXPECT_TRUE(system->killed.contains(every));
  system->Fire(every);
  EXPECT_EQ(Run("(app.clearInterval(every), ticks)"), "2");
  // A timer of another runtime can be cleared from here.
  CJS_Runtime* other = RuntimeOf(NewDocument());
  // Both documents belong to one reader and share its fake handler, so LastTimer also reports
  // timers made in the other runtime.
  Run("foreign = app.setInterval('x = 1', 100)", other);
  const int32_t foreign = LastTimer();
  {
    CJS_RuntimeScope scope(other);
    v8::Local<v8::Object> timerObject = other->GetObjectProperty(other->GetThisObject(), "foreign").As<v8::Object>();
    CJS_RuntimeScope mine(runtime);
    // Hand the TimerObj over through the map id: a TimerObj made here for it.
    v8::Local<v8::Object> handle = runtime->NewBoundObject(CJS_TimerObj::classId, false);
    // Copying the id is enough: clearing looks the timer up by id in the shared map, not by the
    // script object or runtime that created it.
    static_cast<CJS_TimerObj*>(runtime->GetBoundObject(handle))->timerId =
        static_cast<CJS_TimerObj*>(other->GetBoundObject(timerObject))->timerId;
    runtime->PutObjectProperty(runtime->GetThisObject(), "foreignHandle", handle);
  }
  Run("app.clearInterval(foreignHandle)");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(foreign), 0u);
  EXPECT_TRUE(system->killed.contains(foreign));
}

TEST_F(AppTest, TimersOfThePlatformSystemHandlerRunOnTheEventLoop) {
  reader->SetSystemHandler(new CRF_WindowsSystemHandler(reader.get(), QCursor(), QCursor()));
  // The timer is kept in the script variable t, because LastTimer asks the fake handler, which
  // this timer never reaches.
  Run("n = 0, t = app.setInterval('n++', 20)");
  QElapsedTimer clock;
  clock.start();
  // A bounded event loop: 200 ms of it give at least three expiries; the
  // bound is wider so that a loaded machine does not fail the test.
  while (Eval(runtime, "n").toInt() < 3 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GE(Eval(runtime, "n").toInt(), 3);
  Run("app.clearInterval(t)");
}

TEST_F(AppTest, ZeroTimeOutRunsOnceOnALaterTurnOfTheEventLoop) {
  reader->SetSystemHandler(new CRF_WindowsSystemHandler(reader.get(), QCursor(), QCursor()));
  // Deferred: nothing runs inside the script that asked.
  EXPECT_EQ(Run("(z = 0, app.setTimeOut('z++', 0), z)"), "0");
  QElapsedTimer clock;
  clock.start();
  while (Eval(runtime, "z").toInt() < 1 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // The loop above also ends when its 2000 ms run out, so this check is what proves that the
  // script ran.
  EXPECT_EQ(Eval(runtime, "z"), "1");
  // Once only: further turns of the loop run it no more.
  clock.restart();
  while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_EQ(Eval(runtime, "z"), "1");
}

}  // namespace
