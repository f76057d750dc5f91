#include "app/browser/zor_control_objects.h"

#include <memory>

#include "app/browser/zor_plugin_control.h"
#include "app/controls/batchsmith.h"
#include "app/controls/keywright.h"
#include "app/controls/ridgecap.h"
#include "app/controls/zavirozov.h"

#define ZOR_FORWARD(call, fallback) return m_control ? m_control->call : fallback
#define ZOR_FORWARD_VOID(call) \
  if (m_control) m_control->call

ZORRidgecapObject::ZORRidgecapObject(RidgecapActiveX* control) : m_control(control) {}
void ZORRidgecapObject::SetVisible(bool visible) { ZOR_FORWARD_VOID(SetVisible(visible)); }
void ZORRidgecapObject::SetGeometry(int x, int y, int width, int height) {
  ZOR_FORWARD_VOID(SetGeometry(x, y, width, height));
}
QString ZORRidgecapObject::GetThumbnail() { ZOR_FORWARD(GetThumbnail(), QString()); }
void ZORRidgecapObject::SetUID(QString id) { ZOR_FORWARD_VOID(SetUID(id)); }
void ZORRidgecapObject::SetFPParams(QString json) { ZOR_FORWARD_VOID(SetFPParams(json)); }
QString ZORRidgecapObject::GetFPParams() { ZOR_FORWARD(GetFPParams(), QString()); }
void ZORRidgecapObject::Clear() { ZOR_FORWARD_VOID(Clear()); }

ZORKeywrightObject::ZORKeywrightObject(KeywrightActiveX* control) : m_control(control) {
  connect(control, &KeywrightActiveX::makeCertSuccess, this, &ZORKeywrightObject::makeCertSuccess);
  connect(control, &KeywrightActiveX::makeCertFailed, this, &ZORKeywrightObject::makeCertFailed);
}
QString ZORKeywrightObject::userAPI() const { ZOR_FORWARD(userAPI(), QString()); }
QString ZORKeywrightObject::certApplyAPI() const { ZOR_FORWARD(certApplyAPI(), QString()); }
QString ZORKeywrightObject::certUploadAPI() const { ZOR_FORWARD(certUploadAPI(), QString()); }
bool ZORKeywrightObject::isOfficial() const { ZOR_FORWARD(isOfficial(), false); }
QString ZORKeywrightObject::certID() const { ZOR_FORWARD(certID(), QString()); }
bool ZORKeywrightObject::lockParams() const { ZOR_FORWARD(lockParams(), false); }
void ZORKeywrightObject::SetVisible(bool visible) { ZOR_FORWARD_VOID(SetVisible(visible)); }
void ZORKeywrightObject::SetGeometry(int left, int top, int width, int height) {
  ZOR_FORWARD_VOID(SetGeometry(left, top, width, height));
}
QString ZORKeywrightObject::GetThumbnail() { ZOR_FORWARD(GetThumbnail(), QString()); }
void ZORKeywrightObject::SetCertParams(QString json) { ZOR_FORWARD_VOID(SetCertParams(json)); }
void ZORKeywrightObject::put_UserAPI(QString urlString) { ZOR_FORWARD_VOID(put_UserAPI(urlString)); }
void ZORKeywrightObject::put_CertApplyAPI(QString urlString) { ZOR_FORWARD_VOID(put_CertApplyAPI(urlString)); }
void ZORKeywrightObject::put_CertUploadAPI(QString urlString) { ZOR_FORWARD_VOID(put_CertUploadAPI(urlString)); }
void ZORKeywrightObject::put_IsOfficial(bool is_official) { ZOR_FORWARD_VOID(put_IsOfficial(is_official)); }
void ZORKeywrightObject::put_CertID(QString cid) { ZOR_FORWARD_VOID(put_CertID(cid)); }
void ZORKeywrightObject::put_LockParams(bool lock_params) { ZOR_FORWARD_VOID(put_LockParams(lock_params)); }

ZORBatchsmithObject::ZORBatchsmithObject(BatchsmithActiveX* control) : m_control(control) {
  connect(control, &BatchsmithActiveX::makeSingleCertSuccess, this, &ZORBatchsmithObject::makeSingleCertSuccess);
  connect(control, &BatchsmithActiveX::makeSingleCertFailed, this, &ZORBatchsmithObject::makeSingleCertFailed);
  connect(control, &BatchsmithActiveX::batchMakeCertFinished, this, &ZORBatchsmithObject::batchMakeCertFinished);
}
QString ZORBatchsmithObject::userAPI() const { ZOR_FORWARD(userAPI(), QString()); }
QString ZORBatchsmithObject::certApplyAPI() const { ZOR_FORWARD(certApplyAPI(), QString()); }
QString ZORBatchsmithObject::certUploadAPI() const { ZOR_FORWARD(certUploadAPI(), QString()); }
void ZORBatchsmithObject::SetVisible(bool visible) { ZOR_FORWARD_VOID(SetVisible(visible)); }
void ZORBatchsmithObject::SetGeometry(int left, int top, int width, int height) {
  ZOR_FORWARD_VOID(SetGeometry(left, top, width, height));
}
QString ZORBatchsmithObject::GetThumbnail() { ZOR_FORWARD(GetThumbnail(), QString()); }
void ZORBatchsmithObject::put_UserAPI(QString urlString) { ZOR_FORWARD_VOID(put_UserAPI(urlString)); }
void ZORBatchsmithObject::put_CertApplyAPI(QString urlString) { ZOR_FORWARD_VOID(put_CertApplyAPI(urlString)); }
void ZORBatchsmithObject::put_CertUploadAPI(QString urlString) { ZOR_FORWARD_VOID(put_CertUploadAPI(urlString)); }

ZORZavIrozovObject::ZORZavIrozovObject(ZavIrozovActiveX* control) : m_control(control) {
  connect(control, &ZavIrozovActiveX::fileURLChanged, this, &ZORZavIrozovObject::fileURLChanged);
  connect(control, &ZavIrozovActiveX::sURLChanged, this, &ZORZavIrozovObject::sURLChanged);
  connect(control, &ZavIrozovActiveX::fileParamsChanged, this, &ZORZavIrozovObject::fileParamsChanged);
  connect(control, &ZavIrozovActiveX::userNameChanged, this, &ZORZavIrozovObject::userNameChanged);
  connect(control, &ZavIrozovActiveX::fileTypeChanged, this, &ZORZavIrozovObject::fileTypeChanged);
  connect(control, &ZavIrozovActiveX::fileNameChanged, this, &ZORZavIrozovObject::fileNameChanged);
  connect(control, &ZavIrozovActiveX::readOnlyChanged, this, &ZORZavIrozovObject::readOnlyChanged);
  connect(control, &ZavIrozovActiveX::isModifiedChanged, this, &ZORZavIrozovObject::isModifiedChanged);
  connect(control, qOverload<bool, QString>(&ZavIrozovActiveX::urlSaveSuccess), this,
          &ZORZavIrozovObject::urlSaveSuccess);
  connect(control, qOverload<bool, int, QString>(&ZavIrozovActiveX::urlSaveFailed), this,
          &ZORZavIrozovObject::urlSaveFailed);
  connect(control, &ZavIrozovActiveX::javascriptError, this, &ZORZavIrozovObject::javascriptError);
  connect(control, &ZavIrozovActiveX::javascriptLog, this, &ZORZavIrozovObject::javascriptLog);
}
QString ZORZavIrozovObject::getFileURL() const { ZOR_FORWARD(getFileURL(), QString()); }
QString ZORZavIrozovObject::getSURL() const { ZOR_FORWARD(getSURL(), QString()); }
QString ZORZavIrozovObject::getFileParams() const { ZOR_FORWARD(getFileParams(), QString()); }
QString ZORZavIrozovObject::getUserName() const { ZOR_FORWARD(getUserName(), QString()); }
QString ZORZavIrozovObject::getFileType() const { ZOR_FORWARD(getFileType(), QString()); }
QString ZORZavIrozovObject::getFileName() const { ZOR_FORWARD(getFileName(), QString()); }
bool ZORZavIrozovObject::getReadOnly() const { ZOR_FORWARD(getReadOnly(), false); }
bool ZORZavIrozovObject::isModified() const { ZOR_FORWARD(isModified(), false); }
void ZORZavIrozovObject::SetVisible(bool visible) { ZOR_FORWARD_VOID(SetVisible(visible)); }
void ZORZavIrozovObject::SetGeometry(int x, int y, int width, int height) {
  ZOR_FORWARD_VOID(SetGeometry(x, y, width, height));
}
bool ZORZavIrozovObject::WebOpen(QString url) { ZOR_FORWARD(WebOpen(url), false); }
bool ZORZavIrozovObject::WebOpenLocal(QString path) { ZOR_FORWARD(WebOpenLocal(path), false); }
bool ZORZavIrozovObject::WebSave() { ZOR_FORWARD(WebSave(), false); }
void ZORZavIrozovObject::WebPrint() { ZOR_FORWARD_VOID(WebPrint()); }
bool ZORZavIrozovObject::WebClose() { ZOR_FORWARD(WebClose(), false); }
void ZORZavIrozovObject::put_FileURL(QString url) { ZOR_FORWARD_VOID(put_FileURL(url)); }
void ZORZavIrozovObject::put_SURL(QString url) { ZOR_FORWARD_VOID(put_SURL(url)); }
void ZORZavIrozovObject::put_FileParams(QString params) { ZOR_FORWARD_VOID(put_FileParams(params)); }
void ZORZavIrozovObject::put_UserName(QString name) { ZOR_FORWARD_VOID(put_UserName(name)); }
void ZORZavIrozovObject::put_FileType(QString type) { ZOR_FORWARD_VOID(put_FileType(type)); }
void ZORZavIrozovObject::put_FileName(QString name) { ZOR_FORWARD_VOID(put_FileName(name)); }
void ZORZavIrozovObject::put_ReadOnly(bool value) { ZOR_FORWARD_VOID(put_ReadOnly(value)); }

namespace {

// A control widget and its published face; the widget is a child of the
// panel's parent and goes when the control goes.
template <typename Control, typename Face>
class ProductionControl : public IZOR_PluginControl {
 public:
  ProductionControl(const QString& name, QWidget* parent) : control(new Control(parent)) {
    control->setObjectName(name);
    face = std::make_unique<Face>(control.data());
    face->setObjectName(name);
  }
  ~ProductionControl() override {
    face.reset();
    delete control.data();
  }
  QWidget* Widget() override { return control; }
  QObject* ChannelObject() override { return face.get(); }

 protected:
  QPointer<Control> control;
  std::unique_ptr<Face> face;
};

// The office control also answers the window's save-before-navigation and
// close calls with its own save (upload) and close.
class OfficeControl : public ProductionControl<ZavIrozovActiveX, ZORZavIrozovObject> {
 public:
  using ProductionControl::ProductionControl;
  bool IsModified() const override { return control && control->isModified(); }
  void Save() override {
    if (control) control->WebSave();
  }
  void CloseFile() override {
    if (control) control->WebClose();
  }
};

template <typename Control, typename Face, typename Made = ProductionControl<Control, Face>>
ZORControlFactory::Maker MakerOf() {
  return [](const QString& name, QWidget* parent) { return std::make_unique<Made>(name, parent); };
}

}  // namespace

void ZOR_RegisterProductionControls() {
  ZORControlFactory& factory = ZORControlFactory::Instance();
  factory.Register(QStringLiteral("ridgecap"), MakerOf<RidgecapActiveX, ZORRidgecapObject>());
  factory.Register(QStringLiteral("keywright"), MakerOf<KeywrightActiveX, ZORKeywrightObject>());
  factory.Register(QStringLiteral("batchsmith"), MakerOf<BatchsmithActiveX, ZORBatchsmithObject>());
  factory.Register(QStringLiteral("zavIrozov"), MakerOf<ZavIrozovActiveX, ZORZavIrozovObject, OfficeControl>());
}
