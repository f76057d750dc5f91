// The file parser on hostile input: start_parse, then every page (loaded as
// a pdf_page), every object and every stream's data, and the raw-byte
// queries of the writer and the signature module. Garbage must give code 2,
// never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

// Bounds the work per input; hostile tables may claim millions of entries.
constexpr int32_t max_objects = 4096;
constexpr int32_t max_pages = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size > (1u << 22)) return 0;
  auto* copy = static_cast<uint8_t*>(vl_alloc(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  auto* reader = vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(size), true);
  if (!reader) {
    vl_free(copy);
    return 0;
  }
  auto* parser = vl_new<pdf_parser>();
  if (!parser) {
    reader->destroy(1);
    return 0;
  }
  parser->set_password("u");
  const int32_t code = parser->start_parse(reader);  // the parser owns the reader now
  pdf_document* doc = parser->get_document();
  if (code == 0 && doc) {
    const int32_t pages = doc->get_page_count() < max_pages ? doc->get_page_count() : max_pages;
    for (int32_t i = 0; i < pages; ++i) {
      pdf_object_dictionary* dict = doc->get_page(i);
      if (!dict) continue;
      pdf_page page;
      page.load(doc, dict);
      vl_matrix m;
      page.get_display_matrix(m, 0, 0, 100, 100, i);
      (void)doc->get_page_index(dict->objnum);
    }
    const int32_t entries = parser->get_xref_entry_count() < max_objects ? parser->get_xref_entry_count() : max_objects;
    for (int32_t n = 1; n < entries; ++n) {
      int32_t flag = 0;
      (void)doc->is_form_xobject(static_cast<uint32_t>(n), flag);
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      parser->get_indirect_binary(static_cast<uint32_t>(n), bytes, length);
      vl_free(bytes);
      pdf_object* object = doc->get_indirect_object(static_cast<uint32_t>(n));
      if (pdf_object_stream* stream = pdf_as_stream(object)) {
        pdf_stream_acc acc;
        acc.load_all_data(stream);
      }
    }
    vl_array<int32_t> revisions;
    parser->get_revision_offsets(revisions);
    vl_array<uint32_t> numbers;
    vl_array<int32_t> offsets;
    (void)parser->list_objects_in_range(numbers, offsets, 0, parser->get_file_length() < 65536 ? parser->get_file_length() : 65536);
  }
  vl_delete(parser);
  return 0;
}
