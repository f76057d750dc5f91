// Opening fuzz bytes as a PDF for the reader targets: the engine's parser
// over a copy of the input, owned by one object that closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"

namespace reader_fuzz {

// Inputs past this size are skipped: the targets look for faults in what
// the reader makes of a document, not in the time a huge one takes.
constexpr size_t max_input = 1u << 20;

// The engine's global context, made once per process.
inline bool engine_started() {
  static const bool started = vl_global_context_init();
  return started;
}

class opened_pdf {
 public:
  opened_pdf(const uint8_t* data, size_t size) {
    if (!engine_started() || size > max_input) return;
    auto* copy = static_cast<uint8_t*>(vl_alloc(size ? size : 1));
    if (!copy) return;
    if (size) std::memcpy(copy, data, size);
    auto* reader = vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(size), true);
    if (!reader) {
      vl_free(copy);
      return;
    }
    parser_ = vl_new<pdf_parser>();
    if (!parser_) {
      reader->destroy(1);
      return;
    }
    if (parser_->start_parse(reader) == 0) document_ = parser_->get_document();  // the parser owns the reader
  }
  ~opened_pdf() { vl_delete(parser_); }
  opened_pdf(const opened_pdf&) = delete;
  opened_pdf& operator=(const opened_pdf&) = delete;

  pdf_document* document() const { return document_; }

 private:
  pdf_parser* parser_ = nullptr;
  pdf_document* document_ = nullptr;
};

}  // namespace reader_fuzz
