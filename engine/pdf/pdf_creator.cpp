/*
 * Writes a document to a sink, either as a full rewrite or as an update appended to the source's
 * bytes. create() prepares the identifier and the keys; continue_save() then runs header, objects,
 * cross-reference table and trailer in that order, driven by the stage number. The steps share the
 * running offset, the table of object offsets and the list of new object numbers: an offset is
 * recorded just before its object goes out, and the table is later built from these records. A
 * failed step ends the save, and a file target is then left as it was.
 */
#include "engine/pdf/pdf_creator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_random.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_security_standard.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_xref_stream_builder.h"

namespace {

constexpr uint8_t binary_comment[9] = {0x0D, 0x0A, 0x25, 0xA1, 0xB3, 0xC5, 0xD7, 0x0D, 0x0A};

bool key_is(vl_bytestring_view key, const char* name) { return key == vl_bytestring_view(name); }

// Keys of a source trailer that the writer sets itself.
bool is_own_trailer_key(vl_bytestring_view key) {
  // "Filter", "Index", "Length" and "W" belong to cross-reference streams, whose dictionary
  // doubles as the trailer in the PDF format. In a classic trailer they would describe a stream
  // that is not there.
  static const char* const keys[] = {"Encrypt", "Size", "Filter",  "Index", "Length",
                                     "Prev",    "W",    "XRefStm", "ID"};
  for (const char* k : keys)
    if (key_is(key, k)) return true;
  return false;
}

// A copy of an "ID" element (strings keep their hexadecimal form).
pdf_object* copy_id_element(pdf_object* element) {
  // A referenced element is resolved first, so the new array holds the string itself.
  pdf_object* value = pdf_object::get_direct(element);
  if (!value) return nullptr;
  return pdf_object::clone(value, false);
}

// Stored text that starts with "<objnum> <gen> obj" (a table entry pointing
// elsewhere is not copied blindly).
bool starts_with_object_header(const uint8_t* bytes, uint32_t size, uint32_t objnum) {
  // For number 12 the text "12 0 obj<<" passes, while "112 0 obj" and "12 0 R" do not. At most 11
  // digits are read, which cannot overflow 64 bits; a longer number leaves a digit where white
  // space must follow and so fails.
  uint32_t i = 0;
  while (i < size && pdf_is_white(bytes[i])) ++i;
  uint64_t number = 0;
  const uint32_t digits_at = i;
  while (i < size && bytes[i] >= '0' && bytes[i] <= '9' && i - digits_at < 11)
    number = number * 10 + (bytes[i++] - '0');
  if (i == digits_at || number != objnum || i >= size || !pdf_is_white(bytes[i])) return false;
  while (i < size && pdf_is_white(bytes[i])) ++i;
  const uint32_t gen_at = i;
  while (i < size && bytes[i] >= '0' && bytes[i] <= '9') ++i;
  if (i == gen_at) return false;
  while (i < size && pdf_is_white(bytes[i])) ++i;
  return size - i >= 3 && std::memcmp(bytes + i, "obj", 3) == 0;
}

// Whether stored object text may hold what the parser mends: a name that
// occurs twice before any stream data (a repeated key, at any depth;
// strings and comments may give false alarms, which only cost a parse), or
// a stream whose direct "Length" does not end at "endstream" (an indirect
// one is not followed here), or what may be a cross-reference stream of the
// source (a "/XRef" name before any stream data), which is read so that it
// is not carried into the new file. Other text is copied without being
// read.
bool may_need_mending(const uint8_t* bytes, uint32_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const size_t stream_at = text.find("stream");
  const std::string_view dict = text.substr(0, stream_at);
  if (stream_at != std::string_view::npos && dict.find("/XRef") != std::string_view::npos) return true;
  // The names are views into the text, so the check allocates nothing. A 65th distinct name finds
  // the list full and asks for the parse instead. A name used twice as a value also answers true,
  // at the cost of a parse.
  constexpr uint32_t most_names = 64;
  std::string_view names[most_names];
  uint32_t count = 0;
  size_t length_at = std::string_view::npos;
  for (size_t i = dict.find('/'); i != std::string_view::npos; i = dict.find('/', i + 1)) {
    size_t end = i + 1;
    while (end < dict.size() && !pdf_is_white(static_cast<uint8_t>(dict[end])) &&
           !pdf_is_delimiter(static_cast<uint8_t>(dict[end])))
      ++end;
    const std::string_view name = dict.substr(i, end - i);
    for (uint32_t k = 0; k < count; ++k)
      if (names[k] == name) return true;
    if (count == most_names) return true;
    names[count++] = name;
    if (name == "/Length") length_at = end;
  }
  // Text without stream data and without a repeated name can be copied. A stream with no "Length"
  // at all has to be parsed to find its end.
  if (stream_at == std::string_view::npos) return false;
  if (length_at == std::string_view::npos) return true;
  auto skip_white = [&](size_t at) {
    while (at < text.size() && pdf_is_white(static_cast<uint8_t>(text[at]))) ++at;
    return at;
  };
  // Moves the position past at most ten digits, which fit 64 bits; UINT64_MAX tells that there was
  // no digit.
  auto digits = [&](size_t& at) {
    const size_t from = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - from < 10) value = value * 10 + (text[at++] - '0');
    return at == from ? UINT64_MAX : value;
  };
  size_t at = skip_white(length_at);
  const uint64_t length = digits(at);
  if (length == UINT64_MAX) return true;
  // "N G R": an indirect length.
  size_t after = skip_white(at);
  // In "/Length 12 0 R" the first number read is 12, then 0 and "R" follow, so 12 is an object
  // number and not a length. In "/Length 12/Filter" the second read finds no digit and 12 is taken
  // as the length.
  if (digits(after) != UINT64_MAX && skip_white(after) < text.size() && text[skip_white(after)] == 'R') return true;
  // The data start after the keyword's end of line, as the parser takes it.
  size_t data = stream_at + 6;
  if (data < text.size() && text[data] == '\r') ++data;
  if (data < text.size() && text[data] == '\n') ++data;
  // Compared with the room left, so data + length stays within the text. The compare() below would
  // throw for a start past the end.
  if (length > text.size() - data) return true;
  // With "Length" 5 and the data "Hello", the five bytes are passed, then the line end, and
  // "endstream" must follow.
  return text.compare(skip_white(data + length), 9, "endstream") != 0;
}

// Whether data inflates completely (a Flate first stage that would fail
// must not be reported as decoded).
bool inflates_completely(const uint8_t* data, uint32_t size) {
  z_stream z{};
  z.zalloc = vl_zlib_alloc;
  z.zfree = vl_zlib_free;
  if (inflateInit(&z) != Z_OK) return false;
  // The output is thrown away, each round overwriting the last; only the final status counts.
  // Z_STREAM_END means that the stream reached its end and its checksum fits, while data cut short
  // stop with another code.
  uint8_t sink[4096];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = size;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = sink;
    z.avail_out = sizeof sink;
    result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

bool first_filter_is_flate(pdf_object_dictionary* dict) {
  pdf_object* filter = pdf_object_dictionary::get_element_value(dict, "Filter");
  // In a chain the first filter is the one applied to the stored bytes; "Fl" is the short form of
  // the same name.
  if (pdf_object_array* chain = pdf_as_array(filter)) filter = pdf_object_array::get_element_value(chain, 0);
  const vl_bytestring name = pdf_object::get_string(filter);
  return name.equal("FlateDecode") || name.equal("Fl");
}

bool metadata_encrypted(pdf_object_dictionary* encrypt_dict) {
  pdf_object* value = pdf_object_dictionary::get_element_value(encrypt_dict, "EncryptMetadata");
  // Only an explicit false turns the encryption of metadata off. An absent key, a null dictionary
  // or a value of another type counts as true, the default of the PDF format.
  return !(value && value->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(value)->value == 0);
}

}  // namespace

bool pdf_deflate_all(const uint8_t* source, uint32_t size, uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  z_stream z{};
  z.zalloc = vl_zlib_alloc;
  z.zfree = vl_zlib_free;
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  // deflateBound() covers the worst case, so a single call with Z_FINISH has room to end the
  // stream, and any other result counts as failure. On success the caller owns the buffer and
  // frees it with vl_free(); on failure the outputs stay null and 0.
  const uLong bound = deflateBound(&z, size);
  auto* buffer = static_cast<uint8_t*>(vl_alloc(bound ? bound : 1));
  if (!buffer) {
    deflateEnd(&z);
    return false;
  }
  z.next_in = const_cast<Bytef*>(source);
  z.avail_in = size;
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END) {
    vl_free(buffer);
    return false;
  }
  *out = buffer;
  *out_size = static_cast<uint32_t>(produced);
  return true;
}

bool pdf_is_signature_dict(const pdf_object_dictionary* dict) {
  if (!dict) return false;
  pdf_object* type = pdf_object_dictionary::get_element_value(dict, "Type");
  // "Type" decides when it is present; "FT" is asked only without it. The answer keeps such a
  // dictionary out of object streams and leaves two of its values unencrypted.
  if (type) return pdf_object::get_string(type).equal("Sig");
  return pdf_object_dictionary::get_string(dict, "FT").equal("Sig");
}

// ---- offset table --------------------------------------------------------------------------

int32_t* pdf_object_offset_table::get_slot(int32_t objnum) {
  if (objnum < 0) return nullptr;
  const int32_t count = runs.get_size();
  if (count == 0) return nullptr;
  // The run of the last hit is tried first, as neighbouring numbers are usually asked for in turn.
  // An insertion may have moved another run to this index, which is harmless because the range is
  // tested before use.
  if (last_hit < count) {
    const run& r = runs[last_hit];
    if (objnum >= r.first && objnum - r.first < r.count) return r.slots + (objnum - r.first);
  }
  int32_t low = 0;
  int32_t high = count - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    // The search relies on the runs being ordered by first number and not overlapping. A returned
    // pointer stays valid when runs are added, since only the run records move and not their
    // slots; clear() ends its life.
    const run& r = runs[mid];
    if (objnum < r.first) {
      high = mid - 1;
    } else if (objnum - r.first >= r.count) {
      low = mid + 1;
    } else {
      last_hit = mid;
      return r.slots + (objnum - r.first);
    }
  }
  return nullptr;
}

bool pdf_object_offset_table::add_run(int32_t first, int32_t count) {
  if (first < 0) return true;
  while (count > 0) {
    // A long range is split into runs of at most max_run slots, each with its own block. When
    // memory runs out, the runs already inserted stay and are freed by clear().
    const int32_t chunk = count < max_run ? count : max_run;
    auto* slots = static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(chunk), sizeof(int32_t)));
    if (!slots) return false;
    // Zero is the mark of a free entry: a slot that is never filled comes out as "f" in the table.
    std::memset(slots, 0, sizeof(int32_t) * static_cast<size_t>(chunk));
    // Ordered position: usually at the end.
    int32_t at = runs.get_size();
    while (at > 0 && runs[at - 1].first > first) --at;
    auto* place = static_cast<run*>(runs.insert_space_at(at, 1));
    if (!place) {
      vl_free(slots);
      return false;
    }
    *place = run{first, chunk, slots};
    first += chunk;
    count -= chunk;
  }
  return true;
}

void pdf_object_offset_table::clear() {
  for (const run& r : runs) vl_free(r.slots);
  runs.remove_all();
  last_hit = 0;
}

// ---- output buffer ---------------------------------------------------------------------------

pdf_output_buffer::~pdf_output_buffer() { release_data(); }

void pdf_output_buffer::release_data() {
  vl_free(data);
  data = nullptr;
  fill = 0;
}

bool pdf_output_buffer::flush() {
  if (fill == 0) return true;
  // Emptied before the write, so a block the sink refused is not sent a second time by a later
  // flush, such as the one in clear().
  const uint32_t n = fill;
  fill = 0;
  return sink && sink->write(data, static_cast<int32_t>(n));
}

int32_t pdf_output_buffer::write(const void* bytes, uint32_t length) {
  if (!bytes || length == 0) return 0;
  // The count is returned as int32_t with -1 for failure, so a larger length has no answer.
  if (length > 0x7FFFFFFFu) return -1;
  if (!data) {
    data = static_cast<uint8_t*>(vl_alloc(capacity));
    if (!data) return -1;
    fill = 0;
  }
  const auto* from = static_cast<const uint8_t*>(bytes);
  uint32_t left = length;
  while (left > 0) {
    // Only an empty buffer may be passed by, or the bytes would change their order. With 10 bytes
    // waiting and a block of twice the capacity, the first capacity - 10 bytes fill the buffer, it
    // is flushed, and the remaining capacity + 10 go out directly.
    if (fill == 0 && left >= capacity) {
      // Large blocks go straight to the sink.
      if (!sink || !sink->write(from, static_cast<int32_t>(left))) return -1;
      break;
    }
    uint32_t n = capacity - fill;
    if (n > left) n = left;
    std::memcpy(data + fill, from, n);
    fill += n;
    from += n;
    left -= n;
    if (fill == capacity && !flush()) return -1;
  }
  return static_cast<int32_t>(length);
}

int32_t pdf_output_buffer::write_text(const char* text) {
  return text ? write(text, static_cast<uint32_t>(std::strlen(text))) : 0;
}

int32_t pdf_output_buffer::write_int(int64_t value) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return write(text, static_cast<uint32_t>(n));
}

// ---- serialisation without encryption ----------------------------------------------------

namespace {

// "#XX" for bytes >= 0x80, white space, delimiters and "#", written in
// pieces so that no allocation can fail half-way through a name.
template <typename Put>
bool put_escaped_name(vl_bytestring_view name, Put&& put) {
  static const char digits[] = "0123456789ABCDEF";
  char chunk[96];
  uint32_t fill = 0;
  for (int32_t i = 0; i < name.length; ++i) {
    const auto c = static_cast<uint8_t>(name.ptr[i]);
    // "A B" becomes "A#20B". The "#" itself must be escaped, or a name that contains "#20" would
    // be read back with a blank.
    if (c >= 0x80 || c == '#' || pdf_is_white(c) || pdf_is_delimiter(c)) {
      chunk[fill++] = '#';
      chunk[fill++] = digits[c >> 4];
      chunk[fill++] = digits[c & 15];
    } else {
      chunk[fill++] = static_cast<char>(c);
    }
    // A byte adds up to three characters. Passing the chunk on above 92 leaves room for them at
    // the start of each round, as 92 + 3 is below 96.
    if (fill > sizeof chunk - 4) {
      if (!put(chunk, fill)) return false;
      fill = 0;
    }
  }
  return fill == 0 || put(chunk, fill);
}

// Output that also moves a counter owned by the caller. pdf_creator passes its own offset, so text
// written here advances the file position just as its put() does; otherwise the offsets recorded
// afterwards would be too small.
struct counted_output {
  pdf_output_buffer& out;
  int64_t& counter;
  bool put(const void* bytes, uint32_t n) {
    const int32_t r = out.write(bytes, n);
    if (r < 0) return false;
    counter += r;
    return true;
  }
  bool text(const char* t) { return put(t, static_cast<uint32_t>(std::strlen(t))); }
  bool view(vl_bytestring_view v) { return put(v.ptr, static_cast<uint32_t>(v.length)); }
  bool bytes(const vl_bytestring& s) { return put(s.c_str(), static_cast<uint32_t>(s.get_length())); }
  bool number(int64_t value) {
    char t[24];
    const int n = std::snprintf(t, sizeof t, "%lld", static_cast<long long>(value));
    return put(t, static_cast<uint32_t>(n));
  }
  bool name(vl_bytestring_view n) {
    return put_escaped_name(n, [this](const char* p, uint32_t len) { return put(p, len); });
  }
  bool ref(uint32_t objnum, bool trailing_blank) {
    // The leading blank separates the number from what stands before it, as in "/Parent 5 0 R".
    // The generation is 0, matching the "0 obj" headers this writer gives its objects.
    return text(" ") && number(objnum) && text(trailing_blank ? " 0 R " : " 0 R");
  }
};

bool write_plain(const pdf_object* object, counted_output& o);

bool write_plain_stream(const pdf_object_stream* stream, counted_output& o) {
  if (!write_plain(stream->dict, o) || !o.text("stream\r\n")) return false;
  pdf_stream_acc acc;
  // True asks for the stored bytes without decoding, so they still fit the "Filter" of the
  // dictionary just written.
  acc.load_all_data(stream, true);
  return o.put(acc.get_data(), acc.get_size()) && o.text("\r\nendstream");
}

bool write_plain(const pdf_object* object, counted_output& o) {
  if (!object) return o.text(" null");
  switch (object->type) {
    case pdf_type_boolean:
    case pdf_type_number: {
      const vl_bytestring text = pdf_object::get_string(object);
      // An empty text would leave a key without its value, so it fails the write.
      return !text.is_empty() && o.text(" ") && o.bytes(text);
    }
    case pdf_type_string: {
      const auto* s = static_cast<const pdf_object_string*>(object);
      const vl_bytestring text = pdf_encode_string(s->bytes.view(), s->hex != 0);
      return !text.is_empty() && o.bytes(text);
    }
    case pdf_type_name:
      return o.text("/") && o.name(static_cast<const pdf_object_name*>(object)->name.view());
    case pdf_type_array: {
      const auto* a = static_cast<const pdf_object_array*>(object);
      if (!o.text("[")) return false;
      for (pdf_object* e : a->elements) {
        // A child with an object number of its own is written as a reference. Writing it in place
        // would duplicate it, and links such as "Parent" and "Kids" would recurse without end. The
        // object passed in by the caller is written in full even when it has a number.
        if (e && e->objnum != 0) {
          if (!o.ref(e->objnum, false)) return false;
        } else if (!write_plain(e, o)) {
          return false;
        }
      }
      return o.text("]");
    }
    case pdf_type_dictionary: {
      const auto* d = static_cast<const pdf_object_dictionary*>(object);
      if (!o.text("<<")) return false;
      int32_t pos = pdf_object_dictionary::get_start_position(d);
      while (pos) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(d, pos, key, value);
        if (!o.text("/") || !o.name(key)) return false;
        if (value && value->objnum != 0) {
          if (!o.ref(value->objnum, false)) return false;
        } else if (!write_plain(value, o)) {
          return false;
        }
      }
      return o.text(">>");
    }
    case pdf_type_stream:
      return write_plain_stream(static_cast<const pdf_object_stream*>(object), o);
    case pdf_type_null:
      return o.text(" null");
    case pdf_type_reference:
      return o.ref(static_cast<const pdf_object_reference*>(object)->ref_objnum, true);
    default:
      return true;
  }
}

}  // namespace

bool pdf_write_direct_object(const pdf_object* object, pdf_output_buffer& output, int64_t& counter) {
  counted_output o{output, counter};
  return write_plain(object, o);
}

// ---- writer ------------------------------------------------------------------------------------

pdf_creator::pdf_creator(pdf_document* doc) : document(doc) {
  parser = doc ? doc->get_parser() : nullptr;
  if (parser) {
    encrypt_dict = parser->get_encrypt_dict();
    // Both are borrowed from the parser. reset_security() destroys a handler only when it is the
    // writer's own, as after rekey_standard().
    crypt_handler = parser->get_crypt_handler();
  }
  const auto address = reinterpret_cast<uintptr_t>(this);
  // The address tells apart writers that live at the same time, the clocks those of different
  // runs. new_file_id_string() draws half of an identifier from this seed.
  id_seed = static_cast<uint32_t>(address ^ (static_cast<uint64_t>(address) >> 32)) ^
            static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(clock()) << 16);
}

pdf_creator::~pdf_creator() {
  reset_security();
  // clear() flushes through the sink, so it must come before the file behind that sink is closed.
  // Passing false to finish_file_target() removes the temporary file, so a save left half-way does
  // not replace its target.
  clear();
  finish_file_target(false);
  offsets.clear();
  new_objnums.remove_all();
  output.release_data();
  if (output.owns_sink && output.sink) output.sink->destroy(vl_destroy_free);
  output.sink = nullptr;
}

void pdf_creator::set_sink(vli_stream_writer* sink) {
  // Setting the same sink again must not destroy it. The new sink is borrowed: the caller keeps it
  // alive for the length of the save.
  if (output.owns_sink && output.sink && output.sink != sink) output.sink->destroy(vl_destroy_free);
  output.sink = sink;
  output.owns_sink = 0;
}

void pdf_creator::reset_security() {
  if (owns_crypt_handler && crypt_handler) crypt_handler->destroy(vl_destroy_free);
  crypt_handler = nullptr;
  owns_crypt_handler = 0;
}

uint32_t pdf_creator::get_encrypt_objnum() const {
  if (!encrypt_dict) return 0;
  // An indirect dictionary keeps its number. A direct one has the number that write_objects() gave
  // it, so the answer is complete only after that step.
  return encrypt_dict->objnum != 0 ? encrypt_dict->objnum : static_cast<uint32_t>(encrypt_objnum);
}

bool pdf_creator::put(const void* bytes, uint32_t length) {
  // False also when the bytes did go out but the offset then passed the limit.
  const int32_t r = output.write(bytes, length);
  if (r < 0) return false;
  offset += r;
  return offset <= 0x7FFFFFFF;  // offsets are 32-bit in the file
}

bool pdf_creator::put_text(const char* text) { return put(text, static_cast<uint32_t>(std::strlen(text))); }

bool pdf_creator::put_int(int64_t value) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return put(text, static_cast<uint32_t>(n));
}

bool pdf_creator::put_name(vl_bytestring_view name) {
  return put_escaped_name(name, [this](const char* p, uint32_t len) { return put(p, len); });
}

bool pdf_creator::put_object(const pdf_object* object) {
  return pdf_write_direct_object(object, output, offset) && offset <= 0x7FFFFFFF;
}

int32_t pdf_creator::create_to_file(const char16_t* path, uint32_t create_flags) {
  if (!path || !*path) return 0;
  const vl_bytestring utf8 = vl_widestring::utf8_encode(path, -1);
  if (utf8.is_empty()) return 0;
  return create_to_file(utf8.c_str(), create_flags);
}

int32_t pdf_creator::create_to_file(const char* utf8_path, uint32_t create_flags) {
  // A stage of 0 or more means a save is under way, and its target must not be replaced.
  if (!utf8_path || !*utf8_path || stage >= 0) return 0;
  finish_file_target(false);
  // The new file is written beside the target and renamed over it only
  // after everything succeeded, so a failure never destroys the old file
  // (which a full save over the source is still reading from).
  vl_bytestring pattern{vl_bytestring_view(utf8_path)};
  pattern += vl_bytestring_view(".saveXXXXXX");
  // mkstemp() overwrites the six X in place, so it needs a writable copy that ends in a zero byte.
  // The name keeps the target's folder, as in "out.pdf.saveAb12Cd", since rename() works only
  // within one file system.
  vl_binary_buf name;
  if (!name.append_view(pattern.view()) || !name.append_byte(0)) return 0;
  const int fd = mkstemp(reinterpret_cast<char*>(name.data));
  if (fd < 0) return 0;
  // mkstemp() creates the file for its owner alone. An existing target hands its permissions on; a
  // new file gets the usual ones, 0666 without the umask bits, so a mask of 022 gives 0644. The
  // mask can be read only by setting it, hence the two calls.
  struct stat existing;
  if (::stat(utf8_path, &existing) == 0) {
    (void)fchmod(fd, existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(reinterpret_cast<char*>(name.data));
    return 0;
  }
  auto* writer = vl_new<vl_file_streamwriter>();
  if (!writer) {
    std::fclose(file);
    ::unlink(reinterpret_cast<char*>(name.data));
    return 0;
  }
  writer->file = file;
  temp_path = vl_bytestring(vl_bytestring_view(reinterpret_cast<char*>(name.data)));
  target_path = vl_bytestring(vl_bytestring_view(utf8_path));
  file_sink = writer;
  set_sink(writer);
  const int32_t result = create(create_flags);
  // A progressive create() has only prepared the save: the temporary file stays open until
  // continue_save() settles it.
  if (result && (create_flags & pdf_creator_progressive)) return 1;
  // Without flag 4 the save has ended here and the target was settled.
  finish_file_target(false);
  return result;
}

bool pdf_creator::finish_file_target(bool success) {
  if (!file_sink) return success;
  // The output lets go of the sink before it is destroyed, so no later flush reaches it.
  if (output.sink == file_sink) output.sink = nullptr;
  FILE* file = file_sink->file;
  // Taken out of the writer first, because the file is flushed, synced and closed here, where each
  // result can be checked.
  file_sink->file = nullptr;
  file_sink->destroy(vl_destroy_free);
  file_sink = nullptr;
  bool ok = success && file;
  if (file) {
    if (std::fflush(file) != 0) ok = false;
    // The data must reach the disk before the name moves over to them; otherwise a power failure
    // could leave an incomplete file under the target's name. fclose() can still report a failed
    // write, so it counts too.
    if (ok && fsync(fileno(file)) != 0) ok = false;
    if (std::fclose(file) != 0) ok = false;
  }
  if (ok && std::rename(temp_path.c_str(), target_path.c_str()) != 0) ok = false;
  // A failure removes only the temporary file; the old target has not been touched up to here.
  if (!ok) ::unlink(temp_path.c_str());
  temp_path = vl_bytestring();
  target_path = vl_bytestring();
  return ok;
}

const char* pdf_creator::get_error_message() const {
  switch (error) {
    case save_error_none: return "";
    case save_error_needs_full_save: return "the document needs a full save";
    default: return "the document could not be saved";
  }
}

int32_t pdf_creator::create(uint32_t create_flags) {
  // One save at a time: the stage returns to -1 when a save ends, and then the writer may be used
  // again.
  if (!document || stage >= 0) return 0;
  error = save_error_none;
  highest_written = 0;
  nothing_to_append = false;
  flags = create_flags;
  stage = 0;
  offset = 0;
  position = 0;
  startxref = 0;
  // Read before prepare_id_and_security(), which seeds half of a new identifier with it.
  last_objnum = document->get_last_objnum();
  offsets.clear();
  new_objnums.remove_all();
  object_streams_enabled = false;
  prepare_id_and_security();
  // Without an identifier the save ends before a byte is written.
  if (!file_id) {
    stage = -1;
    error = save_error_failed;
    clear();
    return 0;
  }
  if (flags & pdf_creator_progressive) return 1;
  return continue_save(nullptr) >= 0 ? 1 : 0;
}

bool pdf_creator::new_file_id_string(pdf_object_array* array) {
  // Bytes 0-7 from a generator seeded per writer instance, 8-15 from one
  // seeded with the last object number.
  vl_random_generator first;
  vl_random_generator second;
  vl_random_seed(&first, id_seed);
  vl_random_seed(&second, last_objnum);
  // Successive identifiers of one writer differ.
  static_assert(sizeof(uint32_t) == 4);
  // The array's count tells how many draws to pass over. The first identifier, with count 0, takes
  // the first draw; the second, with count 1, draws twice and keeps the later words, so the two
  // differ although both start from the same seeds.
  const uint32_t skip = static_cast<uint32_t>(pdf_object_array::get_count(array));
  uint32_t words[4];
  for (uint32_t i = 0; i <= skip; ++i) {
    words[0] = vl_random_next(&first);
    words[1] = vl_random_next(&first);
    words[2] = vl_random_next(&second);
    words[3] = vl_random_next(&second);
  }
  uint8_t bytes[16];
  // Low byte first on any machine: the word 0x11223344 gives 44 33 22 11.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  return pdf_object_array::add_object(array,
                                      pdf_new_string(vl_bytestring(vl_bytestring_view(bytes, 16)), true));
}

void pdf_creator::prepare_id_and_security() {
  pdf_object::destroy(file_id);
  file_id = pdf_new_array();
  if (!file_id) return;
  pdf_object_array* ids = parser ? parser->get_id_array() : nullptr;
  const int32_t count = pdf_object_array::get_count(ids);
  bool ok;
  // The first identifier names the document for good and is kept from the source; the second
  // changes with each save. An encrypted update with two identifiers keeps both, and a document
  // that had none gets one new value in both places.
  if (count >= 1) {
    pdf_object* first = copy_id_element(pdf_object_array::get_element(ids, 0));
    ok = first && pdf_object_array::add_object(file_id, first);
  } else {
    ok = new_file_id_string(file_id);
  }
  if (ok) {
    if (ids) {
      if ((flags & pdf_creator_incremental) && encrypt_dict && count >= 2) {
        pdf_object* second = copy_id_element(pdf_object_array::get_element(ids, 1));
        ok = second && pdf_object_array::add_object(file_id, second);
      } else {
        ok = new_file_id_string(file_id);
      }
    } else {
      pdf_object* second = copy_id_element(pdf_object_array::get_element(file_id, 0));
      ok = second && pdf_object_array::add_object(file_id, second);
    }
  }
  // The key of the standard handler (revisions 2-4) hangs on the first
  // identifier: a file that had none gets a new key for the new one.
  if (ok && !ids && encrypt_dict && parser &&
      pdf_object_dictionary::get_string(encrypt_dict, "Filter").equal("Standard")) {
    ok = rekey_standard();
  }
  // A null file_id is the only sign of failure that create() looks at; it covers the keys as well
  // as the identifier.
  if (!ok) {
    pdf_object::destroy(file_id);
    file_id = nullptr;
  }
}

bool pdf_creator::rekey_standard() {
  auto* handler = vl_new<pdf_securityhandler_standard>();
  if (!handler) return false;
  // A scratch handler reads the stored entries; the parser's own is left alone and asked only for
  // the password.
  if (!handler->load_dict(encrypt_dict) || handler->R < 2) {
    handler->destroy(vl_destroy_free);
    return false;
  }
  if (handler->R >= 5) {
    // The file key of revision 5 does not depend on the identifier.
    handler->destroy(vl_destroy_free);
    return true;
  }
  // The user password: the opening password, or the one recovered from it
  // when the document was opened with the owner password. "O" depends only
  // on the two passwords, so the stored one is kept and the owner password
  // stays valid.
  const vl_bytestring& opening = parser->get_password();
  vl_bytestring user = opening;
  pdf_securityhandler* current = parser->get_security_handler();
  pdf_securityhandler_standard* standard = current ? current->get_standard_handler() : nullptr;
  if (standard && standard->is_owner()) {
    user = standard->get_user_password(opening.bytes(), static_cast<uint32_t>(opening.get_length()));
  }
  const bool ok =
      handler->set_user_entry(encrypt_dict, file_id, user.bytes(), static_cast<uint32_t>(user.get_length()));
  // Made only after set_user_entry(), since its key must come from the new identifier.
  pdf_crypthandler* crypt = ok ? handler->create_crypt_handler() : nullptr;
  if (crypt && !crypt->init(encrypt_dict, handler)) {
    crypt->destroy(vl_destroy_free);
    crypt = nullptr;
  }
  handler->destroy(vl_destroy_free);
  if (!crypt) return false;
  // The old handler goes only once the new one is ready, so a failure up to here leaves the
  // writer's security as it was.
  reset_security();
  crypt_handler = crypt;
  owns_crypt_handler = 1;
  // Tells write_header() that the source's bytes cannot simply be continued, and
  // write_old_object() that no stored object may be copied: those bytes are encrypted under the
  // old key.
  security_changed = 1;
  return true;
}

void pdf_creator::clear() {
  // The last flush comes before the sink is let go. Its result does not matter here:
  // write_trailer() has already flushed and checked a save that succeeded.
  vl_delete(xref_builder);
  xref_builder = nullptr;
  (void)output.flush();
  output.release_data();
  if (output.owns_sink && output.sink) output.sink->destroy(vl_destroy_free);
  if (output.owns_sink) output.sink = nullptr;
  output.owns_sink = 0;
  new_objnums.remove_all();
  pdf_object::destroy(file_id);
  file_id = nullptr;
  metadata_stream = nullptr;
}

int32_t pdf_creator::continue_save(void*) {
  // With no save under way the call changes nothing and answers the negative stage.
  if (stage < 0) return stage;
  while (stage < 100) {
    const int32_t current = stage;
    int32_t next;
    // Stages below 20 write the header, 20 to 29 the objects, up to 89 the table and from 90 the
    // trailer; 100 is the end. The steps answer 20, 80, 90 and 100.
    if (current < 20) {
      next = write_header();
    } else if (current < 30) {
      next = write_objects();
    } else if (current < 90) {
      next = write_xref_table();
    } else {
      next = write_trailer();
    }
    // A step must raise the stage. Its -1 for failure falls under the same test, so the loop
    // cannot go round without progress.
    if (next <= current) {
      stage = -1;
      break;
    }
    stage = next;
  }
  const bool done = stage == 100;
  stage = -1;
  clear();
  // Called after clear(), which has already released the buffer. The save succeeds only if the
  // file was also synced, closed and renamed.
  const bool settled = finish_file_target(done);
  // A reason set by a step, such as the need for a full save, is kept.
  if (!(done && settled) && error == save_error_none) error = save_error_failed;
  return done && settled ? 0 : -1;
}

// ---- stage 0 -------------------------------------------------------------------------------------

bool pdf_creator::init_old_object_runs() {
  if (!parser) return true;
  const int32_t count = parser->get_xref_entry_count();
  int32_t start = -1;
  // Runs one past the last entry and treats that as free, which closes a run reaching the end.
  // With six entries of which 1, 2, 3 and 5 are used, the runs are (1, 3) and (5, 1).
  for (int32_t n = 0; n <= count; ++n) {
    const uint8_t type = n < count ? parser->get_xref_entry_type(static_cast<uint32_t>(n)) : 0;
    // An object stream itself gets no slot: its members are written under their own numbers and
    // the old container is not carried over.
    const bool used = type != pdf_xref_free && type != pdf_xref_object_stream;
    if (used && start < 0) start = n;
    if (!used && start >= 0) {
      if (!offsets.add_run(start, n - start)) return false;
      start = -1;
    }
  }
  return true;
}

bool pdf_creator::add_slot(uint32_t objnum) {
  if (offsets.get_slot(static_cast<int32_t>(objnum))) return true;
  return offsets.add_run(static_cast<int32_t>(objnum), 1);
}

bool pdf_creator::collect_new_objects() {
  const bool update = flags & pdf_creator_incremental;
  const int32_t entry_count = parser ? parser->get_xref_entry_count() : 0;
  const uint32_t last = document->get_last_objnum();
  for (uint32_t n = 1; n <= last; ++n) {
    pdf_object* object = document->get_registered_object(n);
    if (!object || object->objnum == pdf_deleted_objnum) continue;
    // An update takes the objects marked as modified. A full save takes only those the source's
    // table does not hold, since write_objects() passes through the others by their table entries.
    // Counting upwards keeps the list sorted, which the table sections rely on.
    if (update) {
      if (!object->modified) continue;
    } else if (parser && static_cast<int64_t>(n) < entry_count &&
               parser->get_xref_entry_type(n) != pdf_xref_free) {
      continue;
    }
    if (!new_objnums.add(n)) return false;
  }
  if (update && !add_unwritten_targets()) return false;
  // Consecutive numbers without a slot share a run.
  int32_t i = 0;
  const int32_t size = new_objnums.get_size();
  while (i < size) {
    if (offsets.get_slot(static_cast<int32_t>(new_objnums[i]))) {
      ++i;
      continue;
    }
    // The numbers 7, 8, 9 and 12 give the runs (7, 3) and (12, 1).
    int32_t j = i + 1;
    while (j < size && new_objnums[j] == new_objnums[j - 1] + 1 &&
           !offsets.get_slot(static_cast<int32_t>(new_objnums[j])))
      ++j;
    if (!offsets.add_run(static_cast<int32_t>(new_objnums[i]), j - i)) return false;
    i = j;
  }
  return true;
}

bool pdf_creator::add_unwritten_targets() {
  const int32_t entry_count = parser ? parser->get_xref_entry_count() : 0;
  const auto in_file = [&](uint32_t n) {
    return static_cast<int64_t>(n) < entry_count && parser->get_xref_entry_type(n) != pdf_xref_free;
  };
  // An object in the update may refer to a registered one that is neither marked as modified nor
  // present in the source; left out, that reference would lead nowhere. The search follows
  // references from the chosen objects with a stack of its own instead of recursion. A number
  // enters `chosen` once, so references that lead in a circle are followed once.
  std::set<uint32_t> chosen(new_objnums.begin(), new_objnums.end());
  std::vector<const pdf_object*> pending;
  for (uint32_t n : new_objnums) pending.push_back(document->get_registered_object(n));
  bool added = false;
  while (!pending.empty()) {
    const pdf_object* object = pending.back();
    pending.pop_back();
    if (!object) continue;
    switch (object->type) {
      case pdf_type_reference: {
        const uint32_t n = static_cast<const pdf_object_reference*>(object)->ref_objnum;
        // Targets the source already holds are reached through its own table and need no copy.
        if (n == 0 || n == pdf_deleted_objnum || chosen.count(n) || in_file(n)) break;
        pdf_object* target = document->get_registered_object(n);
        if (!target || target->objnum == pdf_deleted_objnum) break;
        chosen.insert(n);
        if (!new_objnums.add(n)) return false;
        added = true;
        pending.push_back(target);
        break;
      }
      case pdf_type_array: {
        const auto* array = static_cast<const pdf_object_array*>(object);
        for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
          pending.push_back(pdf_object_array::get_element(array, i));
        break;
      }
      case pdf_type_stream:
        pending.push_back(static_cast<const pdf_object_stream*>(object)->dict);
        break;
      case pdf_type_dictionary: {
        const auto* dict = static_cast<const pdf_object_dictionary*>(object);
        for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
          vl_bytestring_view key;
          pdf_object* value = nullptr;
          pdf_object_dictionary::get_next(dict, at, key, value);
          pending.push_back(value);
        }
        break;
      }
      default:
        break;
    }
  }
  // Targets were added in the order they were found; the run grouping and the table sections need
  // rising numbers.
  if (added) std::sort(new_objnums.begin(), new_objnums.end());
  return true;
}

int32_t pdf_creator::write_header() {
  // Without a source there is nothing to append to.
  if (!parser) flags &= ~pdf_creator_incremental;
  // With a new key the update turns into a full save, as long as the source's bytes are not yet in
  // the sink.
  if (security_changed && !(flags & pdf_creator_no_original)) flags &= ~pdf_creator_incremental;
  // A new key cannot be appended to source bytes the sink already holds:
  // the stored objects would no longer decrypt.
  if (security_changed && (flags & pdf_creator_incremental)) return -1;
  bool update = flags & pdf_creator_incremental;
  // A scan that ran only because the page tree was empty, and found no
  // pages either, leaves the file's own tables as they were read.
  const bool repaired = update && parser->used_repair_scan() && document->get_page_count() > 0;
  if (update && (repaired || parser->get_last_xref_offset() == 0)) {
    // The source needed the repair scan (or has no usable "startxref"): its
    // revisions cannot be continued, and silently writing a full rewrite
    // would drop bytes a signature may cover. The caller must ask for a
    // full save.
    error = save_error_needs_full_save;
    return -1;
  }
  // Kept by pointer: write_indirect_object() recognises the catalog's metadata by it and treats
  // its filter and encryption differently.
  metadata_stream = pdf_as_stream(pdf_object_dictionary::get_element_value(document->get_root(), "Metadata"));
  // A full save of a source that kept its objects in object streams keeps
  // them there: written out one by one they would grow the file.
  if (!update && parser && !(flags & pdf_creator_object_streams)) {
    bool in_streams = false;
    for (int32_t n = 0; !in_streams && n < parser->get_xref_entry_count(); ++n)
      in_streams = parser->get_xref_entry_type(static_cast<uint32_t>(n)) == pdf_xref_in_object_stream;
    if (in_streams) flags |= pdf_creator_object_streams;
  }

  // An update of a file with cross-reference streams must continue them,
  // even when no object streams were asked for.
  const bool want_streams = flags & pdf_creator_object_streams;
  const bool xref_streams = want_streams || (update && parser->is_xref_stream());
  if (xref_streams) {
    xref_builder = vl_new<pdf_xref_stream_builder>(update ? parser->get_last_xref_offset() : 0);
    if (!xref_builder) return -1;
    object_streams_enabled = want_streams;
  }

  if (!update) {
    // A full save writes the document as it is shown, the viewer's own
    // drawings of widgets among it.
    document->confirm_viewer_drawings();
    // Held as one number: 17 means 1.7, which is also used without a source. A value such as 5
    // would give major 0 and falls back to 1.7. Cross-reference streams came with PDF 1.5, so a
    // 1.4 source that gets them is raised to 1.5.
    int32_t version = parser ? parser->get_file_version() : 17;
    int32_t major = version / 10;
    int32_t minor = version % 10;
    if (major < 1 || major > 9 || minor < 0) {
      major = 1;
      minor = 7;
    }
    if (xref_streams && major == 1 && minor < 5) minor = 5;
    char header[16];
    std::snprintf(header, sizeof header, "%%PDF-%d.%d", major, minor);
    if (!put_text(header) || !put(binary_comment, sizeof binary_comment)) return -1;
    // The source's runs come first: collect_new_objects() adds runs only for numbers that have no
    // slot yet.
    if (!init_old_object_runs()) return -1;
    if (!collect_new_objects()) return -1;
    // Number 0 heads the free list and is no object, so write_objects() starts at 1.
    position = 1;
    return 20;
  }

  vli_stream_reader* reader = parser->get_file_reader();
  if (!reader) return -1;
  const int32_t size = reader->get_size();
  if (size < 0) return -1;
  // Offsets in a PDF count from its header, not from the first byte of the file: a source of 1000
  // bytes whose header stands at 20 continues at 980.
  offset = int64_t{size} - parser->get_header_offset();
  if (!(flags & pdf_creator_no_original)) {
    // Large blocks: each read is a seek and a read of the source, and a
    // block the size of the output buffer passes it without a copy.
    constexpr int32_t block_size = 65536;
    auto* block = static_cast<uint8_t*>(vl_alloc(block_size));
    if (!block) return -1;
    // The copy uses output.write() and not put(), because `offset` already counts these bytes. It
    // starts at the file's first byte, so what stands before the header is kept too.
    bool copied = true;
    for (int32_t at = 0; copied && at < size;) {
      const int32_t n = size - at < block_size ? size - at : block_size;
      copied = reader->read_block(at, block, n) && output.write(block, static_cast<uint32_t>(n)) >= 0;
      at += n;
    }
    vl_free(block);
    if (!copied) return -1;
  }
  if (!collect_new_objects()) return -1;
  // A direct "Encrypt" dictionary counts as something to append, because write_objects() turns it
  // into an object of its own.
  nothing_to_append = new_objnums.get_size() == 0 && !(encrypt_dict && encrypt_dict->objnum == 0);
  // The update starts on a line of its own: a source that ends right after
  // its "%%EOF" (pdf-lib writes no line end there) would otherwise run the
  // first object's header into that marker.
  if (!nothing_to_append && size > 0) {
    uint8_t last = 0;
    if (!reader->read_block(size - 1, &last, 1)) return -1;
    if (last != '\r' && last != '\n' && !put_text("\n")) return -1;
  }
  return 20;
}

// ---- objects -----------------------------------------------------------------------------------

int32_t pdf_creator::write_objects() {
  const bool update = flags & pdf_creator_incremental;
  if (!update && parser) {
    const auto count = static_cast<uint32_t>(parser->get_xref_entry_count());
    // Source objects go first, in rising order; new_objnums then holds only numbers this loop does
    // not cover.
    for (uint32_t n = position; n < count; ++n)
      if (!write_old_object(n)) return -1;
  }
  for (uint32_t n : new_objnums) {
    pdf_object* object = document->get_registered_object(n);
    if (!object || object->objnum == pdf_deleted_objnum) continue;
    int32_t* slot = offsets.get_slot(static_cast<int32_t>(n));
    // Taken before the object is written, while `offset` is still the place where its header will
    // start.
    if (slot) *slot = static_cast<int32_t>(offset);
    // Negative is a failure and 1 means that the object has to be written on its own; any other
    // answer means it is dealt with.
    const int32_t r = try_add_to_object_stream(n, object);
    if (r < 0) return -1;
    if (r == 1 && !write_indirect_object(n, object)) return -1;
  }
  // The trailer names the dictionary by reference, so one that is held directly gets a number and
  // is written as an object. An update also lists that number, or its table section would leave
  // the object out.
  if (encrypt_dict && encrypt_dict->objnum == 0 && encrypt_objnum == 0) {
    const uint32_t n = take_objnum();
    if (!add_slot(n)) return -1;
    *offsets.get_slot(static_cast<int32_t>(n)) = static_cast<int32_t>(offset);
    encrypt_objnum = static_cast<int32_t>(n);
    if (update && !new_objnums.add(n)) return -1;
    if (!write_indirect_object(n, encrypt_dict)) return -1;
  } else if (encrypt_dict && encrypt_dict->objnum == 0) {
    // A writer started again keeps the number it gave the dictionary.
    const auto n = static_cast<uint32_t>(encrypt_objnum);
    // write_xref_table() searches downwards from last_objnum; a kept number above it would
    // otherwise be left out of the table.
    if (n > last_objnum) last_objnum = n;
    if (!add_slot(n)) return -1;
    *offsets.get_slot(static_cast<int32_t>(n)) = static_cast<int32_t>(offset);
    if (update && !new_objnums.add(n)) return -1;
    if (!write_indirect_object(n, encrypt_dict)) return -1;
  }
  return 80;
}

bool pdf_creator::write_old_object(uint32_t objnum) {
  const uint8_t type = parser->get_xref_entry_type(objnum);
  // A container of the source is passed over here, as its members have entries of their own.
  if (type == pdf_xref_free || type == pdf_xref_object_stream) return true;
  int32_t* slot = offsets.get_slot(static_cast<int32_t>(objnum));
  if (!slot) return true;
  *slot = static_cast<int32_t>(offset);
  pdf_object* registered = document->get_registered_object(objnum);
  if (registered && registered->objnum == pdf_deleted_objnum) {
    *slot = 0;  // removed: a free entry
    return true;
  }
  // Stored bytes cannot be reused when generations are in use, since this writer puts generation 0
  // in its headers; when the key changed; or when the object is loaded and may have been altered.
  // The last case is a member of an encrypted object stream that goes out on its own: its strings
  // are plain, because the container was encrypted as a whole, and now need encrypting one by one.
  bool reserialise = parser->is_generation_in_use() || security_changed || registered ||
                     (type == pdf_xref_in_object_stream && encrypt_dict && !object_streams_enabled);
  pdf_object* object = registered;
  bool loaded_here = false;
  auto drop_loaded = [&]() {
    // Only an object parsed by this call is destroyed here; a registered one belongs to the
    // document.
    if (!loaded_here) return;
    object->objnum = 0;
    pdf_object::destroy(object);
    object = nullptr;
    loaded_here = false;
  };
  if (!reserialise) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    parser->get_indirect_binary(objnum, bytes, size);
    if (bytes && type == pdf_xref_in_file && !starts_with_object_header(bytes, size, objnum)) {
      vl_free(bytes);
      bytes = nullptr;
    }
    if (bytes && type == pdf_xref_in_file && may_need_mending(bytes, size)) {
      // Read before copying: stored text the parser had to mend (a wrong
      // "Length", a repeated key) is written anew, and the source's own
      // cross-reference streams are not carried into the new file.
      pdf_syntax_parser* syntax = parser->get_syntax_parser();
      // Compared after the parse: an unchanged count means the stored text was read without
      // mending and may be copied. A higher count drops the bytes but keeps the parsed object,
      // which is then written further down.
      const uint32_t mended_before = syntax->mended_count;
      {
        vl_lock_guard guard(document->get_lock());
        object = parser->parse_indirect_object(document, objnum, nullptr);
      }
      if (object) {
        object->objnum = objnum;
        loaded_here = true;
        if (object->type == pdf_type_stream &&
            pdf_object_dictionary::get_string(static_cast<pdf_object_stream*>(object)->dict, "Type")
                .equal("XRef")) {
          drop_loaded();
          vl_free(bytes);
          *slot = 0;
          return true;
        }
        if (syntax->mended_count != mended_before) {
          vl_free(bytes);
          bytes = nullptr;
        } else {
          drop_loaded();
        }
      }
    }
    if (bytes) {
      bool ok;
      // A member's text has no header of its own. It goes as it is into a new object stream, or
      // gets "N 0 obj" and "endobj" around it when it is written alone. Text stored at the top
      // level already has both.
      if (type == pdf_xref_in_object_stream) {
        if (object_streams_enabled) {
          ok = add_raw_to_object_stream(objnum, bytes, size) >= 0;
        } else {
          ok = put_int(objnum) && put_text(" 0 obj ") && put(bytes, size) && put_text("\r\nendobj\r\n") &&
               after_object_written(objnum) >= 0;
        }
      } else {
        ok = put(bytes, size);
        // The stored text runs up to the next object; keep them apart.
        if (ok && !pdf_is_white(bytes[size - 1])) ok = put_text("\r\n");
        ok = ok && after_object_written(objnum) >= 0;
      }
      vl_free(bytes);
      return ok;
    }
    // No stored text (last object, damaged table): parse it instead.
  }
  if (!object) {
    // Parsed for writing only: never entered in the document's map, and
    // destroyed right after.
    vl_lock_guard guard(document->get_lock());
    object = parser->parse_indirect_object(document, objnum, nullptr);
    if (object) {
      object->objnum = objnum;
      loaded_here = true;
    }
  }
  if (!object) {
    *slot = 0;  // unloadable: a free entry
    return true;
  }
  // Reached by loaded objects and by those whose stored text could not be used. After a new key
  // each object comes this way and is encrypted afresh.
  const int32_t r = try_add_to_object_stream(objnum, object);
  bool ok = r >= 0;
  if (r == 1) ok = write_indirect_object(objnum, object);
  drop_loaded();
  return ok;
}

bool pdf_creator::write_indirect_object(uint32_t objnum, pdf_object* object) {
  if (!put_int(objnum) || !put_text(" 0 obj\r\n")) return false;
  bool ok;
  if (object->type == pdf_type_stream) {
    const bool is_metadata = object == metadata_stream;
    pdf_crypthandler* crypt = crypt_handler;
    // With "EncryptMetadata" false the metadata stream stays readable although the rest of the
    // file is encrypted.
    if (is_metadata && !metadata_encrypted(encrypt_dict)) crypt = nullptr;
    ok = write_stream(static_cast<pdf_object_stream*>(object), objnum, crypt, is_metadata);
  } else {
    ok = write_direct_object(objnum, object, true);
  }
  return ok && put_text("\r\nendobj\r\n") && after_object_written(objnum) >= 0;
}

bool pdf_creator::write_encrypted_string(uint32_t objnum, const pdf_object* object) {
  const auto* s = static_cast<const pdf_object_string*>(object);
  const auto size = static_cast<uint32_t>(s->bytes.get_length());
  // Readers derive the key from the number and generation of the enclosing indirect object, so the
  // number passed down must be that object's, with generation 0 as in its header. `room` is the
  // capacity at first and afterwards the length of the encrypted bytes.
  uint32_t room = crypt_handler->encrypt_get_size(objnum, 0, s->bytes.bytes(), size);
  auto* buffer = static_cast<uint8_t*>(vl_alloc(room ? room : 1));
  if (!buffer) return false;
  if (!crypt_handler->encrypt_content(objnum, 0, s->bytes.bytes(), size, buffer, room)) {
    vl_free(buffer);
    return false;
  }
  const vl_bytestring text =
      pdf_encode_string(vl_bytestring_view(buffer, static_cast<int32_t>(room)), s->hex != 0);
  vl_free(buffer);
  return !text.is_empty() && put(text.c_str(), static_cast<uint32_t>(text.get_length()));
}

bool pdf_creator::write_direct_object(uint32_t objnum, const pdf_object* object, bool encrypt) {
  if (!object) return put_text(" null");
  // Three cases need no encryption: there is no handler; the value is of a type that holds no
  // strings; or it is the "Encrypt" dictionary itself, which a reader must understand before it
  // has a key.
  if (!crypt_handler || object == encrypt_dict ||
      (object->type != pdf_type_string && object->type != pdf_type_array &&
       object->type != pdf_type_dictionary && object->type != pdf_type_stream)) {
    return pdf_write_direct_object(object, output, offset) && offset <= 0x7FFFFFFF;
  }
  switch (object->type) {
    case pdf_type_string:
      // The flag matters for a string alone; the strings inside an array or a dictionary are
      // judged there.
      if (encrypt) return write_encrypted_string(objnum, object);
      return pdf_write_direct_object(object, output, offset);
    case pdf_type_array: {
      const auto* a = static_cast<const pdf_object_array*>(object);
      if (!put_text("[")) return false;
      for (pdf_object* e : a->elements) {
        // An indirect child is only named here. Its strings are encrypted under its own number
        // when it is written itself.
        if (e && e->objnum != 0) {
          if (!put_text(" ") || !put_int(e->objnum) || !put_text(" 0 R")) return false;
        } else if (!write_direct_object(objnum, e, true)) {
          return false;
        }
      }
      return put_text("]");
    }
    case pdf_type_dictionary: {
      const auto* d = static_cast<const pdf_object_dictionary*>(object);
      const bool signature = pdf_is_signature_dict(d);
      if (!put_text("<<")) return false;
      int32_t pos = pdf_object_dictionary::get_start_position(d);
      while (pos) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(d, pos, key, value);
        if (!put_text("/") || !put_name(key)) return false;
        if (value && value->objnum != 0) {
          if (!put_text(" ") || !put_int(value->objnum) || !put_text(" 0 R ")) return false;
        } else if (!write_direct_object(objnum, value,
                                        // The patch fills both placeholders in the written bytes.
                                        !(signature && (key_is(key, "Contents") || key_is(key, "ByteRange"))))) {
          return false;
        }
      }
      return put_text(">>");
    }
    default:
      return write_stream(static_cast<const pdf_object_stream*>(object), objnum, crypt_handler, false);
  }
}

bool pdf_creator::write_stream(const pdf_object_stream* stream, uint32_t objnum, pdf_crypthandler* crypt,
                               bool metadata) {
  // The order of the steps matters. Compression comes before encryption, because encrypted data
  // hardly shrink and readers decrypt first. "Length" is settled last, as it must count the bytes
  // that are finally written.
  pdf_stream_acc raw;
  raw.load_all_data(stream, true);
  const uint8_t* data = raw.get_data();
  uint32_t size = raw.get_size();
  // Stored data that could not be loaded fails the save rather than
  // writing an empty stream.
  if (size == 0 && stream->data_length > 0) return false;
  pdf_object_dictionary* dict = stream->dict;
  pdf_object_dictionary* copy = nullptr;
  uint8_t* owned = nullptr;
  pdf_stream_acc decoded;
  // `data` may point into `raw`, `decoded` or `owned`, so the block is freed only after the bytes
  // are written or on a way out that no longer needs them.
  auto release = [&]() {
    vl_free(owned);
    pdf_object::destroy(copy);
  };
  auto make_copy = [&]() -> bool {
    // Cloned before the first change, so the document's own dictionary stays as it is, and a
    // stream that needs no change costs no copy.
    if (copy) return true;
    copy = pdf_as_dictionary(dict ? pdf_object::clone(dict, false) : pdf_new_dictionary());
    return copy != nullptr;
  };
  const bool has_filter = pdf_object_dictionary::key_exist(dict, "Filter");
  if (!has_filter && !metadata) {
    uint8_t* packed = nullptr;
    uint32_t packed_size = 0;
    // Should compression fail the stream is written as it is.
    if (pdf_deflate_all(data, size, &packed, &packed_size)) {
      if (!make_copy()) {
        vl_free(packed);
        return false;
      }
      owned = packed;
      data = packed;
      size = packed_size;
      // Old "DecodeParms" would be applied to the new filter and spoil the decoding, so they go
      // together with the change.
      if (!pdf_object_dictionary::set_at_name(copy, "Filter",
                                              vl_bytestring(vl_bytestring_view("FlateDecode"))) ||
          !pdf_object_dictionary::remove_at(copy, "DecodeParms") ||
          !pdf_object_dictionary::set_at_integer(copy, "Length", static_cast<int32_t>(size))) {
        release();
        return false;
      }
    }
  } else if (has_filter && metadata) {
    // Decoded only when the whole chain decoded; otherwise the stored bytes
    // keep their filters.
    decoded.load_all_data(stream, false);
    // Four signs keep the stored form: an image filter was left in the chain, the decoder returned
    // the stored bytes, it returned nothing for data that were there, or the Flate data do not
    // inflate to their end.
    const bool unchanged =
        decoded.get_size() == size && (size == 0 || std::memcmp(decoded.get_data(), data, size) == 0);
    const bool lost = decoded.get_size() == 0 && size > 0;
    const bool flate_fails = first_filter_is_flate(dict) && !inflates_completely(data, size);
    if (decoded.get_image_filter().is_empty() && !unchanged && !lost && !flate_fails) {
      if (!make_copy() || !pdf_object_dictionary::remove_at(copy, "Filter")) {
        release();
        return false;
      }
      data = decoded.get_data();
      size = decoded.get_size();
    }
  }
  if (crypt) {
    uint32_t room = crypt->encrypt_get_size(objnum, 0, data, size);
    auto* encrypted = static_cast<uint8_t*>(vl_alloc(room ? room : 1));
    if (!encrypted) {
      release();
      return false;
    }
    if (!crypt->encrypt_content(objnum, 0, data, size, encrypted, room)) {
      vl_free(encrypted);
      release();
      return false;
    }
    // The compressed bytes are the input of the encryption, so they are freed only after it is
    // done.
    vl_free(owned);
    owned = encrypted;
    data = encrypted;
    size = room;
  }
  pdf_object_dictionary* written = copy ? copy : dict;
  // The entry is looked at without resolving it: a "Length" held by reference is not of type
  // number and is replaced by a direct one, even if its value would fit. Encryption usually
  // changes the size, so the old value rarely holds there.
  pdf_object* length = pdf_object_dictionary::get_element(written, "Length");
  if (!length || pdf_object::get_integer(length) != static_cast<int32_t>(size) ||
      pdf_object::get_type(length) != pdf_type_number) {
    if (!make_copy() || !pdf_object_dictionary::set_at_integer(copy, "Length", static_cast<int32_t>(size))) {
      release();
      return false;
    }
    written = copy;
  }
  const bool ok = (written ? write_direct_object(objnum, written, true) : put_text("<<>>")) &&
                  put_text("stream\r\n") && put(data, size) && put_text("\r\nendstream");
  release();
  return ok;
}

// ---- object streams ------------------------------------------------------------------------------

int32_t pdf_creator::try_add_to_object_stream(uint32_t objnum, pdf_object* object) {
  // An answer of 1 leaves the object to the caller, which writes it at the top level; 0 means it
  // was dropped here on purpose. Otherwise the answer is that of add_member().
  if (!xref_builder || !object_streams_enabled) return 1;
  // The PDF format allows only objects of generation 0 inside object streams.
  if (parser && parser->get_generation(objnum) != 0) return 1;
  const int32_t type = object->type;
  // A number of its own may serve as the "Length" of a stream, so numbers stay at the top level.
  if (type == pdf_type_number) return 1;
  if (type == pdf_type_stream) {
    if (pdf_object_dictionary::get_string(static_cast<pdf_object_stream*>(object)->dict, "Type")
            .equal("XRef")) {
      // A cross-reference stream of the source is not written again.
      if (int32_t* slot = offsets.get_slot(static_cast<int32_t>(objnum))) *slot = 0;
      return 0;
    }
    return 1;
  }
  if (type == pdf_type_dictionary || type == pdf_type_reference) {
    pdf_object* target = pdf_object::get_direct(object);
    if (target && target->type == pdf_type_stream) return 1;
    if (pdf_object_dictionary* dict = pdf_as_dictionary(target)) {
      // The "Encrypt" dictionary must be readable before anything can be decrypted. A signature's
      // placeholders are filled in later in the written bytes, which compression would hide.
      if (dict == document->get_root() || dict == encrypt_dict || pdf_is_signature_dict(dict)) return 1;
      // A page stays at the top level, except in a full save of a page the
      // source kept in an object stream: there it goes back into one, as
      // its stored bytes would when it was not loaded, so the layout does
      // not depend on which pages a viewer happened to load.
      const bool page_from_stream = !(flags & pdf_creator_incremental) && parser &&
                                    objnum < static_cast<uint32_t>(parser->get_xref_entry_count()) &&
                                    parser->get_xref_entry_type(objnum) == pdf_xref_in_object_stream;
      if (pdf_object_dictionary::get_string(dict, "Type").equal("Page") && !page_from_stream) return 1;
    }
  }
  vl_binary_buf text;
  // Member text carries no header, and its strings are left unencrypted: in the PDF format the
  // container is encrypted as a whole.
  pdf_write_object_text(text, object);
  return xref_builder->add_member(*this, objnum, text.data, text.size);
}

int32_t pdf_creator::add_raw_to_object_stream(uint32_t objnum, const uint8_t* bytes, uint32_t length) {
  if (!xref_builder) return -1;
  return xref_builder->add_member(*this, objnum, bytes, length);
}

int32_t pdf_creator::after_object_written(uint32_t objnum) {
  // Callers look only for a negative answer: 1 without a builder and 0 with one both mean success.
  if (!xref_builder) return 1;
  xref_builder->add_index_entry(objnum);
  return xref_builder->apply_section_rule(*this) < 0 ? -1 : 0;
}

// ---- cross-reference table and trailer -------------------------------------------------------

bool pdf_creator::xref_entry(int32_t value) {
  // Readers find an entry by multiplying, so each must be exactly 20 bytes: ten digits, a blank,
  // five digits, a blank, one letter and CR LF. The copy of 21 takes the closing zero along, which
  // is not written. An offset of 0 stands for a free entry.
  char line[24];
  if (value > 0) {
    std::snprintf(line, sizeof line, "%010d 00000 n\r\n", value);
  } else {
    std::memcpy(line, "0000000000 00000 f\r\n", 21);
  }
  return put(line, 20);
}

int32_t pdf_creator::write_xref_table() {
  // Taken before the table's first byte, since "startxref" must point at the word "xref".
  startxref = static_cast<int32_t>(offset);
  if (nothing_to_append) return 90;
  if (xref_builder) {
    // The stream sets its own position while it is written, so startxref is read from the builder
    // only afterwards.
    if (xref_builder->end_objects(*this, true) < 0 || xref_builder->write(*this, true) != 1) return -1;
    startxref = xref_builder->prev_offset;
    return 90;
  }
  const bool update = flags & pdf_creator_incremental;
  if (update && parser->get_last_xref_offset() > 0) {
    if (!put_text("xref\r\n")) return -1;
    const int32_t size = new_objnums.get_size();
    int32_t i = 0;
    // One section for each stretch of consecutive numbers: 4, 5 and 9 give "4 2" and "9 1".
    while (i < size) {
      int32_t j = i + 1;
      while (j < size && new_objnums[j] <= new_objnums[j - 1] + 1) ++j;
      const uint32_t first = new_objnums[i];
      bool ok;
      // A stretch that starts at 1 is extended down to 0 and carries the head of the free list, so
      // its count is one higher: objects 1 to 3 give "0 4".
      if (first == 1) {
        ok = put_text("0 ") && put_int(j - i + 1) && put_text("\r\n0000000000 65535 f\r\n");
      } else {
        ok = put_int(first) && put_text(" ") && put_int(j - i) && put_text("\r\n");
      }
      if (!ok) return -1;
      for (int32_t k = i; k < j; ++k) {
        const int32_t* slot = offsets.get_slot(static_cast<int32_t>(new_objnums[k]));
        if (!xref_entry(slot ? *slot : 0)) return -1;
      }
      i = j;
    }
    return 90;
  }
  // One subsection from 0 up to the highest number written: numbers in
  // between that have no object get free entries, so the table has no
  // holes that readers would have to repair.
  uint32_t highest = 0;
  // With slots for 1, 2 and 5 the highest is 5: the table is headed "0 6", and 3 and 4 are free
  // entries.
  for (uint32_t n = last_objnum; n >= 1 && highest == 0; --n)
    if (offsets.get_slot(static_cast<int32_t>(n))) highest = n;
  if (!put_text("xref\r\n0 ") || !put_int(int64_t{highest} + 1) || !put_text("\r\n0000000000 65535 f\r\n")) return -1;
  for (uint32_t n = 1; n <= highest; ++n) {
    const int32_t* slot = offsets.get_slot(static_cast<int32_t>(n));
    if (!xref_entry(slot ? *slot : 0)) return -1;
  }
  // write_trailer() derives "Size" from this, so both tell the same count.
  highest_written = highest;
  return 90;
}

bool pdf_creator::write_trailer_entries_classic() {
  if (parser) {
    // "Root", "Info" and other entries of the source are carried over from its trailer. A document
    // without a source has them written from its own objects below.
    pdf_object_dictionary* trailer = parser->get_trailer();
    int32_t pos = pdf_object_dictionary::get_start_position(trailer);
    while (pos) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(trailer, pos, key, value);
      if (is_own_trailer_key(key)) continue;
      if (!put_text("/") || !put_name(key)) return false;
      if (value && value->objnum != 0) {
        if (!put_text(" ") || !put_int(value->objnum) || !put_text(" 0 R ")) return false;
      } else if (!pdf_write_direct_object(value, output, offset)) {
        return false;
      }
    }
    return true;
  }
  pdf_object_dictionary* root = document->get_root();
  if (!put_text("\r\n/Root ") || !put_int(root ? root->objnum : 0) || !put_text(" 0 R\r\n")) return false;
  if (pdf_object_dictionary* info = document->get_info()) {
    if (!put_text("/Info ") || !put_int(info->objnum) || !put_text(" 0 R\r\n")) return false;
  }
  return true;
}

int32_t pdf_creator::write_trailer() {
  if (nothing_to_append) {
    // The source's bytes as they were: no empty section after them.
    if (!output.flush() || !output.sink || output.sink->flush() != 0) return -1;
    return 100;
  }
  // With a builder the cross-reference stream's dictionary takes the place of the trailer, and
  // only "startxref" is left to write.
  if (!xref_builder) {
    if (!put_text("trailer\r\n<<") || !write_trailer_entries_classic()) return -1;
    if (encrypt_dict) {
      if (!put_text("/Encrypt ") || !put_int(get_encrypt_objnum()) || !put_text(" 0 R ")) return -1;
    }
    // A full save lists objects up to the highest one it wrote; an update,
    // up to the highest of the file's and its own. A number the document
    // holds but the update leaves out (a viewer's drawing) is in neither.
    uint32_t size_minus_one = highest_written;
    if (flags & pdf_creator_incremental) {
      // A source with ten entries, numbers 0 to 9, and a new object 12 gives "Size" 13; if only
      // object 4 changed it stays 10.
      const int32_t entries = parser->get_xref_entry_count();
      size_minus_one = entries > 0 ? static_cast<uint32_t>(entries - 1) : 0;
      for (uint32_t n : new_objnums) size_minus_one = std::max(size_minus_one, n);
    }
    if (!put_text("/Size ") || !put_int(int64_t{size_minus_one} + 1)) return -1;
    if ((flags & pdf_creator_incremental) && parser->get_last_xref_offset() > 0) {
      // Links the new section to the source's last one, through which readers find the objects the
      // update does not list.
      if (!put_text("/Prev ") || !put_int(parser->get_last_xref_offset())) return -1;
    }
    // Written with the plain writer, so the identifier stays unencrypted in an encrypted file:
    // readers of the older revisions need it to compute the key.
    if (!put_text("/ID") || !pdf_write_direct_object(file_id, output, offset) || !put_text(">>")) return -1;
  }
  if (!put_text("\r\nstartxref\r\n") || !put_int(startxref) || !put_text("\r\n%%EOF\r\n")) return -1;
  // The last block, and the sink's own flush, decide whether the file is
  // complete.
  if (!output.flush()) return -1;
  if (!output.sink || output.sink->flush() != 0) return -1;
  return 100;
}
