// The updater program: `update` target-folder [program]. No windows, no
// event loop; the settings fixed at build time come from the build.
#include "app/updater/updater.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
  // The update folder is writable by the user: no plug-in folder of it is
  // added to the library path, as the updater may run with more rights.
  QCoreApplication app(argc, argv);
  UpdaterSettings settings;
  settings.updater_file = QCoreApplication::applicationFilePath();
  settings.installation_folder = QStringLiteral(VL_UPDATER_INSTALL_DIR);
  settings.plugin_folder = QStringLiteral(VL_UPDATER_PLUGIN_DIR);
  settings.public_key_file = QStringLiteral(VL_UPDATER_PUBLIC_KEY);
  settings.vendor_domain = QStringLiteral(VL_UPDATER_VENDOR_DOMAIN);
  return RunUpdate(settings, QCoreApplication::arguments().mid(1));
}
