// For tests that construct readers only for their handler lists or as the
// owners of dialogs: an empty module table and no "Link" handler.
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

// Fontconfig loses a few blocks of its configuration when the toolkit first
// lays out text (outside our code); the leak checker is told to pass them.
// Qt keeps the kinetic-scrolling gesture recognisers (the dictionary panel's)
// until the application object goes, which the test programs never delete.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:QScroller::grabGesture\n";
}
