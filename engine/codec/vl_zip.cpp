/*
 * Parses a ZIP archive into a map of entries keyed by name and hands out their content. Parsing
 * starts at the end of the file: the end record locates the central directory, its records are
 * checked against the local headers, and entries are then built from the accepted records. A
 * parsed entry holds a reader over its byte range in the archive, so content is decompressed and
 * verified only when the entry is opened. The map owns its entries, and the archive clears an
 * entry's owner before destroying it. Parsing steps return 0 on success and a negative code on
 * failure.
 */
#include "engine/codec/vl_zip.h"

#include <zlib.h>

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_zip_flate.h"

namespace {

// These values are compared after little-endian decoding: the bytes 50 4B 01 02 become 0x02014b50.
// The two arrays below are in file order instead, because the backward search compares raw bytes.
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;
constexpr uint32_t zip64_end_signature = 0x06064b50;
constexpr uint8_t end_bytes[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t zip64_locator_bytes[4] = {0x50, 0x4B, 0x06, 0x07};
constexpr int64_t search_span = 65535;
// Length of the fixed part of a local header; the name follows it directly, then the local extra
// field, then the data.
constexpr int32_t local_header_size = 30;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not shift into
// the sign bit of an int.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | (uint64_t{le32(p + 4)} << 32); }

// Sequential little-endian reads at a 64-bit position of a 32-bit reader.
class cursor {
 public:
  explicit cursor(vli_stream_reader* reader) : reader_(reader) {}

  // The comparison is made in 64 bits before narrowing. A 64-bit offset such as 0x100000010 is
  // refused instead of wrapping to 0x10. The position just past the last byte is allowed.
  bool seek(uint64_t position) {
    if (position > static_cast<uint64_t>(reader_->get_size())) return false;
    return reader_->set_position(static_cast<int32_t>(position));
  }
  uint64_t position() const { return static_cast<uint64_t>(reader_->get_position()); }
  bool bytes(void* out, uint32_t n) { return n <= 0x7FFFFFFF && reader_->read(out, static_cast<int32_t>(n)); }
  bool skip(uint64_t n) { return seek(position() + n); }
  bool u16(uint16_t& v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    v = le16(b);
    return true;
  }
  bool u32(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = le32(b);
    return true;
  }
  bool u64(uint64_t& v) {
    uint8_t b[8];
    if (!bytes(b, 8)) return false;
    v = le64(b);
    return true;
  }

 private:
  vli_stream_reader* reader_;
};

// Reads at an absolute offset. Both values must fit a signed 32-bit integer before the casts;
// larger ones count as a failed read.
bool read_at(vli_stream_reader* reader, uint64_t offset, void* out, uint32_t n) {
  if (offset > 0x7FFFFFFF || n > 0x7FFFFFFF) return false;
  return reader->read_block(static_cast<int32_t>(offset), out, static_cast<int32_t>(n));
}

// The last occurrence of the 4-byte signature within the last 65535 bytes,
// read in chunks of up to 1028 bytes ending 1024 bytes apart (neighbouring
// chunks share 4 bytes, so no signature falls between two).
bool find_backwards(vli_stream_reader* reader, const uint8_t signature[4], uint64_t& found) {
  const int64_t size = reader->get_size();
  if (size <= 4) return false;
  const int64_t limit = size > search_span ? size - search_span : 0;
  uint8_t chunk[1028];
  // With 3000 bytes the chunks are 1972..3000, 948..1976 and 0..952. Chunks run from the end of
  // the file and each is scanned from its own end, so the first match found is the last one in the
  // file.
  for (int64_t end = size; end - limit >= 4; end -= 1024) {
    const int64_t start = end - 1028 > limit ? end - 1028 : limit;
    const auto length = static_cast<int32_t>(end - start);
    if (!reader->read_block(static_cast<int32_t>(start), chunk, length)) return false;
    for (int32_t i = length - 4; i >= 0; --i) {
      if (std::memcmp(chunk + i, signature, 4) == 0) {
        found = static_cast<uint64_t>(start + i);
        return true;
      }
    }
    if (start == limit) break;
  }
  return false;
}

vl_bytestring_view view_of(const char* text) { return vl_bytestring_view(text); }

// A memory reader owning block (taken over), or null (block freed).
vli_stream_reader* owning_reader(uint8_t* block, int32_t size) {
  auto* reader = vl_new<vl_memory_streamreader>(block, size, true);
  if (!reader) vl_free(block);
  return reader;
}

// The whole content of reader, position restored; null on failure or when
// empty. *size receives the length.
uint8_t* read_whole(vli_stream_reader* reader, int32_t* size) {
  *size = reader->get_size();
  if (*size <= 0) return nullptr;
  const int32_t saved = reader->get_position();
  auto* block = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(*size)));
  if (!block) return nullptr;
  const bool ok = reader->set_position(0) && reader->read(block, *size);
  (void)reader->set_position(saved);
  if (!ok) {
    vl_free(block);
    return nullptr;
  }
  return block;
}

// The inner call with a null buffer returns zlib's starting value. Empty data therefore gives 0,
// the same value set_data stores for empty content.
uint32_t crc_of(const uint8_t* data, uint32_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, size));
}

}  // namespace

// ---------------- names and times ----------------

vl_bytestring vl_zip_sanitize_name(vl_bytestring_view name) {
  // Prefixes are removed until no rule applies, because one removal can expose another:
  // "C:/../a.txt" becomes "/../a.txt", then "../a.txt", then "a.txt". The loop ends because each
  // change shortens the name. The result can be empty, as for "../", and build_entries leaves such
  // entries out.
  const char* p = name.data();
  int32_t length = name.get_length();
  static const char* const parent_steps[] = {"\\..\\", "\\../", "/../", "/..\\"};
  for (bool changed = true; changed && length > 0;) {
    changed = false;
    if (length >= 2 && p[1] == ':') {
      p += 2;
      length -= 2;
      changed = true;
    } else if (p[0] == '\\' || p[0] == '/') {
      ++p;
      --length;
      changed = true;
    } else {
      // A parent step inside the name drops everything before it, not just the preceding folder:
      // "a/b/../c" becomes "c", not "a/c".
      int32_t cut = -1;
      for (int32_t i = 0; i + 4 <= length && cut < 0; ++i) {
        for (const char* step : parent_steps) {
          if (std::memcmp(p + i, step, 4) == 0) {
            cut = i + 4;
            break;
          }
        }
      }
      if (cut >= 0) {
        p += cut;
        length -= cut;
        changed = true;
      } else if (length >= 3 && p[0] == '.' && p[1] == '.' && (p[2] == '\\' || p[2] == '/')) {
        p += 3;
        length -= 3;
        changed = true;
      }
    }
  }
  return vl_bytestring(vl_bytestring_view(p, length));
}

// Unpacks the MS-DOS format: time in the low 16 bits, date in the high 16. Seconds are stored in
// steps of two and the year counts from 1980. A low half of 0x53CA gives hour 10, minute 30 and 10
// x 2 = 20 seconds.
pdf_datetime vl_zip_dos_time(uint32_t v) {
  pdf_datetime t;
  t.second = static_cast<uint16_t>((v & 31) * 2);
  t.minute = static_cast<uint16_t>((v >> 5) & 63);
  t.hour = static_cast<uint16_t>((v >> 11) & 31);
  t.day = static_cast<uint16_t>((v >> 16) & 31);
  t.month = static_cast<uint16_t>((v >> 21) & 15);
  t.year = static_cast<int16_t>((v >> 25) + 1980);
  return t;
}

// ---------------- CVL_ZipEntry ----------------

CVL_ZipEntry::~CVL_ZipEntry() {
  // The entry owns its data reader. It does not take itself out of the archive's map here, so code
  // that destroys an attached entry must remove or replace its slot first, as remove_entry and
  // add_entry do.
  if (data_reader) data_reader->destroy(vl_destroy_free);
  name.release();
}

bool CVL_ZipEntry::is_directory() const { return (attributes & vl_zip_attribute_directory) != 0; }

void CVL_ZipEntry::set_directory(int32_t flag) {
  // Just the value 1 sets the bit; other nonzero values clear it.
  if (flag == 1) {
    attributes |= vl_zip_attribute_directory;
  } else {
    attributes &= ~vl_zip_attribute_directory;
  }
}

void CVL_ZipEntry::get_name(vl_bytestring& out) const { out = name; }

void CVL_ZipEntry::set_name(const char* text) {
  // Renaming an attached entry also moves it in the map. The old key must be removed while name
  // still holds it, before the new text is assigned.
  CVL_Zip* archive = owner;
  if (archive && !name.is_empty()) archive->entries.remove_key(name.view());
  if (text) {
    (void)name.assign_cstr(text);
  } else {
    name.release();
  }
  // Through add_entry: an entry that held the new name is destroyed, not leaked.
  if (archive && !name.is_empty()) {
    const vl_bytestring key = name;
    (void)archive->add_entry(key.c_str(), this);
  }
}

// Takes ownership of reader and destroys the one held before. Passing the reader already held
// changes nothing, which keeps it from being destroyed while still in use.
void CVL_ZipEntry::set_data_reader(vli_stream_reader* reader) {
  if (data_reader && data_reader != reader) data_reader->destroy(vl_destroy_free);
  data_reader = reader;
}

void CVL_ZipEntry::get_time(pdf_datetime& out, int32_t kind) const {
  switch (kind) {
    case vl_zip_time_access:
      out = access_time;
      break;
    case vl_zip_time_creation:
      out = creation_time;
      break;
    case vl_zip_time_modification:
      out = modification_time;
      break;
    // An unknown kind yields a default record here, while set_time ignores it.
    default:
      out = pdf_datetime();
      break;
  }
}

void CVL_ZipEntry::set_time(int32_t kind, const pdf_datetime& record) {
  switch (kind) {
    case vl_zip_time_access:
      access_time = record;
      break;
    case vl_zip_time_creation:
      creation_time = record;
      break;
    case vl_zip_time_modification:
      modification_time = record;
      break;
    default:
      break;
  }
}

// Returns a new reader over the complete, uncompressed content, which the caller must destroy, or
// null. An entry without a data reader also gives null; build_entries leaves directories and
// entries with a compressed size of 0 in that state.
vli_stream_reader* CVL_ZipEntry::open_reader() {
  if (!data_reader) return nullptr;
  // This is the entry's own code, not the number in the archive: 1 is deflate and 0 is stored.
  if (method == 1) {
    const int32_t compressed = data_reader->get_size();
    // size comes from the archive's directory, so it is held to the decoder's limit before any
    // buffer is made for it.
    if (compressed <= 0 || size > CVL_FlateDecoder::max_output) return nullptr;
    auto* decoder = vl_new<CVL_FlateDecoder>();
    auto* reader = vl_new<CVL_FlateStreamReader>();
    bool ok = decoder && reader && decoder->input.expand_by(static_cast<uint32_t>(compressed));
    if (ok) {
      const int32_t saved = data_reader->get_position();
      ok = data_reader->set_position(0) && data_reader->read(decoder->input.data, compressed);
      (void)data_reader->set_position(saved);
      decoder->input.size = ok ? static_cast<uint32_t>(compressed) : 0;
    }
    // The directory's size and CRC-32 are checked: damaged or altered data
    // is refused instead of being handed out.
    ok = ok && decoder->decode(reader->data, size) && reader->data.size == size &&
         crc_of(reader->data.data, reader->data.size) == crc;
    // The decoder is finished on either path, whereas the reader survives only if every check
    // passed. Either pointer may be null here after a failed allocation.
    if (decoder) decoder->destroy(1);
    if (!ok) {
      if (reader) reader->destroy(vl_destroy_free);
      return nullptr;
    }
    reader->position = 0;
    return reader;
  }
  int32_t length = 0;
  uint8_t* block = read_whole(data_reader, &length);
  if (!block) return nullptr;
  // Stored data has no compressed form, so its length must equal the directory's uncompressed size
  // exactly.
  if (static_cast<uint32_t>(length) != size || crc_of(block, static_cast<uint32_t>(length)) != crc) {
    vl_free(block);
    return nullptr;
  }
  return owning_reader(block, length);
}

// Replaces the content with that of reader, which stays with the caller: the entry keeps a
// compressed block, a clone or a memory copy. Set method before calling, since it decides which
// form is stored.
void CVL_ZipEntry::set_data(vli_stream_reader* reader) {
  if (!reader) {
    set_data_reader(nullptr);
    return;
  }
  const int32_t reader_size = reader->get_size();
  size = reader_size > 0 ? static_cast<uint32_t>(reader_size) : 0;
  int32_t length = 0;
  uint8_t* content = read_whole(reader, &length);
  if (!content) {
    crc = 0;
    set_data_reader(nullptr);
    return;
  }
  // size and crc describe the uncompressed content, the values open_reader checks after decoding,
  // so both are taken before compression.
  crc = crc_of(content, static_cast<uint32_t>(length));
  if (method == 1) {
    auto* encoder = vl_new<CVL_FlateEncoder>();
    vl_binary_buf compressed;
    const bool ok = encoder && encoder->add_input(content, static_cast<uint32_t>(length)) && encoder->encode(compressed);
    if (encoder) encoder->destroy(1);
    vl_free(content);
    if (!ok) {
      set_data_reader(nullptr);
      return;
    }
    // The size is read before the call below because detach() gives the block away and the
    // evaluation order of function arguments is not fixed.
    const auto compressed_size = static_cast<int32_t>(compressed.size);
    set_data_reader(owning_reader(compressed.detach(), compressed_size));
    return;
  }
  // When cloning works, the content read above was needed just for the CRC and is freed. Otherwise
  // that block becomes the entry's data, at the same position as the source.
  vli_stream_reader* copy = reader->clone();
  if (copy) {
    vl_free(content);
  } else {
    copy = owning_reader(content, length);
    if (copy) (void)copy->set_position(reader->get_position());
  }
  set_data_reader(copy);
}

// ---------------- CVL_Zip ----------------

CVL_Zip::~CVL_Zip() {
  // get_next_assoc advances position before the entry is destroyed, and the map itself is not
  // changed during the walk. The slots, which dangle by then, are dropped by remove_all at the
  // end.
  vl_map_position position = entries.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    entries.get_next_assoc(position, key, value);
    auto* entry = static_cast<CVL_ZipEntry*>(value);
    if (entry) {
      entry->owner = nullptr;
      entry->destroy(1);
    }
  }
  entries.remove_all();
}

void CVL_Zip::get_next_entry(vl_map_position& position, vl_bytestring& name_out, CVL_ZipEntry*& entry) const {
  void* value = nullptr;
  entries.get_next_assoc(position, name_out, value);
  entry = static_cast<CVL_ZipEntry*>(value);
}

// Parsed entries are keyed by their sanitized names, so an entry written as "/a.txt" in the
// archive is found as "a.txt".
CVL_ZipEntry* CVL_Zip::find_entry(const char* entry_name) const {
  if (!entry_name || !*entry_name) return nullptr;
  return static_cast<CVL_ZipEntry*>(entries.get_value(view_of(entry_name)));
}

// On true the archive owns entry; on false ownership stays with the caller, who must destroy it.
// An entry already held under this name is destroyed, so when two records sanitize to the same
// name the later one wins.
bool CVL_Zip::add_entry(const char* entry_name, CVL_ZipEntry* entry) {
  if (!entry_name || !*entry_name || !entry) return false;
  void** slot = entries.get_or_insert(view_of(entry_name));
  if (!slot) return false;
  auto* previous = static_cast<CVL_ZipEntry*>(*slot);
  *slot = entry;
  entry->owner = this;
  // The slot already points to the new entry at this stage, so the map never refers to a destroyed
  // one. Adding the same entry again under its name must not destroy it.
  if (previous && previous != entry) {
    previous->owner = nullptr;
    previous->destroy(1);
  }
  return true;
}

void CVL_Zip::remove_entry(const char* entry_name) {
  if (!entry_name || !*entry_name) return;
  // The pointer has to be fetched before the key is removed, as the map is the way to reach the
  // entry.
  auto* entry = static_cast<CVL_ZipEntry*>(entries.get_value(view_of(entry_name)));
  entries.remove_key(view_of(entry_name));
  if (entry) {
    entry->owner = nullptr;
    entry->destroy(1);
  }
}

// ---------------- CVL_ZipParser ----------------

void CVL_ZipParser::close() {
  // Destroying the archive object destroys its entries too, so entry pointers obtained from an
  // earlier open() are invalid afterwards.
  if (zip) zip->destroy(1);
  zip = nullptr;
  records.remove_all();
}

// Can be called again for another archive: earlier results are closed and the counters reset
// first. The early error returns need no cleanup, because records and zip are filled only after
// the end record has been accepted.
int32_t CVL_ZipParser::open(vli_stream_reader* archive) {
  close();
  reader = archive;
  entry_count = 0;
  comment_length = 0;
  bytes_before = 0;
  end_record_position = 0;
  directory_size = 0;
  directory_offset = 0;
  is_zip64 = 0;
  if (!reader) return -1;
  cursor in(reader);

  uint64_t locator = 0;
  uint64_t zip64_record = 0;
  bool zip64 = false;
  if (find_backwards(reader, zip64_locator_bytes, locator) && in.seek(locator)) {
    uint32_t signature = 0, disk = 0, disks = 0;
    uint64_t offset = 0;
    uint32_t record_signature = 0;
    // The ZIP64 locator counts only if it describes a single-disk archive and its offset leads to
    // a real ZIP64 end record. Otherwise parsing falls back to the classic end record, so a chance
    // match of the locator bytes does no harm.
    if (in.u32(signature) && in.u32(disk) && in.u64(offset) && in.u32(disks) && disk == 0 && disks == 1 &&
        in.seek(offset) && in.u32(record_signature) && record_signature == zip64_end_signature) {
      zip64 = true;
      zip64_record = offset;
    }
  }
  if (zip64) {
    is_zip64 = 1;
    // The record is read again from its start. Its size and version fields are read just to move
    // the cursor to the fields that follow.
    uint32_t signature = 0, this_disk = 0, directory_disk = 0;
    uint64_t record_size = 0, disk_entries = 0, total_entries = 0;
    uint16_t made_by = 0, needed = 0;
    if (!in.seek(zip64_record) || !in.u32(signature) || !in.u64(record_size) || !in.u16(made_by) ||
        !in.u16(needed) || !in.u32(this_disk) || !in.u32(directory_disk) || !in.u64(disk_entries) ||
        !in.u64(total_entries) || !in.u64(directory_size) || !in.u64(directory_offset)) {
      return -1;
    }
    // Archives split over several disks are not supported: both disk numbers must be 0 and the two
    // entry counts must agree.
    if (this_disk != 0 || directory_disk != 0 || disk_entries != total_entries) return -2;
    entry_count = total_entries;
    comment_length = 0;
    end_record_position = zip64_record;
  } else {
    uint64_t position = 0;
    if (!find_backwards(reader, end_bytes, position) || !in.seek(position)) return -1;
    uint32_t signature = 0, size32 = 0, offset32 = 0;
    uint16_t this_disk = 0, directory_disk = 0, disk_entries = 0, total_entries = 0;
    if (!in.u32(signature) || !in.u16(this_disk) || !in.u16(directory_disk) || !in.u16(disk_entries) ||
        !in.u16(total_entries) || !in.u32(size32) || !in.u32(offset32) || !in.u16(comment_length)) {
      return -1;
    }
    if (this_disk != 0 || directory_disk != 0 || disk_entries != total_entries) return -2;
    entry_count = disk_entries;
    directory_size = size32;
    directory_offset = offset32;
    end_record_position = position;
  }
  // The first test keeps the sum in the second from wrapping around. The directory must then end
  // at or before the end record, which keeps the subtraction below from going negative.
  if (directory_offset > UINT64_MAX - directory_size ||
      end_record_position < directory_offset + directory_size) {
    return -2;
  }
  // Counts bytes placed in front of the archive, which its stored offsets do not include. With an
  // end record at 800, a directory offset of 500 and a size of 200, the result is 100, and later
  // reads add 100 to stored offsets.
  bytes_before = end_record_position - directory_offset - directory_size;

  // Names and extra fields are at most 65535 bytes each.
  scratch_ = static_cast<uint8_t*>(vl_alloc(65536));
  if (!scratch_) return -1;
  // All records are read and checked before the first entry is created. Both passes share
  // scratch_, so it is freed after the second.
  int32_t result = read_directory();
  if (result == 0) {
    zip = vl_new<CVL_Zip>();
    if (zip) {
      zip->parser = this;
      result = build_entries();
    } else {
      result = -1;
    }
  }
  vl_free(scratch_);
  scratch_ = nullptr;
  // Drops a partly built archive, so a failed open() never exposes some of the entries.
  if (result != 0) close();
  return result;
}

int32_t CVL_ZipParser::read_directory() {
  cursor in(reader);
  if (!in.seek(directory_offset + bytes_before)) return -1;
  // The count comes from the archive. If it is too high, the loop runs into a different signature
  // or the end of the data and the whole parse fails.
  for (uint64_t index = 0; index < entry_count; ++index) {
    vl_zip_directory_record record{};
    // Stored without the leading bytes, on the same basis as the archive's own offsets.
    record.record_position = in.position() - bytes_before;
    uint32_t signature = 0;
    if (!in.u32(signature)) return -1;
    if (signature != central_signature) return -2;
    uint32_t compressed32 = 0, uncompressed32 = 0, offset32 = 0;
    // The reads follow the file layout and stop at the first failure, so their order must not
    // change.
    if (!in.u16(record.version_made_by) || !in.u16(record.version_needed) || !in.u16(record.flags) ||
        !in.u16(record.method) || !in.u32(record.dos_time) || !in.u32(record.crc) || !in.u32(compressed32) ||
        !in.u32(uncompressed32) || !in.u16(record.name_length) || !in.u16(record.extra_length) ||
        !in.u16(record.comment_length) || !in.u16(record.disk_number) || !in.u16(record.internal_attributes) ||
        !in.u32(record.external_attributes) || !in.u32(offset32)) {
      return -1;
    }
    // Provisional values: a field equal to 0xFFFFFFFF is replaced below if a ZIP64 extra block
    // supplies the 64-bit value.
    record.compressed_size = compressed32;
    record.uncompressed_size = uncompressed32;
    record.local_header_offset = offset32;
    if (!in.skip(record.name_length)) return -1;
    if (record.extra_length) {
      uint8_t* extra = scratch_;
      if (!in.bytes(extra, record.extra_length)) return -1;
      // Each block: 16-bit id, 16-bit size, data; reads stay inside the field.
      for (uint32_t at = 0; at + 4 <= record.extra_length;) {
        const uint16_t id = le16(extra + at);
        const uint32_t block_size = le16(extra + at + 2);
        const uint32_t data = at + 4;
        // A block claiming more data than the field holds is cut at the field's end, so the reads
        // below cannot pass it.
        const uint32_t end = data + block_size > record.extra_length ? record.extra_length : data + block_size;
        if (id == 1) {
          uint32_t field = data;
          // The ZIP64 block holds just the values whose 32-bit fields are saturated, in this fixed
          // order. If only the offset is 0xFFFFFFFF, the first 8 bytes are the offset, so the
          // skipped targets must not advance field.
          uint64_t* targets[3] = {uncompressed32 == 0xFFFFFFFF ? &record.uncompressed_size : nullptr,
                                  compressed32 == 0xFFFFFFFF ? &record.compressed_size : nullptr,
                                  offset32 == 0xFFFFFFFF ? &record.local_header_offset : nullptr};
          for (uint64_t* target : targets) {
            if (!target) continue;
            if (field + 8 > end) break;
            *target = le64(extra + field);
            field += 8;
          }
        }
        // Moves by the claimed size, not the cut one, so an overlong block ends the loop. An empty
        // block still advances by its 4 header bytes.
        at = data + block_size;
      }
    }
    if (!in.skip(record.comment_length)) return -1;
    // Runs before the record is stored because it also fills in local_extra_length. It must leave
    // the reader's position unchanged, as the next record is read from there.
    if (const int32_t result = check_local_header(record); result != 0) return result;
    uint8_t unit[96] = {};  // the array's unit is 96 bytes
    // build_entries copies the same sizeof(record) bytes back out, so the record type must not
    // grow beyond the 96-byte unit.
    std::memcpy(unit, &record, sizeof(record));
    if (!records.add(unit)) return -1;
  }
  return 0;
}

int32_t CVL_ZipParser::check_local_header(vl_zip_directory_record& record) {
  cursor in(reader);
  const uint64_t saved = in.position();
  if (record.local_header_offset > UINT64_MAX - bytes_before) return -2;
  uint8_t header[local_header_size];
  const uint64_t at = record.local_header_offset + bytes_before;
  if (!read_at(reader, at, header, 4)) return -1;
  // The signature is tested on its own first, so an offset that leads to something else is
  // rejected before further fields are read.
  if (le32(header) != local_signature) return -2;
  if (!read_at(reader, at, header, 8)) return -1;  // version and flags
  if (!read_at(reader, at, header, local_header_size)) return -2;
  const uint16_t flags = le16(header + 6);
  const uint16_t method = le16(header + 8);
  if (method != record.method || (method != 0 && method != 8)) return -2;
  // With this flag set, the CRC and sizes follow the data and the header fields need not hold
  // them, so the directory's values stand unchecked here.
  if (!(flags & 8)) {
    const uint32_t crc = le32(header + 14);
    const uint32_t compressed = le32(header + 18);
    const uint32_t uncompressed = le32(header + 22);
    if (crc != record.crc) return -2;
    // A saturated value means the real size is in the local ZIP64 field, which is not read; the
    // directory's size is used.
    if (compressed != 0xFFFFFFFF && compressed != record.compressed_size) return -2;
    if (uncompressed != 0xFFFFFFFF && uncompressed != record.uncompressed_size) return -2;
  }
  // build_entries reads the local name using the directory's length, so the two lengths must
  // match.
  if (le16(header + 26) != record.name_length) return -2;
  // The local extra field may differ in length from the directory's, and this length is needed to
  // find where the data begins.
  record.local_extra_length = le16(header + 28);
  return in.seek(saved) ? 0 : -1;
}

int32_t CVL_ZipParser::build_entries() {
  const int32_t archive_size = reader->get_size();
  for (int32_t i = 0; i < records.get_size(); ++i) {
    vl_zip_directory_record record;
    std::memcpy(&record, records.get_at(i), sizeof(record));
    auto* entry = vl_new<CVL_ZipEntry>();
    if (!entry) return -1;
    // Maps the ZIP method 8 to the code open_reader tests for. check_local_header has already
    // refused methods other than 0 and 8.
    entry->method = record.method == 8 ? 1 : 0;
    const uint64_t local = bytes_before + record.local_header_offset;
    if (!read_at(reader, local + local_header_size, scratch_, record.name_length)) {
      entry->destroy(1);
      return -1;
    }
    entry->name = vl_zip_sanitize_name(vl_bytestring_view(scratch_, record.name_length));
    const uint32_t host = record.version_made_by >> 8;
    const uint32_t external = record.external_attributes;
    uint32_t read_only = 0, hidden = 0, system = 0, directory = 0, archive = 0;
    // The high byte of version_made_by names the host system. For these hosts the low bits are DOS
    // attributes; for the rest the upper 16 bits are taken as a Unix mode, where bit 23 is owner
    // write and bit 30 marks a directory.
    if (host == 0 || host == 7 || host == 11 || host == 14) {
      read_only = external & 1;
      hidden = (external >> 1) & 1;
      system = (external >> 2) & 1;
      directory = (external >> 4) & 1;
      archive = (external >> 5) & 1;
    } else {
      read_only = (external & (1u << 23)) ? 0 : 1;
      directory = (external >> 30) & 1;
      archive = 1;
    }
    // Both cases end in the same DOS bit layout. A Unix value of 0x41ED0000 has bits 23 and 30
    // set, giving read_only 0, directory 1 and archive 1, so 16 + 32 = 48.
    entry->attributes = read_only | hidden * 2 | system * 4 | directory * 16 | archive * 32;
    entry->creation_time = entry->access_time = entry->modification_time = vl_zip_dos_time(record.dos_time);

    if (record.local_extra_length) {
      // Reuses the buffer that held the name, so the name must have been taken out before this. If
      // the read fails, the entry simply keeps its DOS times.
      uint8_t* extra = scratch_;
      const uint64_t extra_at = local + local_header_size + record.name_length;
      if (read_at(reader, extra_at, extra, record.local_extra_length)) {
        const uint32_t length = record.local_extra_length;
        // Needs one byte more than a block header, so the flag byte at data is always inside the
        // field.
        for (uint32_t at = 0; at + 5 <= length;) {
          const uint16_t id = le16(extra + at);
          const uint32_t block_size = le16(extra + at + 2);
          const uint32_t data = at + 4;
          const uint32_t end = data + block_size > length ? length : data + block_size;
          if (id == 0x5455 && block_size >= 1) {  // "UT": extended timestamps
            const uint8_t flag_bits = extra[data];
            uint32_t field = data + 1;
            pdf_datetime* targets[3] = {&entry->modification_time, &entry->access_time, &entry->creation_time};
            // Times are present only for set flag bits and are packed without gaps. Flags of 5
            // mean modification then creation, 4 bytes each, and the access time keeps its DOS
            // value.
            for (int bit = 0; bit < 3; ++bit) {
              if (!(flag_bits & (1 << bit))) continue;
              if (field + 4 > end) break;
              targets[bit]->set_from_seconds_utc(static_cast<int64_t>(le32(extra + field)));
              field += 4;
            }
            break;
          }
          at = data + block_size;
        }
      }
    }

    if (!entry->is_directory() && record.compressed_size != 0) {
      // The data starts after the header, name and local extra field: a header at 100 with a
      // 5-byte name and 9 extra bytes puts it at 100 + 30 + 5 + 9 = 144.
      const uint64_t data_offset = local + local_header_size + record.name_length + record.local_extra_length;
      // An entry whose range does not fit the archive is still listed, but without a data reader,
      // so open_reader returns null for it.
      if (data_offset <= 0x7FFFFFFF && record.compressed_size <= 0x7FFFFFFF &&
          static_cast<uint64_t>(archive_size) >= data_offset + record.compressed_size) {
        entry->data_reader = vl_new<vl_sub_stream_reader>(reader, static_cast<int32_t>(data_offset),
                                                          static_cast<int32_t>(record.compressed_size));
      }
    }
    entry->size = record.uncompressed_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(record.uncompressed_size);
    entry->crc = record.crc;
    entry->local_header_offset = record.local_header_offset;
    if (entry->name.is_empty()) {
      entry->destroy(1);
      continue;
    }
    const vl_bytestring key = entry->name;
    // Ownership passes to the archive here. On failure the entry is still held by this loop and
    // must be destroyed before returning.
    if (!zip->add_entry(key.c_str(), entry)) {
      entry->destroy(1);
      return -1;
    }
  }
  return 0;
}
