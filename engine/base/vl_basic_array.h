// Growable array of fixed-size units. Units between size and capacity are
// always zero, so growing within the capacity yields zeroed units.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

class vl_basic_array {
 public:
  // Largest total the array may reach: 0x10000000 bytes.
  static constexpr int32_t max_bytes = 0x10000000;

  explicit vl_basic_array(int32_t bytes_per_unit, int32_t growth = 0)
      : grow_by(growth > 0 ? growth : 0), unit_size(bytes_per_unit > 0 ? bytes_per_unit : 1) {}
  ~vl_basic_array();
  vl_basic_array(const vl_basic_array&) = delete;
  vl_basic_array& operator=(const vl_basic_array&) = delete;
  vl_basic_array(vl_basic_array&& other) noexcept;
  vl_basic_array& operator=(vl_basic_array&& other) noexcept;

  // New units are zero; shrinking keeps the capacity; 0 frees the data.
  // new_grow_by >= 0 also replaces grow_by (0 = automatic). False when the
  // size is negative or above max_bytes / unit_size, or memory runs out; the
  // array is then unchanged.
  [[nodiscard]] bool set_size(int32_t new_size, int32_t new_grow_by = -1);
  // Opens n zeroed units at index (growing the array to index + n when index
  // is at or past the end); the address of the first, or null.
  [[nodiscard]] void* insert_space_at(int32_t index, int32_t n);

  // Appends one unit copied from unit (unit_size bytes); false on failure.
  bool add(const void* unit);
  // Removes n units from index on (clamped to the array); the freed units at
  // the end are zeroed. Capacity is kept.
  void remove_at(int32_t index, int32_t n = 1);
  void remove_all() { (void)set_size(0); }

  // Address of unit i, or null when i is outside 0..size-1.
  void* get_at(int32_t i) const {
    return i >= 0 && i < size ? data + static_cast<size_t>(i) * static_cast<size_t>(unit_size) : nullptr;
  }
  int32_t get_size() const { return size; }
  bool is_empty() const { return size == 0; }

  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;
  int32_t grow_by = 0;
  int32_t unit_size;
};

// Typed view over vl_basic_array for trivially copyable units.
template <typename T>
class vl_array : public vl_basic_array {
  static_assert(std::is_trivially_copyable_v<T>, "units are moved as raw bytes");

 public:
  explicit vl_array(int32_t growth = 0) : vl_basic_array(static_cast<int32_t>(sizeof(T)), growth) {}
  T* get_data() const { return reinterpret_cast<T*>(data); }
  T& operator[](int32_t i) const { return get_data()[i]; }
  bool add(const T& value) { return vl_basic_array::add(&value); }
  T* begin() const { return get_data(); }
  T* end() const { return get_data() + size; }
};
