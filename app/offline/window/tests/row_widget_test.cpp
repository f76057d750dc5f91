// The record-list row: elided text with the "[Not synchronized]" suffix
// after it, the state icon and the text width, at a scale factor of 2 so
// an unscaled length shows.
#include <QFontMetrics>
#include <QLayout>
#include <QLabel>
#include <QPixmap>

#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/window/tests/window_test_support.h"
#include "reader/framework/app/rf_app.h"

namespace {

const QString kSuffix = QStringLiteral("<font color=#ec5759><b>[Not synchronized]</b></font>");

class RowWidgetTest : public OfflineWindowTest {
 protected:
  void SetUp() override {
    OfflineWindowTest::SetUp();
    SetScreenFactor(app, 2.0);
  }
};

QImage Picture(const QLabel* label) { return label->pixmap(Qt::ReturnByValue).toImage(); }

TEST_F(RowWidgetTest, LongTextIsElidedBeforeTheSuffix) {
  const QString text = QStringLiteral("Visit 3 - Laboratory results of the second treatment cycle, repeated");
  QuillpadListWidgetItemWidget row(text);
  row.setTextWidth(300);
  // 300 less 32 x 2 scaled pixels.
  EXPECT_EQ(row.textLabel()->width(), 236);
  EXPECT_EQ(row.textLabel()->minimumWidth(), 236);
  EXPECT_EQ(row.textLabel()->maximumWidth(), 236);
  const QString plain = row.textLabel()->text();
  EXPECT_TRUE(plain.endsWith(QChar(0x2026))) << plain.toStdString();
  // Room for the text: the label less 88 x 2 scaled pixels.
  EXPECT_LE(row.textLabel()->fontMetrics().horizontalAdvance(plain), 236 - 176);
  EXPECT_TRUE(text.startsWith(plain.left(plain.size() - 1)));

  row.setNotSynchronized(true);
  const QString marked = row.textLabel()->text();
  EXPECT_EQ(marked, plain + kSuffix);
  row.setNotSynchronized(false);
  EXPECT_EQ(row.textLabel()->text(), plain);
}

TEST_F(RowWidgetTest, ShortTextKeepsItsWholeTextWhenWidened) {
  QuillpadListWidgetItemWidget row(QStringLiteral("Screening"));
  row.setNotSynchronized(true);
  row.setTextWidth(600);
  EXPECT_EQ(row.textLabel()->text(), QStringLiteral("Screening") + kSuffix);
}

struct StateCase {
  int completed;
  int filled;
  const char* picture;  // empty: none
};

class RowStateTest : public RowWidgetTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(RowStateTest, StateIconFollowsCompletionThenFilling) {
  const StateCase c = GetParam();
  QuillpadListWidgetItemWidget row(QStringLiteral("Record"));
  // From another state, so each case changes the row.
  row.setState(c.completed ? 0 : 1, 0);
  row.setState(c.completed, c.filled);
  const QImage shown = Picture(row.stateIcon());
  if (*c.picture == '\0') {
    EXPECT_TRUE(shown.isNull());
  } else {
    const QImage expected(QString::fromLatin1(c.picture));
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
  }
  EXPECT_EQ(row.isCompleted(), c.completed);
  EXPECT_EQ(row.fillFlag(), c.filled);
}

INSTANTIATE_TEST_SUITE_P(States, RowStateTest,
                         ::testing::Values(StateCase{1, 0, ":/image/file_done.png"},
                                           StateCase{1, 1, ":/image/file_done.png"},
                                           StateCase{0, 1, ":/image/file_1.png"}, StateCase{0, 0, ""}));

TEST_F(RowWidgetTest, IconsAreScaledAndStartHidden) {
  QuillpadListWidgetItemWidget row(QStringLiteral("Record"));
  EXPECT_EQ(row.redoIcon()->size(), QSize(32, 32));
  EXPECT_EQ(row.stateIcon()->size(), QSize(32, 32));
  EXPECT_TRUE(row.redoIcon()->isHidden());
  EXPECT_TRUE(row.naIcon()->isHidden());
  row.setFileNA(true);
  EXPECT_FALSE(row.naIcon()->isHidden());
  EXPECT_EQ(row.layout()->contentsMargins(), QMargins(8, 0, 8, 0));
}

TEST_F(RowWidgetTest, DelegateRowsAreScaledTo44) {
  QuillpadItemDelegate delegate;
  QStyleOptionViewItem option;
  EXPECT_EQ(delegate.sizeHint(option, QModelIndex()).height(), 88);
}

}  // namespace
