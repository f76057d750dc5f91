// The message boxes of the client when their parent goes away while they
// wait (a terminate request during a tip).
#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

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
        EXPECT_FALSE(UserPrompt::Current().Confirm(parent, QStringLiteral("Tips"), QStringLiteral("sure?"),
                                                   QStringLiteral("Yes"), QStringLiteral("No")));
    }
    EXPECT_TRUE(watch.isNull()) << kind;
  }
}
