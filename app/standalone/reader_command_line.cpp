// The stand-alone reader's command line, apart from the start-up so that it
// is read without the reader's window.
#include "app/standalone/standalone_startup.h"

VR_CommandLine VR_ParseCommandLine(const QStringList& arguments) {
  VR_CommandLine line;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if ((argument == QLatin1String("--form-data") || argument == QLatin1String("--snapshot")) &&
        i + 1 < arguments.size()) {
      (argument == QLatin1String("--form-data") ? line.formData : line.snapshot) = arguments[++i];
    } else if (argument.startsWith(QLatin1String("--"))) {
      line.error = QStringLiteral("unknown option ") + argument;
      return line;
    } else {
      line.files << argument;
    }
  }
  if ((!line.formData.isEmpty() || !line.snapshot.isEmpty()) && line.files.size() != 1)
    line.error = QStringLiteral("--form-data and --snapshot need exactly one form");
  return line;
}
