#include "app/signature/sg_signature_dialogs.h"

#include "app/signature/sg_sign_doc_dlg.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

int RunDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module* module, QWidget* parent) {
  if (!module) return 0;
  switch (kind) {
    case SG_DIALOG_SIGN: {
      SG_SignDocDlg dialog(&options, module, parent);
      return dialog.exec() == QDialog::Accepted ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

void SG_InstallSignatureDialogs() {
  SG_DialogHooks hooks = SG_GetDialogHooks();
  hooks.run = &RunDialog;
  SG_SetDialogHooks(hooks);
}
