// The colour space interface the image and content code convert through.
// The page-content layer supplies the real families (device, calibrated,
// Lab, ICC, separations, indexed, patterns) through the document hooks; the
// base rules here are what every family falls back on.
#pragma once

#include <cstdint>

struct pdf_colorspace {
  enum : int32_t {
    family_device_gray = 1,
    family_device_rgb = 2,
    family_device_cmyk = 3,
    family_cal_gray = 4,
    family_cal_rgb = 5,
    family_lab = 6,
    family_icc_based = 7,
    family_separation = 8,
    family_device_n = 9,
    family_indexed = 10,
    family_pattern = 11,
  };

  pdf_colorspace(int32_t family_code, int32_t component_count)
      : family(family_code), components(component_count) {}
  pdf_colorspace(const pdf_colorspace&) = delete;
  pdf_colorspace& operator=(const pdf_colorspace&) = delete;

  // Initial value and range of a component: 0 in 0..1 unless a family says
  // otherwise.
  virtual bool get_default_value(int32_t component, float& value, float& minimum, float& maximum) const {
    (void)component;
    value = 0;
    minimum = 0;
    maximum = 1;
    return true;
  }
  // The colour of the component values, each channel in 0..1.
  virtual bool get_rgb(const float* values, float& r, float& g, float& b) const = 0;
  // B, G, R bytes per pixel from one byte per component (value / 255, or
  // the byte itself for indexed spaces).
  virtual void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                                    int32_t image_height) const;
  // A counter: on increments, off decrements (not below 0); the new count.
  virtual int32_t enable_std_conversion(bool on) {
    if (on) return ++std_conversion;
    if (std_conversion > 0) --std_conversion;
    return std_conversion;
  }
  virtual ~pdf_colorspace() = default;

  int32_t family = 0;
  int32_t components = 0;
  int32_t std_conversion = 0;
};
