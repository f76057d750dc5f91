// The global form functions: argument rules, constants, number, percent and
// special formats, keystroke checks, calculations, ranges and the
// logic-script switch. Fields are reached through a recording double of the
// form access.
#include <QFile>
#include <QMutexLocker>
#include <map>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/modules/JavaScript/js_af_functions.h"
#include "reader/modules/JavaScript/js_color.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/js_time_zone.h"

namespace {

class AlertRecordingReader : public ScriptTestReader {
 public:
  int Alert(const QString& message, const QString& title, int buttons, int icon) override {
    alerts.push_back(message + "|" + title + "|" + QString::number(buttons) + "|" + QString::number(icon));
    return 0;
  }
  QStringList alerts;
};

// Replaces the test's reader by one that records alerts.
AlertRecordingReader* InstallAlertReader(std::unique_ptr<ScriptTestReader>& reader) {
  auto* recording = new AlertRecordingReader;
  reader.reset(recording);
  return recording;
}

class FakeFormAccess : public IJS_AFFormAccess {
 public:
  void CalculationTexts(CJS_Runtime*, const vl_widestring& name, std::vector<vl_widestring>& texts) override {
    requested.push_back(CJS_ToQString(name));
    const QString key = CJS_ToQString(name);
    for (const auto& [fieldName, text] : fields)
      if (key.isEmpty() || fieldName == key || fieldName.startsWith(key + ".")) texts.push_back(CJS_ToWide(text));
  }
  bool GetTargetTextColor(CJS_EventContext*, v8::Local<v8::Value>& color) override {
    if (!hasTarget) return false;
    color = CJS_ColorToArray(runtime, textColor);
    return true;
  }
  void SetTargetTextColor(CJS_EventContext*, v8::Local<v8::Value> color) override {
    textColor = CJS_ArrayToColor(runtime, color);
    ++colorWrites;
  }
  bool SetLogicScriptForbidden(CJS_Runtime*, const vl_widestring& name, bool forbidden) override {
    auto it = logicForbidden.find(CJS_ToQString(name));
    if (it == logicForbidden.end()) return false;
    it->second = forbidden;
    return true;
  }

  CJS_Runtime* runtime = nullptr;
  std::vector<std::pair<QString, QString>> fields;
  QStringList requested;
  bool hasTarget = true;
  CPDW_Color textColor{CPDW_Color::kind_gray, 0};
  int colorWrites = 0;
  std::map<QString, bool> logicForbidden;
};

struct FieldEvent {
  QString value{};
  QString change{};
  int selStart = 0;
  int selEnd = 0;
  bool willCommit = false;
  bool noValue = false;  // a console event: no value slot
};

struct Outcome {
  QString value;
  QString change;
  bool rc = true;
  QString result;  // "throw:" and the text, or String() of the completion
};

class AFTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    alertReader = InstallAlertReader(reader);
    runtime = RuntimeOf(NewDocument());
    access.runtime = runtime;
    CJS_SetAFFormAccess(&access);
  }
  void TearDown() override {
    CJS_SetAFFormAccess(nullptr);
    ScriptTest::TearDown();
  }

  // Runs the expression in a keystroke event (a console event without a
  // value slot when asked) and reports what the event holds afterwards.
  Outcome Run(const QString& expression, const FieldEvent& event) {
    CRF_Document* document = runtime->GetDocument();
    QMutexLocker locker(&document->lock);
    vl_widestring value = CJS_ToWide(event.value);
    vl_widestring change = CJS_ToWide(event.change);
    int selStart = event.selStart;
    int selEnd = event.selEnd;
    bool rc = true;
    IRF_JSContext* context = runtime->NewEventContext();
    if (event.noValue)
      context->SetConsoleExecEvent();
    else
      context->SetFieldKeystrokeEvent(change, {}, false, false, selEnd, selStart, false, nullptr, value,
                                      event.willCommit, false, rc);
    vl_widestring error;
    context->RunEventScript(
        CJS_ToWide("try { result = String(" + expression + ") } catch (e) { result = 'throw:' + e }"), error);
    runtime->ReleaseEventContext(context);
    EXPECT_TRUE(error.is_empty()) << CJS_ToQString(error).toStdString();
    return {CJS_ToQString(value), CJS_ToQString(change), rc, Eval(runtime, "result")};
  }
  Outcome Format(const QString& expression, const QString& value) { return Run(expression, {value, "", 0, 0, true}); }

  AlertRecordingReader* alertReader = nullptr;
  CJS_Runtime* runtime = nullptr;
  FakeFormAccess access;
};

// ---- table and conventions

TEST_F(AFTest, ArgumentRulesAndExceptionNames) {
  const struct {
    const char* call;
    const char* expected;
  } rows[] = {
      {"AFNumber_Format(2,0,0,0,'')", "throw:AFNumber_Format: Incorrect number of parameters passed to function."},
      {"AFNumber_Format(2,0,0,0,'',true,1)",
       "throw:AFNumber_Format: Incorrect number of parameters passed to function."},
      {"AFNumber_Keystroke(2)", "throw:AFNumber_Keystroke: Incorrect number of parameters passed to function."},
      {"AFNumber_Keystroke(2,0,0,0,'',true,1)", "undefined"},
      {"AFPercent_Format(2)", "throw:AFPercent_Format: Incorrect number of parameters passed to function."},
      {"AFSimple('SUM',1)", "throw:AFSimple: Incorrect number of parameters passed to function."},
      {"AFSimple_Calculate('SUM')", "throw:AFSimple_Calculate: Incorrect number of parameters passed to function."},
      {"AFSimple_Calculate('SUM', 5)", "throw:AFSimple_Calculate: Incorrect number of parameters passed to function."},
      {"AFRange_Validate(true,0,true)", "throw:AFRange_Validate: Incorrect number of parameters passed to function."},
      {"AFSpecial_Keystroke()", "throw:AFSpecial_Keystroke: Incorrect number of parameters passed to function."},
      {"AFSpecial_KeystrokeEx()", "throw:AFSpecial_KeystrokeEx: Incorrect number of parameters passed to function."},
      {"AFMergeChange()", "throw:AFMergeChange: Incorrect number of parameters passed to function."},
      {"Tabula_EnableLogicalJS('x')",
       "throw:Tabula_EnableLogicalJS: Incorrect number of parameters passed to function."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(Run(row.call, {"1"}).result, row.expected);
  }
  // A missing value slot: only AFNumber_Format fails.
  EXPECT_EQ(Run("AFNumber_Format(2,0,0,0,'',true)", {.noValue = true}).result,
            "throw:AFNumber_Format: No event handler");
  for (const char* call : {"AFPercent_Format(2,0)", "AFNumber_Keystroke(2,0)", "AFSpecial_Format(0)",
                           "AFSpecial_KeystrokeEx('999')", "AFRange_Validate(true,0,true,1)"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(call, {.noValue = true}).result, "undefined");
  }
  // A function continuing as another keeps its own name.
  EXPECT_EQ(Run("AFPercent_Keystroke(2,0)", {"12a", "", 0, 0, true}).result,
            "throw:AFPercent_Keystroke: The input value is invalid.");
}

TEST_F(AFTest, TextConstantsAndRegularExpressionArrays) {
  EXPECT_EQ(RunConsole(runtime, "IDS_AM + IDS_PM"), "ampm");
  EXPECT_EQ(RunConsole(runtime, "(IDS_AM = 'x', IDS_AM)"), "am");
  EXPECT_EQ(RunConsole(runtime, "IDS_GT_AND_LT"),
            "Invalid value: must be greater than or equal to % s and less than or equal to % s.");
  EXPECT_EQ(RunConsole(runtime, "IDS_STARTUP_CONSOLE_MSG"), "** ^ _ ^ **");
  EXPECT_EQ(RunConsole(runtime, "RE_SSN_COMMIT[0]"), "\\d{3}(\\.|[- ])?\\d{2}(\\.|[- ])?\\d{4}");
  EXPECT_EQ(RunConsole(runtime, "RE_PHONE_ENTRY.length"), "6");
  EXPECT_EQ(RunConsole(runtime, "RE_PHONE_ENTRY === RE_PHONE_ENTRY"), "true");
  EXPECT_EQ(RunConsole(runtime, "RE_PHONE_ENTRY[5]"), "011(\\.|[- \\d])*");
  // The array is kept: a change shows on the next read.
  EXPECT_EQ(RunConsole(runtime, "(RE_ZIP_ENTRY[0] = 'z', RE_ZIP_ENTRY[0])"), "z");
  EXPECT_EQ(RunConsole(runtime, "RE_NUMBER_COMMIT_COMMA_SEP.join(' ')"),
            "[+-]?\\d+([.,]\\d+)? [+-]?[.,]\\d+ [+-]?\\d+[.,]");
}

TEST_F(AFTest, RefusalsAlertThroughTheReaderUnlessSwitchedOff) {
  Outcome refused = Run("AFNumber_Keystroke(2,0)", {"12a", "", 0, 0, true});
  EXPECT_FALSE(refused.rc);
  EXPECT_EQ(alertReader->alerts, QStringList{"The input value is invalid.||0|3"});
  alertReader->alerts.clear();
  reader->enableJSAlert = 0;
  refused = Run("AFSpecial_KeystrokeEx('999')", {"12", "34", 2, 2, false});
  EXPECT_FALSE(refused.rc);
  EXPECT_TRUE(alertReader->alerts.isEmpty());
}

// ---- numbers and percentages

struct FormatCase {
  const char* call;
  const char* value;
  const char* expected;  // the event value, or "throw:..." for the exception
};

class AFFormatTest : public AFTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AFFormatTest, GivesTheTablesText) {
  const FormatCase& row = GetParam();
  const Outcome outcome = Format(row.call, row.value);
  if (QString(row.expected).startsWith("throw:"))
    EXPECT_EQ(outcome.result, row.expected);
  else
    EXPECT_EQ(outcome.value, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, AFFormatTest,
    ::testing::Values(
        FormatCase{"AFNumber_Format(2,0,0,0,'$',true)", "-1234.5", "-$1,234.50"},
        FormatCase{"AFNumber_Format(2,0,2,0,'$',true)", "-1234.5", "($1,234.50)"},
        FormatCase{"AFNumber_Format(2,0,0,0,'$',false)", "-1234.5", "-1,234.50$"},
        FormatCase{"AFNumber_Format(2,2,0,0,'',true)", "1234567.891", "1.234.567,89"},
        FormatCase{"AFNumber_Format(2,3,0,0,'',true)", "1234567.891", "1234567,89"},
        FormatCase{"AFNumber_Format(2,1,0,0,'',true)", "1234567.891", "1234567.89"},
        FormatCase{"AFNumber_Format(2,0,0,0,'',true)", "1,234.5", "1.23"},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "2.5", "3"},
        FormatCase{"AFNumber_Format(2,0,0,0,'',true)", "-0.001", "-0.00"},
        FormatCase{"AFNumber_Format(-2,0,0,0,'',true)", "3.14159", "3.14"},
        FormatCase{"AFNumber_Format(20,1,0,0,'',true)", "0.5", "0.500000000000001"},
        FormatCase{"AFNumber_Format(2,0,0,0,'',true)", "   ", "   "},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "123456", "123,456"},
        FormatCase{"AFPercent_Format(2,0)", "0.12345", "12.35%"},
        FormatCase{"AFPercent_Format(2,0)", "1234.5", "123,450.00%"},
        FormatCase{"AFPercent_Format(0,0)", "1234.5", "123,450%"},
        FormatCase{"AFPercent_Format(2,4)", "1234.5", "123'450.00%"},
        FormatCase{"AFPercent_Format(2,0,true)", "0.5", "%50.00"},
        FormatCase{"AFPercent_Format(2,0)", "-0.001", "-0.10%"},
        FormatCase{"AFPercent_Format(2,0)", "-10", "-1,000.00%"},
        FormatCase{"AFPercent_Format(2,2)", "1234.5", "123.450,00%"},
        // The comma-decimal styles read the user's comma as the decimal mark.
        FormatCase{"AFPercent_Format(1,2)", "0,85", "85,0%"},
        FormatCase{"AFPercent_Format(1,3)", "1234,5", "123450,0%"},
        FormatCase{"AFPercent_Format(1,0)", "0,85", "0.0%"},
        FormatCase{"AFPercent_Format(600,0)", "1", "%"},
        FormatCase{"AFPercent_Format(2,50)", "1", "throw:AFPercent_Format: Incorrect parameter value."},
        FormatCase{"AFPercent_Format(-1,0)", "1", "throw:AFPercent_Format: Incorrect parameter value."},
        FormatCase{"AFSpecial_Format(0)", "12345-6789", "12345"},
        FormatCase{"AFNumber_Format(2,0,0,0,'$',true)", "$2,469.00", "$2,469.00"},
        FormatCase{"AFNumber_Format(2,0,2,0,'$',true)", "($1,234.50)", "($1,234.50)"},
        FormatCase{"AFNumber_Format(2,2,0,0,' EUR',false)", "-1.234.567,89 EUR", "-1.234.567,89 EUR"},
        FormatCase{"AFNumber_Format(2,0,0,0,'$',true)", "$1,23.00", "$0.00"},
        FormatCase{"AFNumber_Format(2,0,0,0,'',true)", "1,234.50", "1,234.50"},
        FormatCase{"AFPercent_Format(2,0)", "12.35%", "12.35%"},
        FormatCase{"AFPercent_Format(2,4,true)", "%-123'450.00", "%-123'450.00"},
        FormatCase{"AFSpecial_Format(1)", "123456789", "12345-6789"},
        FormatCase{"AFSpecial_Format(1)", "12345", "12345-"},
        FormatCase{"AFSpecial_Format(3)", "123456789", "123-45-6789"},
        FormatCase{"AFSpecial_Format(2)", "5551234567", "(555) 123-4567"},
        FormatCase{"AFSpecial_Format(2)", "1234567", "123-4567"},
        FormatCase{"AFSpecial_Format(2)", "(555) 123-4567", "(555) 123-4567"},
        FormatCase{"AFSpecial_Format(7)", "12345", ""},
        FormatCase{"AFSpecial_Format('x')", "123456", "12345"},
        // Grouping marks start exactly at the fourth digit, left of the sign.
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "999", "999"},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "1000", "1,000"},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "999999", "999,999"},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "1000000", "1,000,000"},
        FormatCase{"AFNumber_Format(0,0,0,0,'',true)", "-999", "-999"},
        FormatCase{"AFNumber_Format(0,2,0,0,'',true)", "1000000", "1.000.000"},
        // Separator styles outside 0 to 3 count as 0; so do negative styles.
        FormatCase{"AFNumber_Format(2,4,0,0,'',true)", "1234.5", "1,234.50"},
        FormatCase{"AFNumber_Format(2,-1,0,0,'',true)", "1234.5", "1,234.50"},
        FormatCase{"AFNumber_Format(2,0,1,0,'',true)", "-1234.5", "1,234.50"},
        FormatCase{"AFNumber_Format(2,0,3,0,'',true)", "-1234.5", "(1,234.50)"},
        FormatCase{"AFNumber_Format(2,0,4,0,'',true)", "-1234.5", "-1,234.50"},
        FormatCase{"AFNumber_Format(2,0,-1,0,'',true)", "-1234.5", "-1,234.50"},
        FormatCase{"AFNumber_Format(2,0,2,0,'',true)", "1234.5", "1,234.50"},
        // Fifteen decimals at most.
        FormatCase{"AFNumber_Format(15,1,0,0,'',true)", "0.5", "0.500000000000001"},
        FormatCase{"AFNumber_Format(16,1,0,0,'',true)", "0.5", "0.500000000000001"},
        // Percent: every grouping style, the top of the style range and just past the decimals limit.
        FormatCase{"AFPercent_Format(2,1)", "1234.5", "123450.00%"},
        FormatCase{"AFPercent_Format(2,3)", "1234.5", "123450,00%"},
        FormatCase{"AFPercent_Format(2,5)", "1234.5", "123'450.00%"},
        FormatCase{"AFPercent_Format(2,49)", "1234.5", "123'450.00%"},
        FormatCase{"AFPercent_Format(2,-1)", "1", "throw:AFPercent_Format: Incorrect parameter value."},
        FormatCase{"AFPercent_Format(513,0)", "1", "%"},
        FormatCase{"AFPercent_Format(0,0)", "1", "100%"},
        FormatCase{"AFPercent_Format(0,0)", "10", "1,000%"},
        FormatCase{"AFPercent_Format(0,0)", "-1", "-100%"},
        FormatCase{"AFPercent_Format(0,0)", "-10", "-1,000%"}));

TEST_F(AFTest, PercentWithManyDecimalsIsWrittenInFull) {
  // 512 decimals of 100 (0.01 × 100 is not exactly 1 in binary, so only
  // the length and the head are fixed by hand: "1." and 512 digits and "%").
  const Outcome outcome = Format("AFPercent_Format(512,1)", "1");
  ASSERT_EQ(outcome.value.size(), 3 + 1 + 512 + 1);
  EXPECT_TRUE(outcome.value.startsWith("100.000000")) << outcome.value.left(20).toStdString();
  EXPECT_TRUE(outcome.value.endsWith("0%"));
}

TEST_F(AFTest, NegativeRedStylesReachTheTargetTextColour) {
  Format("AFNumber_Format(2,0,1,0,'',true)", "-5");
  EXPECT_EQ(access.textColor.kind, CPDW_Color::kind_rgb);
  EXPECT_EQ(access.textColor.c1, 1.0f);
  EXPECT_EQ(Format("AFNumber_Format(2,0,1,0,'',true)", "-5").value, "5.00");
  // A positive value turns a red text black again; black stays untouched.
  access.colorWrites = 0;
  Format("AFNumber_Format(2,0,3,0,'',true)", "5");
  EXPECT_EQ(access.colorWrites, 1);
  EXPECT_EQ(access.textColor.c1, 0.0f);
  access.textColor = CPDW_Color{CPDW_Color::kind_rgb, 0, 0, 0};
  Format("AFNumber_Format(2,0,3,0,'',true)", "5");
  EXPECT_EQ(access.colorWrites, 1);
}

struct KeystrokeCase {
  const char* call;
  FieldEvent event;
  bool rc;
  const char* value;  // the event value afterwards
};

class AFKeystrokeTest : public AFTest, public ::testing::WithParamInterface<KeystrokeCase> {};

TEST_P(AFKeystrokeTest, AcceptsOrRefuses) {
  const KeystrokeCase& row = GetParam();
  const Outcome outcome = Run(row.call, row.event);
  EXPECT_EQ(outcome.rc, row.rc);
  EXPECT_EQ(outcome.value, row.value);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, AFKeystrokeTest,
    ::testing::Values(KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12.5", ".", 4, 4}, false, "12.5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12", ",", 2, 2}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12", "-", 0, 0}, true, "-12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12", "-", 1, 1}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"-12", "5", 0, 1}, true, "512"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"-12", "5", 0, 0}, true, "5-12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"5-12", "5", 0, 1}, false, "5-12"},
                      KeystrokeCase{"AFPercent_Keystroke(2,2)", {"12", ",", 2, 2}, true, "12,"},
                      KeystrokeCase{"AFPercent_Keystroke(2,2)", {"12", ".", 2, 2}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1,5", "", 0, 0, true}, true, "1,5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1e+5", "", 0, 0, true}, true, "1e+5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1e5", "", 0, 0, true}, false, "1e5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12a", "", 0, 0, true}, false, "12a"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"  ", "", 0, 0, true}, true, "  "},
                      // The decimal mark of every separator style: "," for 2 and 3 only, "." for the
                      // others and for styles outside 0 to 3.
                      KeystrokeCase{"AFNumber_Keystroke(2,1)", {"12", ".", 2, 2}, true, "12."},
                      KeystrokeCase{"AFNumber_Keystroke(2,1)", {"12", ",", 2, 2}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,2)", {"12", ",", 2, 2}, true, "12,"},
                      KeystrokeCase{"AFNumber_Keystroke(2,3)", {"12", ",", 2, 2}, true, "12,"},
                      KeystrokeCase{"AFNumber_Keystroke(2,3)", {"12", ".", 2, 2}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,4)", {"12", ".", 2, 2}, true, "12."},
                      KeystrokeCase{"AFNumber_Keystroke(2,4)", {"12", ",", 2, 2}, false, "12"},
                      KeystrokeCase{"AFNumber_Keystroke(2,-1)", {"12", ".", 2, 2}, true, "12."},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"12", ".", 2, 2}, true, "12."},
                      KeystrokeCase{"AFNumber_Keystroke(2,2)", {"12,5", ",", 4, 4}, false, "12,5"},
                      // The first and the last digit, and the characters just outside them.
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1", "0", 1, 1}, true, "10"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1", "9", 1, 1}, true, "19"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1", "/", 1, 1}, false, "1"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1", ":", 1, 1}, false, "1"},
                      // Every character of a pasted change is checked, the first and the last.
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"", "-5.5", 0, 0}, true, "-5.5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"", "a55", 0, 0}, false, ""},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"", "55a", 0, 0}, false, ""},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"", "5-5", 0, 0}, false, ""},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"", "5..5", 0, 0}, false, ""},
                      // A selection replaced by the change; selEnd at the end of the value.
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"123", "9", 1, 3}, true, "19"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1.5", ".", 1, 3}, false, "1.5"},
                      // Commit: a sign only first, digits from 0 to 9, one mark, an exponent once and only
                      // with its sign, nothing above code 127.
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"+5", "", 0, 0, true}, true, "+5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"-5", "", 0, 0, true}, true, "-5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"5-", "", 0, 0, true}, false, "5-"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"09", "", 0, 0, true}, true, "09"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1/2", "", 0, 0, true}, false, "1/2"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1:2", "", 0, 0, true}, false, "1:2"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1.2.3", "", 0, 0, true}, false, "1.2.3"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1,2.3", "", 0, 0, true}, false, "1,2.3"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1E-5", "", 0, 0, true}, true, "1E-5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1e", "", 0, 0, true}, false, "1e"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1e+5e+5", "", 0, 0, true}, false, "1e+5e+5"},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {" 12 ", "", 0, 0, true}, true, " 12 "},
                      KeystrokeCase{"AFNumber_Keystroke(2,0)", {"1\u0663", "", 0, 0, true}, false, "1\u0663"},
                      KeystrokeCase{"AFPercent_Keystroke(2,0)", {"12a", "", 0, 0, true}, false, "12a"}));

TEST_F(AFTest, PercentCommitOfAnExponentWithoutSignThrowsUnderItsName) {
  EXPECT_EQ(Run("AFPercent_Keystroke(2,0)", {"1e5", "", 0, 0, true}).result,
            "throw:AFPercent_Keystroke: The input value is invalid.");
  EXPECT_EQ(Run("AFPercent_Keystroke(2,0)", {"1e+5", "", 0, 0, true}).result, "undefined");
}

TEST_F(AFTest, TextFunctions) {
  const struct {
    const char* call;
    FieldEvent event;
    const char* expected;
  } rows[] = {
      {"JSON.stringify(AFExtractNums('(555) 123-4567'))", {}, "[\"555\",\"123\",\"4567\"]"},
      {"JSON.stringify(AFExtractNums('.5'))", {}, "[\"0\",\"5\"]"},
      {"AFExtractNums('abc')", {}, "undefined"},
      {"AFMakeNumber('1,5')", {}, "1.5"},
      {"AFMakeNumber('abc')", {}, "0"},
      {"AFMakeNumber('')", {}, "0"},
      {"AFMakeNumber('NaN')", {}, "NaN"},
      {"AFMergeChange(event)", {"abcdef", "XY", 2, 4}, "abXYef"},
      {"AFMergeChange(event)", {"abcdef", "XY", 2, 4, true}, "abcdef"},
      {"AFMergeChange(event)", {"abcdef", "XY", 2, -1}, "abXY"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(Run(row.call, row.event).result, row.expected);
  }
}

// ---- dates and times

class AFDateTest : public AFTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AFTest::SetUp();
    zone = std::make_unique<ScopedTimeZone>(GetParam(), runtime->GetIsolate());
  }
  void TearDown() override {
    zone.reset();
    AFTest::TearDown();
  }
  std::unique_ptr<ScopedTimeZone> zone;
};

TEST_P(AFDateTest, FormatsRewriteReadableValues) {
  const FormatCase rows[] = {
      {"AFDate_FormatEx('mm/dd/yyyy')", "3/5/2024", "03/05/2024"},
      {"AFDate_FormatEx('mmm d, yyyy')", "2024-03-05", "Mar 5, 2024"},
      {"AFDate_Format(1)", "3/5/2024", "3/5/24"},
      {"AFDate_Format(20)", "3/5/2024", "3/5"},
      {"AFDate_Format(11)", "5-20-2024", "May 20, 2024"},
      {"AFDate_Format(12)", "3/5/24 2:07 pm", "3/5/24 2:07 pm"},
      {"AFTime_Format(0)", "7:5", "07:05"},
      {"AFTime_Format(1)", "12:30", "12:30 pm"},
      {"AFTime_Format(1)", "14:07", "2:07 pm"},
      {"AFTime_Format(1)", "0:30", "0:30 am"},
      {"AFTime_FormatEx('HH:MM')", "9:41", "09:41"},
      {"AFDate_FormatEx('yyyy-mm-dd')", "Tue Mar 05 14:07:09 GMT 2024", "2024-03-05"},
      {"AFDate_FormatEx('yyyy-mm-dd')", "GMT soon", "1970-01-01"},
      {"AFDate_FormatEx('mm/dd/yyyy')", "", ""},
  };
  for (const FormatCase& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " on " + row.value);
    const Outcome outcome = Format(row.call, row.value);
    EXPECT_EQ(outcome.result, "undefined");
    EXPECT_EQ(outcome.value, row.expected);
  }
  EXPECT_TRUE(alertReader->alerts.isEmpty());
  EXPECT_EQ(Run("AFDate_FormatEx('mm/dd/yyyy')", {.noValue = true}).result, "undefined");
}

TEST_P(AFDateTest, UnreadableValuesAlertThrowAndStay) {
  const Outcome date = Format("AFDate_FormatEx('mm/dd/yyyy')", "hello");
  EXPECT_EQ(date.result,
            "throw:AFDate_FormatEx: The input value can't be parsed as a valid date/time (mm/dd/yyyy).");
  EXPECT_EQ(date.value, "hello");
  EXPECT_EQ(alertReader->alerts,
            QStringList{"The input value can't be parsed as a valid date/time (mm/dd/yyyy).||0|3"});
  // The continued body keeps the called name; numbers that fit no pattern
  // are refused as well.
  EXPECT_EQ(Format("AFTime_Format(0)", "hello").result,
            "throw:AFTime_Format: The input value can't be parsed as a valid date/time (HH:MM).");
  EXPECT_EQ(Format("AFTime_FormatEx('HH:MM')", "40/40").result,
            "throw:AFTime_FormatEx: The input value can't be parsed as a valid date/time (HH:MM).");
  EXPECT_EQ(Format("AFDate_Format(0)", "40/40").value, "40/40");
  EXPECT_EQ(Run("AFParseDateEx('hello', 'm/d/yyyy')", {}).result,
            "throw:AFParseDateEx: The input value can't be parsed as a valid date/time (m/d/yyyy).");
}

TEST_P(AFDateTest, KeystrokesPassWhileTypingAndCheckTheCommit) {
  const KeystrokeCase rows[] = {
      {"AFDate_KeystrokeEx('mm/dd/yyyy')", {"hello", "o", 4, 4, false}, true, "hello"},
      {"AFDate_KeystrokeEx('mm/dd/yyyy')", {"3/5/2024", "", 0, 0, true}, true, "3/5/2024"},
      {"AFDate_KeystrokeEx('mm/dd/yyyy')", {"5-20-2024", "", 0, 0, true}, true, "5-20-2024"},
      {"AFDate_KeystrokeEx('mm/dd/yyyy')", {"", "", 0, 0, true}, true, ""},
      {"AFTime_Keystroke(1)", {"2:07 pm", "", 0, 0, true}, true, "2:07 pm"},
  };
  for (const KeystrokeCase& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " on " + row.event.value.toStdString());
    const Outcome outcome = Run(row.call, row.event);
    EXPECT_EQ(outcome.result, "undefined");
    EXPECT_EQ(outcome.rc, row.rc);
    EXPECT_EQ(outcome.value, row.value);
  }
  EXPECT_TRUE(alertReader->alerts.isEmpty());
  const Outcome refused = Run("AFDate_KeystrokeEx('mm/dd/yyyy')", {"hello", "", 0, 0, true});
  EXPECT_EQ(refused.result, "undefined");
  EXPECT_FALSE(refused.rc);
  EXPECT_EQ(refused.value, "hello");
  EXPECT_EQ(alertReader->alerts,
            QStringList{"The input value can't be parsed as a valid date/time (mm/dd/yyyy).||0|3"});
  EXPECT_FALSE(Run("AFDate_Keystroke(0)", {"hello", "", 0, 0, true}).rc);
}

TEST_P(AFDateTest, ArgumentRulesOfTheDateRows) {
  const struct {
    const char* call;
    const char* expected;
  } rows[] = {
      {"AFDate_FormatEx()", "throw:AFDate_FormatEx: Incorrect number of parameters passed to function."},
      {"AFDate_Format(1, 2)", "throw:AFDate_Format: Incorrect number of parameters passed to function."},
      {"AFTime_Keystroke()", "throw:AFTime_Keystroke: Incorrect number of parameters passed to function."},
      {"AFParseDateEx('1/2/2024')", "throw:AFParseDateEx: Incorrect number of parameters passed to function."},
      {"AFDate_KeystrokeEx()", "throw:AFDate_KeystrokeEx: AFDate_KeystrokeEx's parameter size not correct"},
      {"AFTime_KeystrokeEx('HH:MM', 2)", "throw:AFTime_KeystrokeEx: AFDate_KeystrokeEx's parameter size not correct"},
  };
  for (const auto& row : rows) EXPECT_EQ(Run(row.call, {"1"}).result, row.expected) << row.call;
}

TEST_P(AFDateTest, ParseDateGivesAPlainNumberOnTheLocalClock) {
  EXPECT_EQ(Run("typeof AFParseDateEx('5/20/2024', 'm/d/yyyy')", {}).result, "number");
  // Day 19863 is 2024-05-20 (python); the time of day is the current local one.
  EXPECT_EQ(Run("Math.floor(AFParseDateEx('5/20/2024', 'm/d/yyyy') / 86400000)", {}).result, "19863");
  const struct tm now = LocalNow();
  const QString hour = Run("Math.floor(AFParseDateEx('5/20/2024', 'm/d/yyyy') / 3600000) % 24", {}).result;
  EXPECT_TRUE(hour == QString::number(now.tm_hour) || hour == QString::number((now.tm_hour + 1) % 24)) << hour.toStdString();
  const double today = std::floor(Run("AFParseDateEx('', 'm/d/yyyy')", {}).result.toDouble() / 86400000.0);
  const CivilFields fields = CivilOf(today * 86400000.0);
  EXPECT_EQ(fields.day, now.tm_mday);
}

INSTANTIATE_TEST_SUITE_P(Zones, AFDateTest, ::testing::ValuesIn(kTestZones), ZoneTestName);

// ---- special formats

class AFSpecialTest : public AFTest {
 protected:
  // Types the keys one at a time at the end of the value, merging each
  // accepted (possibly changed) change as the form layer does.
  QString TypeKeys(const QString& call, const QString& keys, int& refusals) {
    QString value;
    for (QChar key : keys) {
      const Outcome outcome = Run(call, {value, QString(key), int(value.size()), int(value.size())});
      if (outcome.rc)
        value += outcome.change;
      else
        ++refusals;
    }
    return value;
  }
};

TEST_F(AFSpecialTest, TypedDigitsAroundMaskLiteralsAreKept) {
  int refusals = 0;
  EXPECT_EQ(TypeKeys("AFSpecial_KeystrokeEx('999-9999')", "5551234", refusals), "555-1234");
  EXPECT_EQ(refusals, 0);
  // Typing the literal itself passes as it is.
  EXPECT_EQ(Run("AFSpecial_KeystrokeEx('999-9999')", {"555", "-", 3, 3}).change, "-");
  const Outcome first = Run("AFSpecial_KeystrokeEx('(999) 999-9999')", {"", "5", 0, 0});
  EXPECT_TRUE(first.rc);
  EXPECT_EQ(first.change, "(5");
  EXPECT_TRUE(alertReader->alerts.isEmpty());
}

TEST_F(AFSpecialTest, CommitsAndKeysAgainstTheMask) {
  const struct {
    const char* call;
    FieldEvent event;
    bool rc;
    const char* alert;
  } rows[] = {
      {"AFSpecial_Keystroke(1)", {"12345", "-", 5, 5}, false, ""},
      {"AFSpecial_Keystroke(1)", {"12345-6789", "", 0, 0, true}, false, "The input value is too long."},
      {"AFSpecial_Keystroke(1)", {"123456789", "", 0, 0, true}, true, ""},
      {"AFSpecial_Keystroke(2)", {"1234567", "", 0, 0, true}, true, ""},
      {"AFSpecial_Keystroke(2)", {"12345678", "", 0, 0, true}, false, "The input value is invalid."},
      {"AFSpecial_KeystrokeEx('AAA')", {"ab1", "", 0, 0, true}, false, "The input value is invalid."},
      {"AFSpecial_KeystrokeEx('AAA')", {"abcd", "", 0, 0, true}, false, "The input value is too long."},
      {"AFSpecial_KeystrokeEx('AAA')", {"a", "\u00e9", 1, 1}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"abc", "d", 3, 3}, false, "The input value is too long."},
      {"AFSpecial_KeystrokeEx('XXX')", {"a", "\u00e9", 1, 1}, true, ""},
      {"AFSpecial_Keystroke(9)", {"anything", "!", 8, 8}, true, ""},
      // Each mask class at the ends of its ranges and on the codes just outside them.
      {"AFSpecial_KeystrokeEx('999')", {"", "0", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('999')", {"", "9", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('999')", {"", "/", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('999')", {"", ":", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "a", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "z", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "A", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "Z", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "@", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "[", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "`", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "{", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "0", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "9", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "a", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "Z", 0, 0}, true, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "/", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "-", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('OOO')", {"", "\u00e9", 0, 0}, false, ""},
      // The last mask position takes a character; one past it and one too many are too long.
      {"AFSpecial_KeystrokeEx('AAA')", {"ab", "c", 2, 2}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"ab", "cd", 2, 2}, false, "The input value is too long."},
      {"AFSpecial_KeystrokeEx('AAA')", {"abc", "d", 0, 1}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "ab1", 0, 0}, false, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "1ab", 0, 0}, false, ""},
      // Commit: the value fills the mask exactly; the first and the last character both count.
      {"AFSpecial_KeystrokeEx('AAA')", {"abc", "", 0, 0, true}, true, ""},
      {"AFSpecial_KeystrokeEx('AAA')", {"ab", "", 0, 0, true}, false, "The input value is invalid."},
      {"AFSpecial_KeystrokeEx('AAA')", {"1bc", "", 0, 0, true}, false, "The input value is invalid."},
      {"AFSpecial_KeystrokeEx('AAA')", {"", "", 0, 0, true}, true, ""},
      {"AFSpecial_KeystrokeEx('999-9999')", {"555-1234", "", 0, 0, true}, true, ""},
      {"AFSpecial_KeystrokeEx('999-9999')", {"555 1234", "", 0, 0, true}, false, "The input value is invalid."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call + std::string(" ") + row.event.value.toStdString());
    alertReader->alerts.clear();
    const Outcome outcome = Run(row.call, row.event);
    EXPECT_EQ(outcome.rc, row.rc);
    EXPECT_EQ(outcome.result, "undefined");
    EXPECT_EQ(alertReader->alerts.join(""), *row.alert ? QString(row.alert) + "||0|3" : QString());
  }
}

// ---- calculation, range and logic scripts

TEST_F(AFTest, SimpleOperations) {
  const struct {
    const char* call;
    const char* expected;
  } rows[] = {
      {"AFSimple('SUM',2,3)", "5"},      {"AFSimple('PRD',2,3)", "6"},  {"AFSimple('MIN',2,3)", "2"},
      {"AFSimple('MAX',2,3)", "3"},      {"AFSimple('AVG',2,3)", "2.5"}, {"AFSimple('avg',2,3)", "2.5"},
      {"AFSimple('XYZ',2,3)", "undefined"},
      // Both orders of MIN and MAX, and values that are all negative.
      {"AFSimple('MIN',3,2)", "2"},       {"AFSimple('MAX',3,2)", "3"},
      {"AFSimple('MIN',-5,-3)", "-5"},    {"AFSimple('MAX',-5,-3)", "-3"},
      {"AFSimple('MAX',-3,-5)", "-3"},    {"AFSimple('MIN',-3,-5)", "-5"},
      {"AFSimple('PRD',0,5)", "0"},       {"AFSimple('AVG',-2,-3)", "-2.5"},
      {"AFSimple('SUM',-2,2)", "0"},      {"AFSimple('max',2,3)", "3"},
      {"AFSimple('SUM',2,'b')", "throw:AFSimple: Incorrect parameter value."},
      {"AFSimple('SUM','a',3)", "throw:AFSimple: Incorrect parameter value."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(Run(row.call, {}).result, row.expected);
  }
}

TEST_F(AFTest, CalculationsOverFields) {
  const struct {
    std::vector<std::pair<QString, QString>> fields;
    const char* call;
    const char* expected;  // event value; the start value is "old"
  } rows[] = {
      {{{"a", "1"}, {"b", "2"}, {"c", "4"}}, "AFSimple_Calculate('AVG', 'a, b, c')", "2.333333"},
      {{}, "AFSimple_Calculate('PRD', 'a, b')", "1"},
      {{{"a", "5"}, {"b", "3"}}, "AFSimple_Calculate('MIN', 'a,b')", "3"},
      {{{"a", "5"}, {"b", "3"}}, "AFSimple_Calculate('max', ['a','b'])", "5"},
      {{{"total.1", "2"}, {"total.2", "3"}}, "AFSimple_Calculate('SUM', 'total')", "5"},
      // A checked box's export value, and a list box with two selections.
      {{{"box", " 5\t"}, {"list", ""}}, "AFSimple_Calculate('SUM', 'box, list')", "5"},
      {{{"a", "1234567.89"}}, "AFSimple_Calculate('SUM', 'a')", "1234567.89"},
      {{{"a", "0.1"}, {"b", "0.2"}}, "AFSimple_Calculate('SUM', 'a,b')", "0.3"},
      {{{"a", "1a"}, {"b", "-2.5x"}}, "AFSimple_Calculate('SUM', 'a,b')", "-1.5"},
      {{{"a", "1"}, {"b", "2"}, {"total", "100"}}, "AFSimple_Calculate('SUM', 'a,,b,')", "3"},
      {{{"a", "1"}}, "AFSimple_Calculate('XYZ', 'a')", "old"},
      // The first field counts: alone, and as the start of MIN and MAX over values that are all
      // negative or all positive.
      {{{"a", "7"}}, "AFSimple_Calculate('SUM', 'a')", "7"},
      {{{"a", "4"}}, "AFSimple_Calculate('PRD', 'a')", "4"},
      {{{"a", "4"}}, "AFSimple_Calculate('AVG', 'a')", "4"},
      {{{"a", "-5"}}, "AFSimple_Calculate('MAX', 'a')", "-5"},
      {{{"a", "5"}}, "AFSimple_Calculate('MIN', 'a')", "5"},
      {{{"a", "-5"}, {"b", "-3"}}, "AFSimple_Calculate('MAX', 'a,b')", "-3"},
      {{{"a", "-3"}, {"b", "-5"}}, "AFSimple_Calculate('MAX', 'a,b')", "-3"},
      {{{"a", "-3"}, {"b", "-5"}}, "AFSimple_Calculate('MIN', 'a,b')", "-5"},
      {{{"a", "3"}, {"b", "5"}}, "AFSimple_Calculate('MIN', 'a,b')", "3"},
      {{{"a", "3"}, {"b", "5"}, {"c", "1"}}, "AFSimple_Calculate('MIN', 'a,b,c')", "1"},
      {{{"a", "-1"}, {"b", "-2"}, {"c", "-4"}}, "AFSimple_Calculate('MAX', ['c','b','a'])", "-1"},
      {{{"a", "2"}, {"b", "3"}}, "AFSimple_Calculate('PRD', 'a,b')", "6"},
      {{{"a", "0"}, {"b", "3"}}, "AFSimple_Calculate('PRD', 'a,b')", "0"},
      {{}, "AFSimple_Calculate('AVG', 'a, b')", "0"},
      {{}, "AFSimple_Calculate('SUM', 'a, b')", "0"},
      // Rounded to six decimals: up from ...6.67, and down.
      {{{"a", "1"}, {"b", "1"}, {"c", "0"}}, "AFSimple_Calculate('AVG', 'a,b,c')", "0.666667"},
      {{{"a", "1"}, {"b", "0"}, {"c", "0"}}, "AFSimple_Calculate('AVG', 'a,b,c')", "0.333333"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    access.fields = row.fields;
    const Outcome outcome = Run(row.call, {"old"});
    EXPECT_EQ(outcome.result, "undefined");
    EXPECT_EQ(outcome.value, row.expected);
  }
  // The array form is used as given: its empty name asks for the whole form.
  access.requested.clear();
  Run("AFSimple_Calculate('SUM', ['a', ''])", {"old"});
  EXPECT_EQ(access.requested, (QStringList{"a", ""}));
}

TEST(AFCalculationNumber, ReadsInDoublePrecisionUpToTheFirstNonDigit) {
  const struct {
    const char16_t* text;
    double expected;
  } rows[] = {
      {u"1234567.89", 1234567.89}, {u"-0.5", -0.5},  {u"+3", 3},         {u"1a", 1},
      {u"1.123456789012345", 1.12345678901},       {u"1e5", 1},          {u"abc", 0},
      {u"", 0},                    {u".", 0},       {u"  7", 7},          {u".25", 0.25},
  };
  for (const auto& row : rows) EXPECT_EQ(CJS_ReadCalculationNumber(vl_widestring(row.text)), row.expected);
}

TEST(AFCalculationNumber, ValuesShownThroughTheirOwnFormatGiveTheirNumber) {
  const struct {
    const char16_t* script;
    const char16_t* text;
    bool read;
    double expected;
  } rows[] = {
      {u"AFNumber_Format(2,0,0,0,\"$\",true);", u"$2,469.00", true, 2469},
      {u"AFNumber_Format(2, 2, 3, 0, \" EUR\", false)", u"(1.234,50 EUR)", true, -1234.5},
      {u"AFNumber_Format(0,1,0,0,\"\",true)", u"-42", true, -42},
      {u"AFPercent_Format(1,0)", u"1,250.0%", true, 12.5},
      {u"AFNumber_Format(2,0,0,0,\"$\",true)", u"2,469.00", false, 0},
      {u"AFNumber_Format(2,0,0,0,\"\",true)", u"1,234.5", false, 0},
      {u"AFNumber_Format(2,0,0,0,\"$\",true)", u"", false, 0},
      {u"AFNumber_Format(x,0,0,0,\"$\",true)", u"$1.00", false, 0},
      {u"if (x) AFNumber_Format(2,0,0,0,\"$\",true)", u"$1.00", false, 0},
      {u"AFDate_FormatEx(\"mm/dd/yyyy\")", u"01/02/2024", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(CJS_ToQString(vl_widestring(row.text)).toStdString());
    double number = 0;
    EXPECT_EQ(CJS_ReadFormattedNumber(vl_widestring(row.script), vl_widestring(row.text), number), row.read);
    if (row.read) {
      EXPECT_EQ(number, row.expected);
    }
  }
}

TEST_F(AFTest, RangeValidation) {
  const struct {
    const char* call;
    const char* value;
    bool rc;
    const char* alert;
  } rows[] = {
      {"AFRange_Validate(true,0,true,100)", "150", false,
       "The input value must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true,0,true,100)", "", true, ""},
      {"AFRange_Validate(true,0,true,100)", "50", true, ""},
      {"AFRange_Validate(true,10,false,0)", "5", false, "The input value must be greater than or equal to 10."},
      {"AFRange_Validate(false,0,true,1.5)", "2", false, "The input value must be less than or equal to 1.5."},
      // Each bound itself is inside; just beyond it is outside.
      {"AFRange_Validate(true,0,true,100)", "0", true, ""},
      {"AFRange_Validate(true,0,true,100)", "100", true, ""},
      {"AFRange_Validate(true,0,true,100)", "0.01", true, ""},
      {"AFRange_Validate(true,0,true,100)", "99.99", true, ""},
      {"AFRange_Validate(true,0,true,100)", "-0.01", false,
       "The input value must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true,0,true,100)", "100.01", false,
       "The input value must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true,10,false,0)", "10", true, ""},
      {"AFRange_Validate(true,10,false,0)", "9.99", false, "The input value must be greater than or equal to 10."},
      {"AFRange_Validate(true,10,false,0)", "10.01", true, ""},
      {"AFRange_Validate(false,0,true,1.5)", "1.5", true, ""},
      {"AFRange_Validate(false,0,true,1.5)", "1.49", true, ""},
      {"AFRange_Validate(false,0,true,1.5)", "1.51", false, "The input value must be less than or equal to 1.5."},
      {"AFRange_Validate(true,-10,true,-5)", "-10", true, ""},
      {"AFRange_Validate(true,-10,true,-5)", "-5", true, ""},
      {"AFRange_Validate(true,-10,true,-5)", "-4", false,
       "The input value must be greater than or equal to -10 and less than or equal to -5."},
      {"AFRange_Validate(true,-10,true,-5)", "-11", false,
       "The input value must be greater than or equal to -10 and less than or equal to -5."},
      // A bound that is off is not checked, whatever its number.
      {"AFRange_Validate(true,10,false,0)", "1000000", true, ""},
      {"AFRange_Validate(false,0,true,1.5)", "-1000000", true, ""},
      {"AFRange_Validate(false,10,false,0)", "5", true, ""},
      {"AFRange_Validate(false,10,false,0)", "-5", true, ""},
      // Read as a double with an exponent; text without a number is 0.
      {"AFRange_Validate(true,0,true,100)", "1e3", false,
       "The input value must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true,0,true,100)", " 50", true, ""},
      {"AFRange_Validate(true,10,false,0)", "abc", false, "The input value must be greater than or equal to 10."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + row.value);
    alertReader->alerts.clear();
    const Outcome outcome = Run(row.call, {row.value, "", 0, 0, true});
    EXPECT_EQ(outcome.rc, row.rc);
    EXPECT_EQ(alertReader->alerts.join(""), *row.alert ? QString(row.alert) + "||0|3" : QString());
  }
}

TEST_F(AFTest, LogicScriptSwitch) {
  access.logicForbidden = {{"x", false}};
  EXPECT_EQ(Run("Tabula_EnableLogicalJS('x', false)", {}).result, "undefined");
  EXPECT_TRUE(access.logicForbidden["x"]);
  Run("Tabula_EnableLogicalJS('x', true)", {});
  EXPECT_FALSE(access.logicForbidden["x"]);
  EXPECT_EQ(Run("Tabula_EnableLogicalJS('unknown', false)", {}).result, "undefined");
  EXPECT_EQ(access.logicForbidden.size(), 1u);
}

}  // namespace

namespace {

// A PDF of the numbered objects (1 the catalog) with its cross-reference table.
QByteArray PdfOf(const QList<QByteArray>& objects) {
  QByteArray out = "%PDF-1.7\n";
  QList<int> offsets;
  for (const QByteArray& body : objects) {
    offsets.append(out.size());
    out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int xref = out.size();
  out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (int offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// One page holding the widget fields (objects 4, 5, ...) and the extra
// objects after them.
QByteArray PdfWithFields(const QList<QByteArray>& fields, const QList<QByteArray>& extra = {}) {
  QByteArray refs;
  for (int i = 0; i < fields.size(); ++i) refs += QByteArray::number(4 + i) + " 0 R ";
  QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] >> >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 400] /Annots [" + refs + "] >>"};
  for (int i = 0; i < fields.size(); ++i)
    objects.append("<< /Subtype /Widget /P 3 0 R /Rect [0 " + QByteArray::number(30 * i) + " 20 " +
                   QByteArray::number(30 * i + 20) + "] " + fields[i] + " >>");
  objects.append(extra);
  return PdfOf(objects);
}

// The text fields a = "1.5" and b = "2.25", a check box whose checked
// control exports "5" and the text field total.
QByteArray MakeFormPdf() {
  return PdfWithFields({"/FT /Tx /T (a) /V (1.5)", "/FT /Tx /T (b) /V (2.25)",
                        "/FT /Btn /T (box) /V /5 /AS /5 /AP << /N << /5 8 0 R /Off 8 0 R >> >>",
                        "/FT /Tx /T (total) /V (9)"},
                       {"<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream"});
}

class AFDocumentFormTest : public ScriptTest {};

TEST_F(AFDocumentFormTest, BuiltInAccessSumsTheStoredFieldValues) {
  const QString file = home->Path(QStringLiteral("af-form.pdf"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(MakeFormPdf());
  out.close();
  CRF_Document* document = NewDocument();
  ASSERT_EQ(document->LoadFromFile(CJS_ToWide(file), 0), 0);
  CJS_Runtime* runtime = RuntimeOf(document);
  const struct {
    const char* fields;
    const char* expected;
  } rows[] = {{"a, b", "3.75"}, {"a, box", "6.5"}, {"a, missing", "1.5"}, {"a,,b", "3.75"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fields);
    QMutexLocker locker(&document->lock);
    vl_widestring value(u"old");
    bool rc = true;
    IRF_JSContext* context = runtime->NewEventContext();
    context->SetFieldCalculateEvent(nullptr, nullptr, value, rc);
    vl_widestring error;
    EXPECT_TRUE(context->RunEventScript(CJS_ToWide(QString("AFSimple_Calculate('SUM', '%1')").arg(row.fields)), error))
        << CJS_ToQString(error).toStdString();
    runtime->ReleaseEventContext(context);
    EXPECT_EQ(CJS_ToQString(value), row.expected);
  }
}

TEST_F(AFDocumentFormTest, LogicScriptSwitchReachesTheReadersDataSpecification) {
  ASSERT_NE(reader->dataSpec, nullptr);
  CRF_DataSpecScript* script = reader->dataSpec->NewScript(vl_widestring(u"x"));
  ASSERT_NE(script, nullptr);
  CJS_Runtime* runtime = RuntimeOf(NewDocument());
  EXPECT_EQ(RunConsole(runtime, "Tabula_EnableLogicalJS('x', false)"), "undefined");
  EXPECT_EQ(reader->dataSpec->FindScript(vl_widestring(u"x"))->forbidden, 1);
  EXPECT_EQ(RunConsole(runtime, "Tabula_EnableLogicalJS('x', true)"), "undefined");
  EXPECT_EQ(reader->dataSpec->FindScript(vl_widestring(u"x"))->forbidden, 0);
  EXPECT_EQ(RunConsole(runtime, "Tabula_EnableLogicalJS('y', false)"), "undefined");
  EXPECT_EQ(RunConsole(runtime, "Tabula_EnableLogicalJS('', false)"), "undefined");
}

}  // namespace

namespace {

std::string Js(const char* key, const char* script) {
  return std::string("/") + key + " << /S /JavaScript /JS (" + script + ") >> ";
}

// A form whose field actions call the form functions, filled through the
// reader's form layer: typed values are committed with keystroke and
// validate scripts, texts come from the format scripts and totals from the
// calculation walk.
class AFFormFillTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    alertReader = InstallAlertReader(reader);
    const std::string money = Js("F", "AFNumber_Format(2,0,0,0,\"$\",true)");
    const QByteArray pdf = PdfWithFields({
        ("/FT /Tx /T (price) /AA << " + Js("K", "AFNumber_Keystroke(2,0,0,0,\"\",true)") + money + ">>").c_str(),
        ("/FT /Tx /T (qty) /AA << " + Js("K", "AFNumber_Keystroke(0,0,0,0,\"\",true)") +
         Js("V", "AFRange_Validate(true,1,true,100)") + ">>")
            .c_str(),
        ("/FT /Tx /T (total) /AA << " + Js("C", "AFSimple_Calculate(\"PRD\", \"price, qty\")") + money + ">>")
            .c_str(),
        ("/FT /Tx /T (visit) /AA << " + Js("K", "AFDate_KeystrokeEx(\"mm/dd/yyyy\")") +
         Js("F", "AFDate_FormatEx(\"mm/dd/yyyy\")") + ">>")
            .c_str(),
        ("/FT /Tx /T (balance) /V (-5) /DA (/Helv 0 Tf 0 g) /AA << " + Js("F", "AFNumber_Format(2,0,1,0,\"\",true)") +
         ">>")
            .c_str(),
    });
    OpenForm(pdf, "af-fill.pdf");
  }
  // Opened by the reader, so that its pages' widgets exist and the
  // calculation walk finds them.
  void OpenForm(const QByteArray& pdf, const char* fileName) {
    const QString file = home->Path(QString::fromLatin1(fileName));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();
    document = reader->OpenDocument(CJS_ToWide(file), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm(1);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->GetPDFInterForm(), nullptr);
    // Calculation scripts run in the logic frame of the host page's bridge
    // object; the smallest bridge answers an empty result.
    ASSERT_EQ(Eval(RuntimeOf(document), "var VIDODI = { result: null, __reset: function() { this.result = {}; } }; 0"),
              "0");
  }
  pdf_formfield* Field(const char* name) { return form->GetPDFInterForm()->get_field(0, CJS_ToWide(name)); }
  QString Value(const char* name) {
    vl_widestring value;
    Field(name)->get_value(value, false);
    return CJS_ToQString(value);
  }
  QString Shown(const char* name) {
    vl_widestring text;
    bool formatted = false;
    form->OnFormat(Field(name), text, formatted);
    return CJS_ToQString(text);
  }
  bool Type(const char* name, const char* value) {
    return Field(name)->set_value(CJS_ToWide(value), false, true, false) != pdf_formfield::set_refused;
  }

  AlertRecordingReader* alertReader = nullptr;
  CRF_Document* document = nullptr;
  CRF_InterForm* form = nullptr;
};

TEST_F(AFFormFillTest, TypedValuesFormattedTextsAndTotals) {
  // A refused commit keeps the value and shows the function's alert.
  const auto refused = [&](const char* name, const char* typed, const QString& alert) {
    SCOPED_TRACE(std::string(name) + " = " + typed);
    alertReader->alerts.clear();
    const QString before = Value(name);
    EXPECT_FALSE(Type(name, typed));
    EXPECT_EQ(Value(name), before);
    EXPECT_EQ(alertReader->alerts, QStringList{alert + "||0|3"});
  };
  refused("price", "12a", "The input value is invalid.");
  ASSERT_TRUE(Type("price", "1234.5"));
  EXPECT_EQ(Value("price"), "1234.5");
  EXPECT_EQ(Shown("price"), "$1,234.50");

  refused("qty", "150", "The input value must be greater than or equal to 1 and less than or equal to 100.");
  ASSERT_TRUE(Type("qty", "2"));
  // 1234.5 × 2; the calculation walk stores the calculated number, its
  // format script's text is only shown.
  EXPECT_EQ(Value("total"), "2469");
  EXPECT_EQ(Shown("total"), "$2,469.00");
  ASSERT_TRUE(Type("qty", "3"));
  EXPECT_EQ(Value("total"), "3703.5");
  EXPECT_EQ(Shown("total"), "$3,703.50");

  refused("visit", "hello", "The input value can't be parsed as a valid date/time (mm/dd/yyyy).");
  ASSERT_TRUE(Type("visit", "3/5/2024"));
  EXPECT_EQ(Shown("visit"), "03/05/2024");

  // A red negative style reaches the event's target field (the colour
  // assignment itself is accepted without change).
  EXPECT_EQ(Shown("balance"), "5.00");
  EXPECT_EQ(Value("balance"), "-5");
}

// Two currency fields, a total of both and a grand total of the total and
// the second field, all shown through the same currency format; listed
// bottom up, so that the reading order is a, b, total, grand.
class AFTotalsTest : public AFFormFillTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    const std::string money = Js("F", "AFNumber_Format(2,0,0,0,\"$\",true)");
    const QByteArray pdf = PdfWithFields({
        ("/FT /Tx /T (grand) /DA (/Helv 0 Tf 0 g) /AA << " +
         Js("C", "AFSimple_Calculate(\"SUM\", \"total, b\")") + money + ">>")
            .c_str(),
        ("/FT /Tx /T (total) /DA (/Helv 0 Tf 0 g) /AA << " + Js("C", "AFSimple_Calculate(\"SUM\", \"a, b\")") +
         money + ">>")
            .c_str(),
        ("/FT /Tx /T (b) /DA (/Helv 0 Tf 0 g) /AA << " + money + ">>").c_str(),
        ("/FT /Tx /T (a) /DA (/Helv 0 Tf 0 g) /AA << " + money + ">>").c_str(),
    });
    OpenForm(pdf, "af-totals.pdf");
  }
  // The text drawn by the field's normal appearance stream.
  QString AppearanceText(const char* name) {
    pdf_formcontrol* control = Field(name)->get_control(0);
    pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
    pdf_object_dictionary* ap = widget ? pdf_object_dictionary::get_dict(widget, "AP") : nullptr;
    pdf_object* normal = ap ? pdf_object_dictionary::get_element_value(ap, "N") : nullptr;
    if (!normal || normal->type != pdf_type_stream) return {};
    return CJS_ToQString(pdf_object::get_unicode_text(normal));
  }
};

TEST_F(AFTotalsTest, CalculatedTotalsKeepTheirNumberThroughTheirFormat) {
  ASSERT_TRUE(Type("a", "1234.5"));
  ASSERT_TRUE(Type("b", "1234.5"));
  // 1234.5 + 1234.5 = 2469; 2469 + 1234.5 = 3703.5, by hand. Stored as
  // calculated, shown through the format.
  EXPECT_EQ(Value("total"), "2469");
  EXPECT_EQ(Shown("total"), "$2,469.00");
  EXPECT_EQ(Value("grand"), "3703.5");
  EXPECT_EQ(Shown("grand"), "$3,703.50");
  EXPECT_TRUE(AppearanceText("total").contains("($2,469.00) Tj")) << AppearanceText("total").toStdString();
  EXPECT_TRUE(AppearanceText("grand").contains("($3,703.50) Tj")) << AppearanceText("grand").toStdString();
  // Another walk reads the stored totals again and changes nothing.
  form->OnCalculate(nullptr);
  EXPECT_EQ(Value("total"), "2469");
  EXPECT_EQ(Value("grand"), "3703.5");
  ASSERT_TRUE(Type("b", "1"));
  EXPECT_EQ(Value("total"), "1235.5");
  EXPECT_EQ(Shown("total"), "$1,235.50");
  EXPECT_EQ(Value("grand"), "1236.5");
}

}  // namespace
