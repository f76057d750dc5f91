// The key-to-pointer map every PDF dictionary is built on: entries in a
// segmented array, kept in the order they were added; lookup is a linear
// scan in that order while the map is small. Past index_threshold entries a
// hash index over the entries (kept beside them, the layout unchanged)
// makes lookup and insertion constant time, so a dictionary of many
// thousand keys builds in linear time. Keys of up to 7 bytes live inside the
// entry; longer keys (up to 65535 bytes) in an owned block. Deleted entries
// keep their place and are reused by the next new key. An owner may give the
// map room for its first entries (use_room), which then need no allocation.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_segmented_array.h"

// Entry layout (a memory format):
//   head[0]      marker: 0..7 inline key length, 255 long key, 254 deleted
//   head[1..7]   inline key bytes; unused bytes are zero
//   head[1], [2] long key: length high byte, low byte; head[3..7] zero
//   long_key     long key: the owned key bytes (no terminator); else null
//   value        the value
struct vl_compact_entry {
  uint8_t head[8];
  uint8_t* long_key;
  void* value;

  static constexpr uint8_t long_marker = 255;
  static constexpr uint8_t deleted_marker = 254;
  static constexpr uint32_t max_inline = 7;

  bool is_deleted() const { return head[0] == deleted_marker; }
  // The key's bytes (empty for a deleted entry).
  vl_bytestring_view key() const;
};
static_assert(sizeof(vl_compact_entry) == 8 + 2 * sizeof(void*));

// True when the entry holds exactly that key; a deleted entry never does.
bool vl_compact_key_equal(const vl_compact_entry* entry, const uint8_t* key, uint32_t length);
inline bool vl_compact_key_differs(const vl_compact_entry* entry, const uint8_t* key, uint32_t length) {
  return !vl_compact_key_equal(entry, key, length);
}

class vl_compact_string_map {
 public:
  static constexpr uint32_t max_key_length = 65535;
  // Entries above which the hash index exists.
  static constexpr int32_t index_threshold = 32;

  explicit vl_compact_string_map(int16_t segment_units = 8, uint8_t index_size = 8)
      : entries(static_cast<int32_t>(sizeof(vl_compact_entry)), segment_units, index_size) {}
  ~vl_compact_string_map() { remove_all(); }
  vl_compact_string_map(const vl_compact_string_map&) = delete;
  vl_compact_string_map& operator=(const vl_compact_string_map&) = delete;

  // The first entry holding the key, or null.
  vl_compact_entry* find_entry(vl_bytestring_view key) const;
  // The key's value, null when absent.
  void* get_value(vl_bytestring_view key) const {
    vl_compact_entry* entry = find_entry(key);
    return entry ? entry->value : nullptr;
  }
  bool lookup(vl_bytestring_view key, void*& value) const;

  // Replaces the value of an existing key, else stores the key in the first
  // deleted entry or a new one at the end. False (map unchanged) for keys of
  // 65536 bytes or more and when memory runs out.
  [[nodiscard]] bool set_at(vl_bytestring_view key, void* value);
  // Marks the first entry holding the key deleted (its long key freed);
  // false when there is none.
  bool remove_key(vl_bytestring_view key);
  // Entries not marked deleted.
  int32_t get_count() const;
  // Frees every long key, every segment and index node.
  void remove_all();

  // Iteration in entry order: position = 1 + entry index, 0 = end.
  int32_t get_start_position() const { return next_position_from(0); }
  // Gives entry position - 1 (key copied into a new string; empty for a
  // deleted entry) and moves to the next entry not deleted.
  void get_next_assoc(int32_t& position, vl_bytestring& key, void*& value) const;
  // The same, with a view of the key that stays valid until the entry changes.
  void get_next_assoc_view(int32_t& position, vl_bytestring_view& key, void*& value) const;

  // Entry i in order (deleted ones included), or null.
  vl_compact_entry* get_entry(int32_t i) const {
    if (i >= 0 && i < room_used_) return room_ + i;
    return static_cast<vl_compact_entry*>(entries.get_at(i - room_used_));
  }
  // Room for the first `capacity` entries held by the map's owner (never
  // freed here): a small map then lives in its owner's memory, one
  // allocation with it, and the segments take the entries past it. Only
  // while the map is empty (ignored otherwise).
  void use_room(vl_compact_entry* room, int32_t capacity);
  // Entries in order, deleted ones included: the room's, then the segments'.
  int32_t total() const { return room_used_ + entries.count; }

  vl_segmented_array entries;

 private:
  int32_t next_position_from(int32_t index) const;
  // The index: open addressing with linear probing over entry pointers
  // (entries never move); null slots are free. Absent below the threshold.
  bool index_insert(vl_compact_entry* entry);
  void index_erase(const vl_compact_entry* entry);
  vl_compact_entry* index_find(const uint8_t* key, uint32_t length, uint64_t head) const;
  bool build_index(uint32_t capacity);
  void free_index();

  vl_compact_entry** index_ = nullptr;
  uint32_t index_mask_ = 0;  // capacity - 1
  int32_t index_live_ = 0;
  int32_t deleted_ = 0;  // entries marked deleted
  vl_compact_entry* room_ = nullptr;
  int32_t room_capacity_ = 0;
  int32_t room_used_ = 0;  // the segments hold entries only once it is full
};
