// The calling protocol, the run core's refusals and error texts, the logic
// frame and its query lists, and the event object.
#include <QMutexLocker>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

vl_widestring W(const QString& text) { return CJS_ToWide(text); }
QString Q(const vl_widestring& text) { return CJS_ToQString(text); }

// A field dictionary with its full name in one "T" entry.
class TestField {
 public:
  // Writes the name into the dictionary first and then builds the field over it. The field gets a
  // null first argument, so a test can make one without opening any form.
  explicit TestField(const char* name) : dict_(vl_new<pdf_object_dictionary>()) {
    pdf_object_dictionary::set_at_string(dict_, "T", vl_bytestring::construct(name));
    field_ = std::make_unique<pdf_formfield>(nullptr, dict_);
  }
  // The field is reset by hand because it was built over dict_. Left to the member destructors, it
  // would go only after this body, when the dictionary is already destroyed.
  ~TestField() {
    field_.reset();
    pdf_object::destroy(dict_);
  }
  pdf_formfield* get() { return field_.get(); }

 private:
  // Owned by this class as a raw pointer and destroyed once, in the destructor. The unique_ptr
  // beside it makes the class uncopyable, so two objects cannot end up with the same dictionary.
  pdf_object_dictionary* dict_;
  std::unique_ptr<pdf_formfield> field_;
};

// A static object through which a script starts nested events.
class Reenter : public CJS_Object {
 public:
  static constexpr char kName[] = "reenter";
  static inline int classId = -1;
  // Static because the script reaches the object through the runtime, which leaves the test no
  // instance to fill in. It points into the running fixture, so SetUp() sets it anew for each
  // test.
  static inline TestField* field = nullptr;
  using CJS_Object::CJS_Object;

  // Runs the text through the context that is running now.
  CJS_CallResult sameContext(CJS_Runtime* runtime, const CJS_Args& args) {
    vl_widestring error;
    // The outer RunEventScript() of this same context is still on the call stack here, which is
    // the situation the busy refusal is for. The refusal comes back as false plus a text, not as a
    // script exception.
    bool ok = runtime->GetCurrentContext()->RunEventScript(runtime->ToWideString(args[0]), error);
    return Answer(runtime, ok, error);
  }
  // A new Keystroke or Validate event for the test field.
  CJS_CallResult keystroke(CJS_Runtime* runtime, const CJS_Args& args) { return Nested(runtime, args, true); }
  CJS_CallResult validate(CJS_Runtime* runtime, const CJS_Args& args) { return Nested(runtime, args, false); }

 private:
  // Plays the whole calling protocol inside a running event: new context, one setter, one run,
  // release. The setters bind the event to change, value, selStart, selEnd and rc in this stack
  // frame, so the context has to be released before the method returns.
  CJS_CallResult Nested(CJS_Runtime* runtime, const CJS_Args& args, bool keystroke) {
    vl_widestring change, value, error;
    int selEnd = 0, selStart = 0;
    bool rc = true;
    IRF_JSContext* context = runtime->NewEventContext();
    if (keystroke)
      context->SetFieldKeystrokeEvent(change, {}, false, false, selEnd, selStart, false, field->get(), value, false,
                                      false, rc);
    else
      context->SetFieldValidateEvent(change, {}, false, false, false, field->get(), value, rc);
    bool ok = context->RunEventScript(runtime->ToWideString(args[0]), error);
    // Contexts nest like a stack. The inner one has to go before control returns to the outer
    // script, so that the outer event is the current one again.
    runtime->ReleaseEventContext(context);
    return Answer(runtime, ok, error);
  }
  // Packs the runner's bool and its error text into one string that a script can keep in a
  // variable. A busy refusal reads "false|System is busy." and a run without an error reads
  // "true|" with nothing after the bar.
  CJS_CallResult Answer(CJS_Runtime* runtime, bool ok, const vl_widestring& error) {
    return CJS_CallResult::Ok(runtime->NewString(W((ok ? QStringLiteral("true|") : QStringLiteral("false|")) + Q(error))));
  }
};

const CJS_MethodRow kReenterMethods[] = {CJS_METHOD(Reenter, sameContext), CJS_METHOD(Reenter, keystroke),
                                         CJS_METHOD(Reenter, validate)};

// Runs while a CJS_Runtime is set up, because the fixture hands it to the constructor. The tables
// object is local, but the rows it points to have static storage. With VLJS_STATIC, scripts use
// the object under its name without constructing it.
void DefineReenter(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.methods = kReenterMethods;
  tables.methodCount = std::size(kReenterMethods);
  CJS_DefineNativeClass<Reenter>(runtime, VLJS_STATIC, tables);
}

// What one run gives back: the runner's own answer, and the error text as it stands after the run.
// The two are independent, since a script that throws can still come back with ok true.
struct Outcome {
  bool ok;
  QString error;
};

class EventContextTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    VLJS_StartEngine();
    document = NewDocument();
    runtime = std::make_unique<CJS_Runtime>(document, DefineReenter);
    Reenter::field = &ab;
  }
  // Drops the runtime before the base class tears down its part. Without the reset it would live
  // until the fixture's members are destroyed, which is after TearDown() and after the fields
  // declared below it are gone.
  void TearDown() override {
    runtime.reset();
    ScriptTest::TearDown();
  }

  // The calling protocol: lock, new context, one setter, one run, release.
  Outcome Run(const std::function<void(IRF_JSContext*)>& setter, const QString& script,
              const std::function<bool(IRF_JSContext*, const vl_widestring&, vl_widestring&)>& runner = {}) {
    // Held through setter, run and release, and given up when Run() returns. Tests may therefore
    // read the fixture's variables or take the lock again right after the call.
    QMutexLocker locker(&document->lock);
    IRF_JSContext* context = runtime->NewEventContext();
    setter(context);
    // A marker instead of an empty string: it tells a runner that left the error alone from one
    // that cleared it or wrote an empty text.
    vl_widestring error(vl_widestring_view(u"untouched"));
    // An empty std::function tests false, so calls without a runner go to RunEventScript(). The
    // logic tests pass a lambda to send the same script through one of the RunLogic methods under
    // the same protocol.
    bool ok = runner ? runner(context, W(script), error) : context->RunEventScript(W(script), error);
    runtime->ReleaseEventContext(context);
    return {ok, Q(error)};
  }

  // A Keystroke event over the fixture's variables.
  std::function<void(IRF_JSContext*)> Keystroke() {
    // Captures this, not the values, and the setter binds the event to the fixture's members. What
    // a script assigns to event.value, event.change or event.rc can be read from value, change and
    // rc after the run, and it stays there for the next run of the same test.
    return [this](IRF_JSContext* context) {
      context->SetFieldKeystrokeEvent(change, changeEx, true, false, selEnd, selStart, false, ab.get(), value, false,
                                      true, rc);
    };
  }
  std::function<void(IRF_JSContext*)> Validate() {
    // Shares change, value and rc with Keystroke() but passes no selection variables, so
    // assignments to event.selStart in this event have nowhere to go.
    return [this](IRF_JSContext* context) {
      context->SetFieldValidateEvent(change, changeEx, false, false, false, ab.get(), value, rc);
    };
  }

  CRF_Document* document = nullptr;
  std::unique_ptr<CJS_Runtime> runtime;
  // Fields that stand alone over their own dictionaries and are in no form of the document. Events
  // over them work by name, which is what the running-event set and the Field objects use here.
  TestField ab{"a.b"}, ax{"a.x"}, ay{"a.y"}, total{"total"};
  vl_widestring change, changeEx, value;
  int selEnd = 0, selStart = 0;
  bool rc = true;
};

TEST_F(EventContextTest, ErrorTextsAreComposedLoggedAndSentToTheHost) {
  Outcome syntax = Run(Keystroke(), "var a = ;");
  // True although the script does not even parse. RunEventScript() answers whether the run was let
  // in; what went wrong inside the script arrives only in the text. False is kept for refusals.
  EXPECT_TRUE(syntax.ok);
  // Without a data check running (__zor_dvp_no__ absent) the text names no
  // record context.
  EXPECT_EQ(syntax.error, "[ Line: 00001 { var a = ; } ] : SyntaxError: Unexpected token ';'");
  Outcome thrown = Run(Keystroke(), "__zor_dvp_no__ = 'D12';\nvar b = 2;\nthrow new Error('bad ' + b);");
  EXPECT_TRUE(thrown.ok);
  // The throw stands on the third line of the script, hence 00003 and that line's source in the
  // braces. D12 is the value the first line gave to the global __zor_dvp_no__.
  EXPECT_EQ(thrown.error, "[ Line: 00003, dvp_no:D12 { throw new Error('bad ' + b); } ] : Error: bad 2");
  EXPECT_TRUE(CapturedMessages().join('\n').contains("Javascript Error: " + thrown.error));
  // One event for the syntax error and one for the thrown error, in that order, so index 1 belongs
  // to the second run.
  ASSERT_EQ(hostEvents.size(), 2u);
  EXPECT_EQ(hostEvents[1].name, "javascriptError");
  EXPECT_EQ(hostEvents[1].arguments, QStringList{thrown.error});
  // A script that runs cleanly leaves the error out alone.
  EXPECT_EQ(Run(Keystroke(), "1").error, "untouched");
}

TEST_F(EventContextTest, Refusals) {
  // A run through a context that is already running.
  Outcome busy = Run(Keystroke(), "result = reenter.sameContext('1')");
  // The outer event itself is fine. Only the inner call was refused, and its answer sits in the
  // global variable result.
  EXPECT_TRUE(busy.ok);
  // Runs the bare name as a second event to show that the runtime takes events again after a
  // refusal. RunEventScript() hands no script value back, so the text itself is read through
  // RunScript() below.
  EXPECT_EQ(Run(Keystroke(), "result").error, "untouched");
  {
    // Entered before any v8::Local is made, since handles need an open scope and the runtime's
    // context.
    CJS_RuntimeScope scope(runtime.get());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    ASSERT_TRUE(runtime->RunScript(W("result"), result, error));
    EXPECT_EQ(Q(runtime->ToWideString(result)), "false|System is busy.");
  }
  // The same target and kind inside itself, and a Validate inside it.
  Outcome nested = Run(Keystroke(), "inner = reenter.keystroke('1') + ' ' + reenter.validate('2')");
  EXPECT_TRUE(nested.ok);
  {
    CJS_RuntimeScope scope(runtime.get());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    ASSERT_TRUE(runtime->RunScript(W("inner"), result, error));
    // The inner Keystroke has the outer event's target a.b and its kind, so it is refused. The
    // Validate has the same target but another kind and runs. The space between the two answers
    // comes from the script's ' '.
    EXPECT_EQ(Q(runtime->ToWideString(result)), "false|Duplicate formfield event found. true|");
  }
  // An empty script still takes part in the running-event set.
  runtime->AddRunningEvent(W("a.b"), JS_EVENT_FIELD_KEYSTROKE);
  // The entry was put into the set by hand, so this event meets one for a.b although no script is
  // running. Unlike a script error, this refusal makes the runner answer false.
  Outcome refused = Run(Keystroke(), "");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Duplicate formfield event found.");
  // Added by hand, so it has to be removed by hand; otherwise the next Keystroke on a.b would be
  // refused as well.
  runtime->RemoveRunningEvent(W("a.b"), JS_EVENT_FIELD_KEYSTROKE);
  Outcome empty = Run(Keystroke(), "");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.error, "untouched");
  // The run took its own entry out again at its end, even though there was no script text to
  // execute.
  EXPECT_FALSE(runtime->HasRunningEvent(W("a.b"), JS_EVENT_FIELD_KEYSTROKE));
  // Releasing with an empty stack does nothing.
  runtime->ReleaseEventContext(nullptr);
  EXPECT_EQ(runtime->GetCurrentEventContext(), nullptr);
}

TEST_F(EventContextTest, ARuntimeWhoseDocumentDiedRunsNothing) {
  CRF_Document* doomed = NewDocument();
  auto orphan = std::make_unique<CJS_Runtime>(doomed);
  // Taking the entry off the list ends the document while the runtime lives on. The runtime
  // notices: GetDocument() gives null afterwards, not a stale pointer.
  documents.pop_back();
  EXPECT_EQ(orphan->GetDocument(), nullptr);
  IRF_JSContext* context = orphan->NewEventContext();
  context->SetAppInitEvent();
  vl_widestring error(vl_widestring_view(u"untouched"));
  // With no document, the three runners called here answer false and leave the error text as it
  // was. A caller can tell such a refusal only from the bool.
  EXPECT_FALSE(context->RunEventScript(W("ran = 1"), error));
  EXPECT_FALSE(context->CheckScriptSyntax(W("1"), error));
  bool flag = true;
  EXPECT_FALSE(context->RunLogicForFlag(W("1"), error, flag));
  EXPECT_EQ(Q(error), "untouched");
  orphan->ReleaseEventContext(context);
}

TEST_F(EventContextTest, CalculationAndRunawayCalculation) {
  // Both variables are strings and become globals of the runtime, so the later events of this test
  // still see them. Number() matters in the sum: '2' + '3' would give "23", not 5.
  ASSERT_TRUE(Run([](IRF_JSContext* c) { c->SetAppInitEvent(); }, "var a = '2', b = '3';").ok);
  vl_widestring result;
  bool calcRc = true;
  // Captures result and calcRc by reference, so the three runs below write to the same two
  // variables and each result is checked before the next run replaces it.
  auto calculate = [&](IRF_JSContext* context) { context->SetFieldCalculateEvent(ax.get(), total.get(), result, calcRc); };
  Outcome sum = Run(calculate, "event.value = Number(a) + Number(b)");
  EXPECT_TRUE(sum.ok);
  EXPECT_EQ(Q(result), "5");

  // Lowered so that the endless loop ends soon. The 'next' script at the end of the test runs
  // under the same limit.
  CVLJS_Engine::SetScriptTimeLimit(200);
  Outcome runaway = Run(calculate, "for (;;) {}");
  // A script stopped by the limit counts as run, as one that threw does: ok is true and the text
  // tells the reason.
  EXPECT_TRUE(runaway.ok);
  EXPECT_TRUE(runaway.error.contains("time limit")) << runaway.error.toStdString();
  // The lock is free again for another thread, and the next script runs.
  bool locked = false;
  // The probe needs a second thread, because a recursive lock would let its own holder in again
  // and prove nothing. A lock that was taken is given back at once, or the next Run() would wait
  // for it without end.
  std::thread other([&] {
    locked = document->lock.tryLock();
    if (locked) document->lock.unlock();
  });
  // Joining first also makes it valid to read the plain bool that the other thread wrote.
  other.join();
  EXPECT_TRUE(locked);
  EXPECT_TRUE(Run(calculate, "event.value = 'next'").ok);
  EXPECT_EQ(Q(result), "next");
}

// Without the host library a form's calculation runs as it stands: the
// runner says whether it ran cleanly and the event's value is the result.
TEST_F(EventContextTest, CalculateScriptsWithoutTheHostLibraryRunAsTheyStand) {
  // One script with what it should leave behind. value is the event's value after the run and,
  // when ok is true, also the text the runner returns.
  struct Row {
    const char* script;
    bool ok;
    const char* value;
    bool rc;
    const char* error;
  };
  // The second row adds 1 to 4, which is 10, and divides by 4 to get 2.5. The third touches only
  // rc, so the value stays "old". The fourth sets the value to 1 before helper() throws, so "1"
  // remains although the runner answers false.
  const Row rows[] = {
      {"event.value = 2 + 3", true, "5", true, "untouched"},
      {"var s = 0; for (var i = 1; i <= 4; i++) s += i; event.value = s / 4", true, "2.5", true, "untouched"},
      {"event.rc = false", true, "old", false, "untouched"},
      {"event.value = 1;\nhelper()", false, "1", true,
       "[ Line: 00002 { helper() } ] : ReferenceError: helper is not defined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    // The number of host events is checked for each row, so those of the row before must not
    // count.
    hostEvents.clear();
    vl_widestring value(vl_widestring_view(u"old")), text(vl_widestring_view(u"text"));
    bool calcRc = true, ok = false;
    Outcome outcome = Run([&](IRF_JSContext* c) { c->SetFieldCalculateEvent(ax.get(), total.get(), value, calcRc); },
                          row.script, [&](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) {
                            return ok = c->RunLogicForText(s, e, text);
                          });
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(Q(value), row.value);
    EXPECT_EQ(calcRc, row.rc);
    EXPECT_EQ(outcome.error, row.error);
    // The text is written only on success. After a failed script it still holds the "text" it
    // started with, even where event.value has changed.
    EXPECT_EQ(Q(text), row.ok ? row.value : "text");
    // Only a script's own error reaches the host; never the missing library.
    EXPECT_EQ(hostEvents.size(), row.ok ? 0u : 1u);
  }
  EXPECT_FALSE(CapturedMessages().join('\n').contains("VIDODI is not defined"));
}

class LogicTest : public EventContextTest {
 protected:
  // Installs a small stand-alone VIDODI through an ordinary event script; as a global it stays for
  // the whole test. resets counts the frames that ran and log keeps the names asked for, so tests
  // can see how the runners used the library.
  void SetUp() override {
    EventContextTest::SetUp();
    // The data-check library as far as the runners rely on it.
    ASSERT_EQ(Run([](IRF_JSContext* c) { c->SetAppInitEvent(); },
                  "var VIDODI = { result: null, resets: 0, log: [],"
                  " __reset: function() { this.result = null; this.resets++; },"
                  " __getSASValueForPDF: function(name) { this.log.push(name);"
                  "   return name == 'ok' ? { status: 'NORMAL', value: 'v1' } : { status: 'MISSING', value: 'x' }; } };")
                  .error,
              "untouched");
  }
  // Evaluates directly in the runtime, without event context or logic frame, so reading
  // VIDODI.resets does not raise it. A script that throws comes back as "ERROR ..." and shows its
  // exception in the failed comparison.
  QString Global(const char* script) {
    CJS_RuntimeScope scope(runtime.get());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    if (!runtime->RunScript(W(script), result, error)) return "ERROR " + Q(error.exception);
    return Q(runtime->ToWideString(result));
  }
  bool Flag(const QString& script, bool& flag) {
    bool ok = false;
    Run([this](IRF_JSContext* c) { c->SetFieldLogicalVerifyEvent(document, ab.get()); }, script,
        [&](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) { return ok = c->RunLogicForFlag(s, e, flag); });
    return ok;
  }
};

TEST_F(LogicTest, FrameTexts) {
  // The body gets its own lines inside a function: its var names stay local, and a line comment at
  // its end cannot swallow the closing brackets. The last expression makes VIDODI.result the value
  // of the whole script. The comparison is exact, down to the blank after the call.
  EXPECT_EQ(Q(CJS_EventContext::LogicFrame(W("x"))), "VIDODI.__reset();\r\n(function(){\r\nx\r\n})(); \r\nVIDODI.result;");
  EXPECT_EQ(Q(CJS_EventContext::LogicListScript({})), "VIDODI.__reset();\r\nVIDODI.result;");
  // Each entry sets the global __zor_dvp_no__ just before its own function runs, so an error
  // inside that function is reported under its own check number.
  QVariantMap entry{{"dvp_no", "D7"}, {"script", "check()"}};
  EXPECT_EQ(Q(CJS_EventContext::LogicListScript({entry})),
            "VIDODI.__reset();\r\n__zor_dvp_no__=\"D7\";\r\n(function(){\r\ncheck()\r\n})();\r\nVIDODI.result;");
  // Outside text stays text (mended: it used to be pasted unescaped).
  EXPECT_EQ(Q(CJS_EventContext::QuoteLiteral(W("\"); x = 1; (\""))), "\"\\\"); x = 1; (\\\"\"");
  EXPECT_EQ(Q(CJS_EventContext::QuoteLiteral(W("a\\b"))), "\"a\\\\b\"");
}

TEST_F(LogicTest, FlagTextAndPlainRunners) {
  bool flag = false;
  // The flag is not JavaScript truthiness: 0 gives true, while false and null give false. Before
  // each of these calls flag holds the opposite of the expected answer, so a runner that left it
  // alone would fail.
  EXPECT_TRUE(Flag("VIDODI.result = { ret_val: 0 };", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(Flag("VIDODI.result = { ret_val: false };", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_TRUE(Flag("VIDODI.result = { ret_val: null };", flag));
  EXPECT_FALSE(flag);
  flag = true;
  // The empty body leaves VIDODI.result at the null that the reset gave it. The runner answers
  // false and does not touch flag.
  EXPECT_FALSE(Flag("", flag));  // no result object
  EXPECT_TRUE(flag);
  // Four Flag() calls, four resets; the one that answered false is counted too.
  EXPECT_EQ(Global("VIDODI.resets"), "4");

  vl_widestring text(vl_widestring_view(u"old"));
  bool ok = false;
  Run([this](IRF_JSContext* c) { c->SetFieldLogicalControlEvent(document, ab.get()); }, "VIDODI.result = {};",
      [&](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) { return ok = c->RunLogicForText(s, e, text); });
  EXPECT_TRUE(ok);
  // A result object without ret_val is still a result: the runner succeeds and the missing
  // property turns into its JavaScript text. Only a missing object, as in the empty script above,
  // makes it fail.
  EXPECT_EQ(Q(text), "undefined");
  // RunLogic() wants no result object. This script leaves VIDODI.result at null and the run still
  // counts as successful.
  Outcome plain = Run([this](IRF_JSContext* c) { c->SetFieldLogicalControlEvent(document, ab.get()); }, "ran = 1;",
                      [](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) { return c->RunLogic(s, e); });
  EXPECT_TRUE(plain.ok);
  // ran is assigned without var, so it becomes a global even from inside the frame's function.
  EXPECT_EQ(Global("typeof ran"), "number");
}

TEST_F(LogicTest, CalculateScriptsWithTheHostLibraryRunInTheFrame) {
  vl_widestring value(vl_widestring_view(u"old")), text;
  bool calcRc = true, ok = false;
  Outcome outcome = Run([&](IRF_JSContext* c) { c->SetFieldCalculateEvent(ax.get(), total.get(), value, calcRc); },
                        "VIDODI.result = { ret_val: 7 }; event.value = 'x'",
                        [&](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) {
                          return ok = c->RunLogicForText(s, e, text);
                        });
  EXPECT_TRUE(ok);
  EXPECT_EQ(outcome.error, "untouched");
  // With the library present the text comes from ret_val, not from the event's value. The script
  // sets 7 and 'x' on purpose to keep the two apart.
  EXPECT_EQ(Q(text), "7");
  EXPECT_EQ(Q(value), "x");
  EXPECT_EQ(Global("VIDODI.resets"), "1");
}

TEST_F(LogicTest, QueryListsBecomeFieldQueries) {
  const char* script =
      "VIDODI.result = { query_list: ["
      " { pdf_field: 'a.x', message: 'check x' },"
      " { pdf_field: 'a.x', message: 'check x' },"
      " { pdf_field: 'a.y', message: 'other visit', VISITNUM: '2' },"
      " { pdf_field: 'a.b', message: 'kept state', highlight: false },"
      " 5, { message: 'no field' } ] };";
  bool ok = false;
  Run([this](IRF_JSContext* c) { c->SetFieldLogicalVerifyEvent(document, ab.get()); }, script,
      [&](IRF_JSContext* c, const vl_widestring& s, vl_widestring& e) { return ok = c->RunLogicForQueries(s, e); });
  // Of six entries two remain. The second equals the first and is not stored twice, a.y names
  // another visit, and the last two are no object or have no field. highlight false still stores
  // the message, but with state 0 instead of 1.
  EXPECT_TRUE(ok);
  EXPECT_EQ(document->fieldQueries.value("a.x"), QStringList{"check x"});
  EXPECT_EQ(document->fieldQueryStates.value("a.x"), 1);
  EXPECT_FALSE(document->fieldQueries.contains("a.y"));
  EXPECT_EQ(document->fieldQueries.value("a.b"), QStringList{"kept state"});
  // The default of -1 matters: a plain value() would return 0 for a missing key as well, and the
  // check would pass without any stored state.
  EXPECT_EQ(document->fieldQueryStates.value("a.b", -1), 0);
  // Counts the list as the script gave it, before duplicates and unusable entries drop out.
  EXPECT_TRUE(CapturedMessages().join('\n').contains("Query count: 6"));
}

TEST_F(LogicTest, ListRunnerReportsEachCheckNumberAndKeepsOutsideTextInert) {
  // The second number contains quotes and the third ends in a backslash. Both characters must be
  // escaped for the list script to keep its shape, since each number is written into it as a
  // string literal.
  std::vector<QVariantMap> checks = {
      {{"dvp_no", "D1"}, {"script", "VIDODI.result = { query_list: [] };"}},
      {{"dvp_no", "\"); x = 1; (\""}, {"script", "seen = __zor_dvp_no__;"}},
      {{"dvp_no", "D3\\"}, {"script", "undefinedName();"}},
  };
  Outcome out = Run([this](IRF_JSContext* c) { c->SetFieldLogicalVerifyEvent(document, nullptr); }, "",
                    [&](IRF_JSContext* c, const vl_widestring&, vl_widestring& e) {
                      return c->RunLogicListForQueries(checks, e);
                    });
  // The third check fails: its own number is in the text; no result object.
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.error.startsWith("[ Line: 00012, dvp_no:D3\\ {")) << out.error.toStdString();
  EXPECT_EQ(Global("typeof x"), "undefined");
  // The script read its own check number back unchanged, so the quoting loses nothing on the way.
  EXPECT_EQ(Global("seen"), "\"); x = 1; (\"");

  Outcome empty = Run([this](IRF_JSContext* c) { c->SetFieldLogicalVerifyEvent(document, nullptr); }, "",
                      [&](IRF_JSContext* c, const vl_widestring&, vl_widestring& e) {
                        return c->RunLogicListForQueries({}, e);
                      });
  EXPECT_FALSE(empty.ok);  // VIDODI.result is null after the reset
  EXPECT_EQ(empty.error, "untouched");
}

TEST_F(LogicTest, SasValuesOnlyForNormalStatus) {
  // Borrows Run() only for the lock and the context: the script is empty and the lambda ignores
  // it. value is passed through by reference to show whether GetSASValue() wrote to it.
  auto ask = [&](const char* name, vl_widestring& value) {
    bool found = false;
    Run([](IRF_JSContext* c) { c->SetAppInitEvent(); }, "",
        [&](IRF_JSContext* c, const vl_widestring&, vl_widestring&) { return found = c->GetSASValue(W(name), value); });
    return found;
  };
  vl_widestring value(vl_widestring_view(u"old"));
  EXPECT_TRUE(ask("ok", value));
  EXPECT_EQ(Q(value), "v1");
  value = vl_widestring(vl_widestring_view(u"old"));
  EXPECT_FALSE(ask("missing", value));
  EXPECT_EQ(Q(value), "old");
  EXPECT_FALSE(ask("\"); x = 1; (\"", value));
  EXPECT_EQ(Global("typeof x"), "undefined");
  // Index 2 is the third question of this test. The name reached the library whole, as one
  // argument, and x above was not created.
  EXPECT_EQ(Global("VIDODI.log[2]"), "\"); x = 1; (\"");
}

// ---- the event object

TEST_F(EventContextTest, EventPropertiesByEventKind) {
  auto ks = Keystroke();
  // Set after ks was made and still seen by it, because the setter reads the member at the time of
  // each run.
  change = W("c");
  // rc follows the script's truthiness.
  EXPECT_EQ(Run(ks, "event.rc = 0").error, "untouched");
  EXPECT_FALSE(rc);
  Run(ks, "event.rc = 'yes'");
  EXPECT_TRUE(rc);
  // change: strings only.
  Run(ks, "event.change = 5");
  EXPECT_EQ(Q(change), "c");
  Run(ks, "event.change = 'new'");
  EXPECT_EQ(Q(change), "new");
  // Selection: integer conversion in Keystroke, nothing elsewhere.
  Run(ks, "event.selStart = 2.9; event.selEnd = 'x'");
  // 2.9 is cut to 2, and 'x' is not a number and becomes 0, as JavaScript converts to integers.
  EXPECT_EQ(selStart, 2);
  EXPECT_EQ(selEnd, 0);
  selStart = 4;
  Run(Validate(), "event.selStart = 9; seenSel = String(event.selStart)");
  EXPECT_EQ(selStart, 4);
  // Failures, as the script sees them.
  auto caught = [&](const std::function<void(IRF_JSContext*)>& setter, const QString& expression) {
    // Leaves either the caught value or 'none' in a global, and reads it after the event is over.
    // A script can also report through this helper by throwing what it wants to show.
    Run(setter, "try { " + expression + "; caught = 'none' } catch (e) { caught = e }");
    CJS_RuntimeScope scope(runtime.get());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    EXPECT_TRUE(runtime->RunScript(W("caught"), result, error));
    return Q(runtime->ToWideString(result));
  };
  EXPECT_EQ(caught(Validate(), "event.fieldFull"), "event.fieldFull: unrecognized event");
  EXPECT_EQ(caught([this](IRF_JSContext* c) { c->SetPageOpenEvent(document); }, "event.value"),
            "event.value: Bad event type.");
  EXPECT_EQ(caught(ks, "event.value = true"), "event.value: Set not possible, invalid or unknown.");
  EXPECT_EQ(caught(ks, "event.changeEx = 'x'"), "event.changeEx: Operation not supported.");
  EXPECT_EQ(caught(ks, "event.fieldFull"), "none");
  Run(ks, "event.value = 12.5");
  EXPECT_EQ(Q(value), "12.5");
  // Mouse Down has no value reference: reads undefined, writes ignored.
  EXPECT_EQ(caught([this](IRF_JSContext* c) { c->SetFieldMouseDownEvent(false, false, ab.get()); },
                   "if (event.value !== undefined) throw 'defined'; event.value = 'x'"),
            "none");

  // commitKey, name, type, willCommit and targetName per kind.
  struct Row {
    // The expected text holds the five properties in the order of the join below. Where there is
    // no target name it ends in a blank, because join() still puts the separator before the empty
    // last part.
    std::function<void(IRF_JSContext*)> setter;
    const char* expected;
  };
  vl_widestring v2;
  bool rc2 = false;
  // commitKey is 0 for Keystroke and Format and -1 for the other rows, and willCommit is true for
  // Format alone. v2 and rc2 serve these rows so that the fixture's own variables stay as they
  // are.
  const Row rows[] = {
      {ks, "0 Keystroke Field false a.b"},
      {[&](IRF_JSContext* c) { c->SetFieldFormatEvent(ab.get(), v2); }, "0 Format Field true a.b"},
      {Validate(), "-1 Validate Field false a.b"},
      {[&](IRF_JSContext* c) { c->SetFieldCalculateEvent(nullptr, total.get(), v2, rc2); }, "-1 Calculate Field false total"},
      {[&](IRF_JSContext* c) { c->SetBatchExecEvent(document); }, "-1 Exec Batch false "},
      {[&](IRF_JSContext* c) { c->SetMenuExecEvent(document, W("menu1")); }, "-1 Exec Menu false menu1"},
      {[&](IRF_JSContext* c) { c->SetConsoleExecEvent(); }, "-1 Exec Console false "},
      {[&](IRF_JSContext* c) { c->SetExternalExecEvent(); }, "-1 Exec External false "},
      {[&](IRF_JSContext* c) { c->SetBookmarkMouseUpEvent(nullptr); }, "-1 Mouse Up BookMark false "},
      {[&](IRF_JSContext* c) { c->SetLinkMouseUpEvent(document); }, "-1 Mouse Up Link false "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(caught(row.setter,
                     "throw [event.commitKey, event.name, event.type, event.willCommit, event.targetName].join(' ')"),
              row.expected);
  }
  EXPECT_EQ(caught(ks, "if (event.richValue !== undefined) throw 'rich'; event.richValue = 1"), "none");
}

TEST_F(EventContextTest, SourceAndTargetAreNewFieldObjects) {
  vl_widestring result;
  bool calcRc = false;
  Run([&](IRF_JSContext* c) { c->SetFieldCalculateEvent(ax.get(), total.get(), result, calcRc); },
      "event.value = [typeof event.source, event.source === event.source, event.target instanceof Object].join()");
  // Two reads of event.source give two objects, so comparing them with === is false even though
  // both stand for a.x. Scripts cannot keep properties on such an object from one read to the
  // next.
  EXPECT_EQ(Q(result), "object,false,true");
  CJS_EventContext* context = nullptr;
  {
    QMutexLocker locker(&document->lock);
    // The interface does not offer GetRecord(), MakeFieldObject() and GetTargetField(), hence the
    // cast. Lock, context and release are written out here because the context has to stay alive
    // while its objects are inspected.
    context = static_cast<CJS_EventContext*>(runtime->NewEventContext());
    context->SetFieldCalculateEvent(ax.get(), total.get(), result, calcRc);
    CJS_RuntimeScope scope(runtime.get());
    CJS_Field* source = context->MakeFieldObject(context->GetRecord().sourceName);
    ASSERT_NE(source, nullptr);
    // Bound by name: this document's form has no such fields.
    EXPECT_EQ(Q(context->GetRecord().sourceName), "a.x");
    ASSERT_NE(source->GetDocumentObject(), nullptr);
    EXPECT_EQ(source->GetDocumentObject()->GetDocument(), document);
    CJS_Field* target = context->GetTargetField();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Q(context->GetRecord().targetName), "total");
    runtime->ReleaseEventContext(context);
  }
}

TEST_F(EventContextTest, WithoutAnEventContextEventReadsUndefined) {
  // With no event running, the assignments are dropped without an exception and the reads give
  // undefined, so a script outside an event does not stop at this point.
  EXPECT_EQ(Eval(runtime.get(), "event.rc = true; event.value = 'x'; [String(event.rc), String(event.value)].join()"),
            "undefined,undefined");
}

}  // namespace
