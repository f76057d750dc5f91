// The PDF module record held by the global context: read-buffer size of the
// syntax parsers, default render data, page module, two optional hooks and
// the registry of security-handler factories.
#pragma once

#include <cstdint>

#include "engine/base/vl_lock.h"

struct pdf_doc_render_data;
struct pdf_page_module;
class pdf_securityhandler;

// A factory: private data in, a new security handler (or null) out.
using pdf_security_handler_factory = pdf_securityhandler* (*)(void* private_data);

struct pdf_module_mgr {
  int32_t read_buffer_size = 512;
  pdf_doc_render_data* render_data = nullptr;
  pdf_page_module* page_module = nullptr;
  void (*diagnostic_hook)(int32_t level, const char* message) = nullptr;
  void (*handler_loader_hook)(const char* filter_name) = nullptr;
  void* handler_registry = nullptr;  // vl_map_bytestring_to_ptr, see pdf_module_mgr.cpp
  vl_critical_section lock;

  // The handler registered for the filter name (null taken as ""), made with
  // the private data registered under "argument_" + name (0 when absent).
  // Null when no factory is registered or the factory returns null.
  pdf_securityhandler* create_security_handler(const char* filter_name);
};

// Creates the record in engine memory (null when allocation fails).
pdf_module_mgr* pdf_module_mgr_init();
// Clears the registry, deletes the lock and frees the record.
void pdf_module_mgr_release(pdf_module_mgr* modules);
