// The program the hook's tests drive: a window with a line edit, a pad that
// prints every mouse, wheel and key event it receives (its own
// coordinates) and paints itself in one colour, and a button that blocks
// the event loop for 15 s. The script of VL_TEST_SCRIPT runs as in every program.
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/testhook/vl_test_hook.h"

namespace {

void Say(const QString& text) {
  std::fprintf(stdout, "%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

QString ButtonName(Qt::MouseButton button) {
  return button == Qt::LeftButton ? QStringLiteral("left") : button == Qt::RightButton ? QStringLiteral("right")
                                                                                        : QStringLiteral("other");
}

class Pad : public QWidget {
 public:
  Pad() {
    setObjectName(QStringLiteral("pad"));
    setFixedSize(200, 120);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(10, 200, 30)); }
  void mousePressEvent(QMouseEvent* e) override {
    pressed.start();
    Say(QStringLiteral("press %1 %2,%3").arg(ButtonName(e->button())).arg(e->pos().x()).arg(e->pos().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    Say(QStringLiteral("move %1,%2 %3")
            .arg(e->pos().x())
            .arg(e->pos().y())
            .arg(e->buttons() == Qt::LeftButton ? QStringLiteral("left") : QStringLiteral("none")));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Say(QStringLiteral("release %1 %2,%3").arg(ButtonName(e->button())).arg(e->pos().x()).arg(e->pos().y()));
    if (e->button() == Qt::LeftButton) Say(QStringLiteral("held-ms %1").arg(pressed.elapsed()));
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { Say(QStringLiteral("double-click")); }
  void wheelEvent(QWheelEvent* e) override {
    Say(QStringLiteral("wheel %1,%2 at %3,%4")
            .arg(e->angleDelta().x())
            .arg(e->angleDelta().y())
            .arg(e->position().toPoint().x())
            .arg(e->position().toPoint().y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The modifier keys' own presses, as a keyboard sends them first.
    if (e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift || e->key() == Qt::Key_Alt || e->key() == Qt::Key_Meta)
      return;
    Say(QStringLiteral("key ") + QKeySequence(int(e->modifiers()) | e->key()).toString(QKeySequence::PortableText));
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    Say(QStringLiteral("context %1,%2").arg(e->pos().x()).arg(e->pos().y()));
    QMenu menu;
    menu.addAction(QStringLiteral("Nothing"));
    menu.exec(e->globalPos());
    Say(QStringLiteral("menu-closed"));
  }

 private:
  QElapsedTimer pressed;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Probe"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(17, 23, 17, 17);
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("edit"));
  layout->addWidget(edit);
  layout->addWidget(new Pad);
  auto* block = new QPushButton(QStringLiteral("Block"));
  QObject::connect(block, &QPushButton::clicked, [] { std::this_thread::sleep_for(std::chrono::seconds(15)); });
  layout->addWidget(block);
  window.show();
  // A window of its own (the probe window's geometry stays as the tests
  // computed it): two top items, the first with a child and a grandchild.
  QTreeWidget tree;
  tree.setObjectName(QStringLiteral("tree"));
  auto* top = new QTreeWidgetItem(&tree, {QStringLiteral("top")});
  new QTreeWidgetItem(new QTreeWidgetItem(top, {QStringLiteral("child")}), {QStringLiteral("grandchild")});
  new QTreeWidgetItem(&tree, {QStringLiteral("second")});
  tree.show();
  VL_StartTestScript(QStringLiteral("probe"), &application);
  return application.exec();
}
