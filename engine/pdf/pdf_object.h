// The in-memory model of PDF objects: nine kinds of plain record sharing one
// head, behaviour chosen by the kind field (no virtual functions).
//
// Ownership. Every object and buffer lives in engine memory. An object is
// direct (object number 0, owned by the array, dictionary or stream holding
// it) or indirect (registered in a pdf_indirect_objects holder, which owns
// and destroys it). Containers reach indirect objects through reference
// objects; every accessor follows references transparently. A container
// destroys only its direct members (pdf_object::release).
//
// Every operation is a static function that accepts a null object and then
// does nothing or gives the neutral result (0, 0.0, empty, null).
//
// Modified marks. Every mutator marks the topmost object of the parent chain
// (pdf_object::set_modified); the holder clears the mark when it loads an
// object and sets it when it registers a new one. The writer saves only
// marked objects in an incremental update.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "engine/base/vl_matrix.h"

class pdf_indirect_objects;
class pdf_crypthandler;
class vli_stream_reader;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_object_stream;

enum pdf_object_type : int32_t {
  pdf_type_invalid = 0,
  pdf_type_boolean = 1,
  pdf_type_number = 2,
  pdf_type_string = 3,
  pdf_type_name = 4,
  pdf_type_array = 5,
  pdf_type_dictionary = 6,
  pdf_type_stream = 7,
  pdf_type_null = 8,
  pdf_type_reference = 9,
};

// An object number that marks a deleted object: the holder's lookup gives null.
inline constexpr uint32_t pdf_deleted_objnum = 0xFFFFFFFFu;

struct pdf_object {
  int32_t type = pdf_type_invalid;
  uint32_t objnum = 0;  // 0: direct
  int32_t modified = 0;
  pdf_object* parent = nullptr;  // containing array, dictionary or stream

  // Own type; for a reference the type of its target (the registered object,
  // else a type-only parse), 0 when absent.
  static int32_t get_type(const pdf_object* object);
  // A reference followed once; anything else as it is.
  static pdf_object* get_direct(const pdf_object* object);
  // Boolean: its value; integer: itself; real: truncated toward zero and
  // saturated to the 32-bit range (NaN gives 0); reference: followed without
  // stream data; else 0.
  static int32_t get_integer(const pdf_object* object);
  static float get_number(const pdf_object* object);
  // "true"/"false", integer or real text, string or name bytes (shared).
  static vl_bytestring get_string(const pdf_object* object);
  // Strings and names decoded from PDF text encoding; a stream's decoded data
  // decoded the same way.
  static vl_widestring get_unicode_text(const pdf_object* object);
  static void set_unicode_text(pdf_object* object, vl_widestring_view text);
  static pdf_object_array* get_array(const pdf_object* object);
  // A dictionary, or a stream's dictionary.
  static pdf_object_dictionary* get_dict(const pdf_object* object);

  // Structural equality: numbers compare flag and stored value (1 and 1.0
  // differ), strings by bytes, references by number (holders ignored) and a
  // reference equals its target; streams only when both hold equal data in
  // memory.
  static bool is_identical(const pdf_object* a, const pdf_object* b);
  // A new direct object. Without follow, references are copied (same holder
  // and number). With follow they are replaced by copies of their targets,
  // each target copied once, in time and memory linear in what is reached:
  // - with a destination holder, a target reached more than once (shared,
  //   or on a cycle) becomes one new indirect object of the destination,
  //   and every place that reached it refers to that copy, so sharing and
  //   cycles survive the copy. A tree of references (every target reached
  //   once) is copied inline and registers nothing;
  // - without one, a target met again (a cycle, or a second path to it)
  //   stays a reference to the object where it is.
  // Past 64 references deep a target is treated as met again (inline copies
  // stop nesting). Absent targets are dropped from dictionaries and read as
  // null in arrays. Streams become memory streams holding their raw
  // (decrypted, unfiltered) data. Null when no memory; nothing is then
  // registered.
  static pdf_object* clone(const pdf_object* object, bool follow_references,
                           pdf_indirect_objects* destination = nullptr);

  static void set_modified(pdf_object* object);
  // Destroys direct objects (number 0); indirect ones are left to their holder.
  static void release(pdf_object* object);
  static void destroy(pdf_object* object);
  // True when the object is direct and has no parent.
  static bool is_direct(const pdf_object* object) { return object && object->objnum == 0; }
};

// While one lives, pdf_object::set_modified on its thread notes every
// numbered object it marks for the first time, and the holder every object
// it gives a new number: the objects a piece of work changed, told apart
// from those already changed before it. The innermost recorder of a thread
// takes the notes and gives the thread back to the outer one when it ends.
class pdf_change_recorder {
 public:
  pdf_change_recorder();
  ~pdf_change_recorder();
  pdf_change_recorder(const pdf_change_recorder&) = delete;
  pdf_change_recorder& operator=(const pdf_change_recorder&) = delete;

  // The numbers noted, in the order noted.
  const vl_array<uint32_t>& numbers() const { return noted; }
  // False when a number could not be kept (no memory): the notes then miss some.
  bool complete() const { return !lost; }
  // Notes objnum with the thread's recorder, if any (0 is never noted).
  static void note(uint32_t objnum);

 private:
  vl_array<uint32_t> noted;
  bool lost = false;
  pdf_change_recorder* outer = nullptr;
};

struct pdf_object_boolean : pdf_object {
  int32_t value = 0;
  explicit pdf_object_boolean(bool v) : value(v ? 1 : 0) { type = pdf_type_boolean; }
};

struct pdf_object_number : pdf_object {
  int32_t is_integer = 1;
  union {
    int32_t integer;
    float real;
  };
  explicit pdf_object_number(int32_t v) : integer(v) { type = pdf_type_number; }
  explicit pdf_object_number(float v) : is_integer(0), real(v) { type = pdf_type_number; }
};

struct pdf_object_string : pdf_object {
  vl_bytestring bytes;  // in PDF text encoding for text strings
  int32_t hex = 0;      // 1: written as <hex>, 0: as (literal)

  // Shares the bytes (copied when the given string is locked).
  pdf_object_string(const vl_bytestring& value, bool hex_flag) : bytes(value), hex(hex_flag ? 1 : 0) {
    type = pdf_type_string;
  }
  // A literal string holding pdf_encode_text of the text; null when no memory.
  static pdf_object_string* create_from_unicode(vl_widestring_view text);
};

struct pdf_object_name : pdf_object {
  vl_bytestring name;  // decoded, no "/"

  // A copy of NUL-terminated text (null or empty: empty name).
  explicit pdf_object_name(const char* text);
  // Shares the bytes (copied when the string is locked).
  explicit pdf_object_name(const vl_bytestring& value) : name(value) { type = pdf_type_name; }
  // In-place construction at place (sizeof(pdf_object_name) bytes).
  static pdf_object_name* from_bytestring(void* place, const vl_bytestring& value);
};

struct pdf_object_array : pdf_object {
  vl_array<pdf_object*> elements;

  pdf_object_array() { type = pdf_type_array; }

  static int32_t get_count(const pdf_object_array* array);
  // The element as stored (references not followed); null outside the range.
  static pdf_object* get_element(const pdf_object_array* array, int32_t index);
  // The element followed; null outside the range.
  static pdf_object* get_element_value(const pdf_object_array* array, int32_t index);
  static int32_t get_integer(const pdf_object_array* array, int32_t index);
  static float get_number(const pdf_object_array* array, int32_t index);
  static vl_bytestring get_string(const pdf_object_array* array, int32_t index);
  static pdf_object_dictionary* get_dict(const pdf_object_array* array, int32_t index);
  // Exactly four elements: left, bottom, right, top as written (no
  // reordering); otherwise all zero.
  static vl_float_rect get_rect(const pdf_object_array* array);
  // Exactly six elements a..f; otherwise the identity.
  static vl_matrix get_matrix(const pdf_object_array* array);

  // Append a new object with the array as parent and mark modified; false
  // when no memory.
  static bool add_integer(pdf_object_array* array, int32_t value);
  static bool add_number(pdf_object_array* array, float value);
  static bool add_string(pdf_object_array* array, const vl_bytestring& value, bool hex = false);
  static bool add_name(pdf_object_array* array, const vl_bytestring& value);
  static bool add_reference(pdf_object_array* array, pdf_indirect_objects* holder, uint32_t objnum);
  // Appends a direct object (taking it over) with the array as parent and
  // marks modified; on failure the object is released.
  static bool add_object(pdf_object_array* array, pdf_object* object);
  // The writer's form: a direct object is appended itself, an indirect one as
  // a new reference in holder; no parent is set and nothing is marked.
  static bool add(pdf_object_array* array, pdf_object* object, pdf_indirect_objects* holder);
  // Releases the element, closes the gap, marks modified; ignored outside
  // the range.
  static void remove_at(pdf_object_array* array, int32_t index);
};

struct pdf_object_dictionary : pdf_object {
  // Entries kept inside the dictionary itself before the map's segments take
  // the rest: a small dictionary is one allocation, and a lookup in it reads
  // the memory the dictionary is in.
  static constexpr int32_t inline_entries = 4;

  vl_compact_string_map map;  // key (decoded, no "/") -> pdf_object*
  vl_compact_entry first_entries[inline_entries];

  pdf_object_dictionary() : map(8, 8) {
    type = pdf_type_dictionary;
    map.use_room(first_entries, inline_entries);
  }

  static int32_t get_count(const pdf_object_dictionary* dict);
  // The value as stored (not followed), or null.
  static pdf_object* get_element(const pdf_object_dictionary* dict, vl_bytestring_view key);
  // The value followed, or null.
  static pdf_object* get_element_value(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static bool key_exist(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static int32_t get_integer(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static float get_number(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static vl_bytestring get_string(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static vl_widestring get_unicode_text(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static pdf_object_dictionary* get_dict(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static pdf_object_array* get_array(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static vl_float_rect get_rect(const pdf_object_dictionary* dict, vl_bytestring_view key);
  static vl_matrix get_matrix(const pdf_object_dictionary* dict, vl_bytestring_view key);

  // Stores value (taking over a direct one) under key, or removes the key
  // when value is null. The object already stored is a no-op (nothing
  // marked). The old value is released (destroyed when direct); a new value
  // that lives inside the old one is detached from it first. Indirect
  // objects are to be stored as references (set_at_reference). False when no
  // memory (a direct new value is then released).
  static bool set_at(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value);
  static bool set_at_boolean(pdf_object_dictionary* dict, vl_bytestring_view key, bool value);
  static bool set_at_integer(pdf_object_dictionary* dict, vl_bytestring_view key, int32_t value);
  static bool set_at_number(pdf_object_dictionary* dict, vl_bytestring_view key, float value);
  static bool set_at_name(pdf_object_dictionary* dict, vl_bytestring_view key, const vl_bytestring& name);
  static bool set_at_string(pdf_object_dictionary* dict, vl_bytestring_view key, const vl_bytestring& value,
                            bool hex = false);
  static bool set_at_reference(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_indirect_objects* holder,
                               uint32_t objnum);
  // [left bottom right top] / [a b c d e f] of real numbers.
  static bool set_at_rect(pdf_object_dictionary* dict, vl_bytestring_view key, const vl_float_rect& rect);
  static bool set_at_matrix(pdf_object_dictionary* dict, vl_bytestring_view key, const vl_matrix& matrix);
  static bool remove_at(pdf_object_dictionary* dict, vl_bytestring_view key) { return set_at(dict, key, nullptr); }

  // Equal key counts and identical values (not followed first) per key.
  static bool is_identical(const pdf_object_dictionary* a, const pdf_object_dictionary* b);

  // Iteration in insertion order: position 0 ends.
  static int32_t get_start_position(const pdf_object_dictionary* dict);
  static void get_next(const pdf_object_dictionary* dict, int32_t& position, vl_bytestring_view& key,
                       pdf_object*& value);
};

// Data states: in memory (generation -1, buffer owned), in the file
// (generation >= 0, reader and offset), none (generation 0, nothing, length 0).
struct pdf_object_stream : pdf_object {
  pdf_object_dictionary* dict = nullptr;  // owned when direct
  int32_t data_length = 0;                // bytes stored (before decoding)
  int32_t generation = 0;                 // -1: memory buffer
  uint8_t* data_buffer = nullptr;         // generation -1
  vli_stream_reader* file_reader = nullptr;  // generation >= 0, not owned
  int32_t file_offset = 0;                   // where the data starts in the file
  pdf_crypthandler* crypt_handler = nullptr;  // decrypts file data on load, not owned

  pdf_object_stream() { type = pdf_type_stream; }
  // Data that stays in the file; sets "Length" when the dictionary lacks it.
  pdf_object_stream(vli_stream_reader* reader, pdf_crypthandler* crypt, int32_t offset, int32_t length,
                    pdf_object_dictionary* dictionary, int32_t gen);

  bool is_memory_based() const { return generation == -1; }

  // Drops the data (buffer freed, nothing left) and marks modified; a
  // non-null dictionary replaces the old one (released) with the stream as
  // its parent.
  static void init_stream(pdf_object_stream* stream, pdf_object_dictionary* dictionary);
  // New unencoded data: copied, or adopted with take_ownership (an engine
  // block). Sets "Length", removes "Filter" and "DecodeParms", marks
  // modified. False when no memory (the stream then holds no data).
  static bool set_data(pdf_object_stream* stream, const uint8_t* data, int32_t size, bool take_ownership);
};

struct pdf_object_null : pdf_object {
  pdf_object_null() { type = pdf_type_null; }
};

struct pdf_object_reference : pdf_object {
  pdf_indirect_objects* holder = nullptr;
  uint32_t ref_objnum = 0;
  pdf_object_reference(pdf_indirect_objects* h, uint32_t number) : holder(h), ref_objnum(number) {
    type = pdf_type_reference;
  }
  // The target (null without holder or when absent).
  static pdf_object* get_target(const pdf_object_reference* reference);
};

// ---- constructors (all null when no memory) ------------------------------------------------
pdf_object_array* pdf_new_array();
pdf_object_dictionary* pdf_new_dictionary();
// In-place forms.
pdf_object_dictionary* pdf_new_dictionary_at(void* place);
pdf_object_string* pdf_new_string_at(void* place, const vl_bytestring& value, bool hex);
// A memory stream adopting buffer (an engine block, size bytes); the
// dictionary gets no parent link and its "Length" is not touched. On failure
// the buffer is not freed.
pdf_object_stream* pdf_new_stream(uint8_t* buffer, int32_t size, pdf_object_dictionary* dictionary);
pdf_object_boolean* pdf_new_boolean(bool value);
pdf_object_number* pdf_new_integer(int32_t value);
pdf_object_number* pdf_new_real(float value);
pdf_object_string* pdf_new_string(const vl_bytestring& value, bool hex = false);
pdf_object_name* pdf_new_name(const vl_bytestring& value);
pdf_object_null* pdf_new_null();
pdf_object_reference* pdf_new_reference(pdf_indirect_objects* holder, uint32_t objnum);

// Typed casts that check the kind (null for a mismatch or null).
inline pdf_object_array* pdf_as_array(pdf_object* o) {
  return o && o->type == pdf_type_array ? static_cast<pdf_object_array*>(o) : nullptr;
}
inline pdf_object_dictionary* pdf_as_dictionary(pdf_object* o) {
  return o && o->type == pdf_type_dictionary ? static_cast<pdf_object_dictionary*>(o) : nullptr;
}
inline pdf_object_stream* pdf_as_stream(pdf_object* o) {
  return o && o->type == pdf_type_stream ? static_cast<pdf_object_stream*>(o) : nullptr;
}
inline pdf_object_number* pdf_as_number(pdf_object* o) {
  return o && o->type == pdf_type_number ? static_cast<pdf_object_number*>(o) : nullptr;
}
inline pdf_object_string* pdf_as_string(pdf_object* o) {
  return o && o->type == pdf_type_string ? static_cast<pdf_object_string*>(o) : nullptr;
}
inline pdf_object_name* pdf_as_name(pdf_object* o) {
  return o && o->type == pdf_type_name ? static_cast<pdf_object_name*>(o) : nullptr;
}
inline pdf_object_reference* pdf_as_reference(pdf_object* o) {
  return o && o->type == pdf_type_reference ? static_cast<pdf_object_reference*>(o) : nullptr;
}
