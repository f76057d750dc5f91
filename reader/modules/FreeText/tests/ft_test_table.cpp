// The module table of the free-text tests: scripts and the form filler (the
// shared fixture needs them) and the free-text module under test.
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/FreeText/ft_module.h"
#include "reader/modules/JavaScript/js_runtime.h"

// The position in the table picks the module: slots 0, 4 and 9 are filled and the other fourteen
// are null. A missing line would not stop the build, since C++ fills the rest of an array with
// null, but it would move the later modules to wrong slots. Keep one entry per slot when a module
// is added.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              CPFF_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              CFT_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr};

// Gives null for whatever document is passed, so no link handler takes part in these tests.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
