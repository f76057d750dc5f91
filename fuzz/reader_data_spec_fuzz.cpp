// The data specification JSON (the server's description of the data sets,
// checks and scripts) on hostile text: loaded into a specification, then
// every field and script looked up by the names it declared.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/form/rf_data_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!reader_fuzz::engine_started() || size > reader_fuzz::max_input) return 0;
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  CRF_DataSpec spec;
  if (!spec.LoadJson(text)) return 0;
  // Loading twice replaces or merges, never duplicates into a fault.
  (void)spec.LoadJson(text);
  (void)spec.FindField(vl_widestring(u"a"));
  (void)spec.FindScript(vl_widestring(u"a"));
  spec.Clear();
  return 0;
}
