// A test-only program: the offline program's start-up with a stand-in main
// window, driven by its environment, reporting on its standard output.
//   PROBE_INSTANCE_KEY  the single-instance key (default the program's)
//   PROBE_SCRIPT        what to do with each login dialog in turn, comma
//                       separated: "login" (types PROBE_SERVER, PROBE_USER,
//                       PROBE_PASSWORD and presses Login), "escape", "exit",
//                       "close", "wait" (presses Exit once another instance
//                       has knocked); a dialog past the script is left open
// Lines written: "dialog N", "box <text>" (an information box, answered),
// "message <text>" (a knock), "main-window server=.. user=.. user_type=..
// password=<typed|other>", "window-shown", "released <1|0>" (the
// application object is gone after the start-up returned), and before the
// main window "state <key=value ...>" with what the start-up set up.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "app/offline/dialogs/zor_setting_dialog.h"
#include "app/offline/startup/quillpad_startup.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_singleton_application.h"

namespace {

void Say(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

QStringList g_script;
int g_dialogs = 0;
bool g_knocked = false;

void Act(ZORSettingDialog* dialog, const QString& action) {
  if (action == QLatin1String("login")) {
    dialog->findChild<QComboBox*>(QStringLiteral("serverComboBox"))->setCurrentText(Env("PROBE_SERVER"));
    dialog->findChild<QComboBox*>(QStringLiteral("userComboBox"))->setCurrentText(Env("PROBE_USER"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"))->setText(Env("PROBE_PASSWORD"));
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  } else if (action == QLatin1String("escape")) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
  } else if (action == QLatin1String("exit")) {
    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  } else if (action == QLatin1String("close")) {
    dialog->close();
  }
}

void Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    Say(QStringLiteral("box ") + box->text());
    box->accept();
    return;
  }
  // The login dialog shows itself before it runs modally, so Qt does not
  // list it as the modal window: look among the visible windows.
  ZORSettingDialog* dialog = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* login = qobject_cast<ZORSettingDialog*>(window); login && login->isVisible()) dialog = login;
  if (!dialog) return;
  const QString action = dialog->property("probe_action").toString();
  if (action.isEmpty()) {
    const QString next = g_dialogs < g_script.size() ? g_script.at(g_dialogs) : QStringLiteral("none");
    dialog->setProperty("probe_action", next);
    Say(QStringLiteral("dialog %1").arg(++g_dialogs));
    if (next != QLatin1String("wait") && next != QLatin1String("none")) Act(dialog, next);
    return;
  }
  if (action == QLatin1String("wait") && g_knocked) {
    dialog->setProperty("probe_action", QStringLiteral("done"));
    Act(dialog, QStringLiteral("exit"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_script = Env("PROBE_SCRIPT").split(QLatin1Char(','), Qt::SkipEmptyParts);
  QuillpadStartupOptions options;
  if (!Env("PROBE_INSTANCE_KEY").isEmpty()) options.instanceKey = Env("PROBE_INSTANCE_KEY");
  options.applicationCreated = [](SingletonApplication& application) {
    QObject::connect(&application, &SingletonApplication::messageReceived, [](const QString& message) {
      Say(QStringLiteral("message ") + message);
      g_knocked = true;
    });
    auto* timer = new QTimer(&application);
    QObject::connect(timer, &QTimer::timeout, &Poll);
    timer->start(20);
  };
  options.createMainWindow = [](const QuillpadLogin& login) {
    QFile style(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
    const bool styled = style.open(QIODevice::ReadOnly) && !qApp->styleSheet().isEmpty() &&
                        qApp->styleSheet() == QString::fromUtf8(style.readAll());
    // A movable frameless widget follows a drag through the application's
    // filter.
    QWidget movable;
    movable.setProperty("canMove", true);
    movable.move(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(11, 11), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(31, 41), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(31, 41), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    for (QMouseEvent* event : {&press, &move, &release}) QCoreApplication::sendEvent(&movable, event);
    const CRF_App* app = RF_GetApp();
    Say(QStringLiteral("state organisation=%1 application=%2 attributes=%3%4%5%6 plugins=%7 style=%8 "
                       "title=%9 version=%10 drag=%11")
            .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName())
            .arg(int(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling)))
            .arg(int(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)))
            .arg(int(QCoreApplication::testAttribute(Qt::AA_Use96Dpi)))
            .arg(int(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)))
            .arg(int(QCoreApplication::libraryPaths().contains(QCoreApplication::applicationDirPath() +
                                                                QStringLiteral("/plugins"))))
            .arg(int(styled))
            .arg(app ? app->applicationName : QString(), app ? app->applicationVersion : QString())
            .arg(movable.pos() == QPoint(30, 40) ? 1 : 0));
    Say(QStringLiteral("main-window server=%1 user=%2 user_type=%3 password=%4")
            .arg(login.server, login.user)
            .arg(login.userType)
            .arg(login.password == Env("PROBE_PASSWORD") ? QStringLiteral("typed") : QStringLiteral("other")));
    return std::make_unique<QWidget>();
  };
  options.mainWindowShown = [](QWidget* window) {
    Say(window->isVisible() ? QStringLiteral("window-shown") : QStringLiteral("window-hidden"));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  };
  const int result = RunQuillpad(argc, argv, options);
  Say(QStringLiteral("released %1").arg(RF_GetApp() == nullptr ? 1 : 0));
  return result;
}
