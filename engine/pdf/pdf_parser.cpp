/*
 * Opens a PDF file and then serves its objects on demand. start_parse binds the reader, finds the
 * header, fills the cross-reference tables or falls back to the repair scan, sets up decryption
 * and loads the document. The arrays offsets, types and generations are indexed by object number,
 * and the type decides whether an offset is a file position or the number of the object stream
 * that holds the object. File reads share one syntax parser, so the on-demand methods that move it
 * put its position back. close_parser undoes the setup, and on a reload keeps the document
 * together with the old readers and crypt handlers it may still use.
 */
#include "engine/pdf/pdf_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_security_handlers.h"
#include "engine/pdf/pdf_securityhandler.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

constexpr int32_t header_search_limit = 1024;
constexpr int32_t startxref_search_limit = 4096;
constexpr int32_t max_revisions = 0x4000000;

// Reads "n gen obj" at the parser's position; false unless it is there and n
// matches expected (0 matches any).
bool read_object_header(pdf_syntax_parser& syntax, uint32_t expected, uint32_t& n, uint32_t& gen) {
  // Reading stops at the first mismatch and leaves the position wherever it got to, so callers
  // save and restore it. For "12 0 obj" with expected 12 or 0, n becomes 12 and gen 0.
  bool is_number = false;
  vl_bytestring word = syntax.get_next_word(&is_number);
  if (!is_number) return false;
  n = static_cast<uint32_t>(vl_atoi64(word.c_str()));
  if (expected != 0 && n != expected) return false;
  vl_bytestring gen_word = syntax.get_next_word(&is_number);
  if (!is_number || !syntax.get_keyword().equal("obj")) return false;
  gen = static_cast<uint32_t>(vl_atoi64(gen_word.c_str()));
  return true;
}

// The pairs (object number, offset) at the head of an object stream's data,
// read while data lasts and at most n of them.
void read_object_stream_pairs(const uint8_t* data, uint32_t size, int32_t n, vl_array<uint32_t>& numbers,
                              vl_array<int32_t>& offsets) {
  if (!data || size == 0 || n <= 0) return;
  pdf_simple_memory_reader reader(data, static_cast<int32_t>(size));
  // A parser of its own over the decoded bytes leaves the file parser's position alone. Data
  // starting "11 0 12 15" with n = 2 gives the numbers 11 and 12 and the offsets 0 and 15.
  pdf_syntax_parser syntax;
  if (!syntax.is_valid() || !syntax.attach(&reader, 0, static_cast<int32_t>(size))) return;
  for (int32_t i = 0; i < n; ++i) {
    bool is_number = false;
    vl_bytestring number = syntax.get_next_word(&is_number);
    // A table shorter than n is not an error; the pairs read so far are kept.
    if (!is_number) break;
    vl_bytestring offset = syntax.get_next_word(&is_number);
    if (!is_number) break;
    if (!numbers.add(static_cast<uint32_t>(vl_atoi64(number.c_str()))) ||
        !offsets.add(static_cast<int32_t>(vl_atoi64(offset.c_str())))) {
      break;
    }
  }
}

}  // namespace

// The decoded data of one object stream and its (number, offset) pairs,
// kept for the parser's life: loading every member of a stream reads the
// pair table once, not once per member.
struct pdf_parser::object_stream_entry {
  pdf_stream_acc acc;
  vl_array<uint32_t> numbers;
  vl_array<int32_t> positions;
  // Positions count from here, not from the start of the data: a member begins at first +
  // positions[i].
  int32_t first = 0;
  // The position in `numbers` of `objnum`, or -1.
  int32_t find(uint32_t objnum) const {
    // If a number is listed twice, the first entry wins.
    for (int32_t i = 0; i < numbers.get_size(); ++i)
      if (numbers[i] == objnum) return i;
    return -1;
  }
};

pdf_parser::pdf_parser() {
  (void)object_streams.init_hash_table(17);
}

pdf_parser::~pdf_parser() {
  close_parser(false);
  password.release();
}

uint8_t pdf_parser::get_xref_entry_type(uint32_t objnum) const {
  // Checked against this array's own length, because ensure_entries grows the three tables one
  // after another and a failed allocation can leave them unequal. A number past the end reads as
  // 0.
  return objnum < static_cast<uint32_t>(types.get_size()) ? types[static_cast<int32_t>(objnum)] : 0;
}

int32_t pdf_parser::get_xref_offset(uint32_t objnum) const {
  return objnum < static_cast<uint32_t>(offsets.get_size()) ? offsets[static_cast<int32_t>(objnum)] : 0;
}

uint16_t pdf_parser::get_generation(uint32_t objnum) const {
  return objnum < static_cast<uint32_t>(generations.get_size()) ? generations[static_cast<int32_t>(objnum)] : 0;
}

uint32_t pdf_parser::get_permissions() const {
  return security_handler ? security_handler->get_permissions() : 0xFFFFFFFFu;
}

void pdf_parser::add_sorted_offset(int32_t offset) {
  // Duplicates go at sort time; appending stays O(1) on large tables.
  (void)sorted_offsets.add(offset);
  // Makes the next find_sorted_offset sort again before it searches.
  sorted = false;
}

void pdf_parser::sort_offsets() {
  int32_t* begin = sorted_offsets.begin();
  int32_t* end = sorted_offsets.end();
  std::sort(begin, end);
  // unique only drops neighbouring duplicates, so the sort has to come first. The offsets 300,
  // 100, 300 become 100, 300 and the leftover tail is cut off.
  int32_t* last = std::unique(begin, end);
  sorted_offsets.remove_at(static_cast<int32_t>(last - begin), static_cast<int32_t>(end - last));
  sorted = true;
}

int32_t pdf_parser::find_sorted_offset(int32_t offset) const {
  // Sorting is put off until the first lookup, hence the cast in a const method. The index
  // returned holds only until offsets are added and sorted again.
  if (!sorted) const_cast<pdf_parser*>(this)->sort_offsets();
  const int32_t* begin = sorted_offsets.begin();
  const int32_t* end = sorted_offsets.end();
  const int32_t* it = std::lower_bound(begin, end, offset);
  return it != end && *it == offset ? static_cast<int32_t>(it - begin) : -1;
}

bool pdf_parser::ensure_entries(int32_t count) {
  if (count <= 0) return true;
  // The tables only grow here, so entries filled by an earlier section keep their places.
  if (offsets.get_size() < count && !offsets.set_size(count)) return false;
  if (types.get_size() < count && !types.set_size(count)) return false;
  if (generations.get_size() < count && !generations.set_size(count)) return false;
  return true;
}

void pdf_parser::release_trailer() {
  // Only a direct trailer is destroyed here; one that is an indirect object is merely let go.
  if (trailer && pdf_object::is_direct(trailer)) pdf_object::destroy(trailer);
  trailer = nullptr;
}

void pdf_parser::release_handlers() {
  // Streams already loaded keep a pointer to the crypt handler; it goes with
  // the document instead of now.
  if (syntax.crypt_handler) {
    // With a document alive the handler is parked in the retired list; without one, or if the list
    // cannot grow, it is destroyed at once. close_parser empties that list when no document is
    // left.
    if (!document || !retired_crypt_handlers.add(syntax.crypt_handler)) syntax.crypt_handler->destroy(1);
    syntax.crypt_handler = nullptr;
  }
  if (security_handler) security_handler->destroy(1);
  security_handler = nullptr;
  // Borrowed from the trailer or from an object of the document, so it is cleared and not
  // destroyed.
  encrypt_dict = nullptr;
}

void pdf_parser::reset_object_stream_map(uint32_t buckets) {
  vl_map_position position = object_streams.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    object_streams.get_next_assoc(position, key, value);
    // The map holds plain pointers, so the entries must be deleted one by one before remove_all
    // forgets them.
    vl_delete(static_cast<object_stream_entry*>(value));
  }
  object_streams.remove_all();
  (void)object_streams.init_hash_table(buckets);
}

void pdf_parser::close_parser(bool reload) {
  generation_in_use = false;
  error_message = vl_bytestring();
  repair_scan_used = false;
  if (!reload) {
    // The document goes first, while the reader and crypt handler its streams may use still exist.
    // With document null, release_handlers below then destroys the crypt handler instead of
    // retiring it.
    vl_delete(document);
    document = nullptr;
  }
  release_trailer();
  release_handlers();
  if (owns_reader && syntax.file_reader) {
    // A kept document's streams may still read from the old reader.
    if (!(reload && document && retired_readers.add(syntax.file_reader))) syntax.file_reader->destroy(1);
  }
  // Cleared even when the reader is not owned, so a caller that wants to go on using it must hold
  // its own pointer, as reload_file does.
  syntax.file_reader = nullptr;
  // Nothing can read through the retired readers and handlers once the document is gone, so this
  // is the point where they are freed.
  if (!document) {
    for (vli_stream_reader* reader : retired_readers) reader->destroy(1);
    retired_readers.remove_all();
    for (pdf_crypthandler* crypt : retired_crypt_handlers) crypt->destroy(1);
    retired_crypt_handlers.remove_all();
  }
  // Passing the current table size keeps the number of buckets as it was.
  reset_object_stream_map(object_streams.table_size);
  sorted_offsets.remove_all();
  offsets.remove_all();
  types.remove_all();
  generations.remove_all();
  for (pdf_object_dictionary* old : older_trailers) {
    if (pdf_object::is_direct(old)) pdf_object::destroy(old);
  }
  older_trailers.remove_all();
  loading_object_streams.remove_all();
  syntax.metadata_objnum = 0;
  sorted = false;
}

int32_t pdf_parser::start_parse(vli_stream_reader* reader, bool reload) {
  // Without this, close_parser would destroy or retire the very reader that is about to be parsed.
  // Ownership is taken back a few lines below.
  if (reader && reader == syntax.file_reader) owns_reader = false;  // re-parse over the bound reader
  close_parser(reload);
  for (int32_t i = 0; i < retired_readers.get_size(); ++i) {
    // A reader that comes back into use must leave the retired list, or it would be destroyed both
    // from there and as the current reader.
    if (retired_readers[i] == reader) {
      retired_readers.remove_at(i);
      break;
    }
  }
  xref_stream = false;
  last_xref_offset = 0;
  owns_reader = true;
  if (!reader) return pdf_parse_format_error;
  // From here on the parser owns the reader, whatever the result.
  syntax.file_reader = reader;
  if (!syntax.is_valid()) return pdf_parse_format_error;

  int32_t header = -1;
  // The header need not stand at byte 0; its first byte may lie anywhere up to and including the
  // search limit. A failed read means the file ended, which stops the search early.
  for (int32_t at = 0; at <= header_search_limit; ++at) {
    uint8_t bytes[4];
    if (!reader->read_block(at, bytes, 4)) break;
    if (std::memcmp(bytes, "%PDF", 4) == 0) {
      header = at;
      break;
    }
  }
  if (header < 0) return pdf_parse_format_error;

  (void)syntax.attach(reader, header, reader->get_size());
  uint8_t major = 0;
  uint8_t minor = 0;
  (void)syntax.get_char_at(5, major);
  (void)syntax.get_char_at(7, minor);
  // In "%PDF-1.7" the digits stand at positions 5 and 7, which gives 1 * 10 + 7 = 17.
  file_version = (major - '0') * 10 + (minor - '0');

  // A reload keeps the existing document object, so pointers to it stay valid; one is created only
  // when there is none.
  if (!reload || !document) {
    document = vl_new<pdf_document>(this);
    if (!document) return pdf_parse_format_error;
    if (!document->is_valid()) {
      vl_delete(document);
      document = nullptr;
      return pdf_parse_format_error;
    }
  }

  // While the cross-reference is found or repaired and decryption set up,
  // a number that fails may load a moment later.
  document->set_failure_memory(false);
  bool repaired = false;
  // "startxref" has 9 letters, so this is the last place where the word could begin. Positions
  // count from the header, hence the subtraction: a length of 1000 with the header at 10 gives
  // 981.
  syntax.set_position(syntax.file_length - header - 9);
  if (syntax.search_word("startxref", false, startxref_search_limit)) {
    // The word's own position joins the offsets as a boundary, so that get_indirect_binary can
    // find an end for an object with no other known offset after it.
    add_sorted_offset(syntax.get_position());
    (void)syntax.get_keyword();
    bool is_number = false;
    vl_bytestring word = syntax.get_next_word(&is_number);
    if (!is_number) return pdf_parse_format_error;
    last_xref_offset = static_cast<int32_t>(vl_atoi64(word.c_str()));
    // The loaders are tried in turn and the first success ends the chain; the repair scan runs
    // only when each of them has failed.
    if (!load_all_xref_tables(last_xref_offset) && !load_all_xref_streams(last_xref_offset) &&
        !load_xref_chain_from_table(last_xref_offset)) {
      (void)rebuild_xref();
      repaired = true;
      last_xref_offset = 0;
    }
  } else {
    (void)rebuild_xref();
    repaired = true;
  }

  // Must come before load_doc, which needs decryption in place to read the objects of an encrypted
  // file.
  int32_t code = set_security_handler();
  if (code != 0) return code;
  document->load_doc();
  // The tables can load without error and still point to the wrong places, which shows up as a
  // missing root or no pages. The repair scan then gets one try, unless it was already the source
  // of the tables. After it only a missing root is fatal; a page count of 0 is let through.
  if (!document->get_root() || document->get_page_count() == 0) {
    if (repaired) return pdf_parse_format_error;
    release_handlers();
    (void)rebuild_xref();
    code = set_security_handler();
    if (code != 0) return code;
    document->load_doc();
    if (!document->get_root()) return pdf_parse_format_error;
  }
  sort_offsets();
  // The document may have found a root although the trailer's "Root" is not a reference. Callers
  // rely on a root number, so the scan is run once more to get one.
  if (get_root_objnum() == 0) {
    release_handlers();
    (void)rebuild_xref();
    sort_offsets();
    if (get_root_objnum() == 0) return pdf_parse_format_error;
    code = set_security_handler();
    if (code != 0) return code;
  }
  // From here on the cross-reference and decryption stay as they are: a
  // number that fails to parse now fails every time.
  document->set_failure_memory(true);
  if (reload) document->reload_stream_positions();

  // The metadata stream is stored in the clear only when the handler says
  // so ("EncryptMetadata" false).
  if (security_handler && !security_handler->is_metadata_encrypted()) {
    // Only a "Metadata" entry that is a reference has an object number to exempt; close_parser
    // sets the number back to 0.
    pdf_object_reference* metadata =
        pdf_as_reference(pdf_object_dictionary::get_element(document->get_root(), "Metadata"));
    if (metadata) syntax.metadata_objnum = metadata->ref_objnum;
  }
  return pdf_parse_success;
}

bool pdf_parser::reload_file(const vl_widestring& path, bool reparse) {
  vli_stream_reader* reader = syntax.file_reader;
  if (!reader) return false;
  if (!reader->reopen_w(path.c_str(), 0)) return false;
  // The reopened file may differ in length, and the bytes buffered from the old one are stale, so
  // both are renewed before anything is read.
  syntax.file_length = reader->get_size();
  syntax.window_filled = 0;
  if (!reparse) return true;
  // Keeps close_parser from retiring the reader, which is the same object as before and is handed
  // straight back to start_parse. That call makes it owned again.
  owns_reader = false;
  close_parser(true);
  return start_parse(reader, true) == pdf_parse_success;
}

int32_t pdf_parser::set_security_handler() {
  // Also ensures that no crypt handler is installed while the "Encrypt" dictionary is loaded; its
  // strings are not themselves encrypted.
  release_handlers();
  if (!trailer) return pdf_parse_format_error;
  pdf_object* encrypt = pdf_object_dictionary::get_element(trailer, "Encrypt");
  pdf_object_dictionary* dict = pdf_as_dictionary(encrypt);
  if (pdf_object_reference* ref = pdf_as_reference(encrypt)) {
    pdf_object* target = document ? document->get_indirect_object(ref->ref_objnum) : nullptr;
    // One further reference is followed, but no more, so a chain that loops cannot hang the
    // parser.
    if (pdf_object_reference* again = pdf_as_reference(target)) {
      target = document->get_indirect_object(again->ref_objnum);
    }
    if (target && (target->type == pdf_type_dictionary || target->type == pdf_type_stream)) {
      dict = pdf_object::get_dict(target);
    }
  }
  // No usable "Encrypt" entry means a plain file: success with no handler installed.
  if (!dict) return pdf_parse_success;

  vl_bytestring name = pdf_object_dictionary::get_string(dict, "Filter");
  pdf_securityhandler* handler = nullptr;
  // The code returned when no handler can be made or its on_init refuses. Each branch sets the
  // cause that fits: password for "Standard", certificate for "Adobe.PubSec", and the general
  // handler error for others.
  int32_t failure = pdf_parse_handler_error;
  if (name.equal("Standard")) {
    const int32_t revision = pdf_object_dictionary::get_integer(dict, "R");
    if (revision >= 6) {
      char text[64];
      std::snprintf(text, sizeof text, "unsupported security handler revision %d", static_cast<int>(revision));
      error_message = vl_bytestring_view(text);
      return pdf_parse_unsupported_revision;
    }
    handler = pdf_create_standard_security_handler();
    failure = pdf_parse_password_error;
  } else if (name.equal("Adobe.PubSec")) {
    handler = pdf_create_pubkey_security_handler();
    failure = pdf_parse_certificate_error;
  } else if (g_vl_context && g_vl_context->pdf_modules) {
    pdf_module_mgr* modules = g_vl_context->pdf_modules;
    handler = modules->create_security_handler(name.c_str());
    if (!handler && modules->handler_loader_hook) {
      // The hook gets a chance to make the named handler available, so creation is tried a second
      // time after it.
      modules->handler_loader_hook(name.c_str());
      handler = modules->create_security_handler(name.c_str());
    }
  }
  if (!handler) return failure;
  if (!handler->on_init(this, dict)) {
    handler->destroy(1);
    return failure;
  }
  // Stored before the crypt handler is made. If that step fails the security handler stays
  // installed, and the next release_handlers destroys it.
  security_handler = handler;
  encrypt_dict = dict;
  pdf_crypthandler* crypt = handler->create_crypt_handler();
  if (!crypt) return pdf_parse_handler_error;
  if (!crypt->init(dict, handler)) {
    crypt->destroy(1);
    return pdf_parse_handler_error;
  }
  syntax.crypt_handler = crypt;
  return pdf_parse_success;
}

pdf_object* pdf_parser::parse_indirect_object(pdf_indirect_objects* holder, uint32_t objnum,
                                              pdf_parse_context* context) {
  if (objnum >= static_cast<uint32_t>(offsets.get_size())) return nullptr;
  const auto index = static_cast<int32_t>(objnum);
  const uint8_t type = get_xref_entry_type(objnum);
  if (type == pdf_xref_in_file || type == pdf_xref_object_stream) {
    // Offsets count from the header's "%", so 0 is the header itself and cannot be the place of an
    // object.
    if (offsets[index] == 0) return nullptr;
    return parse_indirect_object_at(holder, offsets[index], objnum, context, nullptr);
  }
  if (type != pdf_xref_in_object_stream) return nullptr;
  // For this type the offsets entry is not a position but the number of the object stream holding
  // the object.
  object_stream_entry* entry = get_object_stream_entry(static_cast<uint32_t>(offsets[index]));
  if (!entry) return nullptr;
  pdf_stream_acc* acc = &entry->acc;
  const int32_t i = entry->find(objnum);
  if (i < 0) return nullptr;
  // Added in 64 bits so that large values from the file cannot overflow before the range check.
  // With first = 20 and a position of 15 the member starts at byte 35.
  const int64_t at = int64_t{entry->first} + entry->positions[i];
  if (at < 0 || at >= acc->get_size()) return nullptr;
  pdf_simple_memory_reader reader(acc->get_data(), static_cast<int32_t>(acc->get_size()));
  // This parser gets no crypt handler: the object stream was encrypted as a whole, and strings
  // inside it are not encrypted again.
  pdf_syntax_parser member;
  if (!member.is_valid() || !member.attach(&reader, 0, static_cast<int32_t>(acc->get_size()))) return nullptr;
  // A member may not refer to file data: the reader above is gone soon.
  member.file_backed = false;
  member.set_position(static_cast<int32_t>(at));
  return member.get_object(holder, 0, 0, 0, context);
}

pdf_object* pdf_parser::parse_indirect_object_at(pdf_indirect_objects* holder, int32_t offset, uint32_t expected,
                                                 pdf_parse_context* context, uint32_t* out_objnum) {
  // An object can be loaded while another is still being parsed, for instance to resolve a
  // stream's length. Restoring the position lets the outer parse go on where it stopped.
  const int32_t saved = syntax.get_position();
  pdf_object* object = nullptr;
  syntax.set_position(offset);
  uint32_t n = 0;
  uint32_t gen = 0;
  if (read_object_header(syntax, expected, n, gen)) {
    object = syntax.get_object(holder, expected, gen, 0, context);
    // Set once the header matches, even if the object behind it fails to parse; on a header
    // mismatch it is left untouched.
    if (out_objnum) *out_objnum = n;
  }
  syntax.set_position(saved);
  return object;
}

pdf_object* pdf_parser::parse_indirect_object_at_strict(pdf_indirect_objects* holder, int32_t offset,
                                                        uint32_t expected, int32_t* out_end) {
  const int32_t saved = syntax.get_position();
  pdf_object* object = nullptr;
  syntax.set_position(offset);
  uint32_t n = 0;
  uint32_t gen = 0;
  if (read_object_header(syntax, expected, n, gen)) {
    object = syntax.get_object_strict(holder, expected, gen);
    // Has to be read before the saved position is restored below.
    if (out_end) *out_end = syntax.get_position();
  }
  syntax.set_position(saved);
  return object;
}

pdf_stream_acc* pdf_parser::get_object_stream(uint32_t objnum) {
  object_stream_entry* entry = get_object_stream_entry(objnum);
  return entry ? &entry->acc : nullptr;
}

pdf_parser::object_stream_entry* pdf_parser::get_object_stream_entry(uint32_t objnum) {
  void* value = nullptr;
  // A hit returns the entry owned by the map, so callers must not delete it; it lives until
  // close_parser.
  if (object_streams.lookup(pdf_indirect_objects::key_of(objnum), value)) return static_cast<object_stream_entry*>(value);
  if (!document) return nullptr;
  // An object stream inside an object stream, or one already being loaded
  // on this call chain, would recurse.
  if (get_xref_entry_type(objnum) == pdf_xref_in_object_stream) return nullptr;
  // Loading a stream can call back into this method, for example when its length is itself stored
  // in an object stream. A number already on the list means the chain has come round to itself, so
  // the lookup fails instead of recursing without end.
  for (uint32_t loading : loading_object_streams)
    if (loading == objnum) return nullptr;
  if (!loading_object_streams.add(objnum)) return nullptr;
  pdf_object* object = document->get_indirect_object(objnum);
  object_stream_entry* entry = nullptr;
  if (pdf_object_stream* stream = pdf_as_stream(object)) {
    // An object that is not a stream leaves entry null and is not entered in the map, so a later
    // call tries again.
    entry = vl_new<object_stream_entry>();
    if (entry) {
      entry->acc.load_all_data(stream);
      const pdf_object_dictionary* dict = pdf_object::get_dict(entry->acc.get_stream());
      entry->first = pdf_object_dictionary::get_integer(dict, "First");
      read_object_stream_pairs(entry->acc.get_data(), entry->acc.get_size(), pdf_object_dictionary::get_integer(dict, "N"),
                               entry->numbers, entry->positions);
      if (!object_streams.set_at(pdf_indirect_objects::key_of(objnum), entry)) {
        vl_delete(entry);
        entry = nullptr;
      }
    }
  }
  (void)loading_object_streams.set_size(loading_object_streams.get_size() - 1);
  // The number dropped above is this call's own, since nested calls have already removed theirs.
  return entry;
}

int32_t pdf_parser::get_object_offset(uint32_t objnum) const {
  if (objnum >= static_cast<uint32_t>(offsets.get_size())) return 0;
  const uint8_t type = get_xref_entry_type(objnum);
  const int32_t offset = offsets[static_cast<int32_t>(objnum)];
  if (type == pdf_xref_in_file || type == pdf_xref_object_stream) return offset;
  // An object inside a stream has no file position of its own, so the position of its container is
  // given: if object 12 lies in stream 5, the result is offsets[5].
  if (type == pdf_xref_in_object_stream) {
    if (offset < 0 || offset >= offsets.get_size()) return 0;
    return offsets[offset];
  }
  return 0;
}

void pdf_parser::get_indirect_binary(uint32_t objnum, uint8_t*& buffer, uint32_t& size) {
  buffer = nullptr;
  size = 0;
  if (objnum >= static_cast<uint32_t>(offsets.get_size())) return;
  const uint8_t type = get_xref_entry_type(objnum);
  const int32_t offset = offsets[static_cast<int32_t>(objnum)];
  int64_t from = 0;
  int64_t to = 0;
  const uint8_t* source = nullptr;
  if (type == pdf_xref_in_object_stream) {
    object_stream_entry* entry = get_object_stream_entry(static_cast<uint32_t>(offset));
    if (!entry) return;
    pdf_stream_acc* acc = &entry->acc;
    const int32_t first = entry->first;
    const vl_array<uint32_t>& numbers = entry->numbers;
    const vl_array<int32_t>& positions = entry->positions;
    const int32_t i = entry->find(objnum);
    if (i < 0) return;
    from = int64_t{first} + positions[i];
    // A member runs up to the next one in the table, and the last runs to the end of the data.
    // With first = 20 and positions 0 and 15, the first member is bytes 20 to 34. If the table is
    // not in ascending order the range comes out empty and nothing is returned.
    to = i + 1 < numbers.get_size() ? int64_t{first} + positions[i + 1] : int64_t{acc->get_size()};
    if (from < 0 || to <= from || to > acc->get_size()) return;
    source = acc->get_data();
  } else if (type == pdf_xref_in_file || type == pdf_xref_object_stream) {
    if (offset == 0) return;
    const int32_t at = find_sorted_offset(offset);
    // The stored bytes end where the next known offset begins: with offsets 100 and 250 the object
    // at 100 yields 150 bytes, including any filler between the two. Without a following offset
    // there is no end, so nothing is returned.
    if (at < 0 || at + 1 >= sorted_offsets.get_size()) return;
    from = offset;
    to = sorted_offsets[at + 1];
  } else {
    return;
  }
  const auto length = static_cast<uint32_t>(to - from);
  auto* bytes = static_cast<uint8_t*>(vl_alloc(length));
  if (!bytes) return;
  if (source) {
    std::memcpy(bytes, source + from, length);
  } else if (!syntax.file_reader ||
             !syntax.file_reader->read_block(static_cast<int32_t>(syntax.header_offset + from), bytes,
                                             static_cast<int32_t>(length))) {
    vl_free(bytes);
    return;
  }
  // The outputs are set only now, so each failure above leaves a null buffer and size 0.
  buffer = bytes;
  size = length;
}

bool pdf_parser::list_objects_in_range(vl_array<uint32_t>& objnums, vl_array<int32_t>& positions, int32_t start,
                                       int32_t length) {
  if (start < 0 || start > syntax.file_length) return false;
  // A negative length counts as an empty range, and the 64-bit sum cannot overflow before it is
  // cut to the file length.
  const int64_t end = std::min<int64_t>(int64_t{start} + std::max(length, 0), syntax.file_length);
  const int32_t saved = syntax.get_position();
  // start is a position in the file while the parser counts from the header, so the header offset
  // is taken off here and added back to each reported position.
  syntax.set_position(start - syntax.header_offset);
  while (int64_t{syntax.header_offset} + syntax.get_position() < end) {
    bool is_number = false;
    vl_bytestring word = syntax.get_next_word(&is_number);
    if (word.is_empty()) break;
    if (!is_number) continue;
    const int32_t after_number = syntax.get_position();
    const int32_t number_start = after_number - word.get_length();
    (void)syntax.get_next_word(&is_number);
    if (!is_number || syntax.comment_seen) {
      syntax.set_position(after_number);
      continue;
    }
    if (!syntax.get_keyword().equal("obj")) {
      // Only the first number is given up, since the second may begin the real header. In "7 12 0
      // obj" the try at 7 fails, reading resumes at 12, and object 12 is found.
      syntax.set_position(after_number);
      continue;
    }
    if (!objnums.add(static_cast<uint32_t>(vl_atoi64(word.c_str()))) ||
        !positions.add(syntax.header_offset + number_start)) {
      break;
    }
  }
  syntax.set_position(saved);
  return true;
}

void pdf_parser::get_revision_offsets(vl_array<int32_t>& out) {
  if (!trailer || !syntax.file_reader) return;
  vl_array<int32_t> list;
  if (!list.add(last_xref_offset)) return;
  auto prev_of = [](const pdf_object_dictionary* dict) -> int32_t {
    pdf_object* prev = pdf_object_dictionary::get_element_value(dict, "Prev");
    return prev && prev->type == pdf_type_number ? pdf_object::get_integer(prev) : 0;
  };
  const int32_t p = prev_of(trailer);
  if (p != 0) {
    // The list is kept strictly falling, newest first. From 9000 with "Prev" 5000 it becomes 9000,
    // 5000. An offset that is not smaller replaces the last entry instead: 500 with "Prev" 8000
    // leaves just 8000, as in a linearized file, whose two sections belong to one revision.
    if (p < list[0]) {
      (void)list.add(p);
    } else {
      list[0] = p;
    }
  }
  for (pdf_object_dictionary* old : older_trailers) {
    const int32_t q = prev_of(old);
    // No "Prev" means the oldest section has been reached.
    if (q == 0) break;
    if (list.get_size() >= max_revisions) break;
    if (list[list.get_size() - 1] > q) {
      if (!list.add(q)) break;
    } else {
      list[list.get_size() - 1] = q;
    }
  }
  // A second parser does the searching, so the shared one keeps its position.
  pdf_syntax_parser scan;
  if (!scan.is_valid() || !scan.attach(syntax.file_reader, 0, syntax.file_length)) return;
  for (int32_t value : list) {
    scan.set_position(value);
    // A revision ends just after the first "%%EOF" that follows its "startxref"; the 5 added below
    // is the length of that marker. An entry lacking either word adds nothing, so the result can
    // be shorter than the list.
    if (!scan.search_word("startxref", true)) continue;
    if (!scan.search_word("%%EOF", true)) continue;
    (void)out.add(scan.get_position() + 5);
  }
}

uint32_t pdf_parser::get_root_objnum() const {
  pdf_object_reference* root = pdf_as_reference(pdf_object_dictionary::get_element(trailer, "Root"));
  // 0 stands for a "Root" that is absent or not a reference, which start_parse takes as a sign
  // that the trailer needs repair.
  return root ? root->ref_objnum : 0;
}

pdf_object_array* pdf_parser::get_id_array() {
  pdf_object* id = pdf_object_dictionary::get_element(trailer, "ID");
  if (pdf_object_reference* ref = pdf_as_reference(id)) {
    pdf_object* parsed = parse_indirect_object(document, ref->ref_objnum, nullptr);
    if (!parsed) return nullptr;
    // The parsed object takes the place of the reference in the trailer, so later calls find it
    // there directly and do not parse it again.
    if (!pdf_object_dictionary::set_at(trailer, "ID", parsed)) return nullptr;
    id = parsed;
  }
  return pdf_as_array(id);
}
