#include <QApplication>
#include <QTranslator>

#include <memory>

#include "app/designer/gridwright.h"
#include "app/standalone/standalone_startup.h"
#include "app/startup/vl_reader_layers.h"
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
  const QString programFolder = QCoreApplication::applicationDirPath();

  QTranslator toolkit;
  QTranslator program;
  GW_InstallTranslators(toolkit, program, programFolder);
  VL_ApplyStyleSheet(application);

  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Config"), programFolder);
  app->applicationVersion = RF_GetFileVersion();
  VL_InstallReaderLayers();

  int result = 0;
  {
    auto window = std::make_unique<Gridwright>();
    window->show();
    result = application.exec();
  }
  VL_RemoveReaderLayers();
  RF_ReleaseApp();
  return result;
}
