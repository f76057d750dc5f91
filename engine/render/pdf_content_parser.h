// Drives the parse of one page's or one form's content in steps: gathers the
// content data (one stream or an array of streams joined), runs the content
// interpreter at most 100 objects per pass, lets a pause object end a call
// between passes, and finishes with the clip clean-up and, for a Type 3
// glyph procedure, the glyph metrics.
#pragma once

#include <cstdint>

#include "engine/base/vl_matrix.h"

class pdf_page;
class pdf_page_objects;
class pdf_form_xobject;
class pdf_stream_acc;
class pdf_content_interpreter;
class vli_pause;
struct pdf_interpreter_state;
struct pdf_type3_char;

struct pdf_content_parser {
  static constexpr int32_t objects_per_pass = 100;

  pdf_content_parser() = default;
  ~pdf_content_parser();
  pdf_content_parser(const pdf_content_parser&) = delete;
  pdf_content_parser& operator=(const pdf_content_parser&) = delete;

  // Prepares a page parse; a parser already started is left alone.
  void start_page(pdf_page* page);
  // Prepares a form parse with the placing content's states (or none).
  void start_form(pdf_form_xobject* form, const pdf_interpreter_state* parent_states, pdf_type3_char* type3,
                  int32_t nesting_level);
  // Works until done (status 2) or until pause asks to stop between passes.
  void continue_parse(vli_pause* pause);

  int32_t status = 0;  // 0 not started, 1 parsing, 2 done
  pdf_page_objects* holder = nullptr;
  pdf_type3_char* type3 = nullptr;
  int32_t phase = 0;  // 1 loading streams, 2 interpreting, 3 finishing
  pdf_stream_acc* stream_acc = nullptr;
  pdf_stream_acc** stream_accs = nullptr;
  int32_t stream_count = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  pdf_content_interpreter* interpreter = nullptr;
  uint32_t position = 0;

 private:
  void free_accessors();
  bool join_streams();
  bool create_page_interpreter();
  void finish();

  uint8_t* joined_ = nullptr;  // owned data of a joined "Contents" array
  uint64_t streams_loaded_ = 0;  // bytes of the "Contents" array loaded so far
};

// Fills the document hooks' content-parser entries.
void pdf_content_parser_install_hooks();
