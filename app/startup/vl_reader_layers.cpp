#include "app/startup/vl_reader_layers.h"

#include <QByteArray>
#include <QMessageBox>

#include "app/signature/sg_signature_dialogs.h"
#include "app/signature/sg_signature_properties_dlg.h"
#include "app/signature/vellum_signature_config_dlg.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_module.h"

// Outside any namespace: the resource's init function is a global one.
static void InitViewerPictures() { Q_INIT_RESOURCE(viewer_resources); }
// The about box's credits and picture: a resource of the static viewer
// library, which the linker keeps only when a program asks for it.
static void InitAboutResources() { Q_INIT_RESOURCE(credits); }

namespace {

bool g_installed = false;

// The deployment's protected-file settings, the same in every program of the
// suite so that the auto-saved copies one writes the others read back.
constexpr char kEncKeyText[] = "dmVsbHVtMjY=";
constexpr char kEncIv[] = "VLencIV8";

void SignatureWarning(CRF_Reader* reader, const QString& title, const QString& text) {
  RF_MessageBoxWarning(reader, title, text);
}

bool SignatureQuestion(CRF_Reader* reader, const QString& title, const QString& text) {
  return RF_MessageBoxQuestion(reader, title, text) == QMessageBox::Yes;
}

void RunSignatureSettings(VellumReader* reader) {
  VellumSignatureConfigDlg dialog(reader, reader);
  dialog.exec();
}

bool FetchFormClasses(CRF_Reader* reader, const QString& url, QList<QVariantMap>& classes) {
  classes = GetFormClassList(reader, url);
  return !classes.isEmpty();
}

}  // namespace

void VL_InstallReaderLayers() {
  if (g_installed) return;
  g_installed = true;
  InitViewerPictures();
  InitAboutResources();
  RF_InstallSystemHandler();
  if (!RF_SetEncFileCipher(QByteArray(kEncKeyText), QByteArray(kEncIv)))
    RF_WriteLog(RF_LOG_MAIN, "%s", "start-up: the protected-file cipher settings were refused");
  RF_InstallSecurityLayer();
  SG_InstallSignatureDialogs();
  SG_InstallSignaturePropertiesDialog();
  SG_DialogHooks boxes = SG_GetDialogHooks();
  boxes.warning = &SignatureWarning;
  boxes.question = &SignatureQuestion;
  SG_SetDialogHooks(boxes);
  VellumSetSignatureSettingsFactory(&RunSignatureSettings);
  RF_SetFormClassFetcher(&FetchFormClasses);
  MW_SetFieldNavigator(MW_FormFieldNavigator());
}

void VL_RemoveReaderLayers() {
  if (!g_installed) return;
  RF_RemoveSecurityLayer();
  g_installed = false;
}

bool VL_ReaderLayersInstalled() { return g_installed; }
