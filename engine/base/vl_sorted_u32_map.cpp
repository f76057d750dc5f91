#include "engine/base/vl_sorted_u32_map.h"

#include <cstring>

int32_t vl_sorted_u32_map::search(uint32_t key) const {
  int32_t low = 0;
  int32_t high = get_count() - 1;
  const entry* items = entries();
  while (low <= high) {
    int32_t middle = low + (high - low) / 2;
    if (items[middle].key == key) return middle;
    if (items[middle].key < key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return -low - 1;
}

bool vl_sorted_u32_map::set_at(uint32_t key, uint32_t value) {
  int32_t n = get_count();
  if (n == 0 || key > entries()[n - 1].key) {
    if (!buffer.expand_by(sizeof(entry))) return false;
    entries()[n] = entry{key, value};
    buffer.size += sizeof(entry);
    return true;
  }
  int32_t found = search(key);
  if (found >= 0) {
    entries()[found].value = value;
    return true;
  }
  int32_t at = -found - 1;
  if (!buffer.expand_by(sizeof(entry))) return false;
  entry* items = entries();
  std::memmove(items + at + 1, items + at, sizeof(entry) * static_cast<size_t>(n - at));
  items[at] = entry{key, value};
  buffer.size += sizeof(entry);
  return true;
}

bool vl_sorted_u32_map::lookup(uint32_t key, uint32_t& value) const {
  if (get_count() == 0) return false;
  int32_t found = search(key);
  if (found < 0) return false;
  value = entries()[found].value;
  return true;
}

bool vl_sorted_u32_map::remove_key(uint32_t key) {
  int32_t n = get_count();
  if (n == 0) return false;
  int32_t found = search(key);
  if (found < 0) return false;
  entry* items = entries();
  std::memmove(items + found, items + found + 1, sizeof(entry) * static_cast<size_t>(n - found - 1));
  buffer.size -= sizeof(entry);
  return true;
}
