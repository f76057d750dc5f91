// The published faces of the certificate, batch certificate, fingerprint and
// office controls: each carries exactly the control's page API and forwards to it,
// so no QWidget member of the control reaches the page.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class BatchsmithActiveX;
class KeywrightActiveX;
class RidgecapActiveX;
class ZavIrozovActiveX;

class ZORRidgecapObject : public QObject {
  Q_OBJECT

 public:
  explicit ZORRidgecapObject(RidgecapActiveX* control);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  QString GetThumbnail();
  void SetUID(QString id);
  void SetFPParams(QString json);
  QString GetFPParams();
  void Clear();

 private:
  QPointer<RidgecapActiveX> m_control;
};

class ZORKeywrightObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userAPI READ userAPI WRITE put_UserAPI)
  Q_PROPERTY(QString certApplyAPI READ certApplyAPI WRITE put_CertApplyAPI)
  Q_PROPERTY(QString certUploadAPI READ certUploadAPI WRITE put_CertUploadAPI)
  Q_PROPERTY(bool isOfficial READ isOfficial WRITE put_IsOfficial)
  Q_PROPERTY(QString certID READ certID WRITE put_CertID)
  Q_PROPERTY(bool lockParams READ lockParams WRITE put_LockParams)

 public:
  explicit ZORKeywrightObject(KeywrightActiveX* control);
  QString userAPI() const;
  QString certApplyAPI() const;
  QString certUploadAPI() const;
  bool isOfficial() const;
  QString certID() const;
  bool lockParams() const;

 signals:
  void makeCertSuccess(QString cert_info);
  void makeCertFailed(QString cert_info);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);
  QString GetThumbnail();
  void SetCertParams(QString cert_params_json_string);
  void put_UserAPI(QString urlString);
  void put_CertApplyAPI(QString urlString);
  void put_CertUploadAPI(QString urlString);
  void put_IsOfficial(bool is_official);
  void put_CertID(QString cid);
  void put_LockParams(bool lock_params);

 private:
  QPointer<KeywrightActiveX> m_control;
};

class ZORBatchsmithObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userAPI READ userAPI WRITE put_UserAPI)
  Q_PROPERTY(QString certApplyAPI READ certApplyAPI WRITE put_CertApplyAPI)
  Q_PROPERTY(QString certUploadAPI READ certUploadAPI WRITE put_CertUploadAPI)

 public:
  explicit ZORBatchsmithObject(BatchsmithActiveX* control);
  QString userAPI() const;
  QString certApplyAPI() const;
  QString certUploadAPI() const;

 signals:
  void makeSingleCertSuccess(int index, QString cert_info);
  void makeSingleCertFailed(int index, QString cert_info);
  void batchMakeCertFinished(QString cert_info_list);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);
  QString GetThumbnail();
  void put_UserAPI(QString urlString);
  void put_CertApplyAPI(QString urlString);
  void put_CertUploadAPI(QString urlString);

 private:
  QPointer<BatchsmithActiveX> m_control;
};

class ZORZavIrozovObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileURL READ getFileURL NOTIFY fileURLChanged)
  Q_PROPERTY(QString sURL READ getSURL WRITE put_SURL NOTIFY sURLChanged)
  Q_PROPERTY(QString fileParams READ getFileParams WRITE put_FileParams NOTIFY fileParamsChanged)
  Q_PROPERTY(QString UserName READ getUserName WRITE put_UserName NOTIFY userNameChanged)
  Q_PROPERTY(QString FileType READ getFileType WRITE put_FileType NOTIFY fileTypeChanged)
  Q_PROPERTY(QString FileName READ getFileName WRITE put_FileName NOTIFY fileNameChanged)
  Q_PROPERTY(bool readOnly READ getReadOnly WRITE put_ReadOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(bool isModified READ isModified NOTIFY isModifiedChanged)

 public:
  explicit ZORZavIrozovObject(ZavIrozovActiveX* control);
  QString getFileURL() const;
  QString getSURL() const;
  QString getFileParams() const;
  QString getUserName() const;
  QString getFileType() const;
  QString getFileName() const;
  bool getReadOnly() const;

 signals:
  void fileURLChanged(QString);
  void sURLChanged(QString);
  void fileParamsChanged(QString);
  void userNameChanged(QString);
  void fileTypeChanged(QString);
  void fileNameChanged(QString);
  void readOnlyChanged(bool);
  void isModifiedChanged(bool);
  void urlSaveSuccess(bool flag, QString text);
  void urlSaveFailed(bool flag, int code, QString message);
  void javascriptError(QString);
  void javascriptLog(QString);

 public slots:
  bool isModified() const;
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  bool WebOpen(QString url);
  bool WebOpenLocal(QString path);
  bool WebSave();
  void WebPrint();
  bool WebClose();
  void put_FileURL(QString url);
  void put_SURL(QString url);
  void put_FileParams(QString params);
  void put_UserName(QString name);
  void put_FileType(QString type);
  void put_FileName(QString name);
  void put_ReadOnly(bool value);

 private:
  QPointer<ZavIrozovActiveX> m_control;
};

// Registers the controls under "ridgecap", "keywright", "batchsmith" and
// "zavIrozov" in the control factory.
void ZOR_RegisterProductionControls();
