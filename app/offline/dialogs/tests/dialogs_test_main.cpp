// One offscreen QApplication and one application object for every test of
// the program, on a 96-DPI screen, with the scramble key of the cached logins
// set and the per-user folders in a temporary folder.
#include "app/offline/dialogs/tests/dialogs_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <sys/stat.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log_scramble.h"

namespace {

const QString kOrganisation = QStringLiteral("MORROW");
const QString kApplication = QStringLiteral("Quillpad");
QString g_applicationFolder;

}  // namespace

QVariant ProgramSetting(const QString& key) { return QSettings(kOrganisation, kApplication).value(key); }

void SetProgramSetting(const QString& key, const QVariant& value) {
  QSettings settings(kOrganisation, kApplication);
  settings.setValue(key, value);
  settings.sync();
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!condition()) QThread::msleep(1);
  }
  return true;
}

std::unique_ptr<QTimer> AnswerNextModal(const std::function<void(QWidget*)>& answer, bool* seen) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(10);
  QTimer* self = timer.get();
  QObject::connect(self, &QTimer::timeout, [self, before, answer, seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == before) return;
    self->stop();
    if (seen) *seen = true;
    answer(modal);
  });
  timer->start();
  return timer;
}

QString QueryValueOf(const QByteArray& target, const QString& name) {
  const int mark = target.indexOf('?');
  if (mark < 0) return QString();
  return QUrlQuery(QString::fromLatin1(target.mid(mark + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

QString TestApplicationFolder() { return g_applicationFolder; }

int Scaled15(int length) { return static_cast<int>(std::lround(length * 1.5)); }

QRect Scaled15(int x, int y, int width, int height) {
  return QRect(Scaled15(x), Scaled15(y), Scaled15(width), Scaled15(height));
}

int CountColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        ++count;
    }
  return count;
}

void SetTotalScale(double total) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  CRF_App* app = RF_GetApp();
  if (!screen || !app) return;
  // Rounded up in single precision, so a product ending in .5 stays at or
  // above it and rounds away from zero as it would at exactly 1.5.
  app->scaleX = std::nextafter(static_cast<float>(total * 96.0 / screen->logicalDotsPerInchX()), 10.0f);
  app->scaleY = std::nextafter(static_cast<float>(total * 96.0 / screen->logicalDotsPerInchY()), 10.0f);
}

void DialogTest::SetUp() {
  ASSERT_TRUE(home.IsValid());
  app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  // The design lengths at 96 DPI, whatever the offscreen screen says.
  SetTotalScale(1.0);
  QSettings settings(kOrganisation, kApplication);
  settings.clear();
  // The loopback server speaks plain http.
  settings.setValue(QStringLiteral("allow_http_login"), 1);
  settings.setValue(QStringLiteral("lang"), QStringLiteral("en"));
  settings.sync();
}

void DialogTest::TearDown() {
  // A list's kinetic scroller goes by deleteLater when its list dies; the
  // program's event loop runs it, a test that ends here must.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (app) {
    app->scaleX = 1.0f;
    app->scaleY = 1.0f;
  }
  QSettings(kOrganisation, kApplication).clear();
}

int main(int argc, char** argv) {
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  for (const char* name : {"home", "config", "data", "cache", "run", "app"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  ::chmod(QFile::encodeName(root.path() + QStringLiteral("/run")).constData(), 0700);
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + QStringLiteral("/run")));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LANG", "C.UTF-8");
  g_applicationFolder = root.path() + QStringLiteral("/app");

  testing::InitGoogleTest(&argc, argv);
  // The program's own start-up sets it too: design lengths are for 96 DPI.
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QApplication application(argc, argv);
  QSettings(kOrganisation, kApplication).sync();
  RF_StartApp(kOrganisation, kApplication, g_applicationFolder);
  RF_SetLogScrambleKey("00112233445566778899aabbccddeeff");
  const int result = RUN_ALL_TESTS();
  RF_SetLogScrambleKey(QByteArray());
  RF_ReleaseApp();
  return result;
}
