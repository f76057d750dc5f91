// The crash layer: on a fault nothing handles (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGABRT, or an uncaught C++ exception) it writes a
// readable crash log "CRASHLOG.TXT" into the per-user data folder, then ends
// the process with the original signal. No memory dump is written: process
// memory holds passwords, PINs and form values.
//
// Everything the handler needs (data folder, program path, user, system name,
// time-zone offset) is computed by Install, before any crash; the handler
// itself makes only async-signal-safe calls and formats its own UTF-16LE text.
#pragma once

#include <cstddef>
#include <string>

class CrashHandler {
 public:
  // Computes the fixed facts, makes the data folder and installs the
  // handlers on an alternate signal stack. Call first thing in main, before
  // any application object exists. False when the folder cannot be made or
  // a handler cannot be installed (the program runs on without the layer).
  static bool Install();

  // The per-user data folder the client shares (as the reader framework
  // names it): $XDG_DATA_HOME (else $HOME/.local/share) + "/MORROW/Corvid".
  static std::string DataFolder();
  // DataFolder() + "/CRASHLOG.TXT".
  static std::string CrashLogPath();

  // For the crash test program: called once the header is written, so a
  // fault inside the handler can be staged. Null in the client.
  static void SetWriteHook(void (*hook)());
};
