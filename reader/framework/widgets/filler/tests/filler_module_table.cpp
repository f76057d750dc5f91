// The module table of the filler tests: the scripts and the form filler;
// every other module is absent. (Other test programs that use the filler
// set-up bring their own table.)
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create};

// The link module is not part of these tests.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
