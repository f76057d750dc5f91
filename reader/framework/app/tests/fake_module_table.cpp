// The app-layer tests construct readers only for their handler lists: an
// empty module table and no "Link" handler.
#include "reader/framework/rf_reader.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
