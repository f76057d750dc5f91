// The engine's byte sources and sinks. Everything read or written as a byte
// sequence (PDF files, documents in memory, windows of other sources, zip
// entries, saved files, growing memory blocks) goes through these two
// interfaces.
//
// Sizes, positions and counts are 32-bit signed: sources of 2 GiB or more
// are outside the interface (the file reader refuses them at open), and a
// negative position or count is refused. Reads are all-or-nothing: a read
// that cannot deliver every requested byte returns false and leaves the
// position where it was.
//
// Objects made by the create functions live in engine memory; destroy(1)
// releases what they hold and returns the block. Objects built in place by
// their users (memory readers, windows) release their resources in their
// destructor; call destroy(1) only for ones made with vl_new.
#pragma once

#include <cstdint>

// Flags of destroy(): bit 0 also frees the object's block, unless bit 2 is set.
inline constexpr uint32_t vl_destroy_free = 1;
inline constexpr uint32_t vl_destroy_keep_block = 4;

inline bool vl_destroy_frees_block(uint32_t flags) {
  return (flags & vl_destroy_free) && !(flags & vl_destroy_keep_block);
}

// A random-access byte source. Slot order is part of the interface.
class vli_stream_reader {
 public:
  virtual void destroy(uint32_t flags) = 0;
  virtual int32_t get_size() = 0;
  virtual int32_t get_position() = 0;
  virtual bool set_position(int32_t position) = 0;
  // Exactly n bytes at the current position, then the position advances by n.
  virtual bool read(void* buffer, int32_t n) = 0;
  // Exactly n bytes at offset; whether the position moves depends on the
  // reader (a file reader's does, see vl_file_streamreader).
  virtual bool read_block(int32_t offset, void* buffer, int32_t n) = 0;
  // The whole content when it is held in memory, else null.
  virtual const uint8_t* get_buffer() { return nullptr; }
  // An independent reader over the same content at the same position, or null.
  virtual vli_stream_reader* clone() { return nullptr; }
  // Gives up the underlying resource; returns the position at that moment, -1 when none.
  virtual int32_t close() { return -1; }
  // Opens `path` (local code page / UTF-16) and goes to offset; false when unsupported.
  virtual bool reopen(const char* path, int32_t offset) { return false; }
  virtual bool reopen_w(const char16_t* path, int32_t offset) { return false; }

 protected:
  ~vli_stream_reader() = default;
};

// A byte sink. Slot order is part of the interface.
class vli_stream_writer {
 public:
  virtual void destroy(uint32_t flags) = 0;
  // The end of the data written so far.
  virtual int32_t get_size() = 0;
  virtual int32_t get_position() = 0;
  virtual bool set_position(int32_t position) = 0;
  virtual bool write(const void* data, int32_t n) = 0;
  // Writes at offset without moving the position.
  virtual bool write_block(int32_t offset, const void* data, int32_t n) = 0;
  // 0 on success (the runtime's fflush result for files).
  virtual int32_t flush() = 0;
  // The written bytes when they are held in memory, else null.
  virtual uint8_t* get_buffer() { return nullptr; }
  // Hands the memory block to the caller (free it with vl_free); null when none.
  virtual uint8_t* detach_buffer() { return nullptr; }

 protected:
  ~vli_stream_writer() = default;
};
