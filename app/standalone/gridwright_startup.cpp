#include <QApplication>
#include <QTranslator>

#include <memory>

#include "app/designer/gridwright.h"
#include "app/standalone/standalone_startup.h"
#include "app/testhook/vl_test_hook.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

int RunGridwright(int argc, char** argv) {
  // No plug-in folder, toolkit organisation, crash layer or OpenSSL set-up of
  // its own: the designer's settings are the application object's.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  VL_StartTestScript(QStringLiteral("gridwright"), &application);
  const QString programFolder = QCoreApplication::applicationDirPath();

  QTranslator toolkit;
  QTranslator program;
  GW_InstallTranslators(toolkit, program, programFolder);
  VL_ApplyStyleSheet(application);

  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Config"), programFolder);
  app->applicationVersion = RF_GetFileVersion();

  int result = 0;
  {
    auto window = std::make_unique<Gridwright>();
    window->show();
    result = application.exec();
  }
  RF_ReleaseApp();
  return result;
}
