// Readers and writers over runtime FILE streams (binary mode).
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/base/vl_stream.h"

// Reads a file opened with "rb". Its size is measured when opened; files of
// 2 GiB or more are refused. read_block seeks, so it moves the file position:
// a following read continues just after that block.
class vl_file_streamreader final : public vli_stream_reader {
 public:
  vl_file_streamreader() = default;
  ~vl_file_streamreader();
  vl_file_streamreader(const vl_file_streamreader&) = delete;
  vl_file_streamreader& operator=(const vl_file_streamreader&) = delete;

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return size; }
  int32_t get_position() override;  // -1 when closed
  bool set_position(int32_t position) override;
  bool read(void* buffer, int32_t n) override;
  bool read_block(int32_t offset, void* buffer, int32_t n) override;
  int32_t close() override;
  // Closes any open file, opens the path, measures it and seeks to offset.
  // False when the open or the seek fails or the file is too large (no file
  // is left open then).
  bool reopen(const char* path, int32_t offset) override;
  bool reopen_w(const char16_t* path, int32_t offset) override;

  // Takes an open file: measures it and goes back to its start. False (file
  // closed) when it is too large or cannot be measured.
  bool adopt(FILE* opened);

  FILE* file = nullptr;
  int32_t size = 0;
};

// Writes a file opened with "wb".
class vl_file_streamwriter final : public vli_stream_writer {
 public:
  vl_file_streamwriter() = default;
  ~vl_file_streamwriter();
  vl_file_streamwriter(const vl_file_streamwriter&) = delete;
  vl_file_streamwriter& operator=(const vl_file_streamwriter&) = delete;

  void destroy(uint32_t flags) override;
  int32_t get_size() override;  // seeks to the end and back; -1 when it cannot
  int32_t get_position() override;
  bool set_position(int32_t position) override;
  bool write(const void* data, int32_t n) override;
  bool write_block(int32_t offset, const void* data, int32_t n) override;
  int32_t flush() override;

  FILE* file = nullptr;
};

// Paths in the local code page (passed to fopen as they are) or UTF-16
// (converted to UTF-8). Null when the file cannot be opened, is 2 GiB or
// larger, or the reader cannot be allocated.
[[nodiscard]] vl_file_streamreader* vl_file_streamreader_create(const char* path);
[[nodiscard]] vl_file_streamreader* vl_file_streamreader_create_w(const char16_t* path);

// Creates or truncates the file. The writer is allocated before the file is
// opened, so a memory failure never truncates an existing file.
[[nodiscard]] vl_file_streamwriter* vl_file_streamwriter_create(const char* path);

// fopen for a UTF-16 path (converted to UTF-8); null for a null or empty path.
FILE* vl_fopen_w(const char16_t* path, const char* mode);
