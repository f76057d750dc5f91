// The programs' module table: every module library the reader reaches
// through its registry, in the reader's fixed order, and the built-in link
// handler. Test programs define tables of their own instead of linking this.
#include "reader/framework/annot/rf_link_annot.h"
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

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create,   // "JavaScript"
    CTS_Module::Create,   // "module_text_select"
    COV_Module::Create,   // "module_object_view"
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
