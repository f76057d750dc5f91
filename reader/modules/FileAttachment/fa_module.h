// The file-attachment module ("module_file_attachment"): the handler of
// "FileAttachment" annotations, the annotation object with its icon
// appearances and the operation that attaches a file to a page. The
// annotation takes no pointer or key input; the attachments panel lists it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/annot/rf_markup_annot.h"
#include "reader/framework/rf_handlers.h"

class CRF_PageAnnotList;
class CRF_Reader;

inline constexpr const char* FA_MODULE_NAME = "module_file_attachment";
inline constexpr const char* FA_ANNOT_TYPE = "FileAttachment";

class CFA_Module : public IRF_Module {
 public:
  // The module table's factory: registers the "FileAttachment" handler
  // factory and installs the add operation for the attachments panel.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CFA_Module(CRF_Reader* reader);
  ~CFA_Module() override;
  CFA_Module(const CFA_Module&) = delete;
  CFA_Module& operator=(const CFA_Module&) = delete;
  void GetName(vl_bytestring& name) override;

 private:
  CRF_Reader* reader = nullptr;
};

class CFA_AnnotHandler : public IRF_AnnotHandler {
 public:
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  // Never: the icon takes no input.
  bool CanAnswer(CRF_Annot*) override { return false; }
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;
};

// What one icon appearance is drawn with (colours 0x00BBGGRR).
struct CFA_IconParams {
  float opacity = 1.0f;
  vl_bytestring stateName = vl_bytestring::construct("GS0");
  vl_bytestring iconName;
  vl_float_rect bbox;
  vl_matrix matrix;
  float lineWidth = 0.6f;
  uint32_t strokeColor = 0;
  uint32_t fillColor = 0;
};

// The content of one icon appearance over params.bbox.
std::string CFA_BuildIconContent(const CFA_IconParams& params);
// The icon's side in points for an icon name ("PushPin" 24, "Paperclip" 33,
// "Tag" 12, anything else 20).
float CFA_GetIconSize(const vl_bytestring& name);

class CFA_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;
  void GetSubtype(vl_bytestring& subtype) override;
  // The "N" and "D" icon appearances from "Rect", "Rotate", "Name", "C" and "CA".
  void ResetAppearance() override;  // 6

  // Embeds the file in the document and puts a hidden push-pin annotation
  // carrying it at the page point (x, y), kept inside the page box. Null,
  // with the document unchanged, when the list has no loaded page or the
  // file cannot be read.
  static CRF_Annot* AddFileAttachment(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y);
};
