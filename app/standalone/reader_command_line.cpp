// The stand-alone programs' command lines, apart from the start-up so that
// they are read without a window.
#include "app/standalone/standalone_startup.h"

// Scans from index 1, past the program's name. For "--snapshot p.png a.pdf" it yields snapshot
// "p.png" and files {"a.pdf"}. Help and an unknown option end the scan at once, leaving the fields
// read so far filled and skipping the check on the number of forms.
VR_CommandLine VR_ParseCommandLine(const QStringList& arguments) {
  VR_CommandLine line;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      line.help = true;
      return line;
    }
    // The next argument is taken as the value whatever it looks like, and a repeated option keeps
    // its last value. As the final argument neither option has a value, so it falls to the branch
    // below and is reported as unknown.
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
  // Two forms are accepted without these options, while "--snapshot p.png a.pdf b.pdf" sets the
  // error.
  if ((!line.formData.isEmpty() || !line.snapshot.isEmpty()) && line.files.size() != 1)
    line.error = QStringLiteral("--form-data and --snapshot need exactly one form");
  return line;
}

QString VR_Usage() {
  return QStringLiteral(
      "Usage: VellumReader [FORM.pdf ...]\n"
      "       VellumReader [--form-data DATA.xml] [--snapshot PAGE.png] FORM.pdf\n"
      "Opens each form in the reader window. With --form-data and/or --snapshot it fills\n"
      "the one form from the form-data file, writes its first page as a PNG, prints\n"
      "every field's value and exits (1 on a failure) without waiting for a user.\n"
      "  -h, --help  this text\n");
}

// No option takes a value here, and an empty file list is valid.
GW_CommandLine GW_ParseCommandLine(const QStringList& arguments) {
  GW_CommandLine line;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      line.help = true;
      return line;
    }
    if (argument.startsWith(QLatin1String("--"))) {
      line.error = QStringLiteral("unknown option ") + argument;
      return line;
    }
    line.files << argument;
  }
  return line;
}

QString GW_Usage() {
  return QStringLiteral(
      "Usage: Gridwright [TEMPLATE.pdf ...]\n"
      "Opens the form-template designer with each template open.\n"
      "  -h, --help  this text\n");
}
