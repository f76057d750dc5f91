#include "app/browser/zor_user_prompt.h"

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QSpacerItem>
#include <QWidget>

#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

#include <memory>

namespace {
UserPrompt g_boxes;
UserPrompt* g_prompt = nullptr;
}  // namespace

namespace {

// The boxes live on the heap: the parent window may close and delete its
// children while a box waits in its own event loop (a terminate request
// during a tip, say); a box on the stack would then be freed by its parent.
struct BoxDeleter {
  void operator()(QPointer<QMessageBox>* box) const {
    if (*box) delete box->data();
    delete box;
  }
};
using Box = std::unique_ptr<QPointer<QMessageBox>, BoxDeleter>;

Box MakeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
  return Box(new QPointer<QMessageBox>(new QMessageBox(icon, title, text, buttons, parent)));
}

}  // namespace

void UserPrompt::Information(QWidget* parent, const QString& title, const QString& text) {
  Box box = MakeBox(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
  (*box)->exec();
}

QMessageBox::StandardButton UserPrompt::Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  Box box = MakeBox(QMessageBox::Question, parent, title, text, buttons);
  (*box)->setDefaultButton(defaultButton);
  const int answer = (*box)->exec();
  // A box taken away with its parent answered nothing.
  return *box ? QMessageBox::StandardButton(answer) : QMessageBox::NoButton;
}

QMessageBox::StandardButton UserPrompt::ScriptBox(const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
  Box box = MakeBox(QMessageBox::NoIcon, nullptr, title, text, buttons);
  QMessageBox* shown = box->data();
  shown->setStyleSheet(QStringLiteral("QLabel{font-size: 12px;} QPushButton{ width:72px; height:20px; }"));
  // A last row across the grid keeps the box at least 450 pixels wide, scaled.
  if (auto* grid = qobject_cast<QGridLayout*>(shown->layout()))
    grid->addItem(new QSpacerItem(RF_ScaleSizeByDpi(QSize(450, 0)).width(), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  shown->setDefaultButton(QMessageBox::Ok);
  RF_SetMessageBoxButtonTexts(shown, buttons);
  const int answer = shown->exec();
  return *box ? QMessageBox::StandardButton(answer) : QMessageBox::NoButton;
}

std::optional<bool> UserPrompt::Confirm(QWidget* parent, const QString& title, const QString& text,
                                        const QString& acceptText, const QString& rejectText) {
  Box box = MakeBox(QMessageBox::Question, parent, title, text, QMessageBox::NoButton);
  QPushButton* accept = (*box)->addButton(acceptText, QMessageBox::AcceptRole);
  QPushButton* reject = (*box)->addButton(rejectText, QMessageBox::RejectRole);
  (*box)->setDefaultButton(accept);
  // Only a pressed button is an answer: a box that is closed counts as its
  // reject button without that button being pressed.
  std::optional<bool> answer;
  QObject::connect(accept, &QPushButton::clicked, *box, [&answer] { answer = true; });
  QObject::connect(reject, &QPushButton::clicked, *box, [&answer] { answer = false; });
  (*box)->exec();
  return answer;
}

UserPrompt& UserPrompt::Current() { return g_prompt ? *g_prompt : g_boxes; }

void UserPrompt::Replace(UserPrompt* prompt) { g_prompt = prompt; }
