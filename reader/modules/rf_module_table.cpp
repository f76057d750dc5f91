// The programs' module table: every module library the reader reaches
// through its registry, in the reader's fixed order, and the built-in link
// handler. Test programs define tables of their own instead of linking this.
#include "reader/framework/annot/rf_link_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/FieldCheck/fuc_module.h"
#include "reader/modules/FileAttachment/fa_module.h"
#include "reader/modules/FileSelect/fs_module.h"
#include "reader/modules/Ink/ia_module.h"
#include "reader/modules/FieldSelect/fms_module.h"
#include "reader/modules/FreeText/ft_module.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/LineArrow/la_module.h"
#include "reader/modules/Mark/mt_module.h"
#include "reader/modules/RichText/rt_module.h"
#include "reader/modules/ObjectView/ov_module.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Snapshot/ss_module.h"
#include "reader/modules/TextMarkup/ca_module.h"
#include "reader/modules/TextSelect/ts_module.h"
#include "reader/framework/view/rf_pdf_frame.h"

#include <QString>

#include <memory>

namespace {

// The object view's dump goes into the source-text panel of the document's
// own frame, whichever program's frame that is.
class FrameSourcePanel : public IOV_SourcePanel {
 public:
  CRF_PdfFrame* frame = nullptr;
  void SetViewSourceText(const vl_widestring& text) override {
    if (frame) frame->SetViewSourceText(QString::fromUtf16(text.c_str(), text.get_length()));
  }
};

IRF_Module* CreateObjectViewModule(CRF_Reader* reader) {
  auto* module = static_cast<COV_Module*>(COV_Module::Create(reader));
  // One panel object for the module's life, pointed at the frame the
  // document has when it is looked up.
  auto panel = std::make_shared<FrameSourcePanel>();
  module->SetPanelLookup([panel](CRF_Document* document) -> IOV_SourcePanel* {
    if (!document || !document->frame) return nullptr;
    panel->frame = document->frame;
    return panel.get();
  });
  return module;
}

}  // namespace

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create,   // "JavaScript"
    CTS_Module::Create,   // "module_text_select"
    CreateObjectViewModule,  // "module_object_view"
    CSS_Module::Create,   // "module_snapshot"
    CPFF_Module::Create,  // "module_form_filler"
    CPFD_Module::Create,  // "module_form_designer"
    CSG_Module::Create,   // "module_signature"
    CFA_Module::Create,   // "module_file_attachment"
    CPA_Module::Create,   // "module_path_annot"
    CFT_Module::Create,   // "module_freetext"
    CMT_Module::Create,   // "module_mark"
    CCA_Module::Create,   // "module_comment_annot"
    CIA_Module::Create,   // "module_ink"
    CFS_Module::Create,   // "module_file_select"
    CRTF_Module::Create,  // "module_rich_text"
    CFMS_Module::Create,  // "module_field_multi_select"
    CFUC_Module::Create,  // "module_field_check"
};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return new CLA_AnnotHandler; }
