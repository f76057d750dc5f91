// Camera capture of the reader window through its capture interface: a fake
// capture view that reports a prepared photo and recognition, a camera probe
// that says "present" (no camera exists on the build machines), the capture
// dialog and the capture panel; and the dictionary panel following a
// replaced dictionary set.
#include "app/viewer/tests/window_test_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QPainter>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>

#include "app/viewer/vellum_capture.h"
#include "app/viewer/vellum_dict_widget.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

namespace {

// One call of the host callback, copied by value so a test can check it after the window that sent
// it is gone.
struct HostEvent {
  QString name;
  QStringList arguments;
};
// The list is shared by every test in the program, so SetUp has to clear it; leftovers from an
// earlier test would be counted by CountOf and could be returned by Captured.
std::vector<HostEvent>& Events() {
  static std::vector<HostEvent> events;
  return events;
}
// The first parameter is the context pointer given at registration, null here and unused. The
// append takes no lock, so calls must not overlap.
void RecordHost(void*, const QString& event, const QStringList& arguments) { Events().push_back({event, arguments}); }
int CountOf(const QString& name) {
  int n = 0;
  for (const HostEvent& e : Events()) n += e.name == name ? 1 : 0;
  return n;
}

// What a capture reports, prepared by the test.
struct Prepared {
  QString photoPath;
  bool apply = false;
  QString text;
  QVariantMap fields;
  int dialogResult = QDialog::Accepted;
};
// The fakes read this when they are asked, not when they are built. A test may therefore fill it
// after the panel exists, as long as it does so before Exit or Run.
Prepared& Next() {
  static Prepared p;
  return p;
}

// A capture view that paints itself in one colour and reports the prepared
// capture; records what the window handed it.
class FakeCaptureView : public QWidget, public IVellumCaptureView {
  Q_OBJECT
 public:
  // Views made for dialogs count as well as panels, and destruction does not lower the count. Two
  // showings of one panel must therefore leave it at 1.
  explicit FakeCaptureView(QWidget* parent) : QWidget(parent) { ++Made(); }
  static int& Made() {
    static int made = 0;
    return made;
  }
  QWidget* Widget() override { return this; }
  void SetCaptureSettings(const VellumCaptureSettings& s) override {
    settings = s;
    ++settingsGiven;
  }
  void SetCanOcr(bool value) override { canOcr = value; }
  QString OcrText() const override { return Next().text; }
  QVariantMap OcrFields() const override { return Next().fields; }
  QString PhotoPath() const override { return Next().photoPath; }
  bool Apply() const override { return Next().apply; }
  void ResetCamera() override { ++resets; }
  // The screen closed.
  void Exit(bool close) { emit cameraExited(close, Next().apply, close ? QString() : Next().photoPath); }

  VellumCaptureSettings settings;
  int settingsGiven = 0;
  bool canOcr = false;
  int resets = 0;

 signals:
  // Exit(true) sends an empty path even when a photo is prepared, while Exit(false) sends the
  // prepared one; the apply flag is passed on in both cases. The signal relies on Q_OBJECT, which
  // in a .cpp file needs the moc include at the end.
  void cameraExited(bool close, bool apply, QString path);

 protected:
  // A flat fill without text or border lets the panel test compare one pixel exactly. The colour
  // must stay equal to the one expected there.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 80)); }
};

// What the last dialog's view was handed (the dialog is gone afterwards).
struct DialogSeen {
  bool made = false;
  VellumCaptureSettings settings;
  bool canOcr = false;
};
// Tests that use the dialog reset this first, so that made tells whether the command under test
// built a dialog.
DialogSeen g_dialogSeen;

class FakeCaptureDialog : public IVellumCaptureDialog {
 public:
  // The view is a child of the dialog, and the dialog is a child of the window while also being
  // held by the unique_ptr. Whichever deletes first matters: the fake must go before its parent
  // window does.
  explicit FakeCaptureDialog(QWidget* parent) : dialog(new CMW_Dialog(nullptr, parent)) {
    view = new FakeCaptureView(dialog.get());
    g_dialogSeen.made = true;
  }
  // The destructor body runs before the members are destroyed, so the view is still alive here and
  // its final state can be copied out.
  ~FakeCaptureDialog() override {
    g_dialogSeen.settings = view->settings;
    g_dialogSeen.canOcr = view->canOcr;
  }
  IVellumCaptureView* View() override { return view; }
  // No event loop is started: the prepared result comes back at once, so the camera command runs
  // to its end without user input.
  int Run() override { return Next().dialogResult; }

  std::unique_ptr<CMW_Dialog> dialog;
  FakeCaptureView* view = nullptr;
};

// The raw pointer is owned through the Qt parent, so the panel lives as long as the widget the
// window passes in.
IVellumCaptureView* MakePanel(VellumReader*, QWidget* parent) { return new FakeCaptureView(parent); }
std::unique_ptr<IVellumCaptureDialog> MakeDialog(VellumReader* reader) {
  return std::make_unique<FakeCaptureDialog>(reader);
}
bool CameraHere() { return true; }
bool NoCamera() { return false; }

class RecordingWindow : public TestWindow {
 public:
  // Both overrides only record what they are given, so the tests check what the window asked for
  // without needing an open document.
  void SetFieldValues(const QVariantMap& values) override { setValues.append(values); }
  bool InsertText(const QString& text) override {
    inserted.append(text);
    return true;
  }
  QList<QVariantMap> setValues;
  QStringList inserted;
};

// The placeholder has no quotes around it, so arg(1) yields the JSON number 1 and not the string
// "1".
const char* kParams = R"({"user_id":"u7","project_id":"p1","tc_id":"tc9","RZBH":"R-3","gcp_form_type":%1})";

class CaptureTest : public WindowTest {
 protected:
  // The window is made last, when the recorded state is clean and the factories, probe and stored
  // servers are in place. The two servers differ so that a test can tell which one was read, and
  // both carry a path so that trimming shows.
  void SetUp() override {
    WindowTest::SetUp();
    Events().clear();
    Next() = Prepared();
    FakeCaptureView::Made() = 0;
    VellumSetCapturePanelFactory(&MakePanel);
    VellumSetCaptureDialogFactory(&MakeDialog);
    VellumSetCameraProbe(&CameraHere);
    SetServers(QStringLiteral("https://main.example:8443/orb/index"), QStringLiteral("https://own.example/x"));
    window = std::make_unique<RecordingWindow>();
    window->SetHostCallback(&RecordHost, nullptr);
    window->fileParams = QString::fromLatin1(kParams).arg(1);
  }
  // The window goes first, while the factories and the probe are still set. These are
  // process-wide, so they are then put back to null, and empty server names remove the stored keys
  // for the next test.
  void TearDown() override {
    window.reset();
    VellumSetCapturePanelFactory(nullptr);
    VellumSetCaptureDialogFactory(nullptr);
    VellumSetCameraProbe(nullptr);
    SetServers(QString(), QString());
    WindowTest::TearDown();
  }
  // The main client's "server" and the running program's own.
  static void SetServers(const QString& mainClient, const QString& own) {
    // The named pair opens the main client's settings; the default constructor uses the
    // organisation and application names of the running program.
    QSettings main(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
    QSettings program;
    for (auto [settings, value] : {std::pair{&main, mainClient}, std::pair{&program, own}}) {
      if (value.isEmpty())
        settings->remove(QStringLiteral("server"));
      else
        settings->setValue(QStringLiteral("server"), value);
      // Writes the change out now instead of leaving it to the event loop or the destructor, so
      // settings objects opened later see it.
      settings->sync();
    }
  }
  // A photo file the capture reports.
  QByteArray PreparePhoto(const QString& name = QStringLiteral("photo.jpg")) {
    // The content is deliberately not text: a byte like 0xff cannot occur in UTF-8, so a photo
    // passed through a string conversion would no longer match.
    const QByteArray bytes("\xff\xd8\xff\xe0 a photo of a page \x01\x02", 24);
    Next().photoPath = Path(name);
    EXPECT_TRUE(WriteFile(Next().photoPath, bytes.toStdString()));
    return bytes;
  }
  // Gives the first match, or null if there is none. The pointer leads into the Events vector and
  // is valid only until that grows or is cleared.
  const HostEvent* Captured() const {
    for (const HostEvent& e : Events())
      if (e.name == QLatin1String("imageCaptured")) return &e;
    return nullptr;
  }

  std::unique_ptr<RecordingWindow> window;
};

struct DeliveryCase {
  const char* name;
  bool panel;  // the capture panel, else the camera command's dialog
  // With apply set, the cases expect form type 1 to fill fields and form type 0 to insert text.
  // Without apply neither happens, but the photo still goes to the host.
  int formType;
  bool apply;
  // This and the next member are expected outcomes, not inputs.
  bool fieldsSet;
  bool textInserted;
};

class CaptureDelivery : public CaptureTest, public testing::WithParamInterface<DeliveryCase> {};

TEST_P(CaptureDelivery, RecognitionGoesIntoTheFormAndThePhotoToTheHost) {
  const DeliveryCase& c = GetParam();
  window->fileParams = QString::fromLatin1(kParams).arg(c.formType);
  const QByteArray photo = PreparePhoto();
  // Text and fields are both prepared in every case, so a delivery that picks the wrong one is
  // noticed.
  Next().apply = c.apply;
  Next().text = QStringLiteral("recognised words");
  Next().fields = QVariantMap{{QStringLiteral("patient.name"), QStringLiteral("Ada")}, {QStringLiteral("age"), 41}};
  if (c.panel) {
    window->SetCapturePanelVisible(true);
    auto* view = dynamic_cast<FakeCaptureView*>(window->CaptureView());
    ASSERT_NE(view, nullptr);
    // Showing the panel has already reset the camera, so the check is on the difference and not on
    // a total.
    const int resetsBefore = view->resets;
    view->Exit(false);
    EXPECT_EQ(view->resets, resetsBefore + 1) << "the panel goes back to the live camera";
    EXPECT_TRUE(window->IsCapturePanelVisible()) << "an OK keeps the panel";
  } else {
    g_dialogSeen = DialogSeen();
    // The fake dialog returns at once, and its destructor fills in the settings checked below, so
    // the command must have released the dialog by the time it returns.
    window->on_actionCameraOCR_triggered();
    ASSERT_TRUE(g_dialogSeen.made);
    // The dialog's view got the main client's server and the file parameters.
    const VellumCaptureSettings& seen = g_dialogSeen.settings;
    EXPECT_EQ(seen.server, QStringLiteral("https://main.example:8443"));
    EXPECT_EQ(seen.userId, QStringLiteral("u7"));
    EXPECT_EQ(seen.projectId, QStringLiteral("p1"));
    EXPECT_EQ(seen.tcId, QStringLiteral("tc9"));
    EXPECT_EQ(seen.rzbh, QStringLiteral("R-3"));
    EXPECT_EQ(seen.formType, c.formType);
    EXPECT_EQ(g_dialogSeen.canOcr, window->CanCaptureOcr());
  }
  EXPECT_EQ(window->setValues.size(), c.fieldsSet ? 1 : 0);
  if (c.fieldsSet) {
    EXPECT_EQ(window->setValues.value(0), Next().fields);
  }
  EXPECT_EQ(window->inserted, c.textInserted ? QStringList{Next().text} : QStringList());
  const HostEvent* event = Captured();
  ASSERT_NE(event, nullptr);
  // A hard assertion, because the next lines index both arguments.
  ASSERT_EQ(event->arguments.size(), 2);
  // The host gets the parameter string exactly as it was set, not a rewritten form of the JSON.
  EXPECT_EQ(event->arguments[0], window->fileParams);
  EXPECT_EQ(QByteArray::fromBase64(event->arguments[1].toLatin1()), photo);
  EXPECT_FALSE(QFile::exists(Next().photoPath)) << "the photo file is deleted once read";
}

INSTANTIATE_TEST_SUITE_P(
    Window, CaptureDelivery,
    testing::Values(DeliveryCase{"dialog_fields", false, 1, true, true, false},
                    DeliveryCase{"dialog_text", false, 0, true, false, true},
                    DeliveryCase{"dialog_no_apply", false, 1, false, false, false},
                    DeliveryCase{"panel_fields", true, 1, true, true, false},
                    DeliveryCase{"panel_text", true, 0, true, false, true},
                    DeliveryCase{"panel_no_apply", true, 0, false, false, false}),
    [](const testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

struct NothingCase {
  const char* name;
  bool camera;
  bool mainServer;
  // Covers text that is not JSON at all and also "[1]", which parses but is an array and not the
  // object the parameters need to be.
  const char* params;
  int dialogResult;
  bool photo;
};

class CaptureNothing : public CaptureTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(CaptureNothing, NothingHappens) {
  const NothingCase& c = GetParam();
  if (!c.camera) VellumSetCameraProbe(&NoCamera);
  // The running program's own server does not stand in for the main client's.
  if (!c.mainServer) SetServers(QString(), QStringLiteral("https://own.example"));
  window->fileParams = QString::fromUtf8(c.params);
  // Without this call the path stays empty from SetUp, so the view reports a finished capture with
  // no file behind it.
  if (c.photo) PreparePhoto();
  // Apply, fields and text are all prepared, so the case's own obstacle is the only thing left
  // that can stop a delivery.
  Next().apply = true;
  Next().fields = QVariantMap{{QStringLiteral("a"), 1}};
  Next().dialogResult = c.dialogResult;
  Next().text = QStringLiteral("t");
  g_dialogSeen = DialogSeen();
  window->on_actionCameraOCR_triggered();
  // The panel, made while a camera is present, then asked without.
  window->SetCapturePanelVisible(true);
  // The cast gives null if the window made no panel, and the step is then skipped. A rejected
  // result becomes a cancel on the panel, so both routes are tried in each case.
  if (auto* view = dynamic_cast<FakeCaptureView*>(window->CaptureView()))
    view->Exit(c.dialogResult == QDialog::Rejected);
  EXPECT_TRUE(window->setValues.isEmpty());
  EXPECT_TRUE(window->inserted.isEmpty());
  EXPECT_EQ(CountOf(QStringLiteral("imageCaptured")), 0);
  if (c.photo) {
    EXPECT_TRUE(QFile::exists(Next().photoPath)) << "an unused photo is not the window's to delete";
  }
  // Only these two cases rule out the dialog itself; in the others it may be made as long as
  // nothing is delivered.
  if (!c.camera || !c.mainServer) {
    EXPECT_FALSE(g_dialogSeen.made) << "no dialog is made";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, CaptureNothing,
    testing::Values(NothingCase{"no_camera", false, true, R"({"gcp_form_type":1})", QDialog::Accepted, true},
                    NothingCase{"no_server", true, false, R"({"gcp_form_type":1})", QDialog::Accepted, true},
                    NothingCase{"params_not_json", true, true, "form type 1", QDialog::Accepted, true},
                    NothingCase{"params_array", true, true, "[1]", QDialog::Accepted, true},
                    NothingCase{"cancelled", true, true, R"({"gcp_form_type":1})", QDialog::Rejected, true},
                    NothingCase{"no_photo_file", true, true, R"({"gcp_form_type":1})", QDialog::Accepted, false}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

// Hiding still reports one layout change to the host, even though the splitter keeps just the
// document area and no view is built.
TEST_F(CaptureTest, HidingANeverShownPanelCreatesNothing) {
  window->SetCapturePanelVisible(false);
  EXPECT_EQ(CountOf(QStringLiteral("viewerLayoutChanged")), 1);
  EXPECT_EQ(FakeCaptureView::Made(), 0);
  EXPECT_EQ(window->CaptureView(), nullptr);
  EXPECT_FALSE(window->IsCapturePanelVisible());
  EXPECT_EQ(window->Splitter()->count(), 1);
}

TEST_F(CaptureTest, PanelIsMadeOnceBesideTheDocumentsWithTheProgramsOwnServer) {
  // The window needs a real size and must be shown before its picture and the positions inside it
  // mean anything.
  window->resize(900, 500);
  window->show();
  window->SetCapturePanelVisible(true);
  auto* view = dynamic_cast<FakeCaptureView*>(window->CaptureView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(window->Splitter()->count(), 2);
  EXPECT_EQ(window->Splitter()->widget(1), view);
  EXPECT_EQ(view->settings.server, QStringLiteral("https://own.example")) << "the panel reads the program's own settings";
  EXPECT_EQ(view->settings.tcId, QStringLiteral("tc9"));
  EXPECT_EQ(view->resets, 1);
  EXPECT_EQ(CountOf(QStringLiteral("viewerLayoutChanged")), 1);
  QCoreApplication::processEvents();
  // Drawn to the right of the document area.
  const QImage shown = window->grab().toImage();
  const QPoint inside = view->mapTo(window.get(), view->rect().center());
  // The grabbed image may be larger than the window on a scaled display. At a factor of 2, x = 700
  // in a 900 wide window becomes 700 * 1800 / 900 = 1400. Multiplying first keeps the ratio from
  // being cut to a whole number.
  const QRgb pixel = shown.pixel(inside * shown.width() / window->width());
  EXPECT_EQ(QColor(pixel), QColor(0, 160, 80));
  EXPECT_GT(view->mapTo(window.get(), QPoint(0, 0)).x(), window->MdiArea()->mapTo(window.get(), QPoint(0, 0)).x());

  // A cancel on the panel hides it; showing again reuses it.
  view->Exit(true);
  EXPECT_FALSE(window->IsCapturePanelVisible());
  EXPECT_EQ(CountOf(QStringLiteral("imageCaptured")), 0);
  window->SetCapturePanelVisible(true);
  EXPECT_EQ(window->CaptureView(), view);
  EXPECT_EQ(FakeCaptureView::Made(), 1);
  EXPECT_TRUE(window->IsCapturePanelVisible());

  // New file parameters reach it through the settings update, also when a
  // worker thread asks.
  window->fileParams = QString::fromLatin1(kParams).arg(0).replace(QStringLiteral("tc9"), QStringLiteral("tc10"));
  std::unique_ptr<QThread> worker(QThread::create([this]() { window->UpdateCaptureSettings(); }));
  worker->start();
  // The test thread blocks here without running events, so an update queued to the window cannot
  // arrive before the next check.
  ASSERT_TRUE(worker->wait(10000));
  EXPECT_EQ(view->settings.tcId, QStringLiteral("tc9")) << "not from the worker thread itself";
  // Delivers what the worker posted to the window, which is when the panel's settings change, on
  // the window's own thread.
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(view->settings.tcId, QStringLiteral("tc10"));
  EXPECT_EQ(view->settings.formType, 0);

  // A document's ready steps hand the panel the settings again.
  window->fileParams = QString::fromLatin1(kParams).arg(1).replace(QStringLiteral("R-3"), QStringLiteral("R-4"));
  VellumMdiSubWindow* sub = AddDocument(window.get(), FormPdf(), QStringLiteral("ready.pdf"));
  ASSERT_NE(sub, nullptr);
  const int resets = view->resets;
  window->RunReadySteps(DocumentOf(sub));
  EXPECT_EQ(view->settings.rzbh, QStringLiteral("R-4"));
  EXPECT_EQ(view->settings.formType, 1);
  EXPECT_EQ(view->resets, resets + 1);
}

// The window's own fill body, not the waiting one of the test window.
class FillingWindow : public RecordingWindow {
 public:
  // The qualified call goes straight to the reader's body, past the override in between; an
  // unqualified one would call this method again without end.
  void AutoFill(QThread* thread, QNetworkAccessManager* manager, CRF_Document* document) override {
    VellumReader::AutoFill(thread, manager, document);
  }
};

TEST_F(CaptureTest, AnAutoFilledDocumentHandsThePanelTheSettingsWhenReady) {
  // Replaces the window from SetUp, so the callback and the file parameters have to be set again
  // on the new one.
  window = std::make_unique<FillingWindow>();
  window->SetHostCallback(&RecordHost, nullptr);
  window->fileParams = QString::fromLatin1(kParams).arg(0);
  window->autoFillOnOpen = true;
  window->SetCapturePanelVisible(true);
  auto* view = dynamic_cast<FakeCaptureView*>(window->CaptureView());
  ASSERT_NE(view, nullptr);
  // The panel already holds R-3 and form type 0. Changing the parameters after it is shown means
  // R-4 and 1 can reach it only through a later settings update.
  window->fileParams = QString::fromLatin1(kParams).arg(1).replace(QStringLiteral("R-3"), QStringLiteral("R-4"));
  VellumMdiSubWindow* sub = AddDocument(window.get(), FormPdf(), QStringLiteral("filled.pdf"));
  ASSERT_NE(sub, nullptr);
  const int resets = view->resets;
  window->StartOpeningWork(DocumentOf(sub));
  QElapsedTimer timer;
  timer.start();
  // Events must be handled while waiting, or work posted back to this thread would never run. The
  // loop gives up after 10 seconds, and the assertion below then fails instead of the test
  // hanging.
  while (CountOf(QStringLiteral("documentReady")) == 0 && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  ASSERT_EQ(CountOf(QStringLiteral("documentReady")), 1);
  // One more round lets anything still queued when documentReady was reported take effect before
  // the settings are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(view->settings.rzbh, QStringLiteral("R-4"));
  EXPECT_EQ(view->settings.formType, 1);
  EXPECT_EQ(view->resets, resets + 1);
}

// ---- dictionaries -------------------------------------------------------------------------------

TEST_F(CaptureTest, ReplacedDictionariesShowInTheCurrentFramesPanel) {
  TestHttpServer server;
  TestRoute route;
  // Two entries share one name, so the tree should show a single SEX row with the children M and
  // F, in the order received.
  route.body = R"({"status":"success","dictionary_list":[{"name":"SEX","item":"M"},{"name":"SEX","item":"F"}]})";
  server.SetRoute("/dict", route);
  window->resize(1000, 700);
  window->show();
  VellumMdiSubWindow* sub = AddDocument(window.get(), FormPdf(), QStringLiteral("form.pdf"));
  ASSERT_NE(sub, nullptr);
  window->MdiArea()->setActiveSubWindow(sub);
  window->subWindowActivated(sub);
  ASSERT_NE(window->CurrentViewer(), nullptr);
  // The old set is put in place before the panel is opened, so the panel starts with a row that
  // the download must replace.
  window->dataSpec->optionLists.clear();
  window->dataSpec->optionLists[u"OLD"] = {u"x"};
  window->SetRightPanelMode(1, 1);
  auto* panel = qobject_cast<VellumDictWidget*>(window->CurrentViewer()->GetRightStack()->currentWidget());
  ASSERT_NE(panel, nullptr);
  // Reads the tree afresh at each call, so the same helper serves before and after the
  // replacement.
  auto topNames = [panel]() {
    QStringList names;
    for (int i = 0; i < panel->dictTreeWidget->topLevelItemCount(); ++i)
      names << panel->dictTreeWidget->topLevelItem(i)->text(0);
    return names;
  };
  ASSERT_EQ(topNames(), QStringList{QStringLiteral("OLD")});
  QCoreApplication::processEvents();
  // Taken after pending events are handled, so it shows the finished OLD row; the comparison at
  // the end depends on that.
  const QImage before = panel->dictTreeWidget->viewport()->grab().toImage();

  // The download as the loader thread runs it (the test window's own loader
  // body only stalls).
  const QString url = server.Url("/dict").toString();
  // The address is copied into the lambda as a plain string, so the loader thread does not touch
  // the server object.
  std::unique_ptr<QThread> loader(
      QThread::create([this, url]() { EXPECT_TRUE(window->DownloadDictionaries(QThread::currentThread(), url)); }));
  loader->start();
  ASSERT_TRUE(loader->wait(60000));
  EXPECT_EQ(topNames(), QStringList{QStringLiteral("OLD")}) << "the loader thread changes nothing itself";
  QCoreApplication::sendPostedEvents(window.get());
  ASSERT_EQ(topNames(), QStringList{QStringLiteral("SEX")}) << "cleared and loaded again, not appended";
  // Fetched only after the reload, because the rows from before it have been cleared.
  QTreeWidgetItem* sex = panel->dictTreeWidget->topLevelItem(0);
  ASSERT_EQ(sex->childCount(), 2);
  EXPECT_EQ(sex->child(0)->text(0), QStringLiteral("M"));
  EXPECT_EQ(sex->child(1)->text(0), QStringLiteral("F"));
  // The new row is drawn where the old one was: the pixels of that row changed.
  QCoreApplication::processEvents();
  const QImage after = panel->dictTreeWidget->viewport()->grab().toImage();
  const QRect row = panel->dictTreeWidget->visualItemRect(sex);
  // An empty rectangle would leave the loops nothing to compare and look like an unchanged row.
  ASSERT_FALSE(row.isEmpty());
  // Row positions are in widget units but the images are in device pixels; at a factor of 2, row
  // pixel (10, 5) is read at (20, 10).
  const double scale = static_cast<double>(after.width()) / panel->dictTreeWidget->viewport()->width();
  bool changed = false;
  for (int y = row.top(); y <= row.bottom() && !changed; ++y)
    for (int x = row.left(); x <= row.right() && !changed; ++x)
      changed = after.pixel(QPoint(x, y) * scale) != before.pixel(QPoint(x, y) * scale);
  EXPECT_TRUE(changed);
}

}  // namespace

#include "capture_test.moc"
