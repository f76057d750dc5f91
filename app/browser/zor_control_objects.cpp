#include "app/browser/zor_control_objects.h"

#include <QGenericReturnArgument>
#include <QMetaMethod>
#include <QVariant>

#include <memory>

#include "app/browser/zor_plugin_control.h"
#include "app/browser/zor_reader_object.h"
#include "app/controls/batchsmith.h"
#include "app/controls/keywright.h"
#include "app/controls/ridgecap.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/controls/zavirozov.h"
#include "app/designer/gridwright_activex.h"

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

ZORGridwrightObject::ZORGridwrightObject(GridwrightActiveX* control) : m_control(control) {
  connect(control, &GridwrightActiveX::documentReady, this, &ZORGridwrightObject::documentReady);
  connect(control, &GridwrightActiveX::isModifiedChanged, this, &ZORGridwrightObject::isModifiedChanged);
  connect(control, &GridwrightActiveX::isAnnotModifiedChanged, this, &ZORGridwrightObject::isAnnotModifiedChanged);
  connect(control, &GridwrightActiveX::userIDChanged, this, &ZORGridwrightObject::userIDChanged);
  connect(control, &GridwrightActiveX::userNameChanged, this, &ZORGridwrightObject::userNameChanged);
  connect(control, &GridwrightActiveX::defaultFontChanged, this, &ZORGridwrightObject::defaultFontChanged);
  connect(control, &GridwrightActiveX::defaultFontSizeChanged, this, &ZORGridwrightObject::defaultFontSizeChanged);
  connect(control, &GridwrightActiveX::dataSpecHighlightColorChanged, this, &ZORGridwrightObject::dataSpecHighlightColorChanged);
  connect(control, &GridwrightActiveX::encryptLogChanged, this, &ZORGridwrightObject::encryptLogChanged);
  connect(control, &GridwrightActiveX::enableEventLogChanged, this, &ZORGridwrightObject::enableEventLogChanged);
  connect(control, &GridwrightActiveX::previewModeChanged, this, &ZORGridwrightObject::previewModeChanged);
  connect(control, &GridwrightActiveX::networkTimeoutChanged, this, &ZORGridwrightObject::networkTimeoutChanged);
  connect(control, &GridwrightActiveX::sURLChanged, this, &ZORGridwrightObject::sURLChanged);
  connect(control, &GridwrightActiveX::tURLChanged, this, &ZORGridwrightObject::tURLChanged);
  connect(control, &GridwrightActiveX::dcURLChanged, this, &ZORGridwrightObject::dcURLChanged);
  connect(control, &GridwrightActiveX::fcURLChanged, this, &ZORGridwrightObject::fcURLChanged);
  connect(control, &GridwrightActiveX::gvURLChanged, this, &ZORGridwrightObject::gvURLChanged);
  connect(control, &GridwrightActiveX::dictURLChanged, this, &ZORGridwrightObject::dictURLChanged);
  connect(control, &GridwrightActiveX::ejsURLChanged, this, &ZORGridwrightObject::ejsURLChanged);
}
QString ZORGridwrightObject::version() const { ZOR_FORWARD(version(), QString()); }
QString ZORGridwrightObject::userID() const { ZOR_FORWARD(userID(), QString()); }
QString ZORGridwrightObject::userName() const { ZOR_FORWARD(userName(), QString()); }
bool ZORGridwrightObject::isModified() const { ZOR_FORWARD(isModified(), false); }
bool ZORGridwrightObject::isAnnotModified() const { ZOR_FORWARD(isAnnotModified(), false); }
QString ZORGridwrightObject::defaultFont() const { ZOR_FORWARD(defaultFont(), QString()); }
int ZORGridwrightObject::defaultFontSize() const { ZOR_FORWARD(defaultFontSize(), 0); }
QColor ZORGridwrightObject::dataSpecHighlightColor() const { ZOR_FORWARD(dataSpecHighlightColor(), QColor()); }
bool ZORGridwrightObject::encryptLog() const { ZOR_FORWARD(encryptLog(), false); }
bool ZORGridwrightObject::enableEventLog() const { ZOR_FORWARD(enableEventLog(), false); }
bool ZORGridwrightObject::previewMode() const { ZOR_FORWARD(previewMode(), false); }
int ZORGridwrightObject::networkTimeout() const { ZOR_FORWARD(networkTimeout(), 0); }
QString ZORGridwrightObject::sURL() const { ZOR_FORWARD(sURL(), QString()); }
QString ZORGridwrightObject::tURL() const { ZOR_FORWARD(tURL(), QString()); }
QString ZORGridwrightObject::dcURL() const { ZOR_FORWARD(dcURL(), QString()); }
QString ZORGridwrightObject::fcURL() const { ZOR_FORWARD(fcURL(), QString()); }
QString ZORGridwrightObject::gvURL() const { ZOR_FORWARD(gvURL(), QString()); }
QString ZORGridwrightObject::dictURL() const { ZOR_FORWARD(dictURL(), QString()); }
QString ZORGridwrightObject::ejsURL() const { ZOR_FORWARD(ejsURL(), QString()); }
void ZORGridwrightObject::SetVisible(bool visible) { ZOR_FORWARD_VOID(SetVisible(visible)); }
void ZORGridwrightObject::SetGeometry(int left, int top, int width, int height) { ZOR_FORWARD_VOID(SetGeometry(left, top, width, height)); }
QString ZORGridwrightObject::GetThumbnail() { ZOR_FORWARD(GetThumbnail(), QString()); }
void ZORGridwrightObject::Reset() { ZOR_FORWARD_VOID(Reset()); }
void ZORGridwrightObject::ExitEditMode() { ZOR_FORWARD_VOID(ExitEditMode()); }
bool ZORGridwrightObject::OpenFile(const QString& path) { ZOR_FORWARD(OpenFile(path), false); }
bool ZORGridwrightObject::CloseFile() { ZOR_FORWARD(CloseFile(), false); }
bool ZORGridwrightObject::OpenURL(const QString& url) { ZOR_FORWARD(OpenURL(url), false); }
bool ZORGridwrightObject::SaveURL(const QString& url) { ZOR_FORWARD(SaveURL(url), false); }
bool ZORGridwrightObject::Save() { ZOR_FORWARD(Save(), false); }
bool ZORGridwrightObject::SaveAs(const QString& path) { ZOR_FORWARD(SaveAs(path), false); }
bool ZORGridwrightObject::ImportDictData(const QString& json) { ZOR_FORWARD(ImportDictData(json), false); }
bool ZORGridwrightObject::ImportDataSpec(const QString& json) { ZOR_FORWARD(ImportDataSpec(json), false); }
QString ZORGridwrightObject::GetCurrentField() { ZOR_FORWARD(GetCurrentField(), QString()); }
bool ZORGridwrightObject::SetCurrentField(const QString& fieldName) { ZOR_FORWARD(SetCurrentField(fieldName), false); }
QString ZORGridwrightObject::GetAllFieldNames() { ZOR_FORWARD(GetAllFieldNames(), QString()); }
QString ZORGridwrightObject::GetFormData() { ZOR_FORWARD(GetFormData(), QString()); }
void ZORGridwrightObject::ConfuseFields() { ZOR_FORWARD_VOID(ConfuseFields()); }
void ZORGridwrightObject::SyncFieldsByDataSpec() { ZOR_FORWARD_VOID(SyncFieldsByDataSpec()); }
QString ZORGridwrightObject::GetFieldsJson() { ZOR_FORWARD(GetFieldsJson(), QString()); }
QString ZORGridwrightObject::GetFieldJson(const QString& fieldName) { ZOR_FORWARD(GetFieldJson(fieldName), QString()); }
QString ZORGridwrightObject::GetFileCache(const QString& name) { ZOR_FORWARD(GetFileCache(name), QString()); }
void ZORGridwrightObject::SetFileCache(const QString& name, const QString& content) { ZOR_FORWARD_VOID(SetFileCache(name, content)); }
void ZORGridwrightObject::put_UserID(const QString& value) { ZOR_FORWARD_VOID(put_UserID(value)); }
void ZORGridwrightObject::put_UserName(const QString& value) { ZOR_FORWARD_VOID(put_UserName(value)); }
void ZORGridwrightObject::put_DefaultFont(const QString& value) { ZOR_FORWARD_VOID(put_DefaultFont(value)); }
void ZORGridwrightObject::put_DefaultFontSize(int value) { ZOR_FORWARD_VOID(put_DefaultFontSize(value)); }
void ZORGridwrightObject::put_DataSpecHighlightColor(const QColor& value) { ZOR_FORWARD_VOID(put_DataSpecHighlightColor(value)); }
void ZORGridwrightObject::put_EncryptLog(bool value) { ZOR_FORWARD_VOID(put_EncryptLog(value)); }
void ZORGridwrightObject::put_EnableEventLog(bool value) { ZOR_FORWARD_VOID(put_EnableEventLog(value)); }
void ZORGridwrightObject::put_PreviewMode(bool value) { ZOR_FORWARD_VOID(put_PreviewMode(value)); }
void ZORGridwrightObject::put_NetworkTimeout(int value) { ZOR_FORWARD_VOID(put_NetworkTimeout(value)); }
void ZORGridwrightObject::put_SURL(const QString& value) { ZOR_FORWARD_VOID(put_SURL(value)); }
void ZORGridwrightObject::put_TURL(const QString& value) { ZOR_FORWARD_VOID(put_TURL(value)); }
void ZORGridwrightObject::put_DCURL(const QString& value) { ZOR_FORWARD_VOID(put_DCURL(value)); }
void ZORGridwrightObject::put_FCURL(const QString& value) { ZOR_FORWARD_VOID(put_FCURL(value)); }
void ZORGridwrightObject::put_GVURL(const QString& value) { ZOR_FORWARD_VOID(put_GVURL(value)); }
void ZORGridwrightObject::put_DictURL(const QString& value) { ZOR_FORWARD_VOID(put_DictURL(value)); }
void ZORGridwrightObject::put_EJSURL(const QString& value) { ZOR_FORWARD_VOID(put_EJSURL(value)); }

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

// The designer has an engine; the window saves its modified template and
// closes it.
class DesignerControl : public ProductionControl<GridwrightActiveX, ZORGridwrightObject> {
 public:
  using ProductionControl::ProductionControl;
  bool HasEngine() const override { return control != nullptr; }
  bool IsModified() const override { return control && control->isModified(); }
  void Save() override {
    if (control) control->Save();
  }
  void CloseFile() override {
    if (control) control->CloseFile();
  }
};

// The reader controls run an engine: the window shows their tool bars and
// right panel, saves a modified document, closes it and takes the dialog
// document's field values. The document slots are reached by name, as the
// page reaches them; a control without one answers the default.
class ReaderControl : public ProductionControl<VellumReaderActiveX, ZORReaderObject> {
 public:
  using ProductionControl::ProductionControl;
  bool HasEngine() const override { return control != nullptr; }
  void ShowToolbars(bool show) override {
    if (control) control->put_ShowToolbars(show);
  }
  bool ToolbarsVisible() const override { return control && control->showToolbars(); }
  void ShowRightPanel(bool show) override {
    if (control) control->put_ShowRightPanel(show);
  }
  bool IsModified() const override { return control && control->isModified(); }
  void Save() override { Call("Save()"); }
  void CloseFile() override { Call("CloseFile()"); }
  QString ExportFieldsJson() override {
    QString json;
    const int index = control ? control->metaObject()->indexOfMethod("GetExportFieldsJson()") : -1;
    if (index >= 0) control->metaObject()->method(index).invoke(control.data(), Q_RETURN_ARG(QString, json));
    return json;
  }

 private:
  void Call(const char* signature) {
    const int index = control ? control->metaObject()->indexOfMethod(signature) : -1;
    if (index < 0) return;
    const QMetaMethod method = control->metaObject()->method(index);
    // Whatever the slot answers (a success flag) is the control's own
    // business; the window goes on either way.
    QVariant answer(method.returnType() == QMetaType::Void ? QVariant() : QVariant(method.returnType(), nullptr));
    if (answer.isValid())
      method.invoke(control.data(), QGenericReturnArgument(method.typeName(), answer.data()));
    else
      method.invoke(control.data());
  }
};

template <typename Control, typename Face, typename Made = ProductionControl<Control, Face>>
ZORControlFactory::Maker MakerOf() {
  return [](const QString& name, QWidget* parent) { return std::make_unique<Made>(name, parent); };
}

}  // namespace

void ZOR_RegisterProductionControls() {
  ZORControlFactory& factory = ZORControlFactory::Instance();
  factory.Register(QStringLiteral("reader"), MakerOf<VellumReaderActiveX, ZORReaderObject, ReaderControl>());
  factory.Register(QStringLiteral("readerDialog"), MakerOf<VellumReaderActiveX, ZORReaderObject, ReaderControl>());
  factory.Register(QStringLiteral("config"), MakerOf<GridwrightActiveX, ZORGridwrightObject, DesignerControl>());
  factory.Register(QStringLiteral("ridgecap"), MakerOf<RidgecapActiveX, ZORRidgecapObject>());
  factory.Register(QStringLiteral("keywright"), MakerOf<KeywrightActiveX, ZORKeywrightObject>());
  factory.Register(QStringLiteral("batchsmith"), MakerOf<BatchsmithActiveX, ZORBatchsmithObject>());
  factory.Register(QStringLiteral("zavIrozov"), MakerOf<ZavIrozovActiveX, ZORZavIrozovObject, OfficeControl>());
}
