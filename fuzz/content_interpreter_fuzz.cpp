// The content interpreter on hostile bytes: every operator handler, the path
// run and the operand ring, with a small ExtGState and colour-space resource
// set. Page objects are appended to a holder and released each round.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_pageobject_hooks.h"

namespace {

pdf_object_dictionary* make_resources() {
  pdf_object_dictionary* resources = pdf_new_dictionary();
  pdf_object_dictionary* ext = pdf_new_dictionary();
  pdf_object_dictionary* gs = pdf_new_dictionary();
  pdf_object_dictionary::set_at_number(gs, "ca", 0.5f);
  pdf_object_dictionary::set_at_name(gs, "BM", vl_bytestring(vl_bytestring_view("Screen")));
  pdf_object_dictionary::set_at(ext, "G0", gs);
  pdf_object_dictionary::set_at(resources, "ExtGState", ext);
  return resources;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    if (!vl_global_context_init()) return false;
    vl_render_register_content_hooks();
    return true;
  }();
  if (!started || size > (1u << 22)) return 0;
  static pdf_object_dictionary* resources = make_resources();
  pdf_page_objects holder;
  {
    pdf_content_interpreter interpreter;
    if (!interpreter.start(nullptr, resources, &holder, resources, 0, vl_float_rect())) return 0;
    // Two steps with a budget, as the progressive parser runs it.
    const uint32_t used = interpreter.parse(data, static_cast<uint32_t>(size), 50);
    if (used > size) __builtin_trap();
    interpreter.parse(data + used, static_cast<uint32_t>(size - used), 0);
  }
  holder.release_objects();
  return 0;
}
