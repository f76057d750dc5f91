// Start-up and shutdown of the main client `Corvid`, and the pieces of it
// that tests reach on their own.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "app/browser/corvid_program.h"

class QWebEngineSettings;
class QWidget;
class ZORBrowserWindow;

// The web-engine switches appended to the program's arguments, in order.
const QStringList& CorvidWebEngineSwitches();

// The argument list handed to the application: the program's arguments,
// then the switches. The application keeps pointers into it, so it must
// outlive the application object. Values() ends with a null entry that
// Count() does not include.
// The usage text of the client under its program name.
QString CorvidUsage(const QString& programName);

class CorvidArguments {
 public:
  CorvidArguments(int argc, char** argv);
  int& Count() { return count; }
  char** Values() { return pointers.data(); }

 private:
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> pointers;
  int count = 0;
};

// "default_font", or the translated "Microsoft YaHei" when it is empty.
QString CorvidDefaultFontFamily();
// Plug-ins and screen capture on, the font in all four families. Insecure
// (mixed) content stays at the engine's default, off: an HTTP script in an
// HTTPS page could be replaced on the way and would then own the bridge.
void CorvidApplyDefaultWebSettings(QWebEngineSettings* settings, const QString& fontFamily);
// Appends the certificate of the PEM resource to the CA list of the default
// TLS configuration. False when the resource is missing or holds none.
bool CorvidTrustBuiltInCa(const QString& resource);

// Keyboard shortcuts for a focused widget that does not take the key
// itself: a shortcut-override event first (accepted: the widget keeps the
// key), then the enabled actions below its top-level window with that
// shortcut, then its shortcut objects. True when one of them took it.
bool CorvidDispatchShortcut(QWidget* target, const QKeySequence& sequence);

// Start-up step of an existing window: loads the "server" setting and runs
// the silent update check, or opens the settings dialog when it is empty.
void CorvidLoadConfiguredServer(ZORBrowserWindow* window);

// The whole program: start-up, event loop, shutdown, as the described
// program (the main client by default). The exit code of the event loop, or
// -1 when another instance runs.
int RunCorvid(int argc, char** argv, const CorvidProgram& program = CorvidProgram());
