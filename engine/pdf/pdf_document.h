// The in-memory PDF document: the numbered objects (base class), the
// catalog, Info, the two file identifiers, the lazily filled page list, the
// page-data caches and the render data. It walks and extends the page tree,
// prepares a page's content stream for rewriting, answers whether an object
// is a form XObject without parsing it, and keeps the clinical file status.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_indirect_objects.h"

class pdf_parser;
class pdf_doc_page_data;
class pdf_stream_acc;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;
struct pdf_font;
struct pdf_pattern;
struct pdf_image;
struct pdf_doc_render_data;
struct vl_icc_transform;

// A cached ICC profile: sRGB needs no transform.
struct pdf_icc_record {
  bool is_srgb = false;
  vl_icc_transform* transform = nullptr;
};

class pdf_document : public pdf_indirect_objects {
 public:
  // Nesting limits of the page-tree walks.
  static constexpr int32_t max_search_level = 1024;
  static constexpr int32_t max_count_level = 128;

  // A document without parser (or over one; the parser makes its own).
  explicit pdf_document(pdf_parser* parser = nullptr);
  ~pdf_document();

  // False when a part could not be allocated.
  bool is_valid() const { return pdf_indirect_objects::is_valid() && page_data != nullptr; }

  void load_doc();
  bool create_new_doc();

  pdf_object_dictionary* get_page(int32_t index);
  int32_t get_page_index(uint32_t objnum);
  int32_t get_page_count() const { return page_list.get_size(); }
  pdf_object_dictionary* create_new_page(int32_t index);
  pdf_object_stream* prepare_page_contents(pdf_object_dictionary* page);
  bool is_contents_shared(uint32_t objnum, pdf_object_dictionary* page);
  int32_t is_form_xobject(uint32_t objnum, int32_t& flag);

  int32_t get_file_status() const;
  void set_file_status(int32_t status, const vl_widestring& reason);

  pdf_font* load_font(pdf_object_dictionary* dict);
  pdf_pattern* load_pattern(pdf_object* object, bool shading);
  pdf_image* load_image(pdf_object_stream* stream);
  // The cached image of object objnum, or null; loads nothing.
  pdf_image* find_loaded_image(uint32_t objnum);
  pdf_stream_acc* load_font_file(pdf_object_stream* stream);
  pdf_icc_record* load_icc_profile(pdf_object_stream* stream, int32_t components);
  void make_objects_indirect(pdf_object* object, bool flag, bool dictionaries_too);

  pdf_parser* get_parser() const { return parser; }
  pdf_object_dictionary* get_root() const { return catalog; }
  pdf_object_dictionary* get_info() const { return info; }
  // Records an information dictionary made after opening (an indirect object
  // of this document that the trailer names), so that everything asking the
  // document for it, a compacting save among them, sees it.
  void set_info(pdf_object_dictionary* dict) { info = dict; }
  const vl_bytestring& get_file_id1() const { return file_id1; }
  const vl_bytestring& get_file_id2() const { return file_id2; }
  pdf_doc_page_data* get_page_data() const { return page_data; }
  pdf_doc_render_data* get_render_data() const { return render_data; }
  // The cached object number of a page (0 when not yet known).
  uint32_t get_page_list_entry(int32_t index) const;

  // The page tree root ("Pages" of the catalog), or null.
  pdf_object_dictionary* get_pages_root() const;

  // Drawings for the viewer: objects changed only to draw a widget that the
  // form asks viewers to draw ("NeedAppearances"), kept by the widget's
  // number with their modified marks cleared. They are shown but are no
  // change of the document: an incremental save leaves them out and a
  // comparison with the file finds nothing, until confirm_viewer_drawing
  // marks them again because somebody changed that widget's field. The
  // numbers come from a pdf_change_recorder around the drawing; numbers
  // that were marked before it are not among them and keep their marks.
  void keep_viewer_drawing(uint32_t widget, const vl_array<uint32_t>& numbers);
  void confirm_viewer_drawing(uint32_t widget);
  // Every drawing marked again (a full save writes what is shown).
  void confirm_viewer_drawings();
  bool has_viewer_drawing(uint32_t widget);

 private:
  // Every walk keeps the set of nodes it has entered: a node met again
  // (a cycle or a shared subtree) counts as nothing, so hostile trees cost
  // linear time.
  int32_t count_pages(pdf_object_dictionary* node, int32_t level, vl_map_ptr_to_ptr& seen);
  pdf_object_dictionary* find_page(pdf_object_dictionary* node, int32_t index, int32_t remaining,
                                   vl_map_ptr_to_ptr& seen);
  int32_t find_page_index(pdf_object_dictionary* node, int32_t& skip, uint32_t objnum, int32_t& counter,
                          int32_t level, vl_map_ptr_to_ptr& seen);
  bool insert_page_node(pdf_object_dictionary* node, int32_t n, pdf_object_dictionary* page, int32_t level,
                        vl_map_ptr_to_ptr& seen);
  pdf_object_stream* new_contents_stream(pdf_object_dictionary* page);
  void wait_for_load();

  pdf_parser* parser = nullptr;
  pdf_object_dictionary* catalog = nullptr;
  pdf_object_dictionary* info = nullptr;
  vl_bytestring file_id1;
  vl_bytestring file_id2;
  vl_array<uint32_t> page_list;
  pdf_doc_page_data* page_data = nullptr;
  pdf_doc_render_data* render_data = nullptr;
  std::map<uint32_t, std::vector<uint32_t>> viewer_drawings;
};
