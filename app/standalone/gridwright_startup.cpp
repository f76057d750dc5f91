/*
 * Runs the template designer from its arguments to its exit code. A help request is answered
 * before the QApplication is constructed; otherwise the translators, the style sheet, the CRF_App
 * and the reader layers are set up in that order. The command line is parsed after them, and both
 * of its outcomes reach the same teardown.
 */
#include <QApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTranslator>

#include <memory>

#include "app/designer/gridwright.h"
#include "app/standalone/standalone_startup.h"
#include "app/startup/vl_command_line.h"
#include "app/startup/vl_reader_layers.h"
#include "app/testhook/vl_test_hook.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

int RunGridwright(int argc, char** argv) {
  if (VL_AsksForHelp(argc, argv)) return VL_PrintUsage(GW_Usage());
  // No plug-in folder, toolkit organisation, crash layer or OpenSSL set-up of
  // its own: the designer's settings are the application object's.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  // Qt reads the high-DPI scaling and context-sharing switches while the application object is
  // constructed, so these calls have to stay above it.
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
  VL_InstallReaderLayers();

  int result = 0;
  const GW_CommandLine line = GW_ParseCommandLine(QCoreApplication::arguments());
  if (!line.error.isEmpty()) {
    QTextStream(stderr) << "Gridwright: " << line.error << "\n" << GW_Usage();
    result = 2;
  } else {
    // The window is owned by this branch, so it is destroyed before the layers are removed and the
    // app released below.
    auto window = std::make_unique<Gridwright>();
    window->show();
    for (const QString& file : line.files) window->OpenFile(QFileInfo(file).absoluteFilePath(), 0);
    result = application.exec();
  }
  VL_RemoveReaderLayers();
  RF_ReleaseApp();
  return result;
}
