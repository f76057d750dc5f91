// The reader control's construction inside the browser plug-in library. Only
// that library compiles it (with VL_NPAPI_PLUGIN); the other programs build
// the control with a parent widget.
#ifdef VL_NPAPI_PLUGIN
#include <QApplication>
#include <QFile>

#include "app/controls/vellum_reader_activex.h"
#include "reader/framework/app/rf_app.h"

VellumReaderActiveX::VellumReaderActiveX(const PluginLibrary& library) : QWidget(nullptr, Qt::WindowFlags()) {
  // A missing folder only adds a path that does not exist.
  QCoreApplication::addLibraryPath(VellumPluginLibraryPath(library.file));
  if (CRF_App* app = RF_GetApp()) app->LoadTranslators(app->GetLanguage());
  // A missing style sheet leaves the application's style as it is.
  QFile sheet(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
      application && sheet.open(QIODevice::ReadOnly))
    application->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  Build();
}
#endif
