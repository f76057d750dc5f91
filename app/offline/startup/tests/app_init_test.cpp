// The drag filter: only a widget with "canMove" true follows a left-button
// drag; other buttons start nothing; any release ends a drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

#include "app/offline/startup/app_init.h"

namespace {

// Records the mouse events that reach it.
class Target : public QWidget {
 public:
  int pressed = 0, released = 0, moved = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++pressed; }
  void mouseReleaseEvent(QMouseEvent*) override { ++released; }
  void mouseMoveEvent(QMouseEvent*) override { ++moved; }
};

class AppInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qApp->installEventFilter(AppInit::instance());
    widget = std::make_unique<Target>();
    widget->setWindowFlags(Qt::FramelessWindowHint);
    widget->setGeometry(100, 100, 200, 100);
    widget->setMouseTracking(true);
    widget->show();
    start = widget->pos();
  }
  void TearDown() override {
    // A drag left running by a test must not leak into the next.
    Send(QEvent::MouseButtonRelease, QPoint(0, 0), Qt::LeftButton, Qt::NoButton);
    qApp->removeEventFilter(AppInit::instance());
  }
  // Delivers the event through the application, as the window system does.
  bool Send(QEvent::Type type, const QPoint& global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &event);
    return event.isAccepted();
  }
  std::unique_ptr<Target> widget;
  QPoint start;
};

TEST_F(AppInitTest, AMovableWidgetFollowsALeftButtonDrag) {
  widget->setProperty("canMove", true);
  Send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(widget->pos(), start + QPoint(30, 20));
  Send(QEvent::MouseButtonRelease, start + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
  // Consumed: the widget itself heard nothing.
  EXPECT_EQ(widget->pressed + widget->moved + widget->released, 0);
  // After the release a move no longer drags, and reaches the widget.
  const QPoint dropped = widget->pos();
  Send(QEvent::MouseMove, start + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(widget->pos(), dropped);
  EXPECT_EQ(widget->moved, 1);
}

struct StillCase {
  const char* name;
  QVariant canMove;  // invalid: no property
};
void PrintTo(const StillCase& c, std::ostream* os) { *os << c.name; }

class StillTable : public AppInitTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillTable, IsNeverMovedAndKeepsItsEvents) {
  if (GetParam().canMove.isValid()) widget->setProperty("canMove", GetParam().canMove);
  Send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, start + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(widget->pos(), start);
  EXPECT_EQ(widget->pressed, 1);
  EXPECT_EQ(widget->moved, 1);
  EXPECT_EQ(widget->released, 1);
}

INSTANTIATE_TEST_SUITE_P(AppInit, StillTable,
                         ::testing::Values(StillCase{"no_property", QVariant()}, StillCase{"false", false},
                                           StillCase{"text_false", QStringLiteral("false")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppInitTest, ARightButtonStartsNoDragAndAnyReleaseEndsOne) {
  widget->setProperty("canMove", true);
  Send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(widget->pressed, 1);  // not consumed
  Send(QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(widget->pos(), start);
  // A right-button release is consumed all the same.
  Send(QEvent::MouseButtonRelease, start + QPoint(40, 30), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(widget->released, 0);

  // A running left drag ends at a right-button release.
  Send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, start + QPoint(10, 10), Qt::RightButton, Qt::LeftButton);
  Send(QEvent::MouseMove, start + QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(widget->pos(), start);
}

}  // namespace
