#include "engine/base/pdf_module_mgr.h"

#include "engine/base/vl_memory.h"

// Interim: the registry map arrives with the engine containers.
pdf_securityhandler* pdf_module_mgr::create_security_handler(const char*) { return nullptr; }

pdf_module_mgr* pdf_module_mgr_init() { return vl_new<pdf_module_mgr>(); }

void pdf_module_mgr_release(pdf_module_mgr* modules) { vl_delete(modules); }
