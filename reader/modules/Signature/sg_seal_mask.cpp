/*
 * Judges what a signature's widget shows: whether it can be seen at all, and whether its
 * appearance carries a given seal mask. The comparison walks the normal appearance stream for
 * images, leaves out the handwriting picture that the signature dictionary names, decodes the one
 * image left and compares it with the caller's mask row by row. It answers 2 for a match and 3 for
 * everything else, missing input and failed decoding included.
 */
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

bool NameIs(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name && pdf_object::get_string(direct) == name;
}

// The image XObjects of a form's resources in dictionary order, forms
// entered in turn (each form once, so a cycle ends).
void CollectImages(const pdf_object_stream* form, std::vector<const pdf_object_stream*>& images,
                   std::set<const pdf_object*>& entered) {
  // The set also bounds the work: at most 64 distinct forms are scanned, the outermost included.
  // Images are not held to one entry each, so an image named by two forms is listed twice.
  if (!form || !entered.insert(form).second || entered.size() > 64) return;
  const pdf_object_dictionary* resources =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(pdf_object::get_dict(form), "Resources"));
  const pdf_object_dictionary* xobjects =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(resources, "XObject"));
  for (int32_t at = pdf_object_dictionary::get_start_position(xobjects); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(xobjects, at, key, value);
    const pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(value));
    if (!stream) continue;
    const pdf_object* subtype = pdf_object_dictionary::get_element(pdf_object::get_dict(stream), "Subtype");
    if (NameIs(subtype, "Image")) {
      images.push_back(stream);
    } else if (NameIs(subtype, "Form")) {
      CollectImages(stream, images, entered);
    }
  }
}

struct DibFree {
  void operator()(vl_dib* dib) const { vl_delete(dib); }
};
struct SourceFree {
  void operator()(pdf_image_source* source) const { vl_delete(source); }
};

}  // namespace

bool SG_IsWidgetInvisible(CSG_Signature* signature) {
  const pdf_object_dictionary* widget = signature ? signature->widgetDict : nullptr;
  if (!widget) return true;
  // PDF's annotation flags invisible (1), hidden (2) and no-view (32) add up to 0x23; one of them
  // is enough.
  if (pdf_object_dictionary::get_integer(widget, "F") & 0x23) return true;
  const pdf_object_array* rect = pdf_as_array(pdf_object_dictionary::get_element_value(widget, "Rect"));
  if (!rect || pdf_object_array::get_count(rect) != 4) return true;
  float v[4];
  for (int32_t i = 0; i < 4; ++i) v[i] = pdf_object_array::get_number(rect, i);
  // Only a zero side hides the widget: [10 10 10 50] has width 0 and is invisible, while swapped
  // corners give a negative difference and count as visible.
  return v[2] - v[0] == 0 || v[3] - v[1] == 0;
}

int RF_CompareSealMask(CSG_Signature* signature, CSG_SignatureDict* dict, vl_dib* mask) {
  const pdf_object_dictionary* widget = signature ? signature->widgetDict : nullptr;
  if (!widget || !dict || !mask) return 3;
  const pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  const pdf_object_stream* normal = pdf_as_stream(pdf_object::get_direct(pdf_object_dictionary::get_element_value(ap, "N")));
  std::vector<const pdf_object_stream*> images;
  std::set<const pdf_object*> entered;
  CollectImages(normal, images, entered);
  // Two images pass here because one may be the handwriting picture; if neither is, the second
  // count below ends in 3.
  if (images.size() != 1 && images.size() != 2) return 3;
  // The handwriting picture of the signature is not the seal.
  const pdf_object* handwriting = dict->GetHWReason();
  if (handwriting) {
    for (auto it = images.begin(); it != images.end(); ++it) {
      if (*it == pdf_object::get_direct(handwriting)) {
        images.erase(it);
        break;
      }
    }
  }
  if (images.size() != 1) return 3;
  CRF_Document* document = signature->GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  std::unique_ptr<pdf_image_source, SourceFree> source(vl_new<pdf_image_source>());
  pdf_image_source* softMask = nullptr;
  uint32_t matte = 0;
  const bool loaded = source && source->load(pdf ? pdf->get_page_data() : nullptr, images.front(), &softMask, &matte,
                                             nullptr, false);
  // Freed before the result is tested, so a soft mask handed out by a failed load is released too.
  vl_delete(softMask);
  if (!loaded) return 3;
  std::unique_ptr<vl_dib, DibFree> seal(source->clone_convert(VL_DIB_8BPP_MASK));
  // The sizes must agree before the rows are read, since the loop takes its bounds from the mask
  // alone. At 8 bits a pixel, width bytes cover a row without its padding.
  if (!seal || seal->width != mask->width || seal->height != mask->height || seal->pitch != mask->pitch) return 3;
  for (int32_t y = 0; y < mask->height; ++y)
    if (std::memcmp(seal->get_scanline(y), mask->get_scanline(y), static_cast<size_t>(mask->width)) != 0) return 3;
  return 2;
}
