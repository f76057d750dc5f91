// The reader control: its frame around the reader window, its properties
// (index order, flags, defaults, what Reset keeps), the setters' log lines
// and signals, the tool-tip sheet, the host window handle, the identity and
// system information, and a page reaching it over a real WebChannel.
#include <gtest/gtest.h>
#include <json/json.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <vector>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_control_test_support.h"
#include "app/controls/tests/reader_page_channel.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

// The application settings a test may change, put back afterwards.
struct AppSettings {
  // Copies by value, so the snapshot keeps its old values whatever a test writes to the
  // application object later. A setting added here also needs its line in Restore, or a test's
  // change to it would carry over into the next test.
  explicit AppSettings(const CRF_App& app)
      : encryptLog(app.encryptLog),
        enableEventLog(app.enableEventLog),
        audit(app.enableFileAuditLogExceptSign),
        strong(app.enableStrongAudit),
        networkTimeout(app.networkTimeout),
        uploadTimeout(app.uploadTimeout),
        ocspUrl(app.ocspUrl),
        tipColor(app.tipColor),
        tipBackgroundColor(app.tipBackgroundColor),
        tipFontSize(app.tipFontSize),
        version(app.applicationVersion),
        hosted(app.hosted) {}
  // Writes back every saved member whether or not the test touched it, so calling it needs no
  // knowledge of what the test did.
  void Restore(CRF_App& app) const {
    app.encryptLog = encryptLog;
    app.enableEventLog = enableEventLog;
    app.enableFileAuditLogExceptSign = audit;
    app.enableStrongAudit = strong;
    app.networkTimeout = networkTimeout;
    app.uploadTimeout = uploadTimeout;
    app.ocspUrl = ocspUrl;
    app.tipColor = tipColor;
    app.tipBackgroundColor = tipBackgroundColor;
    app.tipFontSize = tipFontSize;
    app.applicationVersion = version;
    app.hosted = hosted;
  }
  int encryptLog, enableEventLog, audit, strong, networkTimeout, uploadTimeout;
  QString ocspUrl;
  QColor tipColor, tipBackgroundColor;
  float tipFontSize;
  QString version;
  int hosted;
};

// Gives each test a newly built control, while the application object and the application style
// sheet are shared by the whole process. That is why the fixture saves and restores both around
// every test.
class ReaderControlTest : public ::testing::Test {
 protected:
  // The settings and the style sheet are captured before the control is built, so changes made by
  // its constructor are undone as well as those made by the test.
  void SetUp() override {
    saved = std::make_unique<AppSettings>(*RF_GetApp());
    styleSheet = qApp->styleSheet();
    control = std::make_unique<VellumReaderActiveX>();
  }
  // The control is destroyed before the settings go back, so nothing that runs during its
  // destruction can overwrite the restored values.
  void TearDown() override {
    control.reset();
    // Objects released with deleteLater wait for an event loop to process their deletion, and none
    // is running between tests. The null receiver delivers the pending deletions for all objects
    // at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saved->Restore(*RF_GetApp());
    qApp->setStyleSheet(styleSheet);
  }
  // Searches the control's children by type. The result is null if there is no such child, and the
  // pointer is owned by the control, so it must not be used after control.reset().
  VellumReader* Window() const { return control->findChild<VellumReader*>(); }

  // Held by pointer because AppSettings has no default constructor and can only be filled once
  // SetUp runs.
  std::unique_ptr<AppSettings> saved;
  QString styleSheet;
  // Starts without a parent and is owned here. A test that places it in another widget must take
  // it out again before that widget is destroyed, as NativeWindowIdBecomesTheHostWindow does.
  std::unique_ptr<VellumReaderActiveX> control;
};

TEST_F(ReaderControlTest, ConstructionEmbedsTheReaderWindow) {
  VellumReader* window = Window();
  ASSERT_NE(window, nullptr);
  // Having a parent does not by itself make a widget embedded, since window flags can still turn a
  // child into a top-level window. Both the parent and isWindow are therefore checked.
  EXPECT_EQ(window->parentWidget(), control.get());
  EXPECT_FALSE(window->isWindow());
  EXPECT_FALSE(window->acceptDrops());
  // isHidden reports each bar's own state. isVisible would be false for both bars here, because
  // the control itself has not been shown.
  EXPECT_TRUE(window->Ui().menuBar->isHidden());
  EXPECT_FALSE(window->Ui().ViewToolBar->isHidden());
  auto* box = qobject_cast<QHBoxLayout*>(control->layout());
  ASSERT_NE(box, nullptr);
  // With no margins, no spacing and the window as the first layout item, the reader window reaches
  // the control's edges. indexOf would give -1 if the window were not in the layout.
  EXPECT_EQ(box->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(box->spacing(), 0);
  EXPECT_EQ(box->indexOf(window), 0);
  // Token certificates and the hosts' bit, not the local seal files.
  EXPECT_EQ(window->sealSources, 6);
  // The created binding is owned by the test. It is built on the window and so has to go first,
  // which holds because it dies at the end of the test body and the window only in TearDown.
  std::unique_ptr<IRF_SealReader> binding(RF_CreateReaderSealBinding(window));
  EXPECT_EQ(binding->GetSealSources(), 6);
  // Each hook is a pair of a function and its context, and the context of both is the control. A
  // function without its context would have no way back to this particular control.
  EXPECT_NE(window->hostCallback, nullptr);
  EXPECT_EQ(window->hostUserData, control.get());
  EXPECT_NE(window->hostScriptRunner, nullptr);
  EXPECT_EQ(window->hostScriptContext, control.get());

  // The runner runs nothing and logs its call.
  LogTail log;
  // The call returns false although a runner is installed. The log shows the arguments joined by
  // commas inside brackets, without quotes.
  EXPECT_FALSE(window->RunHostScript(QStringLiteral("f"), {QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(log.With(QStringLiteral("ExecScript(f, [a,b])")).size(), 1);
}

// Compares the class information entry by entry in declaration order, so changing the order fails
// the test just as changing a value does.
TEST_F(ReaderControlTest, ClassInformationIsTheHostInterface) {
  const QMetaObject* meta = control->metaObject();
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"ClassID", "{F10B4592-6F4E-4F27-91D8-AC00ECD721DD}"},
      {"InterfaceID", "{20724085-5275-42EE-AC1C-1BAAA08148DF}"},
      {"EventsID", "{F0484381-67AD-488F-928E-317ECC38E8A9}"},
      {"MIME", "application/npVellumReader"},
      {"ToSuperClass", "VellumReaderActiveX"},
      {"DefaultProperty", "text"}};
  // classInfoOffset leaves out entries inherited from the base classes. The count is asserted
  // first so that every index used in the loop exists.
  ASSERT_EQ(meta->classInfoCount() - meta->classInfoOffset(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QMetaClassInfo info = meta->classInfo(meta->classInfoOffset() + static_cast<int>(i));
    EXPECT_STREQ(info.name(), expected[i].first);
    EXPECT_STREQ(info.value(), expected[i].second);
  }
}

// ---- the property table -----------------------------------------------------------------------

enum class Flag { Read, ReadSignal, Write };

// One row describes one property, and its position in the table is the property's index within the
// control's own class.
struct PropertyRow {
  const char* name;
  // Read means neither setter nor notify signal, ReadSignal means a notify signal without a
  // setter, and Write means both.
  Flag flag;
  QVariant initial;  // after construction; invalid: not compared here
  QVariant written;  // written before Reset; invalid: not written
  QVariant after;    // after Reset; invalid: not compared
};

// A null-coloured row uses QColor() directly. That is still a valid QVariant holding an invalid
// colour, so such a row is compared and not skipped.
QColor C(const char* name) { return QColor(QString::fromLatin1(name)); }
// Wraps the text in a QVariant so that an empty string stays distinct from {}: S("") is a valid
// value and gets compared or written, while {} makes the test pass over that step.
QVariant S(const char* text) { return QString::fromUtf8(text); }

// The text has the layout of JsonCpp's styled writer: three-space indents, members sorted by name,
// an empty array on one line and a closing newline. The comparison is exact, so white space
// counts.
const QString kEmptyUserInfo =
    QStringLiteral("{\n   \"user_id\" : \"\",\n   \"user_name\" : \"\",\n   \"user_roles\" : []\n}\n");
// The userInfo row writes nothing itself. These values come from the userID and userName rows,
// which write "u1" and "Name", and both survive Reset.
const QString kWrittenUserInfo =
    QStringLiteral("{\n   \"user_id\" : \"u1\",\n   \"user_name\" : \"Name\",\n   \"user_roles\" : []\n}\n");

// Expected values from the property tables: defaults, and what Reset keeps
// (kept: the written value; reset: the default).
const std::vector<PropertyRow>& Rows() {
  // Row order matters twice: it must match the declaration order of the properties, and it is also
  // the order of the writes, so fileParams is written before ntpServer. To read a row:
  // highlightColor starts as #ccd7ff, is set to #102030 and returns to #ccd7ff on Reset, while
  // maskColor is set to #112233 and keeps it. commentColor is written as #102035 but is expected
  // to read as an invalid colour afterwards.
  static const std::vector<PropertyRow> rows = {
      {"version", Flag::Read, {}, {}, {}},
      {"macAddr", Flag::Read, {}, {}, {}},
      {"systemInfo", Flag::Read, {}, {}, {}},
      {"visible", Flag::Write, false, {}, false},
      {"showMenu", Flag::Write, false, true, true},
      {"showToolbars", Flag::Write, true, false, false},
      {"showNavigateBar", Flag::Write, false, true, true},
      {"showNavigatePanel", Flag::Write, false, {}, false},
      {"navigateMode", Flag::Write, 0, {}, 0},
      {"showRightPanel", Flag::Write, false, {}, false},
      {"currentTool", Flag::Write, S(""), {}, S("")},
      {"voiceInputMode", Flag::Write, false, true, false},
      {"pageCount", Flag::ReadSignal, 0, {}, 0},
      {"currentPage", Flag::Write, 0, {}, 0},
      {"fileName", Flag::ReadSignal, S(""), {}, S("")},
      {"fileURL", Flag::ReadSignal, S(""), {}, S("")},
      {"userID", Flag::Write, S(""), S("u1"), S("u1")},
      {"userName", Flag::Write, S(""), S("Name"), S("Name")},
      {"userInfo", Flag::Write, kEmptyUserInfo, {}, kWrittenUserInfo},
      {"isModified", Flag::ReadSignal, false, {}, false},
      {"isAnnotModified", Flag::ReadSignal, false, {}, false},
      {"signatureCount", Flag::ReadSignal, 0, {}, 0},
      {"attachmentCount", Flag::ReadSignal, 0, {}, 0},
      {"fieldCount", Flag::ReadSignal, 0, {}, 0},
      {"cookie", Flag::Write, S(""), S("sid=1"), S("")},
      {"readOnly", Flag::Write, false, {}, false},
      {"markOnly", Flag::Write, false, {}, false},
      {"qrOnly", Flag::Write, false, {}, false},
      {"formLocked", Flag::Write, false, true, false},
      {"enableCopy", Flag::Write, true, false, true},
      {"enablePrint", Flag::Write, true, false, true},
      {"fullScreen", Flag::Write, false, true, false},
      {"defaultTool", Flag::Write, S(""), S("tool_sign"), S("tool_sign")},
      {"autoPrompt", Flag::Write, false, true, false},
      {"verifyCertWhenSign", Flag::Write, false, true, false},
      {"autoSaveWhenSign", Flag::Write, true, false, true},
      {"enableSignatureVerify", Flag::Write, true, false, true},
      {"enableAutoVerifySignatures", Flag::Write, false, true, false},
      {"enableHighlight", Flag::Write, true, false, true},
      {"highlightColor", Flag::Write, C("#ccd7ff"), C("#102030"), C("#ccd7ff")},
      {"enableSignatureHighlight", Flag::Write, true, false, true},
      {"signatureHighlightColor", Flag::Write, C("#fbf6e7"), C("#102031"), C("#fbf6e7")},
      {"enableDataCheckHighlight", Flag::Write, true, false, true},
      {"dataCheckHighlightColor", Flag::Write, C("#f0ad4e"), C("#102032"), C("#f0ad4e")},
      {"enableMarkHighlight", Flag::Write, true, false, true},
      {"markHighlightColor", Flag::Write, C("#f0ad4e"), C("#102033"), C("#f0ad4e")},
      {"markMode", Flag::Write, 1, 2, 1},
      {"markFirst", Flag::Write, true, false, true},
      {"enableMouseOverHighlight", Flag::Write, false, true, false},
      {"mouseOverHighlightColor", Flag::Write, C("#0000ff"), C("#102034"), C("#0000ff")},
      {"commentColor", Flag::Write, QColor(), C("#102035"), QColor()},
      {"tipColor", Flag::Write, C("#333333"), C("#102036"), C("#102036")},
      {"tipBackgroundColor", Flag::Write, C("#fff29d"), C("#102037"), C("#102037")},
      {"tipFontSize", Flag::Write, 12.0f, 9.5f, 9.5f},
      {"defaultSignWithDate", Flag::Write, true, false, true},
      {"defaultHWSignWithDate", Flag::Write, false, true, false},
      {"enablePastDate", Flag::Write, true, false, true},
      {"enableFutureDate", Flag::Write, true, false, true},
      {"promptUnfilled", Flag::Write, true, false, true},
      {"promptUnfilledMessage", Flag::Write, S(""), S("Fill these"), S("Fill these")},
      {"signatureReasons", Flag::Write, S("[]\n"), S("[\"r1\"]"), S("[ \"r1\" ]\n")},
      {"certifyNumber", Flag::Write, S(""), S("N-1"), S("N-1")},
      {"certifyNumberReadOnly", Flag::Write, false, true, false},
      {"maskColor", Flag::Write, C("#000000"), C("#112233"), C("#112233")},
      {"cacheUserPass", Flag::Write, false, true, false},
      {"cachePassForOthers", Flag::Write, false, true, false},
      {"encryptLog", Flag::Write, false, true, true},
      {"enableEventLog", Flag::Write, false, true, true},
      {"enableFileAuditLogExceptSign", Flag::Write, true, false, false},
      {"enableStrongAudit", Flag::Write, false, true, true},
      {"autoSave", Flag::Write, true, false, true},
      {"silentUpload", Flag::Write, false, true, false},
      {"uploadASRAfterSaveSuccess", Flag::Write, true, false, true},
      {"fieldMultiSelect", Flag::Write, false, true, false},
      {"fieldSelectedColor", Flag::Write, C("#008aff"), C("#102038"), C("#008aff")},
      {"frozenHighlightColor", Flag::Write, C("#e5e5e5"), C("#102039"), C("#e5e5e5")},
      {"disableClearHandwriting", Flag::Write, true, false, true},
      {"disableClearSignature", Flag::Write, true, false, true},
      {"signatureAppearanceMode", Flag::Write, 0, 2, 0},
      {"enableDSNameForMark", Flag::Write, false, true, false},
      {"enableJSAlert", Flag::Write, true, false, true},
      {"enableBrowserJSAlert", Flag::Write, false, true, false},
      {"enableSystemJS", Flag::Write, true, false, true},
      {"enableEmbeddedJS", Flag::Write, true, false, true},
      {"enableBrowserPlaySound", Flag::Write, false, true, false},
      {"enableLogicalVerify", Flag::Write, true, false, true},
      {"enableQuery", Flag::Write, true, false, true},
      {"showFieldName", Flag::Write, false, true, false},
      {"isNA", Flag::Write, false, true, false},
      {"naHighlightColor", Flag::Write, C("#f0f0f0"), C("#10203a"), C("#f0f0f0")},
      {"enableRequiredHighlight", Flag::Write, false, true, false},
      {"networkTimeout", Flag::Write, 15000, 20000, 20000},
      {"uploadTimeout", Flag::Write, 30000, 40000, 40000},
      {"rURL", Flag::Write, S(""), {}, S("")},
      {"kURL", Flag::Write, S(""), S("https://k.example/k"), S("https://k.example/k")},
      {"cURL", Flag::Write, S(""), S("https://c.example/c"), S("https://c.example/c")},
      {"ocspURL", Flag::Write, S(""), S("https://ocsp.example"), S("https://ocsp.example")},
      {"iURL", Flag::Write, S(""), S("https://i.example/i"), S("https://i.example/i")},
      {"sURL", Flag::Write, S(""), S("https://s.example/save"), S("https://s.example/save")},
      {"sURLParams", Flag::Write, S(""), S("&a=1"), S("")},
      {"fileParams", Flag::Write, S(""), S("{\"file_url\":\"https://h.example:8443/x\"}"), S("")},
      {"tURL", Flag::Write, S(""), S("t1"), S("t1")},
      {"dcURL", Flag::Write, S(""), {}, S("")},
      {"gvURL", Flag::Write, S(""), S("https://g.example/gv"), S("https://g.example/gv")},
      {"mkURL", Flag::Write, S(""), {}, S("")},
      {"qrURL", Flag::Write, S(""), {}, S("")},
      {"dictURL", Flag::Write, S(""), {}, S("")},
      {"ejsURL", Flag::Write, S(""), {}, S("")},
      {"hURL", Flag::Write, S(""), S("https://h.example/h"), S("https://h.example/h")},
      {"certPass", Flag::Write, S(""), S("secret"), S("")},
      {"certPassURL", Flag::Write, S(""), S("https://p.example/p"), S("https://p.example/p")},
      {"ntpServer", Flag::Write, S(""), S("ntp.example"), S("ntp.example")},
      {"ocspAPI", Flag::Write, S(""), S("api"), S("")},
  };
  return rows;
}

// Works in three passes: declaration and initial value of every property, then all writes, then
// Reset and the remaining values. The writes wait until the first pass is over because one setter
// can change what another property reads, as userID does for userInfo.
TEST_F(ReaderControlTest, PropertyTable) {
  const QMetaObject* meta = control->metaObject();
  const std::vector<PropertyRow>& rows = Rows();
  // propertyOffset skips the properties inherited from the base classes. A property added without
  // a row, or a row without a property, stops the test here before positions could be compared out
  // of step.
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const PropertyRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const QMetaProperty property = meta->property(meta->propertyOffset() + static_cast<int>(i));
    EXPECT_STREQ(property.name(), row.name);
    EXPECT_TRUE(property.isReadable() && property.isDesignable() && property.isScriptable() &&
                property.isStored());
    // Writable and notifying are checked separately, since ReadSignal rows differ from Write rows
    // in the first and from Read rows in the second.
    EXPECT_EQ(property.isWritable(), row.flag == Flag::Write);
    EXPECT_EQ(property.hasNotifySignal(), row.flag != Flag::Read);
    if (property.hasNotifySignal()) {
      // Ties the signal name to the property name by a fixed rule: pageCount must notify through
      // pageCountChanged.
      EXPECT_EQ(QString::fromLatin1(property.notifySignal().name()),
                QString::fromLatin1(row.name) + "Changed");
    }
    // Values that depend on the machine or the build, such as macAddr and systemInfo, have an
    // invalid initial value and are covered by tests of their own.
    if (row.initial.isValid()) {
      EXPECT_EQ(control->property(row.name), row.initial);
    }
  }
  // Write every row that has a value, in index order, then reset.
  for (const PropertyRow& row : rows) {
    // setProperty returns true only for a declared property that accepted the value. A name the
    // class does not declare would become a dynamic property and return false.
    if (row.written.isValid()) {
      EXPECT_TRUE(control->setProperty(row.name, row.written)) << row.name;
    }
  }
  // Reset is called by name through the meta-object, so it has to be a slot or otherwise
  // invokable. The control lives in this thread, so the call has finished when the next line runs.
  QMetaObject::invokeMethod(control.get(), "Reset");
  for (const PropertyRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows without a written value are checked too, as long as they have an expected value, so
    // Reset must also leave untouched defaults in place.
    if (row.after.isValid()) {
      EXPECT_EQ(control->property(row.name), row.after);
    }
  }
  // The server name came from the file parameters before it was written.
  EXPECT_EQ(control->property("ntpServer").toString(), QStringLiteral("ntp.example"));
}

// The read-only signals come only from the event bridge.
TEST_F(ReaderControlTest, ReadOnlySignalsComeFromTheEventBridge) {
  QSignalSpy pages(control.get(), &VellumReaderActiveX::pageCountChanged);
  QSignalSpy fields(control.get(), &VellumReaderActiveX::fieldCountChanged);
  QSignalSpy modified(control.get(), &VellumReaderActiveX::isModifiedChanged);
  // Writing a property that has no setter is refused with false, and it must not emit the signal
  // either.
  EXPECT_FALSE(control->setProperty("pageCount", 3));
  EXPECT_TRUE(pages.isEmpty());
  // No document is open, yet the event still emits the document properties, with 0 as their value.
  control->FireEvent(QStringLiteral("documentReady"), {});
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages.at(0).at(0).toInt(), 0);
  ASSERT_EQ(fields.size(), 1);
  EXPECT_EQ(fields.at(0).at(0).toInt(), 0);
  control->FireEvent(QStringLiteral("isModifiedChanged"), {});
  // The spy has listened since before documentReady, so 2 is the total over both events and not
  // the result of the last one alone.
  EXPECT_EQ(modified.size(), 2);
}

// ---- setter conventions ------------------------------------------------------------------------

struct LogRow {
  // The name as the page knows it. The log line may use another one: enableMarkHighlight logs as
  // put_EnableQueryHighlight.
  const char* property;
  QVariant value;
  const char* line;  // empty: the setter writes no line
};

TEST_F(ReaderControlTest, SettersLogOneLineEach) {
  // The rows cover the ways a value is written to the log: booleans as words, colours as #rrggbb,
  // floats with six decimals (10.5 becomes 10.500000), and cookie and fileParams masked as ###.
  // highlightColor and networkTimeout are given their default values on purpose, to cover a write
  // that changes nothing.
  const std::vector<LogRow> rows = {
      {"showMenu", true, "put_ShowMenu(true)"},
      {"showToolbars", false, "put_ShowToolbars(false)"},
      {"markMode", 3, "put_MarkMode(3)"},
      {"highlightColor", C("#ccd7ff"), "put_HighlightColor(#ccd7ff)"},
      {"networkTimeout", 15000, "put_NetworkTimeout(15000)"},
      {"enableMarkHighlight", false, "put_EnableQueryHighlight(false)"},
      {"tipFontSize", 10.5f, "put_TipFontSize(10.500000)"},
      {"userID", S("u7"), "put_UserID(u7)"},
      {"cookie", S("sid=secret"), "put_Cookie(###)"},
      {"fileParams", S("{\"token\":\"t\"}"), "put_FileParams(###)"},
      {"certifyNumber", S("N-9"), ""},
      {"certifyNumberReadOnly", true, ""},
      {"certPass", S("pw"), ""},
      {"certPassURL", S("https://p.example/secret"), ""},
  };
  for (const LogRow& row : rows) {
    SCOPED_TRACE(row.property);
    // A new tail for each row, so that the expected count of one line refers to this row's setter
    // alone.
    LogTail log;
    const QMetaProperty property =
        control->metaObject()->property(control->metaObject()->indexOfProperty(row.property));
    // A spy built from text needs the form the SIGNAL macro produces, which is the signature with
    // the digit 2 in front. The signal differs per row, so it is looked up at run time.
    QSignalSpy spy(control.get(), QByteArray("2") + property.notifySignal().methodSignature());
    ASSERT_TRUE(control->setProperty(row.property, row.value));
    const QStringList lines = log.With(QStringLiteral("[reader]"));
    // Tests the first character, so the empty string marks a setter that must stay silent.
    if (*row.line) {
      ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
      // Only the end of the line is compared, which leaves whatever the logger puts before the
      // message open.
      EXPECT_TRUE(lines.first().endsWith(QString::fromUtf8(row.line))) << lines.first().toStdString();
    } else {
      EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
    // The signal carries the value given, also where a comparing setter
    // found nothing to change.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0), row.value);
    // Looks through all captured lines, not just the "[reader]" ones. The cookie and certPassURL
    // rows carry the word in their values, so any line that wrote them out in full would be found.
    EXPECT_FALSE(log.Lines().join('\n').contains(QStringLiteral("secret")));
  }
}

// The spelling put_Visbile is the name callers use, so it is part of the interface. The test fails
// both if that slot disappears and if a put_Visible slot appears.
TEST_F(ReaderControlTest, VisibleSetterKeepsItsPageName) {
  const QMetaObject* meta = control->metaObject();
  EXPECT_GE(meta->indexOfSlot("put_Visbile(bool)"), 0);
  EXPECT_LT(meta->indexOfSlot("put_Visible(bool)"), 0);
  QSignalSpy spy(control.get(), &VellumReaderActiveX::visibleChanged);
  // The slot is found by its name as text, and the argument type has to match its signature. A
  // renamed slot would therefore fail here at run time and not when compiling.
  QMetaObject::invokeMethod(control.get(), "put_Visbile", Q_ARG(bool, true));
  EXPECT_TRUE(control->isVisible());
  QMetaObject::invokeMethod(control.get(), "put_Visbile", Q_ARG(bool, false));
  EXPECT_FALSE(control->isVisible());
  ASSERT_EQ(spy.size(), 2);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  EXPECT_FALSE(spy.at(1).at(0).toBool());
}

// Signals and log lines come in opposite orders. put_QrOnly logs first, then runs put_MarkOnly,
// which logs and emits, and only then emits its own signal. The signals thus read markOnly,
// qrOnly, and the lines put_QrOnly, put_MarkOnly.
TEST_F(ReaderControlTest, QrOnlyRunsMarkOnlyFirst) {
  QStringList order;
  QObject::connect(control.get(), &VellumReaderActiveX::markOnlyChanged,
                   [&](bool v) { order << QStringLiteral("markOnly %1").arg(v); });
  QObject::connect(control.get(), &VellumReaderActiveX::qrOnlyChanged,
                   [&](bool v) { order << QStringLiteral("qrOnly %1").arg(v); });
  LogTail log;
  control->put_QrOnly(true);
  EXPECT_EQ(order, QStringList({"markOnly 1", "qrOnly 1"}));
  const QStringList lines = log.With(QStringLiteral("[reader]"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("put_QrOnly(true)")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("put_MarkOnly(true)")));
  EXPECT_TRUE(control->markOnly());
  EXPECT_TRUE(control->qrOnly());
  // The restriction goes no further than marking: readOnly stays false.
  EXPECT_FALSE(control->readOnly());
}

// put_MarkOnly(false) does more than undo put_MarkOnly(true). It also lifts a read-only state set
// through put_ReadOnly, so a caller who wants to keep read-only has to set it after this call.
TEST_F(ReaderControlTest, MarkOnlyFalseEndsReadOnly) {
  control->put_ReadOnly(true);
  EXPECT_TRUE(control->readOnly());
  EXPECT_FALSE(control->markOnly());
  control->put_MarkOnly(false);
  EXPECT_FALSE(control->readOnly());
  VellumReader* window = Window();
  // All four permissions must be back, since a single one left false would keep part of the window
  // locked while readOnly already reads false.
  EXPECT_TRUE(window->editFormPermission && window->editAnnotPermission && window->editSignPermission &&
              window->markPermission);
}

// No document is open, so there is no page 2 to go to and no signal to send.
// DocumentPropertiesOfAnOpenForm covers the case where currentPage does emit.
TEST_F(ReaderControlTest, SettersThatEmitNothingByThemselves) {
  QSignalSpy tool(control.get(), &VellumReaderActiveX::currentToolChanged);
  QSignalSpy page(control.get(), &VellumReaderActiveX::currentPageChanged);
  control->put_CurrentTool(QStringLiteral("tool_sign"));
  control->put_CurrentPage(2);
  EXPECT_TRUE(tool.isEmpty());
  EXPECT_TRUE(page.isEmpty());
  control->put_CommentColor(C("#123456"));
  EXPECT_FALSE(control->commentColor().isValid());
}

// A layout change reports the four layout properties before the setter's own signal.
TEST_F(ReaderControlTest, NavigatePanelWithoutModeStaysHidden) {
  // All handlers append to one list, so the order across different signals can be compared, which
  // separate spies would not show. The first four entries come from the layout change, with the
  // panel reported as 0. The last is the setter's own signal and carries the value asked for, so a
  // listener hears "panel 1" while the property still reads false.
  QStringList order;
  QObject::connect(control.get(), &VellumReaderActiveX::showNavigateBarChanged, [&] { order << "bar"; });
  QObject::connect(control.get(), &VellumReaderActiveX::showNavigatePanelChanged,
                   [&](bool v) { order << QStringLiteral("panel %1").arg(v); });
  QObject::connect(control.get(), &VellumReaderActiveX::navigateModeChanged, [&] { order << "mode"; });
  QObject::connect(control.get(), &VellumReaderActiveX::showRightPanelChanged, [&] { order << "right"; });
  control->put_ShowNavigatePanel(true);
  EXPECT_EQ(order, QStringList({"bar", "panel 0", "mode", "right", "panel 1"}));
  EXPECT_FALSE(control->showNavigatePanel());
}

// ---- signature reasons --------------------------------------------------------------------------

struct ReasonRow {
  // Handed to the setter unchanged, and also the exact text the signal must carry when the list
  // changes.
  const char* text;
  QStringList reasons;  // empty: nothing changes
};

TEST_F(ReaderControlTest, SignatureReasons) {
  // Numbers and booleans turn into text, so 1 gives "1", true gives "true" and 2.5 gives
  // "2.500000". An object or null becomes an empty string but keeps its place in the list. An
  // empty array, broken JSON, an object at the top level and empty text all leave the old reasons
  // alone.
  const std::vector<ReasonRow> rows = {
      {"[\"a\", 1, true]", {"a", "1", "true"}},
      {"[\"x\", {\"k\": 1}]", {"x", ""}},
      {"[2.5, null]", {"2.500000", ""}},
      {"[]", {}},
      {"not json", {}},
      {"{\"a\": 1}", {}},
      {"", {}},
  };
  VellumReader* window = Window();
  for (const ReasonRow& row : rows) {
    SCOPED_TRACE(row.text);
    // Seeded again for every row, so that an unchanged list can be told from one left over from
    // the row before.
    window->signatureReasons = QStringList({"kept"});
    QSignalSpy spy(control.get(), &VellumReaderActiveX::signatureReasonsChanged);
    control->put_SignatureReasons(QString::fromUtf8(row.text));
    if (row.reasons.isEmpty()) {
      EXPECT_EQ(window->signatureReasons, QStringList({"kept"}));
      EXPECT_TRUE(spy.isEmpty());
    } else {
      EXPECT_EQ(window->signatureReasons, row.reasons);
      ASSERT_EQ(spy.size(), 1);
      // The signal passes on the caller's original text and not the form the getter would write.
      EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromUtf8(row.text));
    }
  }
  // The getter writes JSON anew from the list, with spaces inside the brackets and a closing
  // newline, so text read back need not equal the text that was set.
  window->signatureReasons = QStringList({"a", "b"});
  EXPECT_EQ(control->signatureReasons(), QStringLiteral("[ \"a\", \"b\" ]\n"));
  window->signatureReasons.clear();
  EXPECT_EQ(control->signatureReasons(), QStringLiteral("[]\n"));
}

// ---- tool tips ----------------------------------------------------------------------------------

QWidget* ToolTipLabel() {
  // Qt shows tool tips in a private widget class that can only be recognised by name. A label can
  // linger after it is hidden, so visibility is checked too, and null means no tip is showing.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
  return nullptr;
}

// The tip setters write to the style sheet of the whole application. The test checks that they
// exchange their own QToolTip rule and leave other rules working, both in the text and in what is
// drawn.
TEST_F(ReaderControlTest, TipSheetKeepsTheProgramsRules) {
  // The program's own rule for its menus, set before the page writes a tip.
  qApp->setStyleSheet(QStringLiteral("QMenu#FrameMenu { background-color: #ff0000; }"));
  // One setter writes the complete rule: the new size together with both current colours. The
  // expected colours are the defaults, so this relies on TearDown having undone tip changes made
  // by other tests.
  control->put_TipFontSize(10.5f);
  EXPECT_TRUE(qApp->styleSheet().contains(
      QStringLiteral("QToolTip{border:0px solid;background:#fff29d;color:#333333;font-size:10.5pt}")));
  control->put_TipColor(C("#102030"));
  EXPECT_TRUE(qApp->styleSheet().contains(
      QStringLiteral("QToolTip{border:0px solid;background:#fff29d;color:#102030;font-size:10.5pt}")));
  // The second write has to replace the first rule. Appending another one would satisfy the checks
  // above but let the sheet grow with every call.
  EXPECT_EQ(qApp->styleSheet().count(QStringLiteral("QToolTip{")), 1);

  // The menu rule is still in force: the menu renders red.
  QMenu menu;
  // The name must be set before the style is applied, because the #FrameMenu selector matches on
  // it.
  menu.setObjectName(QStringLiteral("FrameMenu"));
  menu.addAction(QStringLiteral("Item"));
  menu.resize(120, 60);
  // Applies the style sheet without showing the menu, so the drawing below needs no window on the
  // screen.
  menu.ensurePolished();
  QImage image(menu.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  menu.render(&image);
  // The pixel lies near the lower left corner, away from the item's text, so it shows the plain
  // background. The image was filled with white, so red can only come from the menu's own drawing.
  EXPECT_EQ(QColor(image.pixel(2, menu.height() - 3)), QColor(255, 0, 0));

  // And the tip takes the control's size and colours.
  QWidget anchor;
  anchor.resize(100, 100);
  anchor.show();
  QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("tip"), &anchor);
  // The tip may become visible only once events have been processed, so the test waits for it and
  // does not look just once.
  ASSERT_TRUE(WaitUntil([] { return ToolTipLabel() != nullptr; }));
  QWidget* tip = ToolTipLabel();
  // 10.5 has an exact binary form, so it passes through the float setter and the style sheet
  // without a rounding difference. The size stems from the first setter call and the colour from
  // the second, which shows that each call kept the other's value.
  EXPECT_DOUBLE_EQ(tip->font().pointSizeF(), 10.5);
  EXPECT_EQ(tip->palette().color(tip->foregroundRole()), C("#102030"));
  // The label does not belong to the control, so it is closed here and not left for a later test
  // to find.
  QToolTip::hideText();
}

// With the event log on, the control's events are logged by type name
// (not mouse moves or paints).
TEST_F(ReaderControlTest, EventLogNamesTheControlsEvents) {
  // One tail spans both halves of the test, so the single line expected at the end also confirms
  // that the event sent before switching the log on was never written.
  LogTail log;
  // sendEvent delivers at once and does not take ownership, which is why the events can live on
  // the stack.
  QEvent before(QEvent::FontChange);
  QCoreApplication::sendEvent(control.get(), &before);
  EXPECT_TRUE(log.With(QStringLiteral("VellumReaderActiveX event: ")).isEmpty());
  control->put_EnableEventLog(true);
  QEvent change(QEvent::FontChange);
  QCoreApplication::sendEvent(control.get(), &change);
  QEvent paint(QEvent::Paint);
  QCoreApplication::sendEvent(control.get(), &paint);
  const QStringList lines = log.With(QStringLiteral("VellumReaderActiveX event: "));
  // Three events were sent and one line is expected: the first came before the log was on, and the
  // paint event is left out.
  ASSERT_EQ(lines.size(), 1);
  // A line that stopped after the prefix would mean that no name was found for the event type.
  EXPECT_FALSE(lines.first().endsWith(QStringLiteral("event: ")));
}

// ---- host window --------------------------------------------------------------------------------

TEST_F(ReaderControlTest, NativeWindowIdBecomesTheHostWindow) {
  QWidget host;
  auto* box = new QHBoxLayout(&host);
  // Adding the control to the layout makes the host its parent, so for the rest of the test both
  // the host and the fixture would delete it. The fixture takes it back so that Window() keeps
  // working, and setParent(nullptr) at the end removes the double ownership.
  VellumReaderActiveX* inner = control.release();
  box->addWidget(inner);
  control.reset(inner);
  host.resize(400, 300);
  host.show();
  VellumReader* window = Window();
  // Embedding and showing the control is not enough to set the host window. The value stays 0
  // until the control gets a native window of its own.
  EXPECT_EQ(window->hostWindow, 0u);
  const WId id = inner->winId();  // makes the native window: WinIdChange
  EXPECT_EQ(window->hostWindow, static_cast<quintptr>(id));
  // The lookup leads from the stored id to the surrounding top-level widget, not to the control
  // that owns the id.
  EXPECT_EQ(RF_GetHostWindow(window), &host);
  {
    // The host is disabled even before the box is shown. The inner block ends the box's life, so
    // the check after it sees the state once the box is gone.
    CMW_MessageBox box(window, window);
    box.setText(QStringLiteral("question"));
    EXPECT_FALSE(host.isEnabled());
    box.show();
    box.hide();
  }
  EXPECT_TRUE(host.isEnabled());
  // Has to run before the host goes out of scope, otherwise the host would delete the control and
  // TearDown would delete it again. The checks above are EXPECT and not ASSERT, since a failing
  // ASSERT would return before reaching this line.
  control->setParent(nullptr);
}

// ---- identity and system information -------------------------------------------------------------

TEST_F(ReaderControlTest, UserInfo) {
  VellumReader* window = Window();
  // Seeded with a role so that a list left alone can be told from one that was cleared.
  window->roles = QStringList({"r"});
  QSignalSpy spy(control.get(), &VellumReaderActiveX::userInfoChanged);
  control->put_UserName(QStringLiteral("N"));
  // Missing members are treated differently: without user_name the name set just before is
  // cleared, while without user_roles the old roles stay.
  control->put_UserInfo(QStringLiteral("{\"user_id\":\"u\"}"));
  EXPECT_EQ(control->userID(), QStringLiteral("u"));
  EXPECT_EQ(control->userName(), QString());
  EXPECT_EQ(window->roles, QStringList({"r"}));
  // The empty string and the number 3 are dropped from the roles, which leaves "a" and "b".
  control->put_UserInfo(QStringLiteral("{\"user_id\":\"u\",\"user_roles\":[\"a\",\"b\",\"\",3]}"));
  EXPECT_EQ(window->roles, QStringList({"a", "b"}));
  // Numbers and booleans count as their text.
  control->put_UserInfo(QStringLiteral("{\"user_id\":42,\"user_name\":true,\"user_roles\":[\"a\",\"b\"]}"));
  EXPECT_EQ(control->userID(), QStringLiteral("42"));
  EXPECT_EQ(control->userName(), QStringLiteral("true"));
  control->put_UserInfo(QStringLiteral("{\"user_id\":\"u\"}"));
  // Text that cannot be parsed changes neither user nor roles, but the signal is still sent.
  control->put_UserInfo(QStringLiteral("not json"));
  EXPECT_EQ(control->userID(), QStringLiteral("u"));
  EXPECT_EQ(window->roles, QStringList({"a", "b"}));
  // Five calls to put_UserInfo give five signals, including the one with the broken text.
  // put_UserName adds none.
  ASSERT_EQ(spy.size(), 5);
  EXPECT_EQ(spy.at(4).at(0).toString(), QStringLiteral("not json"));
  EXPECT_EQ(control->userInfo(), QStringLiteral("{\n   \"user_id\" : \"u\",\n   \"user_name\" : \"\",\n"
                                                "   \"user_roles\" : [ \"a\", \"b\" ]\n}\n"));
}

TEST_F(ReaderControlTest, VersionAndNetworkAddress) {
  EXPECT_EQ(control->version(), QStringLiteral("1.0.0.1"));
  // The version is read from the application object on each call, so a change there shows without
  // building a new control.
  RF_GetApp()->applicationVersion = RF_GetFileVersion();
  EXPECT_EQ(control->version(), RF_GetFileVersion());
  QString expected;
  // Repeats the expected choice: the first interface that is up, running and not the loopback. The
  // search stops there even if that interface has no hardware address, in which case the expected
  // text is empty and the pattern check below is skipped.
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces())
    if ((entry.flags() & QNetworkInterface::IsUp) && (entry.flags() & QNetworkInterface::IsRunning) &&
        !(entry.flags() & QNetworkInterface::IsLoopBack)) {
      expected = entry.hardwareAddress();
      break;
    }
  EXPECT_EQ(control->macAddr(), expected);
  if (!expected.isEmpty()) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"))
                    .match(control->macAddr())
                    .hasMatch());
  }
}

TEST_F(ReaderControlTest, SystemInfo) {
  RF_TestHome home;
  // The settings object is a temporary, so its destructor writes the value out at the end of the
  // statement, before systemInfo is called.
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid"))
      .setValue(QStringLiteral("server"), QStringLiteral("https://srv.example"));
  const QString first = control->systemInfo();
  // Asking for the information has a side effect: the server from the settings enters the server
  // list. The second call checks that it is not entered twice.
  control->systemInfo();
  EXPECT_EQ(RF_LoadServerList().count(QStringLiteral("https://srv.example")), 1);
  ASSERT_TRUE(first.endsWith(QLatin1Char('\n')));
  const QJsonDocument json = QJsonDocument::fromJson(first.toUtf8());
  ASSERT_TRUE(json.isObject());
  // Compact, members in name order.
  EXPECT_FALSE(first.trimmed().contains(QLatin1Char('\n')));
  const QStringList keys = {"app_name",           "app_version",    "cpu_id",    "machine_name",
                            "network_interfaces", "system_version", "user_name", "volume_serial"};
  // Starting at -1 lets one comparison cover two things: a missing key gives -1 and fails, and a
  // key out of order gives a smaller position and fails. The raw text is searched because a
  // QJsonObject sorts its keys and would hide the real order.
  int at = -1;
  for (const QString& key : keys) {
    const int next = first.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
    EXPECT_GT(next, at) << key.toStdString();
    at = next;
  }
  const QJsonObject info = json.object();
  // The effective user is the one expected, which matters when it differs from the user who
  // started the process. The record lives in storage that a later call may reuse, so the name is
  // read right away.
  const struct passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(info.value("user_name").toString(), QString::fromLocal8Bit(user->pw_name));
  EXPECT_FALSE(info.value("system_version").toString().startsWith(QStringLiteral("Windows")));
  EXPECT_TRUE(info.value("system_version").toString().endsWith(QStringLiteral("-bit)")));
  // The identifiers differ per machine, so only their form is fixed: upper-case hexadecimal with
  // leading zeros kept, 16 digits for the processor and 8 for the volume.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(info.value("cpu_id").toString()).hasMatch());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$"))
                  .match(info.value("volume_serial").toString())
                  .hasMatch());
  EXPECT_EQ(info.value("app_version").toString(), RF_GetApp()->applicationVersion);
}

// ---- a page over a real WebChannel ---------------------------------------------------------------

TEST_F(ReaderControlTest, PageOverWebChannel) {
  // A second object of the same class, published under its own name, shows that the two can share
  // a channel. It is declared before the page so that the page is destroyed first.
  VellumReaderActiveX dialog;
  PageChannel page({{QStringLiteral("reader"), control.get()}, {QStringLiteral("readerDialog"), &dialog}});
  ASSERT_TRUE(page.Open());
  // The first message received is the answer to the page's opening request and describes every
  // published object.
  const QJsonObject data = page.received.first().value("data").toObject();
  ASSERT_TRUE(data.contains("readerDialog"));
  // Properties: [index, name, [signal name, signal index], value].
  int showMenuIndex = -1, showMenuSignal = -1;
  // Stays undefined if the property is never found. toInt(-1) then gives -1, so a missing entry
  // cannot pass for a count of 0.
  QJsonValue fieldCount;
  for (const QJsonValue& entry : data.value("reader").toObject().value("properties").toArray()) {
    const QJsonArray property = entry.toArray();
    if (property.at(1).toString() == QStringLiteral("showMenu")) {
      showMenuIndex = property.at(0).toInt();
      showMenuSignal = property.at(2).toArray().at(1).toInt();
    }
    if (property.at(1).toString() == QStringLiteral("fieldCount")) fieldCount = property.at(3);
  }
  ASSERT_GE(showMenuIndex, 0);
  EXPECT_EQ(fieldCount.toInt(-1), 0);
  // Drops the description of the objects, so the search below sees only what arrives after the
  // writes.
  page.received.clear();
  // Type 4 tells the channel that the client is idle. The channel holds property updates back
  // until it hears this, so without it the change would never arrive.
  page.Send({{"type", 4}});
  control->put_ShowMenu(true);
  // Type 9 sets a property by its index, not by its name, so the order of the properties matters
  // to pages. The menu is switched on first so that the page's false is a real change.
  page.Send({{"type", 9}, {"object", "reader"}, {"property", showMenuIndex}, {"value", false}});
  // The change arrives as a property update carrying the signal's argument.
  auto heard = [&] {
    for (const QJsonObject& message : page.received) {
      if (message.value("type").toInt() != 2) continue;
      for (const QJsonValue& update : message.value("data").toArray()) {
        const QJsonObject object = update.toObject();
        if (object.value("object").toString() != QStringLiteral("reader")) continue;
        // Signals are keyed by their index as text, and each holds its list of arguments, so the
        // awaited entry is [false]. The earlier true may arrive first or be merged into one
        // update, and the search copes with either.
        const QJsonValue args = object.value("signals").toObject().value(QString::number(showMenuSignal));
        if (args.isArray() && args.toArray().at(0) == QJsonValue(false)) return true;
      }
      // After sending an update the channel waits for the client to be idle again, so each update
      // without the wanted value has to be answered before the next one can come.
      page.Send({{"type", 4}});
    }
    return false;
  };
  EXPECT_TRUE(WaitUntil(heard));
  EXPECT_FALSE(control->showMenu());
}

}  // namespace

namespace {

// The read-only document properties of a fixture form in the real window.
TEST_F(ReaderControlTest, DocumentPropertiesOfAnOpenForm) {
  RF_TestHome home;
  // Two pages with one field on the first and two on the second, so the page count of 2 and the
  // field count of 3 cannot be mistaken for each other.
  TestFormPdf form(2);
  form.AddText(0, "name");
  form.AddText(1, "age");
  form.AddText(1, "site");
  // The space in the name checks that fileName returns the plain last part of the path, without
  // encoding or folder.
  const QString path = home.Path(QStringLiteral("visit form.pdf"));
  ASSERT_TRUE(WriteBytes(path, form.Build()));
  control->resize(800, 600);
  control->show();
  CRF_Document* document = ShowDocument(Window(), path);
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(Window()->CurrentFrameDocument(), document);

  // The spies are created after the document is open, so the signals sent while opening it do not
  // count towards the single one expected from each.
  QSignalSpy pages(control.get(), &VellumReaderActiveX::pageCountChanged);
  QSignalSpy fields(control.get(), &VellumReaderActiveX::fieldCountChanged);
  QSignalSpy names(control.get(), &VellumReaderActiveX::fileNameChanged);
  control->FireEvent(QStringLiteral("documentReady"), {});
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages.at(0).at(0).toInt(), 2);
  ASSERT_EQ(fields.size(), 1);
  EXPECT_EQ(fields.at(0).at(0).toInt(), 3);
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names.at(0).at(0).toString(), QStringLiteral("visit form.pdf"));
  // The document was opened from a local path, so there is no address to report.
  EXPECT_EQ(control->fileURL(), QString());
  EXPECT_EQ(control->attachmentCount(), 0);
  EXPECT_FALSE(control->isModified());
  EXPECT_EQ(control->signatureCount(), 0);

  // With a frame, currentPage moves the view and emits (the view's own page
  // event adds its signal too).
  QSignalSpy page(control.get(), &VellumReaderActiveX::currentPageChanged);
  control->put_CurrentPage(1);
  ASSERT_FALSE(page.isEmpty());
  for (const QList<QVariant>& arguments : page) EXPECT_EQ(arguments.at(0).toInt(), 1);
  EXPECT_EQ(control->currentPage(), 1);
  control->hide();
}

}  // namespace

namespace {

// The plug-in folder follows the library file's canonical folder, also when
// the library is reached through a link.
TEST(ReaderControlPlugin, LibraryPathIsTheCanonicalFolderPlusPlugins) {
  // Builds a small installation with a library file, a plugins folder and a link to the whole
  // folder. The file has to exist, because Qt returns an empty canonical path for a missing one.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString real = dir.path() + QStringLiteral("/install");
  ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/plugins")));
  ASSERT_TRUE(WriteBytes(real + QStringLiteral("/libnpVellumReader.so"), "x"));
  ASSERT_TRUE(QFile::link(real, dir.path() + QStringLiteral("/link")));
  // The temporary folder may itself be reached through a link, so the expected path is resolved
  // too and not put together from dir.path().
  const QString canonicalReal = QFileInfo(real).canonicalFilePath();
  // Through the link, link/libnpVellumReader.so has to lead to install/plugins, the same result as
  // the direct path below.
  EXPECT_EQ(VellumPluginLibraryPath(dir.path() + QStringLiteral("/link/libnpVellumReader.so")),
            canonicalReal + QStringLiteral("/plugins"));
  EXPECT_EQ(VellumPluginLibraryPath(real + QStringLiteral("/libnpVellumReader.so")),
            canonicalReal + QStringLiteral("/plugins"));
  // Nothing exists at this path, so there is nothing to resolve. The folder is then taken from the
  // path as given, with plugins in place of the file name.
  EXPECT_EQ(VellumPluginLibraryPath(dir.path() + QStringLiteral("/missing/lib.so")),
            dir.path() + QStringLiteral("/missing/plugins"));
}

}  // namespace
