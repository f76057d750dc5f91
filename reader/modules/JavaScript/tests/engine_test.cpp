// The engine, the binding tables and the per-document runtime.
#include <cmath>
#include <set>
#include <utility>

#include "reader/framework/app/rf_preferences.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

// ---- probe classes: a static one whose method fails with a chosen message
// number or makes dynamic objects, and a counting dynamic one.

std::atomic<int> g_liveProbes{0};

// Counts its living natives, which lets a test see when the collector or the end of a runtime has
// destroyed them.
class ProbeItem : public CJS_Object {
 public:
  static constexpr char kName[] = "ProbeItem";
  // Stays -1 until DefineProbes has defined the class, so make() can work only in a runtime built
  // with those definitions.
  static inline int classId = -1;
  ProbeItem(CJS_Runtime* runtime, v8::Local<v8::Object> object) : CJS_Object(runtime, object) { ++g_liveProbes; }
  ~ProbeItem() override { --g_liveProbes; }
  CJS_CallResult ping(CJS_Runtime* runtime, const CJS_Args&) {
    return CJS_CallResult::Ok(runtime->NewString(vl_widestring(vl_widestring_view(u"pong"))));
  }
};

class Probe : public CJS_Object {
 public:
  static constexpr char kName[] = "probe";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;
  CJS_CallResult fail(CJS_Runtime* runtime, const CJS_Args& args) {
    // A call without arguments gives 0, and so does an argument whose conversion throws.
    int number = args.empty() ? 0 : args[0]->Int32Value(runtime->GetContext()).FromMaybe(0);
    // Only the number is returned; the binding layer adds the object and member names and throws
    // the finished text.
    return CJS_CallResult::Fail(number);
  }
  CJS_CallResult make(CJS_Runtime* runtime, const CJS_Args&) {
    return CJS_CallResult::Ok(runtime->NewBoundObject(ProbeItem::classId, false));
  }
  CJS_CallResult get_level(CJS_Runtime* runtime) { return CJS_CallResult::Ok(runtime->NewNumber(level)); }
  CJS_CallResult set_level(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
    // The fallback 0 applies when the conversion throws. Text that is no number converts without
    // an error and stores NaN.
    level = value->NumberValue(runtime->GetContext()).FromMaybe(0);
    return CJS_CallResult::Ok();
  }
  double level = 7;
};

// The class tables point at these arrays and carry their lengths separately, so a row added here
// needs its count raised in DefineProbes.
const CJS_MethodRow kProbeMethods[] = {CJS_METHOD(Probe, fail), CJS_METHOD(Probe, make)};
const CJS_PropertyRow kProbeProperties[] = {CJS_PROPERTY(Probe, level)};
const CJS_MethodRow kItemMethods[] = {CJS_METHOD(ProbeItem, ping)};

void DefineProbes(CJS_Runtime* runtime) {
  CJS_ClassTables probe;
  probe.methods = kProbeMethods;
  probe.methodCount = 2;
  probe.properties = kProbeProperties;
  probe.propertyCount = 1;
  // A static class gets one object per runtime, found by scripts under the class's name, here
  // "probe".
  CJS_DefineNativeClass<Probe>(runtime, VLJS_STATIC, probe);
  CJS_ClassTables item;
  item.methods = kItemMethods;
  item.methodCount = 1;
  // A dynamic class puts no object on the global; scripts obtain instances through probe.make().
  CJS_DefineNativeClass<ProbeItem>(runtime, VLJS_DYNAMIC, item);
}

class EngineTest : public ScriptTest {
 protected:
  // Builds a runtime directly and not through the document, with the probes added to the usual
  // classes. The engine must be started first. The caller owns the runtime, so it is gone before
  // the fixture drops the document.
  std::unique_ptr<CJS_Runtime> ProbeRuntime() {
    VLJS_StartEngine();
    return std::make_unique<CJS_Runtime>(NewDocument(), DefineProbes);
  }
};

TEST_F(EngineTest, EveryRuntimeNumbersItsClassesInTheFixedOrder) {
  struct Row {
    const char* name;
    int kind;
  };
  // The position in this list is the class number. Kind 1 is a static class, 0 a dynamic one and 2
  // the class of the global object.
  const Row expected[] = {
      {"border", 1}, {"display", 1}, {"font", 1},    {"highlight", 1}, {"position", 1}, {"scaleHow", 1}, {"scaleWhen", 1},
      {"style", 1},  {"zoomtype", 1}, {"app", 1},    {"color", 1},     {"console", 1},  {"Document", 2}, {"event", 1},
      {"Field", 0},  {"global", 1},  {"Icon", 0},    {"util", 1},      {"TimerObj", 0}, {"Annot", 0},
  };
  // The class numbers are kept in static members shared by all runtimes, so a second runtime must
  // arrive at the same ones or the first would look up wrong classes.
  for (int round = 0; round < 2; ++round) {
    CJS_Runtime* runtime = RuntimeOf(NewDocument());
    ASSERT_NE(runtime, nullptr);
    CVLJS_IsolateData* data = CVLJS_IsolateData::Get(runtime->GetIsolate());
    ASSERT_NE(data, nullptr);
    // Stops the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(data->classes.size(), std::size(expected));
    for (size_t id = 0; id < std::size(expected); ++id) {
      SCOPED_TRACE(expected[id].name);
      EXPECT_STREQ(data->classes[id]->name, expected[id].name);
      EXPECT_EQ(data->classes[id]->kind, expected[id].kind);
    }
    // The static members must agree with the positions above: Document is the thirteenth row and
    // so has number 12.
    EXPECT_EQ(CJS_Document::classId, 12);
    EXPECT_EQ(CJS_Event::classId, 13);
    EXPECT_EQ(CJS_Field::classId, 14);
    EXPECT_EQ(CJS_ClassIds::util, 17);
    EXPECT_EQ(CJS_ClassIds::timerObj, 18);
    EXPECT_EQ(CJS_ClassIds::annot, 19);
    // Static classes are properties of the global object; the global is Document.
    EXPECT_EQ(Eval(runtime, "typeof app + typeof util + typeof event"), "objectobjectobject");
    EXPECT_EQ(Eval(runtime, "Object.prototype.toString.call(this)"), "[object global]");
    // A dynamic class leaves no name behind, not even its constructor.
    EXPECT_EQ(Eval(runtime, "typeof Field"), "undefined");
  }
}

TEST_F(EngineTest, TwoDocumentsHaveIndependentGlobals) {
  CJS_Runtime* first = RuntimeOf(NewDocument());
  CJS_Runtime* second = RuntimeOf(NewDocument());
  ASSERT_NE(first, second);
  // Assigning without a declaration creates a property of the global object, so a shared global
  // would show it to the other document.
  EXPECT_EQ(Eval(first, "x = 1; typeof x"), "number");
  EXPECT_EQ(Eval(second, "typeof x"), "undefined");
  EXPECT_EQ(first->GetDocument(), documents[0].get());
}

TEST_F(EngineTest, EngineStartsOncePerProcessAcrossFactories) {
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  ASSERT_NE(runtime, nullptr);
  // The flags took effect.
  EXPECT_EQ(Eval(runtime, "typeof gc"), "function");
  EXPECT_EQ(Eval(runtime, "typeof WebAssembly"), "undefined");
  // The documents go first, so that no runtime made by the old factory is in use when it is
  // released.
  documents.clear();
  // Release the factory and make a new one, as a second reader control would.
  CRF_App* app = RF_GetApp();
  app->scriptRuntimeFactory->Release();
  app->scriptRuntimeFactory = new CJS_RuntimeFactory;
  CJS_Runtime* again = RuntimeOf(NewDocument());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Eval(again, "1 + 1"), "2");
  // Two factories have been in use by now, yet V8 may be initialized just once in a process, so
  // the start must not depend on the factory.
  EXPECT_EQ(VLJS_EngineStartCount(), 1);
  EXPECT_EQ(CapturedMessages().count(QStringLiteral("v8::V8::Initialize()")), 1);
}

TEST_F(EngineTest, ConstructorGuard) {
  auto runtime = ProbeRuntime();
  // The two refusals differ: a plain call is always illegal, while a call with new is refused
  // because neither app nor the global object is of a dynamic class. Both are thrown as plain
  // strings.
  EXPECT_EQ(Eval(runtime.get(), "try { app.constructor(); 'ran' } catch (e) { e }"), "illegal constructor");
  EXPECT_EQ(Eval(runtime.get(), "try { new app.constructor(); 'ran' } catch (e) { e }"), "not a dynamic object");
  EXPECT_EQ(Eval(runtime.get(), "try { new this.constructor(); 'ran' } catch (e) { e }"), "not a dynamic object");
  // A script-made dynamic object is bound to nothing: its members do nothing.
  EXPECT_EQ(Eval(runtime.get(), "var item = probe.make(); item.ping()"), "pong");
  // The new object has the methods of its class but no native behind it, so ping() gives undefined
  // where the bound item gave "pong".
  EXPECT_EQ(Eval(runtime.get(), "var loose = new item.constructor(); String(loose.ping())"), "undefined");
  CJS_RuntimeScope scope(runtime.get());
  v8::Local<v8::Value> loose;
  CVLJS_ScriptError error;
  ASSERT_TRUE(runtime->RunScript(CJS_ToWide("loose"), loose, error));
  // This is what the binding goes by: without per-object data there is no native to call.
  EXPECT_EQ(CVLJS_PerObjectData::Get(loose.As<v8::Object>()), nullptr);
}

TEST_F(EngineTest, RealScriptsAndTheirErrors) {
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  CJS_RuntimeScope scope(runtime);
  v8::Local<v8::Value> result;
  CVLJS_ScriptError error;
  ASSERT_TRUE(runtime->RunScript(CJS_ToWide("1 + 2"), result, error));
  EXPECT_EQ(result->NumberValue(runtime->GetContext()).FromJust(), 3);

  // A syntax error fails before anything runs. Lines are counted from 1, and the result, which
  // held 3 from the run before, must come back empty.
  EXPECT_FALSE(runtime->RunScript(CJS_ToWide("var a = ;"), result, error));
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(CJS_ToQString(error.exception), "SyntaxError: Unexpected token ';'");
  EXPECT_EQ(CJS_ToQString(error.sourceLine), "var a = ;");
  EXPECT_TRUE(error.dvpNo.is_empty());
  EXPECT_TRUE(result.IsEmpty());
  // Compiling alone runs nothing.
  EXPECT_TRUE(runtime->CompileScript(CJS_ToWide("ran = 1"), error));
  EXPECT_EQ(Eval(runtime, "typeof ran"), "undefined");
  EXPECT_FALSE(runtime->CompileScript(CJS_ToWide("var a = ;"), error));
  EXPECT_EQ(error.line, 1);

  // The script sets a global variable before it throws, and the error record picks its value up.
  // The first failure above set no such variable, so there the field is empty.
  EXPECT_FALSE(runtime->RunScript(CJS_ToWide("var a = 1;\n__zor_dvp_no__ = 'D12';\nthrow new Error('boom');"), result,
                                  error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(CJS_ToQString(error.exception), "Error: boom");
  EXPECT_EQ(CJS_ToQString(error.sourceLine), "throw new Error('boom');");
  EXPECT_EQ(CJS_ToQString(error.dvpNo), "D12");
  // A value whose conversion throws gives empty text.
  ASSERT_TRUE(runtime->RunScript(CJS_ToWide("({ toString() { throw 1; } })"), result, error));
  EXPECT_TRUE(runtime->ToWideString(result).is_empty());
}

TEST_F(EngineTest, NativeFailuresReachTheScriptAsOneText) {
  // Every numbered failure reaches the script as "object.member: text", each
  // number with its own text.
  auto runtime = ProbeRuntime();
  std::set<QString> seen;
  for (int number = 1; number <= 25; ++number) {
    SCOPED_TRACE(number);
    const QString text = CJS_ToQString(CJS_GetMessageText(number));
    EXPECT_FALSE(text.isEmpty());
    // insert() reports false for a text already in the set, so two numbers with the same wording
    // fail here.
    EXPECT_TRUE(seen.insert(text).second);
    // For number 9 the script catches "probe.fail: Operation not supported.", a plain string and
    // not an Error object.
    EXPECT_EQ(Eval(runtime.get(), QStringLiteral("try { probe.fail(%1); 'no error' } catch (e) { e }").arg(number)),
              QStringLiteral("probe.fail: ") + text);
  }
  // The texts themselves, at the ends and where callers fill in values.
  const std::pair<int, const char*> known[] = {
      {1, "Alert"},
      {2, "Incorrect number of parameters passed to function."},
      {5, "The input value can't be parsed as a valid date/time (%ls)."},
      {6, "The input value must be greater than or equal to %ls and less than or equal to %ls."},
      {9, "Operation not supported."},
      {14, "Global value not found."},
      {24, "Too many occurances."},
      {25, "Unknown method."},
  };
  for (const auto& [number, text] : known) EXPECT_EQ(CJS_ToQString(CJS_GetMessageText(number)), text) << number;
  // The numbers just outside 1 to 25 give empty text at both ends.
  EXPECT_TRUE(CJS_GetMessageText(0).is_empty());
  EXPECT_TRUE(CJS_GetMessageText(26).is_empty());
  // Without a member name the dot is left out as well.
  EXPECT_EQ(CJS_ToQString(CJS_MemberErrorText("app", nullptr, CJS_GetMessageText(9))), "app: Operation not supported.");
  EXPECT_EQ(Eval(runtime.get(), "try { event.changeEx = 1; 'set' } catch (e) { e }"),
            "event.changeEx: Operation not supported.");
}

TEST_F(EngineTest, BindingRules) {
  auto runtime = ProbeRuntime();
  // Methods are read-only; properties reach their native.
  EXPECT_EQ(Eval(runtime.get(), "console.println = 5; typeof console.println"), "function");
  EXPECT_EQ(Eval(runtime.get(), "probe.level = 4.5; probe.level"), "4.5");
  // The class signature: a method called on another object fails inside V8.
  EXPECT_EQ(Eval(runtime.get(), "try { probe.fail.call(console, 3); 'ran' } catch (e) { e instanceof TypeError }"),
            "true");
  // A holder whose per-object data belongs to another class: silence.
  {
    CJS_RuntimeScope scope(runtime.get());
    v8::Local<v8::Object> probe = runtime->GetStaticObject(Probe::classId);
    // Forges the mismatch by hand: the object still has a Probe behind it but claims to be a
    // console. The member calls must notice this before they treat the native as a Probe.
    CVLJS_PerObjectData::Get(probe)->classId = CJS_Console::classId;
  }
  EXPECT_EQ(Eval(runtime.get(), "String(probe.fail(3)) + ' ' + String(probe.level)"), "undefined undefined");
  {
    CJS_RuntimeScope scope(runtime.get());
    // The true number is put back so that the object is consistent again for the rest of the
    // runtime's life.
    CVLJS_PerObjectData::Get(runtime->GetStaticObject(Probe::classId))->classId = Probe::classId;
  }
  // The console accepts anything and writes nothing.
  const int before = CapturedMessages().size();
  EXPECT_EQ(Eval(runtime.get(),
                 "[console.println(), console.println('a', 1, {}, null), console.clear(1), console.hide(), "
                 "console.show([])].map(String).join()"),
            "undefined,undefined,undefined,undefined,undefined");
  EXPECT_EQ(CapturedMessages().size(), before);
}

TEST_F(EngineTest, ConstantsCanBeOverwrittenPerRuntime) {
  CJS_Runtime* first = RuntimeOf(NewDocument());
  EXPECT_EQ(Eval(first, "[border.s, border.b, border.d, border.i, border.u].join()"), "solid,beveled,dashed,inset,underline");
  EXPECT_EQ(Eval(first, "[display.visible, display.hidden, display.noPrint, display.noView].join()"), "0,1,2,3");
  // The new values replace the constants in this runtime, and 9 + 'x' joins to "9x". The second
  // runtime still gives 1 + 'solid', so the constants are not shared.
  EXPECT_EQ(Eval(first, "display.hidden = 9; border.s = 'x'; display.hidden + border.s"), "9x");
  CJS_Runtime* second = RuntimeOf(NewDocument());
  EXPECT_EQ(Eval(second, "display.hidden + border.s"), "1solid");
}

TEST_F(EngineTest, ToNumberIfNumeric) {
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  CJS_RuntimeScope scope(runtime);
  struct Row {
    const char16_t* text;
    bool number;
    double value;  // NaN where the result is NaN
  };
  // " 7 " is what node's Number(" 7 ") gives: 7.
  const Row rows[] = {{u"12.5", true, 12.5}, {u"abc", false, 0}, {u"NaN", true, NAN}, {u"", false, 0}, {u" 7 ", true, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(CJS_ToQString(vl_widestring(vl_widestring_view(row.text))).toStdString());
    v8::Local<v8::Value> in = runtime->NewString(vl_widestring(vl_widestring_view(row.text)));
    v8::Local<v8::Value> out = runtime->ToNumberIfNumeric(in);
    // An assertion, because the value is cast to a number further down.
    ASSERT_EQ(out->IsNumber(), row.number);
    if (!row.number) {
      // Text that is not numeric comes back unchanged and is not turned into NaN.
      EXPECT_TRUE(out->StrictEquals(in));
    } else if (std::isnan(row.value)) {
      // NaN is unequal to itself, so an ordinary comparison could not pass.
      EXPECT_TRUE(std::isnan(out.As<v8::Number>()->Value()));
    } else {
      EXPECT_EQ(out.As<v8::Number>()->Value(), row.value);
    }
  }
}

TEST_F(EngineTest, RunawayScriptsEndAsScriptErrors) {
  // The reader's setting, in seconds.
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  // 0.2 seconds here is the 200 milliseconds read back from the engine below.
  preferences->SetFloat("app.script.common.timelimit", 0.2f);
  const size_t savedHeap = CVLJS_Engine::GetHeapLimit();
  // The limit of 48 MiB is in force just while this runtime is created and is then put back, so
  // runtimes made later get the usual heap.
  CVLJS_Engine::SetHeapLimit(size_t{48} << 20);
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  CVLJS_Engine::SetHeapLimit(savedHeap);
  EXPECT_EQ(CVLJS_Engine::GetScriptTimeLimit(), 200);
  CJS_RuntimeScope scope(runtime);
  v8::Local<v8::Value> result;
  CVLJS_ScriptError error;
  EXPECT_FALSE(runtime->RunScript(CJS_ToWide("for (;;) {}"), result, error));
  EXPECT_EQ(CJS_ToQString(error.exception), QString::fromUtf16(CVLJS_Engine::TimeLimitText()));
  EXPECT_TRUE(CJS_ToQString(error.exception).contains("time limit"));
  // The runtime must stay usable after a script was stopped by force, so an ordinary script
  // follows at once.
  ASSERT_TRUE(runtime->RunScript(CJS_ToWide("6 * 7"), result, error));
  EXPECT_EQ(runtime->ToWideString(result).to_int(), 42);

  // The time limit is raised to a minute so that the next script meets the heap limit first.
  CVLJS_Engine::SetScriptTimeLimit(60000);
  // Each array holds 100000 doubles, about 800 KB, so some 60 of them fill the heap. The global
  // variable keeps them reachable, and the collector cannot help.
  EXPECT_FALSE(runtime->RunScript(CJS_ToWide("var keep = []; for (;;) keep.push(new Array(100000).fill(1.5));"),
                                  result, error));
  EXPECT_EQ(CJS_ToQString(error.exception), QString::fromUtf16(CVLJS_Engine::HeapLimitText()));
  // Dropping the array makes its memory collectable, which gives later scripts room to run.
  ASSERT_TRUE(runtime->RunScript(CJS_ToWide("keep = null; 'alive'"), result, error));
  EXPECT_EQ(CJS_ToQString(runtime->ToWideString(result)), "alive");
  // The limit holds again for the next runaway.
  EXPECT_FALSE(runtime->RunScript(CJS_ToWide("var more = []; for (;;) more.push(new Array(100000).fill(2.5));"),
                                  result, error));
  EXPECT_EQ(CJS_ToQString(error.exception), QString::fromUtf16(CVLJS_Engine::HeapLimitText()));
}

TEST_F(EngineTest, CollectedDynamicObjectsLoseTheirNatives) {
  auto runtime = ProbeRuntime();
  const int before = g_liveProbes;
  EXPECT_EQ(Eval(runtime.get(), "for (var i = 0; i < 1000; ++i) probe.make(); 'made'"), "made");
  // Not an exact 1000, because the collector may already run during the loop and destroy some of
  // the natives.
  EXPECT_GE(g_liveProbes - before, 900);
  Eval(runtime.get(), "gc(); gc();");
  // Nothing refers to the objects any more, so a full collection must bring the count back to
  // where it began.
  EXPECT_EQ(g_liveProbes, before);
  // Objects still alive go with the context.
  EXPECT_EQ(Eval(runtime.get(), "var kept = []; for (var i = 0; i < 10; ++i) kept.push(probe.make()); kept.length"), "10");
  EXPECT_EQ(g_liveProbes, before + 10);
  // V8 does not promise to run weak callbacks when an isolate is disposed of, so the ten natives
  // still held by the script must be destroyed by the runtime itself.
  runtime.reset();
  EXPECT_EQ(g_liveProbes, before);
}

TEST_F(EngineTest, ArrayBuffersComeFromTheEngineMemoryManager) {
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  // Read after the runtime exists, so that its own start-up allocations do not count.
  const long long before = MemoryStats().allocations;
  // The script checks that the memory is zeroed; if it were not, the result would be "false" in
  // place of the length.
  EXPECT_EQ(Eval(runtime, "var b = new ArrayBuffer(16); new Uint8Array(b).every(x => x === 0) && b.byteLength"), "16");
  EXPECT_GT(MemoryStats().allocations, before);
  // One byte more than 256 MiB. The refusal must reach the script as a RangeError it can catch,
  // and a small buffer must still work afterwards.
  EXPECT_EQ(Eval(runtime, "try { new ArrayBuffer(268435457); 'made' } catch (e) { e instanceof RangeError }"), "true");
  EXPECT_EQ(Eval(runtime, "new ArrayBuffer(1024).byteLength"), "1024");
}

}  // namespace
