// The PDF module record held by the global context: read-buffer size of the
// syntax parsers, default render data, page module, two optional hooks and
// the registry of security-handler factories.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_string_maps.h"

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
  // Two kinds of entries: filter name -> factory, and "argument_" + filter
  // name -> the private data handed to that factory. Starts empty.
  vl_map_bytestring_to_ptr handler_registry;
  vl_critical_section lock;
  // Most decoded bytes of one page's or form's content (setting): a longer
  // content stream is cut there and a warning goes to diagnostic_hook.
  uint64_t content_stream_limit = uint64_t{256} << 20;

  // The handler registered for the filter name (null taken as ""), made with
  // the private data registered under "argument_" + name (0 when absent).
  // Null when no factory is registered, the factory is null or it returns
  // null, and for names starting with "argument_" (those entries hold data).
  pdf_securityhandler* create_security_handler(const char* filter_name);

  // Registers (or replaces) the factory for a filter name together with its
  // private data (null private data removes the "argument_" entry). False
  // when memory runs out (nothing is half-registered then) and for names
  // starting with "argument_".
  bool register_security_handler(vl_bytestring_view filter_name, pdf_security_handler_factory factory,
                                 void* private_data);
  // Removes both entries of a filter name.
  void unregister_security_handler(vl_bytestring_view filter_name);
};

// Creates the record in engine memory (null when allocation fails).
pdf_module_mgr* pdf_module_mgr_init();
// Clears the registry (releasing its keys), deletes the lock and frees the record.
void pdf_module_mgr_release(pdf_module_mgr* modules);
