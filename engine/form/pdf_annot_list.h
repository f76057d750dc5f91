// The annotations of one page: each "Annots" entry as a pdf_annot that
// caches the form XObjects parsed from the appearance streams it has used.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"

class pdf_annotlist;
class pdf_document;
class pdf_form_xobject;
class pdf_page;
class pdf_render_context;
struct vl_matrix;
struct vl_rect;
class vl_render_device;
struct pdf_render_options;
struct pdf_object_dictionary;
struct pdf_object_reference;
struct pdf_object_stream;

// Appearance modes.
inline constexpr int32_t pdf_annot_mode_normal = 0;    // "N"
inline constexpr int32_t pdf_annot_mode_rollover = 1;  // "R"
inline constexpr int32_t pdf_annot_mode_down = 2;      // "D"

// Annotation flags ("F") the list looks at.
inline constexpr int32_t pdf_annot_flag_hidden = 2;
inline constexpr int32_t pdf_annot_flag_print = 4;
inline constexpr int32_t pdf_annot_flag_noview = 0x20;

class pdf_annot {
 public:
  // dict is not owned; it must be an indirect object or be made one through
  // new_reference before it is put into "Annots".
  pdf_annot(pdf_object_dictionary* dict, pdf_annotlist* owner);
  ~pdf_annot();
  pdf_annot(const pdf_annot&) = delete;
  pdf_annot& operator=(const pdf_annot&) = delete;

  pdf_object_dictionary* get_annot_dict() const { return annot_dict; }
  pdf_annotlist* get_list() const { return list; }

  // "Rect" normalised (left <= right, bottom <= top); all zero without one.
  vl_float_rect get_rect() const;
  // A new reference to the dictionary, numbering it in the list's document
  // first when it is direct. Null without a document or memory.
  pdf_object_reference* new_reference();
  // The cached form of the mode's appearance stream, parsed and cached on
  // first use; null when there is no appearance for the mode.
  pdf_form_xobject* get_ap_form(const pdf_page* page, int32_t mode);
  // Drops every cached form; call after an appearance stream has changed.
  void clear_cached_forms();
  int32_t get_cached_form_count();
  // Appearance streams parsed into forms so far (a cached form is not
  // parsed again).
  int32_t get_parse_count();
  // Draws the mode's appearance, its box fitted to "Rect", followed by
  // matrix. 1 when drawn, 0 when there is no appearance for the mode.
  int32_t draw_appearance(const pdf_page* page, vl_render_device* device, const vl_matrix* matrix, int32_t mode,
                          const pdf_render_options* options);
  // Appends the normal appearance, placed the same way, as a layer of the
  // context (the cached form stays owned here). 1 when appended, else 0.
  int32_t add_to_render_context(const pdf_page* page, pdf_render_context* context, const vl_matrix* matrix);
  // The fallback of an annotation without appearance: its "Rect" stroked by
  // "BS" or "Border" in the colour "C". Nothing for pop-ups, hidden ones and
  // ones the flags keep off this device (class 2 or option flag 8: printing).
  void draw_border(vl_render_device* device, const vl_matrix* matrix, const pdf_render_options* options);

 private:
  friend class pdf_annotlist;

  vl_critical_section lock;
  pdf_object_dictionary* annot_dict = nullptr;
  vl_map_ptr_to_ptr cache{10};  // pdf_object_stream* -> pdf_form_xobject* (owned)
  pdf_annotlist* list = nullptr;
  int32_t parse_count = 0;
};

// The appearance stream of an annotation dictionary for a mode (falling back
// to "N" when "AP" lacks the mode's key), state dictionaries resolved by
// "AS", else by the field's "V", else "Off". Null when there is none.
pdf_object_stream* pdf_annot_get_appearance_stream(pdf_object_dictionary* annot_dict, int32_t mode);

class pdf_annotlist {
 public:
  // Loads the page's "Annots"; direct annotation dictionaries are numbered
  // and referenced from "Annots" in their place. page may be null (empty
  // list).
  explicit pdf_annotlist(const pdf_page* page);
  ~pdf_annotlist();
  pdf_annotlist(const pdf_annotlist&) = delete;
  pdf_annotlist& operator=(const pdf_annotlist&) = delete;

  // False when the list could not be fully built (no memory).
  bool is_valid() const { return valid; }
  int32_t get_count() const { return annots.get_size(); }
  pdf_annot* get_at(int32_t index) const;
  int32_t index_of(const pdf_annot* annot) const;
  // Takes over annot (when not yet listed) at index, and references its
  // dictionary from the page's "Annots" unless it is there already. False
  // when nothing could be inserted (the caller keeps annot).
  [[nodiscard]] bool insert_annot(int32_t index, pdf_annot* annot);
  // Frees the annotation and removes the "Annots" element that refers to its
  // dictionary. Ignored outside the range.
  void remove_annot(int32_t index);
  // The names the interactive-form layer uses.
  int32_t find_annot(const pdf_annot* annot) const { return index_of(annot); }
  void remove_annot_at(int32_t index) { remove_annot(index); }

  // One drawing pass over the list: widgets only, or everything else. Skips
  // hidden annotations, ones the print/no-view flags keep off this output
  // and optional content the options' test hides. Without a context each
  // annotation whose device box meets clip_box is drawn (its border when it
  // has no appearance); with one its normal appearance is appended (after
  // the same test when clip_box is given). Gives the list's size.
  int32_t display_pass(const pdf_page* page, vl_render_device* device, pdf_render_context* context, bool printing,
                       const vl_matrix* matrix, bool widget_pass, const pdf_render_options* options,
                       const vl_rect* clip_box);
  // Other annotations, then widgets, straight onto the device within its
  // clip box; printing on printer devices (class 2).
  void display_on_device(const pdf_page* page, vl_render_device* device, const vl_matrix* matrix);
  // The non-widget pass and, when asked, the widget pass into a context,
  // without clip test. Gives the last pass's result.
  int32_t display_annots(const pdf_page* page, pdf_render_context* context, bool printing, const vl_matrix* matrix,
                         bool include_widgets, const pdf_render_options* options);

  pdf_object_dictionary* get_page_dict() const { return page_dict; }
  pdf_document* get_document() const { return document; }

  // Whether the catalog's "AcroForm" has "NeedAppearances" true.
  static bool need_appearances(pdf_document* doc);

 private:
  void load();

  vl_array<pdf_annot*> annots{4};
  pdf_object_dictionary* page_dict = nullptr;
  pdf_document* document = nullptr;
  bool valid = true;
};
