#include "reader/framework/edit/pdw_fontmap.h"

#include "engine/font/pdf_font.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Symbol faces whose glyphs sit on the symbol character set.
bool is_symbol_face(vl_bytestring_view base) {
  for (const char* face : {"Wingdings", "Wingdings2", "Wingdings3", "Webdings"})
    if (base == vl_bytestring_view(face)) return true;
  return false;
}

pdf_object_dictionary* child_dict(pdf_object_dictionary* parent, const char* key) {
  pdf_object_dictionary* dict = pdf_object_dictionary::get_dict(parent, key);
  if (dict) return dict;
  dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  if (!pdf_object_dictionary::set_at(parent, key, dict)) return nullptr;
  return dict;
}

// The font of that resource name in the widget's current normal appearance:
// pdf-lib names an embedded font in "DA" and enters it only there.
pdf_object_dictionary* previous_appearance_font(pdf_object_dictionary* widget, vl_bytestring_view name) {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  if (!normal) return nullptr;
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(normal->dict, "Resources");
  pdf_object_dictionary* font =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(resources, "Font"), name);
  return font && pdf_object_dictionary::get_string(font, "Type").view() == vl_bytestring_view("Font") ? font : nullptr;
}

}  // namespace

CRF_FontMap::CRF_FontMap(pdf_interform* form, pdf_object_dictionary* widget, vl_bytestring_view state)
    : CVLE_FontMap(form ? form->get_document() : nullptr), form_(form), widget_(widget), state_(state) {}

CRF_FontMap::~CRF_FontMap() = default;

void CRF_FontMap::SetAPType(vl_bytestring_view state) {
  state_ = vl_bytestring(state);
  Clear();
  Initialize();
}

void CRF_FontMap::Initialize(const char16_t* sample) {
  pdf_document* document = GetDocument();
  if (!document || !widget_ || GetFontCount() > 0) return;
  pdf_object_dictionary* acroform =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "AcroForm"));
  vl_bytestring da;
  if (pdf_formcontrol* control = form_ ? form_->get_control(widget_) : nullptr) da = control->get_default_appearance();
  if (da.is_empty()) da = pdf_object::get_string(pdf_formfield::get_inheritable_attr(widget_, "DA", 0));
  if (da.is_empty()) da = pdf_object_dictionary::get_string(acroform, "DA");
  float size = 0;
  const vl_bytestring resource = pdf_default_appearance(da).get_font(size);

  // The widget's own resources first, then the form's, then the fonts of
  // the widget's present appearance (the engine's generator's order), so
  // the window and the saved appearance draw the same face.
  pdf_font* font = nullptr;
  if (!resource.is_empty()) {
    pdf_object_dictionary* own_fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(widget_, "DR"), "Font");
    if (pdf_object_dictionary* dict = pdf_object_dictionary::get_dict(own_fonts, resource.view()))
      font = document->load_font(dict);
    if (!font) font = pdf_get_form_font_by_name(resource, acroform, document);
    if (!font)
      if (pdf_object_dictionary* dict = previous_appearance_font(widget_, resource.view())) font = document->load_font(dict);
  }
  if (font) {
    const int32_t charset = is_symbol_face(font->get_base_font().view()) ? charset_symbol : charset_ansi;
    (void)AddFontEntry(font, resource, charset, font->get_base_font());
  } else {
    // A DA font the resources lack: Helvetica stands in under the DA's name
    // (as the engine's own generator does), else under a name of its own.
    pdf_font* helvetica = resource.is_empty() ? nullptr : AddStandardFont(document, "Helvetica");
    vl_bytestring alias = resource;
    if (helvetica && acroform && pdf_add_font_to_dr(document, acroform, helvetica, alias, GetNativeCharset())) {
      (void)AddFontEntry(helvetica, alias, charset_ansi, helvetica->get_base_font());
    } else {
      (void)FindFontIndex(vl_bytestring());
    }
  }
  CoverSample(sample);
}

pdf_object_dictionary* CRF_FontMap::font_resources() {
  pdf_document* document = GetDocument();
  if (!document || !widget_ || state_.is_empty()) return nullptr;
  pdf_object_dictionary* ap = child_dict(widget_, "AP");
  if (!ap) return nullptr;
  pdf_object* entry = pdf_object_dictionary::get_element_value(ap, state_.view());
  if (entry && entry->type == pdf_type_dictionary) return nullptr;  // a dictionary of states
  pdf_object_stream* stream = pdf_as_stream(entry);
  // A stream shared with another widget keeps its content; this widget
  // gets a new one of its own.
  if (!stream || (form_ && pdf_is_ap_stream_shared(form_, stream->objnum))) {
    pdf_object_dictionary* dict = pdf_new_dictionary();
    stream = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
    if (!stream) {
      pdf_object::destroy(dict);
      return nullptr;
    }
    dict->parent = stream;
    (void)pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring(vl_bytestring_view("XObject")));
    (void)pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring(vl_bytestring_view("Form")));
    const uint32_t number = document->add_indirect_object(stream);
    if (number == 0) {
      pdf_object::destroy(stream);
      return nullptr;
    }
    if (!pdf_object_dictionary::set_at_reference(ap, state_.view(), document, number)) return nullptr;
  }
  return child_dict(child_dict(stream->dict, "Resources"), "Font");
}

void CRF_FontMap::OnFontAdded(int32_t font_index) {
  pdf_font* font = get_font(font_index);
  vl_bytestring alias;
  get_font_alias(alias, font_index);
  pdf_object_dictionary* font_dict = font ? font->get_font_dict() : nullptr;
  if (!font_dict || alias.is_empty()) return;
  pdf_object_dictionary* fonts = font_resources();
  if (!fonts) return;
  if (font_dict->objnum != 0) {
    (void)pdf_object_dictionary::set_at_reference(fonts, alias.view(), GetDocument(), font_dict->objnum);
    return;
  }
  // A direct font dictionary cannot be referred to: a copy stands there.
  // (set_at releases the copy when it cannot store it.)
  if (pdf_object* copy = pdf_object::clone(font_dict, false)) (void)pdf_object_dictionary::set_at(fonts, alias.view(), copy);
}
