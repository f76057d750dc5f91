// Attributes of a decoded or encoded image: resolution, author, date-time
// text and raw EXIF data. The JPEG and PNG codecs fill it while reading and
// the PNG encoder reads it.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_memory.h"

// Raw EXIF bytes and two tag maps (pointer keys) whose values are blocks
// owned by the holder.
struct vl_exif_holder {
  vl_exif_holder() = default;
  ~vl_exif_holder() { clear(); }
  vl_exif_holder(const vl_exif_holder&) = delete;
  vl_exif_holder& operator=(const vl_exif_holder&) = delete;

  // Frees the raw bytes and every map value and empties both maps.
  void clear() {
    vl_free(raw);
    raw = nullptr;
    length = 0;
    for (vl_map_ptr_to_ptr* map : {&tags, &gps_tags}) {
      vl_map_position position = map->get_start_position();
      while (position) {
        void* key = nullptr;
        void* value = nullptr;
        map->get_next_assoc(position, key, value);
        vl_free(value);
      }
      map->remove_all();
    }
  }

  uint8_t* raw = nullptr;  // engine memory, owned
  uint32_t length = 0;
  vl_map_ptr_to_ptr tags;
  vl_map_ptr_to_ptr gps_tags;
};

// Resolution units.
inline constexpr uint16_t vl_resolution_unit_none = 0;
inline constexpr uint16_t vl_resolution_unit_inch = 1;
inline constexpr uint16_t vl_resolution_unit_centimetre = 2;
inline constexpr uint16_t vl_resolution_unit_metre = 3;

struct vl_image_attribute {
  static constexpr int32_t date_time_size = 20;

  int32_t x_resolution = 0;
  int32_t y_resolution = 0;
  uint16_t resolution_unit = vl_resolution_unit_none;
  vl_bytestring author;
  // Not necessarily NUL-terminated when all 20 bytes are used.
  char date_time[date_time_size] = {};
  vl_exif_holder exif;
};
