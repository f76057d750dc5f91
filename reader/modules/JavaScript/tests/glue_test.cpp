// The member glue (exception texts, receivers of another class, natives
// without runtime, setters without body), the message table, the trim
// routines, the constant objects, Icon, global and the script timers.
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTranslator>

#include "engine/base/vl_local_codepage_p.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_global.h"
#include "reader/modules/JavaScript/js_icon.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

class GlueTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    timers = new FakeSystemHandler(reader.get());
    reader->SetSystemHandler(timers);
    document = NewDocument();
    runtime = RuntimeOf(document);
  }
  QString Run(const QString& script, CJS_Runtime* in = nullptr) {
    return RunConsole(in ? in : runtime, "(" + script + ")");
  }
  v8::Local<v8::Object> Global(CJS_Runtime* in, const char* name) {
    return in->GetObjectProperty(in->GetThisObject(), name).As<v8::Object>();
  }

  FakeSystemHandler* timers = nullptr;
  CRF_Document* document = nullptr;
  CJS_Runtime* runtime = nullptr;
};

// A class with a read-only property whose setter has no body.
class CJS_Fixed : public CJS_Object {
 public:
  static constexpr char kName[] = "fixed";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;
  CJS_CallResult get_level(CJS_Runtime* runtime) { return CJS_CallResult::Ok(runtime->NewNumber(7.0)); }
  CJS_CallResult get_nothing(CJS_Runtime*) { return CJS_CallResult::Ok(); }
};

const CJS_PropertyRow kFixedProperties[] = {
    CJS_PROPERTY_GET_ONLY(CJS_Fixed, level),
    CJS_PROPERTY_GET_ONLY(CJS_Fixed, nothing),
};

void DefineFixed(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kFixedProperties;
  tables.propertyCount = std::size(kFixedProperties);
  CJS_DefineNativeClass<CJS_Fixed>(runtime, VLJS_STATIC, tables);
}

TEST_F(GlueTest, SetterWithoutBodyAcceptsAnyValue) {
  auto fixed = std::make_unique<CJS_Runtime>(NewDocument(), DefineFixed);
  EXPECT_EQ(Eval(fixed.get(), "fixed.level = 'text'; fixed.level = {}; fixed.level = Symbol(); fixed.level"), "7");
  // A body that succeeds without value reads as undefined, not null.
  EXPECT_EQ(Eval(fixed.get(), "fixed.nothing === undefined"), "true");
}

CJS_CallResult FailingFunction(CJS_Runtime*, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  return CJS_CallResult::Ok();
}

TEST_F(GlueTest, FailuresReachTheScriptAsPlainStrings) {
  {
    CJS_RuntimeScope scope(runtime);
    v8::Local<v8::Function> function =
        v8::Function::New(runtime->GetContext(), CJS_GlobalCall<"AFTest_Format", FailingFunction>).ToLocalChecked();
    runtime->PutObjectProperty(runtime->GetThisObject(), "AFTest_Format", function);
    runtime->PutObjectProperty(runtime->GetThisObject(), "icon", CJS_NewIcon(runtime, CJS_ToWide("Seal")));
  }
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"icon.name = 'x'", "string:Icon.name: Cannot assign to readonly property."},
      {"global.setPersistent('gone', true)", "string:global.setPersistent: Global value not found."},
      {"global.setPersistent('gone')", "string:global.setPersistent: Incorrect number of parameters passed to function."},
      {"global.s = Symbol('s')", "string:global.PutProperty: Object is of the wrong type."},
      {"AFTest_Format()", "string:AFTest_Format: Incorrect number of parameters passed to function."},
      {"app.setInterval('')", "string:app.setInterval: The input value is invalid."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(QStringLiteral("(function () { try { %1; return 'none' } catch (e) { return typeof e + ':' + e } })()")
                      .arg(c.script)),
              c.expected)
        << c.script;
  }
  EXPECT_EQ(Run("AFTest_Format(1)"), "undefined");
  // The refused assignment keeps the name.
  EXPECT_EQ(Run("icon.name"), "Seal");
}

TEST_F(GlueTest, MembersOfAnotherClassOrWithoutRuntimeDoNothing) {
  {
    CJS_RuntimeScope scope(runtime);
    v8::Local<v8::Object> icon = CJS_NewIcon(runtime, CJS_ToWide("Seal"));
    runtime->PutObjectProperty(runtime->GetThisObject(), "icon", icon);
    // An Icon object whose native has no runtime: the state of a kept
    // reference once its runtime has gone.
    v8::Local<v8::Object> orphan = CJS_NewIcon(runtime, CJS_ToWide("Orphan"));
    CJS_BindNative(orphan, new CJS_Icon(nullptr, orphan));
    runtime->PutObjectProperty(runtime->GetThisObject(), "orphan", orphan);
  }
  EXPECT_EQ(Run("[orphan.name, (orphan.name = 'x', 'no throw')]"), ",no throw");
  // The same object read as a member of another class.
  CVLJS_PerObjectData* data = nullptr;
  {
    CJS_RuntimeScope scope(runtime);
    data = CVLJS_PerObjectData::Get(Global(runtime, "icon"));
  }
  ASSERT_NE(data, nullptr);
  data->classId = CJS_ClassIds::util;
  EXPECT_EQ(Run("[typeof icon.name, (icon.name = 'x', 'no throw')]"), "undefined,no throw");
  data->classId = CJS_Icon::classId;
  EXPECT_EQ(Run("icon.name"), "Seal");
  // A method on a receiver of another class is refused by the engine.
  EXPECT_EQ(Run("app.beep.call(util)"), "throw:TypeError: Illegal invocation");
}

TEST_F(GlueTest, SuccessfulReadsAllocateNothingPerAccess) {
  {
    CJS_RuntimeScope scope(runtime);
    runtime->PutObjectProperty(runtime->GetThisObject(), "icon", CJS_NewIcon(runtime, CJS_ToWide("Seal")));
  }
  auto allocationsOf = [&](int reads) {
    const QString script = QStringLiteral("for (var i = 0; i < %1; ++i) last = icon.name").arg(reads);
    Eval(runtime, script);  // compiled once before counting
    const long long before = MemoryStats().allocations;
    Eval(runtime, script);
    return MemoryStats().allocations - before;
  };
  EXPECT_EQ(allocationsOf(10), allocationsOf(10000));
}

class OneTranslation : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QLatin1String(context) == QLatin1String("JavaScript") && QLatin1String(source) == QLatin1String("Alert"))
      return QStringLiteral("Warnung");
    return {};
  }
  bool isEmpty() const override { return false; }
};

TEST_F(GlueTest, MessagesOutsideTheTableAndTranslation) {
  // The texts of ids 1..25 are checked by the engine tests; outside the
  // table the text is empty.
  for (int id : {0, -1, 26, 1000}) EXPECT_TRUE(CJS_GetMessageText(id).is_empty()) << id;
  EXPECT_EQ(CJS_ToQString(RefuseNotSupported().error), "Operation not supported.");
  EXPECT_EQ(CJS_ToQString(RefuseReadOnly().error), "Cannot assign to readonly property.");
  OneTranslation translation;
  QCoreApplication::installTranslator(&translation);
  EXPECT_EQ(CJS_ToQString(CJS_GetMessageText(1)), "Warnung");
  EXPECT_EQ(CJS_ToQString(CJS_GetMessageText(9)), "Operation not supported.");
  QCoreApplication::removeTranslator(&translation);
  EXPECT_EQ(CJS_ToQString(CJS_GetMessageText(1)), "Alert");
}

TEST(GlueText, TrimCutsTrailingThenLeadingWhiteSpace) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u""}, {u"   ", u""}, {u"  a b  ", u"a b"}, {u"\t\r\n x\u3000", u"x"}, {u"x", u"x"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(VLJS_Trimmed(vl_widestring::construct(c.in)).equal(vl_widestring_view(c.out)));
  }
  EXPECT_EQ(std::string(VLJS_Trimmed(vl_bytestring::construct("  12,5 \t")).c_str()), "12,5");
  EXPECT_EQ(VLJS_Trimmed(vl_bytestring::construct(" \n ")).get_length(), 0);
  // A byte above 127 is part of a character, never white space.
  EXPECT_EQ(std::string(VLJS_Trimmed(vl_bytestring::construct("\xa0x\xa0")).c_str()), "\xa0x\xa0");
  EXPECT_TRUE(VLJS_Prepend(vl_widestring::construct(u"12"), u'-').equal(vl_widestring_view(u"-12")));
  EXPECT_TRUE(VLJS_Prepend(vl_widestring(), u'0').equal(vl_widestring_view(u"0")));
}

TEST_F(GlueTest, ConstantObjectsAndNamedArguments) {
  EXPECT_EQ(Run("[font.HelvBI, font.Times, font.ZapfD, highlight.o, position.overlay, position.textOnly, "
                "scaleHow.anamorphic, scaleWhen.tooSmall, style.sq, zoomtype.refW, zoomtype.fitV]"),
            "Helvetica-BoldOblique,Times-Roman,ZapfDingbats,outline,6,0,1,3,square,ReflowWidth,FitVisibleWidth");
  EXPECT_EQ(Run("[Object.keys(font).length, Object.keys(highlight).length, Object.keys(position).length, "
                "Object.keys(scaleHow).length, Object.keys(scaleWhen).length, Object.keys(style).length, "
                "Object.keys(zoomtype).length]"),
            "14,4,7,2,4,6,7");
  // A changed constant belongs to its document's runtime only.
  CJS_Runtime* other = RuntimeOf(NewDocument());
  EXPECT_EQ(Run("style.ch = 'tick', style.ch"), "tick");
  EXPECT_EQ(Run("style.ch", other), "check");

  CJS_RuntimeScope scope(runtime);
  v8::Isolate* isolate = runtime->GetIsolate();
  auto value = [&](const char* script) {
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    EXPECT_TRUE(runtime->RunScript(CJS_ToWide(script), result, error));
    return result;
  };
  auto text = [&](v8::Local<v8::Value> v) { return v.IsEmpty() ? QStringLiteral("<empty>") : CJS_ToQString(runtime->ToWideString(v)); };
  // One plain object: by name, missing ones empty (the first included).
  auto named = VLJS_ExpandNamedArguments(runtime, {value("({nType: 2, cTitle: 't', other: 1})")},
                                         {"cMsg", "nIcon", "nType", "cTitle"});
  ASSERT_EQ(named.size(), 4u);
  EXPECT_EQ(QStringList({text(named[0]), text(named[1]), text(named[2]), text(named[3])}),
            QStringList({"<empty>", "<empty>", "2", "t"}));
  // One array: the array itself is the first parameter.
  v8::Local<v8::Value> array = value("[1, 2]");
  auto positional = VLJS_ExpandNamedArguments(runtime, {array}, {"cMsg", "nIcon"});
  EXPECT_TRUE(positional[0]->StrictEquals(array));
  EXPECT_TRUE(positional[1].IsEmpty());
  auto kinds = std::vector<std::pair<v8::Local<v8::Value>, bool>>{
      {v8::Local<v8::Value>(), false}, {value("Symbol('x')"), false}, {value("'s'"), true}, {value("1"), true},
      {value("false"), true},         {value("new Date()"), true},    {value("null"), true}, {v8::Undefined(isolate), true},
      {value("({})"), true},
  };
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(VLJS_IsKnownArgumentKind(kinds[i].first), kinds[i].second) << i;
}

TEST_F(GlueTest, IconNames) {
  {
    CJS_RuntimeScope scope(runtime);
    runtime->PutObjectProperty(runtime->GetThisObject(), "named", CJS_NewIcon(runtime, CJS_ToWide("Stamp")));
    runtime->PutObjectProperty(runtime->GetThisObject(), "blank", CJS_NewIcon(runtime, vl_widestring()));
  }
  EXPECT_EQ(Run("[named.name, typeof blank.name, blank.name.length]"), "Stamp,string,0");
  EXPECT_EQ(Run("(function () { try { named.name = 'x' } catch (e) { return e } })()"),
            "Icon.name: Cannot assign to readonly property.");
  EXPECT_EQ(Run("named.name"), "Stamp");
}

TEST_F(GlueTest, GlobalVariables) {
  EXPECT_EQ(Run("global.a = 1, global.a"), "1");
  EXPECT_EQ(Run("global.a = 'text', typeof global.a + ':' + global.a"), "string:text");
  EXPECT_EQ(Run("global.a = true, global.a === true"), "true");
  EXPECT_EQ(Run("global.a = null, global.a === null"), "true");
  const CJS_Global* native = nullptr;
  {
    CJS_RuntimeScope scope(runtime);
    native = static_cast<CJS_Global*>(runtime->GetBoundObject(Global(runtime, "global")));
  }
  ASSERT_NE(native, nullptr);
  ASSERT_NE(native->Find("a"), nullptr);
  EXPECT_EQ(native->Find("a")->kind, CJS_GlobalValue::kNull);
  Run("global.a = undefined");
  EXPECT_TRUE(native->Find("a")->deleted);
  // The same object, not a copy.
  EXPECT_EQ(Run("o = {n: 1}, global.o = o, global.o.n = 2, [global.o === o, o.n]"), "true,2");
  // Every name is there; deleting an unknown one is silent.
  EXPECT_EQ(Run("['never' in global, 'setPersistent' in global, delete global.never]"), "true,true,true");
  // The unclaimed write also made an ordinary property.
  EXPECT_EQ(Run("global.x = 5, Object.keys(global).indexOf('x') >= 0"), "true");
  // Deleting removes the variable and the ordinary property; own-property
  // tests still answer for every name.
  EXPECT_EQ(Run("[delete global.x, typeof global.x, global.hasOwnProperty('x'), Object.keys(global).indexOf('x')]"), "true,undefined,true,-1");
  // setPersistent: found, then gone after delete, revived with its flag.
  EXPECT_EQ(Run("global.p = 1, global.setPersistent('p', true)"), "undefined");
  EXPECT_TRUE(native->Find("p")->persistent);
  EXPECT_EQ(Run("delete global.p, (function () { try { global.setPersistent('p', false) } catch (e) { return e } })()"),
            "global.setPersistent: Global value not found.");
  EXPECT_EQ(Run("global.p = 'back', global.p"), "back");
  EXPECT_TRUE(native->Find("p")->persistent);
  EXPECT_EQ(Run("[global.setPersistent('p', 0), global.p]"), ",back");
  EXPECT_FALSE(native->Find("p")->persistent);
  // Two documents never share a variable.
  CJS_Runtime* other = RuntimeOf(NewDocument());
  EXPECT_EQ(Run("global.shared = 'mine', typeof global.shared"), "string");
  EXPECT_EQ(Run("typeof global.shared", other), "undefined");
  EXPECT_EQ(Run("global.shared = 7, global.shared", other), "7");
  EXPECT_EQ(Run("global.shared"), "mine");
  // The store lives while a global object does.
  EXPECT_NE(CJS_Global::Store(), nullptr);
}

TEST_F(GlueTest, GlobalTakesTheStoreRecordsWithBoundedNesting) {
  CJS_PersistentGlobals* store = CJS_Global::Store();
  ASSERT_NE(store, nullptr);
  store->SetNumber("count", 3);
  store->SetText("label", "caf\xc3\xa9");
  store->SetPersistent("count");
  // An object record nested 40 deep: 32 levels are filled, the object at
  // the bound stays empty.
  store->SetNull("deep");
  CJS_GlobalVariable* level = store->Find("deep");
  level->kind = CJS_GlobalVariable::kObject;
  for (int depth = 0; depth < 40; ++depth) {
    auto inner = std::make_unique<CJS_GlobalVariable>();
    inner->name = "d";
    inner->kind = CJS_GlobalVariable::kObject;
    auto leaf = std::make_unique<CJS_GlobalVariable>();
    leaf->name = "n";
    leaf->number = depth;
    level->properties.push_back(std::move(leaf));
    CJS_GlobalVariable* next = inner.get();
    level->properties.push_back(std::move(inner));
    level = next;
  }
  CJS_Runtime* fresh = RuntimeOf(NewDocument());
  EXPECT_EQ(Run("[global.count, global.label.length, Object.keys(global).indexOf('count') >= 0]", fresh), "3,4,true");
  EXPECT_EQ(Run("(function () { var o = global.deep, n = 0; while (o.d) { o = o.d; ++n } return [n, o.n] })()", fresh),
            "32,");
  const CJS_GlobalValue* count = nullptr;
  {
    CJS_RuntimeScope scope(fresh);
    count = static_cast<CJS_Global*>(fresh->GetBoundObject(Global(fresh, "global")))->Find("count");
  }
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->persistent);
}

TEST_F(GlueTest, GlobalNamesInANonUtf8CodePage) {
  vl_set_ansi_codepage(1252);
  // Characters that code page cannot hold become its default character:
  // two such names share one variable, and a value reads back replaced.
  EXPECT_EQ(Run("global['\\u4e00'] = 1, global['\\u4e8c'] = 2, global['\\u4e00']"), "2");
  const QString back = Run("global.t = 'a\\u4e00', global.t");
  vl_set_ansi_codepage(0);
  EXPECT_EQ(back, "a?");
}

TEST_F(GlueTest, TimersRetireSafely) {
  // A repeating timer that clears itself never runs again.
  Run("n = 0, self = app.setInterval('n++; app.clearInterval(self)', 50)");
  const int32_t self = timers->lastId;
  timers->Fire(self);
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(self), 0u);
  EXPECT_EQ(timers->timers.count(self), 0u);
  CJS_ScriptTimer::OnTimer(self);
  EXPECT_EQ(Run("n"), "1");
  // A one-shot runs once and is retired.
  Run("once = 0, t1 = app.setTimeOut('once++', 20)");
  const int32_t oneShot = timers->lastId;
  timers->Fire(oneShot);
  CJS_ScriptTimer::OnTimer(oneShot);
  EXPECT_EQ(Run("once"), "1");
  EXPECT_EQ(timers->timers.count(oneShot), 0u);
  EXPECT_EQ(Run("app.clearTimeOut(t1), once"), "1");
  // A time-out of 0 runs once at its first firing and is retired; one that
  // fires while the runtime is blocked stays until it has run.
  Run("zero = 0, app.setTimeOut('zero++', 0)");
  const int32_t deferred = timers->lastId;
  timers->Fire(deferred);
  EXPECT_EQ(Run("zero"), "1");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(deferred), 0u);
  Run("app.setTimeOut('zero++', 0)");
  const int32_t waiting = timers->lastId;
  runtime->SetBlocking(true);
  timers->Fire(waiting);
  runtime->SetBlocking(false);
  EXPECT_EQ(Run("zero"), "1");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(waiting), 1u);
  timers->Fire(waiting);
  EXPECT_EQ(Run("zero"), "2");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(waiting), 0u);
  // While the runtime is blocked, firings run nothing; a one-shot goes.
  Run("ticks = 0, every = app.setInterval('ticks++', 20), later = app.setTimeOut('ticks += 100', 20)");
  const int32_t every = timers->lastId - 1, later = timers->lastId;
  runtime->SetBlocking(true);
  timers->Fire(every);
  timers->Fire(later);
  runtime->SetBlocking(false);
  EXPECT_EQ(Run("ticks"), "0");
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(later), 0u);
  timers->Fire(every);
  EXPECT_EQ(Run("ticks"), "1");
  // Closing the document retires its timers and stops the platform's.
  Run("app.setInterval('ticks++', 20)");
  const int32_t last = timers->lastId;
  EXPECT_EQ(timers->timers.size(), 2u);
  documents.clear();
  EXPECT_TRUE(timers->timers.empty());
  EXPECT_EQ(CJS_ScriptTimer::TimerMap().count(every) + CJS_ScriptTimer::TimerMap().count(last), 0u);
  CJS_ScriptTimer::OnTimer(every);
  CJS_ScriptTimer::OnTimer(last);
}

TEST_F(GlueTest, IntervalOnRealQtTimers) {
  reader->SetSystemHandler(new CRF_WindowsSystemHandler(reader.get(), QCursor(), QCursor()));
  Run("n = 0, t = app.setInterval('if (++n == 3) app.clearInterval(t)', 10)");
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (Eval(runtime, "n").toInt() >= 3) loop.quit();
  });
  poll.start(5);
  // Only a bound for a broken build: the loop ends at the third run.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(Eval(runtime, "n"), "3");
  EXPECT_EQ(Eval(runtime, "(app.clearInterval(t), n)"), "3");
}

}  // namespace
