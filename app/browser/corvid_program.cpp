/*
 * Keeps the running program's description for the whole process; its name selects the settings, so
 * set it before reading them.
 */
#include "app/browser/corvid_program.h"

namespace {

CorvidProgram& Running() {
  static CorvidProgram program;
  return program;
}

}  // namespace

const CorvidProgram& CorvidRunningProgram() { return Running(); }

void CorvidSetRunningProgram(const CorvidProgram& program) { Running() = program; }

QSettings CorvidProgramSettings() { return QSettings(CorvidOrganisation(), CorvidRunningProgram().name); }
