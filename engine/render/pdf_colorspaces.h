// The colour-space families: device spaces (four engine-wide stock
// instances), calibrated spaces, Lab, ICC-based, Indexed, Separation,
// DeviceN and Pattern, all built by one factory from a name or an array.
// They extend the conversion interface the PDF layer declares with the
// operations only the page-content layer needs.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/pdf/pdf_colorspace.h"

class pdf_doc_page_data;
class pdf_function;
struct pdf_object;
struct pdf_object_array;
struct pdf_icc_record;
struct pdf_pattern;
struct pdf_module_mgr;

class pdf_colorspace_ext : public pdf_colorspace {
 public:
  pdf_colorspace_ext(int32_t family_code, int32_t component_count) : pdf_colorspace(family_code, component_count) {}

  // Components giving this RGB, where the family can.
  virtual bool set_rgb(float* values, float r, float g, float b) const;
  // The underlying space of Pattern and Indexed spaces.
  virtual pdf_colorspace_ext* get_base() const { return nullptr; }
  // Reads the family's parameters from the array.
  virtual bool load(pdf_doc_page_data* data, pdf_object_array* source);
  virtual bool get_cmyk(const float* values, float& c, float& m, float& y, float& k) const;
  virtual bool set_cmyk(float* values, float c, float m, float y, float k) const;

  pdf_object_array* array = nullptr;  // not owned; null for stock spaces
};

// A colour in a Pattern space: the pattern (not owned) and, for uncoloured
// patterns, the components of the underlying space.
struct pdf_pattern_color_record {
  static constexpr int32_t max_components = 16;
  pdf_pattern* pattern = nullptr;
  int32_t count = 0;
  float components[max_components] = {};
};


// Nesting of spaces inside spaces (alternates, bases) while one is built;
// deeper chains (including indirect cycles) fail to load.
inline constexpr int32_t pdf_colorspace_max_creation_depth = 8;

// A new or stock colour space from a name or colour-space array, or null.
// `data` may be null (spaces that need the document then fail, sub-spaces
// are owned by the space that made them).
pdf_colorspace_ext* pdf_colorspace_create(pdf_doc_page_data* data, pdf_object* object);
// "DeviceRGB"/"RGB", "DeviceGray"/"G", "DeviceCMYK"/"CMYK", "Pattern"; else null.
pdf_colorspace_ext* pdf_colorspace_get_stock_colorspace(vl_bytestring_view name);
// Stock space of family 1, 2, 3 or 11, else null.
pdf_colorspace_ext* pdf_colorspace_get_stock(int32_t family);
bool pdf_colorspace_is_stock(const pdf_colorspace* space);
// Destroys a space unless it is a stock instance.
void pdf_colorspace_destroy(pdf_colorspace* space);
// The extended interface of a space built here (null for any other).
pdf_colorspace_ext* pdf_colorspace_cast(pdf_colorspace* space);

// Creates / frees the page module (through the font layer, which owns its
// record) and the four stock spaces in it, made once when the engine starts
// and kept until it ends.
void pdf_page_module_fill(pdf_module_mgr* modules);
void pdf_page_module_release(pdf_module_mgr* modules);

// Registers the colour-space entries of the document hooks, the page-module
// hooks of the engine and the colour-state operations. Call before the
// engine context is created (a context made earlier gets its stock spaces
// on first use).
void vl_render_register_color_hooks();

// ---- families -------------------------------------------------------------------------------

class pdf_colorspace_device final : public pdf_colorspace_ext {
 public:
  explicit pdf_colorspace_device(int32_t family_code);
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  bool set_rgb(float* values, float r, float g, float b) const override;
  void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                            int32_t image_height) const override;
  bool get_cmyk(const float* values, float& c, float& m, float& y, float& k) const override;
  bool set_cmyk(float* values, float c, float m, float y, float k) const override;
};

class pdf_colorspace_calgray final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_calgray() : pdf_colorspace_ext(family_cal_gray, 1) {}
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  bool set_rgb(float* values, float r, float g, float b) const override;
  void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                            int32_t image_height) const override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  float white_point[3] = {};
  float black_point[3] = {};
  float gamma = 1.0f;
};

class pdf_colorspace_calrgb final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_calrgb() : pdf_colorspace_ext(family_cal_rgb, 3) {}
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  bool set_rgb(float* values, float r, float g, float b) const override;
  void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                            int32_t image_height) const override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  float white_point[3] = {};
  float black_point[3] = {};
  float gamma[3] = {};
  float matrix[9] = {};
  int32_t has_gamma = 0;
  int32_t has_matrix = 0;
};

class pdf_colorspace_lab final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_lab() : pdf_colorspace_ext(family_lab, 3) {}
  bool get_default_value(int32_t component, float& value, float& minimum, float& maximum) const override;
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                            int32_t image_height) const override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;
  // L*, a*, b* to CIE XYZ with the fixed white point (0.957, 1, 1.0889).
  static void lab_to_xyz(float l, float a, float b, float& x, float& y, float& z);

  float white_point[3] = {};
  float black_point[3] = {};
  float range[4] = {-100, 100, -100, 100};
};

class pdf_colorspace_iccbased final : public pdf_colorspace_ext {
 public:
  static constexpr int32_t cache_levels = 52;
  pdf_colorspace_iccbased() : pdf_colorspace_ext(family_icc_based, 0) {}
  ~pdf_colorspace_iccbased() override;
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  void translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t image_width,
                            int32_t image_height) const override;
  int32_t enable_std_conversion(bool on) override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;
  bool get_cmyk(const float* values, float& c, float& m, float& y, float& k) const override;

  // The profile's transform when it is to be used (null otherwise).
  const struct vl_icc_transform* transform() const;
  bool is_srgb() const;

  float* range = nullptr;              // 2N
  pdf_icc_record* profile = nullptr;   // held by the document's ICC cache
  pdf_colorspace_ext* alternate = nullptr;
  mutable uint8_t* lookup_cache = nullptr;  // 52^N entries of 3 bytes, built on first use
  int32_t alternate_owned = 0;
};

class pdf_colorspace_indexed final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_indexed() : pdf_colorspace_ext(family_indexed, 1) {}
  ~pdf_colorspace_indexed() override;
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  pdf_colorspace_ext* get_base() const override { return base; }
  int32_t enable_std_conversion(bool on) override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  pdf_colorspace_ext* base = nullptr;  // the document cache's (owned only without a cache)
  int32_t base_components = 0;
  int32_t hival = 0;
  uint8_t* table = nullptr;
  int32_t table_size = 0;
  float* ranges = nullptr;  // per base component: minimum, maximum - minimum
  bool base_owned = false;
};

class pdf_colorspace_separation final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_separation() : pdf_colorspace_ext(family_separation, 1) {}
  ~pdf_colorspace_separation() override;
  bool get_default_value(int32_t component, float& value, float& minimum, float& maximum) const override;
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  int32_t enable_std_conversion(bool on) override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  pdf_colorspace_ext* alternate = nullptr;
  pdf_function* tint = nullptr;
  int32_t mode = 0;  // 0 "None", 2 otherwise
};

class pdf_colorspace_devicen final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_devicen() : pdf_colorspace_ext(family_device_n, 0) {}
  ~pdf_colorspace_devicen() override;
  bool get_default_value(int32_t component, float& value, float& minimum, float& maximum) const override;
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  int32_t enable_std_conversion(bool on) override;
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  pdf_colorspace_ext* alternate = nullptr;
  pdf_function* tint = nullptr;
};

class pdf_colorspace_pattern final : public pdf_colorspace_ext {
 public:
  pdf_colorspace_pattern() : pdf_colorspace_ext(family_pattern, 1) {}
  ~pdf_colorspace_pattern() override;
  // values is a pdf_pattern_color_record.
  bool get_rgb(const float* values, float& r, float& g, float& b) const override;
  pdf_colorspace_ext* get_base() const override { return base; }
  bool load(pdf_doc_page_data* data, pdf_object_array* source) override;

  pdf_colorspace_ext* base = nullptr;  // the document cache's (owned only without a cache)
  bool base_owned = false;
};
