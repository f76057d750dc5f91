/*
 * Puts a status mark on a document, or takes it off, and seals the change with a signature made
 * without a dialog. SetFileNA and SetFileVoid only pick the numbers; SetFileStatus does the work
 * in a fixed order: check the current status, choose and open a seal, parse the parameters, write
 * the status, then sign. Everything that can be refused early comes before the first write to the
 * document, and StatusRestore covers the signing after it. The signature's place is worked out in
 * display space with the helpers here and turned back into page space just before signing.
 */
#include "reader/modules/Signature/sg_file_status.h"

#include <json/json.h>

#include <algorithm>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_security_host.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

// Takes a PDF box, stored as left, bottom, right, top, into the rectangle's own order of left,
// right, bottom, top. Corners given the wrong way round are put in order by normalize. When the
// object is missing or is not an array of four, box is left as it was, which lets PageBox preset a
// default.
bool ReadBox(const pdf_object* object, vl_float_rect& box) {
  const pdf_object_array* array = pdf_as_array(pdf_object::get_direct(object));
  if (!array || pdf_object_array::get_count(array) != 4) return false;
  box = vl_float_rect(pdf_object_array::get_number(array, 0), pdf_object_array::get_number(array, 2),
                      pdf_object_array::get_number(array, 1), pdf_object_array::get_number(array, 3));
  box.normalize();
  return true;
}

// The displayed box and the quarter turns of a page.
void PageBox(const pdf_object_dictionary* page, vl_float_rect& box, int& turns) {
  const pdf_object* rotate = RF_GetInheritedPageAttr(page, "Rotate");
  // Whole quarter turns, brought into 0 to 3: 450 gives 5 % 4 = 1, and -90 gives -1, which the
  // next line makes 3.
  turns = rotate ? (pdf_object::get_integer(pdf_object::get_direct(rotate)) / 90) % 4 : 0;
  if (turns < 0) turns += 4;
  // The size used when no usable MediaBox is found: 612 by 792 points.
  vl_float_rect media(0, 612, 0, 792);
  const bool hasMedia = ReadBox(RF_GetInheritedPageAttr(page, "MediaBox"), media);
  vl_float_rect crop;
  if (ReadBox(RF_GetInheritedPageAttr(page, "CropBox"), crop)) {
    // The crop box is cut to the media box only when one was really read; the preset default must
    // not shrink a valid crop box on a larger page.
    if (hasMedia) {
      crop.left = std::max(crop.left, media.left);
      crop.right = std::min(crop.right, media.right);
      crop.bottom = std::max(crop.bottom, media.bottom);
      crop.top = std::min(crop.top, media.top);
    }
    box = crop;
  } else {
    box = media;
  }
}

// What Measure needs besides the rectangle. SG_FileStatusDisplayRect takes a plain function
// pointer, which cannot capture, so this travels through its data argument. Both pointers are
// borrowed and must outlive the call.
struct MeasureData {
  CRF_Document* document;
  const CRF_SignatureSettings* settings;
};

vl_float_rect Measure(const vl_float_rect& rect, void* data) {
  auto* measure = static_cast<MeasureData*>(data);
  return RF_MeasureSignatureAppearance(measure->document, *measure->settings, rect, true);
}

// The file status and reason as they were, put back unless the signing
// went through (the mark must not stay unsealed).
class StatusRestore {
 public:
  // Must be constructed before the status is written, since it reads the values to go back to.
  // Without an information dictionary the remembered reason is empty.
  explicit StatusRestore(pdf_document* document) : document(document) {
    status = document->get_file_status();
    pdf_object_dictionary* info = document->get_info();
    reason = info ? pdf_object_dictionary::get_unicode_text(info, "FileStatusReason") : vl_widestring();
  }
  // Runs on every way out of the scope, so a return added after the status is written still puts
  // the old values back unless Keep was called.
  ~StatusRestore() {
    if (!kept) document->set_file_status(status, reason);
  }
  void Keep() { kept = true; }

 private:
  pdf_document* document;
  int32_t status = 0;
  vl_widestring reason;
  bool kept = false;
};

}  // namespace

bool RF_ParseFileStatusParams(const QString& json, CSG_FileStatusParams& out) {
  // Reset first, so no field keeps a value from an earlier use, whichever way the function
  // returns.
  out = CSG_FileStatusParams();
  if (json.trimmed().isEmpty()) return true;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string text = json.toStdString();
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return false;
  // A key that is absent or holds another type counts as 0, so a text such as {"x": "12"} parses
  // with x = 0 and is not refused.
  auto number = [&](const char* key) { return root[key].isNumeric() ? root[key].asFloat() : 0.0f; };
  out.x = number("x");
  out.y = number("y");
  out.width = number("width");
  out.height = number("height");
  // Only a JSON true makes the signature visible; the number 1 does not.
  out.visible = root["visible"].isBool() && root["visible"].asBool();
  if (root["reason"].isString()) out.reason = vl_widestring::from_utf8(root["reason"].asCString());
  return true;
}

pdf_object* RF_GetInheritedPageAttr(const pdf_object_dictionary* dict, const char* key) {
  const pdf_object_dictionary* current = dict;
  // The bound ends longer loops of parents, such as A to B and back to A, which the comparison
  // with the current dictionary below does not notice.
  for (int level = 0; current && level < 999; ++level) {
    // The value is returned as stored and may be a reference, so callers resolve it with
    // get_direct.
    if (pdf_object* value = pdf_object_dictionary::get_element(current, key)) return value;
    const pdf_object_dictionary* parent =
        pdf_as_dictionary(pdf_object::get_direct(pdf_object_dictionary::get_element(current, "Parent")));
    if (!parent || parent == current) return nullptr;
    current = parent;
  }
  return nullptr;
}

vl_matrix RF_GetPageDisplayMatrix(pdf_document* document, const pdf_object_dictionary* page) {
  vl_matrix m;
  if (!document || !page) return m;
  vl_float_rect box;
  int turns = 0;
  PageBox(page, box, turns);
  const float l = box.left, b = box.bottom, r = box.right, t = box.top;
  switch (turns) {
    // One turn maps (x, y) to (y - bottom, right - x). On a 612 by 792 page the corner (0, 0)
    // lands at (0, 612), the top left of a displayed page that is 612 high.
    case 1: m.a = 0, m.b = -1, m.c = 1, m.d = 0, m.e = -b, m.f = r; break;
    case 2: m.a = -1, m.b = 0, m.c = 0, m.d = -1, m.e = r, m.f = t; break;
    case 3: m.a = 0, m.b = 1, m.c = -1, m.d = 0, m.e = t, m.f = -l; break;
    default: m.a = 1, m.b = 0, m.c = 0, m.d = 1, m.e = -l, m.f = -b; break;
  }
  return m;
}

// Shares PageBox with RF_GetPageDisplayMatrix, so the height and the matrix agree on crop and
// rotation; change them together. A missing page gives 0.
float RF_GetPageDisplayHeight(pdf_document* document, const pdf_object_dictionary* page) {
  if (!document || !page) return 0;
  vl_float_rect box;
  int turns = 0;
  PageBox(page, box, turns);
  return turns % 2 ? box.right - box.left : box.top - box.bottom;
}

vl_float_rect RF_MeasureSignatureAppearance(CRF_Document* document, const CRF_SignatureSettings& settings,
                                            const vl_float_rect& rect, bool visible) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!visible || !pdf) return vl_float_rect();
  CRF_Reader* reader = document->GetReader();
  CRF_SignaturePreview preview(nullptr, 0, pdf);
  // If the preview cannot be made, the rectangle comes back unchanged at its own position, while
  // the normal result is fitted from one moved to the origin. Callers may therefore rely only on
  // its width and height.
  if (!preview.Create(reader ? reader->signatureAppearanceMode : 0, settings.fontName, vl_float_rect()))
    return rect;
  preview.ApplySettings(&settings);
  return preview.FitRect(vl_float_rect(0, rect.right - rect.left, 0, rect.top - rect.bottom));
}

vl_float_rect SG_FileStatusDisplayRect(const CSG_FileStatusParams& params, float displayHeight,
                                       vl_float_rect (*measure)(const vl_float_rect& rect, void* data), void* data) {
  if (!params.visible) return vl_float_rect();
  // No size was given, so an empty rectangle is measured and the point becomes the centre. With
  // height 792, x = 100, y = 50 and a measured 120 by 40, the centre is (100, 742) and the result
  // spans 40 to 160 across and 722 to 762 up.
  if (params.width == 0 || params.height == 0) {
    const vl_float_rect size = measure(vl_float_rect(), data);
    const float w = size.right - size.left, h = size.top - size.bottom;
    const float cx = params.x, cy = displayHeight - params.y;
    return vl_float_rect(cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2);
  }
  // The parameters count y downwards from the top while display space counts upwards. With height
  // 792, y = 50 and height 80 this gives a top of 742 and a bottom of 662; a measured height of
  // 100 then moves only the bottom, to 642.
  vl_float_rect rect(params.x, params.x + params.width, displayHeight - (params.y + params.height),
                     displayHeight - params.y);
  rect.normalize();
  const vl_float_rect size = measure(rect, data);
  rect.right = rect.left + (size.right - size.left);
  rect.bottom = rect.top - (size.top - size.bottom);
  return rect;
}

int CSG_Module::SetFileStatus(CRF_PageView* view, int status, int fileAction, bool markOn,
                              const vl_widestring& reason, const vl_bytestring& password, const QString& params) {
  CRF_Document* document = view && view->pageList ? view->pageList->GetDocument() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf || !document->GetDocView()) return 0;
  const int32_t current = pdf->get_file_status();
  // Marking is refused when the document already has this status, and unmarking when it has a
  // different one, so a void document cannot be cleared through SetFileNA. Going straight from
  // status 1 to 2 is allowed.
  if (markOn ? current == status : current != status) return 0;
  CRF_SealStore* seals = reader ? reader->GetCertificateStore() : nullptr;
  if (!seals) return 0;
  // The seal: in the browser client the user's own (an allowed one when
  // delivered), else the first of the store.
  CRF_Seal* seal = nullptr;
  const bool client = RF_SecurityIsClientMode();
  seals->WithSeals([&](const std::vector<CRF_Seal*>& all) {
    for (CRF_Seal* candidate : all) {
      if (!candidate) continue;
      if (client) {
        CRF_Certificate certificate(candidate->certificate, false);
        if (!candidate->certificate || !certificate.GetCommonName().equal(reader->userName.view())) continue;
        if (candidate->kind == RF_SEAL_DELIVERED &&
            !reader->IsCertificateAllowed(QString::fromUtf16(candidate->name.c_str(), candidate->name.get_length())))
          continue;
      }
      // The return leaves only the callback, which ends the search at the first match.
      seal = candidate;
      return;
    }
  });
  if (!seal) return 0;
  const std::string secret(password.c_str(), static_cast<size_t>(password.get_length()));
  // A token seal is opened by logging in, any other kind with the password of its PFX. This comes
  // before any change, so a wrong password leaves the document untouched.
  const bool opened = seal->kind == RF_SEAL_TOKEN ? seal->LoginToken(secret.c_str()) == RF_LOGIN_OK
                                                   : seal->OpenPfx(secret.c_str());
  if (!opened || !seal->certificate) return 0;
  CSG_FileStatusParams parsed;
  // A malformed parameter text changes nothing.
  if (!RF_ParseFileStatusParams(params, parsed)) return 0;
  // From here on the document changes; the old status must be captured before the two calls below.
  StatusRestore restore(pdf);
  // Without an information dictionary the status would be dropped.
  pdf_field_states::get_info(pdf, true);
  pdf->set_file_status(markOn ? status : 0, reason);

  CSG_SignOptions options;
  options.document = document;
  options.seal = seal;
  options.sealUnlocked = true;
  // Unmarking uses the action number two higher: N/A is 1 to mark and 3 to unmark, void is 2 and
  // 4.
  options.fileAction = markOn ? fileAction : fileAction + 2;
  options.reason = reason;
  options.appearance = std::make_unique<CRF_SignatureSettings>();
  CRF_Certificate certificate(seal->certificate, false);
  options.appearance->nameText = certificate.GetCommonName();
  options.appearance->secondNameText = certificate.GetEmail();
  // The appearance gets a clone, so it does not share the seal's own image.
  if (vl_dib* image = seal->GetImage()) options.appearance->sealImage = RF_ShareDib(image->clone());
  options.appearance->sealResolutionX = seal->dpi_x;
  options.appearance->sealResolutionY = seal->dpi_y;
  options.appearance->text = reason;
  const pdf_object_dictionary* page =
      view->pageList->GetPage() ? view->pageList->GetPage()->dictionary : nullptr;
  // The appearance must be filled in by now, because the measured size comes from these settings.
  MeasureData data{document, options.appearance.get()};
  vl_float_rect rect = SG_FileStatusDisplayRect(parsed, RF_GetPageDisplayHeight(pdf, page), &Measure, &data);
  if (parsed.visible) {
    // The rectangle was laid out on the displayed page, but signing takes page space, hence the
    // inverse. A turned page can swap the corners, so they are put in order again. An invisible
    // signature skips this and keeps its all-zero rectangle, which a crop box away from the origin
    // would otherwise shift.
    RF_GetPageDisplayMatrix(pdf, page).get_inverse().transform_rect(rect);
    rect.normalize();
  }
  options.rect = rect;
  const int signedOk = SignWithOptions(view, nullptr, options, parsed.visible);
  // Only a successful signing keeps the new status; on 0 the destructor puts the old one back as
  // the function returns.
  if (signedOk) restore.Keep();
  return signedOk;
}

// Status 1 with action 1; SetFileStatus derives the unmarking action from it.
int CSG_Module::SetFileNA(CRF_PageView* view, bool markOn, const vl_widestring& reason, const vl_bytestring& password,
                          const QString& params) {
  return SetFileStatus(view, 1, 1, markOn, reason, password, params);
}

// Status 2 with action 2, so unmarking signs with action 4.
int CSG_Module::SetFileVoid(CRF_PageView* view, bool markOn, const vl_widestring& reason,
                            const vl_bytestring& password, const QString& params) {
  return SetFileStatus(view, 2, 2, markOn, reason, password, params);
}
