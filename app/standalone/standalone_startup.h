// Start-up of the stand-alone programs: the template designer "Gridwright"
// and the form reader "VellumReader". Each program's main only
// calls its Run function; the steps are functions of their own so the tests
// can take them one at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <csignal>
#include <exception>

class QApplication;
class QTranslator;

// The toolkit's translation of the designer: program folder +
// "/langs/zh_cn/qt_zh_CN.qm" (the folder written in lower case, as the
// install layout provides it beside "zh_CN") and program folder +
// "/langs/zh_CN/corvid_zh_CN.qm". Both translators are installed whether or
// not their files were found; a missing file leaves its texts untranslated.
void GW_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder);

// The style sheet resource ":/qss/Resources/qss/vellum.qss" as the
// application's style sheet; empty when the resource is missing.
void VL_ApplyStyleSheet(QApplication& application);

// The designer's command line: the templates to open ("--help" or "-h"
// asks for the usage; any other "--" option is an error).
struct GW_CommandLine {
  QStringList files;
  bool help = false;
  QString error;  // set for an unknown option
};
GW_CommandLine GW_ParseCommandLine(const QStringList& arguments);
QString GW_Usage();

// The designer program: the usage on "--help" (exit 0), a message and exit 2
// for an unknown option, else translators, style sheet, the application
// object ("MORROW"/"Config", the program folder) with the build's version,
// the shared reader layers, then the designer window with the command line's
// templates open until it closes. Returns the event loop's result.
int RunGridwright(int argc, char** argv);

// ---- the stand-alone reader "VellumReader"

// The reader's Qt texts directly in program folder + "/langs/qt_zh_CN.qm",
// its own in program folder + "/langs/zh_CN/corvid_zh_CN.qm"; both
// translators installed whether or not their files were found.
void VR_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder);

// The crash layer of the browser client as the reader's crash filter, with
// what it replaced: the handlers of the fault signals and the terminate
// handler, put back by VR_RestoreCrashFilter once the event loop ended.
struct VR_CrashFilter {
  static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
  struct sigaction previous[sizeof kSignals / sizeof kSignals[0]] = {};
  std::terminate_handler previousTerminate = nullptr;
  bool installed = false;
};
bool VR_InstallCrashFilter(VR_CrashFilter& filter);
void VR_RestoreCrashFilter(VR_CrashFilter& filter);

// The start-up diagnostics, one text a line, in order: dots per inch, their
// ratios to 96, the scales (ratio times the application object's scale
// factors), the device pixel ratio, the local time as a PDF date and the
// daylight flag the date class does not keep. Needs the GUI application
// object and the reader's application object.
QStringList VR_Diagnostics();

// The reader's command line: the forms to open, and for a run without a
// window of one's own (the main job on a machine without a display) a
// form-data file to fill the one form from and a PNG to render its first
// page into.
struct VR_CommandLine {
  QStringList files;
  QString formData;  // "--form-data <xml>"
  QString snapshot;  // "--snapshot <png>"
  bool help = false;  // "--help" or "-h"
  QString error;      // set for an unknown option or a fill without one form
};
VR_CommandLine VR_ParseCommandLine(const QStringList& arguments);
QString VR_Usage();

class VellumReader;
class QTextStream;
// The stand-alone reader's window before it shows: the navigation bar on.
void VR_PrepareWindow(VellumReader& window);
// Opens the command line's one form, fills it from the form data, saves the
// view of its first page as the snapshot and writes the snapshot's path and
// every field's "name = value" to out. A message box on the way is written
// to out and closed. 0 done, 1 on any failure (said in out).
int VR_FillAndSnapshot(VellumReader& window, const VR_CommandLine& line, QTextStream& out);

// The reader program: the usage on "--help" (exit 0), a message and exit 2
// for an unknown option; otherwise plug-in folder, toolkit names, attributes,
// translators, style sheet, crash filter, OpenSSL, the application object
// ("MORROW"/"Reader") with the build's version, the diagnostics, then the
// reader window until it closes. Returns the event loop's result.
int RunVellumReader(int argc, char** argv);
