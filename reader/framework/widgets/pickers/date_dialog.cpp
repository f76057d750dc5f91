/*
 * Lets the user pick a day, and optionally a time, and turns both into text in which single parts
 * can read "UK". The calendar's event filter redirects input from Qt's inner calendar widgets,
 * partly to the dialog's own key handling. A timer keeps the time editor on the current time until
 * timeTouched is set. OK, Clean, a confirming key or, without a time editor, a click on a day
 * closes the dialog and sets accepted; resultText then builds the text from the calendar, the
 * editor and the check boxes.
 */
#include "reader/framework/widgets/pickers/date_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QWidgetAction>
#include <cmath>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"
#include "reader/framework/widgets/pickers/mw_time_edit.h"
#include "reader/framework/widgets/pickers/time_dialog.h"

namespace {

int X(double length) { return CMW_ScaleX(length, CMW_Rounding::Trunc); }
int Y(double length) { return CMW_ScaleY(length, CMW_Rounding::Trunc); }

// Steps the spin box away and back so that its value stays and its text is
// selected.
void SelectSpinText(QSpinBox* box) {
  if (box->value() > 0) {
    box->stepDown();
    box->stepUp();
  } else {
    box->stepUp();
    box->stepDown();
  }
}

}  // namespace

QLocale MW_PickerLocale() {
  const CRF_App* app = RF_GetApp();
  // Without an app object the picker falls back to English as well.
  if (app && app->GetLanguage() == QLatin1String("zh_CN")) return QLocale(QLocale::Chinese, QLocale::AnyCountry);
  return QLocale(QLocale::English, QLocale::AnyCountry);
}

bool MW_CalenderWidget::eventFilter(QObject* watched, QEvent* event) {
  auto* yearBox = findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
  QLineEdit* yearText = yearBox ? yearBox->findChild<QLineEdit*>() : nullptr;
  auto* grid = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  auto* monthButton = findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  auto* previous = findChild<QWidget*>(QStringLiteral("qt_calendar_prevmonth"));
  auto* next = findChild<QWidget*>(QStringLiteral("qt_calendar_nextmonth"));
  // The inner widgets are found by the object names Qt gives them. If one is absent, nothing is
  // redirected and the events take their normal course.
  if (!yearBox || !yearText || !grid || !monthButton || !previous || !next) return false;
  if (watched == yearText && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // A double click makes a line edit select the word under it, here the year. The event sent has
    // another type than the one tested above, so it passes this filter without being turned again.
    QMouseEvent twice(QEvent::MouseButtonDblClick, press->localPos(), press->button(), press->buttons(),
                      press->modifiers());
    QApplication::sendEvent(yearText, &twice);
    return true;
  }
  if (watched == yearText && event->type() == QEvent::FocusIn) {
    // Delivered past this filter, then the whole year is selected.
    yearText->removeEventFilter(this);
    // With the filter still installed, this event would come back into this branch and recurse
    // without end.
    QApplication::sendEvent(yearText, event);
    yearText->installEventFilter(this);
    SelectSpinText(yearBox);
    return true;
  }
  if (watched == grid && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The dialog's keyPressEvent decides what these keys do. They are consumed even without a
      // parent, so the grid does not act on them itself.
      if (QWidget* popup = parentWidget()) QApplication::sendEvent(popup, event);
      return true;
    }
  }
  if ((watched == monthButton || watched == previous || watched == next) &&
      event->type() == QEvent::MouseButtonPress)
    yearBox->clearFocus();
  return false;
}

DateDialog::DateDialog(CRF_Reader* reader, CRF_Annot* widgetAnnot, QWidget* parent, bool time)
    : CMW_Menu(reader, parent), withTime(time), annot(widgetAnnot) {
  CMW_PopupTracker::Install(this);
  setStyleSheet(QStringLiteral("font-size:14pt;"));
  format = withTime ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd");

  calendarWidget = new MW_CalenderWidget(this);
  if (auto* yearBox = calendarWidget->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")))
    if (auto* yearText = yearBox->findChild<QLineEdit*>()) yearText->installEventFilter(calendarWidget);
  if (auto* grid = calendarWidget->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")))
    grid->installEventFilter(calendarWidget);
  for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_prevmonth", "qt_calendar_nextmonth"})
    if (auto* button = calendarWidget->findChild<QWidget*>(QLatin1String(name)))
      button->installEventFilter(calendarWidget);
  calendarWidget->setLocale(MW_PickerLocale());
  calendarWidget->setFixedSize(CMW_ScaleSize(396, 324, CMW_Rounding::Trunc));
  calendarWidget->setGridVisible(true);
  calendarWidget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  const QDate today = MW_Today();
  // Without a reader no limit applies. With both permissions off, today is the only day left to
  // choose.
  if (reader && !reader->enablePastDate) calendarWidget->setMinimumDate(today);
  if (reader && !reader->enableFutureDate) calendarWidget->setMaximumDate(today);

  const int h = X(32.4);
  // All three sizes come from the horizontal factor, heights included. If h is 32, w is
  // int(19.776) = 19.
  const int w = static_cast<int>(h * 0.618);
  const int y = X(86.4);
  // The arguments must keep the order of the thirteen places: seven times h, then y and h for the
  // year box, then w and h for each of its two arrows.
  calendarWidget->setStyleSheet(QString::asprintf(
      "QWidget#qt_calendar_navigationbar{font-size:18pt;height:%dpx;}QToolButton#qt_calendar_prevmonth{font-size:"
      "18pt;width:%dpx;qproperty-iconSize:%dpx;}QToolButton#qt_calendar_nextmonth{font-size:18pt;width:%dpx;"
      "qproperty-iconSize:%dpx;}QToolButton#qt_calendar_monthbutton{font-size:18pt;height:%dpx;}QToolButton#qt_"
      "calendar_yearbutton{font-size:18pt;height:%dpx;}QAbstractSpinBox#qt_calendar_yearedit{font-size:18pt;width:%"
      "dpx;height:%dpx;}QAbstractSpinBox#qt_calendar_yearedit::down-button{ subcontrol-origin: margin; "
      "subcontrol-position: center left; width:%dpx; height:%dpx; }QAbstractSpinBox#qt_calendar_yearedit::up-"
      "button{subcontrol-origin: margin;subcontrol-position: center right;width:%dpx;height:%dpx;}",
      h, h, h, h, h, h, h, y, h, w, h, w, h));

  connect(calendarWidget, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
    // Paging carries the day number into the shown month, so OK returns a day of that month. From
    // 31 January to February the date would be invalid, and the selection stays on 31 January.
    const QDate date(year, month, calendarWidget->selectedDate().day());
    if (date.isValid()) calendarWidget->setSelectedDate(date);
  });
  connect(calendarWidget, &QCalendarWidget::clicked, this, [this] {
    // With a time editor a click on a day only selects it, since the time may still have to be
    // set; OK closes the dialog then.
    if (editor) return;
    hide();
    accepted = true;
  });
  calendarWidget->setSelectedDate(today);

  auto* timeHolder = new QWidget(this);
  timeHolder->setFixedSize(CMW_ScaleSize(172.8, 57.6, CMW_Rounding::Trunc));
  auto* ok = MW_PickerButton(this, tr("OK"));
  auto* clean = MW_PickerButton(this, tr("Clean"));
  uk = MW_PickerButton(this, QStringLiteral("UK"));
  uk->setCheckable(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    hide();
    accepted = true;
  });
  connect(clean, &QPushButton::clicked, this, [this] {
    hide();
    accepted = true;
    cleaned = true;
  });
  connect(uk, &QPushButton::clicked, this, &DateDialog::ToggleUnknownRow);

  auto* buttonRow = new QWidget(this);
  buttonRow->setStyleSheet(QStringLiteral("margin:0;padding:0"));
  buttonRow->setGeometry(0, Y(324), X(396), Y(64.8));
  MW_LayOutButtonRow(buttonRow, {timeHolder, ok, clean, uk});

  const QString names[6] = {tr("Year"), tr("Month"), tr("Day"), tr("Hour"), tr("Minute"), tr("Second")};
  // resultText addresses these boxes by index, 0 for the year up to 5 for the second, so the order
  // must not change.
  for (int i = 0; i < 6; ++i) boxes[i] = new QCheckBox(names[i], this);
  MW_UnknownPartsRow(this, QStringLiteral("margin:0;padding:0;border:0"), 388.8, 396, tr("UK:"),
                     {boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5]});
  for (int i = 3; i < 6; ++i) boxes[i]->hide();

  // The calendar's 324 and the button row's 64.8 make 388.8. The row of check boxes starts just
  // there and stays cut off until ToggleUnknownRow makes the dialog taller.
  setFixedSize(CMW_ScaleSize(396, 388.8, CMW_Rounding::Trunc));

  if (withTime) {
    editor = new MW_TimeEdit(timeHolder);
    editor->setLocale(MW_PickerLocale());
    MW_SetupTimeEditor(editor);
    connect(editor, &MW_TimeEdit::timeSelectionChanged, this, &DateDialog::timeSelectionChanged);
    setContextMenuPolicy(Qt::NoContextMenu);
    // timeChanged also fires when code sets the time, so whoever does that must reset timeTouched
    // afterwards, as onTimerOut does.
    connect(editor, &QTimeEdit::timeChanged, this, [this] { timeTouched = true; });
    timeTouched = false;
    for (int i = 3; i < 6; ++i) boxes[i]->show();
  }

  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(calendarWidget);
  addAction(action);

  connect(&timer, &QTimer::timeout, this, &DateDialog::onTimerOut);
  timer.setInterval(100);
  timer.start();
}

DateDialog::~DateDialog() { hide(); }

void DateDialog::setFormat(const QString& newFormat) {
  if (newFormat.isEmpty()) return;
  format = newFormat;
  if (editor) editor->setDisplayFormat(MW_TimeEditorFormat(format));
}

// Collects a pattern first and formats once at the end. "UK" can stand in the pattern because
// neither letter is a format code: with the day ticked, "yyyy-MM-UK" gives "2024-05-UK". Ticked
// boxes count even when their row has been folded away again.
QString DateDialog::resultText() const {
  if (cleaned) return QString();
  QDateTime value(calendarWidget->selectedDate(), QTime(0, 0));
  if (editor) value.setTime(editor->time());
  QString pattern;
  // The format only tells which parts are wanted. Their order and the dash are fixed here, so
  // "dd/MM/yyyy" also gives "yyyy-MM-dd", and a format without a year starts with the month and no
  // leading dash.
  const auto part = [&](const char* token, int box, const char* field) {
    if (!format.contains(QLatin1String(token))) return;
    if (!pattern.isEmpty()) pattern += QLatin1Char('-');
    pattern += boxes[box]->isChecked() ? QStringLiteral("UK") : QLatin1String(field);
  };
  if (format.contains(QLatin1String("yyyy")))
    pattern += boxes[0]->isChecked() ? QStringLiteral("UK") : QStringLiteral("yyyy");
  part("MM", 1, "MM");
  part("dd", 2, "dd");
  if (editor) {
    // The blank only goes in before a time part that is there.
    const QString time =
        MW_TimePattern(format, boxes[3]->isChecked(), boxes[4]->isChecked(), boxes[5]->isChecked());
    if (!time.isEmpty()) pattern += (pattern.isEmpty() ? QString() : QStringLiteral(" ")) + time;
  }
  return value.toString(pattern);
}

void DateDialog::onTimerOut() {
  if (timeTouched || !editor) return;
  MW_FollowClock(editor);
  // Setting the editor can fire timeChanged, which marks the time as touched. Left set, that flag
  // would stop the clock after one tick.
  timeTouched = false;
}

// Passing false hands the editor back to the clock at the next tick.
void DateDialog::timeSelectionChanged(bool touched) { timeTouched = touched; }

void DateDialog::ToggleUnknownRow(bool checked) {
  const double v = CMW_FactorY();
  // The height changes by 432 - 388.8 = 43.2, and half of it, 21.6, moves the top the other way,
  // which keeps the dialog centred on its place. At a factor of 1 a top of 100 becomes 78 when the
  // row opens.
  const int top = static_cast<int>(std::trunc(y() + (checked ? -21.6 : 21.6) * v));
  setFixedSize(CMW_ScaleSize(396, checked ? 432 : 388.8, CMW_Rounding::Trunc));
  move(x(), top);
}

void DateDialog::mousePressEvent(QMouseEvent* event) {
  if (!MW_AcceptMouseInside(this, event)) QMenu::mousePressEvent(event);
}

void DateDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (!MW_AcceptMouseInside(this, event)) QMenu::mouseReleaseEvent(event);
}

void DateDialog::mouseDoubleClickEvent(QMouseEvent* event) {
  // QWidget's default treats a double click as a press, so one that the helper does not take ends
  // up in mousePressEvent above.
  if (!MW_AcceptMouseInside(this, event)) QWidget::mouseDoubleClickEvent(event);
}

void DateDialog::keyPressEvent(QKeyEvent* event) {
  bool confirmed = false;
  // Keys forwarded by the calendar's filter arrive here too. A key can be handled without
  // confirming, in which case accepted keeps its value.
  if (MW_PickerKey(this, annot, event, event->nativeVirtualKey() != 0, &confirmed)) {
    if (confirmed) accepted = true;
    return;
  }
  QMenu::keyPressEvent(event);
}
