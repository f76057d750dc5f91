/*
 * Holds a forms data file as numbered objects plus a root, reads it from a stream and writes it
 * back as text. Parsing goes straight through the file, registers the numbered objects in the
 * inherited map and stops at the trailer or at the first thing that does not fit; the trailer's
 * Root entry then decides whether parse_file returns a document. Writing walks the same map, sorts
 * the numbers and emits each object, followed by a new trailer. The root points into a registered
 * object and is not freed here.
 */
#include "engine/render/pdf_fdf_document.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

// An object number as the file gives it: decimal digits only, within the
// signed 32-bit range. Signs, fractions and overflow mark a damaged file.
bool read_objnum(vl_bytestring_view word, uint32_t& objnum) {
  if (word.get_length() == 0) return false;
  uint64_t value = 0;
  for (int32_t i = 0; i < word.get_length(); ++i) {
    const uint8_t ch = word.at(i);
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
    // Checked at each digit, so a long run of digits cannot wrap the 64-bit value: 2147483647
    // passes, 2147483648 does not.
    if (value > 0x7fffffffu) return false;
  }
  objnum = static_cast<uint32_t>(value);
  return true;
}

bool append_text(vl_binary_buf& buffer, const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return buffer.append_bytes(text, n);
}

bool append_number(vl_binary_buf& buffer, uint32_t value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
  return buffer.append_bytes(digits, static_cast<uint32_t>(n));
}

}  // namespace

pdf_fdf_document::~pdf_fdf_document() {
  if (owns_reader && reader) reader->destroy(vl_destroy_free);
  reader = nullptr;
}

void pdf_fdf_document::destroy(pdf_fdf_document* document) { vl_delete(document); }

// Takes over a non-null file whatever the outcome: it is destroyed with the document, or directly
// when no document could be made.
pdf_fdf_document* pdf_fdf_document::parse_file(vli_stream_reader* file) {
  if (!file) return nullptr;
  auto* document = vl_new<pdf_fdf_document>();
  if (!document || !document->is_valid()) {
    vl_delete(document);
    file->destroy(vl_destroy_free);
    return nullptr;
  }
  document->parse(file);
  if (document->root) return document;
  // The document owns the reader now; destroying it releases the reader.
  vl_delete(document);
  return nullptr;
}

// Takes over the object; one that the map refuses is destroyed, so the caller must not use it
// afterwards.
void pdf_fdf_document::register_parsed(uint32_t objnum, pdf_object* object) {
  vl_lock_guard guard(lock);
  object->modified = 0;
  if (!insert_indirect_object(objnum, object)) pdf_object::destroy(object);
}

void pdf_fdf_document::set_root(pdf_object* value) {
  pdf_object* target = pdf_object::get_direct(value);
  if (!target) return;
  if (target->type == pdf_type_stream) {
    // For a stream the root is the dictionary inside it, which may carry no number of its own;
    // get_root_objnum then goes through its parent.
    if (target->objnum != 0) root = pdf_object::get_dict(target);
    return;
  }
  if (target->type != pdf_type_dictionary) return;
  if (target->objnum != 0) {
    root = static_cast<pdf_object_dictionary*>(target);
    return;
  }
  // A root written straight into the trailer would go with it: keep a
  // registered copy so that the root outlives the trailer.
  pdf_object* copy = pdf_object::clone(target, false);
  if (!copy) return;
  if (add_indirect_object(copy) == 0) {
    pdf_object::destroy(copy);
    return;
  }
  root = static_cast<pdf_object_dictionary*>(copy);
}

void pdf_fdf_document::parse(vli_stream_reader* file) {
  if (reader && owns_reader && reader != file) reader->destroy(vl_destroy_free);
  reader = file;
  owns_reader = 1;
  if (!file) return;
  pdf_syntax_parser syntax;
  if (!syntax.is_valid() || !syntax.attach(file, 0, file->get_size())) return;
  bool is_number = false;
  vl_bytestring word = syntax.get_next_word(&is_number);
  for (;;) {
    if (!is_number) {
      if (word.equal("trailer")) {
        pdf_object* trailer = syntax.get_object(this, 0, 0);
        if (trailer && trailer->type == pdf_type_dictionary) {
          set_root(pdf_object_dictionary::get_element(static_cast<pdf_object_dictionary*>(trailer), "Root"));
        }
        // A trailer with number 0 is not in the object map and is freed here, after set_root has
        // taken what it needs.
        if (trailer && trailer->objnum == 0) pdf_object::destroy(trailer);
      }
      break;
    }
    uint32_t objnum = 0;
    if (!read_objnum(word, objnum)) break;
    (void)syntax.get_next_word(&is_number);
    if (!is_number) break;
    if (!syntax.get_next_word(nullptr).equal("obj")) break;
    pdf_object* object = syntax.get_object(this, objnum, 0);
    if (!object) break;
    // Number 0 stands for an unnumbered object here, so such an object is read past but not kept.
    if (objnum != 0) {
      register_parsed(objnum, object);
    } else {
      pdf_object::destroy(object);
    }
    // The object is registered before this check, so a missing "endobj" ends the reading but keeps
    // what was read.
    if (!syntax.get_next_word(nullptr).equal("endobj")) break;
    word = syntax.get_next_word(&is_number);
  }
}

uint32_t pdf_fdf_document::get_root_objnum() const {
  if (!root) return 0;
  if (root->objnum != 0) return root->objnum;
  if (root->parent && root->parent->type == pdf_type_stream) return root->parent->objnum;
  return 0;
}

bool pdf_fdf_document::write_buf(vl_binary_buf& buffer) const {
  const uint32_t root_objnum = get_root_objnum();
  if (!root || root_objnum == 0) return false;
  // Text already in the buffer is left alone: on failure the size returns to this mark and drops
  // what was added.
  const uint32_t start = buffer.size;
  // The map enumerates in bucket order; readers and tests want ascending numbers.
  const int32_t count = objects.get_count();
  auto* numbers =
      static_cast<uint32_t*>(vl_alloc_array(static_cast<size_t>(count > 0 ? count : 1), sizeof(uint32_t)));
  if (!numbers) return false;
  int32_t filled = 0;
  vl_map_position position = objects.get_start_position();
  while (position && filled < count) {
    void* key = nullptr;
    void* value = nullptr;
    objects.get_next_assoc(position, key, value);
    numbers[filled++] = objnum_of(key);
  }
  std::sort(numbers, numbers + filled);
  bool ok = append_text(buffer, "%FDF-1.2\r\n");
  for (int32_t i = 0; ok && i < filled; ++i) {
    const pdf_object* object = get_registered_object(numbers[i]);
    // The generation is written as 0, as in the trailer's reference: object 7 begins with "7 0
    // obj".
    ok = append_number(buffer, numbers[i]) && append_text(buffer, " 0 obj\r\n");
    if (!ok) break;
    const uint32_t before = buffer.size;
    pdf_write_object_text(buffer, object);
    // The object writer has no result; an object that adds nothing ran out of memory.
    ok = buffer.size > before && append_text(buffer, "\r\nendobj\r\n\r\n");
  }
  ok = ok && append_text(buffer, "trailer\r\n<</Root ") && append_number(buffer, root_objnum) &&
       append_text(buffer, " 0 R>>\r\n%%EOF\r\n");
  vl_free(numbers);
  if (!ok) buffer.size = start;
  return ok;
}

bool pdf_fdf_document::write_to_stream(vli_stream_writer* writer) const {
  if (!writer) return false;
  vl_binary_buf scratch;
  const bool built = write_buf(scratch);
  const bool written = writer->write(scratch.data, static_cast<int32_t>(scratch.size));
  bool ok = written;
  if (written) ok = writer->flush() == 0;
  // Without a root nothing is built and zero bytes are written, which still counts as success;
  // with a root, a failed build makes the result false even if the writer succeeded.
  return ok && (built || !root);
}
