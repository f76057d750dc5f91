/*
 * Serves the stream interfaces from memory: readers over a block, a bounded window over another
 * reader, and a writer with a growing buffer. Each object keeps its own position, which a read or
 * write advances after it has succeeded, so a refused call leaves it in place. Block reads and
 * writes take an explicit offset and leave that position alone. Memory reads meet in copy_out and
 * memory writes in write_at, where the bounds rules sit; the window translates offsets and hands
 * the request to its base.
 */
#include "engine/base/vl_stream_memory.h"

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// With size 10 and offset 8, n 2 passes and n 3 fails. At offset 10 an empty range passes, but
// beyond the end even n 0 is refused.
bool valid_range(int64_t offset, int32_t n, int32_t size) { return offset >= 0 && n >= 0 && offset + n <= size; }

bool copy_out(const uint8_t* data, int32_t size, int64_t offset, void* buffer, int32_t n) {
  if (!valid_range(offset, n, size) || (n > 0 && !buffer)) return false;
  // Skipping memcpy for n 0 keeps the null data of an empty reader, or a null buffer, from being
  // passed to it.
  if (n > 0) std::memcpy(buffer, data + offset, static_cast<size_t>(n));
  return true;
}

}  // namespace

// ---- memory reader

vl_memory_streamreader::~vl_memory_streamreader() {
  if (owns_data && data) vl_free(const_cast<uint8_t*>(data));
  data = nullptr;
}

void vl_memory_streamreader::destroy(uint32_t flags) {
  this->~vl_memory_streamreader();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool vl_memory_streamreader::set_position(int32_t new_position) {
  // A position past the end is accepted here; the next read refuses it.
  if (new_position < 0) return false;
  position = new_position;
  return true;
}

bool vl_memory_streamreader::read(void* buffer, int32_t n) {
  if (!copy_out(data, size, position, buffer, n)) return false;
  position += n;
  return true;
}

bool vl_memory_streamreader::read_block(int32_t offset, void* buffer, int32_t n) {
  return copy_out(data, size, offset, buffer, n);
}

vli_stream_reader* vl_memory_streamreader::clone() {
  const uint8_t* bytes = data;
  // A borrowed block is not copied: the clone points at the same bytes, which must outlive both
  // readers.
  if (owns_data) {
    // Never share an owned block: each reader frees its own.
    bytes = nullptr;
    if (data && size > 0) {
      auto* copy = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(size)));
      if (!copy) return nullptr;
      std::memcpy(copy, data, static_cast<size_t>(size));
      bytes = copy;
    }
  }
  // Ownership is claimed only together with a real copy, so cloning an owned but empty reader
  // gives one with null data and nothing to free.
  auto* reader = vl_new<vl_memory_streamreader>(bytes, size, owns_data != 0 && bytes);
  if (!reader) {
    // No reader has taken the copy yet, so it is released here; a borrowed block is left alone.
    if (owns_data && bytes) vl_free(const_cast<uint8_t*>(bytes));
    return nullptr;
  }
  reader->position = position;
  return reader;
}

// ---- simple memory reader

void pdf_simple_memory_reader::destroy(uint32_t flags) {
  // The bytes belong to the caller and are not freed here.
  this->~pdf_simple_memory_reader();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool pdf_simple_memory_reader::set_position(int32_t new_position) {
  if (new_position < 0) return false;
  position = new_position;
  return true;
}

bool pdf_simple_memory_reader::read(void* buffer, int32_t n) {
  if (!copy_out(data, size, position, buffer, n)) return false;
  position += n;
  return true;
}

bool pdf_simple_memory_reader::read_block(int32_t offset, void* buffer, int32_t n) {
  return copy_out(data, size, offset, buffer, n);
}

// ---- window

void vl_sub_stream_reader::destroy(uint32_t flags) {
  this->~vl_sub_stream_reader();  // the base stays with its owner
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool vl_sub_stream_reader::set_position(int32_t new_position) {
  // Stricter than the memory readers: size itself is a valid end position, anything beyond it is
  // not.
  if (new_position < 0 || new_position > size) return false;
  position = new_position;
  return true;
}

bool vl_sub_stream_reader::read(void* buffer, int32_t n) {
  // The window passes an explicit place on each read, so it does not depend on where other users
  // leave the base's position.
  if (!read_block(position, buffer, n)) return false;
  position += n;
  return true;
}

bool vl_sub_stream_reader::read_block(int32_t window_position, void* buffer, int32_t n) {
  // The whole range must lie inside the window, not only its start.
  if (!base || !valid_range(window_position, n, size)) return false;
  // For a window at offset 100 with size 20, window position 15 and n 5 read base bytes 115 to
  // 119; n 6 was refused above, as 21 exceeds 20.
  int64_t at = int64_t{offset} + window_position;
  if (at > INT32_MAX) return false;
  return base->read_block(static_cast<int32_t>(at), buffer, n);
}

// ---- memory writer

void vl_memory_streamwriter::destroy(uint32_t flags) {
  this->~vl_memory_streamwriter();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool vl_memory_streamwriter::set_position(int32_t new_position) {
  if (new_position < 0) return false;
  position = new_position;
  return true;
}

// Overwrites, appends or extends. With 10 bytes held, 3 bytes at offset 14 give end 17: the buffer
// grows by 7, bytes 10 to 13 become zero, and the data lands at 14 to 16. An empty write past the
// end also extends, up to its offset.
bool vl_memory_streamwriter::write_at(int64_t offset, const void* bytes, int32_t n) {
  if (offset < 0 || n < 0 || (n > 0 && !bytes)) return false;
  int64_t end = offset + n;
  if (end > INT32_MAX) return false;
  if (end > buffer.size) {
    buffer.alloc_step = 0;  // automatic growth from here on
    // Takes the number of additional bytes. On failure size has not changed yet, so the written
    // content stays as it was.
    if (!buffer.expand_by(static_cast<uint32_t>(end - buffer.size))) return false;
    // Bytes skipped over read as zero rather than as old heap contents.
    if (offset > buffer.size) std::memset(buffer.data + buffer.size, 0, static_cast<size_t>(offset - buffer.size));
    buffer.size = static_cast<uint32_t>(end);
  }
  if (n > 0) std::memcpy(buffer.data + offset, bytes, static_cast<size_t>(n));
  return true;
}

bool vl_memory_streamwriter::write(const void* bytes, int32_t n) {
  if (!write_at(position, bytes, n)) return false;
  position += n;
  return true;
}

bool vl_memory_streamwriter::write_block(int32_t offset, const void* bytes, int32_t n) {
  return write_at(offset, bytes, n);
}

uint8_t* vl_memory_streamwriter::detach_buffer() {
  // Without the reset, the next write would land at the old position and put zeros in front of its
  // data.
  position = 0;
  return buffer.detach();
}

bool vl_memory_streamwriter::read(void* out, int32_t n) {
  // Uses the same position as write, so the caller must set it back before reading what was just
  // written.
  if (!copy_out(buffer.data, static_cast<int32_t>(buffer.size), position, out, n)) return false;
  position += n;
  return true;
}

vl_memory_streamwriter* vl_memory_streamwriter::clone() {
  auto* copy = vl_new<vl_memory_streamwriter>();
  if (!copy) return nullptr;
  if (!copy->buffer.append_bytes(buffer.data, buffer.size)) {
    copy->destroy(vl_destroy_free);
    return nullptr;
  }
  // Copied as it is, even when it lies beyond the written end.
  copy->position = position;
  return copy;
}

vl_memory_streamwriter* vl_memory_streamwriter_create() { return vl_new<vl_memory_streamwriter>(); }
