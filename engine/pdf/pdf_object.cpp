/*
 * Makes, reads, changes, compares, copies and destroys PDF objects. Readers accept null and
 * resolve references through their holder, so missing data comes back as zero, empty or null. A
 * change climbs the parent links to the outermost object, which takes the modified mark and is
 * reported to the thread's innermost recorder. Destruction goes the other way, down through the
 * children, but leaves those with an object number to their holder. A deep clone into a
 * destination first counts how often each target is reached, then copies, and at the end registers
 * the shared copies and numbers the references to them.
 */
#include "engine/pdf/pdf_object.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

// Comparison of two structures that reach each other through references could
// otherwise run without end.
constexpr int max_compare_depth = 64;
// Limits how often one comparison may replace a reference by its target before the two sides count
// as different.
constexpr int max_reference_hops = 32;

// Source object -> 32-bit value; open addressing, doubled at half load, so
// the deep clone stays linear however many objects it meets.
class clone_memo {
 public:
  clone_memo() = default;
  ~clone_memo() { vl_free(slots_); }
  clone_memo(const clone_memo&) = delete;
  clone_memo& operator=(const clone_memo&) = delete;

  // 0 when the key is absent.
  uint32_t find(const void* key) const {
    // Without a table there is no capacity to mask with. Once there is one, it is at most half
    // full, so the probe loop below must meet either the key or an empty slot.
    if (!slots_) return 0;
    for (uint32_t i = index_of(key);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i].key == key) return slots_[i].value;
      if (!slots_[i].key) return 0;
    }
  }
  // The key's value, inserted as 0 when absent; null when no memory.
  uint32_t* slot(const void* key) {
    // Room is made before the probe: with 16 slots the eighth key still fits (16 > 16 is false)
    // and the next call doubles the table. Since growing moves the entries, a pointer returned
    // here holds only until the next call of slot().
    if ((count_ + 1) * 2 > capacity_ && !grow()) return nullptr;
    uint32_t i = index_of(key);
    while (slots_[i].key && slots_[i].key != key) i = (i + 1) & (capacity_ - 1);
    if (!slots_[i].key) {
      slots_[i].key = key;
      ++count_;
    }
    return &slots_[i].value;
  }

 private:
  struct entry {
    const void* key;
    uint32_t value;
  };
  // The result is a valid slot only while capacity_ is a power of two, since the mask is capacity_
  // - 1; grow() keeps it so.
  uint32_t index_of(const void* key) const {
    // Fibonacci hashing of the pointer bits; objects are at least 16 apart.
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key) >> 4);
    return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
  }
  bool grow() {
    // Sizes run 16, 32, 64 and so on, up to 2^30. A refused or failed growth returns before any
    // member changes, so the old table stays usable.
    const uint32_t capacity = capacity_ ? capacity_ * 2 : 16;
    if (capacity == 0 || capacity > (1u << 30)) return false;
    auto* slots = static_cast<entry*>(vl_alloc_array(capacity, sizeof(entry)));
    if (!slots) return false;
    std::memset(slots, 0, sizeof(entry) * capacity);
    entry* old = slots_;
    const uint32_t old_capacity = capacity_;
    // The new table and capacity must be in place before the loop, because index_of() masks with
    // capacity_. Old keys are distinct, so each needs only the next empty slot, with no comparison
    // of keys.
    slots_ = slots;
    capacity_ = capacity;
    for (uint32_t k = 0; k < old_capacity; ++k) {
      if (!old[k].key) continue;
      uint32_t i = index_of(old[k].key);
      while (slots_[i].key) i = (i + 1) & (capacity_ - 1);
      slots_[i] = old[k];
    }
    vl_free(old);
    return true;
  }
  entry* slots_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

// A chain of references longer than this is not copied inline any further
// (the copy would nest as deep as a hostile file likes, and so would the
// recursion that makes it).
constexpr int32_t max_clone_inline_depth = 64;

// State of one clone() call, in one of three modes. Without follow, references are copied as
// references. With follow and a destination, targets reached once are nested in the copy and the
// others become new numbered objects. With follow alone, the first meeting is nested and later
// ones stay references to the source object.
struct clone_context {
  bool follow = false;
  // With follow: where targets reached more than once live in the copy.
  pdf_indirect_objects* destination = nullptr;
  // With a destination: target -> times reached; without: target -> 1 once
  // copied.
  clone_memo reached;
  // Target -> 1 + its index in shared_sources.
  clone_memo shared_index;
  // Runs parallel to shared_copies: entry i of one is the source of entry i of the other, so the
  // two must grow and shrink together.
  vl_array<pdf_object*> shared_sources;
  // Copies of shared targets, registered in the destination at the end.
  vl_array<pdf_object*> shared_copies;
  // The reference is owned by the copy that contains it and is only pointed at here, so no copy
  // may be destroyed before the numbers have been written.
  struct pending_reference {
    pdf_object_reference* reference;
    uint32_t index;
  };
  // References to shared copies, numbered once the copies are registered.
  vl_array<pending_reference> pending;
  // Needed because a null result from the clone functions can also mean an absent target. Once
  // set, the copying loops stop and clone() throws the partial copy away.
  bool failed = false;
};

pdf_object* clone_impl(const pdf_object* object, clone_context& context, int32_t inline_depth);

bool identical_impl(const pdf_object* a, const pdf_object* b, int depth);

bool dictionaries_identical(const pdf_object_dictionary* a, const pdf_object_dictionary* b, int depth) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  // With equal counts, finding each key of a in b with an identical value is enough; b cannot hold
  // an extra key. A key that b lacks comes back as null and fails against a's value.
  if (a->map.get_count() != b->map.get_count()) return false;
  int32_t position = a->map.get_start_position();
  while (position) {
    vl_bytestring_view key;
    void* value = nullptr;
    a->map.get_next_assoc_view(position, key, value);
    if (!identical_impl(static_cast<pdf_object*>(value), static_cast<pdf_object*>(b->map.get_value(key)), depth + 1)) {
      return false;
    }
  }
  return true;
}

bool identical_impl(const pdf_object* a, const pdf_object* b, int depth) {
  if (depth > max_compare_depth) return false;
  // Resolves one side at a time until the types agree. A reference to the integer 7 against a
  // direct 7 takes two passes: the first replaces the reference, the second finds two numbers. Two
  // references already agree in type and are not resolved.
  for (int hops = 0;; ++hops) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->type == b->type) break;
    if (hops >= max_reference_hops) return false;
    if (a->type == pdf_type_reference) {
      a = pdf_object::get_direct(a);
    } else if (b->type == pdf_type_reference) {
      b = pdf_object::get_direct(b);
    } else {
      return false;
    }
  }
  switch (a->type) {
    case pdf_type_boolean:
      return static_cast<const pdf_object_boolean*>(a)->value == static_cast<const pdf_object_boolean*>(b)->value;
    case pdf_type_number: {
      auto* x = static_cast<const pdf_object_number*>(a);
      auto* y = static_cast<const pdf_object_number*>(b);
      // An integer never equals a real here, so 1 and 1.0 differ.
      if (x->is_integer != y->is_integer) return false;
      if (x->is_integer) return x->integer == y->integer;
      // The stored 32 bits, as written (so 0.0 and -0.0 differ, NaN equals itself).
      uint32_t bits_x, bits_y;
      std::memcpy(&bits_x, &x->real, 4);
      std::memcpy(&bits_y, &y->real, 4);
      return bits_x == bits_y;
    }
    case pdf_type_string:
      return static_cast<const pdf_object_string*>(a)->bytes.equal(static_cast<const pdf_object_string*>(b)->bytes);
    case pdf_type_name:
      return static_cast<const pdf_object_name*>(a)->name.equal(static_cast<const pdf_object_name*>(b)->name);
    case pdf_type_array: {
      auto* x = static_cast<const pdf_object_array*>(a);
      auto* y = static_cast<const pdf_object_array*>(b);
      if (x->elements.get_size() != y->elements.get_size()) return false;
      for (int32_t i = 0; i < x->elements.get_size(); ++i) {
        if (!identical_impl(x->elements[i], y->elements[i], depth + 1)) return false;
      }
      return true;
    }
    case pdf_type_dictionary:
      return dictionaries_identical(static_cast<const pdf_object_dictionary*>(a),
                                    static_cast<const pdf_object_dictionary*>(b), depth);
    case pdf_type_stream: {
      auto* x = static_cast<const pdf_object_stream*>(a);
      auto* y = static_cast<const pdf_object_stream*>(b);
      if (!dictionaries_identical(x->dict, y->dict, depth)) return false;
      if (x->data_length != y->data_length) return false;
      // Generation -1 marks data held in the stream's own memory buffer. Streams that still read
      // from elsewhere are not loaded for the comparison and count as different, unless both sides
      // are the same object.
      if (x->generation != -1 || y->generation != -1) return false;
      if (x->data_length <= 0) return true;
      if (!x->data_buffer || !y->data_buffer) return x->data_buffer == y->data_buffer;
      return std::memcmp(x->data_buffer, y->data_buffer, static_cast<size_t>(x->data_length)) == 0;
    }
    case pdf_type_null:
      return true;
    case pdf_type_reference:
      // The targets are not loaded, which also ends the comparison of structures whose cycles run
      // through references on both sides.
      return static_cast<const pdf_object_reference*>(a)->ref_objnum ==
             static_cast<const pdf_object_reference*>(b)->ref_objnum;
    default:
      return false;
  }
}

// Walks everything the object reaches through references and counts how
// often each target is reached; a target's own content is walked once.
// Iterative, so a long chain of references costs no stack.
bool count_targets(const pdf_object* root, clone_context& context) {
  // The order in which the stack is worked off does not matter, since only the totals are used. A
  // false result means memory ran out, and the counts are then incomplete.
  vl_array<const pdf_object*> stack;
  if (!stack.add(root)) return false;
  while (!stack.is_empty()) {
    const pdf_object* object = stack[stack.get_size() - 1];
    (void)stack.set_size(stack.get_size() - 1);
    if (!object) continue;
    switch (object->type) {
      case pdf_type_array:
        for (const pdf_object* element : static_cast<const pdf_object_array*>(object)->elements)
          if (element && !stack.add(element)) return false;
        break;
      case pdf_type_stream:
        if (const auto* dict = static_cast<const pdf_object_stream*>(object)->dict) {
          if (!stack.add(dict)) return false;
        }
        break;
      case pdf_type_dictionary: {
        const auto* dict = static_cast<const pdf_object_dictionary*>(object);
        int32_t position = dict->map.get_start_position();
        while (position) {
          vl_bytestring_view key;
          void* value = nullptr;
          dict->map.get_next_assoc_view(position, key, value);
          if (value && !stack.add(static_cast<const pdf_object*>(value))) return false;
        }
        break;
      }
      case pdf_type_reference: {
        const pdf_object* target = pdf_object_reference::get_target(static_cast<const pdf_object_reference*>(object));
        if (!target) break;
        uint32_t* times = context.reached.slot(target);
        if (!times) return false;
        // The count stops at its maximum, because wrapping to 0 would make a shared target look
        // new. Its content is pushed at the first reach only, which ends the walk on cycles. The
        // root starts uncounted: if it refers to itself it is walked a second time, its count
        // reaches 2, and it is treated as shared.
        if (*times < UINT32_MAX) ++*times;
        if (*times == 1 && !stack.add(target)) return false;
        break;
      }
      default: break;
    }
  }
  return true;
}

// A reference to the copy of a shared target (made once, filled later from
// the work list, numbered at the end).
pdf_object* shared_reference(const pdf_object* target, clone_context& context) {
  // Stored as index + 1, because the memo returns 0 for a new key. The first shared target stores
  // 1, and its pending references carry 0.
  uint32_t* index = context.shared_index.slot(target);
  if (!index) return nullptr;
  if (*index == 0) {
    if (!context.shared_sources.add(const_cast<pdf_object*>(target))) return nullptr;
    // A source without its slot in shared_copies would break the pairing of the two lists, so the
    // source just added is taken off again.
    if (!context.shared_copies.add(nullptr)) {
      (void)context.shared_sources.set_size(context.shared_sources.get_size() - 1);
      return nullptr;
    }
    *index = static_cast<uint32_t>(context.shared_sources.get_size());
  }
  // Number 0 is a placeholder: the copy has no number until finish_shared_copies() registers it.
  pdf_object_reference* reference = pdf_new_reference(context.destination, 0);
  if (!reference) return nullptr;
  // Until the caller gets the reference nobody else owns it, so it has to be destroyed here when
  // it cannot be listed.
  if (!context.pending.add(clone_context::pending_reference{reference, *index - 1})) {
    pdf_object::destroy(reference);
    return nullptr;
  }
  return reference;
}

// Null for an absent target; on failure context.failed is set as well.
pdf_object* clone_reference(const pdf_object_reference* ref, clone_context& context, int32_t inline_depth) {
  pdf_object* made = nullptr;
  const pdf_object* target = context.follow ? pdf_object_reference::get_target(ref) : nullptr;
  const bool too_deep = inline_depth >= max_clone_inline_depth;
  if (!context.follow) {
    // The copy keeps the source's holder and number, so it names the same object and nothing is
    // loaded.
    made = pdf_new_reference(ref->holder, ref->ref_objnum);
  } else if (!target) {
    // This is no failure: the caller decides what absence means. An array puts a null object in
    // the place, a dictionary leaves the key out.
    return nullptr;
  } else if (context.destination) {
    // In a chain of 200 targets, each reached once, targets 1 to 64 nest inline. Target 65 becomes
    // a shared copy, whose own cloning starts again at depth 0 and takes in 66 to 129. So neither
    // the copy nor the recursion follows the whole chain.
    if (!too_deep && context.reached.find(target) <= 1) return clone_impl(target, context, inline_depth + 1);
    made = shared_reference(target, context);
  } else {
    // Met before (a cycle, or a second path to it): kept as a reference to
    // the object where it is.
    uint32_t* seen = context.reached.slot(target);
    // The mark has to be set before descending, so that a cycle back to this target finds it and
    // ends in a reference. It also must not be written afterwards, since the nested calls may grow
    // the memo and move its slots.
    if (seen && *seen == 0 && !too_deep) {
      *seen = 1;
      return clone_impl(target, context, inline_depth + 1);
    }
    // When the memo had no memory, seen is null, made stays null, and the line below turns that
    // into a failure.
    if (seen) made = pdf_new_reference(ref->holder, ref->ref_objnum);
  }
  if (!made) context.failed = true;
  return made;
}

pdf_object* clone_impl(const pdf_object* object, clone_context& context, int32_t inline_depth) {
  if (!object) return nullptr;
  pdf_object* made = nullptr;
  switch (object->type) {
    case pdf_type_boolean:
      made = pdf_new_boolean(static_cast<const pdf_object_boolean*>(object)->value != 0);
      break;
    case pdf_type_number: {
      auto* n = static_cast<const pdf_object_number*>(object);
      made = n->is_integer ? static_cast<pdf_object*>(pdf_new_integer(n->integer)) : pdf_new_real(n->real);
      break;
    }
    case pdf_type_string: {
      auto* s = static_cast<const pdf_object_string*>(object);
      made = pdf_new_string(s->bytes, s->hex != 0);
      break;
    }
    case pdf_type_name:
      made = pdf_new_name(static_cast<const pdf_object_name*>(object)->name);
      break;
    case pdf_type_array: {
      auto* source = static_cast<const pdf_object_array*>(object);
      pdf_object_array* copy = pdf_new_array();
      if (!copy) break;
      for (int32_t i = 0; i < source->elements.get_size() && !context.failed; ++i) {
        // The depth is passed on unchanged: it counts followed references, not nested arrays or
        // dictionaries.
        pdf_object* element = clone_impl(source->elements[i], context, inline_depth);
        // An absent target reads as null; keep the element's place.
        if (!element && !context.failed) element = pdf_new_null();
        if (!element || !copy->elements.add(element)) {
          pdf_object::destroy(element);
          context.failed = true;
        }
      }
      // After a failure the partly filled array is still returned, so that clone() can destroy it
      // together with everything copied so far.
      made = copy;
      break;
    }
    case pdf_type_dictionary: {
      auto* source = static_cast<const pdf_object_dictionary*>(object);
      pdf_object_dictionary* copy = pdf_new_dictionary();
      if (!copy) break;
      int32_t position = source->map.get_start_position();
      while (position && !context.failed) {
        vl_bytestring_view key;
        void* value = nullptr;
        source->map.get_next_assoc_view(position, key, value);
        pdf_object* member = clone_impl(static_cast<pdf_object*>(value), context, inline_depth);
        // Skipping is right for both meanings of null: an absent target drops the key, and after a
        // failure the loop condition ends the walk.
        if (!member) continue;  // absent target, or failed
        if (!copy->map.set_at(key, member)) {
          pdf_object::destroy(member);
          context.failed = true;
        }
      }
      made = copy;
      break;
    }
    case pdf_type_stream: {
      auto* source = static_cast<const pdf_object_stream*>(object);
      pdf_object_dictionary* dict = nullptr;
      if (source->dict) {
        dict = static_cast<pdf_object_dictionary*>(clone_impl(source->dict, context, inline_depth));
        // A partial dictionary is of no use for a stream. It is destroyed here, and made stays
        // null, which reports the failure below.
        if (!dict || context.failed) {
          pdf_object::destroy(dict);
          break;
        }
      }
      pdf_stream_acc acc;
      acc.load_all_data(source, true);
      uint8_t* buffer = nullptr;
      uint32_t size = acc.get_size();
      // The new stream frees its buffer when it is destroyed, so it needs one of its own: the
      // accessor's buffer is taken over when the accessor owns it, otherwise the bytes are copied.
      // No data at all leaves a null buffer with size 0.
      if (acc.is_owned()) {
        buffer = acc.detach_data();
      } else if (size > 0) {
        buffer = static_cast<uint8_t*>(vl_alloc(size));
        if (!buffer) {
          pdf_object::destroy(dict);
          break;
        }
        std::memcpy(buffer, acc.get_data(), size);
      }
      made = pdf_new_stream(buffer, static_cast<int32_t>(size), dict);
      // pdf_new_stream() takes nothing over when it fails, so the buffer and the dictionary are
      // still owned here.
      if (!made) {
        vl_free(buffer);
        pdf_object::destroy(dict);
      }
      break;
    }
    case pdf_type_null:
      made = pdf_new_null();
      break;
    case pdf_type_reference:
      return clone_reference(static_cast<const pdf_object_reference*>(object), context, inline_depth);
    default:
      // An unknown type returns without setting failed, so containers treat it like an absent
      // target.
      return nullptr;
  }
  if (!made) context.failed = true;
  return made;
}

// Copies every shared target (the list grows while it is worked through),
// then registers the copies in the destination and numbers the references
// to them. False, with nothing registered, when memory runs out.
bool finish_shared_copies(clone_context& context) {
  // Cloning one shared target can append more, so the size is read anew on each pass and entries
  // are reached by index. Each copy starts at inline depth 0.
  for (int32_t i = 0; i < context.shared_sources.get_size() && !context.failed; ++i)
    context.shared_copies[i] = clone_impl(context.shared_sources[i], context, 0);
  if (context.failed) return false;
  const int32_t count = context.shared_copies.get_size();
  vl_array<uint32_t> numbers;
  if (!numbers.set_size(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    numbers[i] = context.destination->add_indirect_object(context.shared_copies[i]);
    // Number 0 means the destination did not take the copy. The entries from i on stay in
    // shared_copies, where clone() finds and destroys them.
    if (numbers[i] == 0) {
      // Taken back newest first, so each is the holder's last addition.
      for (int32_t k = i - 1; k >= 0; --k) {
        (void)context.destination->release_last_added_object(numbers[k]);
        context.shared_copies[k] = nullptr;  // destroyed, or (if not taken back) the holder's now
      }
      return false;
    }
  }
  // Runs only after each copy has a number. If a target was reached twice and its copy was
  // registered as 57, both of its pending references hold the same index and both receive 57.
  for (const clone_context::pending_reference& p : context.pending)
    p.reference->ref_objnum = numbers[static_cast<int32_t>(p.index)];
  for (pdf_object*& copy : context.shared_copies) copy = nullptr;  // the destination's now
  return true;
}

template <typename T, typename... Args>
T* make_object(Args&&... args) {
  // Gives null when no memory is left, so what the pdf_new functions return must be checked before
  // use.
  return vl_new<T>(std::forward<Args>(args)...);
}

// Removes object from its parent container without destroying it.
void detach_from_parent(pdf_object* object) {
  pdf_object* parent = object->parent;
  // The link is cleared first, so the object ends up without a parent even if the container turns
  // out not to list it.
  object->parent = nullptr;
  if (!parent) return;
  if (parent->type == pdf_type_array) {
    auto* array = static_cast<pdf_object_array*>(parent);
    for (int32_t i = 0; i < array->elements.get_size(); ++i) {
      if (array->elements[i] == object) {
        // The slot is removed, not emptied, so the elements behind it move down by one.
        array->elements.remove_at(i);
        return;
      }
    }
  } else if (parent->type == pdf_type_dictionary) {
    auto* dict = static_cast<pdf_object_dictionary*>(parent);
    int32_t position = dict->map.get_start_position();
    while (position) {
      vl_bytestring_view key;
      void* value = nullptr;
      dict->map.get_next_assoc_view(position, key, value);
      if (value == object) {
        vl_bytestring copy(key);  // the view dies with the entry
        dict->map.remove_key(copy.view());
        return;
      }
    }
  } else if (parent->type == pdf_type_stream) {
    auto* stream = static_cast<pdf_object_stream*>(parent);
    if (stream->dict == object) stream->dict = nullptr;
  }
}

// True when object lies inside container (through parent links, or as the
// dictionary of a stream that carries no link).
bool lives_inside(const pdf_object* object, const pdf_object* container) {
  for (const pdf_object* p = object; p; p = p->parent) {
    if (p == container) return true;
  }
  return false;
}

vl_float_rect rect_of(const pdf_object_array* array) {
  // Any count other than four gives the default rectangle. The corners are taken in array order
  // and not sorted: [10 20 5 8] has left 10 and right 5.
  if (!array || array->elements.get_size() != 4) return vl_float_rect();
  vl_float_rect rect;
  rect.left = pdf_object::get_number(array->elements[0]);
  rect.bottom = pdf_object::get_number(array->elements[1]);
  rect.right = pdf_object::get_number(array->elements[2]);
  rect.top = pdf_object::get_number(array->elements[3]);
  return rect;
}

vl_matrix matrix_of(const pdf_object_array* array) {
  // As with rectangles, a wrong element count gives the default value, not a partly read matrix.
  if (!array || array->elements.get_size() != 6) return vl_matrix();
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = pdf_object::get_number(array->elements[i]);
  return vl_matrix(v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

// ---- constructors ------------------------------------------------------------------

pdf_object_array* pdf_new_array() { return make_object<pdf_object_array>(); }
pdf_object_dictionary* pdf_new_dictionary() { return make_object<pdf_object_dictionary>(); }
// Constructs in memory the caller supplies; a null place gives null. Since destroy() ends with
// vl_free(), an object built this way may go there only if its memory can be released like that.
pdf_object_dictionary* pdf_new_dictionary_at(void* place) {
  return place ? ::new (place) pdf_object_dictionary() : nullptr;
}
pdf_object_string* pdf_new_string_at(void* place, const vl_bytestring& value, bool hex) {
  return place ? ::new (place) pdf_object_string(value, hex) : nullptr;
}
pdf_object_boolean* pdf_new_boolean(bool value) { return make_object<pdf_object_boolean>(value); }
pdf_object_number* pdf_new_integer(int32_t value) { return make_object<pdf_object_number>(value); }
pdf_object_number* pdf_new_real(float value) { return make_object<pdf_object_number>(value); }
pdf_object_string* pdf_new_string(const vl_bytestring& value, bool hex) {
  return make_object<pdf_object_string>(value, hex);
}
pdf_object_name* pdf_new_name(const vl_bytestring& value) { return make_object<pdf_object_name>(value); }
pdf_object_null* pdf_new_null() { return make_object<pdf_object_null>(); }
pdf_object_reference* pdf_new_reference(pdf_indirect_objects* holder, uint32_t objnum) {
  return make_object<pdf_object_reference>(holder, objnum);
}

// Takes over the buffer and the dictionary without copying, so the buffer must be one that
// vl_free() can release. When null is returned, both still belong to the caller.
pdf_object_stream* pdf_new_stream(uint8_t* buffer, int32_t size, pdf_object_dictionary* dictionary) {
  auto* stream = make_object<pdf_object_stream>();
  if (!stream) return nullptr;
  stream->dict = dictionary;
  stream->data_length = size;
  stream->generation = -1;
  stream->data_buffer = buffer;
  return stream;
}

pdf_object_name::pdf_object_name(const char* text) : name(vl_bytestring::construct(text, -1)) {
  type = pdf_type_name;
}

pdf_object_name* pdf_object_name::from_bytestring(void* place, const vl_bytestring& value) {
  return place ? ::new (place) pdf_object_name(value) : nullptr;
}

pdf_object_string* pdf_object_string::create_from_unicode(vl_widestring_view text) {
  return pdf_new_string(pdf_encode_text(text.ptr, text.length), false);
}

pdf_object_stream::pdf_object_stream(vli_stream_reader* reader, pdf_crypthandler* crypt, int32_t offset,
                                     int32_t length, pdf_object_dictionary* dictionary, int32_t gen)
    : dict(dictionary),
      data_length(length),
      generation(gen),
      file_reader(reader),
      file_offset(offset),
      crypt_handler(crypt) {
  type = pdf_type_stream;
  // The dictionary is linked to the stream before "Length" is added, so that the change made by
  // the setter climbs to the stream. A "Length" already present is left alone, even if it differs
  // from the length passed in.
  if (dict) {
    dict->parent = this;
    if (!dict->map.find_entry("Length")) pdf_object_dictionary::set_at_integer(dict, "Length", length);
  }
}

// ---- pdf_object ----------------------------------------------------------------------

int32_t pdf_object::get_type(const pdf_object* object) {
  if (!object) return pdf_type_invalid;
  if (object->type != pdf_type_reference) return object->type;
  auto* ref = static_cast<const pdf_object_reference*>(object);
  if (!ref->holder) return pdf_type_invalid;
  // The lock is held until the return, so the target is looked up and its type read under the same
  // lock.
  vl_lock_guard guard(ref->holder->get_lock());
  pdf_parse_context context;
  // Only the type is asked for: when the holder returns no object, the answer is the type left in
  // the context.
  context.flags = pdf_parse_type_only;
  pdf_object* target = ref->holder->get_indirect_object(ref->ref_objnum, &context);
  if (target) return target->type;
  return context.object_type;
}

pdf_object* pdf_object::get_direct(const pdf_object* object) {
  // Resolves one step only. The target may itself be a reference, which is why several readers
  // below test for that type before they recurse.
  if (!object) return nullptr;
  if (object->type == pdf_type_reference) {
    return pdf_object_reference::get_target(static_cast<const pdf_object_reference*>(object));
  }
  return const_cast<pdf_object*>(object);
}

pdf_object* pdf_object_reference::get_target(const pdf_object_reference* reference) {
  if (!reference || !reference->holder) return nullptr;
  return reference->holder->get_indirect_object(reference->ref_objnum, nullptr);
}

int32_t pdf_object::get_integer(const pdf_object* object) {
  if (!object) return 0;
  switch (object->type) {
    case pdf_type_boolean:
      return static_cast<const pdf_object_boolean*>(object)->value;
    case pdf_type_number: {
      auto* n = static_cast<const pdf_object_number*>(object);
      if (n->is_integer) return n->integer;
      float v = n->real;
      // NaN and values outside the range are handled first, because converting them to an integer
      // is undefined in C++. As a float, 2147483647 rounds up to 2147483648, so the test catches
      // exactly the values that do not fit. The others are cut toward zero: 3.9 gives 3 and -3.9
      // gives -3.
      if (std::isnan(v)) return 0;
      if (v >= 2147483647.0f) return INT32_MAX;
      if (v <= -2147483648.0f) return INT32_MIN;
      return static_cast<int32_t>(v);
    }
    case pdf_type_reference: {
      auto* ref = static_cast<const pdf_object_reference*>(object);
      if (!ref->holder) return 0;
      pdf_parse_context context;
      context.flags = pdf_parse_dictionary_only;
      const pdf_object* target = ref->holder->get_indirect_object(ref->ref_objnum, &context);
      // A target that is itself a reference is not followed further.
      if (!target || target->type == pdf_type_reference) return 0;
      return get_integer(target);
    }
    default:
      return 0;
  }
}

float pdf_object::get_number(const pdf_object* object) {
  if (!object) return 0;
  if (object->type == pdf_type_number) {
    auto* n = static_cast<const pdf_object_number*>(object);
    // A float holds integers exactly only up to 2^24, so 16777217 comes back as 16777216. Where
    // the exact value matters, get_integer() is the one to use.
    return n->is_integer ? static_cast<float>(n->integer) : n->real;
  }
  if (object->type == pdf_type_reference) {
    const pdf_object* target = get_direct(object);
    // Only a number counts: a boolean gives 0 here, although get_integer() returns its stored
    // value.
    if (target && target->type == pdf_type_number) return get_number(target);
  }
  return 0;
}

vl_bytestring pdf_object::get_string(const pdf_object* object) {
  if (!object) return vl_bytestring();
  switch (object->type) {
    case pdf_type_boolean:
      return vl_bytestring(static_cast<const pdf_object_boolean*>(object)->value ? "true" : "false");
    case pdf_type_number: {
      auto* n = static_cast<const pdf_object_number*>(object);
      return n->is_integer ? vl_bytestring::format_integer(n->integer, vl_format_signed)
                           : vl_bytestring::format_float(n->real);
    }
    case pdf_type_string:
      return static_cast<const pdf_object_string*>(object)->bytes;
    case pdf_type_name:
      return static_cast<const pdf_object_name*>(object)->name;
    case pdf_type_reference: {
      const pdf_object* target = get_direct(object);
      // Stopping at a second reference keeps a ring of references from recursing without end.
      if (!target || target->type == pdf_type_reference) return vl_bytestring();
      return get_string(target);
    }
    default:
      return vl_bytestring();
  }
}

vl_widestring pdf_object::get_unicode_text(const pdf_object* object) {
  if (!object) return vl_widestring();
  switch (object->type) {
    case pdf_type_string: {
      const vl_bytestring& bytes = static_cast<const pdf_object_string*>(object)->bytes;
      return pdf_decode_text(bytes.bytes(), bytes.get_length());
    }
    case pdf_type_name: {
      const vl_bytestring& bytes = static_cast<const pdf_object_name*>(object)->name;
      return pdf_decode_text(bytes.bytes(), bytes.get_length());
    }
    // Unlike get_string(), this reads the text of a stream, while numbers and booleans give an
    // empty string.
    case pdf_type_stream: {
      pdf_stream_acc acc;
      acc.load_all_data(object);
      return pdf_decode_text(acc.get_data(), static_cast<int32_t>(acc.get_size()));
    }
    case pdf_type_reference: {
      const pdf_object* target = get_direct(object);
      if (!target || target->type == pdf_type_reference) return vl_widestring();
      return get_unicode_text(target);
    }
    default:
      return vl_widestring();
  }
}

void pdf_object::set_unicode_text(pdf_object* object, vl_widestring_view text) {
  if (!object) return;
  // The object itself must be a string or a stream. A reference is not followed, and other types
  // are left unchanged without notice.
  if (object->type == pdf_type_string) {
    static_cast<pdf_object_string*>(object)->bytes = pdf_encode_text(text.ptr, text.length);
    set_modified(object);
  } else if (object->type == pdf_type_stream) {
    // The encoded bytes live only until the end of this block, so the stream is told to copy them.
    // set_data() sets the modified mark itself.
    vl_bytestring encoded = pdf_encode_text(text.ptr, text.length);
    (void)pdf_object_stream::set_data(static_cast<pdf_object_stream*>(object), encoded.bytes(),
                                      encoded.get_length(), false);
  }
}

pdf_object_array* pdf_object::get_array(const pdf_object* object) {
  pdf_object* direct = get_direct(object);
  return direct && direct->type == pdf_type_array ? static_cast<pdf_object_array*>(direct) : nullptr;
}

pdf_object_dictionary* pdf_object::get_dict(const pdf_object* object) {
  pdf_object* direct = get_direct(object);
  if (!direct) return nullptr;
  if (direct->type == pdf_type_dictionary) return static_cast<pdf_object_dictionary*>(direct);
  // A stream answers with its own dictionary, so callers can look up keys without knowing which of
  // the two they were given.
  if (direct->type == pdf_type_stream) return static_cast<pdf_object_stream*>(direct)->dict;
  return nullptr;
}

bool pdf_object::is_identical(const pdf_object* a, const pdf_object* b) { return identical_impl(a, b, 0); }

pdf_object* pdf_object::clone(const pdf_object* object, bool follow_references, pdf_indirect_objects* destination) {
  if (!object) return nullptr;
  clone_context context;
  context.follow = follow_references;
  // A destination matters only when references are followed; otherwise no shared copies are made
  // and the counting pass is skipped.
  context.destination = follow_references ? destination : nullptr;
  if (context.destination && !count_targets(object, context)) return nullptr;
  pdf_object* copy = clone_impl(object, context, 0);
  if (!context.failed && context.destination && !finish_shared_copies(context)) context.failed = true;
  // finish_shared_copies() sets the entries it has handed over to null. What is left here was
  // never registered and still belongs to this call.
  for (pdf_object* unregistered : context.shared_copies) pdf_object::destroy(unregistered);
  if (context.failed) {
    pdf_object::destroy(copy);
    return nullptr;
  }
  return copy;
}

namespace {
// The innermost live recorder of this thread; null means that changes are not noted.
thread_local pdf_change_recorder* t_change_recorder = nullptr;
}  // namespace

// Recorders form a stack through outer, so they must be destroyed in reverse order and on the
// thread that made them. While an inner one lives, changes are noted there and not in the outer
// one.
pdf_change_recorder::pdf_change_recorder() : outer(t_change_recorder) { t_change_recorder = this; }

pdf_change_recorder::~pdf_change_recorder() { t_change_recorder = outer; }

void pdf_change_recorder::note(uint32_t objnum) {
  pdf_change_recorder* recorder = t_change_recorder;
  if (!recorder || objnum == 0 || objnum == pdf_deleted_objnum) return;
  // A number that cannot be stored sets lost, which tells the recorder's user that the list is
  // incomplete.
  if (!recorder->noted.add(objnum)) recorder->lost = true;
}

void pdf_object::set_modified(pdf_object* object) {
  if (!object) return;
  while (object->parent) object = object->parent;
  // The number is noted only when the mark goes from 0 to 1, so repeated changes to one object do
  // not fill the list with duplicates. The mark goes on the outermost object, the one that may
  // carry an object number.
  if (!object->modified) pdf_change_recorder::note(object->objnum);
  object->modified = 1;
}

void pdf_object::release(pdf_object* object) {
  // An object with a number belongs to its holder and may be reached from elsewhere, so a
  // container giving it up must not free it. Only unnumbered objects die with their container.
  if (object && object->objnum == 0) destroy(object);
}

void pdf_object::destroy(pdf_object* object) {
  if (!object) return;
  // The type tag picks the destructor to run, so it must match the real class of the object. The
  // object's own number is not tested here, only those of its children through release(); a caller
  // that may hold a numbered object should use release().
  switch (object->type) {
    case pdf_type_boolean:
      static_cast<pdf_object_boolean*>(object)->~pdf_object_boolean();
      break;
    case pdf_type_number:
      static_cast<pdf_object_number*>(object)->~pdf_object_number();
      break;
    case pdf_type_string:
      static_cast<pdf_object_string*>(object)->~pdf_object_string();
      break;
    case pdf_type_name:
      static_cast<pdf_object_name*>(object)->~pdf_object_name();
      break;
    case pdf_type_array: {
      auto* array = static_cast<pdf_object_array*>(object);
      for (int32_t i = 0; i < array->elements.get_size(); ++i) release(array->elements[i]);
      array->~pdf_object_array();
      break;
    }
    case pdf_type_dictionary: {
      auto* dict = static_cast<pdf_object_dictionary*>(object);
      int32_t position = dict->map.get_start_position();
      while (position) {
        vl_bytestring_view key;
        void* value = nullptr;
        // The iterator moves on before the value is released. The map keeps its dangling pointers
        // only until its own destructor runs after the loop.
        dict->map.get_next_assoc_view(position, key, value);
        release(static_cast<pdf_object*>(value));
      }
      dict->~pdf_object_dictionary();
      break;
    }
    case pdf_type_stream: {
      auto* stream = static_cast<pdf_object_stream*>(object);
      // The buffer is the stream's to free only in generation -1, the state in which
      // pdf_new_stream() and set_data() leave it.
      if (stream->generation == -1) vl_free(stream->data_buffer);
      release(stream->dict);
      stream->~pdf_object_stream();
      break;
    }
    case pdf_type_null:
      static_cast<pdf_object_null*>(object)->~pdf_object_null();
      break;
    case pdf_type_reference:
      static_cast<pdf_object_reference*>(object)->~pdf_object_reference();
      break;
    default:
      break;
  }
  vl_free(object);
}

// ---- pdf_object_array ----------------------------------------------------------------

int32_t pdf_object_array::get_count(const pdf_object_array* array) { return array ? array->elements.get_size() : 0; }

pdf_object* pdf_object_array::get_element(const pdf_object_array* array, int32_t index) {
  // Range and null are checked here once for the readers below, so a bad index reads as an absent
  // element: 0, empty or null.
  if (!array || index < 0 || index >= array->elements.get_size()) return nullptr;
  return array->elements[index];
}

pdf_object* pdf_object_array::get_element_value(const pdf_object_array* array, int32_t index) {
  return pdf_object::get_direct(get_element(array, index));
}

int32_t pdf_object_array::get_integer(const pdf_object_array* array, int32_t index) {
  return pdf_object::get_integer(get_element(array, index));
}

float pdf_object_array::get_number(const pdf_object_array* array, int32_t index) {
  return pdf_object::get_number(get_element(array, index));
}

vl_bytestring pdf_object_array::get_string(const pdf_object_array* array, int32_t index) {
  return pdf_object::get_string(get_element(array, index));
}

pdf_object_dictionary* pdf_object_array::get_dict(const pdf_object_array* array, int32_t index) {
  return pdf_object::get_dict(get_element(array, index));
}

vl_float_rect pdf_object_array::get_rect(const pdf_object_array* array) { return rect_of(array); }

vl_matrix pdf_object_array::get_matrix(const pdf_object_array* array) { return matrix_of(array); }

bool pdf_object_array::add_object(pdf_object_array* array, pdf_object* object) {
  // Takes ownership whatever the result: on failure an unnumbered object is destroyed, so the
  // caller must not use it after a false.
  if (!array || !object) {
    pdf_object::release(object);
    return false;
  }
  if (!array->elements.add(object)) {
    pdf_object::release(object);
    return false;
  }
  object->parent = array;
  pdf_object::set_modified(array);
  return true;
}

bool pdf_object_array::add_integer(pdf_object_array* array, int32_t value) {
  // The array is tested before the value is made. A value that could not be allocated arrives in
  // add_object() as null and gives false.
  return array && add_object(array, pdf_new_integer(value));
}
bool pdf_object_array::add_number(pdf_object_array* array, float value) {
  return array && add_object(array, pdf_new_real(value));
}
bool pdf_object_array::add_string(pdf_object_array* array, const vl_bytestring& value, bool hex) {
  return array && add_object(array, pdf_new_string(value, hex));
}
bool pdf_object_array::add_name(pdf_object_array* array, const vl_bytestring& value) {
  return array && add_object(array, pdf_new_name(value));
}
bool pdf_object_array::add_reference(pdf_object_array* array, pdf_indirect_objects* holder, uint32_t objnum) {
  return array && add_object(array, pdf_new_reference(holder, objnum));
}

bool pdf_object_array::add(pdf_object_array* array, pdf_object* object, pdf_indirect_objects* holder) {
  if (!array || !object) return false;
  // An unnumbered object is stored itself. One with number 12 gets a new reference to 12 in its
  // place, since the holder owns it. Unlike add_object(), a failure here leaves the object with
  // the caller.
  if (object->objnum == 0) return array->elements.add(object);
  pdf_object_reference* ref = pdf_new_reference(holder, object->objnum);
  if (!ref) return false;
  if (!array->elements.add(ref)) {
    pdf_object::destroy(ref);
    return false;
  }
  return true;
}

void pdf_object_array::remove_at(pdf_object_array* array, int32_t index) {
  if (!array || index < 0 || index >= array->elements.get_size()) return;
  // Released while the slot still holds the pointer; remove_at() then closes the gap. A numbered
  // element only leaves the array and lives on in its holder.
  pdf_object::release(array->elements[index]);
  array->elements.remove_at(index);
  pdf_object::set_modified(array);
}

// ---- pdf_object_dictionary -------------------------------------------------------------

int32_t pdf_object_dictionary::get_count(const pdf_object_dictionary* dict) { return dict ? dict->map.get_count() : 0; }

pdf_object* pdf_object_dictionary::get_element(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return dict ? static_cast<pdf_object*>(dict->map.get_value(key)) : nullptr;
}

pdf_object* pdf_object_dictionary::get_element_value(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_direct(get_element(dict, key));
}

bool pdf_object_dictionary::key_exist(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  // Tests for the entry, not for its value: a key whose reference leads nowhere still exists,
  // although get_element_value() returns null for it.
  return dict && dict->map.find_entry(key) != nullptr;
}

int32_t pdf_object_dictionary::get_integer(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_integer(get_element(dict, key));
}

float pdf_object_dictionary::get_number(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_number(get_element(dict, key));
}

vl_bytestring pdf_object_dictionary::get_string(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_string(get_element(dict, key));
}

vl_widestring pdf_object_dictionary::get_unicode_text(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_unicode_text(get_element(dict, key));
}

pdf_object_dictionary* pdf_object_dictionary::get_dict(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_dict(get_element(dict, key));
}

pdf_object_array* pdf_object_dictionary::get_array(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return pdf_object::get_array(get_element(dict, key));
}

vl_float_rect pdf_object_dictionary::get_rect(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return rect_of(get_array(dict, key));
}

vl_matrix pdf_object_dictionary::get_matrix(const pdf_object_dictionary* dict, vl_bytestring_view key) {
  return matrix_of(get_array(dict, key));
}

bool pdf_object_dictionary::set_at(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value) {
  if (!dict) {
    // The value is consumed on failure too, except when it has a parent, which still owns it.
    if (value && !value->parent) pdf_object::release(value);
    return false;
  }
  pdf_object* current = static_cast<pdf_object*>(dict->map.get_value(key));
  // Storing the present value again must stop here, or the release at the end would destroy the
  // value just stored. Removing an absent key also ends here, as null equals null, and sets no
  // modified mark.
  if (current == value) return true;
  if (value && current) {
    // The new value may be a member of the old one: take it out first so
    // that releasing the old value does not destroy it.
    if (lives_inside(value, current)) {
      detach_from_parent(value);
    } else if (current->type == pdf_type_stream && static_cast<pdf_object_stream*>(current)->dict == value) {
      static_cast<pdf_object_stream*>(current)->dict = nullptr;
      value->parent = nullptr;
    }
  }
  if (value) {
    // When the map cannot take the entry, the new value is released and the old one is neither
    // released nor replaced.
    if (!dict->map.set_at(key, value)) {
      pdf_object::release(value);
      return false;
    }
    value->parent = dict;
  } else {
    // A null value means removal, and the old value is then released like a replaced one.
    dict->map.remove_key(key);
  }
  // The old value goes last, after the map has stopped pointing at it and a value nested in it has
  // been taken out.
  pdf_object::release(current);
  pdf_object::set_modified(dict);
  return true;
}

namespace {
// The typed setters: a value that could not be allocated fails the call and
// leaves the key as it was (set_at would take null as "remove").
bool set_new_value(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value) {
  return value && pdf_object_dictionary::set_at(dict, key, value);
}
}  // namespace

bool pdf_object_dictionary::set_at_boolean(pdf_object_dictionary* dict, vl_bytestring_view key, bool value) {
  return dict && set_new_value(dict, key, pdf_new_boolean(value));
}
bool pdf_object_dictionary::set_at_integer(pdf_object_dictionary* dict, vl_bytestring_view key, int32_t value) {
  return dict && set_new_value(dict, key, pdf_new_integer(value));
}
bool pdf_object_dictionary::set_at_number(pdf_object_dictionary* dict, vl_bytestring_view key, float value) {
  return dict && set_new_value(dict, key, pdf_new_real(value));
}
bool pdf_object_dictionary::set_at_name(pdf_object_dictionary* dict, vl_bytestring_view key,
                                        const vl_bytestring& name) {
  return dict && set_new_value(dict, key, pdf_new_name(name));
}
bool pdf_object_dictionary::set_at_string(pdf_object_dictionary* dict, vl_bytestring_view key,
                                          const vl_bytestring& value, bool hex) {
  return dict && set_new_value(dict, key, pdf_new_string(value, hex));
}
bool pdf_object_dictionary::set_at_reference(pdf_object_dictionary* dict, vl_bytestring_view key,
                                             pdf_indirect_objects* holder, uint32_t objnum) {
  return dict && set_new_value(dict, key, pdf_new_reference(holder, objnum));
}

namespace {

// An array of the reals, its slots made at once (one block, not one grown
// number by number); null when any allocation fails.
pdf_object_array* new_real_array(const float* values, int32_t count) {
  pdf_object_array* array = pdf_new_array();
  if (!array) return nullptr;
  if (!array->elements.set_size(count)) {
    pdf_object::destroy(array);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    pdf_object* n = pdf_new_real(values[i]);
    if (!n) {
      pdf_object::destroy(array);  // the slots not filled yet are empty
      return nullptr;
    }
    // The slots are filled directly, not through add_object(), so the parent link has to be set by
    // hand. No modified mark is needed yet: set_at() marks the dictionary once the array is
    // stored.
    n->parent = array;
    array->elements[i] = n;
  }
  return array;
}

}  // namespace

bool pdf_object_dictionary::set_at_rect(pdf_object_dictionary* dict, vl_bytestring_view key,
                                        const vl_float_rect& rect) {
  if (!dict) return false;
  // The order must match the one rect_of() reads, left, bottom, right, top, or a rectangle would
  // not survive being written and read back.
  const float values[4] = {rect.left, rect.bottom, rect.right, rect.top};
  pdf_object_array* array = new_real_array(values, 4);
  return array && set_at(dict, key, array);
}

bool pdf_object_dictionary::set_at_matrix(pdf_object_dictionary* dict, vl_bytestring_view key,
                                          const vl_matrix& matrix) {
  if (!dict) return false;
  const float values[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  pdf_object_array* array = new_real_array(values, 6);
  return array && set_at(dict, key, array);
}

bool pdf_object_dictionary::is_identical(const pdf_object_dictionary* a, const pdf_object_dictionary* b) {
  return dictionaries_identical(a, b, 0);
}

int32_t pdf_object_dictionary::get_start_position(const pdf_object_dictionary* dict) {
  // Position 0 means there is nothing to visit, so a loop that runs while the position is not 0
  // skips null and empty dictionaries alike.
  return dict ? dict->map.get_start_position() : 0;
}

void pdf_object_dictionary::get_next(const pdf_object_dictionary* dict, int32_t& position, vl_bytestring_view& key,
                                     pdf_object*& value) {
  // The outputs are cleared first, so a call with no dictionary or at position 0 does not leave
  // the previous pair in them. The value is the stored object and may be an unresolved reference.
  value = nullptr;
  key = vl_bytestring_view();
  if (!dict || !position) {
    position = 0;
    return;
  }
  void* raw = nullptr;
  dict->map.get_next_assoc_view(position, key, raw);
  value = static_cast<pdf_object*>(raw);
}

// ---- pdf_object_stream ----------------------------------------------------------------

void pdf_object_stream::init_stream(pdf_object_stream* stream, pdf_object_dictionary* dictionary) {
  if (!stream) return;
  pdf_object::set_modified(stream);
  // A null dictionary, or the one already in place, keeps the current one. A new one is taken
  // over, and the old one is released before the pointer changes.
  if (dictionary && dictionary != stream->dict) {
    pdf_object::release(stream->dict);
    stream->dict = dictionary;
    dictionary->parent = stream;
  }
  // Ownership is read from the generation, so the buffer must be freed before the next lines reset
  // it to 0. Afterwards the stream is empty and has neither a buffer nor a file source.
  if (stream->generation == -1) vl_free(stream->data_buffer);
  stream->data_buffer = nullptr;
  stream->generation = 0;
  stream->file_reader = nullptr;
  stream->file_offset = 0;
  stream->crypt_handler = nullptr;
  stream->data_length = 0;
}

bool pdf_object_stream::set_data(pdf_object_stream* stream, const uint8_t* data, int32_t size, bool take_ownership) {
  if (!stream) return false;
  if (size < 0) size = 0;
  pdf_object::set_modified(stream);
  // Drops the old source, whichever kind it is: an owned buffer is freed, file-backed data is only
  // forgotten. This happens before the new bytes are copied, so data must not point into the
  // stream's present buffer.
  if (stream->generation == -1) {
    vl_free(stream->data_buffer);
  } else {
    stream->generation = -1;
    stream->crypt_handler = nullptr;
    stream->file_reader = nullptr;
    stream->file_offset = 0;
  }
  stream->data_buffer = nullptr;
  bool ok = true;
  if (take_ownership) {
    // From here on destroy() or the next set_data() frees the buffer with vl_free(), so the caller
    // must neither free it nor pass memory that vl_free() cannot release.
    stream->data_buffer = const_cast<uint8_t*>(data);
  } else if (size > 0) {
    stream->data_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(size)));
    if (!stream->data_buffer) {
      // The stream is left empty, with a "Length" of 0 that matches, and the failure shows only in
      // the result.
      ok = false;
      size = 0;
    } else if (data) {
      std::memcpy(stream->data_buffer, data, static_cast<size_t>(size));
    } else {
      // Null data with a positive size reserves that many zero bytes, for a caller that fills them
      // in later.
      std::memset(stream->data_buffer, 0, static_cast<size_t>(size));
    }
  }
  stream->data_length = size;
  if (!stream->dict) {
    stream->dict = pdf_new_dictionary();
    if (!stream->dict) return false;
    stream->dict->parent = stream;
  }
  pdf_object_dictionary::set_at_integer(stream->dict, "Length", size);
  // The new bytes are stored as given. An old "Filter", or the "DecodeParms" that go with it,
  // would make readers decode data that was never encoded that way.
  if (stream->dict->map.find_entry("Filter")) pdf_object_dictionary::set_at(stream->dict, "Filter", nullptr);
  if (stream->dict->map.find_entry("DecodeParms")) {
    pdf_object_dictionary::set_at(stream->dict, "DecodeParms", nullptr);
  }
  return ok;
}
