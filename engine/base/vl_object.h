// The engine's empty polymorphic base. Slot 0 is destroy(flags) as for every
// engine interface: it runs the most derived destructor and, with bit 0 set,
// returns the object's block to the engine memory manager.
#pragma once

#include <cstdint>

#include "engine/base/vl_memory.h"

class vl_object {
 public:
  vl_object() = default;
  vl_object(const vl_object&) = default;
  vl_object& operator=(const vl_object&) = default;

  // Objects made with vl_new; the block is found from the most derived
  // object, so this works through any base.
  virtual void destroy(uint32_t flags) {
    void* block = dynamic_cast<void*>(this);
    this->~vl_object();
    if (flags & 1) vl_free(block);
  }

  virtual ~vl_object() = default;
};
