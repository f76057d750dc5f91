/*
 * Builds a smaller TrueType file in memory from a face on disk. The table directory is read first,
 * then the wanted glyph ids are extended by the parts their composites use, and the glyph tables
 * are rebuilt around that sorted set. The finished tables are sorted by tag and written behind a
 * new directory, with the checksum of the whole file patched in last. Font numbers are big-endian,
 * so they go through the byte helpers at the top. A failed read or allocation ends the work, and
 * the public function then empties the output.
 */
#include "engine/font/vl_truetype_subset.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// Keeps the low 16 bits of v; higher bits are dropped.
bool append16(vl_binary_buf& out, uint32_t v) {
  uint8_t b[2];
  put16(b, v);
  return out.append_bytes(b, 2);
}
bool append32(vl_binary_buf& out, uint32_t v) {
  uint8_t b[4];
  put32(b, v);
  return out.append_bytes(b, 4);
}

// Packs the first character into the top byte, as be32 does with a tag read from the file, so both
// compare directly: "head" gives 0x68656164.
constexpr uint32_t tag(const char (&t)[5]) {
  return static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 | static_cast<uint32_t>(t[2]) << 8 |
         static_cast<uint32_t>(t[3]);
}

// The open font file, closed when done.
class font_file {
 public:
  // A failed open is not reported here; it leaves a negative descriptor, and the first read
  // returns false.
  explicit font_file(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~font_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  font_file(const font_file&) = delete;
  font_file& operator=(const font_file&) = delete;
  bool read(uint32_t offset, uint8_t* out, uint32_t size) const {
    if (fd_ < 0) return false;
    uint32_t done = 0;
    // pread may deliver less than asked, so the loop goes on from where it stopped. End of file
    // before size bytes counts as failure, which rejects tables that reach past the file.
    while (done < size) {
      const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset) + done);
      if (n <= 0) return false;
      done += static_cast<uint32_t>(n);
    }
    return true;
  }
  // A whole range into buf (emptied first).
  bool read(uint32_t offset, uint32_t size, vl_binary_buf& buf) const {
    buf.clear();
    if (!buf.expand_by(size)) return false;
    if (size && !read(offset, buf.data, size)) return false;
    // The bytes went straight into data, so the size is set by hand, and only once all of them
    // have arrived.
    buf.size = size;
    return true;
  }

 private:
  int fd_;
};

struct table_record {
  uint32_t tag = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct out_table {
  uint32_t tag = 0;
  vl_binary_buf data;
};

// Sums big-endian 32-bit words modulo 2^32. A short tail counts as if padded with zeros, so the
// result is the same before and after padding: the bytes 00 00 00 01 02 give 0x00000001 +
// 0x02000000 = 0x02000001.
uint32_t checksum(const uint8_t* data, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; i += 4) {
    uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, data + i, std::min<uint32_t>(4, size - i));
    sum += be32(word);
  }
  return sum;
}

// Glyph ids a composite glyph's outline uses; false on a damaged record.
bool add_components(const uint8_t* glyph, uint32_t size, vl_array<uint32_t>& pending) {
  // A negative contour count marks a composite glyph; simple and empty glyphs refer to no others.
  if (size < 10 || static_cast<int16_t>(be16(glyph)) >= 0) return true;
  uint32_t at = 10;
  for (;;) {
    if (at + 4 > size) return false;
    const uint16_t flags = be16(glyph + at);
    if (!pending.add(be16(glyph + at + 2))) return false;
    // The record's length depends on its flags: two arguments as words or bytes, then one scale,
    // two scales or a 2x2 matrix. Flags 0x0009 give 4 + 4 + 2 = 10 bytes.
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008) at += 2;
    else if (flags & 0x0040) at += 4;
    else if (flags & 0x0080) at += 8;
    // Bit 0x0020 announces another component record.
    if (!(flags & 0x0020)) return true;
  }
}

bool write_subset(const char* path, uint32_t directory, const vl_array<uint32_t>& glyphs, vl_binary_buf& out) {
  font_file file(path);
  uint8_t header[12];
  if (!file.read(directory, header, sizeof header)) return false;
  const uint32_t version = be32(header);
  if (version != 0x00010000 && version != tag("true")) return false;  // outlines in glyf only
  const uint32_t count = be16(header + 4);
  // The limit keeps the directory read to at most 512 * 16 = 8192 bytes.
  if (count == 0 || count > 512) return false;
  vl_binary_buf records;
  if (!file.read(directory + 12, count * 16, records)) return false;
  table_record head, hhea, maxp, loca, glyf, hmtx;
  table_record copied[6];
  static constexpr uint32_t copied_tags[6] = {tag("OS/2"), tag("name"), tag("post"),
                                              tag("cvt "), tag("fpgm"), tag("prep")};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records.data + i * 16;
    // The checksum at r + 4 is skipped because new ones are computed. Offsets count from the start
    // of the file even in a collection, so directory is not added to them.
    const table_record rec{be32(r), be32(r + 8), be32(r + 12)};
    if (rec.tag == tag("head")) head = rec;
    else if (rec.tag == tag("hhea")) hhea = rec;
    else if (rec.tag == tag("maxp")) maxp = rec;
    else if (rec.tag == tag("loca")) loca = rec;
    else if (rec.tag == tag("glyf")) glyf = rec;
    else if (rec.tag == tag("hmtx")) hmtx = rec;
    for (int k = 0; k < 6; ++k)
      if (rec.tag == copied_tags[k]) copied[k] = rec;
  }
  // The minimum lengths cover the fixed fields read and patched below, such as head at 50 and hhea
  // at 34. A zero tag means the table was not found.
  if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || !loca.tag || !glyf.tag || !hmtx.tag) return false;

  vl_binary_buf head_data, hhea_data, maxp_data, loca_data, hmtx_data;
  if (!file.read(head.offset, head.length, head_data) || !file.read(hhea.offset, hhea.length, hhea_data) ||
      !file.read(maxp.offset, maxp.length, maxp_data) || !file.read(loca.offset, loca.length, loca_data) ||
      !file.read(hmtx.offset, hmtx.length, hmtx_data))
    return false;
  const uint32_t glyph_count = be16(maxp_data.data + 4);
  const bool long_loca = be16(head_data.data + 50) == 1;
  const uint32_t metrics_count = be16(hhea_data.data + 34);
  // These checks let later lookups index loca and hmtx without further tests. With 10 glyphs and 4
  // full metrics, hmtx needs 4 * 4 + 6 * 2 = 28 bytes, and a short loca needs 11 * 2 = 22, one
  // entry more than there are glyphs.
  if (glyph_count == 0 || metrics_count == 0 || metrics_count > glyph_count ||
      loca.length < (glyph_count + 1) * (long_loca ? 4u : 2u) ||
      hmtx.length < metrics_count * 4 + (glyph_count - metrics_count) * 2)
    return false;
  auto glyph_range = [&](uint32_t g, uint32_t& start, uint32_t& end) {
    if (long_loca) {
      start = be32(loca_data.data + g * 4);
      end = be32(loca_data.data + g * 4 + 4);
    } else {
      // Short entries store half the offset: 100 means byte 200.
      start = be16(loca_data.data + g * 2) * 2u;
      end = be16(loca_data.data + g * 2 + 2) * 2u;
    }
    return start <= end && end <= glyf.length;
  };

  // The wanted glyphs, glyph 0 and their components, sorted.
  vl_array<uint32_t> kept;
  vl_array<uint32_t> pending;
  if (!pending.add(0)) return false;
  for (int32_t i = 0; i < glyphs.get_size(); ++i)
    if (!pending.add(glyphs[i])) return false;
  vl_binary_buf glyph;
  // Every glyph is looked at once; composites cannot loop the walk.
  int32_t steps = 0;
  while (!pending.is_empty()) {
    const uint32_t g = pending[pending.get_size() - 1];
    pending.remove_at(pending.get_size() - 1);
    // Ids beyond the font are skipped rather than failing the subset. Past the step limit the
    // remaining entries are only drained.
    if (g >= glyph_count || ++steps > 1 << 20) continue;
    bool known = false;
    for (int32_t i = 0; !known && i < kept.get_size(); ++i) known = kept[i] == g;
    if (known) continue;
    if (!kept.add(g)) return false;
    uint32_t start = 0, end = 0;
    if (!glyph_range(g, start, end)) return false;
    if (end > start && (!file.read(glyf.offset + start, end - start, glyph) ||
                        !add_components(glyph.data, glyph.size, pending)))
      return false;
  }
  std::sort(kept.get_data(), kept.get_data() + kept.get_size());

  // Six rebuilt tables and at most six copied ones fit exactly. The array never moves, so
  // references from add_table stay valid while more tables are added.
  out_table tables[12];
  int32_t table_count = 0;
  auto add_table = [&](uint32_t t) -> vl_binary_buf& {
    tables[table_count].tag = t;
    return tables[table_count++].data;
  };
  // glyf and loca (long offsets), hmtx with one full record per glyph.
  vl_binary_buf& new_glyf = add_table(tag("glyf"));
  vl_binary_buf& new_loca = add_table(tag("loca"));
  vl_binary_buf& new_hmtx = add_table(tag("hmtx"));
  // Walks kept in step with g. This relies on kept being sorted and free of duplicates, since a
  // repeated id would stall it.
  int32_t next_kept = 0;
  for (uint32_t g = 0; g < glyph_count; ++g) {
    // A glyph that is not kept starts where the next one starts, which makes it empty. If glyph 0
    // fills 52 bytes and glyph 1 is dropped, the entries for 0, 1 and 2 are 0, 52 and 52.
    if (!append32(new_loca, new_glyf.size)) return false;
    const bool wanted = next_kept < kept.get_size() && kept[next_kept] == g;
    uint32_t advance = 0, lsb = 0;
    if (wanted) {
      ++next_kept;
      uint32_t start = 0, end = 0;
      if (!glyph_range(g, start, end)) return false;
      if (end > start) {
        if (!file.read(glyf.offset + start, end - start, glyph) || !new_glyf.append_bytes(glyph.data, glyph.size))
          return false;
        while (new_glyf.size % 4)
          if (!new_glyf.append_byte(0)) return false;
      }
      // Glyphs past the full metrics share the last advance but have their own bearing. With 4
      // full metrics, glyph 6 takes the advance of entry 3 and the bearing at byte 4 * 4 + 2 * 2 =
      // 20.
      const uint32_t m = std::min(g, metrics_count - 1);
      advance = be16(hmtx_data.data + m * 4);
      lsb = g < metrics_count ? be16(hmtx_data.data + g * 4 + 2) : be16(hmtx_data.data + metrics_count * 4 + (g - metrics_count) * 2);
    }
    if (!append16(new_hmtx, advance) || !append16(new_hmtx, lsb)) return false;
  }
  // The extra entry marks the end of the last glyph.
  if (!append32(new_loca, new_glyf.size)) return false;
  vl_binary_buf& new_head = add_table(tag("head"));
  if (!new_head.append_bytes(head_data.data, 54)) return false;
  put32(new_head.data + 8, 0);  // checkSumAdjustment, set below
  // Declares long loca offsets, whatever the source used.
  put16(new_head.data + 50, 1);
  vl_binary_buf& new_hhea = add_table(tag("hhea"));
  if (!new_hhea.append_bytes(hhea_data.data, 36)) return false;
  put16(new_hhea.data + 34, glyph_count);
  vl_binary_buf& new_maxp = add_table(tag("maxp"));
  if (!new_maxp.append_bytes(maxp_data.data, maxp_data.size)) return false;
  for (int k = 0; k < 6; ++k) {
    if (!copied[k].tag || copied[k].length == 0) continue;
    vl_binary_buf& data = add_table(copied[k].tag);
    // A post table's glyph names are of no use to an embedded program.
    const uint32_t length = copied[k].tag == tag("post") ? std::min<uint32_t>(copied[k].length, 32) : copied[k].length;
    if (!file.read(copied[k].offset, length, data)) return false;
    if (copied[k].tag == tag("post")) {
      // Gives the slot back; the next table read into it clears the leftover bytes first.
      if (data.size < 32) {
        --table_count;
        continue;
      }
      put32(data.data, 0x00030000);
    }
  }
  // Sorting moves the contents between slots, so new_glyf, new_head and the other references must
  // not be used after this.
  std::sort(tables, tables + table_count, [](const out_table& a, const out_table& b) { return a.tag < b.tag; });

  // The directory, then the tables on 4-byte boundaries.
  uint32_t power = 1, log = 0;
  // Finds the largest power of two not above the table count, for the directory's search fields.
  // 12 tables give power 8 and log 3, written as 128, 3 and 12 * 16 - 128 = 64.
  while (power * 2 <= static_cast<uint32_t>(table_count)) {
    power *= 2;
    ++log;
  }
  if (!append32(out, 0x00010000) || !append16(out, static_cast<uint32_t>(table_count)) || !append16(out, power * 16) ||
      !append16(out, log) || !append16(out, static_cast<uint32_t>(table_count) * 16 - power * 16))
    return false;
  uint32_t offset = 12 + static_cast<uint32_t>(table_count) * 16;
  uint32_t head_offset = 0;
  for (int32_t i = 0; i < table_count; ++i) {
    const vl_binary_buf& data = tables[i].data;
    if (tables[i].tag == tag("head")) head_offset = offset;
    if (!append32(out, tables[i].tag) || !append32(out, checksum(data.data, data.size)) || !append32(out, offset) ||
        !append32(out, data.size))
      return false;
    // Must round as the padding loop below does: 54 bytes take up 56.
    offset += (data.size + 3) & ~3u;
  }
  for (int32_t i = 0; i < table_count; ++i) {
    const vl_binary_buf& data = tables[i].data;
    if (!out.append_bytes(data.data, data.size)) return false;
    while (out.size % 4)
      if (!out.append_byte(0)) return false;
  }
  // The sum is taken while the field is still zero; storing the difference makes the whole file
  // add up to 0xB1B0AFBA.
  put32(out.data + head_offset + 8, 0xB1B0AFBAu - checksum(out.data, out.size));
  return true;
}

}  // namespace

bool vl_truetype_subset(const char* path, uint32_t directory, const vl_array<uint32_t>& glyphs, vl_binary_buf& out) {
  out.clear();
  if (path && write_subset(path, directory, glyphs, out)) return true;
  out.clear();
  return false;
}
