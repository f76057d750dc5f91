// FDF export of a form's fields, file-select fields embedding their file.
#include "engine/form/pdf_interform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_filespec_path.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_fdf_document.h"

namespace {

// Largest file embedded: its deflated form must still fit the stream's
// 32-bit length.
constexpr int64_t max_embedded_size = 0x40000000;

pdf_object_string* text_string(vl_widestring_view text) { return pdf_object_string::create_from_unicode(text); }

pdf_object_string* byte_string(vl_widestring_view text) {
  return pdf_new_string(vl_bytestring::from_unicode(text.data(), text.get_length()), false);
}

// An engine block holding the whole of a regular file; null for anything
// else (missing, unreadable, a directory, device or pipe, too large).
uint8_t* read_regular_file(const vl_widestring& path, int32_t& size) {
  size = 0;
  vl_bytestring utf8 = path.to_utf8();
  if (utf8.is_empty()) return nullptr;
  // Non-blocking so that opening a pipe cannot hang; it is rejected below.
  const int fd = ::open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  uint8_t* data = nullptr;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= max_embedded_size) {
    const int32_t expected = static_cast<int32_t>(info.st_size);
    data = static_cast<uint8_t*>(vl_alloc(expected > 0 ? static_cast<size_t>(expected) : 1));
    int32_t got = 0;
    while (data && got < expected) {
      const ssize_t n = ::read(fd, data + got, static_cast<size_t>(expected - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<int32_t>(n);
    }
    if (data && got != expected) {
      vl_free(data);
      data = nullptr;
    }
    size = data ? got : 0;
  }
  ::close(fd);
  return data;
}

// Deflate at the default level into an engine block; null on any failure.
uint8_t* deflate_all(const uint8_t* source, int32_t size, int32_t& out_size) {
  out_size = 0;
  const uLong bound = compressBound(static_cast<uLong>(size));
  if (bound > static_cast<uLong>(INT32_MAX)) return nullptr;
  auto* out = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(bound)));
  if (!out) return nullptr;
  z_stream zs{};
  zs.zalloc = vl_zlib_alloc;
  zs.zfree = vl_zlib_free;
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
    vl_free(out);
    return nullptr;
  }
  zs.next_in = const_cast<Bytef*>(source);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&zs, Z_FINISH);
  const uLong produced = zs.total_out;
  (void)deflateEnd(&zs);
  if (result != Z_STREAM_END) {
    vl_free(out);
    return nullptr;
  }
  out_size = static_cast<int32_t>(produced);
  return out;
}

// The name a file is embedded under: the text after the last "/", ":" or
// "\", trimmed of spaces; "Embedded File" when nothing is left.
vl_widestring embedded_name_of(const vl_widestring& path) {
  int32_t start = 0;
  for (int32_t i = 0; i < path.get_length(); ++i) {
    const char16_t c = path.at(i);
    if (c == u'/' || c == u':' || c == u'\\') start = i + 1;
  }
  int32_t end = path.get_length();
  while (start < end && path.at(start) == u' ') ++start;
  while (end > start && path.at(end - 1) == u' ') --end;
  if (start >= end) return vl_widestring(vl_widestring_view(u"Embedded File"));
  return path.mid(start, end - start);
}

// The file specification (registered in the FDF document) that embeds the
// file; 0 when it cannot be built. A failure after registration leaves
// unreferenced objects, which the FDF writer still writes but nothing names.
uint32_t embed_file(pdf_fdf_document* fdf, const vl_widestring& path) {
  int32_t size = 0;
  uint8_t* data = read_regular_file(path, size);
  if (!data) return 0;
  int32_t packed_size = 0;
  uint8_t* packed = deflate_all(data, size, packed_size);
  vl_free(data);
  if (!packed) return 0;
  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  pdf_object_stream* stream = stream_dict ? pdf_new_stream(packed, packed_size, stream_dict) : nullptr;
  if (!stream) {
    vl_free(packed);
    pdf_object::destroy(stream_dict);
    return 0;
  }
  stream_dict->parent = stream;
  if (!pdf_object_dictionary::set_at_integer(stream_dict, "DL", size) ||
      !pdf_object_dictionary::set_at_name(stream_dict, "Type", vl_bytestring::construct("EmbeddedFile")) ||
      !pdf_object_dictionary::set_at_name(stream_dict, "Filter", vl_bytestring::construct("FlateDecode")) ||
      !pdf_object_dictionary::set_at_integer(stream_dict, "Length", packed_size)) {
    pdf_object::destroy(stream);
    return 0;
  }
  const uint32_t stream_number = fdf->add_indirect_object(stream);
  if (stream_number == 0) {
    pdf_object::destroy(stream);
    return 0;
  }
  pdf_object_dictionary* filespec = pdf_new_dictionary();
  if (!filespec) return 0;
  pdf_object_dictionary* ef = pdf_new_dictionary();
  if (!ef || !pdf_object_dictionary::set_at_reference(ef, "F", fdf, stream_number)) {
    pdf_object::destroy(ef);
    pdf_object::destroy(filespec);
    return 0;
  }
  const vl_widestring name = embedded_name_of(path);
  // A failed set_at releases the value it was given.
  if (!pdf_object_dictionary::set_at(filespec, "EF", ef) ||
      !pdf_object_dictionary::set_at_name(filespec, "Type", vl_bytestring::construct("Filespec")) ||
      !pdf_object_dictionary::set_at(filespec, "F", byte_string(name.view())) ||
      !pdf_object_dictionary::set_at(filespec, "UF", text_string(name.view()))) {
    pdf_object::destroy(filespec);
    return 0;
  }
  const uint32_t filespec_number = fdf->add_indirect_object(filespec);
  if (filespec_number == 0) pdf_object::destroy(filespec);
  return filespec_number;
}

// Streams cannot stand inside another object in the file: every direct
// stream of a copied value becomes an object of the FDF document. False
// when memory runs out.
bool lift_streams(pdf_fdf_document* fdf, pdf_object* object, int32_t depth) {
  if (!object || depth > pdf_interform::max_depth) return true;
  // A direct stream in an array slot: registered, the slot refers to it.
  auto lift = [fdf](pdf_object*& slot) -> bool {
    if (!slot || slot->type != pdf_type_stream || slot->objnum != 0) return true;
    pdf_object* stream = slot;
    pdf_object_reference* ref = pdf_new_reference(fdf, 0);
    if (!ref) return false;
    ref->parent = stream->parent;
    stream->parent = nullptr;
    if (fdf->add_indirect_object(stream) == 0) {
      stream->parent = ref->parent;
      pdf_object::destroy(ref);
      return false;
    }
    ref->ref_objnum = stream->objnum;
    slot = ref;
    return true;
  };
  if (pdf_object_array* array = pdf_as_array(object)) {
    for (pdf_object*& element : array->elements) {
      pdf_object* before = element;
      if (!lift(element)) return false;
      if (!lift_streams(fdf, before, depth + 1)) return false;
    }
  } else if (pdf_object_dictionary* dict = pdf_as_dictionary(object)) {
    int32_t pos = pdf_object_dictionary::get_start_position(dict);
    while (pos) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, pos, key, value);
      if (value && value->type == pdf_type_stream && value->objnum == 0) {
        // Detach the stream from the dictionary, register it, refer to it.
        pdf_object* stream = value;
        vl_bytestring key_copy(key);
        pdf_object* moved = pdf_object::clone(stream, false);
        if (!moved) return false;
        const uint32_t number = fdf->add_indirect_object(moved);
        if (number == 0) {
          pdf_object::destroy(moved);
          return false;
        }
        if (!pdf_object_dictionary::set_at_reference(dict, key_copy.view(), fdf, number)) return false;
        if (!lift_streams(fdf, pdf_object::get_dict(moved), depth + 1)) return false;
        pos = pdf_object_dictionary::get_start_position(dict);  // the map changed: start again
        continue;
      }
      if (!lift_streams(fdf, value, depth + 1)) return false;
    }
  } else if (pdf_object_stream* stream = pdf_as_stream(object)) {
    return lift_streams(fdf, stream->dict, depth + 1);
  }
  return true;
}

// The value of a field that is neither a button nor a file select: a copy
// of the inherited "V" with everything it refers to. What the value reaches
// more than once (or through a cycle) is copied once, as an object of the
// FDF document.
pdf_object* copied_value(pdf_fdf_document* fdf, const pdf_formfield* field) {
  pdf_object* value = pdf_formfield::get_inheritable_attr(field->get_field_dict(), "V", 0);
  if (!value) return nullptr;
  const uint32_t last_before = fdf->get_last_objnum();
  pdf_object* copy = pdf_object::clone(value, true, fdf);
  if (!copy) return nullptr;
  const uint32_t last_shared = fdf->get_last_objnum();
  for (uint32_t number = last_before + 1; number <= last_shared; ++number) {
    if (!lift_streams(fdf, fdf->get_registered_object(number), 0)) {
      pdf_object::destroy(copy);
      return nullptr;
    }
  }
  if (copy->type == pdf_type_stream) {
    const uint32_t number = fdf->add_indirect_object(copy);
    if (number == 0) {
      pdf_object::destroy(copy);
      return nullptr;
    }
    if (!lift_streams(fdf, copy, 0)) return nullptr;
    return pdf_new_reference(fdf, number);
  }
  if (!lift_streams(fdf, copy, 0)) {
    pdf_object::destroy(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

bool pdf_interform::add_user_chosen_file(const vl_widestring& path) {
  if (path.is_empty()) return false;
  if (is_user_chosen_file(path)) return true;
  vl_widestring* copy = vl_new<vl_widestring>(path);
  if (!copy) return false;
  if (!user_files_.add(copy)) {
    vl_delete(copy);
    return false;
  }
  return true;
}

bool pdf_interform::is_user_chosen_file(const vl_widestring& path) const {
  if (path.is_empty()) return false;
  for (const vl_widestring* known : user_files_)
    if (known && known->equal(path.view())) return true;
  return false;
}

pdf_fdf_document* pdf_interform::export_to_fdf(const vl_widestring& pdf_path) const {
  pdf_field_list all;
  if (!collect_fields(all)) return nullptr;
  return export_fields_to_fdf(pdf_path, all);
}

pdf_fdf_document* pdf_interform::export_fields_to_fdf(const vl_widestring& pdf_path,
                                                      const pdf_field_list& fields) const {
  auto* fdf = vl_new<pdf_fdf_document>();
  if (!fdf) return nullptr;
  auto fail = [fdf]() -> pdf_fdf_document* {
    pdf_fdf_document::destroy(fdf);
    return nullptr;
  };
  pdf_object_dictionary* root = pdf_new_dictionary();
  if (!root) return fail();
  if (fdf->add_indirect_object(root) == 0) {
    pdf_object::destroy(root);
    return fail();
  }
  fdf->root = root;
  pdf_object_dictionary* body = pdf_new_dictionary();
  if (!body || !pdf_object_dictionary::set_at(root, "FDF", body)) return fail();
  if (!pdf_path.is_empty()) {
    const vl_widestring file = pdf_encode_file_path(pdf_path);
    if (!pdf_object_dictionary::set_at(body, "F", byte_string(file.view())) ||
        !pdf_object_dictionary::set_at(body, "UF", text_string(file.view())))
      return fail();
  }
  pdf_object_array* out = pdf_new_array();
  if (!out || !pdf_object_dictionary::set_at(body, "Fields", out)) return fail();

  vl_map_ptr_to_ptr listed;
  (void)listed.init_hash_table(static_cast<uint32_t>(fields.get_size() < 17 ? 17 : fields.get_size()) | 1);
  for (pdf_formfield* f : fields)
    if (f && !listed.set_at(f, f)) return fail();
  pdf_field_list all;
  if (!collect_fields(all)) return fail();

  for (pdf_formfield* field : all) {
    void* seen = nullptr;
    if (!field || !listed.lookup(field, seen)) continue;
    const int32_t kind = field->get_kind();
    const uint32_t flags = field->get_field_flags();
    if (kind == pdf_formfield::kind_push_button || (flags & 0x4u)) continue;
    if ((flags & 0x2u) && field->is_own_value_empty()) continue;
    pdf_object_dictionary* entry = pdf_new_dictionary();
    if (!entry) return fail();
    if (!pdf_object_array::add_object(out, entry)) return fail();
    const vl_widestring name = field->get_full_name();
    if (!pdf_object_dictionary::set_at(entry, "T", text_string(name.view()))) return fail();
    pdf_object* value = nullptr;
    if (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button) {
      const vl_widestring checked = field->get_check_value(false);
      const vl_bytestring encoded = pdf_encode_text(checked.c_str(), checked.get_length());
      if (pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Opt", 0))
        value = pdf_new_string(encoded, false);
      else
        value = pdf_new_name(encoded);
      if (!value) return fail();
    } else if (flags & 0x100000u) {
      // The value names a local file. Only a path the user picked in this
      // run is read: a value from the document or a script could otherwise
      // carry any readable file off with the export.
      vl_widestring path;
      field->get_value(path, false);
      if (is_user_chosen_file(path)) {
        const uint32_t filespec = embed_file(fdf, path);
        if (filespec) value = pdf_new_reference(fdf, filespec);
      }
    } else {
      value = copied_value(fdf, field);
      // A value that cannot be copied fails the export instead of leaving
      // the field out unnoticed.
      if (!value && pdf_formfield::get_inheritable_attr(field->get_field_dict(), "V", 0)) return fail();
    }
    if (value && !pdf_object_dictionary::set_at(entry, "V", value)) return fail();
  }
  return fdf;
}
