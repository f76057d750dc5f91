// Read-only zip archives (PKWARE APPNOTE, zip64 included) over a stream
// reader.
//
// Use: CVL_ZipParser::open(reader) (0 success, -1 the archive cannot be read
// where the format says data must be, -2 the records do not agree), then
// get_zip() and walk the entries with get_start_position / get_next_entry
// while the position is not 0. open_reader gives an entry's content as a new
// reader (destroy it with destroy(1)). The archive reader is not owned and
// must outlive the parser and every entry reader made from it. close()
// destroys the archive and its entries.
//
// Entry names are sanitised: no drive prefix, no leading separator and no
// ".." step with a separator survives, so a name never leaves the folder it
// is extracted into. Stored offsets are 64-bit, but the stream interface is
// 32-bit: archives of 2 GiB or more cannot be opened.
#pragma once

#include <cstdint>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_string_maps.h"

class CVL_Zip;
class CVL_ZipParser;

// Windows file-attribute bits kept for entries.
inline constexpr uint32_t vl_zip_attribute_read_only = 1;
inline constexpr uint32_t vl_zip_attribute_hidden = 2;
inline constexpr uint32_t vl_zip_attribute_system = 4;
inline constexpr uint32_t vl_zip_attribute_directory = 16;
inline constexpr uint32_t vl_zip_attribute_archive = 32;

// Time kinds of get_time / set_time.
inline constexpr int32_t vl_zip_time_access = 0;
inline constexpr int32_t vl_zip_time_creation = 1;
inline constexpr int32_t vl_zip_time_modification = 2;

class CVL_ZipEntry : public vl_object {
 public:
  CVL_ZipEntry() = default;
  // Destroys the data reader and releases the name.
  ~CVL_ZipEntry() override;
  CVL_ZipEntry(const CVL_ZipEntry&) = delete;
  CVL_ZipEntry& operator=(const CVL_ZipEntry&) = delete;

  virtual bool is_directory() const;
  virtual void set_directory(int32_t flag);
  virtual void get_name(vl_bytestring& out) const;
  // With an owner the map entry moves to the new name; null releases it.
  virtual void set_name(const char* text);
  virtual int32_t get_method() const { return method; }
  virtual void set_method(int32_t value) { method = value; }
  // A new reader over the uncompressed content, or null: no data, inflate
  // failed, or the content's size or CRC-32 differs from the entry's.
  virtual vli_stream_reader* open_reader();
  virtual uint32_t get_size() const { return size; }
  virtual uint32_t get_crc() const { return crc; }
  // Replaces the content from reader (null clears it); method 1 deflates.
  virtual void set_data(vli_stream_reader* reader);
  virtual vli_stream_reader* get_data_reader() const { return data_reader; }
  virtual void set_data_reader(vli_stream_reader* reader);
  virtual uint32_t get_attributes() const { return attributes; }
  virtual void set_attributes(uint32_t value) { attributes = value; }
  // kind: vl_zip_time_access, _creation or _modification; others give zeros.
  virtual void get_time(pdf_datetime& out, int32_t kind) const;
  virtual void set_time(int32_t kind, const pdf_datetime& record);
  virtual void SetUserData(uint32_t value) { user_data = value; }
  virtual uint32_t GetUserData() const { return user_data; }
  virtual uint64_t get_local_header_offset() const { return local_header_offset; }

  CVL_Zip* owner = nullptr;
  vl_bytestring name;
  int32_t method = 0;  // 1 deflated, 0 stored
  uint32_t size = 0;
  uint32_t crc = 0;
  vli_stream_reader* data_reader = nullptr;  // owned
  uint32_t attributes = 0;
  pdf_datetime creation_time;
  pdf_datetime access_time;
  pdf_datetime modification_time;
  uint32_t user_data = 0;
  uint64_t local_header_offset = 0;
};

class CVL_Zip : public CVL_ZipEntry {
 public:
  CVL_Zip() = default;
  // Destroys every entry.
  ~CVL_Zip() override;

  virtual int32_t get_entry_count() const { return entries.count; }
  // -1 when there are entries, else 0.
  virtual vl_map_position get_start_position() const { return entries.get_start_position(); }
  virtual void get_next_entry(vl_map_position& position, vl_bytestring& name_out, CVL_ZipEntry*& entry) const;
  virtual CVL_ZipEntry* find_entry(const char* entry_name) const;
  // Registers entry under name (replacing, and destroying, an earlier one of
  // that name); the archive owns it from then on.
  virtual bool add_entry(const char* entry_name, CVL_ZipEntry* entry);
  virtual void remove_entry(const char* entry_name);
  // The archive keeps its own user value.
  void SetUserData(uint32_t value) override { archive_user_data = value; }
  uint32_t GetUserData() const override { return archive_user_data; }

  CVL_ZipParser* parser = nullptr;
  vl_map_bytestring_to_ptr entries;
  uint32_t archive_user_data = 0;
};

// One central-directory record.
struct vl_zip_directory_record {
  uint16_t version_made_by;
  uint16_t version_needed;
  uint16_t flags;
  uint16_t method;
  uint32_t dos_time;  // time in the low 16 bits, date in the high 16
  uint32_t crc;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint16_t name_length;
  uint16_t extra_length;
  uint16_t comment_length;
  uint16_t disk_number;
  uint16_t internal_attributes;
  uint32_t external_attributes;
  uint64_t record_position;
  uint64_t local_header_offset;
  uint16_t local_extra_length;
};

class CVL_ZipParser : public vl_object {
 public:
  CVL_ZipParser() : records(96) {}
  ~CVL_ZipParser() override { close(); }
  CVL_ZipParser(const CVL_ZipParser&) = delete;
  CVL_ZipParser& operator=(const CVL_ZipParser&) = delete;

  virtual int32_t open(vli_stream_reader* archive);
  virtual CVL_Zip* get_zip() const { return zip; }
  virtual void close();

  vli_stream_reader* reader = nullptr;
  CVL_Zip* zip = nullptr;
  uint64_t entry_count = 0;
  uint16_t comment_length = 0;
  uint64_t bytes_before = 0;
  uint64_t end_record_position = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
  int32_t is_zip64 = 0;
  vl_basic_array records;  // vl_zip_directory_record units (96 bytes each)

 private:
  int32_t read_directory();
  int32_t check_local_header(vl_zip_directory_record& record);
  int32_t build_entries();

  uint8_t* scratch_ = nullptr;  // 64 KiB while open runs
};

static_assert(sizeof(vl_zip_directory_record) <= 96);

// The sanitised form of an entry name (see the header comment).
vl_bytestring vl_zip_sanitize_name(vl_bytestring_view name);

// DOS date/time (date in the high 16 bits) to a record with zero offset.
pdf_datetime vl_zip_dos_time(uint32_t value);
