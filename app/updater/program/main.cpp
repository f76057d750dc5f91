// The updater program: `update` target-folder [program]. No windows, no
// event loop; the settings fixed at build time come from the build.
#include "app/updater/updater.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr char kUsage[] =
    "Usage: update TARGET-FOLDER [PROGRAM]\n"
    "Installs the verified new version in this program's folder over the installation\n"
    "TARGET-FOLDER (\"..\": the folder above this one), then starts PROGRAM from it\n"
    "(default Corvid). Writes its log into the installation's log folder.\n"
    "  -h, --help  this text\n";

}  // namespace

int main(int argc, char* argv[]) {
  // The update folder is writable by the user: no plug-in folder of it is
  // added to the library path, as the updater may run with more rights.
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // Whoever started it by hand learns what went wrong here, not only in the
  // log of an installation they may not find.
  QTextStream err(stderr);
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      QTextStream(stdout) << kUsage;
      return 0;
    }
    if (argument.startsWith(QLatin1Char('-'))) {
      err << "update: unknown option " << argument << "\n" << kUsage;
      return 2;
    }
  }
  if (arguments.isEmpty()) {
    err << "update: no target folder\n" << kUsage;
  } else if (arguments[0] != QLatin1String("..") && !QFileInfo(arguments[0]).isDir()) {
    err << "update: the target " << arguments[0] << " is not a folder\n";
  }
  err.flush();
  UpdaterSettings settings;
  settings.updater_file = QCoreApplication::applicationFilePath();
  settings.installation_folder = QStringLiteral(VL_UPDATER_INSTALL_DIR);
  settings.plugin_folder = QStringLiteral(VL_UPDATER_PLUGIN_DIR);
  settings.public_key_file = QStringLiteral(VL_UPDATER_PUBLIC_KEY);
  settings.vendor_domain = QStringLiteral(VL_UPDATER_VENDOR_DOMAIN);
  const int result = RunUpdate(settings, arguments);
  if (result == 1 && !arguments.isEmpty()) err << "update: the update was refused or failed; the log says why\n";
  return result;
}
