// The record-list row: elided text with the "[Not synchronized]" suffix
// after it, the state icon and the text width, at a scale factor of 2 so
// an unscaled length shows.
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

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

TEST_F(RowWidgetTest, IconsTakeTheirPlacesLeftToRight) {
  QuillpadListWidgetItemWidget row(QStringLiteral("Record"));
  row.setFileNA(true);
  row.setRedo(true);
  auto* box = qobject_cast<QBoxLayout*>(row.layout());
  ASSERT_NE(box, nullptr);
  const QList<QWidget*> expected = {row.redoIcon(), row.textLabel(), row.naIcon(), row.stateIcon()};
  ASSERT_EQ(box->count(), expected.size());
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(box->itemAt(i)->widget(), expected[i]) << i;
  EXPECT_FALSE(row.redoIcon()->isHidden());
  EXPECT_FALSE(row.naIcon()->isHidden());
  row.setRedo(false);
  EXPECT_TRUE(row.redoIcon()->isHidden());
  EXPECT_EQ(row.redoIcon()->size(), QSize(32, 32));
}

TEST_F(RowWidgetTest, RowShownWithoutAWidthShowsItsTextForTheLabelsWidth) {
  QWidget list;
  list.resize(600, 200);
  auto* row = new QuillpadListWidgetItemWidget(QStringLiteral("Screening"), &list);
  row->setNotSynchronized(true);
  list.show();
  QCoreApplication::processEvents();
  const int room = row->textLabel()->width() - 176;
  EXPECT_EQ(row->textLabel()->text(),
            row->textLabel()->fontMetrics().elidedText(QStringLiteral("Screening"), Qt::ElideRight, room) + kSuffix);
}

// A name from the server or a record shows as it stands, its markup, its
// entities and its runs of blanks, with and without the mark after it.
TEST_F(RowWidgetTest, MarkupInTheTextShowsAsItStands) {
  const QString name = QStringLiteral("  <h1>Visit</b>  &amp; <img src=x.png>2");
  QuillpadListWidgetItemWidget row(name);
  row.setTextWidth(2000);
  for (const bool marked : {true, false}) {
    row.setNotSynchronized(marked);
    const QLabel* label = row.textLabel();
    // Read as the label reads it.
    QString shown = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
      QTextDocument document;
      document.setHtml(shown);
      shown = document.toPlainText();
    }
    EXPECT_EQ(shown, marked ? name + QStringLiteral("[Not synchronized]") : name) << marked;
  }
}

// Counts the paint requests that reach a window.
class UpdateRequests : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++count;
    return QObject::eventFilter(watched, event);
  }
  int count = 0;
};

class ShownRowTest : public RowWidgetTest, public ::testing::WithParamInterface<int> {};

// A row that is shown asks to be painted, and so does each shown label of
// it; a row wholly outside its list's visible part does not, as the list
// shows thousands of such rows at once.
TEST_P(ShownRowTest, OnlyARowInsideTheListAsksToBePainted) {
  const int rowY = GetParam();
  QWidget window;
  window.resize(300, 200);
  auto* viewport = new QWidget(&window);
  viewport->setGeometry(0, 0, 300, 200);
  window.show();
  auto* row = new QuillpadListWidgetItemWidget(QStringLiteral("Record"), viewport);
  row->setGeometry(0, rowY, 300, 40);
  row->setTextWidth(300);
  row->setState(1, 1);
  row->ensurePolished();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  UpdateRequests requests;
  window.installEventFilter(&requests);
  row->show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  window.removeEventFilter(&requests);
  const bool inside = rowY > -40 && rowY < 200;
  EXPECT_EQ(requests.count, inside ? 1 : 0) << "row at " << rowY;
}

INSTANTIATE_TEST_SUITE_P(Places, ShownRowTest, ::testing::Values(0, 170, 500, -40));

TEST_F(RowWidgetTest, DelegateRowsAreScaledTo44) {
  QuillpadItemDelegate delegate;
  QStyleOptionViewItem option;
  EXPECT_EQ(delegate.sizeHint(option, QModelIndex()).height(), 88);
}

}  // namespace
