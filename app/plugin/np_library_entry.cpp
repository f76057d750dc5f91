#include "app/plugin/np_library_entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <dlfcn.h>

#include "app/plugin/qtnp_bridge.h"
#include "app/plugin/rf_plugin_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

QString NP_LibraryFile(const void* symbol) {
  Dl_info info{};
  if (!symbol || ::dladdr(symbol, &info) == 0 || !info.dli_fname || !*info.dli_fname) return QString();
  // A relative name (a library opened by a relative path) resolves against
  // the current folder, where dlopen found it.
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString NP_LibraryFolder(const void* symbol) {
  const QString file = NP_LibraryFile(symbol);
  if (file.isEmpty()) return QString();
  return QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
}

bool NP_PrepareLibrary(const void* symbol, QString* folder) {
  const QString own = NP_LibraryFolder(symbol);
  if (own.isEmpty()) return false;
  const QString plugins = own + QStringLiteral("/plugins");
  QCoreApplication::addLibraryPath(plugins);
  QtNPBridge::SetProgramPath(plugins);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  if (folder) *folder = own;
  return true;
}

bool NP_AttachReaderLibrary(const void* symbol, const QString& pluginName, bool pluginApplication) {
  QString folder;
  if (!NP_PrepareLibrary(symbol, &folder)) return false;
  if (pluginApplication) QCoreApplication::setAttribute(Qt::AA_PluginApplication);
  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), folder);
  app->applicationName = pluginName;
  app->applicationVersion = RF_GetFileVersion();
  app->hosted = 1;
  app->nativeDialogsInHost = 1;
  return true;
}

void NP_DetachReaderLibrary() {
  RF_ReleaseApp();
  OPENSSL_thread_stop();
}

void NP_ReaderApplicationCreated() { QApplication::setStyle(new WindowsDialogButtonLayoutStyle()); }

bool NP_AttachControlLibrary(const void* symbol) {
  QString folder;
  if (!NP_PrepareLibrary(symbol, &folder)) return false;
  CRF_PluginContext* context = RF_AcquirePluginContext(folder);
  context->hosted = true;
  context->nativeDialogsInHost = true;
  return true;
}

void NP_DetachControlLibrary() {
  RF_ReleasePluginContext();
  OPENSSL_thread_stop();
}
