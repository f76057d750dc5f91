// Loaded pages and the holders of page objects: the list of text, path,
// image, shading and form objects that the content parser produces, with the
// resources the content refers to. pdf_page adds the visible box, rotation,
// page matrix, a lock and an optional render cache. Also the document's
// page-level caches (pdf_doc_page_data) and their release.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_ptr_list.h"
#include "engine/base/vl_string_maps.h"
#include "engine/pdf/vl_matrix.h"

class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;
struct pdf_colorspace;
struct pdf_image;
struct pdf_content_parser;
struct pdf_page_render_cache;

// Transparency flags of a holder.
inline constexpr uint32_t pdf_transparency_group = 0x100;
inline constexpr uint32_t pdf_transparency_isolated = 0x200;
inline constexpr uint32_t pdf_transparency_knockout = 0x400;

// Fresh resource names for holders with very many page objects: a base name
// per category, then a counter appended to it.
class pdf_resource_name_allocator {
 public:
  pdf_resource_name_allocator();
  ~pdf_resource_name_allocator();
  pdf_resource_name_allocator(const pdf_resource_name_allocator&) = delete;
  pdf_resource_name_allocator& operator=(const pdf_resource_name_allocator&) = delete;

  vl_bytestring next_name(pdf_object_dictionary* category_dict, vl_bytestring_view category);

 private:
  struct entry {
    vl_bytestring base;
    int32_t counter = 1;
  };
  vl_map_bytestring_to_ptr names{10};
};

class pdf_page_objects {
 public:
  // Holders with more page objects than this name resources by allocator
  // and skip the search for an identical resource.
  static constexpr int32_t many_objects = 4096;

  pdf_page_objects();
  virtual ~pdf_page_objects();
  pdf_page_objects(const pdf_page_objects&) = delete;
  pdf_page_objects& operator=(const pdf_page_objects&) = delete;

  void release_objects();
  vl_float_rect calc_bounding_box() const;
  // The name under which object is available in category ("Font",
  // "XObject", ...); out_object is what the name refers to. Empty on
  // failure.
  vl_bytestring realize_resource(pdf_object* object, vl_bytestring_view category, pdf_object** out_object);
  void load_transparency();

  int32_t get_object_count() const { return objects.get_count(); }

  pdf_object_dictionary* dictionary = nullptr;
  pdf_object_stream* form_stream = nullptr;
  pdf_document* document = nullptr;
  pdf_object_dictionary* page_resources = nullptr;
  pdf_object_dictionary* resources = nullptr;
  vl_float_rect box;
  uint32_t transparency = 0;
  pdf_resource_name_allocator* resource_names = nullptr;
  vl_ptr_list objects{128};  // pdf_pageobject*
  int32_t owns_objects = 1;
  pdf_content_parser* content_parser = nullptr;
  int32_t parse_state = 0;  // 0 not parsed, 1 parsing, 2 parsed

 protected:
  void run_content_parser();

 private:
  bool had_many_objects = false;
};

class pdf_page : public pdf_page_objects {
 public:
  pdf_page() = default;
  ~pdf_page() override;

  void load(pdf_document* doc, pdf_object_dictionary* page_dict, bool with_render_cache = false);
  void parse_content();
  // Drops the parsed content, which the next parse_content parses anew; the
  // dictionary, size, rotation and render cache stay.
  void release_content();
  void get_display_matrix(vl_matrix& out, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rotate) const;
  // The value of key here or inherited through "Parent" (references
  // resolved), or null.
  pdf_object* get_page_attr(vl_bytestring_view key) const;

  vl_critical_section lock;
  float width = 0;
  float height = 0;
  vl_matrix page_matrix;
  pdf_page_render_cache* render_cache = nullptr;
  int32_t rotation = 0;  // quarter turns 0..3
  // How many views keep the parsed content in their window; the last one to
  // let it go may release it.
  int32_t content_holds = 0;
};

// The document's page-level caches, keyed by object (fonts, colour spaces,
// patterns, font files, ICC profiles) or object number (images).
class pdf_doc_page_data {
 public:
  pdf_doc_page_data();
  ~pdf_doc_page_data();
  pdf_doc_page_data(const pdf_doc_page_data&) = delete;
  pdf_doc_page_data& operator=(const pdf_doc_page_data&) = delete;

  pdf_colorspace* get_colorspace(pdf_object* object, pdf_object_dictionary* resources);
  // The cached image of object number objnum, or null.
  pdf_image* find_image(uint32_t objnum) const;
  // Caches image under objnum; false when no memory (nothing cached).
  [[nodiscard]] bool add_image(uint32_t objnum, pdf_image* image);
  // Releases everything cached and empties the maps.
  void clear(pdf_document* doc);

  pdf_document* document = nullptr;
  vl_map_ptr_to_ptr fonts{10};
  vl_map_ptr_to_ptr colorspaces{10};
  vl_map_ptr_to_ptr patterns{10};
  vl_map_ptr_to_ptr images{10};
  vl_map_ptr_to_ptr icc_profiles{10};
  vl_map_ptr_to_ptr font_files{10};

 private:
  // Numbers up to the document's size (bounded) are also found through an
  // array, so that a page drawing thousands of images finds each in one
  // read; the map owns every entry.
  vl_array<pdf_image*> images_by_number;

  pdf_colorspace* get_colorspace_at(pdf_object* object, pdf_object_dictionary* resources, int32_t level);
};
