// The programs' module table and link handler factory, empty for these tests.
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
