#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTranslator>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <memory>

#include "app/signature/vellum_signature_widget.h"
#include "app/standalone/standalone_startup.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

int RunVellumReader(int argc, char** argv) {
  const QString executableFolder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
  if (!executableFolder.isEmpty()) QCoreApplication::addLibraryPath(executableFolder + QStringLiteral("/plugins"));
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("Reader"));
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  const QString programFolder = QCoreApplication::applicationDirPath();

  QTranslator toolkit;
  QTranslator program;
  VR_InstallTranslators(toolkit, program, programFolder);
  VL_ApplyStyleSheet(application);
  VR_CrashFilter crashFilter;
  VR_InstallCrashFilter(crashFilter);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Reader"), programFolder);
  app->applicationVersion = RF_GetFileVersion();
  for (const QString& line : VR_Diagnostics()) qDebug().noquote() << line;

  VellumRegisterSignaturePanel();
  int result = 0;
  {
    auto window = std::make_unique<VellumReader>();
    window->show();
    result = application.exec();
  }
  RF_ReleaseApp();
  OPENSSL_thread_stop();
  VR_RestoreCrashFilter(crashFilter);
  return result;
}
