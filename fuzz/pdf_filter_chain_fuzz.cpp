// The filter chain: the first line of the input is a stream dictionary
// ("<< /Filter [...] /DecodeParms [...] >>"), the rest is the stream data.
// Both the chain alone and the accessor with and without leave-last-Flate,
// each with an output limit as every consumer sets one (a bomb stops there).
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_filters.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

constexpr uint64_t consumer_limit = uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = vl_global_context_init();
  if (!started || size > (1 << 20)) return 0;
  const void* newline = std::memchr(data, '\n', size);
  const size_t dict_size = newline ? size_t(static_cast<const uint8_t*>(newline) - data) : size;
  const uint8_t* body = data + (newline ? dict_size + 1 : size);
  const uint32_t body_size = uint32_t(size - (body - data));

  pdf_simple_memory_reader reader(data, int32_t(dict_size));
  pdf_syntax_parser parser;
  parser.attach(&reader, 0, int32_t(dict_size));
  pdf_object* parsed = parser.get_object(nullptr, 0, 0, 0, nullptr);
  pdf_object_dictionary* dict = pdf_as_dictionary(parsed);
  if (!dict) {
    pdf_object::destroy(parsed);
    return 0;
  }
  for (bool leave_flate : {false, true}) {
    pdf_filter_chain_result result;
    if (pdf_decode_filter_chain(body, body_size, dict, 0, leave_flate, consumer_limit, result) &&
        result.data != body) {
      if (result.size > consumer_limit) __builtin_trap();
      vl_free(result.data);
    }
  }
  auto* copy = static_cast<uint8_t*>(vl_alloc(body_size ? body_size : 1));
  if (copy) {
    std::memcpy(copy, body, body_size);
    pdf_object_stream* stream = pdf_new_stream(copy, int32_t(body_size), dict);
    if (stream) {
      dict->parent = stream;
      pdf_stream_acc acc;
      acc.set_output_limit(consumer_limit);
      acc.load_all_data(stream, false, 1000, false);
      acc.load_all_data(stream, false, 0, true);
      acc.load_all_data(stream, true);
      pdf_object::destroy(stream);
      return 0;
    }
    vl_free(copy);
  }
  pdf_object::destroy(dict);
  return 0;
}
