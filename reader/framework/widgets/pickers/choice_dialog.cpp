/*
 * Builds a pop-up menu whose one action holds a combo box and two buttons, and turns the way it
 * closes into a value. Each row shows a text and carries its mapped value as user data;
 * selectValue and resultValue work on those values. A caller reads accepted first: if it is still
 * false after the pop-up has closed, nothing was confirmed.
 */
#include "reader/framework/widgets/pickers/choice_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidgetAction>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"

namespace {

QSize Scaled(double width, double height) { return CMW_ScaleSize(width, height, CMW_Rounding::HalfAway); }

}  // namespace

QSize PopupItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return Scaled(240, 48); }

ChoiceDialog::ChoiceDialog(CRF_Reader* reader, CRF_Annot*, QWidget* parent, const QVector<QString>& itemTexts,
                           const QMap<QString, QString>& itemValues)
    : CMW_Menu(reader, parent), items(itemTexts), values(itemValues) {
  CMW_PopupTracker::Install(this);
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setFixedSize(Scaled(57, 36));
  ok->setObjectName(QStringLiteral("blue"));
  connect(ok, &QPushButton::clicked, this, [this] {
    hide();
    accepted = true;
  });
  auto* clean = new QPushButton(tr("Clean"), this);
  clean->setFixedSize(Scaled(57, 36));
  clean->setObjectName(QStringLiteral("blue"));
  connect(clean, &QPushButton::clicked, this, [this] {
    hide();
    accepted = true;
    cleaned = true;
  });
  combo = new QComboBox(this);
  combo->view()->setFixedWidth(Scaled(268, 0).width());
  combo->setItemDelegate(new PopupItemDelegate(combo));
  combo->setFixedSize(Scaled(144, 36));
  auto* container = new QWidget(this);
  auto* grid = new QGridLayout(container);
  grid->setSpacing(2);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(combo, 0, 0);
  grid->addWidget(ok, 0, 1);
  grid->addWidget(clean, 0, 2);
  // Before scaling, 144 + 57 + 57 plus two gaps of 2 is 262, which fits the 268.
  setFixedSize(Scaled(268, 36));
  // A text missing from the map gets an empty value, so choosing it gives the same resultValue as
  // Clean.
  for (const QString& text : items) combo->addItem(text, QVariant(values.value(text, QString())));
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(container);
  addAction(action);
}

ChoiceDialog::~ChoiceDialog() = default;

void ChoiceDialog::selectValue(const QString& value) {
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i, Qt::UserRole).toString() == value) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

QString ChoiceDialog::resultValue() const {
  if (cleaned) return QString();
  // An empty combo has no current data; the invalid variant then converts to an empty string.
  return combo->currentData(Qt::UserRole).toString();
}

void ChoiceDialog::keyPressEvent(QKeyEvent* event) {
  if (CMW_HandlePopupKey(this, event)) return;
  switch (event->key()) {
    // Tab closes without setting accepted, so it counts as a cancel.
    case Qt::Key_Tab:
      event->accept();
      hide();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      accepted = true;
      hide();
      return;
    default:
      QMenu::keyPressEvent(event);
  }
}
