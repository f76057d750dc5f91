/*
 * Builds the time picker and holds the key and mouse handling it shares with the date picker. OK,
 * Clean and Return end by setting accepted and hiding the menu, after which the caller reads
 * resultText. Until then a 100 ms timer copies the clock into the editor, and timeTouched, set by
 * edits and selections, stops it. The format and the three check boxes are combined only when the
 * result is asked for.
 */
#include "reader/framework/widgets/pickers/time_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidgetAction>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"
#include "reader/framework/widgets/pickers/mw_time_edit.h"

bool MW_PickerKey(QMenu* menu, CRF_Annot* annot, QKeyEvent* event, bool tabCounts, bool* confirmed) {
  // The common closing keys are tried first. A true return here leaves *confirmed as it was, so
  // the caller must start it at false.
  if (CMW_HandlePopupKey(menu, event)) return true;
  IMW_FieldNavigator* navigator = MW_GetFieldNavigator();
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!tabCounts) return false;
      event->accept();
      menu->hide();
      // The menu is already hidden when the navigator runs. Backtab means previous even without
      // the Shift modifier.
      if (annot && navigator)
        navigator->JumpToTabWidget(annot, (event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      *confirmed = true;
      menu->hide();
      if (annot && navigator) navigator->GotoTabTarget(annot);
      return true;
    default:
      return false;
  }
}

bool MW_AcceptMouseInside(QWidget* popup, QMouseEvent* event) {
  if (!popup->rect().contains(event->pos())) return false;
  event->accept();
  return true;
}

TimeDialog::TimeDialog(CRF_Reader* reader, CRF_Annot* widgetAnnot, QWidget* parent)
    : CMW_Menu(reader, parent), annot(widgetAnnot) {
  CMW_PopupTracker::Install(this);
  setStyleSheet(QStringLiteral("font-size:14pt;"));

  auto* ok = MW_PickerButton(this, tr("OK"));
  auto* clean = MW_PickerButton(this, tr("Clean"));
  uk = MW_PickerButton(this, QStringLiteral("UK"));
  uk->setCheckable(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    accepted = 1;
    hide();
  });
  connect(clean, &QPushButton::clicked, this, [this] {
    cleaned = true;
    accepted = 1;
    hide();
  });
  // The button only switches the height between 64.8 and 108, which covers or uncovers the row of
  // check boxes. Their marks stay and still count in resultText while the row is out of sight.
  connect(uk, &QPushButton::clicked, this, [this](bool checked) {
    setFixedSize(CMW_ScaleSize(390.6, checked ? 108 : 64.8, CMW_Rounding::Trunc));
  });

  editor = new MW_TimeEdit(this);
  MW_SetupTimeEditor(editor);
  connect(editor, &MW_TimeEdit::timeSelectionChanged, this, &TimeDialog::timeSelectionChanged);
  auto* buttonRow = new QWidget(this);
  MW_LayOutButtonRow(buttonRow, {editor, ok, clean, uk});

  hour = new QCheckBox(tr("Hour"), this);
  minute = new QCheckBox(tr("Minute"), this);
  second = new QCheckBox(tr("Second"), this);
  MW_UnknownPartsRow(this, QStringLiteral("border:2px black"), 64.8, 390.6, tr("UK:"), {hour, minute, second});

  setFixedSize(CMW_ScaleSize(390.6, 64.8, CMW_Rounding::Trunc));
  // Connected after MW_SetupTimeEditor, so a time set there doesn't count as a touch.
  connect(editor, &QTimeEdit::timeChanged, this, [this] { timeTouched = true; });

  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(buttonRow);
  addAction(action);

  connect(&timer, &QTimer::timeout, this, &TimeDialog::onTimerOut);
  timer.setInterval(100);
  timer.start();
}

TimeDialog::~TimeDialog() { hide(); }

void TimeDialog::setFormat(const QString& newFormat) {
  // An empty format keeps the one in force, at first "HH:mm:ss".
  if (newFormat.isEmpty()) return;
  format = newFormat;
  editor->setDisplayFormat(MW_TimeEditorFormat(format));
}

QString TimeDialog::resultText() const {
  if (cleaned) return QString();
  // The checked parts go into the pattern as unknown, so 14:03:09 with minute and second checked
  // reads "14:UK:UK".
  return editor->time().toString(
      MW_TimePattern(format, hour->isChecked(), minute->isChecked(), second->isChecked()));
}

void TimeDialog::onTimerOut() {
  if (timeTouched) return;
  MW_FollowClock(editor);
  // A new time set by MW_FollowClock emits timeChanged, whose handler sets timeTouched. Without
  // this reset the picker would stop following the clock after its first change.
  timeTouched = false;
}

// Takes the flag as given, so false lets the clock take over again.
void TimeDialog::timeSelectionChanged(bool touched) { timeTouched = touched; }

void TimeDialog::mousePressEvent(QMouseEvent* event) {
  if (!MW_AcceptMouseInside(this, event)) QMenu::mousePressEvent(event);
}

void TimeDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (!MW_AcceptMouseInside(this, event)) QMenu::mouseReleaseEvent(event);
}

void TimeDialog::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!MW_AcceptMouseInside(this, event)) QWidget::mouseDoubleClickEvent(event);
}

void TimeDialog::keyPressEvent(QKeyEvent* event) {
  bool confirmed = false;
  if (MW_PickerKey(this, annot, event, true, &confirmed)) {
    if (confirmed) accepted = 1;
    return;
  }
  QMenu::keyPressEvent(event);
}
