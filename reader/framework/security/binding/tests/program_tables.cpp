// The reader core's program-level tables; this test builds no reader.
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
