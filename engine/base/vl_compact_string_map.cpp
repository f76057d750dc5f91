/*
 * Stores, finds, removes and walks byte-string keys with pointer values. A lookup first builds the
 * 8-byte head that an entry for the key would have, and both the linear scan and the hash index
 * compare through that word. set_at and remove_key begin with find_entry, so no key is held twice,
 * and they keep the entry bytes, deleted_ and the index in step. Hashes are not stored but
 * recomputed from an entry, so an entry must be complete before it is indexed and must leave the
 * index before its bytes are wiped.
 */
#include "engine/base/vl_compact_string_map.h"

#include <bit>
#include <cstring>

#include "engine/base/vl_linear_probe.h"
#include "engine/base/vl_memory.h"

namespace {

// The first 8 bytes an entry holding the key has: marker and inline bytes
// (unused bytes zero), or the long-key marker and length. Comparing them as
// one word settles short keys in a single step.
uint64_t head_word_of(const uint8_t* key, uint32_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    // Byte k of the head is bits 8k..8k+7 of the word; built without a
    // variable-length copy.
    if (length <= vl_compact_entry::max_inline) {
      // For "ab" the word starts as 2, gains 0x61 << 8 and 0x62 << 16, and ends as 0x626102: the
      // bytes 2, 'a', 'b' and five zeros in memory.
      uint64_t word = length;
      for (uint32_t i = 0; i < length; ++i) word |= static_cast<uint64_t>(key[i]) << (8 * (i + 1));
      return word;
    }
    // A length of 300 (0x012C) gives the bytes 255, 1, 44; key() reads it back as 1 * 256 + 44.
    return vl_compact_entry::long_marker | (uint64_t{(length >> 8) & 0xff} << 8) | (uint64_t{length & 0xff} << 16);
  }
  uint8_t head[8] = {};
  if (length <= vl_compact_entry::max_inline) {
    head[0] = static_cast<uint8_t>(length);
    if (length) std::memcpy(head + 1, key, length);
  } else {
    head[0] = vl_compact_entry::long_marker;
    head[1] = static_cast<uint8_t>(length >> 8);
    head[2] = static_cast<uint8_t>(length & 0xff);
  }
  uint64_t word;
  std::memcpy(&word, head, sizeof word);
  return word;
}

uint64_t head_word(const vl_compact_entry* entry) {
  uint64_t word;
  std::memcpy(&word, entry->head, sizeof word);
  return word;
}

struct probe {
  uint64_t head;
  const uint8_t* key;
  uint32_t length;

  bool matches(const vl_compact_entry* entry) const {
    // A deleted entry fails here, because its marker 254 is neither an inline length (0..7) nor
    // the long marker a probe can carry.
    if (head_word(entry) != head) return false;
    // Equal heads mean equal lengths, so the owned block has at least length bytes to compare.
    return length <= vl_compact_entry::max_inline || std::memcmp(entry->long_key, key, length) == 0;
  }
};

// Entry-order walk over a subtree; position counts the units visited.
void* walk(const vl_segmented_array& array, uint8_t level, int32_t& position, void* node, const probe& wanted) {
  if (!node) return nullptr;
  if (level == 0) {
    auto* entry = static_cast<vl_compact_entry*>(node);
    // position is shared by the whole recursion, so its test against array.count also stops the
    // walk inside a last segment that is only partly filled.
    for (int32_t j = 0; j < array.segment_units && position < array.count; ++j, ++entry) {
      ++position;
      if (wanted.matches(entry)) return entry;
    }
    return nullptr;
  }
  auto** children = static_cast<void**>(node);
  for (int i = 0; i < array.index_size && position < array.count; ++i) {
    if (void* found = walk(array, static_cast<uint8_t>(level - 1), position, children[i], wanted)) return found;
  }
  return nullptr;
}

bool valid_length(int32_t length) {
  return length >= 0 && static_cast<uint32_t>(length) <= vl_compact_string_map::max_key_length;
}

}  // namespace

void* vl_segmented_array::iterate_index(uint8_t level, int32_t& position, void* node, const uint8_t* key,
                                        uint32_t length) const {
  // The head keeps only 16 bits of the length. Without this test a key of 65836 bytes would get
  // the head of a 300-byte one, and the compare would read past that entry's block.
  if (length > vl_compact_string_map::max_key_length) return nullptr;
  probe wanted{head_word_of(key, length), key, length};
  return walk(*this, level, position, node, wanted);
}

vl_bytestring_view vl_compact_entry::key() const {
  if (head[0] <= max_inline) return vl_bytestring_view(head + 1, head[0]);
  if (head[0] == long_marker) return vl_bytestring_view(long_key, head[1] * 256 + head[2]);
  // Deleted entries, and markers from 8 to 253, read as an empty key.
  return vl_bytestring_view();
}

bool vl_compact_key_equal(const vl_compact_entry* entry, const uint8_t* key, uint32_t length) {
  if (length > vl_compact_string_map::max_key_length) return false;
  probe wanted{head_word_of(key, length), key, length};
  return wanted.matches(entry);
}

namespace {

// The first of n consecutive entries matching the probe, or null. Short and
// long keys get separate loops so the common case is one word compare per
// entry.
vl_compact_entry* scan_segment(vl_compact_entry* entry, int32_t n, const probe& wanted) {
  if (wanted.length <= vl_compact_entry::max_inline) {
    for (int32_t j = 0; j < n; ++j)
      if (head_word(entry + j) == wanted.head) return entry + j;
    return nullptr;
  }
  for (int32_t j = 0; j < n; ++j)
    if (wanted.matches(entry + j)) return entry + j;
  return nullptr;
}

// Short keys are hashed from the head word alone, since it holds all their bytes; long keys mix in
// each byte because their head tells only the length. The last shift folds high bits into the low
// ones, which are the bits the index mask keeps.
uint64_t key_hash(const uint8_t* key, uint32_t length, uint64_t head) {
  uint64_t h = head * 0x9E3779B97F4A7C15ull;
  if (length > vl_compact_entry::max_inline) {
    h ^= 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < length; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
  }
  return h ^ (h >> 29);
}

uint64_t entry_hash(const vl_compact_entry* entry) {
  const vl_bytestring_view key = entry->key();
  return key_hash(key.bytes(), static_cast<uint32_t>(key.length), head_word(entry));
}

}  // namespace

// Builds a new table from the live entries and swaps it in. capacity must be a power of two, as
// the mask is capacity - 1, and larger than the live count, or the probe loops would find no free
// slot to stop at.
bool vl_compact_string_map::build_index(uint32_t capacity) {
  auto** fresh = static_cast<vl_compact_entry**>(vl_alloc_array(capacity, sizeof(vl_compact_entry*)));
  // The old table is still in place here, so a failed growth leaves lookups working.
  if (!fresh) return false;
  std::memset(fresh, 0, sizeof(vl_compact_entry*) * capacity);
  vl_free(index_);
  index_ = fresh;
  index_mask_ = capacity - 1;
  index_live_ = 0;
  for (int32_t i = 0; i < total(); ++i) {
    vl_compact_entry* entry = get_entry(i);
    if (entry->is_deleted()) continue;
    uint32_t slot = static_cast<uint32_t>(entry_hash(entry)) & index_mask_;
    while (index_[slot]) slot = (slot + 1) & index_mask_;
    index_[slot] = entry;
    ++index_live_;
  }
  return true;
}

void vl_compact_string_map::free_index() {
  vl_free(index_);
  index_ = nullptr;
  index_mask_ = 0;
  index_live_ = 0;
}

// Expects the entry already filled in and counted in total() and deleted_. With no index, the 33rd
// live entry triggers the first build; 32 still do without.
bool vl_compact_string_map::index_insert(vl_compact_entry* entry) {
  const int32_t live = total() - deleted_;
  if (!index_) {
    if (live <= index_threshold) return true;
    return build_index(128);  // holds every live entry, the new one included
  }
  // At most half full.
  if (uint64_t{static_cast<uint32_t>(index_live_) + 1} * 2 > uint64_t{index_mask_} + 1) {
    // Doubling 2^31 slots would wrap to 0 in 32 bits.
    if (index_mask_ >= 0x7FFFFFFFu) return false;
    // The rebuild walks the entries and so picks up the new one; inserting it again below would
    // index it twice. With 128 slots this happens at the 65th entry, as 65 * 2 > 128.
    return build_index((index_mask_ + 1) * 2);
  }
  uint32_t slot = static_cast<uint32_t>(entry_hash(entry)) & index_mask_;
  while (index_[slot]) slot = (slot + 1) & index_mask_;
  index_[slot] = entry;
  ++index_live_;
  return true;
}

// Finds the slot by pointer, starting from the hash of the entry's current bytes, so the head and
// long key must still be intact.
void vl_compact_string_map::index_erase(const vl_compact_entry* entry) {
  if (!index_) return;
  uint32_t slot = static_cast<uint32_t>(entry_hash(entry)) & index_mask_;
  while (index_[slot] && index_[slot] != entry) slot = (slot + 1) & index_mask_;
  if (!index_[slot]) return;
  index_[slot] = nullptr;
  --index_live_;
  // Backward shift: pulls later members of the probe run into the hole so
  // that no lookup stops early.
  uint32_t hole = slot;
  for (uint32_t next = (slot + 1) & index_mask_; index_[next]; next = (next + 1) & index_mask_) {
    // With the hole at slot 5, a member at 6 whose home is 5 can move back, but one whose home is
    // 6 must stay: its lookups start at 6 and would never see slot 5.
    const uint32_t home = static_cast<uint32_t>(entry_hash(index_[next])) & index_mask_;
    if (vl_probe_fills_hole(hole, next, home)) {
      index_[hole] = index_[next];
      index_[next] = nullptr;
      hole = next;
    }
  }
}

// Ends at the first free slot, which exists because the table is kept at most half full.
vl_compact_entry* vl_compact_string_map::index_find(const uint8_t* key, uint32_t length, uint64_t head) const {
  const probe wanted{head, key, length};
  for (uint32_t slot = static_cast<uint32_t>(key_hash(key, length, head)) & index_mask_; index_[slot];
       slot = (slot + 1) & index_mask_) {
    if (wanted.matches(index_[slot])) return index_[slot];
  }
  return nullptr;
}

vl_compact_entry* vl_compact_string_map::find_entry(vl_bytestring_view key) const {
  // An empty key is valid and has head word 0. The total() test counts deleted entries too.
  if (!valid_length(key.length) || total() == 0) return nullptr;
  probe wanted{head_word_of(key.bytes(), static_cast<uint32_t>(key.length)), key.bytes(),
               static_cast<uint32_t>(key.length)};
  if (index_) return index_find(wanted.key, wanted.length, wanted.head);
  if (room_used_ > 0) {
    if (vl_compact_entry* found = scan_segment(room_, room_used_, wanted)) return found;
  }
  if (entries.count == 0) return nullptr;
  const int32_t per_segment = entries.segment_units;
  // At depth 0 the root is itself the only segment, not an index node.
  if (entries.depth == 0) return scan_segment(static_cast<vl_compact_entry*>(entries.root), entries.count, wanted);
  // Segments in order; the same walk as iterate_index, without recursion.
  int32_t remaining = entries.count;
  for (int32_t s = 0; remaining > 0; ++s) {
    void** node = entries.depth == 1 ? static_cast<void**>(entries.root) : entries.find_index_node(s);
    auto* segment = static_cast<vl_compact_entry*>(node[s % entries.index_size]);
    // The last segment may be partly filled: 20 entries in segments of 8 are scanned as 8, 8 and
    // 4.
    int32_t n = remaining < per_segment ? remaining : per_segment;
    if (vl_compact_entry* found = scan_segment(segment, n, wanted)) return found;
    remaining -= n;
  }
  return nullptr;
}

bool vl_compact_string_map::lookup(vl_bytestring_view key, void*& value) const {
  vl_compact_entry* entry = find_entry(key);
  if (!entry) return false;
  value = entry->value;
  return true;
}

void vl_compact_string_map::use_room(vl_compact_entry* room, int32_t capacity) {
  // total() includes deleted entries, so a map emptied key by key still refuses a room; only
  // remove_all makes it empty again.
  if (total() != 0 || !room || capacity <= 0) return;
  room_ = room;
  room_capacity_ = capacity;
  room_used_ = 0;
}

bool vl_compact_string_map::set_at(vl_bytestring_view key, void* value) {
  if (!valid_length(key.length)) return false;
  auto length = static_cast<uint32_t>(key.length);
  if (vl_compact_entry* existing = find_entry(key)) {
    existing->value = value;
    return true;
  }
  // The long key is copied before any entry is claimed, so running out of memory here has nothing
  // to undo.
  uint8_t* long_key = nullptr;
  if (length > vl_compact_entry::max_inline) {
    long_key = static_cast<uint8_t*>(vl_alloc(length));
    if (!long_key) return false;
    std::memcpy(long_key, key.bytes(), length);
  }
  vl_compact_entry* place = nullptr;
  // The search for a deleted entry costs nothing while deleted_ is 0; otherwise the first one is
  // reused, and the new key takes its place in the iteration order.
  for (int32_t i = 0; deleted_ > 0 && i < total() && !place; ++i) {
    vl_compact_entry* entry = get_entry(i);
    if (entry->is_deleted()) place = entry;
  }
  const bool reused = place != nullptr;
  // The owner's room first, then the segments: entry order stays the order
  // of addition.
  if (!place && room_used_ < room_capacity_) place = &room_[room_used_++];
  if (!place) place = static_cast<vl_compact_entry*>(entries.add());
  if (!place) {
    if (long_key) vl_free(long_key);
    return false;
  }
  uint64_t head = head_word_of(key.bytes(), length);
  std::memcpy(place->head, &head, sizeof head);
  place->long_key = long_key;
  place->value = value;
  // Must come before index_insert, which works out the live count from deleted_.
  if (reused) --deleted_;
  if (!index_insert(place)) {
    // No memory for the index: take the entry back out, map unchanged.
    if (long_key) vl_free(long_key);
    // index_insert fails before storing the pointer, so no slot refers to this entry. A newly
    // added entry cannot be handed back; it stays as a deleted one, and raising deleted_ cancels
    // either its addition to total() or the decrement above.
    std::memset(place->head, 0, sizeof place->head);
    place->head[0] = vl_compact_entry::deleted_marker;
    place->long_key = nullptr;
    place->value = nullptr;
    ++deleted_;
    return false;
  }
  return true;
}

bool vl_compact_string_map::remove_key(vl_bytestring_view key) {
  vl_compact_entry* entry = find_entry(key);
  if (!entry) return false;
  // Comes first because the hash needs the head and long key that are wiped below. The index stays
  // even if the live count drops to the threshold or lower.
  index_erase(entry);
  if (entry->head[0] == vl_compact_entry::long_marker && entry->long_key) vl_free(entry->long_key);
  std::memset(entry->head, 0, sizeof entry->head);
  entry->head[0] = vl_compact_entry::deleted_marker;
  entry->long_key = nullptr;
  entry->value = nullptr;
  ++deleted_;
  return true;
}

int32_t vl_compact_string_map::get_count() const { return total() - deleted_; }

void vl_compact_string_map::remove_all() {
  for (int32_t i = 0; i < total(); ++i) {
    vl_compact_entry* entry = get_entry(i);
    // Deleted entries carry marker 254, so their already freed keys are passed over.
    if (entry->head[0] == vl_compact_entry::long_marker && entry->long_key) vl_free(entry->long_key);
  }
  entries.remove_all();
  // The room itself stays attached, and the next new keys fill it from its start.
  room_used_ = 0;
  free_index();
  deleted_ = 0;
}

// Returns the 1-based position of the first live entry at or after index, or 0 if none is left.
int32_t vl_compact_string_map::next_position_from(int32_t index) const {
  for (int32_t i = index; i < total(); ++i)
    if (!get_entry(i)->is_deleted()) return i + 1;
  return 0;
}

void vl_compact_string_map::get_next_assoc_view(int32_t& position, vl_bytestring_view& key, void*& value) const {
  vl_compact_entry* entry = get_entry(position - 1);
  if (!entry) {
    position = 0;
    return;
  }
  key = entry->key();
  value = entry->value;
  // A position is one more than its entry's index, so passing it as an index starts the search at
  // the following entry. Position 1 gives entry 0 and searches on from entry 1.
  position = next_position_from(position);
}

void vl_compact_string_map::get_next_assoc(int32_t& position, vl_bytestring& key, void*& value) const {
  vl_bytestring_view view;
  get_next_assoc_view(position, view, value);
  (void)key.assign_view(view);
}
