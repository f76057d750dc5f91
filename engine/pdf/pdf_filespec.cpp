/*
 * Builds PDF file specifications and embeds file contents in them. Paths and stream readers are
 * loaded whole into one block and handed to embed_buffer, which finds or creates the stream under
 * EF/F, stores the data, and then writes the MIME type, the Params dictionary and the reduced
 * name. A failing step ends that chain, and entries written before it stay. create_embedded_file
 * instead adds a new specification with an empty stream to the document.
 */
#include "engine/pdf/pdf_filespec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_md5.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Extensions must be lower case, because equals_ascii_nocase folds only the text it compares them
// with.
struct mime_entry {
  const char* extension;
  const char* type;
};

constexpr mime_entry k_mime_types[] = {
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"json", "application/json"},
    {"csv", "text/csv"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"zip", "application/zip"},
};

constexpr const char* k_octet_stream = "application/octet-stream";

// Matches the C0 controls, DEL and the C1 range, which reduce_file_name drops.
bool is_control(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

// The text after the last '.', empty when there is none.
vl_widestring_view extension_of(vl_widestring_view name) {
  // Scanning from the end makes "a.tar.gz" give "gz"; "a." gives an empty text and ".profile"
  // gives "profile". Path separators are not looked at. The result points into name, which must
  // outlive it.
  for (int32_t i = name.get_length() - 1; i >= 0; --i) {
    if (name.data()[i] == u'.') return vl_widestring_view(name.data() + i + 1, name.get_length() - i - 1);
  }
  return vl_widestring_view();
}

bool equals_ascii_nocase(vl_widestring_view text, const char* ascii) {
  const int32_t n = static_cast<int32_t>(std::strlen(ascii));
  if (text.get_length() != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char16_t u = text.data()[i];
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    if (u != static_cast<char16_t>(ascii[i])) return false;
  }
  return true;
}

// Takes over the caller's reference to data, which must not be used afterwards. The text is built
// before the drop because that reads data's units. Null gives an empty text, which decode_f_bytes
// takes as a failed conversion.
vl_widestring widestring_from_data(vl_string_data* data) {
  if (!data) return vl_widestring();
  vl_widestring text = vl_widestring::construct(data->units<char16_t>(), data->length);
  vl_string_data::drop(data);
  return text;
}

vl_bytestring bytestring_from_data(vl_string_data* data) {
  if (!data) return vl_bytestring();
  vl_bytestring bytes = vl_bytestring::construct(data->units<char>(), data->length);
  vl_string_data::drop(data);
  return bytes;
}

bool has_utf16_mark(const vl_bytestring& bytes) {
  return bytes.get_length() >= 2 && ((bytes.at(0) == 0xFE && bytes.at(1) == 0xFF) ||
                                     (bytes.at(0) == 0xFF && bytes.at(1) == 0xFE));
}

// "F" is read in the ANSI code page; a UTF-16 string (as written for names
// the code page cannot hold) or bytes the code page rejects are PDF text.
vl_widestring decode_f_bytes(const vl_bytestring& bytes) {
  if (bytes.is_empty()) return vl_widestring();
  // The mark is tested first because 0xFE and 0xFF are also letters in common single-byte code
  // pages, which would accept the bytes and yield wrong text.
  if (!has_utf16_mark(bytes)) {
    vl_widestring text = widestring_from_data(
        vl_codepage_to_utf16(vl_get_ansi_codepage(), bytes.c_str(), static_cast<size_t>(bytes.get_length())));
    if (!text.is_empty()) return text;
  }
  return pdf_decode_text(bytes.bytes(), bytes.get_length());
}

// An empty conversion result counts as the code page not holding the name, which is then written
// as PDF text for decode_f_bytes to recognise.
vl_bytestring encode_f_bytes(const vl_widestring& name) {
  if (name.is_empty()) return vl_bytestring();
  vl_bytestring bytes = bytestring_from_data(vl_utf16_to_codepage(
      vl_get_ansi_codepage(), name.c_str(), static_cast<size_t>(name.get_length())));
  if (!bytes.is_empty()) return bytes;
  return pdf_encode_text(name.c_str(), name.get_length());
}

// The whole regular file and its times, or false. The buffer is an engine
// block owned by the caller.
bool read_regular_file(const char* path, uint8_t*& data, int32_t& size, int64_t& created, int64_t& modified) {
  data = nullptr;
  size = 0;
  if (!path || !*path) return false;
  // Non-blocking, so that naming a FIFO cannot hang the caller; such files
  // are refused below.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool regular = false;
  uint64_t file_size = 0;
  struct statx info{};
  // Both this and fstat ask the open descriptor, not the path, so type and size belong to the file
  // being read even if the path is replaced meanwhile. When both fail, regular stays false and the
  // file is refused.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME, &info) == 0) {
    regular = S_ISREG(info.stx_mode);
    file_size = info.stx_size;
    // The birth time when the file system keeps one, else the status change.
    created = (info.stx_mask & STATX_BTIME) ? static_cast<int64_t>(info.stx_btime.tv_sec)
                                            : static_cast<int64_t>(info.stx_ctime.tv_sec);
    modified = static_cast<int64_t>(info.stx_mtime.tv_sec);
  } else {
    struct stat plain{};
    if (::fstat(fd, &plain) == 0) {
      regular = S_ISREG(plain.st_mode);
      file_size = static_cast<uint64_t>(plain.st_size);
      created = static_cast<int64_t>(plain.st_ctime);
      modified = static_cast<int64_t>(plain.st_mtime);
    }
  }
  // Stream lengths are 32-bit: larger files are refused, not cut.
  bool ok = regular && file_size <= static_cast<uint64_t>(INT32_MAX);
  if (ok) {
    const int32_t expected = static_cast<int32_t>(file_size);
    // An empty file still gets one byte, so that null means only a failed allocation.
    data = static_cast<uint8_t*>(vl_alloc(expected > 0 ? static_cast<size_t>(expected) : 1));
    ok = data != nullptr;
    int32_t done = 0;
    // One read may return fewer bytes than asked, so the rest is requested at data + done. Bytes
    // appended after the size was taken are not read.
    while (ok && done < expected) {
      const ssize_t n = ::read(fd, data + done, static_cast<size_t>(expected - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;  // a file that shrank while read keeps what was there
      done += static_cast<int32_t>(n);
    }
    size = done;
  }
  ::close(fd);
  if (!ok) {
    vl_free(data);
    data = nullptr;
    size = 0;
  }
  return ok;
}

}  // namespace

// Returns the object number of the new specification, or 0 on failure. The stream comes first
// because EF/F refers to it by number. Until an object is handed over, the failure paths destroy
// it here: stream_dict alone at first, then the stream together with the dictionary it holds.
uint32_t pdf_filespec::create_embedded_file(pdf_indirect_objects* document) {
  if (!document) return 0;
  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  if (!stream_dict) return 0;
  // The subtype is a starting value; embed_buffer replaces it with the type that fits the file
  // name.
  if (!pdf_object_dictionary::set_at_name(stream_dict, "Type", vl_bytestring::construct("EmbeddedFile")) ||
      !pdf_object_dictionary::set_at_name(stream_dict, "Subtype", vl_bytestring::construct("text/plain"))) {
    pdf_object::destroy(stream_dict);
    return 0;
  }
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, stream_dict);
  if (!stream) {
    pdf_object::destroy(stream_dict);
    return 0;
  }
  stream_dict->parent = stream;
  if (!pdf_object_dictionary::set_at_integer(stream_dict, "Length", 0)) {
    pdf_object::destroy(stream);
    return 0;
  }
  const uint32_t stream_number = document->add_indirect_object(stream);
  if (stream_number == 0) {
    pdf_object::destroy(stream);
    return 0;
  }
  // From here the stream belongs to the document; a failure leaves it
  // unreferenced, which the writer drops.
  pdf_object_dictionary* filespec = pdf_new_dictionary();
  if (!filespec) return 0;
  pdf_object_dictionary* ef = pdf_new_dictionary();
  if (!ef) {
    pdf_object::destroy(filespec);
    return 0;
  }
  // Until set_at links ef into filespec, the two are separate objects and each must be destroyed.
  if (!pdf_object_dictionary::set_at_reference(ef, "F", document, stream_number)) {
    pdf_object::destroy(ef);
    pdf_object::destroy(filespec);
    return 0;
  }
  if (!pdf_object_dictionary::set_at_name(filespec, "Type", vl_bytestring::construct("Filespec")) ||
      !pdf_object_dictionary::set_at_string(filespec, "Desc", vl_bytestring())) {
    pdf_object::destroy(ef);
    pdf_object::destroy(filespec);
    return 0;
  }
  // set_at releases ef itself when it fails.
  if (!pdf_object_dictionary::set_at(filespec, "EF", ef)) {
    pdf_object::destroy(filespec);
    return 0;
  }
  const uint32_t number = document->add_indirect_object(filespec);
  if (number == 0) pdf_object::destroy(filespec);
  return number;
}

pdf_object_stream* pdf_filespec::find_embedded_stream(const pdf_object_dictionary* filespec) {
  pdf_object_dictionary* ef = pdf_object::get_dict(pdf_object_dictionary::get_element_value(filespec, "EF"));
  return pdf_as_stream(pdf_object_dictionary::get_element_value(ef, "F"));
}

// A found stream is remembered, while a missing one is looked up again on the next call.
pdf_object_stream* pdf_filespec::get_embedded_stream() {
  if (!cached_stream) cached_stream = find_embedded_stream(dict);
  return cached_stream;
}

pdf_object_dictionary* pdf_filespec::get_params(const pdf_object_dictionary* filespec) {
  pdf_object_dictionary* ef = pdf_object::get_dict(pdf_object_dictionary::get_element_value(filespec, "EF"));
  pdf_object_dictionary* file = pdf_object::get_dict(pdf_object_dictionary::get_element_value(ef, "F"));
  return pdf_object::get_dict(pdf_object_dictionary::get_element_value(file, "Params"));
}

// UF wins over F, and an empty UF counts as missing. F is accepted as a string or a name object;
// other kinds give an empty text.
vl_widestring pdf_filespec::get_file_name_of(const pdf_object_dictionary* filespec) {
  if (!filespec) return vl_widestring();
  vl_widestring name = pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(filespec, "UF"));
  if (!name.is_empty()) return name;
  pdf_object* f = pdf_object_dictionary::get_element_value(filespec, "F");
  if (!pdf_as_string(f) && !pdf_as_name(f)) return vl_widestring();
  return decode_f_bytes(pdf_object::get_string(f));
}

vl_widestring pdf_filespec::get_description() const {
  return pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(dict, "Desc"));
}

vl_widestring pdf_filespec::get_file_extension() const {
  const vl_widestring name = get_file_name();
  // The view points into the local name, so the result has to be a string of its own.
  return vl_widestring(extension_of(name.view()));
}

// Both slash kinds count as separators on every platform: "docs\old/report.pdf" gives
// "report.pdf", and "docs/" gives an empty text. A failed append also gives an empty text, not a
// cut name.
vl_widestring pdf_filespec::reduce_file_name(vl_widestring_view name) {
  int32_t start = 0;
  for (int32_t i = 0; i < name.get_length(); ++i) {
    if (name.data()[i] == u'/' || name.data()[i] == u'\\') start = i + 1;
  }
  vl_widestring out;
  for (int32_t i = start; i < name.get_length(); ++i) {
    const char16_t unit = name.data()[i];
    if (is_control(unit)) continue;
    if (!out.concat(1, &unit)) return vl_widestring();
  }
  return out;
}

// "A.PDF" gives application/pdf; a missing or unlisted extension gives k_octet_stream, never null.
// The result is a string literal, so nobody frees it.
const char* pdf_filespec::mime_type_of(vl_widestring_view file_name) {
  const vl_widestring_view ext = extension_of(file_name);
  if (ext.get_length() == 0) return k_octet_stream;
  for (const mime_entry& entry : k_mime_types) {
    if (equals_ascii_nocase(ext, entry.extension)) return entry.type;
  }
  return k_octet_stream;
}

// UF gets the Unicode text and F the code page form where one exists. Reducing again changes
// nothing for a name that embed_buffer has already reduced.
bool pdf_filespec::set_file_name(const vl_widestring& name) {
  if (!dict) return false;
  const vl_widestring reduced = reduce_file_name(name.view());
  pdf_object_string* uf = pdf_object_string::create_from_unicode(reduced.view());
  // As set_at releases uf itself when it fails, nothing is destroyed here.
  if (!uf || !pdf_object_dictionary::set_at(dict, "UF", uf)) return false;
  return pdf_object_dictionary::set_at_string(dict, "F", encode_f_bytes(reduced));
}

// An existing Params dictionary is reused, so entries other than the four written here survive.
// The digest must hold 16 bytes; the length is passed explicitly because raw bytes may include
// zeros.
bool pdf_filespec::write_params(pdf_object_stream* stream, int32_t size, int64_t created_seconds,
                                int64_t modified_seconds, const uint8_t digest[16]) {
  if (!stream || !stream->dict || !digest) return false;
  pdf_object_dictionary* params =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(stream->dict, "Params"));
  if (!params) {
    params = pdf_new_dictionary();
    if (!params || !pdf_object_dictionary::set_at(stream->dict, "Params", params)) return false;
  }
  pdf_datetime created;
  created.set_from_seconds_local(created_seconds);
  pdf_datetime modified;
  modified.set_from_seconds_local(modified_seconds);
  return pdf_object_dictionary::set_at_integer(params, "Size", size) &&
         pdf_object_dictionary::set_at_string(params, "CreationDate", created.to_pdf_string()) &&
         pdf_object_dictionary::set_at_string(params, "ModDate", modified.to_pdf_string()) &&
         pdf_object_dictionary::set_at_string(
             params, "CheckSum", vl_bytestring::construct(reinterpret_cast<const char*>(digest), 16), false);
}

// Creating a stream needs holder, but a specification without one can still refill a stream it
// already has.
pdf_object_stream* pdf_filespec::stream_for_embedding() {
  // Someone may have replaced "EF" since the last lookup.
  cached_stream = find_embedded_stream(dict);
  if (cached_stream || !dict || !holder) return cached_stream;
  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  if (!stream_dict) return nullptr;
  if (!pdf_object_dictionary::set_at_name(stream_dict, "Type", vl_bytestring::construct("EmbeddedFile"))) {
    pdf_object::destroy(stream_dict);
    return nullptr;
  }
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, stream_dict);
  if (!stream) {
    pdf_object::destroy(stream_dict);
    return nullptr;
  }
  stream_dict->parent = stream;
  // The reference below needs this number. Once it is given, the stream belongs to holder, so
  // later failures return without destroying it.
  const uint32_t number = holder->add_indirect_object(stream);
  if (number == 0) {
    pdf_object::destroy(stream);
    return nullptr;
  }
  // An existing EF dictionary is kept and only its F is set, which leaves its other keys alone.
  pdf_object_dictionary* ef = pdf_object::get_dict(pdf_object_dictionary::get_element_value(dict, "EF"));
  if (!ef) {
    ef = pdf_new_dictionary();
    if (!ef || !pdf_object_dictionary::set_at(dict, "EF", ef)) return nullptr;
  }
  if (!pdf_object_dictionary::set_at_reference(ef, "F", holder, number)) return nullptr;
  // Remembered only once the reference is in place, so a failed attempt leaves no pointer to an
  // unlinked stream.
  cached_stream = stream;
  return stream;
}

// Takes over data, so callers must not free it even when the result is false. The size must be 0
// or more, as both callers ensure.
bool pdf_filespec::embed_buffer(const vl_widestring& file_name, uint8_t* data, int32_t size, int64_t created,
                                int64_t modified) {
  pdf_object_stream* stream = stream_for_embedding();
  if (!stream) {
    vl_free(data);
    return false;
  }
  uint8_t digest[16];
  // The digest is taken while data is still held here: an empty file's block is freed next, and a
  // filled one passes to the stream.
  vl_md5_generate(data, static_cast<uint32_t>(size), digest);
  if (size == 0) {
    vl_free(data);
    data = nullptr;
  }
  if (!pdf_object_stream::set_data(stream, data, size, true)) return false;
  // Reduced before the MIME lookup, so that the type and the stored name come from the same text.
  const vl_widestring name = reduce_file_name(file_name.view());
  return pdf_object_dictionary::set_at_name(stream->dict, "Subtype",
                                            vl_bytestring::construct(mime_type_of(name.view()))) &&
         write_params(stream, size, created, modified, digest) && set_file_name(name);
}

bool pdf_filespec::embed_file_from_disk(const char* utf8_path) {
  // Checked before reading, so that no file is loaded for nothing.
  if (!dict) return false;
  uint8_t* data = nullptr;
  int32_t size = 0;
  int64_t created = 0;
  int64_t modified = 0;
  if (!read_regular_file(utf8_path, data, size, created, modified)) return false;
  // The name is the last component of the path as given.
  const vl_widestring name = vl_widestring::from_utf8(utf8_path);
  // The name is still the full path here; embed_buffer cuts it down.
  return embed_buffer(name, data, size, created, modified);
}

bool pdf_filespec::embed_file(const vl_widestring& path) {
  const vl_bytestring utf8 = path.to_utf8();
  // An empty path is refused before the file system is asked.
  if (utf8.is_empty()) return false;
  return embed_file_from_disk(utf8.c_str());
}

// The reader must deliver all of its reported size in one read from offset 0. A negative size is
// refused, since the cast for vl_alloc would turn it into a huge number.
bool pdf_filespec::embed_stream(const vl_widestring& file_name, vli_stream_reader* source) {
  if (!dict || !source) return false;
  const int32_t size = source->get_size();
  if (size < 0) return false;
  auto* data = static_cast<uint8_t*>(vl_alloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (!data) return false;
  if (size > 0 && !source->read_block(0, data, size)) {
    vl_free(data);
    return false;
  }
  // The reader is asked only for size and bytes, so both dates become the current time.
  const int64_t now = vl_get_utc_seconds();
  return embed_buffer(file_name, data, size, now, now);
}
