/*
 * Runs the password, choice, time and date pop-ups as live widgets and checks what they report,
 * how large they are and which keys close them. The fixture swaps in a clock made of two globals
 * and a navigator that writes its calls down as strings, so results such as "14:03:09" and "jump
 * 64 next" are exact. Modal runs go through Exec, which queues the user's action before the menu
 * blocks; tests that must look at an open pop-up call popup and send events themselves. Expected
 * sizes are computed here from screen dpi and application scale, apart from the widgets' own
 * scaling code.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "reader/framework/widgets/dialogs/tests/dialog_test_support.h"
#include "reader/framework/widgets/pickers/choice_dialog.h"
#include "reader/framework/widgets/pickers/date_dialog.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"
#include "reader/framework/widgets/pickers/mw_time_edit.h"
#include "reader/framework/widgets/pickers/signaturemenu.h"
#include "reader/framework/widgets/pickers/time_dialog.h"

namespace {

// The clock the pickers read: 2024-05-06 14:03:09 until a test moves it.
QDate g_today(2024, 5, 6);
QTime g_now(14, 3, 9);
// Reads the global on each call, so assigning g_today or g_now in the middle of a test changes
// what an already open picker sees at its next look at the clock.
QDate Today() { return g_today; }
QTime Now() { return g_now; }

// Stands in for the real field navigation. Calls are kept in order as text, with the annotation's
// address in decimal, so one list comparison covers the method, the target, the direction and the
// number of calls.
class RecordingNavigator final : public IMW_FieldNavigator {
 public:
  void JumpToTabWidget(CRF_Annot* annot, bool previous) override {
    calls << QStringLiteral("jump %1 %2").arg(quintptr(annot)).arg(previous ? "previous" : "next");
  }
  void GotoTabTarget(CRF_Annot* annot) override { calls << QStringLiteral("goto %1").arg(quintptr(annot)); }
  QStringList calls;
};

// A made-up address with no object behind it: the recorder prints it and MW_PickerKey tests it for
// null and passes it on. 0x40 is 64, hence "jump 64 next" and "goto 64" below. Code that
// dereferences the annotation can't be tested with it.
CRF_Annot* const kAnnot = reinterpret_cast<CRF_Annot*>(quintptr(0x40));

// Installs the fixed clock and the recording navigator around each test, on top of the application
// and reader that ReaderAppTest provides.
class PickersTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    ReaderAppTest::SetUp();
    // The clock lives in globals that outlast a test, and some tests move it, so it is set back
    // before each one.
    g_today = QDate(2024, 5, 6);
    g_now = QTime(14, 3, 9);
    MW_SetClock(&Today, &Now);
    MW_SetFieldNavigator(&navigator);
  }
  void TearDown() override {
    // The registered navigator is a member of this fixture. It has to be unregistered before the
    // fixture is destroyed, or the pickers would keep a dangling pointer.
    MW_SetFieldNavigator(nullptr);
    MW_SetClock(nullptr, nullptr);
    ReaderAppTest::TearDown();
  }
  static void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  quint32 nativeVirtualKey = 0) {
    // Sends a lone key press straight to the widget, whatever has the focus. The native virtual
    // key can be chosen as well, which the date picker's Tab handling depends on.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, nativeVirtualKey, 0);
    QApplication::sendEvent(widget, &press);
  }
  // Runs the menu with exec; the action runs once it is shown.
  template <typename Action>
  static void Exec(QMenu* menu, Action action) {
    // exec blocks in its own event loop, so the action must be queued first; the zero timer fires
    // inside that loop. If the action leaves the menu open, the hide ends exec, and a wrong result
    // shows up as a failed expectation rather than a hang.
    QTimer::singleShot(0, menu, [menu, action] {
      action();
      if (menu->isVisible()) menu->hide();
    });
    menu->exec(QPoint(20, 20));
  }
  // Scaled design lengths, by hand: trunc or round half away.
  static int TruncX(double l) {
    // At 96 dpi and a scale of 1, 390.6 gives 390 and 64.8 gives 64. The added 1e-9 keeps a
    // product that floating point leaves a hair under a whole number from losing a pixel.
    return int(l * QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0 * RF_GetApp()->scaleX + 1e-9);
  }
  static int TruncY(double l) {
    return int(l * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0 * RF_GetApp()->scaleY + 1e-9);
  }
  static int RoundX(double l) {
    // lround takes halves away from zero. At 96 dpi and a scale of 1.25, a design width of 220
    // gives 275.
    return int(std::lround(l * QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0 * RF_GetApp()->scaleX));
  }
  static int RoundY(double l) {
    return int(std::lround(l * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0 * RF_GetApp()->scaleY));
  }
  RecordingNavigator navigator;
};

// ---- password pop-up ----------------------------------------------------------

TEST_F(PickersTest, PasswordPopupReturnAcceptsAndKeepsTheText) {
  // Set before the menu is built, since the size is checked right after construction. Only the
  // horizontal scale changes, so a mix-up of the two axes would show in the size.
  app->scaleX = 1.25f;
  signaturemenu menu(reader.get(), nullptr);
  EXPECT_EQ(menu.size(), QSize(RoundX(220), RoundY(120)));
  EXPECT_EQ(menu.objectName(), "FrameMenu");
  EXPECT_EQ(int(menu.lineEdit->inputMethodHints()), 0x10000);
  EXPECT_EQ(menu.lineEdit->echoMode(), QLineEdit::Password);
  Exec(&menu, [&] {
    QTest::keyClicks(menu.lineEdit, "pin4Seal");
    QTest::keyClick(menu.lineEdit, Qt::Key_Return);
  });
  EXPECT_TRUE(menu.accepted);
  EXPECT_FALSE(menu.isVisible());
  // The text must outlast the closing of the pop-up, because a caller reads it after exec has
  // returned.
  EXPECT_EQ(menu.lineEdit->text(), "pin4Seal");
  app->scaleX = 1.0f;
}

TEST_F(PickersTest, PasswordPopupClosingKeysLeaveItUnaccepted) {
  // A new menu for each key, so that an accepted flag or text from one round can't reach the next.
  for (int key : {int(Qt::Key_Escape), int(Qt::Key_Backspace), int(Qt::Key_Back)}) {
    signaturemenu menu(reader.get(), nullptr);
    Exec(&menu, [&] { Key(&menu, key); });
    EXPECT_FALSE(menu.accepted) << key;
    EXPECT_FALSE(menu.isVisible()) << key;
  }
}

// ---- choice pop-up --------------------------------------------------------------

TEST_F(PickersTest, ChoicePopupResults) {
  // Maps the shown text to the value that is reported. Preselection goes by value: "2" picks "B",
  // while "9" matches nothing and leaves "A", so Return then yields "1".
  const QMap<QString, QString> values{{"A", "1"}, {"B", "2"}};
  struct Case {
    QVector<QString> items;
    QString preselect;
    int key;             // 0: press the named button
    const char* button;  // "OK" or "Clean"
    bool accepted, cleaned;
    QString result;
  } cases[] = {
      {{"A", "B"}, "2", Qt::Key_Return, "", true, false, "2"},
      {{"A", "B"}, "2", Qt::Key_Enter, "", true, false, "2"},
      {{"A", "B"}, "9", Qt::Key_Return, "", true, false, "1"},  // no match: first stays
      {{"A", "C"}, "", 0, "", true, false, ""},                  // C has no value
      {{}, "", 0, "OK", true, false, ""},
      {{"A"}, "1", 0, "Clean", true, true, ""},
      {{"A"}, "1", Qt::Key_Escape, "", false, false, "1"},
      {{"A"}, "1", Qt::Key_Tab, "", false, false, "1"},
      {{"A"}, "1", Qt::Key_Backspace, "", false, false, "1"},
  };
  for (const Case& c : cases) {
    ChoiceDialog dialog(reader.get(), nullptr, nullptr, c.items, values);
    dialog.selectValue(c.preselect);
    // "C" has no entry in the map and so no value to select it by; it is chosen by index.
    // Accepting it must give an empty result, not the value of "A".
    if (c.items.size() == 2 && c.items[1] == "C") dialog.comboBox()->setCurrentIndex(1);
    Exec(&dialog, [&] {
      // A key of 0 means that a button is clicked instead, found by its text; an empty button name
      // stands for "OK".
      if (c.key)
        Key(&dialog, c.key);
      else
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
          if (button->text() == (c.button[0] ? c.button : "OK")) button->click();
    });
    EXPECT_EQ(dialog.accepted, c.accepted) << c.key << c.button;
    EXPECT_EQ(dialog.cleaned, c.cleaned) << c.key << c.button;
    // Rows that end unaccepted don't have their result compared, so the "1" in the Escape, Tab and
    // Backspace rows is not checked.
    if (dialog.accepted) {
      EXPECT_EQ(dialog.resultValue(), c.result) << c.key << c.button;
    }
  }
}

TEST_F(PickersTest, ChoicePopupSharedTextsAndListGeometry) {
  // "A" occurs twice, and both entries must carry "x", since the value is looked up by text and
  // not by position.
  ChoiceDialog dialog(reader.get(), nullptr, nullptr, {"A", "B", "A"}, {{"A", "x"}, {"B", "y"}});
  EXPECT_EQ(dialog.comboBox()->itemData(0).toString(), "x");
  EXPECT_EQ(dialog.comboBox()->itemData(2).toString(), "x");
  // The drop-down list is as wide as the whole pop-up (268), not as the narrower combo box (144).
  EXPECT_EQ(dialog.comboBox()->view()->width(), RoundX(268));
  EXPECT_EQ(dialog.comboBox()->size(), QSize(RoundX(144), RoundY(36)));
  EXPECT_EQ(dialog.size(), QSize(RoundX(268), RoundY(36)));
  const QModelIndex row = dialog.comboBox()->model()->index(1, 0);
  EXPECT_EQ(dialog.comboBox()->view()->itemDelegate()->sizeHint(QStyleOptionViewItem(), row),
            QSize(RoundX(240), RoundY(48)));
}

TEST_F(PickersTest, ChoicePopupClickOutsideLeavesItUnaccepted) {
  ChoiceDialog dialog(reader.get(), nullptr, nullptr, {"A"}, {{"A", "1"}});
  // The point is relative to the dialog, so negative coordinates lie outside its rectangle; the
  // press must close it without accepting.
  Exec(&dialog, [&] { QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(-50, -50)); });
  EXPECT_FALSE(dialog.accepted);
}

// ---- time picker ------------------------------------------------------------------

TEST_F(PickersTest, TimePickerResults) {
  struct Case {
    QString format;
    bool hour, minute, second, clean;
    QString result;
  } cases[] = {
      {"", false, false, false, false, "14:03:09"},
      {"HH:mm", false, false, false, false, "14:03"},
      {"", false, true, true, false, "14:UK:UK"},
      {"", true, false, false, false, "UK:03:09"},
      {"hh:mm", false, false, false, false, "14:03"},  // a 12-hour format keeps its hour
      {"h:mm:ss", true, false, false, false, "UK:03:09"},
      {"", false, false, false, true, ""},
  };
  // An empty format leaves the default "HH:mm:ss" in place. With minute and second checked,
  // 14:03:09 then becomes "14:UK:UK". The boxes are set without opening the UK row, as the result
  // depends on their state and not on their visibility.
  for (const Case& c : cases) {
    TimeDialog dialog(reader.get(), nullptr, nullptr);
    dialog.setFormat(c.format);
    dialog.hourBox()->setChecked(c.hour);
    dialog.minuteBox()->setChecked(c.minute);
    dialog.secondBox()->setChecked(c.second);
    Exec(&dialog, [&] {
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == (c.clean ? "Clean" : "OK")) button->click();
    });
    // Clean counts as accepted too. Callers tell it from OK by the cleaned flag and the empty
    // text.
    EXPECT_EQ(dialog.accepted, 1) << c.format.toStdString();
    EXPECT_EQ(dialog.cleaned, c.clean);
    EXPECT_EQ(dialog.resultText(), c.result) << c.format.toStdString();
  }
  TimeDialog shortForm(reader.get(), nullptr, nullptr);
  shortForm.setFormat("HH:mm");
  // Without an AM/PM marker Qt shows "hh" on the 24-hour clock, so the editor still displays 14
  // and not 02.
  EXPECT_EQ(shortForm.timeEdit()->displayFormat(), "hh:mm");
}

TEST_F(PickersTest, TimePickerKeysAndNavigation) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int accepted;
    QStringList calls;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, 0, {}},
      {Qt::Key_Back, Qt::NoModifier, 0, {}},
      {Qt::Key_Tab, Qt::NoModifier, 0, {"jump 64 next"}},
      {Qt::Key_Tab, Qt::ShiftModifier, 0, {"jump 64 previous"}},
      {Qt::Key_Return, Qt::NoModifier, 1, {"goto 64"}},
  };
  for (const Case& c : cases) {
    // One navigator serves all rows, so calls left from the row before would spoil the comparison.
    navigator.calls.clear();
    TimeDialog dialog(reader.get(), kAnnot, nullptr);
    // Tab is sent here without a native key and still jumps, unlike in the date picker, because
    // TimeDialog always lets Tab count.
    Exec(&dialog, [&] { Key(&dialog, c.key, c.modifiers); });
    EXPECT_EQ(dialog.accepted, c.accepted) << c.key;
    EXPECT_EQ(navigator.calls, c.calls) << c.key;
  }
  // Without an annotation the keys only close.
  navigator.calls.clear();
  TimeDialog plain(reader.get(), nullptr, nullptr);
  Exec(&plain, [&] { Key(&plain, Qt::Key_Return); });
  EXPECT_EQ(plain.accepted, 1);
  EXPECT_TRUE(navigator.calls.isEmpty());
}

TEST_F(PickersTest, TimeEditSelectsSectionsAsTyped) {
  TimeDialog dialog(reader.get(), nullptr, nullptr);
  MW_TimeEdit* edit = dialog.timeEdit();
  struct Case {
    int from, to;
    QDateTimeEdit::Section section;
    QString selected;
  } cases[] = {
      {1, 2, QDateTimeEdit::MinuteSection, "03"},
      {4, 5, QDateTimeEdit::SecondSection, "09"},
      {0, 2, QDateTimeEdit::HourSection, ""},  // a jump of two selects nothing
      {3, 2, QDateTimeEdit::HourSection, ""},  // backwards neither
  };
  for (const Case& c : cases) {
    // Each row starts from the hour section with nothing selected, so a leftover selection can't
    // pass for a new one.
    edit->setCurrentSection(QDateTimeEdit::HourSection);
    edit->textEditor()->deselect();
    // Called directly with cursor positions in "14:03:09". A step from 1 to 2 reaches the end of
    // the hour digits and moves on to the minutes, "03"; 4 to 5 does the same for the seconds,
    // "09".
    edit->cursorPositionChanged(c.from, c.to);
    EXPECT_EQ(edit->currentSection(), c.section) << c.from << "->" << c.to;
    EXPECT_EQ(edit->textEditor()->selectedText(), c.selected) << c.from << "->" << c.to;
  }
  // Selecting sections must not alter the time itself.
  EXPECT_EQ(edit->time(), QTime(14, 3, 9));
}

TEST_F(PickersTest, TimePickerFollowsTheClockUntilTouched) {
  TimeDialog dialog(reader.get(), nullptr, nullptr);
  // popup returns at once, unlike exec, so the test can move the clock while the dialog is open.
  // The timer fires while qWaitFor processes events.
  dialog.popup(QPoint(0, 0));
  g_now = QTime(14, 3, 10);
  // The 100 ms timer moves the editor.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.timeEdit()->time() == QTime(14, 3, 10); }, 5000));
  // The editor has just changed, but through the dialog's own timer, and that must not count as a
  // touch by the user.
  EXPECT_FALSE(dialog.timeTouched);
  // A click into the minutes selects them and stops the clock.
  MW_TimeEdit* edit = dialog.timeEdit();
  QLineEdit* text = edit->textEditor();
  // Inside the minute digits: the text's left margin plus "14:0".
  const int x = text->contentsMargins().left() + 2 + text->fontMetrics().horizontalAdvance("14:0");
  QTest::mousePress(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
  EXPECT_TRUE(dialog.timeTouched);
  EXPECT_EQ(edit->currentSection(), QDateTimeEdit::MinuteSection);
  EXPECT_EQ(text->selectedText(), "03");
  g_now = QTime(15, 0, 0);
  QTimer probe;
  int ticks = 0;
  // Three probe ticks of 100 ms give the dialog's own 100 ms timer time to fire. The editor must
  // stay at 14:03:10 although the clock now says 15:00:00.
  QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
  probe.start(100);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  EXPECT_EQ(edit->time(), QTime(14, 3, 10));
}

TEST_F(PickersTest, TimePickerUkRowResizesWithoutMoving) {
  TimeDialog dialog(reader.get(), nullptr, nullptr);
  dialog.move(100, 200);
  EXPECT_EQ(dialog.size(), QSize(TruncX(390.6), TruncY(64.8)));
  // The click checks the button and opens the row; at 96 dpi and a scale of 1 the height goes from
  // 64 to 108. The top left corner stays put, so the dialog grows downwards, whereas the date
  // picker shifts upwards.
  dialog.ukButton()->click();
  EXPECT_EQ(dialog.size(), QSize(TruncX(390.6), TruncY(108)));
  EXPECT_EQ(dialog.pos(), QPoint(100, 200));
  dialog.ukButton()->click();
  EXPECT_EQ(dialog.size(), QSize(TruncX(390.6), TruncY(64.8)));
}

// ---- date picker ----------------------------------------------------------------

TEST_F(PickersTest, DateOnlyPickerClosesOnADayClick) {
  DateDialog dialog(reader.get(), nullptr, nullptr, false);
  // Emits the calendar's signal directly instead of aiming a click at a cell. Without a time part
  // a day click is a full answer, so it accepts and closes.
  Exec(&dialog, [&] { emit dialog.calendar()->clicked(QDate(2024, 5, 6)); });
  EXPECT_TRUE(dialog.accepted);
  EXPECT_EQ(dialog.resultText(), "2024-05-06");
}

TEST_F(PickersTest, DatePickerResults) {
  struct Case {
    bool withTime;
    QString format;
    QVector<int> checked;
    QString result;
  } cases[] = {
      {true, "", {0, 5}, "UK-05-06 14:03:UK"},
      {false, "yyyy-MM", {}, "2024-05"},
      {false, "", {2}, "2024-05-UK"},
      {true, "yyyy/MM/dd hh:mm", {}, "2024-05-06 14:03"},  // 12-hour hour kept, "-" separators
      {true, "yyyy-MM-dd", {}, "2024-05-06"},              // no time token: no blank
      {true, "mm:ss", {}, "03:09"},
  };
  for (const Case& c : cases) {
    DateDialog dialog(reader.get(), nullptr, nullptr, c.withTime);
    dialog.setFormat(c.format);
    // The index runs through the parts in order: 0 is the year, 2 the day, 3 the hour and 5 the
    // second. Checking 0 and 5 gives "UK-05-06 14:03:UK".
    for (int part : c.checked) dialog.unknownBox(part)->setChecked(true);
    EXPECT_EQ(dialog.resultText(), c.result) << c.format.toStdString();
  }
  DateDialog clean(reader.get(), nullptr, nullptr, true);
  Exec(&clean, [&] {
    for (QPushButton* button : clean.findChildren<QPushButton*>())
      if (button->text() == "Clean") button->click();
  });
  EXPECT_TRUE(clean.accepted);
  // Clean accepts with an empty text, as in the time picker.
  EXPECT_EQ(clean.resultText(), QString());
}

TEST_F(PickersTest, DatePickerHourStaysUnknownWhenTheRowHides) {
  DateDialog dialog(reader.get(), nullptr, nullptr, true);
  dialog.move(50, 300);
  const int top = dialog.y();
  dialog.ukButton()->click();
  EXPECT_EQ(dialog.size(), QSize(TruncX(396), TruncY(432)));
  const double v = QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0 * app->scaleY;
  // Opening the row adds 43.2 to the height (388.8 to 432) and moves the dialog up by half of
  // that, 21.6. With a top of 300 and v at 1, 278.4 is cut to 278.
  EXPECT_EQ(dialog.y(), int(std::trunc(top - 21.6 * v)));
  EXPECT_EQ(dialog.x(), 50);
  dialog.unknownBox(3)->setChecked(true);
  dialog.ukButton()->click();
  EXPECT_EQ(dialog.size(), QSize(TruncX(396), TruncY(388.8)));
  // Each move is cut to whole pixels on its own, so the way back doesn't quite cancel the way
  // there: 278 + 21.6 is 299.6, cut to 299, one pixel above the start.
  EXPECT_EQ(dialog.y(), int(std::trunc(int(std::trunc(top - 21.6 * v)) + 21.6 * v)));
  // Closing the row hides the hour box but leaves it checked, and it still counts in the result.
  EXPECT_EQ(dialog.resultText(), "2024-05-06 UK:03:09");
}

TEST_F(PickersTest, DatePermissionsBoundTheCalendar) {
  reader->enablePastDate = 0;
  {
    // The limits are checked on a new dialog after each change of the reader's permissions. With
    // past dates off, today becomes the minimum and later days stay open.
    DateDialog dialog(reader.get(), nullptr, nullptr, false);
    EXPECT_EQ(dialog.calendar()->minimumDate(), g_today);
    EXPECT_GT(dialog.calendar()->maximumDate(), g_today);
  }
  reader->enableFutureDate = 0;
  DateDialog dialog(reader.get(), nullptr, nullptr, false);
  EXPECT_EQ(dialog.calendar()->minimumDate(), g_today);
  EXPECT_EQ(dialog.calendar()->maximumDate(), g_today);
  // With both directions off the range is the single day 2024-05-06, so selecting 1 May ends up on
  // today.
  dialog.calendar()->setSelectedDate(QDate(2024, 5, 1));
  EXPECT_EQ(dialog.calendar()->selectedDate(), g_today);
}

TEST_F(PickersTest, DatePickerKeys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 nativeKey;
    bool closes, accepted;
    QStringList calls;
  } cases[] = {
      {Qt::Key_Tab, Qt::NoModifier, 0x09, true, false, {"jump 64 next"}},
      {Qt::Key_Tab, Qt::ShiftModifier, 0x09, true, false, {"jump 64 previous"}},
      {Qt::Key_Tab, Qt::NoModifier, 0, false, false, {}},  // standard menu handling
      {Qt::Key_Return, Qt::NoModifier, 0, true, true, {"goto 64"}},
      {Qt::Key_Escape, Qt::NoModifier, 0, true, false, {}},
  };
  for (const Case& c : cases) {
    navigator.calls.clear();
    DateDialog dialog(reader.get(), kAnnot, nullptr, false);
    dialog.popup(QPoint(0, 0));
    // Tab closes and jumps when it arrives with the native key 0x09. With 0 the pop-up stays open
    // and the navigator hears nothing.
    Key(&dialog, c.key, c.modifiers, c.nativeKey);
    EXPECT_EQ(!dialog.isVisible(), c.closes) << c.key << " " << c.nativeKey;
    EXPECT_EQ(dialog.accepted, c.accepted) << c.key;
    EXPECT_EQ(navigator.calls, c.calls) << c.key << " " << c.nativeKey;
    // Closes the pop-up for the row whose key leaves it open, before the next row shows its own.
    dialog.hide();
  }
}

TEST_F(PickersTest, CalendarGridHandsNavigationKeysToThePopup) {
  DateDialog dialog(reader.get(), kAnnot, nullptr, false);
  dialog.popup(QPoint(0, 0));
  // Found by the object name that Qt gives the calendar's inner table. The key goes to that table,
  // which would otherwise handle it itself, so this passes only if the key is handed on to the
  // pop-up.
  auto* grid = dialog.calendar()->findChild<QTableView*>("qt_calendar_calendarview");
  ASSERT_NE(grid, nullptr);
  navigator.calls.clear();
  Key(grid, Qt::Key_Return);
  EXPECT_TRUE(dialog.accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(navigator.calls, QStringList{"goto 64"});
  // A month page without the selected day keeps the selection.
  DateDialog paged(reader.get(), nullptr, nullptr, false);
  // Paging to March keeps day 31 and selects 31 March. February 2024 has no day 31, so paging
  // there leaves the selection on 31 March.
  paged.calendar()->setSelectedDate(QDate(2024, 1, 31));
  paged.calendar()->setCurrentPage(2024, 3);
  EXPECT_EQ(paged.calendar()->selectedDate(), QDate(2024, 3, 31));
  paged.calendar()->setCurrentPage(2024, 2);
  EXPECT_EQ(paged.calendar()->selectedDate(), QDate(2024, 3, 31));
}

TEST_F(PickersTest, CalendarLocaleFollowsTheLanguage) {
  // The language is set before each dialog is built; a dialog that is already open is not covered
  // here.
  app->SetLanguage("zh_CN");
  {
    DateDialog dialog(reader.get(), nullptr, nullptr, true);
    EXPECT_EQ(dialog.calendar()->locale().language(), QLocale::Chinese);
  }
  app->SetLanguage("en");
  DateDialog dialog(reader.get(), nullptr, nullptr, true);
  EXPECT_EQ(dialog.calendar()->locale().language(), QLocale::English);
  EXPECT_EQ(dialog.calendar()->size(), QSize(TruncX(396), TruncY(324)));
  EXPECT_EQ(dialog.calendar()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
}

TEST_F(PickersTest, CalendarYearEditSelectsTheWholeYear) {
  DateDialog dialog(reader.get(), nullptr, nullptr, false);
  dialog.popup(QPoint(0, 0));
  auto* yearBox = dialog.calendar()->findChild<QSpinBox*>("qt_calendar_yearedit");
  ASSERT_NE(yearBox, nullptr);
  QLineEdit* yearText = yearBox->findChild<QLineEdit*>();
  ASSERT_NE(yearText, nullptr);
  yearBox->setValue(2024);
  // Clears any selection left by setValue, so that the text found selected afterwards must come
  // from the focus event.
  yearText->deselect();
  QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(yearText, &focusIn);
  EXPECT_EQ(yearText->selectedText(), "2024");
  EXPECT_EQ(yearBox->value(), 2024);
  yearText->deselect();
  // A press near the left edge would normally just place the cursor and drop the selection; here
  // the whole year must be selected again.
  QTest::mousePress(yearText, Qt::LeftButton, {}, QPoint(2, yearText->height() / 2));
  EXPECT_EQ(yearText->selectedText(), "2024");
}

}  // namespace
