/*
 * Objects live in a map keyed by number, with a by-number array as a shortcut over the same
 * pointers; a lookup tries both, then has the source parse the number and registers the result.
 * Parsing can re-enter the lookup, so a stack of numbers under load, a bitmap of failed numbers
 * and a list of dictionary-only partial objects decide whether a parse starts at all. Deletion
 * leaves a marker in the map, which lookups turn into null. Whoever removes or replaces an object
 * has to update the map and the array together, because the array is consulted first.
 */
#include "engine/pdf/pdf_indirect_objects.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_syntax.h"

pdf_indirect_objects::pdf_indirect_objects(pdf_object_source* object_source) : source(object_source) {
  // Started at a size that suits most documents; it grows with the document.
  (void)objects.init_hash_table(object_map_buckets, true);
  int32_t entries = source ? source->get_xref_entry_count() : 0;
  // Numbers start at 0, so 120 entries give 119 and the first added object becomes 120.
  last_objnum = entries > 0 ? static_cast<uint32_t>(entries - 1) : 0;
}

// The map and the partial list own their objects, and no object is in both, so each list is
// destroyed once. The by-number array merely repeats pointers from the map and is not walked.
// Deletion markers sit in the map and go with it.
pdf_indirect_objects::~pdf_indirect_objects() {
  vl_map_position position = objects.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    objects.get_next_assoc(position, key, value);
    pdf_object::destroy(static_cast<pdf_object*>(value));
  }
  objects.remove_all();
  for (pdf_object* partial : partial_objects) pdf_object::destroy(partial);
}

bool pdf_indirect_objects::is_loading(uint32_t objnum) const {
  for (uint32_t n : loading) {
    if (n == objnum) return true;
  }
  return false;
}

pdf_object* pdf_indirect_objects::find(uint32_t objnum) const {
  return pdf_find_by_number(by_number, objects, objnum);
}

// Call this after the map has taken the object, since the map's count sets how far the array may
// reach. With 100 objects held and 50 declared entries the bound is 4 * (100 + 256) = 1424, so
// number 1500 is found through the map alone.
void pdf_indirect_objects::remember(uint32_t objnum, pdf_object* object) {
  // Past the table's bound (or without memory for it) lookups use the map.
  (void)pdf_place_by_number(by_number, objnum, object, objects.get_count(),
                            source ? source->get_xref_entry_count() : 0);
}

pdf_object* pdf_indirect_objects::get_registered_object(uint32_t objnum) const { return find(objnum); }

bool pdf_indirect_objects::has_failed(uint32_t objnum) const {
  // Eight numbers share a byte: number 19 is bit 3 of byte 2. A byte beyond the array means no
  // failure was recorded there.
  const uint32_t byte = objnum / 8;
  return byte < static_cast<uint32_t>(failed_numbers.get_size()) &&
         (failed_numbers[static_cast<int32_t>(byte)] & (1u << (objnum % 8))) != 0;
}

void pdf_indirect_objects::remember_failure(uint32_t objnum) {
  if (!failure_memory) return;
  const int32_t entries = source ? source->get_xref_entry_count() : 0;
  if (entries <= 0 || objnum >= static_cast<uint32_t>(entries)) return;
  const auto byte = static_cast<int32_t>(objnum / 8);
  if (byte >= failed_numbers.get_size()) {
    const int32_t old_size = failed_numbers.get_size();
    // Sized once for every entry: a file with many damaged objects does not
    // grow the table step by step.
    if (!failed_numbers.set_size(entries / 8 + 1)) return;  // not remembered: parsed again next time
    // Only the new bytes are cleared, so failures recorded earlier survive growth. For 20 entries
    // the array has 20 / 8 + 1 = 3 bytes, and the highest number, 19, falls in byte 2.
    for (int32_t i = old_size; i < failed_numbers.get_size(); ++i) failed_numbers[i] = 0;
  }
  failed_numbers[byte] = static_cast<uint8_t>(failed_numbers[byte] | (1u << (objnum % 8)));
}

pdf_object* pdf_indirect_objects::get_indirect_object(uint32_t objnum, pdf_parse_context* context) {
  vl_lock_guard guard(lock);
  // A deleted number is still a key in the map, but its marker carries pdf_deleted_objnum instead
  // of that number. Answering null here, before the source is asked, keeps the file's old copy
  // from coming back.
  if (pdf_object* object = find(objnum)) return object->objnum == pdf_deleted_objnum ? nullptr : object;
  if (!source || objnum == 0 || objnum == pdf_deleted_objnum) return nullptr;
  // A request for a number already being parsed further up this call chain
  // (an indirect "Length" that leads back to its own stream) would recurse
  // without end.
  if (is_loading(objnum)) return nullptr;
  if (has_failed(objnum)) {
    // The context is reset so that a caller reusing it does not take the answer of an earlier
    // parse for this one.
    if (context) {
      context->object_type = 0;
      context->stream_follows = false;
    }
    return nullptr;
  }
  if (context && (context->flags & pdf_parse_dictionary_only)) {
    // The dictionary of this stream was read before: no second partial copy.
    for (pdf_object* partial : partial_objects) {
      // Partial objects were given their number before they were put aside, so they can be matched
      // by it. The flag has to be set by hand because no parse runs to set it.
      if (partial->objnum == objnum) {
        context->stream_follows = true;
        return partial;
      }
    }
  }
  // The number goes on top of the stack for the length of the parse. Nested lookups pop their own
  // entries before they return, so removing the last entry afterwards removes this one.
  if (!loading.add(objnum)) return nullptr;
  if (context) {
    context->object_type = 0;
    context->stream_follows = false;
  }
  pdf_object* object = source->parse_indirect_object(this, objnum, context);
  (void)loading.set_size(loading.get_size() - 1);
  if (!object) {
    // Only an outermost parse: a nested one (a stream's "Length") may have
    // failed for the chain above it, not for itself. A type-only parse
    // answers in the context and gives no object when it succeeds.
    const bool typed = context && (context->flags & pdf_parse_type_only) && context->object_type != 0;
    if (loading.get_size() == 0 && !typed) remember_failure(objnum);
    return nullptr;
  }

  if (context && (context->flags & pdf_parse_type_only)) {
    context->object_type = object->type;
    pdf_object::destroy(object);
    return nullptr;
  }
  // Something nested may have registered the number meanwhile.
  if (pdf_object* existing = find(objnum)) {
    // The object registered first wins, because pointers to it may already have been handed out;
    // the second copy is dropped.
    pdf_object::destroy(object);
    return existing->objnum == pdf_deleted_objnum ? nullptr : existing;
  }
  object->objnum = objnum;
  object->modified = 0;
  if (context && (context->flags & pdf_parse_dictionary_only) && context->stream_follows) {
    // Only the dictionary of a stream: registering it would lose the data on
    // a later save. Kept aside; the next plain lookup parses the stream.
    if (!partial_objects.add(object)) {
      object->objnum = 0;
      pdf_object::destroy(object);
      return nullptr;
    }
    return object;
  }
  if (!objects.set_at(key_of(objnum), object)) {
    object->objnum = 0;
    pdf_object::destroy(object);
    return nullptr;
  }
  remember(objnum, object);
  // Keeps the last number at or above what is registered here, so that a later addition does not
  // reuse a number that is taken.
  if (objnum > last_objnum) last_objnum = objnum;
  return object;
}

uint32_t pdf_indirect_objects::add_indirect_object(pdf_object* object) {
  if (!object) return 0;
  // An object that already has a number is returned unchanged, without a look at whether this
  // holder registered it.
  if (object->objnum != 0) return object->objnum;
  vl_lock_guard guard(lock);
  uint32_t number = last_objnum + 1;
  if (!objects.set_at(key_of(number), object)) return 0;
  remember(number, object);
  // Advanced only once the map holds the object, so a failed addition uses up no number.
  last_objnum = number;
  object->objnum = number;
  object->modified = 1;
  pdf_change_recorder::note(number);
  return number;
}

bool pdf_indirect_objects::insert_indirect_object(uint32_t objnum, pdf_object* object) {
  if (!object || objnum == 0 || objnum == pdf_deleted_objnum) return false;
  vl_lock_guard guard(lock);
  void** slot = objects.get_value_slot(key_of(objnum));
  if (!slot) return false;
  auto* old = static_cast<pdf_object*>(*slot);
  // Inserting the object that is already registered under this number must not destroy it, hence
  // the comparison.
  if (old && old != object) pdf_object::destroy(old);
  *slot = object;
  remember(objnum, object);
  object->objnum = objnum;
  if (objnum > last_objnum) last_objnum = objnum;
  return true;
}

// Additions can be taken back only in reverse order. With 120 file entries and added objects 120
// and 121, number 120 is refused until 121 is released, and 119 is refused because it belongs to
// the file.
bool pdf_indirect_objects::release_last_added_object(uint32_t objnum) {
  vl_lock_guard guard(lock);
  if (objnum == 0 || objnum == pdf_deleted_objnum || objnum != last_objnum) return false;
  const int32_t entries = source ? source->get_xref_entry_count() : 0;
  if (entries > 0 && objnum < static_cast<uint32_t>(entries)) return false;  // the file's own object
  pdf_object* object = find(objnum);
  if (!object) return false;
  objects.remove_key(key_of(objnum));
  // Lookups trust a non-null array entry before the map, so one left here would hand out the
  // destroyed object.
  if (objnum < static_cast<uint32_t>(by_number.get_size())) by_number[static_cast<int32_t>(objnum)] = nullptr;
  pdf_object::destroy(object);
  last_objnum = objnum - 1;
  return true;
}

bool pdf_indirect_objects::delete_indirect_object(uint32_t objnum) {
  if (objnum == 0 || objnum == pdf_deleted_objnum) return false;
  vl_lock_guard guard(lock);
  pdf_object* registered = find(objnum);
  // Deleting a number twice succeeds and keeps the first marker.
  if (registered && registered->objnum == pdf_deleted_objnum) return true;
  const int32_t entries = source ? source->get_xref_entry_count() : 0;
  // A number that was never loaded can still be deleted if the source declares it; the marker then
  // hides the entry in the file.
  if (!registered && (entries <= 0 || objnum >= static_cast<uint32_t>(entries))) return false;
  // The marker and its slot are obtained before the old object is destroyed, so running out of
  // memory leaves the registration as it was.
  pdf_object_null* marker = pdf_new_null();
  if (!marker) return false;
  void** slot = objects.get_value_slot(key_of(objnum));
  if (!slot) {
    pdf_object::destroy(marker);
    return false;
  }
  if (registered) pdf_object::destroy(registered);
  *slot = marker;
  remember(objnum, marker);
  marker->objnum = pdf_deleted_objnum;
  return true;
}

bool pdf_indirect_objects::unload_indirect_object(uint32_t objnum) {
  if (objnum == 0 || objnum == pdf_deleted_objnum || !source) return false;
  vl_lock_guard guard(lock);
  if (is_loading(objnum)) return false;
  pdf_object* object = find(objnum);
  // The number comparison turns away deletion markers, which would otherwise be dropped and let
  // the deleted object be parsed again. Modified objects stay because their changes exist only in
  // memory.
  if (!object || object->objnum != objnum || object->modified) return false;
  if (objnum >= static_cast<uint32_t>(source->get_xref_entry_count())) return false;
  const uint8_t type = source->get_xref_entry_type(objnum);
  if (type != pdf_xref_in_file && type != pdf_xref_in_object_stream) return false;
  objects.remove_key(key_of(objnum));
  if (objnum < static_cast<uint32_t>(by_number.get_size())) by_number[static_cast<int32_t>(objnum)] = nullptr;
  pdf_object::destroy(object);
  return true;
}

void pdf_indirect_objects::reload_stream_positions() {
  vl_lock_guard guard(lock);
  failed_numbers.remove_all();  // the file was parsed anew
  if (!source) return;
  pdf_syntax_parser* syntax = source->get_syntax_parser();
  if (!syntax) return;
  // The syntax parser is shared with the source, so its position is put back once the loop is
  // done.
  const int32_t saved_position = syntax->get_position();
  vl_map_position position = objects.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    objects.get_next_assoc(position, key, value);
    auto* stream = pdf_as_stream(static_cast<pdf_object*>(value));
    if (!stream || stream->generation == -1) continue;
    const uint32_t objnum = objnum_of(key);
    if (objnum >= static_cast<uint32_t>(source->get_xref_entry_count())) continue;
    const uint8_t entry_type = source->get_xref_entry_type(objnum);
    // Entries of type pdf_xref_in_object_stream are passed over: a stream cannot be stored inside
    // an object stream, and such an entry has no file offset of its own.
    if (entry_type != pdf_xref_in_file && entry_type != pdf_xref_object_stream) continue;
    const int32_t offset = source->get_xref_offset(objnum);
    if (offset == 0) continue;

    // The three words skipped next are the object header, as in "12 0 obj", which leaves the
    // parser at the dictionary.
    syntax->set_position(offset);
    (void)syntax->get_next_word();
    (void)syntax->get_next_word();
    (void)syntax->get_next_word();
    pdf_parse_context context;
    // With this flag the parse ends after the dictionary, so the keyword and line end that follow
    // can be stepped over here and the position becomes the first byte of data.
    context.flags = pdf_parse_dictionary_only;
    pdf_object* parsed = syntax->get_object(this, objnum, 0, 0, &context);
    pdf_object_dictionary* dict = pdf_as_dictionary(parsed);
    if (!dict) {
      pdf_object::destroy(parsed);
      continue;
    }
    (void)syntax->get_next_word();  // "stream"
    syntax->to_next_line();
    stream->file_reader = syntax->file_reader;
    // Parser positions count from the header, while the stream keeps an offset from the start of
    // the file: header offset 10 and position 500 give 510.
    stream->file_offset = syntax->header_offset + syntax->get_position();
    stream->crypt_handler = syntax->crypt_handler;
    stream->generation = 0;
    stream->data_buffer = nullptr;
    // The stream object itself stays, so pointers to it remain valid, but pointers into its former
    // dictionary must not be kept across this call.
    pdf_object::release(stream->dict);
    stream->dict = dict;
    dict->parent = stream;
  }
  syntax->set_position(saved_position);
}
