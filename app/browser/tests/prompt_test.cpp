// The message boxes of the client when their parent goes away while they
// wait (a terminate request during a tip).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/browser/zor_user_prompt.h"

TEST(UserPromptBoxes, AParentDeletedWhileABoxWaitsTakesTheBoxAlongCleanly) {
  for (int kind = 0; kind < 3; ++kind) {
    auto* parent = new QWidget();
    parent->show();
    QPointer<QWidget> watch(parent);
    QTimer::singleShot(50, [parent] { delete parent; });
    switch (kind) {
      case 0: UserPrompt::Current().Information(parent, QStringLiteral("Tips"), QStringLiteral("text")); break;
      case 1:
        EXPECT_EQ(UserPrompt::Current().Question(parent, QStringLiteral("Tips"), QStringLiteral("sure?"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
                  QMessageBox::NoButton);
        break;
      default:
        EXPECT_EQ(UserPrompt::Current().Confirm(parent, QStringLiteral("Tips"), QStringLiteral("sure?"),
                                                QStringLiteral("Yes"), QStringLiteral("No")),
                  std::nullopt);
    }
    EXPECT_TRUE(watch.isNull()) << kind;
  }
}

// Only a pressed button answers the question: the second button or Escape
// (which presses it) is "no", the first "yes"; a box closed from outside,
// as a shutdown closes it, answers nothing.
TEST(UserPromptBoxes, AConfirmBoxClosedWithoutAButtonAnswersNothing) {
  struct Row {
    const char* name;
    std::function<void(QMessageBox*)> act;
    std::optional<bool> answer;
  };
  const auto press = [](const char* text) {
    return [text](QMessageBox* box) {
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QLatin1String(text)) button->click();
    };
  };
  const Row rows[] = {
      {"first button", press("Send"), true},
      {"second button", press("Don't send"), false},
      {"Escape",
       [](QMessageBox* box) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(box, &escape);
       },
       false},
      {"closed", [](QMessageBox* box) { box->close(); }, std::nullopt},
      {"rejected", [](QMessageBox* box) { box->reject(); }, std::nullopt},
  };
  for (const Row& row : rows) {
    QTimer::singleShot(50, [&row] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) row.act(box);
    });
    EXPECT_EQ(UserPrompt::Current().Confirm(nullptr, QStringLiteral("Tips"), QStringLiteral("send?"),
                                            QStringLiteral("Send"), QStringLiteral("Don't send")),
              row.answer)
        << row.name;
  }
}
