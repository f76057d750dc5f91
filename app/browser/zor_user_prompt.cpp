#include "app/browser/zor_user_prompt.h"

#include <QPushButton>
#include <QWidget>

namespace {
UserPrompt g_boxes;
UserPrompt* g_prompt = nullptr;
}  // namespace

void UserPrompt::Information(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton UserPrompt::Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

bool UserPrompt::Confirm(QWidget* parent, const QString& title, const QString& text, const QString& acceptText,
                         const QString& rejectText) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  QPushButton* accept = box.addButton(acceptText, QMessageBox::AcceptRole);
  box.addButton(rejectText, QMessageBox::RejectRole);
  box.setDefaultButton(accept);
  box.exec();
  return box.clickedButton() == accept;
}

UserPrompt& UserPrompt::Current() { return g_prompt ? *g_prompt : g_boxes; }

void UserPrompt::Replace(UserPrompt* prompt) { g_prompt = prompt; }
