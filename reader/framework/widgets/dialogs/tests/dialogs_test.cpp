/*
 * Checks scaling, the host lock, pop-up tracking and keys, the page-jump form and the tree. The
 * DialogsTest fixture puts a recording layer in place of the real window calls, so the lock's work
 * can be compared as text, and restores the default layer before the reader and the application
 * go. Events are mostly sent straight to the widgets, which spares the tests a real change of
 * activation. Two global lists collect log messages and modal states, and the test that reads them
 * clears them first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_host_window.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"
#include "reader/framework/widgets/dialogs/tests/dialog_test_support.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

// Records every window call; window 0x1234 hosts the reader under root 0xABCD.
class RecordingHostWindows final : public IMW_HostWindows {
 public:
  // With hosted set to null a real reader has no host. A null reader would then match, but
  // CMW_HostLock does not ask the layer about one.
  quintptr HostWindowOf(CRF_Reader* reader) override { return reader == hosted ? 0x1234 : 0; }
  quintptr GetRootAncestor(quintptr window) override { return window == 0x1234 ? 0xABCD : window; }
  void EnableWindow(quintptr window, bool enable) override {
    // The handle is written as lower-case hex without padding, so disabling the root reads
    // "EnableWindow(0xabcd,0)".
    calls << QStringLiteral("EnableWindow(0x%1,%2)").arg(window, 0, 16).arg(enable ? 1 : 0);
    // The state is kept because Unlock asks for it and calls EnableWindow only on a disabled root.
    if (window == 0xABCD) rootEnabled = enable;
  }
  bool IsWindowEnabled(quintptr window) override { return window != 0xABCD || rootEnabled; }
  CRF_Reader* hosted = nullptr;
  bool rootEnabled = true;
  QStringList calls;
};

QStringList g_messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

QStringList g_modal;
// The states are stored as text so that a whole sequence can be compared with one list.
void ModalHook(void*, int modal) { g_modal << QString::number(modal); }

class DialogsTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    ReaderAppTest::SetUp();
    // The reader exists only after the base SetUp, so the layer is filled in here.
    layer.hosted = reader.get();
    CMW_SetHostWindows(&layer);
  }
  void TearDown() override {
    // The layer is a member of this fixture, so the global pointer must let go of it before the
    // fixture dies.
    CMW_SetHostWindows(nullptr);
    ReaderAppTest::TearDown();
  }
  // The main log as written so far.
  static QString MainLog() {
    QFile file(RF_GetLogDir() + "/" + RF_GetApp()->logFileName);
    // A log that cannot be opened reads as empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  RecordingHostWindows layer;
};

// The function is pure, so the table needs neither the fixture nor an application.
TEST(ScaleLength, TableOverDpiAndFactors) {
  struct Case {
    double length, dpi, factor;
    CMW_Rounding rounding;
    int expected;
  } cases[] = {
      // Date and time pickers cut toward zero.
      {390.6, 96, 1, CMW_Rounding::Trunc, 390},
      {390.6, 144, 1, CMW_Rounding::Trunc, 585},    // 585.9
      {390.6, 96, 1.25, CMW_Rounding::Trunc, 488},  // 488.25
      {390.6, 144, 1.25, CMW_Rounding::Trunc, 732}, // 732.375
      {57.6, 96, 1.25, CMW_Rounding::Trunc, 72},    // a decimal 72, not 71.999...
      {21.6, 144, 1, CMW_Rounding::Trunc, 32},      // 32.4
      {68.4, 144, 1.25, CMW_Rounding::Trunc, 128},  // 128.25
      // Choice and password pop-ups round halves away from zero.
      {57, 144, 1, CMW_Rounding::HalfAway, 86},     // 85.5
      {57, 96, 1.25, CMW_Rounding::HalfAway, 71},   // 71.25
      {220, 144, 1.25, CMW_Rounding::HalfAway, 413},// 412.5
      {30, 144, 1.25, CMW_Rounding::HalfAway, 56},  // 56.25
      {268, 144, 1, CMW_Rounding::HalfAway, 402},
      {36, 96, 1.25, CMW_Rounding::HalfAway, 45},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMW_ScaleLength(c.length, c.dpi, c.factor, c.rounding), c.expected)
        << c.length << " at " << c.dpi << " x " << c.factor;
}

TEST_F(DialogsTest, ScreenScalingUsesTheApplicationFactors) {
  // The DPI is read from the screen, so the expected values hold on any display.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  // 1.25 is exact in binary, so the float factor equals the double passed to CMW_ScaleLength
  // below.
  app->scaleX = 1.25f;
  EXPECT_EQ(CMW_ScaleX(100, CMW_Rounding::Trunc), CMW_ScaleLength(100, dpi, 1.25, CMW_Rounding::Trunc));
  // Worked out by hand as a second check: 100 x 1.25 is 125, which stays 125 on a 96-DPI screen.
  EXPECT_EQ(CMW_ScaleX(100, CMW_Rounding::Trunc), static_cast<int>(125 * dpi / 96));
  app->scaleX = 1.0f;
}

TEST_F(DialogsTest, HostLockOfEveryDialogClass) {
  for (int kind = 0; kind < 2; ++kind) {
    // The recorder is shared by both rounds, so it is emptied to let the counts start from zero.
    layer.calls.clear();
    std::unique_ptr<QWidget> dialog;
    if (kind == 0)
      dialog = std::make_unique<CMW_Dialog>(reader.get(), nullptr);
    else
      dialog = std::make_unique<CMW_InputDialog>(reader.get(), nullptr);
    // Construction alone has disabled the root; the dialog is never shown in this test.
    EXPECT_EQ(layer.calls, QStringList{"EnableWindow(0xabcd,0)"});
    EXPECT_FALSE(layer.rootEnabled);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog.get(), &deactivate);
    EXPECT_TRUE(layer.rootEnabled);
    // The two calls are the disable from the constructor and the enable from the deactivation.
    EXPECT_EQ(layer.calls.size(), 2);
    // A second deactivation finds the root enabled and leaves it.
    QApplication::sendEvent(dialog.get(), &deactivate);
    EXPECT_EQ(layer.calls.size(), 2);
    dialog.reset();
    // The deactivation cleared ownsDisable, so the destructor adds no third call.
    EXPECT_EQ(layer.calls.size(), 2);
  }
  const QString log = MainLog();
  EXPECT_TRUE(log.contains("CMW_Dialog::EnableWindow(activex_win_id:0x00001234, ancestor_hwnd:0x0000abcd)")) << log.toStdString();
  EXPECT_TRUE(log.contains("CMW_InputDialog::EnableWindow(activex_win_id:0x00001234, ancestor_hwnd:0x0000abcd)"));
  // The unlock line carries the fixed name CMW_Dialog for both classes; only the lock line uses
  // the class name passed in.
  EXPECT_TRUE(log.contains("CMW_Dialog::DisableEnableWindow(activex_win_id:0x00001234, ancestor_hwnd:0x0000abcd)"));
}

TEST_F(DialogsTest, NeverShownDialogGivesTheHostBack) {
  {
    CMW_Dialog dialog(reader.get(), nullptr);
    EXPECT_FALSE(layer.rootEnabled);
  }
  // The destructor did this without any window event having been sent.
  EXPECT_TRUE(layer.rootEnabled);
  // Shown and hidden without losing activation.
  CMW_InputDialog input(reader.get(), nullptr);
  EXPECT_FALSE(layer.rootEnabled);
  input.show();
  // Only the Hide event can free the root here, as input is still alive at the check that follows.
  input.hide();
  EXPECT_TRUE(layer.rootEnabled);
}

TEST_F(DialogsTest, NullReaderOrNoHostSkipsTheLock) {
  layer.hosted = nullptr;
  { CMW_Dialog dialog(reader.get(), nullptr); }
  { CMW_Dialog dialog(nullptr, nullptr); }
  EXPECT_TRUE(layer.calls.isEmpty());
  // The searched text is also part of "DisableEnableWindow", so this covers the lock line and the
  // unlock line.
  EXPECT_FALSE(MainLog().contains("EnableWindow"));
}

// The default layer on a hosted reader: the top-level window around the
// reader's widget is disabled and enabled as a Qt widget.
TEST_F(DialogsTest, QtHostWindowOfAHostedReader) {
  // Null brings the default Qt layer back, so real widgets are switched in this test.
  CMW_SetHostWindows(nullptr);
  QWidget host;
  auto* control = new QWidget(&host);
  reader->mainWidget = control;
  app->hosted = 1;
  {
    CMW_Dialog dialog(reader.get(), nullptr);
    // The lock climbs from control to its top-level window, so the outer widget is the one
    // disabled.
    EXPECT_FALSE(host.isEnabled());
    EXPECT_TRUE(dialog.isEnabled());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&dialog, &deactivate);
    EXPECT_TRUE(host.isEnabled());
  }
  {
    CMW_InputDialog input(reader.get(), control);  // parented inside the host
    EXPECT_FALSE(host.isEnabled());
    // An input dialog is a window of its own even with a parent, so Lock enables it again after
    // disabling the host around it.
    EXPECT_TRUE(input.isEnabled());
  }
  EXPECT_TRUE(host.isEnabled());
  {
    CMW_MessageBox box(reader.get(), nullptr);
    EXPECT_FALSE(host.isEnabled());
  }
  EXPECT_TRUE(host.isEnabled());
  // Not hosted: no host window.
  app->hosted = 0;
  { CMW_Dialog dialog(reader.get(), nullptr); }
  EXPECT_TRUE(host.isEnabled());
  // control dies with host at the end of this body while the reader lives on until TearDown, so
  // the pointer is cleared first.
  reader->mainWidget = nullptr;
}

TEST_F(DialogsTest, ShownPopupsReachTheModalHook) {
  g_modal.clear();
  g_messages.clear();
  app->SetModalHook(&ModalHook, nullptr);
  QtMessageHandler previous = qInstallMessageHandler(&Capture);
  {
    // A null reader skips the host lock and leaves only the pop-up tracking to be tested.
    CMW_Dialog first(nullptr, nullptr);
    QMenu second;
    // A plain QMenu has no event override of the family, so the tracker reports for it.
    CMW_PopupTracker::Install(&second);
    first.show();
    second.popup(QPoint(10, 10));
    EXPECT_TRUE(app->IsAppModal());
    first.hide();
    // Two shows and one hide leave two entries of 1. The 0 follows only when the last open pop-up
    // goes.
    EXPECT_EQ(g_modal, (QStringList{"1", "1"}));
    second.hide();
    EXPECT_EQ(g_modal, (QStringList{"1", "1", "0"}));
    // Shown again and not hidden, so the end of the block destroys the menu while it is still
    // open.
    second.popup(QPoint(10, 10));
  }
  // The destroyed pop-up left the list.
  EXPECT_FALSE(app->IsAppModal());
  qInstallMessageHandler(previous);
  app->SetModalHook(nullptr, nullptr);
  EXPECT_GE(g_messages.filter("CRF_App::IsAppModal()=").size(), 4);
  EXPECT_TRUE(g_messages.filter("CRF_App::IsAppModal()=false").size() >= 1);
}

TEST_F(DialogsTest, PopupKeys) {
  struct Case {
    int key;
    bool closes;
  } cases[] = {{Qt::Key_Escape, true}, {Qt::Key_Backspace, true}, {Qt::Key_Back, true},
               {Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_A, false}};
  for (const Case& c : cases) {
    // Each key gets a fresh menu, because a closing key hides the one it was tried on.
    QMenu menu;
    menu.addAction("x");
    menu.popup(QPoint(0, 0));
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    // The result tells whether the key closed the menu; for the other keys the menu stays visible.
    EXPECT_EQ(CMW_HandlePopupKey(&menu, &press), c.closes) << c.key;
    EXPECT_EQ(menu.isVisible(), !c.closes) << c.key;
  }
}

TEST_F(DialogsTest, ValueInputDialogChecksTheRangeAsTyped) {
  CMW_ValueInputDialog dialog(nullptr, 10, nullptr);
  QLineEdit* edit = dialog.GetLineEdit();
  const auto colour = [&] { return edit->palette().color(QPalette::Text); };
  struct Step {
    const char* text;
    QColor colour;
    int value;
  } steps[] = {{"0", Qt::red, 0}, {"10", Qt::black, 10}, {"11", Qt::red, 11}};
  for (const Step& step : steps) {
    edit->clear();
    // The text is typed and not set, because only user edits reach the slot that checks the range.
    QTest::keyClicks(edit, step.text);
    EXPECT_EQ(colour(), step.colour) << step.text;
    EXPECT_EQ(dialog.GetValue(), step.value) << step.text;
  }
  // Clearing changes neither colour nor value.
  edit->selectAll();
  // Deleting the selection is a user edit too, but it leaves an empty text, so the red and the 11
  // of the last step stay.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(colour(), QColor(Qt::red));
  EXPECT_EQ(dialog.GetValue(), 11);
  // Letters do not get past the validator.
  QTest::keyClicks(edit, "a");
  EXPECT_EQ(edit->text(), QString());
  // Return accepts whatever the value.
  QTest::keyClicks(edit, "99");
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DialogsTest, ValueInputDialogForm) {
  // The design lengths, scaled by the screen's DPI and rounded half away.
  const double fx = QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0;
  const double fy = QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0;
  // At 144 DPI the factor is 1.5, so 174 x 86 is expected as 261 x 129.
  const auto size = [&](int w, int h) { return QSize(std::lround(w * fx), std::lround(h * fy)); };
  CMW_ValueInputDialog dialog(nullptr, 10, nullptr);
  EXPECT_EQ(dialog.size(), size(174, 86));
  auto* root = dialog.findChild<QWidget*>("__tabula_dialog_root_widget__");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->minimumSize(), size(172, 84));
  EXPECT_EQ(root->maximumSize(), size(172, 84));
  EXPECT_EQ(dialog.windowTitle(), "Jump Page");
  EXPECT_EQ(dialog.GetLineEdit()->placeholderText(), "Enter the page number");
  // The position is scaled like the size: at 144 DPI the corner 10, 24 moves to 15, 36.
  EXPECT_EQ(dialog.GetLineEdit()->geometry(),
            QRect(std::lround(10 * fx), std::lround(24 * fy), size(152, 30).width(), size(152, 30).height()));
  EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "Jump Page:");
}

TEST_F(DialogsTest, TreeWidgetTogglesItemsWithChildren) {
  CMW_TreeWidget tree;
  auto* parent = new QTreeWidgetItem(&tree, QStringList{"parent"});
  new QTreeWidgetItem(parent, QStringList{"child"});
  auto* leaf = new QTreeWidgetItem(&tree, QStringList{"leaf"});
  // Emitting the signal runs the handler directly, without showing the tree or aiming a click at a
  // row.
  emit tree.itemClicked(parent, 0);
  EXPECT_TRUE(parent->isExpanded());
  emit tree.itemClicked(parent, 0);
  EXPECT_FALSE(parent->isExpanded());
  emit tree.itemClicked(leaf, 0);
  EXPECT_FALSE(leaf->isExpanded());
}

}  // namespace
