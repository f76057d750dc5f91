// Reads every object of the input with the syntax parser in file-backed and
// memory mode, then exercises what callers do with the results: writing,
// cloning, comparing, loading stream data, and the strict and type-only
// readers. References resolve through a holder that parses numbered objects
// at the offsets of "N 0 obj" headers found in the input.
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

// Finds numbered objects by scanning the raw bytes for headers, and parses one when the holder
// asks for it. It borrows the parser that the entry function reads with, so a lookup may happen in
// the middle of another read and has to put the position back. The entry function reads objects in
// sequence, passes each to use(), then fetches the numbered ones through the holder and ends with
// the strict, type-only and search calls.
class header_source final : public pdf_object_source {
 public:
  header_source(pdf_syntax_parser& parser, const uint8_t* data, size_t size) : parser_(parser) {
    for (size_t i = 0; i + 6 < size; ++i) {
      if (std::memcmp(data + i, " 0 obj", 6) != 0) continue;
      size_t start = i;
      uint32_t number = 0, scale = 1;
      // The digits are read backwards from the space: for "12 0 obj" the 2 adds 2 * 1 and the 1
      // adds 1 * 10, giving 12 with start on the 1. The scale limit stops after five digits, so
      // number stays at or below 99999 and cannot overflow.
      while (start > 0 && data[start - 1] >= '0' && data[start - 1] <= '9' && scale < 100000) {
        --start;
        number += uint32_t(data[start] - '0') * scale;
        scale *= 10;
      }
      if (start == i || number >= max_objects) continue;
      // A later header with the same number overwrites the earlier one, so the last in the input
      // wins.
      offsets_[number] = int32_t(start);
      if (int32_t(number) + 1 > count_) count_ = int32_t(number) + 1;
    }
  }
  pdf_object* parse_indirect_object(pdf_indirect_objects* holder, uint32_t objnum, pdf_parse_context* context) override {
    if (objnum >= max_objects || offsets_[objnum] < 0) return nullptr;
    // The position is restored on both outcomes below, whether or not the third word is "obj", so
    // an outer read goes on where it stood.
    const int32_t saved = parser_.get_position();
    parser_.set_position(offsets_[objnum]);
    // Skips the object number and the generation; the third word must then be "obj".
    parser_.get_next_word();
    parser_.get_next_word();
    pdf_object* object = nullptr;
    if (parser_.get_next_word().equal("obj")) object = parser_.get_object(holder, objnum, 0, 0, context);
    parser_.set_position(saved);
    return object;
  }
  int32_t get_xref_entry_count() const override { return count_; }
  uint8_t get_xref_entry_type(uint32_t objnum) const override {
    return objnum < max_objects && offsets_[objnum] >= 0 ? pdf_xref_in_file : pdf_xref_free;
  }
  int32_t get_xref_offset(uint32_t objnum) const override { return objnum < max_objects ? offsets_[objnum] : 0; }
  pdf_syntax_parser* get_syntax_parser() override { return &parser_; }

 private:
  static constexpr uint32_t max_objects = 64;
  pdf_syntax_parser& parser_;
  // Offset 0 is a valid place for a header, so -1 marks a number without one. All 64 values are
  // spelled out because elements left off the list would become 0; a larger max_objects needs more
  // of them.
  int32_t offsets_[max_objects] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t count_ = 0;
};

// Destroys only the two clones it makes. The object stays with the caller, which matters because
// both parsed objects and those of the holder come through here.
void use(pdf_object* object) {
  vl_binary_buf text;
  pdf_write_object_text(text, object);
  pdf_object* shallow = pdf_object::clone(object, false);
  pdf_object* deep = pdf_object::clone(object, true);
  (void)pdf_object::is_identical(object, deep);
  (void)pdf_object::get_unicode_text(object);
  (void)pdf_object::get_integer(object);
  pdf_stream_acc acc;
  acc.load_all_data(object, false, 0, false);
  pdf_object::destroy(shallow);
  pdf_object::destroy(deep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = vl_global_context_init();
  if (!started || size > (1 << 20)) return 0;
  for (bool file_backed : {true, false}) {
    pdf_simple_memory_reader reader(data, int32_t(size));
    pdf_syntax_parser parser;
    parser.attach(&reader, 0, int32_t(size));
    parser.file_backed = file_backed;
    header_source source(parser, data, size);
    pdf_indirect_objects holder(&source);
    for (int round = 0; round < 200 && parser.get_position() < int32_t(size); ++round) {
      const int32_t before = parser.get_position();
      pdf_object* object = parser.get_object(&holder, 0, 0, 0, nullptr);
      use(object);
      pdf_object::destroy(object);
      // A read that did not advance is moved on by one byte, so the rounds cannot all be spent on
      // the same spot.
      if (parser.get_position() <= before) parser.set_position(before + 1);
    }
    // Unlike the objects read above, these are not destroyed here, as they come from the holder.
    for (uint32_t n = 1; n < 64; ++n) use(holder.get_indirect_object(n));
    holder.reload_stream_positions();
    parser.set_position(0);
    pdf_object::destroy(parser.get_object_strict(&holder, 1, 0));
    pdf_parse_context context;
    context.flags = pdf_parse_type_only;
    parser.set_position(0);
    pdf_object::destroy(parser.get_object(&holder, 0, 0, 0, &context));
    parser.set_position(int32_t(size) - 1);
    (void)parser.search_word("endobj", false, 0);
    // The word list below has two words, each ended by a zero byte: 3 + 1 + 7 + 1 = 12. The length
    // is passed because a plain C string would end after "obj".
    parser.set_position(0);
    (void)parser.search_multi_word(vl_bytestring_view("obj\0trailer\0", 12), 0);
  }
  return 0;
}
