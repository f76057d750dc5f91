/*
 * Tests the system handler, the scaling helpers and the host-aware dialogs against real Qt widgets
 * and a running event loop. A base fixture starts the application and obtains the handler through
 * the installed factory; a derived one adds a window that plays the host around the reader's
 * control. Calls that block, such as tracking a menu or running a box, are driven by zero-delay
 * timers queued beforehand, which fire inside the nested loop, inspect the open widget and close
 * it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

using TestReader = RF_TestReader;

// Gives each test a fresh application, reader and handler. The handler is borrowed from the
// reader, so it must not be used once the reader is gone.
class SystemHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RF_EnsureTestApplication();
    ASSERT_TRUE(home.IsValid());
    app = RF_StartApp("MORROW", "VellumReader", home.Root());
    reader = std::make_unique<TestReader>();
    // Comes before the first GetSystemHandler() call, because the reader creates its handler
    // through the factory on first use.
    RF_InstallSystemHandler();
    handler = reader->GetSystemHandler();
    ASSERT_NE(handler, nullptr);
  }
  void TearDown() override {
    // The reader goes first, while the application it was created under still exists.
    reader.reset();
    // The factory is process-wide, so it is cleared here and does not reach into the next test.
    RF_SetSystemHandlerFactory(nullptr);
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Runs the event loop until the condition holds or 5 s passed.
  template <typename Condition>
  static bool Wait(Condition condition) {
    // The condition is tested before the loop starts, every 5 ms while it runs, and once more at
    // the end, so a timeout returns false unless the condition has just become true.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (condition()) loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!condition()) loop.exec();
    return condition();
  }

  RF_TestHome home;
  CRF_App* app = nullptr;
  std::unique_ptr<TestReader> reader;
  IRF_SystemHandler* handler = nullptr;
};

// Records the bounding rectangle of each paint event, which lets a test see exactly what a repaint
// request covered.
class PaintRecorder : public QWidget {
 public:
  QList<QRect> painted;

 protected:
  void paintEvent(QPaintEvent* event) override { painted.append(event->rect()); }
};

TEST_F(SystemHandlerTest, InvalidateRepaintsTheRectangleWithoutItsRightAndBottomEdges) {
  EXPECT_EQ(handler->GetWidget(), reader.get());
  EXPECT_EQ(reader->GetSystemHandler(), handler);
  PaintRecorder widget;
  widget.resize(100, 100);
  widget.show();
  ASSERT_TRUE(Wait([&] { return !widget.painted.isEmpty(); }));
  // Drops the full paint from showing the widget, so the first entry afterwards comes from
  // Invalidate.
  widget.painted.clear();
  handler->Invalidate(&widget, 10, 20, 30, 40);
  ASSERT_TRUE(Wait([&] { return !widget.painted.isEmpty(); }));
  // A QRect built from two points includes both, so 10 to 29 is the 20 pixels that the exclusive
  // edge 30 leaves.
  EXPECT_EQ(widget.painted.first(), QRect(QPoint(10, 20), QPoint(29, 39)));
}

TEST_F(SystemHandlerTest, ClipboardAndCoordinates) {
  handler->SetClipboardText(nullptr, vl_widestring(u"copied \u00e9"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied \u00e9"));
  EXPECT_EQ(std::u16string(handler->GetClipboardText(nullptr).c_str()), u"copied \u00e9");
  handler->SetClipboardText(nullptr, vl_widestring());
  // Setting an empty text reads back as a string whose data pointer is null.
  EXPECT_EQ(handler->GetClipboardText(nullptr).string_data(), nullptr);
  QWidget top;
  top.move(50, 60);
  top.resize(200, 200);
  top.show();
  int x = 5, y = 7;
  handler->ClientToScreen(&top, x, y);
  EXPECT_EQ(QPoint(x, y), top.mapToGlobal(QPoint(5, 7)));
  // Reuses the converted x and y, so the second call has to undo the first and return to 5, 7.
  handler->ScreenToClient(&top, x, y);
  EXPECT_EQ(QPoint(x, y), QPoint(5, 7));
}

TEST_F(SystemHandlerTest, CursorsGoToTheActiveDocumentsView) {
  QWidget view;
  handler->SetCursor(4);  // no document: nothing happens
  auto* document = new CRF_Document(reader.get());
  // The index is still negative or out of range until the next line, so the document is appended
  // before it becomes current.
  reader->documents.append(document);
  reader->currentDocument = 0;
  handler->SetCursor(4);  // no view yet
  document->primaryViewWidget = &view;
  struct Case {
    int kind;
    Qt::CursorShape shape;
  } cases[] = {{4, Qt::IBeamCursor},      {6, Qt::CrossCursor},      {8, Qt::PointingHandCursor},
               {9, Qt::SizeVerCursor},    {10, Qt::SizeHorCursor},   {11, Qt::SizeFDiagCursor},
               {12, Qt::SizeBDiagCursor}, {13, Qt::SizeAllCursor},   {3, Qt::ArrowCursor},
               {5, Qt::ArrowCursor},      {99, Qt::ArrowCursor}};
  for (const Case& c : cases) {
    // The wait cursor is none of the expected shapes, so a case passes only when SetCursor really
    // changed the cursor.
    view.setCursor(Qt::WaitCursor);
    handler->SetCursor(c.kind);
    EXPECT_EQ(view.cursor().shape(), c.shape) << c.kind;
  }
  // The hands are the handler's own cursors (the programs load them from their resources).
  QPixmap open(4, 4), closed(6, 6);
  open.fill(Qt::red);
  closed.fill(Qt::blue);
  // A second handler on the same reader, independent of the one the reader made. Both hands report
  // the bitmap shape, so the pixmap sizes 4 and 6 tell them apart.
  CRF_WindowsSystemHandler own(reader.get(), QCursor(open, 2, 2), QCursor(closed, 3, 3));
  own.SetCursor(1);
  EXPECT_EQ(view.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(view.cursor().pixmap().size(), QSize(4, 4));
  own.SetCursor(2);
  EXPECT_EQ(view.cursor().pixmap().size(), QSize(6, 6));
  EXPECT_EQ(view.cursor().hotSpot(), QPoint(3, 3));
}

// The counter runs -1, 0, 1, 0. Ending at 0 matters because it is process-wide and would carry
// over into later tests.
TEST_F(SystemHandlerTest, CursorDisplayCounterHidesBelowZero) {
  EXPECT_EQ(handler->ShowCursor(false), -1);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  EXPECT_EQ(handler->ShowCursor(true), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(handler->ShowCursor(true), 1);
  EXPECT_EQ(handler->ShowCursor(false), 0);
  EXPECT_EQ(handler->Beep(0), 1);
}

TEST_F(SystemHandlerTest, MenusSeparatorsRefusedIdsAndSelection) {
  EXPECT_FALSE(handler->AppendMenuItem(nullptr, 1, vl_widestring(u"x")));
  EXPECT_EQ(handler->TrackPopupMenu(nullptr, 0, 0, nullptr), 0);
  handler->DestroyMenu(nullptr);
  RF_PopupMenu* menu = handler->CreatePopupMenu();
  EXPECT_TRUE(handler->AppendMenuItem(menu, 7, vl_widestring(u"Seven")));
  // Id 0 adds the separator, so the list becomes 7, 0, 9; the refused -1 below leaves it at three
  // items.
  EXPECT_TRUE(handler->AppendMenuItem(menu, 0, vl_widestring()));
  EXPECT_TRUE(handler->AppendMenuItem(menu, 9, vl_widestring(u"Nine")));
  EXPECT_FALSE(handler->AppendMenuItem(menu, -1, vl_widestring(u"Refused")));
  EXPECT_TRUE(handler->EnableMenuItem(menu, 7, false));
  // No item has id 8, so the call reports false and changes nothing.
  EXPECT_FALSE(handler->EnableMenuItem(menu, 8, false));
  EXPECT_FALSE(handler->EnableMenuItem(menu, -1, true));
  ASSERT_EQ(menu->items.size(), 3);

  // Cancelled with Escape: 0, and no menu window left.
  QStringList seen;
  // Queued before TrackPopupMenu blocks, so it runs inside the menu's event loop, when the pop-up
  // is active.
  QTimer::singleShot(0, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    seen << popup->objectName();
    const auto actions = popup->actions();
    // Collects the count 3, then 1 because the second action is a separator, then 0 because item 7
    // was disabled.
    seen << QString::number(actions.size()) << QString::number(actions.at(1)->isSeparator())
         << QString::number(actions.at(0)->isEnabled());
    // CMW_Menu answers Escape by hiding itself. That ends exec() without an action, so the tracked
    // result is 0.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popup, &escape);
  });
  EXPECT_EQ(handler->TrackPopupMenu(menu, 10, 10, nullptr), 0);
  EXPECT_EQ(seen, QStringList({"FrameMenu", "3", "1", "0"}));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QCoreApplication::processEvents();
  // The tracked menu is a local object of TrackPopupMenu, so no top-level widget may still carry
  // its name.
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_NE(widget->objectName(), "FrameMenu");

  // Chosen: the id of the item at the action's position.
  QTimer::singleShot(0, [] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    // Action 2 is "Nine". Return triggers the active action, and index 2 in the item list maps
    // back to id 9.
    popup->setActiveAction(popup->actions().at(2));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(popup, &enter);
  });
  EXPECT_EQ(handler->TrackPopupMenu(menu, 10, 10, nullptr), 9);
  handler->DestroyMenu(menu);
}

// The timer callbacks receive just an id and capture nothing, so their counters and the handler to
// call live in globals. The test resets them before starting its timers.
int g_selfKills = 0;
int g_otherTicks = 0;
IRF_SystemHandler* g_handler = nullptr;

TEST_F(SystemHandlerTest, TimersRunOnTheEventLoopAndStopWhenKilled) {
  g_handler = handler;
  g_selfKills = 0;
  g_otherTicks = 0;
  // Kills its own timer from within its timeout, the case for which KillTimer defers deleting the
  // QTimer.
  const int32_t self = handler->SetTimer(1, [](int32_t id) {
    ++g_selfKills;
    g_handler->KillTimer(id);
  });
  const int32_t other = handler->SetTimer(1, [](int32_t) { ++g_otherTicks; });
  EXPECT_NE(self, 0);
  EXPECT_NE(other, 0);
  EXPECT_NE(self, other);
  // Five ticks of the other 1 ms timer give the first one time to fire again, had its kill not
  // worked; its count must still be 1.
  ASSERT_TRUE(Wait([] { return g_otherTicks >= 5; }));
  EXPECT_EQ(g_selfKills, 1);
  handler->KillTimer(other);
  const int ticks = g_otherTicks;
  // Runs the loop for 30 ms, long enough for a live 1 ms timer to tick many times, and then
  // expects the count unchanged.
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(g_otherTicks, ticks);
  handler->KillTimer(12345);  // unknown: nothing
}

TEST_F(SystemHandlerTest, LocalTimeAndDpiScaling) {
  const RF_SystemTime now = handler->GetLocalTime();
  const QDateTime local = QDateTime::currentDateTime();
  EXPECT_EQ(now.year, local.date().year());
  // A month taken straight from the C library would be 0 in January and fail here.
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  // 144 / 96 is 1.5, so 100 by 50 becomes 150 by 75.
  EXPECT_EQ(RF_ScaleSizeByDpiFor(QSize(100, 50), 144, 144, 1.0, 1.0), QSize(150, 75));
  EXPECT_EQ(RF_ScaleSizeByDpiFor(QSize(3, 1), 96, 96, 1.5, 2.5), QSize(5, 3));  // 4.5 and 2.5 round up
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  // A width of 96 scales to the DPI itself. The expected value leaves out the application's scale,
  // so it relies on that being 1.
  EXPECT_EQ(RF_ScaleSizeByDpi(QSize(96, 96)).width(), static_cast<int>(std::round(dpi)));
  QWidget widget;
  widget.setGeometry(10, 20, 96, 48);
  RF_ScaleWidgetByDpi(&widget);
  EXPECT_EQ(widget.width(), static_cast<int>(std::round(96 * dpi / 96.0)));
}

TEST_F(SystemHandlerTest, FitToScreenPlacesOverTheParentInTheHostedClient) {
  QWidget parent;
  parent.setGeometry(100, 100, 1100, 500);
  parent.show();
  QWidget dialog(&parent, Qt::Dialog);
  dialog.resize(220, 100);
  // The application is not hosted yet, so this call leaves the dialog where it is, and its
  // position serves as the reference.
  RF_FitWidgetToScreen(&dialog);
  const QPoint before = dialog.pos();
  app->hosted = 1;
  RF_FitWidgetToScreen(&dialog);
  const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
  // (1100 - 220) * 5 / 11 is 400 and (500 - 100) * 2 / 5 is 160; the sizes divide evenly, so no
  // rounding hides a wrong ratio.
  EXPECT_EQ(dialog.pos(), QPoint(origin.x() + (1100 - 220) * 5 / 11, origin.y() + (500 - 100) * 2 / 5));
  EXPECT_NE(dialog.pos(), before);
}

// ---- message boxes and the host window ----------------------------------

class HostedBoxTest : public SystemHandlerTest {
 protected:
  void SetUp() override {
    // Must run first, since it creates the application and the reader used below.
    SystemHandlerTest::SetUp();
    app->hosted = 1;
    hostWindow = std::make_unique<QWidget>();
    hostWindow->resize(400, 300);
    control = new QWidget(hostWindow.get());
    // With the hosted flag set and a main widget present, RF_GetHostWindow() climbs from this
    // control to hostWindow.
    reader->mainWidget = control;
  }
  void TearDown() override {
    // Resetting hostWindow deletes the control as its child, so the reader's pointer is cleared
    // before that, and the reader itself is destroyed last.
    reader->mainWidget = nullptr;
    hostWindow.reset();
    SystemHandlerTest::TearDown();
  }
  std::unique_ptr<QWidget> hostWindow;  // the browser window around the reader control
  QWidget* control = nullptr;
};

TEST_F(HostedBoxTest, ABoxDisablesTheHostUntilItHidesOrDies) {
  {
    // The constructor alone disables the host. The box sits below the disabled window, yet it is a
    // window of its own and is enabled explicitly.
    CMW_MessageBox box(reader.get(), control);
    EXPECT_FALSE(hostWindow->isEnabled());
    EXPECT_TRUE(box.isEnabled());
  }  // destroyed without being shown
  EXPECT_TRUE(hostWindow->isEnabled());
  // A box reports itself as modal when it is shown, so one that never was leaves the application's
  // modal state alone.
  EXPECT_FALSE(app->IsAppModal());

  // Runs once the warning's exec() loop has started; the click at its end closes the box and lets
  // the call return Cancel.
  QTimer::singleShot(0, [this] {
    EXPECT_FALSE(hostWindow->isEnabled());
    EXPECT_TRUE(app->IsAppModal());
    QWidget* active = QApplication::activeModalWidget();
    ASSERT_NE(active, nullptr);
    auto* box = qobject_cast<QMessageBox*>(active);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->styleSheet(), "QPushButton{min-width:4em;}");
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "Ok");
    EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), "Cancel");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(RF_MessageBoxWarning(reader.get(), "Title", "Text", QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel),
            QMessageBox::Cancel);
  // Closing the box has enabled the host and ended the modal state by the time the call returns.
  EXPECT_TRUE(hostWindow->isEnabled());
  EXPECT_FALSE(app->IsAppModal());

  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // The question passes no default button; RF_MessageBoxQuestion supplies Yes itself.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "No");
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(RF_MessageBoxQuestion(reader.get(), "Q", "?"), QMessageBox::No);
  EXPECT_TRUE(hostWindow->isEnabled());
}

TEST_F(HostedBoxTest, AHostAlreadyDisabledIsLeftDisabled) {
  hostWindow->setEnabled(false);
  {
    CMW_MessageBox box(reader.get(), control);
    // The box did not disable the host, so it holds no pointer to it and its destructor leaves the
    // host as it was.
    EXPECT_EQ(box.DisabledHost(), nullptr);
  }
  EXPECT_FALSE(hostWindow->isEnabled());
  hostWindow->setEnabled(true);
  app->hosted = 0;  // a stand-alone reader has no host to disable
  CMW_MessageBox box(reader.get(), control);
  EXPECT_TRUE(hostWindow->isEnabled());
}

TEST_F(HostedBoxTest, FileAndColourDialogsDisableTheHostWhileOpen) {
  // Forces Qt's own dialogs. They are widgets, so the timer callback can find them as the active
  // modal widget and reject them.
  app->nativeDialogsInHost = 0;
  struct Seen {
    // The starting values are the opposite of what the test expects for the open dialog, so a
    // callback that never ran would fail the checks.
    bool hostEnabled = true;
    bool ownDialog = false;
    QWidget* parent = nullptr;
  };
  // Must be called before the blocking dialog call. It writes through the pointer while the dialog
  // is open, so the record has to outlive that call.
  auto cancelNext = [this](Seen* seen) {
    QTimer::singleShot(0, [this, seen] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen->hostEnabled = hostWindow->isEnabled();
      if (auto* files = qobject_cast<QFileDialog*>(dialog))
        seen->ownDialog = files->testOption(QFileDialog::DontUseNativeDialog);
      seen->parent = dialog->parentWidget();
      // Rejecting ends the dialog's loop, which gives an empty path or, for the colour dialog, an
      // invalid colour.
      dialog->reject();
    });
  };
  Seen open, save, color;
  cancelNext(&open);
  EXPECT_TRUE(RF_GetOpenFileName(reader.get(), "Open", home.Root(), "PDF (*.pdf)").isEmpty());
  EXPECT_TRUE(hostWindow->isEnabled());
  EXPECT_FALSE(open.hostEnabled);
  EXPECT_TRUE(open.ownDialog);  // hosted without native dialogs: the toolkit's own
  EXPECT_EQ(open.parent, control);
  cancelNext(&save);
  QString filter;
  EXPECT_TRUE(RF_GetSaveFileName(reader.get(), "Save", home.Root(), "PDF (*.pdf)", &filter).isEmpty());
  EXPECT_FALSE(save.hostEnabled);
  EXPECT_TRUE(hostWindow->isEnabled());
  cancelNext(&color);
  EXPECT_FALSE(RF_ChooseColor(Qt::red, reader.get()).isValid());
  EXPECT_FALSE(color.hostEnabled);
  EXPECT_TRUE(hostWindow->isEnabled());
}

TEST_F(HostedBoxTest, ClosingPopupsClosesTheOpenMenu) {
  CMW_Menu menu(reader.get());
  menu.addAction("One");
  // popup() returns at once, unlike exec(), so the test waits for the menu to become the active
  // pop-up.
  menu.popup(QPoint(5, 5));
  ASSERT_TRUE(Wait([] { return QApplication::activePopupWidget() != nullptr; }));
  RF_ClosePopupWidgets();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_FALSE(menu.isVisible());
  RF_ClosePopupWidgets();  // nothing open: nothing happens
}

TEST_F(HostedBoxTest, MenuKeysClose) {
  for (int key : {Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Back}) {
    // A new menu for each key, so one closing cannot count for the next.
    CMW_Menu menu(reader.get());
    EXPECT_EQ(menu.objectName(), "FrameMenu");
    menu.addAction("One");
    menu.popup(QPoint(5, 5));
    ASSERT_TRUE(Wait([&] { return menu.isVisible(); }));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // Sends the key straight to the menu, so the result does not depend on which window has the
    // focus.
    QApplication::sendEvent(&menu, &press);
    EXPECT_TRUE(press.isAccepted()) << key;
    EXPECT_TRUE(Wait([&] { return !menu.isVisible(); })) << key;
  }
}

TEST_F(HostedBoxTest, ReturnChoosesTheActiveItemOfTheMenu) {
  CMW_Menu menu(reader.get());
  QAction* one = menu.addAction("One");
  bool chosen = false;
  QObject::connect(one, &QAction::triggered, [&] { chosen = true; });
  menu.popup(QPoint(5, 5));
  ASSERT_TRUE(Wait([&] { return menu.isVisible(); }));
  // Return acts on the active item, and a menu opened with popup() has none until one is set.
  menu.setActiveAction(one);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // CMW_HandlePopupKey() returns false for Return, so the event reaches QMenu, which triggers the
  // item.
  QApplication::sendEvent(&menu, &press);
  EXPECT_TRUE(Wait([&] { return chosen; }));
}

}  // namespace
