// Date text from documents (Info dictionary, annotations, audit records):
// any bytes must parse without fault, and the fields the parser leaves must
// convert and print without overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_global_context.h"

namespace {

struct engine_session {
  engine_session() {
    if (!vl_global_context_init()) std::abort();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine_session session;
  if (size > 4096) return 0;
  pdf_datetime date;
  date.set_from_seconds_utc(1621240200);
  date.parse(vl_bytestring_view(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
  pdf_datetime utc;
  date.to_utc(utc);
  vl_bytestring text = date.to_pdf_string();
  pdf_datetime again;
  again.set_from_seconds_utc(0);
  again.parse(text.view());
  if (utc.tz_hour != 0 || utc.tz_minute != 0) std::abort();
  (void)date.is_later_than(again);
  (void)utc.to_iso_string();
  return 0;
}
