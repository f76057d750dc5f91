/*
 * Asks for a password in a menu and reports through public members whether it was confirmed. The
 * prompt, field and button sit in one container that a widget action embeds in the menu. Return in
 * the field and a click on the button both end in MenuAccept.
 */
#include "reader/framework/widgets/pickers/signaturemenu.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidgetAction>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"

namespace {

QSize Scaled(double width, double height) { return CMW_ScaleSize(width, height, CMW_Rounding::HalfAway); }

}  // namespace

signaturemenu::signaturemenu(CRF_Reader* reader, QWidget* parent) : CMW_Menu(reader, parent) {
  CMW_PopupTracker::Install(this);
  setFixedSize(Scaled(220, 120));
  auto* container = new QWidget(this);
  auto* grid = new QGridLayout(container);
  grid->setSpacing(5);
  grid->setContentsMargins(5, 5, 5, 5);
  label = new QLabel(container);
  label->setFixedHeight(Scaled(0, 30).height());
  lineEdit = new QLineEdit(container);
  lineEdit->setFixedSize(Scaled(200, 30));
  lineEdit->setEchoMode(QLineEdit::Password);
  // Only the input-method hint: seal passwords may hold letters, so no
  // validator keeps them out.
  lineEdit->setInputMethodHints(Qt::ImhDigitsOnly);
  auto* ok = new QPushButton(tr("OK"), container);
  ok->setFixedSize(Scaled(80, 30));
  ok->setObjectName(QStringLiteral("blue"));
  ok->setAutoDefault(true);
  grid->addWidget(label, 0, 0);
  grid->addWidget(lineEdit, 1, 0);
  grid->addWidget(ok, 2, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  connect(lineEdit, &QLineEdit::returnPressed, this, &signaturemenu::MenuAccept);
  connect(ok, &QPushButton::clicked, this, &signaturemenu::MenuAccept);
  // The action takes ownership of the container and is itself owned by the menu.
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(container);
  addAction(action);
  lineEdit->setFocus();
}

void signaturemenu::MenuAccept() {
  // Set before hiding, so that code reacting to the hide already sees it. The text is not checked:
  // an empty password is accepted too.
  accepted = true;
  hide();
}

void signaturemenu::keyPressEvent(QKeyEvent* event) {
  // Only keys the shared pop-up handler leaves alone reach the menu's own handling.
  if (CMW_HandlePopupKey(this, event)) return;
  CMW_Menu::keyPressEvent(event);
}
