// The main window: its panels by the size table, tool buttons by the screen
// size, the maximise switch, the embedded reader's set-up, the slot table
// and its connections, the controls switch, the stop of the
// synchronisation thread, and a rendered look at the panel borders.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTcpServer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/window/tests/record_test_support.h"
#include "app/offline/window/tests/window_test_support.h"
#include "app/offline/window/zor_dict_widget.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"

namespace {

// The physical size is in millimetres. The default 300 x 200 has a diagonal of about 361 mm, or 14
// inches, well above the 7 inches at which the tool buttons become large.
QuillpadScreen Screen(int width, const QSizeF& physical = QSizeF(300, 200)) {
  return QuillpadScreen{physical, QRect(0, 0, width, 700)};
}

// Unlike a fixture with a ready window, this one leaves the construction to each test through
// Make, so that screen, scale factor, settings and project files can be arranged before the
// constructor reads them.
class WindowTest : public OfflineWindowTest {
 protected:
  void SetUp() override {
    OfflineWindowTest::SetUp();
    TestScreen::screen = Screen(1000);
    // The window asks this source for its screen instead of the real display. Tests change
    // TestScreen::screen afterwards and the new value counts, even for a window that already
    // exists.
    QuillpadSetScreenSource(&TestScreen::Get);
  }
  void TearDown() override {
    // The window is destroyed before the base class takes down what it set up for it.
    window.reset();
    OfflineWindowTest::TearDown();
  }
  // The fixture owns the window; the returned pointer is borrowed and becomes invalid with
  // window.reset(). Whatever the constructor depends on must be set before this call.
  Quillpad* Make() {
    window = std::make_unique<Quillpad>();
    return window.get();
  }
  std::unique_ptr<Quillpad> window;
};

// ---- panels -------------------------------------------------------------------------------------------

struct PanelCase {
  bool reader, viewer, dictionary;
  // Four widths from left to right: record panel, reader, image viewer, dictionary. The record
  // panel has no flag because it is present in each row.
  QList<int> sizes;  // for W = 1002 (a width not divisible by 4)
};

class PanelTest : public WindowTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelTest, SplitterFollowsTheSizeTable) {
  const PanelCase c = GetParam();
  TestScreen::screen = Screen(1002);
  Quillpad* w = Make();
  w->showPanels(c.reader, c.viewer, c.dictionary);
  // Each share is an integer division of its own and the remainder is not handed out: four
  // quarters of 1002 add up to 1000, and 250 + 501 + 250 to 1001. With reader and viewer both
  // hidden, the reader's column still gets its share.
  EXPECT_EQ(w->panelSizes, c.sizes);
  // isHidden reports the panel's own flag, so it can be checked although the window is never shown
  // here.
  EXPECT_EQ(w->reader->isHidden(), !c.reader);
  EXPECT_EQ(w->imageViewer->isHidden(), !c.viewer);
  EXPECT_EQ(w->dictWidget->isHidden(), !c.dictionary);
}

// W = 1002: W/4 = 250, W/2 = 501, 2W/4 = 501, 3W/4 = 751.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelTest,
    ::testing::Values(PanelCase{true, true, true, {250, 250, 250, 250}},
                      PanelCase{false, true, true, {250, 0, 501, 250}},
                      PanelCase{true, false, true, {250, 501, 0, 250}},
                      PanelCase{false, false, true, {250, 501, 0, 250}},
                      PanelCase{true, true, false, {250, 501, 250, 0}},
                      PanelCase{false, true, false, {250, 0, 751, 0}},
                      PanelCase{true, false, false, {250, 751, 0, 0}},
                      PanelCase{false, false, false, {250, 751, 0, 0}}));

TEST_F(WindowTest, StartsWithTheReaderAloneAndTheDictionaryButtonToggles) {
  Quillpad* w = Make();
  // At a width of 1000 the reader alone gets three quarters, 750. With the dictionary open it
  // gives one quarter of them away and keeps 500.
  EXPECT_EQ(w->panelSizes, (QList<int>{250, 750, 0, 0}));
  w->form()->btnDictionary->click();
  EXPECT_FALSE(w->dictWidget->isHidden());
  EXPECT_EQ(w->panelSizes, (QList<int>{250, 500, 0, 250}));
  w->form()->btnDictionary->click();
  EXPECT_TRUE(w->dictWidget->isHidden());
}

// ---- tool buttons -------------------------------------------------------------------------------------

struct ButtonCase {
  // The limit is 7 inches and counts as large: 106.68 x 142.24 gives exactly 7, while 106 x 142
  // has a diagonal of about 177.2 mm, just under 6.98 inches, and gets the small style.
  QSizeF physical;  // millimetres
  bool large;
};

class ToolButtonTest : public WindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ToolButtonTest, SizedByTheScreenDiagonal) {
  const ButtonCase c = GetParam();
  // The factor is set before the window is made, since the sizes are scaled during construction.
  // It doubles them here: icons of 32 become 64.
  SetScreenFactor(app, 2.0);
  TestScreen::screen = Screen(1000, c.physical);
  Quillpad* w = Make();
  const QList<QToolButton*> buttons = w->form()->widgetTop->findChildren<QToolButton*>();
  // Without this count the loop below would pass silently if no buttons were found.
  ASSERT_EQ(buttons.size(), 9);
  for (QToolButton* button : buttons) {
    EXPECT_EQ(button->iconSize(), QSize(64, 64)) << button->objectName().toStdString();
    // 85 and 44 at 2.
    EXPECT_EQ(button->minimumWidth(), c.large ? 170 : 88) << button->objectName().toStdString();
    EXPECT_EQ(button->toolButtonStyle(), c.large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  }
  // The switch button keeps the wide form, 85 times 2, in the small style too, because its label
  // names the current subject. The project box is capped at 240 times 2.
  EXPECT_EQ(w->btnSwitchSubject->minimumWidth(), 170);
  EXPECT_EQ(w->projectComboBox->maximumWidth(), 480);
}

// 106.68 x 142.24 mm is a diagonal of 177.8 mm: exactly 7 inches.
INSTANTIATE_TEST_SUITE_P(Screens, ToolButtonTest,
                         ::testing::Values(ButtonCase{QSizeF(106.68, 142.24), true},
                                           ButtonCase{QSizeF(300, 200), true},
                                           ButtonCase{QSizeF(106.0, 142.0), false},
                                           ButtonCase{QSizeF(90, 120), false}));

// ---- maximise -----------------------------------------------------------------------------------------

TEST_F(WindowTest, DoubleClickingTheTitleTwiceRestoresTheGeometry) {
  TestScreen::screen = QuillpadScreen{QSizeF(300, 200), QRect(0, 0, 1280, 760)};
  Quillpad* w = Make();
  w->setGeometry(40, 50, 900, 500);
  w->show();
  // Pending show and resize events are handled first, so the geometry remembered below is the
  // settled one that the second double click has to restore.
  QCoreApplication::processEvents();
  const QRect before = w->geometry();
  QWidget* title = w->form()->widgetTitle;
  QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // The window fills the area the screen source reports as available and gives up canMove for as
  // long as it does. The second double click brings back both the old rectangle and the flag.
  EXPECT_EQ(w->geometry(), QRect(0, 0, 1280, 760));
  EXPECT_FALSE(w->property("canMove").toBool());
  EXPECT_TRUE(DebugLines().contains(QStringLiteral("screen_available_size = {1280, 760}")))
      << DebugLines().join('\n').toStdString();
  QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(w->geometry(), before);
  EXPECT_TRUE(w->property("canMove").toBool());
}

// ---- the reader ---------------------------------------------------------------------------------------

TEST_F(WindowTest, EmbeddedReaderIsSetUpForTheWindow) {
  Quillpad* w = Make();
  VellumReader* reader = w->reader;
  ASSERT_NE(reader, nullptr);
  // The reader is a main window of its own kind, used here as a plain child: it must report the
  // outer window as its top level and carry the widget type in its flags, or it would open
  // separately.
  EXPECT_EQ(reader->window(), w);
  EXPECT_FALSE(reader->isWindow());
  EXPECT_EQ(reader->windowFlags() & Qt::WindowType_Mask, Qt::Widget);
  EXPECT_FALSE(reader->acceptDrops());
  EXPECT_EQ(reader->sealSources, 6);
  EXPECT_EQ(reader->promptUnfilled, 0);
  EXPECT_TRUE(reader->menuBar()->isHidden());
  EXPECT_FALSE(reader->IsMenuVisible());
  EXPECT_FALSE(reader->AreToolbarsVisible());
  EXPECT_EQ(reader->hostCallback, &Quillpad::readerEventCallback);
  // The callback receives its window through this pointer, so the two have to be set together.
  EXPECT_EQ(reader->hostUserData, w);
  EXPECT_EQ(app->mainWindow, w);
  EXPECT_TRUE(w->exitFullScreenButton->isHidden());
  // As a child of the reader, the button is placed in the reader's coordinates, 8 pixels from its
  // top left corner, and stays reachable when the title and the record panel are hidden.
  EXPECT_EQ(w->exitFullScreenButton->parentWidget(), reader);
  EXPECT_EQ(w->exitFullScreenButton->geometry(), QRect(8, 8, 44, 44));
  window.reset();
  // The application's pointer must be cleared along with the window, otherwise it would point to a
  // destroyed object. From here on w and reader are dangling and are not touched again.
  EXPECT_EQ(app->mainWindow, nullptr);
}

TEST_F(WindowTest, SealStoreLoadsTokenCertificatesOnly) {
  Quillpad* w = Make();
  // The seal store's view of the reader: tokens (4) without local files (1).
  std::unique_ptr<IRF_SealReader> binding(RF_CreateReaderSealBinding(w->reader));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->GetSealSources(), 6);
  // The binding reads the reader's value at each call and keeps no copy: adding local files, 6 + 1
  // = 7, shows up in the binding made before the change.
  w->reader->sealSources = 7;
  EXPECT_EQ(binding->GetSealSources(), 7);
}

TEST_F(WindowTest, ReaderCallbackReachesTheWindow) {
  Quillpad* w = Make();
  // A host event with no document: nothing to save, nothing breaks.
  w->reader->RaiseHostEvent(QStringLiteral("signatureFinished"));
  w->reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
  EXPECT_TRUE(w->currentDocumentPath().isEmpty());
  // With no document open there is nothing to store, and that counts as success, so callers that
  // must save before moving on are not held up.
  EXPECT_TRUE(w->saveAndCloseRecord());
  EXPECT_FALSE(w->reader->isHidden());
  EXPECT_TRUE(w->imageViewer->isHidden());
}

// ---- slots --------------------------------------------------------------------------------------------

TEST_F(WindowTest, SlotTableInItsOrder) {
  Quillpad* w = Make();
  const QMetaObject* meta = w->metaObject();
  QStringList methods;
  // methodOffset skips the inherited methods. The moc tool lists signals before slots, each in the
  // order of declaration, so moving a declaration in the class changes this list. Names alone are
  // compared, without their signatures.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    methods << QString::fromLatin1(meta->method(i).name());
  const QStringList expected = {
      // The record list's seam, then the viewer's list signal.
      "recordListRefreshRequested", "visitSelectionRequested", "recordItemUpdateRequested",
      "projectListReloadRequested", "recordRowAppendRequested", "loadImageRecordList",
      "androidVirtualKeyboardStateChanged", "exitFullScreenClicked",
      "on_projectComboBox_currentIndexChanged", "on_centerComboBox_currentIndexChanged",
      "on_groupComboBox_currentIndexChanged", "on_subjectComboBox_currentIndexChanged",
      "on_visitComboBox_currentIndexChanged", "on_btnSwitchSubject_clicked", "on_btnTakePhoto_clicked",
      "on_btnDictionary_clicked", "on_btnSave_clicked", "on_btnSyncSystem_clicked", "on_btnAddSubject_clicked",
      "on_btnEditSubject_clicked", "on_btnAddRecord_clicked", "on_btnAppendRecord_clicked",
      "on_btnRedoRecord_clicked", "on_btnRemoveRecord_clicked", "on_btnRecordAction_clicked",
      "on_btnConfig_clicked", "on_btnUpdate_clicked", "on_btnExit_clicked",
      "on_trialRecordListWidget_currentItemChanged", "syncSystemProgress", "uploadSubjectSuccess",
      "uploadTrialRecordSuccess", "uploadRecordSuccess", "uploadImageRecordSuccess", "syncSystemFinished",
      "splitterMoved", "onLoadImageRecordList", "onImageRecordSelected", "onImageRecordRemoved",
      "onImageReadyForOCR", "onImageRecordModified", "onDictWidgetDictClicked"};
  EXPECT_EQ(methods, expected);
}

struct Connection {
  // Looked up below the window by this name. Qt's automatic connection uses the same name: it ties
  // on_NAME_SIGNAL slots to the child called NAME.
  const char* sender;  // object name under the window
  const char* signal;
  const char* slot;
};

TEST_F(WindowTest, SlotsAreConnectedByNameAndTheSubjectBoxIsNot) {
  Quillpad* w = Make();
  const Connection connections[] = {
      {"projectComboBox", SIGNAL(currentIndexChanged(QString)), SLOT(on_projectComboBox_currentIndexChanged(QString))},
      {"centerComboBox", SIGNAL(currentIndexChanged(QString)), SLOT(on_centerComboBox_currentIndexChanged(QString))},
      {"groupComboBox", SIGNAL(currentIndexChanged(QString)), SLOT(on_groupComboBox_currentIndexChanged(QString))},
      {"visitComboBox", SIGNAL(currentIndexChanged(QString)), SLOT(on_visitComboBox_currentIndexChanged(QString))},
      {"btnSwitchSubject", SIGNAL(clicked()), SLOT(on_btnSwitchSubject_clicked())},
      {"btnTakePhoto", SIGNAL(clicked()), SLOT(on_btnTakePhoto_clicked())},
      {"btnDictionary", SIGNAL(clicked()), SLOT(on_btnDictionary_clicked())},
      {"btnSave", SIGNAL(clicked()), SLOT(on_btnSave_clicked())},
      {"btnSyncSystem", SIGNAL(clicked()), SLOT(on_btnSyncSystem_clicked())},
      {"btnAddSubject", SIGNAL(clicked()), SLOT(on_btnAddSubject_clicked())},
      {"btnEditSubject", SIGNAL(clicked()), SLOT(on_btnEditSubject_clicked())},
      {"btnConfig", SIGNAL(clicked()), SLOT(on_btnConfig_clicked())},
      {"btnUpdate", SIGNAL(clicked()), SLOT(on_btnUpdate_clicked())},
      {"btnExit", SIGNAL(clicked()), SLOT(on_btnExit_clicked())},
  };
  for (const Connection& c : connections) {
    QObject* sender = w->findChild<QObject*>(QString::fromLatin1(c.sender));
    ASSERT_NE(sender, nullptr) << c.sender;
    // disconnect returns true only when there was such a connection, which makes it a test for
    // one. It also removes it, so this window no longer reacts to its controls afterwards.
    EXPECT_TRUE(QObject::disconnect(sender, c.signal, w, c.slot)) << c.sender << " " << c.slot;
  }
  // The widgets the window makes itself are connected explicitly.
  EXPECT_TRUE(QObject::disconnect(w->btnRecordAction, &QToolButton::clicked, w, &Quillpad::on_btnRecordAction_clicked));
  EXPECT_TRUE(QObject::disconnect(w->trialRecordListWidget, &QListWidget::currentItemChanged, w,
                                  &Quillpad::on_trialRecordListWidget_currentItemChanged));
  EXPECT_TRUE(QObject::disconnect(w->mainSplitter, &QSplitter::splitterMoved, w, &Quillpad::splitterMoved));
  EXPECT_TRUE(QObject::disconnect(w->imageViewer, &ZORMultiImageViewer::imageRecordSelected, w,
                                  &Quillpad::onImageRecordSelected));
  EXPECT_TRUE(QObject::disconnect(w->imageViewer, &ZORMultiImageViewer::imageRecordRemoved, w,
                                  &Quillpad::onImageRecordRemoved));
  EXPECT_TRUE(QObject::disconnect(w->imageViewer, &ZORMultiImageViewer::imageReadyForOCR, w,
                                  &Quillpad::onImageReadyForOCR));
  EXPECT_TRUE(QObject::disconnect(w->imageViewer, &ZORMultiImageViewer::imageRecordModified, w,
                                  &Quillpad::onImageRecordModified));
  EXPECT_TRUE(QObject::disconnect(w->dictWidget, &ZORDictWidget::dictClicked, w, &Quillpad::onDictWidgetDictClicked));
  EXPECT_TRUE(QObject::disconnect(w->exitFullScreenButton, &QPushButton::clicked, w, &Quillpad::exitFullScreenClicked));
  EXPECT_TRUE(QObject::disconnect(w->addRecordAction, &QAction::triggered, w, &Quillpad::on_btnAddRecord_clicked));
  EXPECT_TRUE(
      QObject::disconnect(w->appendRecordAction, &QAction::triggered, w, &Quillpad::on_btnAppendRecord_clicked));
  EXPECT_TRUE(QObject::disconnect(w->redoRecordAction, &QAction::triggered, w, &Quillpad::on_btnRedoRecord_clicked));
  EXPECT_TRUE(
      QObject::disconnect(w->removeRecordAction, &QAction::triggered, w, &Quillpad::on_btnRemoveRecord_clicked));
  EXPECT_TRUE(QObject::disconnect(w, &Quillpad::loadImageRecordList, w, &Quillpad::onLoadImageRecordList));
  // Texts and actions are matched by position, so both lists must keep the same order.
  const QStringList texts = {"Add", "Append", "Redo", "Remove"};
  const QList<QAction*> actions = {w->addRecordAction, w->appendRecordAction, w->redoRecordAction,
                                   w->removeRecordAction};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->text(), texts[i]);
  // A null slot matches whatever the signal is connected to in the window, so this part checks
  // that the thread's signals arrive there but not in which slot.
  for (const char* signal : {SIGNAL(syncSystemProgress(QString, int, int, int)),
                             SIGNAL(uploadSubjectSuccess(QVariantMap)), SIGNAL(uploadTrialRecordSuccess(QVariantMap)),
                             SIGNAL(uploadRecordSuccess(QVariantMap)), SIGNAL(uploadImageRecordSuccess(QVariantMap)),
                             SIGNAL(syncSystemFinished())})
    EXPECT_TRUE(QObject::disconnect(&w->syncThread, signal, w, nullptr)) << signal;
  // The slot exists in the table, but no child has the name it asks for, so the automatic
  // connection has nothing to tie it to.
  EXPECT_EQ(w->findChild<QObject*>(QStringLiteral("subjectComboBox")), nullptr);
  EXPECT_GE(w->metaObject()->indexOfSlot("on_subjectComboBox_currentIndexChanged(QString)"), 0);
}

TEST_F(WindowTest, HiddenButtonsAndTexts) {
  Quillpad* w = Make();
  Ui_Quillpad* ui = w->form();
  // The casts give the buttons one common pointer type, which the braced list needs to deduce its
  // element type. isHidden is used because the window is not shown, and isVisible would be false
  // for each of them.
  for (QWidget* hidden : {static_cast<QWidget*>(ui->btnAddSubject), static_cast<QWidget*>(ui->btnEditSubject),
                          static_cast<QWidget*>(ui->btnSave), static_cast<QWidget*>(ui->btnConfig),
                          static_cast<QWidget*>(ui->btnUpdate)})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  for (QWidget* shown : {static_cast<QWidget*>(ui->btnTakePhoto), static_cast<QWidget*>(ui->btnDictionary),
                         static_cast<QWidget*>(ui->btnSyncSystem), static_cast<QWidget*>(ui->btnExit)})
    EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("ORB Offline Collection"));
  EXPECT_EQ(ui->btnSyncSystem->text(), QStringLiteral("Synchonize"));
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w->btnRecordAction->text(), QStringLiteral("Ops"));
  EXPECT_EQ(w->btnRecordAction->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(w->btnRecordAction->menu(), w->recordActionMenu);
  EXPECT_EQ(w->visitComboBox->height(), 44);
  EXPECT_EQ(w->trialRecordListWidget->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(w->trialRecordListWidget->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(w->trialRecordListWidget->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
  // The cast checks the class of the delegate, since the standard delegates of combo boxes and
  // lists would also be non-null.
  EXPECT_NE(qobject_cast<QuillpadItemDelegate*>(w->projectComboBox->itemDelegate()), nullptr);
  EXPECT_NE(qobject_cast<QuillpadItemDelegate*>(w->trialRecordListWidget->itemDelegate()), nullptr);
  EXPECT_EQ(w->mainSplitter->handleWidth(), 10);
}

// Records the order in which widgets change their enabled state.
class EnableRecorder : public QObject {
 public:
  QStringList order;
  // Returning false lets the event go on to its widget, so recording does not change what the
  // switch does. Qt sends EnabledChange during setEnabled and only when the state really changes,
  // so the order recorded is the order of the calls.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) order << watched->objectName();
    return false;
  }
};

TEST_F(WindowTest, ControlsSwitchTouchesTheFourteenInOrder) {
  Quillpad* w = Make();
  const QStringList expected = {"projectComboBox", "centerComboBox", "groupComboBox", "visitComboBox",
                                "btnRecordAction", "btnAddSubject",  "btnConfig",     "btnExit",
                                "btnEditSubject",  "btnTakePhoto",   "btnDictionary", "btnSave",
                                "btnSyncSystem",   "btnUpdate"};
  EnableRecorder recorder;
  // A filter sees the events of the object it is installed on, so each of the fourteen gets it.
  // The recorder is destroyed before the window, and Qt then drops it from the widgets.
  for (const QString& name : expected) w->findChild<QWidget*>(name)->installEventFilter(&recorder);
  w->setControlsEnabled(false);
  EXPECT_EQ(recorder.order, expected);
  for (const QString& name : expected) EXPECT_FALSE(w->findChild<QWidget*>(name)->isEnabled()) << name.toStdString();
  // Cleared between the two calls, so the second comparison holds the enabling order alone. It has
  // to be the same order as for disabling.
  recorder.order.clear();
  w->setControlsEnabled(true);
  EXPECT_EQ(recorder.order, expected);
}

TEST_F(WindowTest, ImageListSignalShowsTheFirstRecordLater) {
  Quillpad* w = Make();
  QSignalSpy selected(w->imageViewer, &ZORMultiImageViewer::imageRecordSelected);
  // The list holds two records, the first with a saved file name and the second with an id alone.
  // The third text argument is the project, which the viewer must take over.
  emit w->loadImageRecordList("s", "u", "p", {{{"ea_id", "a"}, {"save_name", "a.jpg"}}, {{"ea_id", "b"}}});
  // The selection is delivered later through the event loop. Code that emits the signal must not
  // expect the viewer to have announced a record when the call returns.
  EXPECT_EQ(selected.count(), 0);  // queued
  QCoreApplication::processEvents();
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(w->imageViewer->currentIndex, 0);
  EXPECT_EQ(w->imageViewer->projectId, QStringLiteral("p"));
  EXPECT_EQ(w->imageViewer->positionLabel()->text(), QStringLiteral("1/2"));
  // An empty list leaves the shown record.
  emit w->loadImageRecordList("s", "u", "p", {});
  QCoreApplication::processEvents();
  EXPECT_EQ(w->imageViewer->currentIndex, 0);
}

TEST_F(WindowTest, LeavingFullScreenShowsTitleAndRecordPanel) {
  Quillpad* w = Make();
  w->show();
  // The full-screen state is put together by hand, by hiding the title and the record panel and
  // showing the button, so the test covers the way back on its own.
  w->form()->widgetTitle->hide();
  w->recordSplitter->hide();
  w->exitFullScreenButton->show();
  w->exitFullScreenButton->click();
  EXPECT_TRUE(w->exitFullScreenButton->isHidden());
  EXPECT_FALSE(w->form()->widgetTitle->isHidden());
  EXPECT_FALSE(w->recordSplitter->isHidden());
}

TEST_F(WindowTest, KeyboardHeightReachesTheReader) {
  Quillpad* w = Make();
  // The height serves as the state as well: any 300 means the keyboard is up, and 0 means it has
  // gone. The reader must drop its shown flag on 0, or it would go on reserving space.
  w->androidVirtualKeyboardStateChanged(300);
  EXPECT_TRUE(w->reader->IsKeyboardShown());
  EXPECT_EQ(w->reader->KeyboardHeight(), 300);
  w->androidVirtualKeyboardStateChanged(0);
  EXPECT_FALSE(w->reader->IsKeyboardShown());
}

TEST_F(WindowTest, SyncProgressShowsOnTheReadersBar) {
  Quillpad* w = Make();
  // The numbers are minimum, maximum and current value. QProgressBar replaces %v and %m in the
  // format, so the user would read "Uploading 2/4".
  w->syncSystemProgress(QStringLiteral("Uploading %v/%m"), 0, 4, 2);
  // Returns the bar that the progress call has already filled, as the checks of its text and
  // values below require; a new one on each call would show Qt's defaults.
  QProgressBar* bar = w->reader->CreateProgressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->format(), QStringLiteral("Uploading %v/%m"));
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_FALSE(bar->isHidden());
}

// ---- the synchronisation thread -----------------------------------------------------------------------

class SyncStopTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SyncStopTest, ClosingOrDestroyingStopsAndWaitsForTheThread) {
  // Both ways out of a running synchronisation are tried: false closes the window and keeps the
  // object, true destroys it.
  const bool destroy = GetParam();
  // A server that takes the connection and never answers.
  QTcpServer silent;
  // Port 0 lets the system choose a free port, which is then written into the server setting, so
  // parallel runs do not collide.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  settings.setValue(QStringLiteral("server"), QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
  settings.setValue(QStringLiteral("user"), QStringLiteral("site01"));
  settings.setValue(QStringLiteral("project_id"), QStringLiteral("p100"));
  settings.sync();
  app->networkTimeout = 1000;

  Quillpad* w = Make();
  QSignalSpy finished(&w->syncThread, &ZORSyncSystemThread::finished);
  w->syncThread.token = QStringLiteral("t");
  w->syncThread.start();
  // Waits until the thread has reached the server, so the stop below hits a request that is under
  // way and not a thread that is still starting.
  ASSERT_TRUE(silent.waitForNewConnection(10000));
  ASSERT_TRUE(w->syncThread.isRunning());
  QElapsedTimer timer;
  timer.start();
  if (destroy) {
    // The thread is a member of the window and cannot be asked once the window is gone. The
    // viewer's guarded pointer shows instead that the destructor ran through to the children.
    QPointer<ZORMultiImageViewer> viewer = w->imageViewer;
    window.reset();
    EXPECT_TRUE(viewer.isNull());
  } else {
    w->close();
    // Checked straight after close, with no event processing in between: closing has to wait for
    // the thread to end, not just ask it to stop.
    EXPECT_FALSE(w->syncThread.isRunning());
    EXPECT_TRUE(w->syncThread.isFinished());
  }
  // The stop ends the stalled download at once; the logout has its own 1 s.
  EXPECT_LT(timer.elapsed(), 8000);
  for (const char* key : {"server", "user", "project_id"}) settings.remove(QString::fromLatin1(key));
}

INSTANTIATE_TEST_SUITE_P(Ways, SyncStopTest, ::testing::Values(false, true));

// ---- rendered -----------------------------------------------------------------------------------------

TEST_F(WindowTest, RenderedPanelsSitAtTheTableWidths) {
  // A small project: two record forms in the list.
  FixtureProject::SignIn();
  FixtureProject::WriteProjectsAndSubjects();
  FixtureProject::WriteProjectFile("local_records.json",
                                   R"([{"record_name":"Adverse event","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"},)"
                                   R"({"record_name":"Concomitant medication","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"}])");
  FixtureProject::WriteProjectFile("dictionary.json", R"([{"name":"SEX","item":"Male"}])");
  FixtureProject::Set("visit", QStringLiteral("form_flup"));
  Quillpad* w = Make();
  ASSERT_EQ(w->trialRecordListWidget->count(), 2);
  EXPECT_EQ(w->projectComboBox->currentText(), QStringLiteral("Study One"));
  w->resize(1300, 700);
  w->show();
  QCoreApplication::processEvents();
  // The viewer stays hidden, and QSplitter hides the handle of a hidden widget, so two handles
  // take up space: one on each side of the reader.
  const int handle = w->mainSplitter->handleWidth();
  // The available width is the splitter's less its two visible handles,
  // made divisible by four.
  int splitter = w->mainSplitter->width();
  if ((splitter - 2 * handle) % 4 != 0) {
    // Widens the window by what is missing to the next multiple of four. A splitter of 1298 with
    // handles of 10 leaves 1278, remainder 2, so the window grows by 2.
    w->resize(w->width() + 4 - (splitter - 2 * handle) % 4, 700);
    QCoreApplication::processEvents();
    splitter = w->mainSplitter->width();
  }
  const int width = splitter - 2 * handle;
  ASSERT_EQ(width % 4, 0);
  // The simulated screen gets the width left for the panels, so the table's quarter, half and
  // quarter add up to exactly that. With another sum the splitter would rescale the sizes and the
  // borders would shift.
  TestScreen::screen = Screen(width);
  w->showPanels(true, false, true);
  QCoreApplication::processEvents();
  const QImage shot = w->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QPoint origin = w->mainSplitter->mapTo(w, QPoint(0, 0));
  // Half-way down the splitter a single row of pixels crosses all visible panels and both handles.
  const int y = origin.y() + w->mainSplitter->height() / 2;
  auto at = [&](int x) { return QColor(shot.pixel(origin.x() + x, y)); };
  // For a width of 1280 and handles of 10 the borders are 320, 330, 970 and 980, and the
  // dictionary ends at 980 + 320 = 1300, the splitter's full width.
  const int recordEnd = width / 4;                   // record panel [0, W/4)
  const int readerStart = recordEnd + handle;        // reader [W/4 + h, W/4 + h + W/2)
  const int readerEnd = readerStart + width / 2;
  const int dictStart = readerEnd + handle;          // dictionary [.., W)
  // The samples sit on the first or last pixel of a panel, so a border that is off by one pixel
  // would pick up the handle's colour and fail.
  const QColor record = at(recordEnd - 1);
  const QColor reader = at(readerStart);
  const QColor dictionary = at(dictStart);
  EXPECT_EQ(record, QColor(0x44, 0x44, 0x44));
  EXPECT_EQ(at(1), record);
  EXPECT_EQ(dictionary, QColor(245, 245, 245));
  EXPECT_EQ(at(splitter - 1), dictionary);
  EXPECT_NE(reader, record);
  EXPECT_NE(reader, dictionary);
  // The same colour at both ends of the reader shows that it covers its whole half and that no
  // panel overlaps its right edge.
  EXPECT_EQ(at(readerEnd - 1), reader);
  // The handles between differ from the panels beside them.
  EXPECT_NE(at(recordEnd), record);
  EXPECT_NE(at(dictStart - 1), dictionary);
  // The widgets' own widths are compared too, since pixels alone would not tell a panel from a
  // neighbour painted in the same colour.
  EXPECT_EQ(w->recordSplitter->width(), width / 4);
  EXPECT_EQ(w->reader->width(), width / 2);
  EXPECT_EQ(w->dictWidget->width(), width / 4);
}

}  // namespace
