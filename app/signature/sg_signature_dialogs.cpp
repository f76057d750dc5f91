/*
 * Maps a dialog kind to a modal dialog built on the stack and turns its result into 1 for accepted
 * and 0 for everything else, then places that function in the signature module's hook table.
 */
#include "app/signature/sg_signature_dialogs.h"

#include "app/signature/sg_certify_doc_dlg.h"
#include "app/signature/sg_sign_clear_dlg.h"
#include "app/signature/sg_sign_doc_dlg.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

int RunDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module* module, QWidget* parent) {
  if (!module) return 0;
  switch (kind) {
    case SG_DIALOG_SIGN: {
      SG_SignDocDlg dialog(&options, module, parent);
      return dialog.exec() == QDialog::Accepted ? 1 : 0;
    }
    case SG_DIALOG_CERTIFY: {
      SG_CertifyDocDlg dialog(&options, module, parent);
      return dialog.exec() == QDialog::Accepted ? 1 : 0;
    }
    case SG_DIALOG_CLEAR: {
      SG_SignClearDlg dialog(module, parent);
      if (dialog.exec() != QDialog::Accepted) return 0;
      options.reason = RF_QStringToWideString(dialog.Reason());
      return 1;
    }
  }
  return 0;
}

}  // namespace

void SG_InstallSignatureDialogs() {
  // The table is read first and written back whole, so run changes while the other hooks keep
  // their values.
  SG_DialogHooks hooks = SG_GetDialogHooks();
  hooks.run = &RunDialog;
  SG_SetDialogHooks(hooks);
}
