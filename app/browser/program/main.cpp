// The main client program.
#include "app/browser/corvid_startup.h"
#include "app/browser/crash/crash_handler.h"

int main(int argc, char** argv) {
  // First of all: a crash from here on leaves its log in the user's folder.
  CrashHandler::Install();
  return RunCorvid(argc, argv);
}
