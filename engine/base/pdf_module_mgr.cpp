#include "engine/base/pdf_module_mgr.h"

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

constexpr char argument_prefix[] = "argument_";
constexpr int32_t argument_prefix_length = sizeof(argument_prefix) - 1;

// "argument_" + name; false when memory runs out.
bool argument_key(vl_bytestring_view filter_name, vl_bytestring& key) {
  if (!key.assign_view(vl_bytestring_view(argument_prefix, argument_prefix_length))) return false;
  return key.append(filter_name);
}

// Names of the private-data entries; such a name never denotes a factory
// (filter names come from files, and a data pointer must never be called).
bool is_argument_name(vl_bytestring_view name) {
  return name.length >= argument_prefix_length && std::memcmp(name.ptr, argument_prefix, argument_prefix_length) == 0;
}

void* factory_as_value(pdf_security_handler_factory factory) { return reinterpret_cast<void*>(factory); }
pdf_security_handler_factory value_as_factory(void* value) {
  return reinterpret_cast<pdf_security_handler_factory>(value);
}

}  // namespace

pdf_securityhandler* pdf_module_mgr::create_security_handler(const char* filter_name) {
  vl_bytestring_view name(filter_name);  // null is the empty name
  if (is_argument_name(name)) return nullptr;
  pdf_security_handler_factory factory = nullptr;
  void* private_data = nullptr;
  {
    vl_lock_guard guard(lock);
    void* value = nullptr;
    if (!handler_registry.lookup(name, value) || !value) return nullptr;
    factory = value_as_factory(value);
    vl_bytestring key;
    if (argument_key(name, key)) private_data = handler_registry.get_value(key.view());
  }
  return factory(private_data);
}

bool pdf_module_mgr::register_security_handler(vl_bytestring_view filter_name, pdf_security_handler_factory factory,
                                               void* private_data) {
  if (is_argument_name(filter_name)) return false;
  vl_lock_guard guard(lock);
  vl_bytestring key;
  if (!argument_key(filter_name, key)) return false;
  if (private_data) {
    bool existed = handler_registry.get_value(key.view()) != nullptr;
    if (!handler_registry.set_at(key.view(), private_data)) return false;
    if (!handler_registry.set_at(filter_name, factory_as_value(factory))) {
      if (!existed) handler_registry.remove_key(key.view());
      return false;
    }
    return true;
  }
  if (!handler_registry.set_at(filter_name, factory_as_value(factory))) return false;
  handler_registry.remove_key(key.view());
  return true;
}

void pdf_module_mgr::unregister_security_handler(vl_bytestring_view filter_name) {
  vl_lock_guard guard(lock);
  handler_registry.remove_key(filter_name);
  vl_bytestring key;
  if (argument_key(filter_name, key)) handler_registry.remove_key(key.view());
}

pdf_module_mgr* pdf_module_mgr_init() { return vl_new<pdf_module_mgr>(); }

void pdf_module_mgr_release(pdf_module_mgr* modules) {
  if (!modules) return;
  modules->handler_registry.remove_all();
  vl_delete(modules);
}
