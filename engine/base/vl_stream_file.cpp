/*
 * Wraps runtime FILE streams as the engine's byte source and sink, with positions held to the
 * signed 32-bit range. The create functions and the reopen methods of the reader pass through
 * adopt, which measures the file once and caches the size that read_block later checks ranges
 * against. From then on the object owns the FILE and closes it in close, in the next adopt or in
 * the destructor. Neither class keeps a position of its own: the FILE's position is shared by all
 * calls, so methods that must preserve it save it and seek back.
 */
#include "engine/base/vl_stream_file.h"

#include <sys/types.h>

#include <climits>
#include <new>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_widestring.h"

namespace {

// The sum is taken in 64 bits because two int32 values can overflow: offset 2147483647 with n 1
// gives 2147483648 and is refused.
bool valid_range(int32_t offset, int32_t n, int32_t size) {
  return offset >= 0 && n >= 0 && int64_t{offset} + n <= size;
}

// Size of an open file from its end, or -1 when it cannot be measured or is
// too large for 32-bit positions.
int64_t measure(FILE* file) {
  // This leaves the position at the end, so the caller has to seek back before reading.
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(file);
  if (end < 0 || end > INT32_MAX) return -1;
  return end;
}

}  // namespace

FILE* vl_fopen_w(const char16_t* path, const char* mode) {
  if (!path || !*path) return nullptr;
  vl_bytestring utf8 = vl_widestring::utf8_encode(path, -1);
  if (utf8.is_empty()) return nullptr;
  return std::fopen(utf8.c_str(), mode);
}

// ---- reader

vl_file_streamreader::~vl_file_streamreader() {
  // close() leaves file null, so a stream that was closed early is not closed a second time here.
  if (file) std::fclose(file);
  file = nullptr;
}

void vl_file_streamreader::destroy(uint32_t flags) {
  // Destruction and release are separate steps because the block comes from vl_new; after vl_free
  // no member may be touched.
  this->~vl_file_streamreader();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

int32_t vl_file_streamreader::get_position() {
  if (!file) return -1;
  off_t position = ftello(file);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

bool vl_file_streamreader::set_position(int32_t position) {
  // fseeko accepts positions beyond the end, so success does not mean that bytes exist there; the
  // next read finds out.
  return file && position >= 0 && fseeko(file, position, SEEK_SET) == 0;
}

bool vl_file_streamreader::read(void* buffer, int32_t n) {
  if (!file || n < 0 || (n > 0 && !buffer)) return false;
  if (n == 0) return true;
  // Noted before reading, since a short fread has already advanced past the bytes it did get.
  off_t start = ftello(file);
  if (start < 0) return false;
  if (std::fread(buffer, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n)) return true;
  std::clearerr(file);
  fseeko(file, start, SEEK_SET);  // a failed read leaves the position
  return false;
}

bool vl_file_streamreader::read_block(int32_t offset, void* buffer, int32_t n) {
  // Checked against the size measured at open, so a range past the end is refused before any seek.
  // With size 100 and offset 90, n 10 passes and n 11 fails.
  if (!file || !valid_range(offset, n, size) || (n > 0 && !buffer)) return false;
  if (fseeko(file, offset, SEEK_SET) != 0) return false;
  if (n == 0) return true;
  if (std::fread(buffer, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n)) return true;
  std::clearerr(file);
  return false;
}

int32_t vl_file_streamreader::close() {
  if (!file) return -1;
  // Must come before fclose, because get_position asks the open file.
  int32_t position = get_position();
  std::fclose(file);
  file = nullptr;
  return position;
}

bool vl_file_streamreader::adopt(FILE* opened) {
  // The old file goes first, so a failed adopt leaves the reader closed with size 0 instead of
  // still on the previous file.
  if (file) std::fclose(file);
  file = nullptr;
  size = 0;
  if (!opened) return false;
  int64_t measured = measure(opened);
  if (measured < 0 || fseeko(opened, 0, SEEK_SET) != 0) {
    std::fclose(opened);
    return false;
  }
  file = opened;
  size = static_cast<int32_t>(measured);
  return true;
}

bool vl_file_streamreader::reopen(const char* path, int32_t offset) {
  // A null path still goes through adopt as a null FILE, so the previous file is closed in that
  // case too.
  if (!adopt(path ? std::fopen(path, "rb") : nullptr)) return false;
  if (set_position(offset)) return true;
  close();
  return false;
}

bool vl_file_streamreader::reopen_w(const char16_t* path, int32_t offset) {
  if (!adopt(vl_fopen_w(path, "rb"))) return false;
  if (set_position(offset)) return true;
  close();
  return false;
}

namespace {

// Takes over the opened file: it is closed here when no reader can be allocated, and by adopt when
// it cannot be measured.
vl_file_streamreader* create_reader(FILE* opened) {
  if (!opened) return nullptr;
  auto* reader = vl_new<vl_file_streamreader>();
  if (!reader) {
    std::fclose(opened);
    return nullptr;
  }
  if (!reader->adopt(opened)) {
    reader->destroy(vl_destroy_free);
    return nullptr;
  }
  return reader;
}

}  // namespace

vl_file_streamreader* vl_file_streamreader_create(const char* path) {
  return create_reader(path ? std::fopen(path, "rb") : nullptr);
}

vl_file_streamreader* vl_file_streamreader_create_w(const char16_t* path) {
  return create_reader(vl_fopen_w(path, "rb"));
}

// ---- writer

vl_file_streamwriter::~vl_file_streamwriter() {
  if (file) std::fclose(file);
  file = nullptr;
}

void vl_file_streamwriter::destroy(uint32_t flags) {
  this->~vl_file_streamwriter();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

int32_t vl_file_streamwriter::get_size() {
  if (!file) return -1;
  off_t here = ftello(file);
  // Seeking also writes out buffered data, so the measured end includes bytes not flushed yet.
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(file);
  fseeko(file, here, SEEK_SET);
  return end < 0 || end > INT32_MAX ? -1 : static_cast<int32_t>(end);
}

int32_t vl_file_streamwriter::get_position() {
  if (!file) return -1;
  off_t position = ftello(file);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

bool vl_file_streamwriter::set_position(int32_t position) {
  return file && position >= 0 && fseeko(file, position, SEEK_SET) == 0;
}

bool vl_file_streamwriter::write(const void* data, int32_t n) {
  if (!file || n < 0 || (n > 0 && !data)) return false;
  if (n == 0) return true;
  // Keep the file within 32-bit positions.
  int32_t position = get_position();
  // At position 2147483640 a write of 7 bytes still fits, ending at 2147483647; 8 bytes are
  // refused before anything is written.
  if (position < 0 || int64_t{position} + n > INT32_MAX) return false;
  return std::fwrite(data, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
}

bool vl_file_streamwriter::write_block(int32_t offset, const void* data, int32_t n) {
  if (!file || offset < 0 || n < 0 || int64_t{offset} + n > INT32_MAX || (n > 0 && !data)) return false;
  off_t here = ftello(file);
  if (here < 0 || fseeko(file, offset, SEEK_SET) != 0) return false;
  // The result is kept rather than returned at once, so a failed write still reaches the seek
  // back.
  bool written = n == 0 || std::fwrite(data, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
  // Like every writer's block write, the position stays where it was.
  return fseeko(file, here, SEEK_SET) == 0 && written;
}

int32_t vl_file_streamwriter::flush() { return file ? std::fflush(file) : EOF; }

vl_file_streamwriter* vl_file_streamwriter_create(const char* path) {
  if (!path) return nullptr;
  auto* writer = vl_new<vl_file_streamwriter>();
  if (!writer) return nullptr;
  writer->file = std::fopen(path, "wb");
  if (!writer->file) {
    writer->destroy(vl_destroy_free);
    return nullptr;
  }
  return writer;
}
