/*
 * Scans a command line for the request for help and for options the program does not know. Both
 * scans share one helper that reduces an argument to its bare name, and both step over the
 * argument after a valued option written without "=", so they agree on what counts as a value.
 */
#include "app/startup/vl_command_line.h"

#include <QByteArray>
#include <QTextStream>

namespace {

// The option's name without its one or two leading dashes and without an
// "=value" part; empty for something that is not an option.
QString OptionName(const QString& argument) {
  if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) return QString();
  // A bare "--" leaves an empty name, so it passes as a plain argument and the scan goes on behind
  // it.
  QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  const int equals = name.indexOf(QLatin1Char('='));
  return equals >= 0 ? name.left(equals) : name;
}

}  // namespace

bool VL_AsksForHelp(int argc, char** argv, const QStringList& valued) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) return true;
    // With "o" in `valued`, "-o -h" takes "-h" as a value and the answer is false, while "-o=x -h"
    // asks for help.
    if (valued.contains(OptionName(argument)) && !argument.contains(QLatin1Char('='))) ++i;
  }
  return false;
}

QString VL_UnknownOption(const QStringList& arguments, const QStringList& known, const QStringList& valued) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const QString name = OptionName(argument);
    if (name.isEmpty()) continue;
    if (valued.contains(name)) {
      if (!argument.contains(QLatin1Char('='))) ++i;
      continue;
    }
    if (!known.contains(name)) return argument;
  }
  return QString();
}

int VL_RefuseOption(const QString& program, const QString& option, const QString& usage) {
  QTextStream(stderr) << program << ": unknown option " << option << "\n" << usage;
  return 2;
}

int VL_PrintUsage(const QString& usage) {
  QTextStream(stdout) << usage;
  return 0;
}
