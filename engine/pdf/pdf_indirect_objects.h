// The per-document holder of numbered (indirect) objects. It owns every
// object registered in it and loads a number it does not hold yet from the
// file the first time somebody follows a reference to it. pdf_document
// derives from it.
//
// Loading goes through a pdf_object_source: the file parser implements it; a
// document built in memory has none. One re-entrant lock per holder guards the
// object map and the numbering and is held across an on-demand parse, so two
// threads following references into one document never parse an object
// twice. A number already under load on the current call chain (a stream
// whose "Length" refers to itself, objects whose lengths refer to each other)
// gives null instead of recursing.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"

struct pdf_object;
struct pdf_parse_context;
class pdf_indirect_objects;
class pdf_syntax_parser;

// Cross-reference entry types as the holder reads them.
enum pdf_xref_entry_type : uint8_t {
  pdf_xref_free = 0,
  pdf_xref_in_file = 1,
  pdf_xref_in_object_stream = 2,
  pdf_xref_object_stream = 255,
};

// What the holder needs of the file parser.
class pdf_object_source {
 public:
  // Parses object objnum for holder (the context travels unchanged: flag 1
  // type only, flag 2 dictionary without stream). A new object the holder
  // takes over, or null.
  virtual pdf_object* parse_indirect_object(pdf_indirect_objects* holder, uint32_t objnum,
                                            pdf_parse_context* context) = 0;
  // Number of cross-reference entries (size of the offsets table).
  virtual int32_t get_xref_entry_count() const = 0;
  virtual uint8_t get_xref_entry_type(uint32_t objnum) const = 0;
  // Offset of an entry of type 1 or 255, relative to the header.
  virtual int32_t get_xref_offset(uint32_t objnum) const = 0;
  // The parser's syntax parser (used to re-read stream positions).
  virtual pdf_syntax_parser* get_syntax_parser() = 0;

 protected:
  ~pdf_object_source() = default;
};

// Places value under objnum in a table indexed by object number that a map
// backs. The table covers the numbers the document declares up to a cap (a
// hostile cross-reference declares millions for one object), or four times
// what the map holds: a document read lazily registers high numbers while
// few objects are loaded. False when objnum lies past that or memory runs
// out; the map alone answers for it then.
template <typename T>
bool pdf_place_by_number(vl_array<T*>& table, uint32_t objnum, T* value, int32_t held, int64_t declared) {
  constexpr int64_t declared_cap = int64_t{1} << 18;
  const int64_t limit = std::max<int64_t>(4 * (int64_t{held} + 256), std::min(declared, declared_cap));
  if (objnum >= limit) return false;
  const auto index = static_cast<int32_t>(objnum);
  if (index >= table.get_size()) {
    int32_t size = table.get_size() ? table.get_size() : 256;
    while (size <= index) size *= 2;
    if (!table.set_size(size)) return false;
  }
  table[index] = value;
  return true;
}

class pdf_indirect_objects {
 public:
  // Bucket count of the object map, allocated at construction.
  static constexpr uint32_t object_map_buckets = 1013;

  // last object number := the source's entry count - 1 (0 without a source
  // or entries). Check is_valid() for the map allocation.
  explicit pdf_indirect_objects(pdf_object_source* source = nullptr);
  // Destroys every registered object.
  ~pdf_indirect_objects();
  pdf_indirect_objects(const pdf_indirect_objects&) = delete;
  pdf_indirect_objects& operator=(const pdf_indirect_objects&) = delete;

  bool is_valid() const { return objects.table != nullptr; }

  // The registered object (null when it carries the deleted number), else a
  // parse through the source. A parsed object gets the number, a cleared
  // modified mark, and is registered; the last number grows to it. A
  // dictionary-only parse (context flag 2) of an object that is in fact a
  // stream is not registered: the holder keeps that partial object aside (it
  // lives as long as the holder) so that a later lookup loads the full
  // stream. A type-only parse (flag 1) registers nothing; its answer is in
  // the context. Null also for a number already under load. A number whose
  // outermost parse failed is remembered as failed (until the source
  // changes or the file is parsed anew; see set_failure_memory) and
  // gives null without another parse: a damaged object that many lookups
  // reach (field states, the information dictionary) costs one parse.
  pdf_object* get_indirect_object(uint32_t objnum, pdf_parse_context* context = nullptr);
  // An object without a number gets last + 1, the modified mark and a place in
  // the map; one with a number keeps it. Returns the number (0 when no memory;
  // the object is then not registered).
  uint32_t add_indirect_object(pdf_object* object);
  // Registers object under objnum, destroying an object registered there
  // before (for loaders that place objects themselves). False when no memory.
  bool insert_indirect_object(uint32_t objnum, pdf_object* object);
  // The registered object as it is (no load), or null.
  pdf_object* get_registered_object(uint32_t objnum) const;
  // Takes back the object added last in this session (its number is the
  // last number and lies beyond the source's entries): destroys and
  // unregisters it and lowers the last number, so later saves and additions
  // are as if it had never been added. False (nothing changed) otherwise.
  bool release_last_added_object(uint32_t objnum);
  // Removes object `objnum`: the registered object (if any) is destroyed and
  // a marker carrying pdf_deleted_objnum takes its place, so that lookups
  // give null and a full save writes a free entry for the number. Pointers
  // to the old object die with it. False for 0, the deleted number, a
  // number never used, or no memory (then nothing changed).
  bool delete_indirect_object(uint32_t objnum);
  // Forgets an object that is registered only because somebody read it:
  // unmodified, under its own number, with an in-use entry of the source.
  // It is destroyed and a later lookup parses it again, so a full save
  // copies its stored bytes. Pointers to it die: only for callers that
  // loaded it to look at it. False (nothing changed) otherwise.
  bool unload_indirect_object(uint32_t objnum);
  // After the file was parsed anew: points every registered file stream at
  // its data in the new file.
  void reload_stream_positions();

  uint32_t get_last_objnum() const { return last_objnum; }
  void set_last_objnum(uint32_t number) { last_objnum = number; }
  pdf_object_source* get_source() const { return source; }
  // A new source may hold what the old one could not parse.
  void set_source(pdf_object_source* new_source) {
    source = new_source;
    set_failure_memory(failure_memory);
  }
  // Whether failed parses are remembered (on by default). The parser turns
  // it off while it opens a file, since its cross-reference and decryption
  // still change then; either way, what was remembered is forgotten.
  void set_failure_memory(bool on) {
    vl_lock_guard guard(lock);
    failure_memory = on;
    failed_numbers.remove_all();
  }
  vl_critical_section& get_lock() { return lock; }
  int32_t get_object_count() const { return objects.get_count(); }

  // Map keys: the number shifted left by 4, because the map's bucket rule
  // drops the low 4 bits of a key; consecutive numbers then fall into
  // consecutive buckets. Nothing relies on the map's iteration order.
  static void* key_of(uint32_t objnum) { return reinterpret_cast<void*>(static_cast<uintptr_t>(objnum) << 4); }
  static uint32_t objnum_of(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 4); }

 protected:
  vl_critical_section lock;
  pdf_object_source* source = nullptr;
  vl_map_ptr_to_ptr objects;
  uint32_t last_objnum = 0;

 private:
  bool is_loading(uint32_t objnum) const;
  pdf_object* find(uint32_t objnum) const;
  void remember(uint32_t objnum, pdf_object* object);
  bool has_failed(uint32_t objnum) const;
  void remember_failure(uint32_t objnum);
  vl_array<uint32_t> loading;            // numbers under load on the current chain
  vl_array<pdf_object*> partial_objects;  // dictionary-only parses of streams
  // Lookups by number without walking bucket chains (1013 buckets hold
  // documents of 100,000 objects in chains of about a hundred). Covers
  // numbers up to a few times the object count; the map stays the registry.
  vl_array<pdf_object*> by_number;
  // One bit per number below the source's entry count whose parse failed
  // (beyond the entries the source answers null at once).
  vl_array<uint8_t> failed_numbers;
  bool failure_memory = true;
};

// The value under objnum: the table's when it holds one, else the map's
// (keyed by pdf_indirect_objects::key_of), else null.
template <typename T>
T* pdf_find_by_number(const vl_array<T*>& table, const vl_map_ptr_to_ptr& map, uint32_t objnum) {
  if (objnum < static_cast<uint32_t>(table.get_size())) {
    if (T* value = table[static_cast<int32_t>(objnum)]) return value;
  }
  void* value = nullptr;
  return map.lookup(pdf_indirect_objects::key_of(objnum), value) ? static_cast<T*>(value) : nullptr;
}
