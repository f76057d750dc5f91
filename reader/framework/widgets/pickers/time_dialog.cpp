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

namespace {

int X(double length) { return CMW_ScaleX(length, CMW_Rounding::Trunc); }
int Y(double length) { return CMW_ScaleY(length, CMW_Rounding::Trunc); }
QSize Size(double width, double height) { return QSize(X(width), Y(height)); }

}  // namespace

bool MW_PickerKey(QMenu* menu, CRF_Annot* annot, QKeyEvent* event, bool tabCounts, bool* confirmed) {
  if (CMW_HandlePopupKey(menu, event)) return true;
  IMW_FieldNavigator* navigator = MW_GetFieldNavigator();
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!tabCounts) return false;
      event->accept();
      menu->hide();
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
  setObjectName(QStringLiteral("FrameMenu"));
  setStyleSheet(QStringLiteral("font-size:14pt;"));

  auto* ok = new QPushButton(tr("OK"), this);
  auto* clean = new QPushButton(tr("Clean"), this);
  uk = new QPushButton(QStringLiteral("UK"), this);
  for (QPushButton* button : {ok, clean, uk}) {
    button->setFixedSize(Size(68.4, 57.6));
    button->setObjectName(QStringLiteral("blue"));
  }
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
  connect(uk, &QPushButton::clicked, this, [this](bool checked) {
    setFixedSize(Size(390.6, checked ? 108 : 64.8));
  });

  editor = new MW_TimeEdit(this);
  editor->setDisplayFormat(QStringLiteral("hh:mm:ss"));
  editor->setFixedSize(Size(172.8, 57.6));
  connect(editor, &MW_TimeEdit::timeSelectionChanged, this, &TimeDialog::timeSelectionChanged);
  if (editor->textEditor()) editor->textEditor()->setContextMenuPolicy(Qt::NoContextMenu);
  editor->setContextMenuPolicy(Qt::NoContextMenu);
  editor->setStyleSheet(MW_TimeEditStyleSheet());

  auto* buttonRow = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(buttonRow);
  rowLayout->setSpacing(2);
  rowLayout->setContentsMargins(X(3.6), Y(3.6), X(3.6), Y(3.6));
  rowLayout->addWidget(editor);
  rowLayout->addWidget(ok);
  rowLayout->addWidget(clean);
  rowLayout->addWidget(uk);

  hour = new QCheckBox(tr("Hour"), this);
  minute = new QCheckBox(tr("Minute"), this);
  second = new QCheckBox(tr("Second"), this);
  auto* unknownRow = new QWidget(this);
  unknownRow->setStyleSheet(QStringLiteral("border:2px black"));
  unknownRow->setGeometry(0, Y(64.8), X(390.6), Y(43.2));
  auto* unknownLayout = new QHBoxLayout(unknownRow);
  unknownLayout->setSpacing(X(7.2));
  unknownLayout->setContentsMargins(X(7.2), 0, X(7.2), 0);
  unknownLayout->addWidget(new QLabel(tr("UK:"), unknownRow));
  for (QCheckBox* box : {hour, minute, second}) {
    box->setStyleSheet(MW_CheckBoxStyleSheet());
    box->setParent(unknownRow);
    unknownLayout->addWidget(box);
  }
  auto* spacer = new QWidget(unknownRow);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  unknownLayout->addWidget(spacer);

  setFixedSize(Size(390.6, 64.8));
  editor->setTime(MW_Now());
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
  if (newFormat.isEmpty()) return;
  format = newFormat;
  editor->setDisplayFormat(MW_TimeEditorFormat(format));
}

QString TimeDialog::resultText() const {
  if (cleaned) return QString();
  return editor->time().toString(
      MW_TimePattern(format, hour->isChecked(), minute->isChecked(), second->isChecked()));
}

void TimeDialog::onTimerOut() {
  if (timeTouched) return;
  const QTime now = MW_Now();
  editor->setTime(QTime(now.hour(), now.minute(), now.second()));
  timeTouched = false;
}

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
