// The reader control's document, view, tool and field slots on forms shown
// in the real reader window: hooks, views, opening and closing, Reset's
// connections, field values and file data, form-layer texts and saves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMdiArea>
#include <QTabWidget>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>
#include <memory>
#include <vector>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_control_test_support.h"
#include "app/controls/tests/reader_page_channel.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Answers the next modal widget: a message box with the button, a file
// dialog with Cancel.
void AnswerModal(QMessageBox::StandardButton button) {
  // The zero timer fires from whatever event loop runs next, which is the modal's own loop. Call
  // this before the blocking call that opens the dialog; armed after it, the test would hang in
  // the open dialog.
  QTimer::singleShot(0, [button] {
    QWidget* modal = QApplication::activeModalWidget();
    // A QMessageBox is itself a QDialog, so it has to be tried first; the other way round, the
    // requested button would never be clicked. A box that lacks the button is left as it is, with
    // no retry.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (QAbstractButton* b = box->button(button)) b->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      // The retry stops only once some modal dialog is up, so use this helper where one is certain
      // to open. Otherwise the timer keeps re-arming and answers a dialog that belongs to later
      // code.
      AnswerModal(button);  // not up yet
    }
  });
}

// Fixture with a fresh control in its own home directory for each test. The application object
// outlives a test, so what a test changes there must be put back, here or in the test itself.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRF_App* app = RF_GetApp();
    // The scale belongs to the shared application object; GeometryIsScaledByThePageZoom sets it to
    // 1.5, which would otherwise carry over into later tests.
    savedScale = app->hostScale;
    control = std::make_unique<VellumReaderActiveX>();
    control->resize(800, 600);
    control->show();
  }
  void TearDown() override {
    // Modified documents close without their question.
    for (CRF_Document* document : Window()->documents) document->modified = document->needSave = 0;
    // The control goes while the application's hooks are still in place and while the home
    // directory with the open files still exists. The flags have to be cleared before this,
    // because a modified document asks a question that nobody answers here.
    control.reset();
    // Objects released with deleteLater are freed only when their deferred delete event is
    // delivered. Sending those events now ends them inside this test, not in the middle of the
    // next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CRF_App* app = RF_GetApp();
    app->hostScale = savedScale;
    app->visibilityHook = nullptr;
    app->geometryHook = nullptr;
  }
  // Looks the window up on each call, so the result is never stale, but it is null once the window
  // is destroyed. Show and TearDown use the result unchecked, so a test must leave a living
  // control behind.
  VellumReader* Window() const { return control->findChild<VellumReader*>(); }
  // A form shown in the window and made ready as the opening flows do.
  CRF_Document* Show(const TestFormPdf& form, const QString& name, const std::string& info = std::string()) {
    // Returns null if the file cannot be written or opened, so callers assert on the result first.
    // The info text goes into the built file; FileStatusRefusesFilling uses it to add an entry.
    // Setting ready matters because SetFieldValue refuses a document whose ready is 0, as
    // SetFieldValueFillConditions checks.
    const QString path = home.Path(name);
    if (!WriteBytes(path, form.Build(info))) return nullptr;
    CRF_Document* document = ShowDocument(Window(), path);
    if (document) document->ready = 1;
    return document;
  }
  // Three fields on the first page, in the order name, age, consent. FieldQueriesAndMappings
  // compares that order exactly, so a field added here or moved changes its expected list. The
  // check box starts in its Off state.
  static TestFormPdf Form() {
    TestFormPdf form;
    form.AddText(0, "name");
    form.AddText(0, "age");
    form.AddField(0, "/FT /Btn /T (consent) /Rect [100 500 120 520] /V /Off /AS /Off");
    return form;
  }

  // Declared before the control so that it is destroyed after it: members go in reverse order, and
  // the control may hold files open in this directory.
  RF_TestHome home;
  std::unique_ptr<VellumReaderActiveX> control;
  float savedScale = 1.0f;
};

// ---- hooks and geometry -----------------------------------------------------------------------------

struct HookCall {
  // One recorded call of a hook. The geometry hook has no visibility to report, so it stores false
  // there.
  QString control;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
};
// The hook's lambda captures nothing and therefore records here. The list outlives a test, so a
// test using it clears it first.
std::vector<HookCall> g_hooks;

TEST_F(DocumentTest, GeometryIsScaledByThePageZoom) {
  CRF_App* app = RF_GetApp();
  // 1.5 is exact in binary, so the products below are exact too and a half really is a half.
  app->hostScale = 1.5f;
  g_hooks.clear();
  app->geometryHook = [](void*, const QString& name, int x, int y, int w, int h) {
    g_hooks.push_back({name, x, y, w, h, false});
  };
  // The corner scales to whole numbers, 10 to 15 and 20 to 30, while 301 gives 451.5 and 99 gives
  // 148.5. Rounding halves to the even number would also turn 451.5 into 452, but it would turn
  // 148.5 into 148, so the height is the value that tells the two rules apart.
  control->SetGeometry(10, 20, 301, 99);
  ASSERT_EQ(g_hooks.size(), 1u);
  EXPECT_EQ(g_hooks[0].control, QStringLiteral("reader"));
  // 148.5 gives 149: halves away from zero.
  EXPECT_EQ(g_hooks[0].x, 15);
  EXPECT_EQ(g_hooks[0].y, 30);
  EXPECT_EQ(g_hooks[0].width, 452);
  EXPECT_EQ(g_hooks[0].height, 149);
}

// Keeps every activation call in order, repeats included, so a test can tell one activation from
// two.
class ActivationRecorder : public IRF_AppEventHandler {
 public:
  void OnActivate(bool active) override { calls << active; }
  void OnPreferencesChanged(CRF_Preferences*) override {}
  QList<bool> calls;
};

TEST_F(DocumentTest, VisibilityHookAndActivation) {
  LogTail log;
  // Counts emissions for the whole test: one for hiding and one for each of the two calls that
  // show the control.
  QSignalSpy visible(control.get(), &VellumReaderActiveX::visibleChanged);
  control->SetVisible(false);
  ASSERT_EQ(visible.size(), 1);
  EXPECT_FALSE(visible.at(0).at(0).toBool());
  EXPECT_TRUE(log.Text().contains(QStringLiteral("SetVisible(false)")));

  // Another reader is active; showing makes this one active once.
  VellumReaderActiveX other;
  // The search runs below the other control, so it yields that control's window and not the one
  // Window() returns.
  VellumReader* otherWindow = other.findChild<VellumReader*>();
  RF_GetApp()->ActivateReader(otherWindow);
  ActivationRecorder recorder;
  // The recorder lives on the stack and the window keeps a plain pointer to it, so it is
  // unregistered below before the test ends.
  Window()->appEventHandlers.append(&recorder);
  control->SetVisible(true);
  // The reader is already active by now, so this call must not activate it again: the recorder
  // holds a single true. The signal is still emitted, which makes three in all.
  control->SetVisible(true);
  Window()->UnregisterAppEventHandler(&recorder);
  EXPECT_EQ(recorder.calls, QList<bool>({true}));
  EXPECT_EQ(RF_GetApp()->activeReader, static_cast<CRF_Reader*>(Window()));
  EXPECT_EQ(visible.size(), 3);
}

// ---- views and tools ------------------------------------------------------------------------------

TEST_F(DocumentTest, PageModeFitModeAndZoom) {
  // Several pages: a single page always lays out as one page.
  TestFormPdf pages(3);
  pages.AddText(0, "name");
  CRF_Document* document = Show(pages, QStringLiteral("view.pdf"));
  ASSERT_NE(document, nullptr);
  CRF_DocView* view = Window()->CurrentViewer()->GetCurrentDocView();
  // The view ends up in arrangement 1 after the value 7, and the next call moves it to 2. The
  // change between the two shows that the calls do reach the view.
  control->SetPageMode(7);
  EXPECT_EQ(view->GetPageArrangement(), 1);
  control->SetPageMode(2);
  EXPECT_EQ(view->GetPageArrangement(), 2);
  // For 0, 2 and 3 the view's zoom mode is the given number plus two: 2, 4 and 5. The value -1
  // does not follow that sum, which would give 1; it yields 4, the same as 2. It is tried right
  // after 3, so the 4 cannot be left over from an earlier call.
  control->SetFitMode(0);
  EXPECT_EQ(view->GetZoomMode(), 2);
  control->SetFitMode(2);
  EXPECT_EQ(view->GetZoomMode(), 4);
  control->SetFitMode(3);
  EXPECT_EQ(view->GetZoomMode(), 5);
  control->SetFitMode(-1);
  EXPECT_EQ(view->GetZoomMode(), 4);
  // The argument is a percentage and the view holds a factor, so 100 becomes 1.0. One percent
  // would be 0.01, but the view stops at about 0.0833, and the call still answers true: the result
  // does not promise that the requested zoom was used as given.
  EXPECT_TRUE(control->SetZoom(100.0f));
  EXPECT_FLOAT_EQ(view->GetZoom(), 1.0f);
  EXPECT_TRUE(control->SetZoom(1.0f));
  EXPECT_NEAR(view->GetZoom(), 0.0833, 0.0001);
}

// Counts events of type 1101 sent to the object it is installed on. The number lies above
// QEvent::User, so none of Qt's own events is counted.
class EventCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(1101)) ++commands;
    // False lets the event go on to the window, so the filter watches without changing what the
    // command does.
    return false;
  }
  int commands = 0;
};

TEST_F(DocumentTest, PrintOnlyLogsAndTriggerToolPostsItsCommand) {
  LogTail log;
  control->PrintPages(1, 3);
  control->PrintAll();
  EXPECT_TRUE(log.Text().contains(QStringLiteral("PrintPages(1, 3)")));
  EXPECT_TRUE(log.Text().contains(QStringLiteral("PrintAll()")));
  // Neither print call may leave a dialog up; the two log lines are their only checked effect.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EventCounter counter;
  Window()->installEventFilter(&counter);
  // The answer is true for this name too, so callers cannot use the result to learn whether a tool
  // exists. What counts is that an event is posted.
  EXPECT_TRUE(control->TriggerTool(QStringLiteral("no such tool")));
  // The command is posted, not sent, so it reaches the filter only here. The filter therefore has
  // to be installed before this line and removed after it.
  QCoreApplication::sendPostedEvents(Window());
  Window()->removeEventFilter(&counter);
  EXPECT_GE(counter.commands, 1);
}

TEST_F(DocumentTest, OpenFileWithACancelledDialogOpensNothing) {
  // Armed first, because OpenFile with an empty name blocks in its file dialog. That dialog is
  // rejected whatever button is given here; the button matters for message boxes.
  AnswerModal(QMessageBox::Cancel);
  EXPECT_FALSE(control->OpenFile(QString()));
  EXPECT_TRUE(Window()->documents.isEmpty());
}

// ---- closing --------------------------------------------------------------------------------------

TEST_F(DocumentTest, CloseFileClosesEveryDocumentOnce) {
  ASSERT_NE(Show(Form(), QStringLiteral("one.pdf")), nullptr);
  ASSERT_NE(Show(Form(), QStringLiteral("two.pdf")), nullptr);
  ASSERT_NE(Show(Form(), QStringLiteral("three.pdf")), nullptr);
  // The exact sequence the page sees after closing, with each name once although three documents
  // were open. The signals report the final empty state, not each document on its way out.
  const QStringList order = {"pageCountChanged",      "currentPageChanged",     "fileNameChanged",
                             "fileURLChanged",        "isModifiedChanged",      "isAnnotModifiedChanged",
                             "signatureCountChanged", "attachmentCountChanged", "fieldCountChanged"};
  QStringList seen;
  // Makes one slot per signal. The inner lambda keeps the name as a pointer, which is fine for the
  // string literals passed below, but a temporary string's characters would be gone by the time
  // the signal fires.
  auto record = [&](const char* name) { return [&seen, name] { seen << QString::fromLatin1(name); }; };
  QObject::connect(control.get(), &VellumReaderActiveX::pageCountChanged, record("pageCountChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::currentPageChanged, record("currentPageChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::fileNameChanged, record("fileNameChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::fileURLChanged, record("fileURLChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::isModifiedChanged, record("isModifiedChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::isAnnotModifiedChanged,
                   record("isAnnotModifiedChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::signatureCountChanged,
                   record("signatureCountChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::attachmentCountChanged,
                   record("attachmentCountChanged"));
  QObject::connect(control.get(), &VellumReaderActiveX::fieldCountChanged, record("fieldCountChanged"));
  // The recorder above notes names only; these spies keep the arguments, so the zero counts can be
  // checked as well.
  QSignalSpy pages(control.get(), &VellumReaderActiveX::pageCountChanged);
  QSignalSpy fields(control.get(), &VellumReaderActiveX::fieldCountChanged);
  EXPECT_TRUE(control->CloseFile());
  EXPECT_TRUE(Window()->documents.isEmpty());
  // Comparing whole lists makes a missing, repeated or reordered signal fail, which separate
  // counts would not do.
  EXPECT_EQ(seen, order);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages.at(0).at(0).toInt(), 0);
  EXPECT_EQ(fields.at(0).at(0).toInt(), 0);
}

TEST_F(DocumentTest, CloseFileEndsWhenAFrameStaysOpen) {
  CRF_Document* document = Show(Form(), QStringLiteral("kept.pdf"));
  ASSERT_NE(document, nullptr);
  // This flag is what makes closing ask its question. TearDown clears it again, so the question
  // comes up once.
  document->modified = 1;
  QSignalSpy pages(control.get(), &VellumReaderActiveX::pageCountChanged);
  AnswerModal(QMessageBox::Cancel);
  // After Cancel the frame is still there, so CloseFile must stop and answer false; going on until
  // no frame is left would never end. No page count is announced, since the document is still
  // open.
  EXPECT_FALSE(control->CloseFile());
  EXPECT_EQ(Window()->documents.size(), 1);
  EXPECT_TRUE(pages.isEmpty());
}

// ---- Reset and the page's connections ----------------------------------------------------------------

TEST_F(DocumentTest, ResetDropsOnlyTheNativeHostsEventConnections) {
  // One counter for each kind of connection: a host connection Reset drops, two host connections
  // it keeps, and one that was never handed to the control.
  int changed = 0, rich = 0, property = 0, unlisted = 0;
  const QMetaObject* meta = control->metaObject();
  // The signature must be spelled exactly as the meta-object stores it. A wrong one gives index -1
  // and an invalid method, and the connection would then be listed under no signal at all.
  auto signal = [meta](const char* signature) { return meta->method(meta->indexOfSignal(signature)); };
  control->AddHostConnection(
      signal("fieldChanged(QString)"),
      QObject::connect(control.get(), &VellumReaderActiveX::fieldChanged, [&] { ++changed; }));
  control->AddHostConnection(
      signal("richTextFieldClicked(QString)"),
      QObject::connect(control.get(), &VellumReaderActiveX::richTextFieldClicked, [&] { ++rich; }));
  control->AddHostConnection(
      signal("showMenuChanged(bool)"),
      QObject::connect(control.get(), &VellumReaderActiveX::showMenuChanged, [&] { ++property; }));
  // Not made for a native host: Reset leaves it.
  QObject::connect(control.get(), &VellumReaderActiveX::fieldChanged, [&] { ++unlisted; });
  // Everything is fired after this call, so each counter shows directly whether its connection
  // survived.
  control->Reset();
  control->FireEvent(QStringLiteral("fieldChanged"), {QStringLiteral("f")});
  control->FireEvent(QStringLiteral("richTextFieldClicked"), {QStringLiteral("r")});
  control->put_ShowMenu(true);
  // Of the three listed connections only the one for fieldChanged is gone. The rich text event and
  // the property's change signal still arrive, and so does the second fieldChanged connection, so
  // Reset cannot simply disconnect the whole signal.
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(rich, 1);
  EXPECT_EQ(property, 1);
  EXPECT_EQ(unlisted, 1);
}

// The browser client's way: a facade object that forwards the control's signal.
class Facade : public QObject {
  Q_OBJECT
 public:
  // Connects signal to signal, with no slot between. The control is not told of this connection
  // through AddHostConnection, so Reset has nothing that would lead it to drop it.
  explicit Facade(VellumReaderActiveX* control) {
    connect(control, &VellumReaderActiveX::fieldChanged, this, &Facade::fieldChanged);
  }
 signals:
  void fieldChanged(const QString& name);
};

// Shared body of the two tests below: it plays a web page that subscribes to fieldChanged over a
// web channel, then checks that the subscription outlives Reset. The published object may be the
// control or something that forwards its signal; events are always fired on the control.
void PageHearsFieldChangedAfterReset(VellumReaderActiveX* control, QObject* published) {
  PageChannel page({{QStringLiteral("reader"), published}});
  ASSERT_TRUE(page.Open());
  // Channel messages name a signal by number. The first message received describes the published
  // objects, and its signals are pairs of name and number, so the number is looked up there and
  // not fixed in the test. It stays -1 if the signal is not published.
  int index = -1;
  for (const QJsonValue& entry :
       page.received.first().value("data").toObject().value("reader").toObject().value("signals").toArray())
    if (entry.toArray().at(0).toString() == QStringLiteral("fieldChanged"))
      index = entry.toArray().at(1).toInt();
  ASSERT_GE(index, 0);
  // In the web channel protocol type 4 says that the client is idle and ready, and type 7 asks to
  // be connected to a signal.
  page.Send({{"type", 4}});
  page.Send({{"type", 7}, {"object", "reader"}, {"signal", index}});
  // Looks for a signal message, type 1, with the right number and first argument. Using a
  // different argument before and after Reset keeps an early message from passing for a late one.
  auto heard = [&](const QString& name) {
    for (const QJsonObject& message : page.received)
      if (message.value("type").toInt() == 1 && message.value("signal").toInt() == index &&
          message.value("args").toArray().at(0).toString() == name)
        return true;
    return false;
  };
  // The connection request is handled before the event is fired.
  ASSERT_TRUE(WaitUntil([&] {
    // An event fired before the subscription is in place is lost to the page, so each round of the
    // wait fires a new one until one is heard.
    control->FireEvent(QStringLiteral("fieldChanged"), {QStringLiteral("before")});
    QCoreApplication::processEvents();
    return heard(QStringLiteral("before"));
  }));
  control->Reset();
  // Fired a single time, unlike before: the subscription is known to work, so the wait covers only
  // the delivery. Firing again in a loop could hide a connection that was dropped and made anew.
  control->FireEvent(QStringLiteral("fieldChanged"), {QStringLiteral("after")});
  EXPECT_TRUE(WaitUntil([&] { return heard(QStringLiteral("after")); }));
}

TEST_F(DocumentTest, PageKeepsItsHandlerAfterReset) {
  PageHearsFieldChangedAfterReset(control.get(), control.get());
}

TEST_F(DocumentTest, PageBehindAFacadeKeepsItsHandlerAfterReset) {
  // Lives on the stack of the test and so outlasts the channel, which is local to the helper and
  // publishes this object.
  Facade facade(control.get());
  PageHearsFieldChangedAfterReset(control.get(), &facade);
}

// ---- field values ---------------------------------------------------------------------------------------

TEST_F(DocumentTest, SetFieldValueFillConditions) {
  CRF_Document* document = Show(Form(), QStringLiteral("fill.pdf"));
  ASSERT_NE(document, nullptr);
  // A condition that must block filling, with the step that sets it and the step that lifts it.
  // Each row restores before the next begins, so a refusal can come from that row's condition
  // alone.
  struct Row {
    const char* what;
    std::function<void()> refuse;
    std::function<void()> restore;
  };
  VellumReader* window = Window();
  // In the PDF permission flags both 0x100 and 0x20 allow filling in form fields, so the
  // permissions row clears the two together; with one left set, filling could still be allowed.
  // The restoring value sets every bit.
  const std::vector<Row> rows = {
      {"read-only", [&] { control->put_ReadOnly(true); }, [&] { control->put_ReadOnly(false); }},
      {"not initialised", [&] { document->ready = 0; }, [&] { document->ready = 1; }},
      {"permissions", [&] { document->SetPermissionsQuietly(~(0x100u | 0x20u)); },
       [&] { document->SetPermissionsQuietly(0xFFFFFFFFu); }},
  };
  (void)window;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LogTail log;
    row.refuse();
    EXPECT_FALSE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Ada")));
    // The call is logged even though it is refused, so the log shows what the page asked for and
    // not just what succeeded.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("SetFieldValue(name, Ada)")));
    row.restore();
  }
  EXPECT_FALSE(document->IsModified());
  // A name no field has changes nothing.
  EXPECT_FALSE(control->SetFieldValue(QStringLiteral("nobody"), QStringLiteral("x")));
  EXPECT_FALSE(document->IsModified());
  EXPECT_FALSE(document->changed);
  // The same call as in the rows now works. This proves that the restoring steps took effect and
  // that the refusals were not caused by the field or the value.
  EXPECT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Ada")));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("name")), QStringLiteral("Ada"));
  EXPECT_TRUE(document->IsModified());
}

TEST_F(DocumentTest, FileStatusRefusesFilling) {
  // The document is otherwise the same as in the test above and is ready, so the refusal comes
  // from this entry in the file.
  CRF_Document* document = Show(Form(), QStringLiteral("void.pdf"), "/FileStatus 2");
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Ada")));
}

TEST_F(DocumentTest, SetFieldValueExRecordsThePagesUserAndReason) {
  CRF_Document* document = Show(Form(), QStringLiteral("record.pdf"));
  ASSERT_NE(document, nullptr);
  // Both properties are set, but the call below brings a user name of its own and no user ID. The
  // record must then take the name from the call and the ID from the property, so u-reader appears
  // and Reader User does not.
  control->put_UserID(QStringLiteral("u-reader"));
  control->put_UserName(QStringLiteral("Reader User"));
  EXPECT_TRUE(control->SetFieldValueEx(QStringLiteral("age"), QStringLiteral("42"),
                                       QStringLiteral("{\"user_name\":\"U\",\"reason\":\"R\"}")));
  // Parsing and writing the records again in compact form removes any dependence on their spacing.
  // Text that is no valid JSON would give an empty document and fail the checks below.
  const QJsonDocument records = QJsonDocument::fromJson(control->GetModifiedData().toUtf8());
  const QString text = QString::fromUtf8(records.toJson(QJsonDocument::Compact));
  // The quotes belong to the searched text: they match a whole JSON string, so a capital U inside
  // some other word does not count.
  EXPECT_TRUE(text.contains(QStringLiteral("\"U\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\"R\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("u-reader"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Reader User"))) << text.toStdString();
}

TEST_F(DocumentTest, FieldQueriesAndMappings) {
  ASSERT_NE(Show(Form(), QStringLiteral("query.pdf")), nullptr);
  EXPECT_EQ(control->GetFieldType(QStringLiteral("consent")), QStringLiteral("text"));
  EXPECT_EQ(control->GetDomainMapping(QStringLiteral("never.example")), QString());
  control->SetDomainMapping(QStringLiteral("ocsp.example"), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(control->GetDomainMapping(QStringLiteral("ocsp.example")), QStringLiteral("127.0.0.1"));
  // The mapping is kept by the application and not by the control, so it would still be there for
  // the next test.
  RF_GetApp()->domainMapping.remove(QStringLiteral("ocsp.example"));
  const QJsonArray names = QJsonDocument::fromJson(control->GetAllFieldNames().toUtf8()).array();
  // The names come in the order in which the fields were added to the form.
  EXPECT_EQ(names, QJsonArray({"name", "age", "consent"}));
  EXPECT_FALSE(control->IsFieldReadOnly(QStringLiteral("name")));
  control->SetFieldReadOnly(QStringLiteral("name"), true);
  EXPECT_TRUE(control->IsFieldReadOnly(QStringLiteral("name")));
  // Making a field read-only through the control is a setting of the session: it does not mark the
  // document as modified.
  EXPECT_FALSE(Window()->documents.first()->IsModified());
  EXPECT_EQ(control->GetCurrentFileName(), QStringLiteral("query.pdf"));
  EXPECT_EQ(control->GetExportName(QStringLiteral("name")), QString());
}

TEST_F(DocumentTest, ActiveDocumentFollowsTheFileNameMap) {
  CRF_Document* first = Show(Form(), QStringLiteral("visit-1.pdf"));
  CRF_Document* second = Show(Form(), QStringLiteral("visit-2.pdf"));
  ASSERT_TRUE(first && second);
  // The document shown last is the current one. This must hold, or activating the first document
  // below would prove nothing.
  ASSERT_EQ(Window()->CurrentFrameDocument(), second);
  // Maps the name the page uses to the name of the file. ActiveDocument is then called with the
  // page's name, which matches no open file by itself.
  control->SetFileNameMapping(QStringLiteral("Visit 1"), QStringLiteral("visit-1.pdf"));
  control->ActiveDocument(QStringLiteral("Visit 1"));
  QCoreApplication::processEvents();
  EXPECT_EQ(Window()->CurrentFrameDocument(), first);
  // A name that fits no open document leaves the current one in place.
  control->ActiveDocument(QStringLiteral("nothing.pdf"));
  QCoreApplication::processEvents();
  EXPECT_EQ(Window()->CurrentFrameDocument(), first);
  // This sets a value in the reader only. GetCurrentFileName goes on answering with the active
  // document's file, visit-1.pdf, so the setter and the getter do not form a pair.
  control->SetCurrentFileName(QStringLiteral("kept.pdf"));
  EXPECT_EQ(Window()->currentFileName, QStringLiteral("kept.pdf"));
  EXPECT_EQ(control->GetCurrentFileName(), QStringLiteral("visit-1.pdf"));
}

// The form-layer and audit texts pass through unchanged.
TEST_F(DocumentTest, FormLayerTextsPassThrough) {
  CRF_Document* document = Show(Form(), QStringLiteral("texts.pdf"));
  ASSERT_NE(document, nullptr);
  // Without a changed value the modification records could be empty on both sides, and comparing
  // them would show little.
  ASSERT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Ada")));
  CRF_InterForm* form = document->GetInterForm(1);
  const vl_bytestring xml = RF_ExportModRecordsXml(document->GetPDFDocument());
  const vl_bytestring json = document->GetModifyRecordsJson();
  struct Row {
    const char* slot;
    QString got, expected;
  };
  // Both columns are filled while the table is built, with no change to the document in between,
  // so any difference comes from the slot itself.
  const std::vector<Row> rows = {
      {"GetFieldsJson", control->GetFieldsJson(), form->GetFieldsJson()},
      {"GetExportFieldsJson", control->GetExportFieldsJson(), form->GetExportFieldsJson()},
      {"GetFieldJson", control->GetFieldJson(QStringLiteral("name")),
       form->GetFieldInfoJson(RF_QStringToWideString(QStringLiteral("name")))},
      {"GetFieldStates", control->GetFieldStates(), form->GetFieldStates()},
      {"GetModRecords", control->GetModRecords(), QString::fromUtf8(xml.c_str(), xml.get_length())},
      {"GetModifiedData", control->GetModifiedData(), QString::fromUtf8(json.c_str(), json.get_length())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(row.got, row.expected);
  }
  // What the field description says of the value, read from the JSON.
  const QJsonObject field =
      QJsonDocument::fromJson(control->GetFieldJson(QStringLiteral("name")).toUtf8()).object();
  EXPECT_FALSE(field.isEmpty());
  // An empty name gives an empty string, not an empty JSON object.
  EXPECT_EQ(control->GetFieldJson(QString()), QString());
}

// ---- file data
// ----------------------------------------------------------------------------------------------

TestFormPdf FileForm() {
  // Two text fields and a file field that feeds them. The flag 1048576 is 2 to the power of 20,
  // the PDF file-select flag for text fields. The list x;;y has an empty middle entry, so the
  // second value of the data has no field to go to.
  TestFormPdf form;
  form.AddText(0, "x");
  form.AddText(0, "y");
  form.AddField(
      0, "/FT /Tx /Ff 1048576 /T (upload) /Rect [100 400 300 430] /Tabula << /FI (Data) /FNS (x;;y) >>");
  return form;
}

TEST_F(DocumentTest, FileDataOfADataFieldDistributesItsCsv) {
  CRF_Document* document = Show(FileForm(), QStringLiteral("files.pdf"));
  ASSERT_NE(document, nullptr);
  pdf_formfield* field = document->GetInterForm(1)->GetEngineForm()->get_field(
      0, RF_QStringToWideString(QStringLiteral("upload")));
  ASSERT_NE(field, nullptr);
  // Checked first because the rest depends on it: if the flag were not recognised, upload would be
  // an ordinary text field.
  ASSERT_EQ(field->get_kind(), pdf_formfield::kind_file_select);
  // Invalid Base64 embeds nothing.
  EXPECT_FALSE(
      control->SetFieldFileData(QStringLiteral("upload"), QStringLiteral("a.CSV"), QStringLiteral("*!*")));
  EXPECT_FALSE(document->IsModified());
  // Holds three values, split once by a tab and once by a comma. With the list x;;y the 1 goes to
  // x, the 2 is skipped and the 3 goes to y. The upper-case extension of the file name must not
  // keep the data from being read as CSV.
  const QString data = QString::fromLatin1(QByteArray("1\t2,3").toBase64());
  EXPECT_TRUE(control->SetFieldFileData(QStringLiteral("upload"), QStringLiteral("a.CSV"), data));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("x")), QStringLiteral("1"));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("y")), QStringLiteral("3"));
  EXPECT_TRUE(document->IsModified());
  const QString records = control->GetModifiedData();
  EXPECT_TRUE(records.contains(QStringLiteral("a.CSV"))) << records.toStdString();
  // A second file replaces it; the record holds the old and the new name.
  EXPECT_TRUE(control->SetFieldFileData(QStringLiteral("upload"), QStringLiteral("b.txt"),
                                        QString::fromLatin1(QByteArray("hello").toBase64())));
  const QString second = control->GetModifiedData();
  EXPECT_TRUE(second.contains(QStringLiteral("b.txt"))) << second.toStdString();

  // Saved, the file is embedded and the file passes the checks.
  const QString saved = home.Path(QStringLiteral("files-saved.pdf"));
  ASSERT_TRUE(control->SaveAs(saved));
  // The outside tools are optional here: without them the test still checks everything done
  // through the control.
  if (vl_test::oracle_present("pdfdetach")) {
    QProcess detach;
    detach.start(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), saved});
    ASSERT_TRUE(detach.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(detach.readAllStandardOutput()).contains(QStringLiteral("b.txt")));
  }
  if (vl_test::oracle_present("qpdf")) {
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
    ASSERT_TRUE(check.waitForFinished(30000));
    // qpdf ends with 0 only if it found neither errors nor warnings; a file with warnings alone
    // gives 3 and fails here too.
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  }
}

// The signature module as the form layer asks it: the document has a
// (built) list, and the fields named here are locked by a signature.
class LockingSignatureModule : public IRF_Module, public IRF_SignatureStatus {
 public:
  // Takes the names of the fields that are to count as locked. No real signature is involved, so
  // the refusal can be tested without signing a file.
  explicit LockingSignatureModule(QStringList names) : locked(std::move(names)) {}
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  // Hands out a pointer to its own list, which stays empty. Not null together with a false
  // IsBuildingSignatureList means the list is finished, so the caller has no reason to wait for
  // it.
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &list; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  // Looks at the field name alone and ignores the document, so the answer holds for every document
  // in the window.
  int IsFieldSignatureLocked(CRF_Document*, const vl_widestring& name) override {
    return locked.contains(RF_WideCharsToQString(name.c_str())) ? 1 : 0;
  }
  QStringList locked;
  QList<IRF_SignatureEntry*> list;
};

TEST_F(DocumentTest, FileDataOfASignedFieldIsRefused) {
  TestFormPdf form = FileForm();
  form.AddField(0, "/FT /Sig /T (sig) /Rect [100 100 200 120] "
                   "/Lock << /Type /SigFieldLock /Action /Include /Fields [(upload)] >>");
  CRF_Document* document = Show(form, QStringLiteral("signed-files.pdf"));
  ASSERT_NE(document, nullptr);
  // Inserting under a key that is already taken would replace the module stored there, so the test
  // makes sure the place is free.
  ASSERT_FALSE(Window()->modules.contains(QByteArrayLiteral("module_signature")));
  Window()->modules.insert(QByteArrayLiteral("module_signature"),
                           new LockingSignatureModule({QStringLiteral("upload")}));  // the reader owns it
  const QString data = QString::fromLatin1(QByteArray("1,2").toBase64());
  // The file name and data are of a kind that an unlocked field accepts, so the lock is what
  // causes the refusal.
  EXPECT_FALSE(control->SetFieldFileData(QStringLiteral("upload"), QStringLiteral("a.csv"), data));
  EXPECT_FALSE(document->IsModified());
  // A refusal must come before any effect: no value is passed on to x, the document stays
  // unmodified and no record names the file.
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("x")), QString());
  EXPECT_FALSE(control->GetModifiedData().contains(QStringLiteral("a.csv")));
}

// ---- saves
// --------------------------------------------------------------------------------------------------

TEST_F(DocumentTest, SaveWritesACheckedFile) {
  CRF_Document* document = Show(Form(), QStringLiteral("save.pdf"));
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Saved")));
  // Save writes to the path the document was opened from, so the check below reads save.pdf in the
  // home directory. Success also clears the modified state.
  EXPECT_TRUE(control->Save());
  EXPECT_FALSE(document->IsModified());
  if (vl_test::oracle_present("qpdf")) {
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), home.Path(QStringLiteral("save.pdf"))});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  }
}

// The page's addresses never reach the log in clear while encryptLog is on.
TEST_F(DocumentTest, OpenUrlLinesCarryTheScrambledAddress) {
  CRF_App* app = RF_GetApp();
  // TearDown does not restore these two settings; the last lines of the test do. The ASSERT on the
  // key comes before the first change, and the later checks do not end the test early, so the
  // restoring lines are reached.
  const int savedEncrypt = app->encryptLog;
  const bool savedBrowser = app->browserClient;
  ASSERT_TRUE(RF_SetLogScrambleKey("00112233445566778899aabbccddeeff"));
  app->encryptLog = 1;
  app->browserClient = true;  // a failed download goes to the page, not a message box
  const QString url = QStringLiteral("https://127.0.0.1:1/secret-form.pdf");
  const QString save = QStringLiteral("https://127.0.0.1:1/secret-save");
  QSignalSpy warnings(control.get(), &VellumReaderActiveX::warningMessageBox);
  LogTail log;
  control->OpenURL(url);
  control->OpenURL2(url, save);
  // Both downloads fail, and each failure reaches the page as a warning. Waiting for the two of
  // them means that lines written during the attempts are in the log before it is read.
  WaitUntil([&] { return warnings.size() >= 2; }, 5000);
  const QString text = log.Text();
  // The expected text is made by scrambling the address again, so this check relies on the same
  // address giving the same result each time.
  EXPECT_TRUE(text.contains(QStringLiteral("OpenURL(") + RF_ScrambleForLog(url) + QLatin1Char(')')));
  EXPECT_TRUE(text.contains(QStringLiteral("OpenURL2(") + RF_ScrambleForLog(url) + QStringLiteral(", ") +
                            RF_ScrambleForLog(save) + QLatin1Char(')')));
  // Both addresses contain this piece, so one search over the whole log covers them, including
  // lines other than the two checked above.
  EXPECT_FALSE(text.contains(QStringLiteral("secret-")));
  app->encryptLog = savedEncrypt;
  app->browserClient = savedBrowser;
}

TEST_F(DocumentTest, SaveUrlUploadsAndThePageHearsTheOutcome) {
  // Outcomes go to the page only, not to message boxes.
  control->put_SilentUpload(true);
  CRF_Document* document = Show(Form(), QStringLiteral("upload.pdf"));
  ASSERT_NE(document, nullptr);
  TestHttpServer server;
  TestRoute ok;
  // The server's own JSON answer is what counts as success, which the failing route further down
  // does not send.
  ok.body = R"({"status":"success"})";
  server.SetRoute("/save", ok);
  TestRoute failure;
  failure.status = 500;
  failure.reason = "Internal Server Error";
  server.SetRoute("/fail", failure);
  QSignalSpy success(control.get(), &VellumReaderActiveX::urlSaveSuccess);
  QSignalSpy failed(control.get(), &VellumReaderActiveX::urlSaveFailed);
  // Nothing changed since it was opened: nothing is sent.
  EXPECT_FALSE(control->SaveURL(server.Url(QStringLiteral("/save")).toString()));
  EXPECT_TRUE(server.Requests().isEmpty());
  ASSERT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("First")));
  // A change is waiting by now, so this refusal is due to the empty address and not to an
  // unmodified document.
  EXPECT_FALSE(control->SaveURL(QString()));
  // True means that the upload was started. Its outcome arrives later through one of the two
  // signals, and waiting for either lets a failure end the wait at once.
  EXPECT_TRUE(control->SaveURL(server.Url(QStringLiteral("/save")).toString()));
  ASSERT_TRUE(WaitUntil([&] { return !success.isEmpty() || !failed.isEmpty(); }));
  ASSERT_EQ(success.size(), 1);
  ASSERT_FALSE(server.Requests().isEmpty());
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(server.Requests().last().headers.value("content-type"),
                                 server.Requests().last().body, parts));
  ASSERT_FALSE(parts.isEmpty());
  // The first part of the upload is the document. It is written to disk so that the outside tool
  // judges the bytes the server received, not the local file.
  const QString copy = home.Path(QStringLiteral("server-copy.pdf"));
  ASSERT_TRUE(WriteBytes(copy, parts.first().data.toStdString()));
  if (vl_test::oracle_present("qpdf")) {
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), copy});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  }
  // Uploaded: nothing new to send until the next change.
  EXPECT_FALSE(control->SaveURL(server.Url(QStringLiteral("/fail")).toString()));
  EXPECT_TRUE(failed.isEmpty());
  // The successful upload left nothing to send, so the failing one needs a new change first.
  ASSERT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Second")));
  control->SaveURL(server.Url(QStringLiteral("/fail")).toString());
  ASSERT_TRUE(WaitUntil([&] { return !failed.isEmpty(); }));
  EXPECT_FALSE(failed.at(0).at(0).toBool());
  // The transfer layer reports a reply without the server's own JSON code
  // as -1 (its tested contract), not as the HTTP status.
  EXPECT_EQ(failed.at(0).at(1).toInt(), -1);
  // The failed upload must not be reported as a success too, so the count stays at the one from
  // before.
  EXPECT_EQ(success.size(), 1);
}

// A form downloaded from the server, typed into and uploaded: the server gets
// the typed value, the digest of what it sent out and of what it got back,
// and the file's name without the caption's modified mark.
TEST_F(DocumentTest, SaveUrlUploadsWhatTheUserTyped) {
  control->put_SilentUpload(true);
  // The exact bytes the server sends out are kept, both to compare with the upload and to work out
  // the digest expected in md5.
  const QByteArray original = QByteArray::fromStdString(Form().Build());
  TestHttpServer server;
  TestRoute form;
  form.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  // The file name comes from this header; the last part of the address is form.pdf, not visit.pdf.
  form.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"visit.pdf\"")));
  form.body = original;
  server.SetRoute("/form.pdf", form);
  TestRoute ok;
  ok.body = R"({"status":"success"})";
  server.SetRoute("/save", ok);
  // The spies have to exist before OpenURL, since a signal emitted before a spy is made is not
  // recorded.
  QSignalSpy ready(control.get(), &VellumReaderActiveX::documentReady);
  QSignalSpy success(control.get(), &VellumReaderActiveX::urlSaveSuccess);
  QSignalSpy failed(control.get(), &VellumReaderActiveX::urlSaveFailed);
  ASSERT_TRUE(control->OpenURL(server.Url(QStringLiteral("/form.pdf")).toString()));
  ASSERT_TRUE(WaitUntil([&] { return !ready.isEmpty(); }, 20000));

  // The value is in the open form only; the file on disk is the download.
  ASSERT_TRUE(control->SetFieldValue(QStringLiteral("name"), QStringLiteral("Typed 42")));

  // The download has already made requests, so the upload is counted from here: exactly one more
  // is expected.
  const int before = server.Requests().size();
  EXPECT_TRUE(control->SaveURL(server.Url(QStringLiteral("/save")).toString()));
  ASSERT_TRUE(WaitUntil([&] { return !success.isEmpty() || !failed.isEmpty(); }));
  EXPECT_EQ(success.size(), 1);
  ASSERT_EQ(server.Requests().size(), before + 1);
  const TestRequest upload = server.Requests().last();
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(upload.headers.value("content-type"), upload.body, parts));
  ASSERT_EQ(parts.size(), 1);
  const QByteArray sent = parts.first().data;
  // Were the downloaded file sent back from disk, these bytes would be equal and the typed value
  // would be lost.
  EXPECT_NE(sent, original);
  EXPECT_FALSE(parts.first().filename.contains('*')) << parts.first().filename.toStdString();
  EXPECT_TRUE(parts.first().filename.endsWith(".pdf")) << parts.first().filename.toStdString();
  // The request target holds just the path and the query. Any host in front makes it a full
  // address that QUrl can split.
  const QUrlQuery query(QUrl::fromEncoded("http://h" + upload.target));
  // The first digest is of the bytes sent out and the second of the bytes received back, each
  // computed here from the test's own copies.
  EXPECT_EQ(query.queryItemValue(QStringLiteral("md5")),
            QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Md5).toHex()));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("new_md5")),
            QString::fromLatin1(QCryptographicHash::hash(sent, QCryptographicHash::Md5).toHex()));

  const QString copy = home.Path(QStringLiteral("received.pdf"));
  ASSERT_TRUE(WriteBytes(copy, sent.toStdString()));
  // Here qpdf is required, unlike in the other tests: reading the typed value back with an outside
  // tool is the point of this one.
  ASSERT_TRUE(vl_test::oracle_present("qpdf"));
  QProcess check;
  check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), copy});
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  QProcess json;
  json.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), copy});
  ASSERT_TRUE(json.waitForFinished(30000));
  const QJsonArray fields =
      QJsonDocument::fromJson(json.readAllStandardOutput()).object()["acroform"].toObject()["fields"].toArray();
  QMap<QString, QString> values;
  for (const QJsonValue& f : fields) values.insert(f.toObject()["fullname"].toString(), f.toObject()["value"].toString());
  // qpdf writes a text string in its JSON with u: in front, so the prefix belongs to the tool's
  // output and not to the field's value.
  EXPECT_EQ(values.value(QStringLiteral("name")), QStringLiteral("u:Typed 42"));
}

TEST_F(DocumentTest, EmptyNameWithAFocusedSignatureFieldOnlyTakesTheFocus) {
  TestFormPdf form = Form();
  form.AddField(0, "/FT /Sig /T (sig) /Rect [300 100 400 150]");
  CRF_Document* document = Show(form, QStringLiteral("focus.pdf"));
  ASSERT_NE(document, nullptr);
  CRF_InterForm* interForm = document->GetInterForm(1);
  pdf_formfield* field =
      interForm->GetEngineForm()->get_field(0, RF_QStringToWideString(QStringLiteral("sig")));
  ASSERT_NE(field, nullptr);
  // The page's annotations are loaded with the view; the widget of the field.
  CRF_Widget* widget = interForm->GetWidget(field->get_control(0));
  ASSERT_NE(widget, nullptr);
  // The signature field must hold the focus before the call, as the loss of it is the one effect
  // the test expects.
  document->SetFocusAnnot(widget);
  ASSERT_EQ(document->GetCurrentAnnot(), widget);
  // Taken after the focus is set and compared at the end, so a change to any field's state made by
  // the empty-name call would show.
  const QString states = control->GetFieldStates();
  EXPECT_FALSE(control->SetFieldValue(QString(), QStringLiteral("x")));
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_FALSE(document->IsModified());
  EXPECT_EQ(control->GetFieldStates(), states);
}

// ---- view switches, field navigation and selection, host form data ---------------------------------

TEST_F(DocumentTest, SdiAndAutoFillSwitches) {
  VellumReader* window = Window();
  QMdiArea* area = window->MdiArea();
  // The window starts without tabs; if it did not, the first switch below would change nothing and
  // the checks would prove little.
  ASSERT_TRUE(window->IsSDI());
  LogTail log;
  control->SetSDI(false);
  // Tabs: the named area, rounded, document mode, closable and movable.
  EXPECT_FALSE(window->IsSDI());
  EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
  EXPECT_EQ(area->objectName(), QStringLiteral("MDIBUTTON"));
  EXPECT_EQ(area->tabShape(), QTabWidget::Rounded);
  EXPECT_TRUE(area->documentMode());
  EXPECT_TRUE(area->tabsClosable());
  EXPECT_TRUE(area->tabsMovable());
  control->SetSDI(true);
  EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
  control->SetAutoFill(true);
  EXPECT_TRUE(window->autoFillOnOpen);
  control->SetAutoFill(false);
  EXPECT_FALSE(window->autoFillOnOpen);
  const QString lines = log.Text();
  for (const char* line : {"SetSDI(false)", "SetSDI(true)", "SetAutoFill(true)", "SetAutoFill(false)"})
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
}

TEST_F(DocumentTest, GotoFieldScrollsToTheFieldsPage) {
  // Without a frame there is nowhere to go.
  EXPECT_FALSE(control->GotoField(QStringLiteral("late")));
  TestFormPdf form(3);
  form.AddText(0, "early");
  // Page numbers count from 0, so this field is on the third and last page, well away from the
  // page shown first.
  form.AddText(2, "late");
  CRF_Document* document = Show(form, QStringLiteral("goto.pdf"));
  ASSERT_NE(document, nullptr);
  CRF_DocView* view = document->GetDocView();
  ASSERT_NE(view, nullptr);
  // Lets the view finish its pending work after opening, so that the page change seen later comes
  // from GotoField.
  QCoreApplication::processEvents();
  ASSERT_EQ(view->GetCurrentPage(), 0);
  LogTail log;
  EXPECT_FALSE(control->GotoField(QString()));
  EXPECT_FALSE(control->GotoField(QStringLiteral("nobody")));
  // Refused calls do not scroll: neither the empty nor the unknown name has moved the view.
  EXPECT_EQ(view->GetCurrentPage(), 0);
  EXPECT_TRUE(control->GotoField(QStringLiteral("late")));
  // The current page is read after the pending events have run, so a scroll that is carried out
  // through them is included.
  QCoreApplication::processEvents();
  EXPECT_EQ(view->GetCurrentPage(), 2);
  EXPECT_TRUE(log.Text().contains(QStringLiteral("GotoField(late)")));
}

TEST_F(DocumentTest, SelectFieldSelectsItsWidgetOrJoinsTheList) {
  CRF_Document* document = Show(Form(), QStringLiteral("select.pdf"));
  ASSERT_NE(document, nullptr);
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* field = form->GetEngineForm()->get_field(0, RF_QStringToWideString(QStringLiteral("age")));
  ASSERT_NE(field, nullptr);
  CRF_Widget* widget = form->GetWidget(field->get_control(0));
  ASSERT_NE(widget, nullptr);
  QSignalSpy selected(control.get(), &VellumReaderActiveX::fieldSelected);
  LogTail log;
  EXPECT_FALSE(control->SelectField(QString()));
  EXPECT_FALSE(control->SelectField(QStringLiteral("nobody")));
  // The refused calls send no event, so the count of one below belongs to the field age.
  EXPECT_TRUE(selected.isEmpty());
  EXPECT_TRUE(control->SelectField(QStringLiteral("age")));
  EXPECT_EQ(document->GetCurrentAnnot(), widget);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("age"));
  EXPECT_TRUE(log.Text().contains(QStringLiteral("SelectField(age)")));
  // With multiple selection the names gather in the reader's list.
  control->put_FieldMultiSelect(true);
  EXPECT_TRUE(control->SelectField(QStringLiteral("name")));
  EXPECT_TRUE(control->SelectField(QStringLiteral("consent")));
  // Name is selected a second time. The list must hold it once and keep the order of first
  // selection, so three calls give two entries: name, then consent.
  EXPECT_TRUE(control->SelectField(QStringLiteral("name")));
  const QList<vl_widestring> expected = {RF_QStringToWideString(QStringLiteral("name")),
                                         RF_QStringToWideString(QStringLiteral("consent"))};
  EXPECT_TRUE(Window()->selectedFields == expected);
  control->put_FieldMultiSelect(false);
}

TEST_F(DocumentTest, SetFormDataFillsTheFormAndRefusesWhatIsNoObject) {
  CRF_Document* document = Show(Form(), QStringLiteral("formdata.pdf"));
  ASSERT_NE(document, nullptr);
  // None of these is a JSON object: refused, nothing changes.
  for (const char* text : {"", "[1,2]", "\"name\"", "42", "{\"name\":", "not json"}) {
    SCOPED_TRACE(text);
    // A new log reader for each text, so that the lines found belong to this round and not to an
    // earlier one.
    LogTail log;
    EXPECT_FALSE(control->SetFormData(QString::fromUtf8(text)));
    EXPECT_FALSE(control->SetFormDataEx(QString::fromUtf8(text), QString()));
    // The entry has empty parentheses for every text tried, so what the page passed in is not part
    // of it.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("SetFormData()")));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("SetFormDataEx()")));
  }
  EXPECT_FALSE(document->IsModified());
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("name")), QString());
  // An object the reader refuses to fill (read-only) is still taken.
  control->put_ReadOnly(true);
  // True here says that the text was a JSON object, not that a field was filled. A caller that
  // needs to know has to read the value back.
  EXPECT_TRUE(control->SetFormData(QStringLiteral("{\"name\":\"Refused\"}")));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("name")), QString());
  control->put_ReadOnly(false);

  // Covers three cases at once: a string, a number that becomes the text 42, and a name without a
  // field, which is skipped and does not make the call fail.
  EXPECT_TRUE(control->SetFormData(QStringLiteral("{\"name\":\"Ada\",\"age\":42,\"nobody\":\"x\"}")));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("name")), QStringLiteral("Ada"));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("age")), QStringLiteral("42"));
  EXPECT_TRUE(document->IsModified());
  // Age has the value 42 from the call before, so 43 is a real change and a record with the given
  // reason is written.
  EXPECT_TRUE(control->SetFormDataEx(QStringLiteral("{\"age\":43}"),
                                     QStringLiteral("{\"user_name\":\"U\",\"reason\":\"R\"}")));
  EXPECT_EQ(control->GetFieldValue(QStringLiteral("age")), QStringLiteral("43"));
  const QString records = control->GetModifiedData();
  EXPECT_TRUE(records.contains(QStringLiteral("\"R\""))) << records.toStdString();

  // Saved and read back by an outside reader of the file.
  const QString saved = home.Path(QStringLiteral("formdata-saved.pdf"));
  ASSERT_TRUE(control->SaveAs(saved));
  if (vl_test::oracle_present("qpdf")) {
    QProcess json;
    json.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
    ASSERT_TRUE(json.waitForFinished(30000));
    const QJsonArray fields =
        QJsonDocument::fromJson(json.readAllStandardOutput()).object()["acroform"].toObject()["fields"].toArray();
    QMap<QString, QString> values;
    for (const QJsonValue& f : fields)
      values.insert(f.toObject()["fullname"].toString(), f.toObject()["value"].toString());
    EXPECT_EQ(values.value(QStringLiteral("name")), QStringLiteral("u:Ada"));
    // The number was stored as a text string, hence the same prefix as for the name.
    EXPECT_EQ(values.value(QStringLiteral("age")), QStringLiteral("u:43"));
  }
}

// The reader window is gone only while the control is torn down; a page
// call reaching it then is refused, not reported as done.
TEST_F(DocumentTest, SetFormDataWithoutAReaderWindowAnswersFalse) {
  std::vector<bool> answers;
  // Resetting a unique_ptr empties it before the object is destroyed, so control would already be
  // null inside the lambda. This plain pointer still reaches the object being torn down.
  VellumReaderActiveX* closing = control.get();
  QObject::connect(Window(), &QObject::destroyed, [&answers, closing] {
    answers.push_back(closing->SetFormData(QStringLiteral("{\"name\":\"Ada\"}")));
    answers.push_back(closing->SetFormDataEx(QStringLiteral("{\"name\":\"Ada\"}"), QString()));
  });
  control.reset();
  // Comparing with a list of two also proves that the signal came: had the lambda not run, the
  // list would be empty.
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  // TearDown reads the documents of the window and needs a control that has one.
  control = std::make_unique<VellumReaderActiveX>();
}

}  // namespace

#include "reader_activex_document_test.moc"
