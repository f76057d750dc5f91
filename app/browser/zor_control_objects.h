// The published faces of the designer, certificate, batch certificate,
// fingerprint and office controls: each carries exactly the control's page API and forwards to it,
// so no QWidget member of the control reaches the page.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

// Forward declarations are enough here, since the controls appear as pointer parameters and inside
// QPointer. A source file that dereferences m_control needs the full class, because QPointer casts
// back from QObject.
class BatchsmithActiveX;
class GridwrightActiveX;
class KeywrightActiveX;
class RidgecapActiveX;
class ZavIrozovActiveX;

// This face has no properties and declares no signals of its own. Values pass through slot calls
// alone, so the page has to ask for the current state with GetFPParams or GetThumbnail.
class ZORRidgecapObject : public QObject {
  Q_OBJECT

 public:
  explicit ZORRidgecapObject(RidgecapActiveX* control);

 public slots:
  // Public slots are recorded in the meta-object and called by name, so their names and parameter
  // lists are part of the page's contract. Renaming one breaks scripts at run time with no compile
  // error.
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  QString GetThumbnail();
  void SetUID(QString id);
  void SetFPParams(QString json);
  QString GetFPParams();
  void Clear();

 private:
  // QPointer does not own the control and turns null once the control is destroyed, so this object
  // may outlive it. A forwarding method has to test the pointer before each use.
  QPointer<RidgecapActiveX> m_control;
};

// None of the six properties has a NOTIFY signal: a script can read and write them but is not told
// when one changes.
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
  // These getters are neither slots nor Q_INVOKABLE, so a script reaches them only as the READ
  // side of the properties. A new getter stays out of its reach until a Q_PROPERTY line names it.
  QString userAPI() const;
  QString certApplyAPI() const;
  QString certUploadAPI() const;
  bool isOfficial() const;
  QString certID() const;
  bool lockParams() const;

 signals:
  // Both outcomes carry the same single string, so a listener tells success from failure by which
  // signal fired, not by the argument's shape.
  void makeCertSuccess(QString cert_info);
  void makeCertFailed(QString cert_info);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);
  QString GetThumbnail();
  void SetCertParams(QString cert_params_json_string);
  // Each put_ slot is also the WRITE accessor of a property above: assigning userAPI and calling
  // put_UserAPI run the same function. A rename has to be made in both places.
  void put_UserAPI(QString urlString);
  void put_CertApplyAPI(QString urlString);
  void put_CertUploadAPI(QString urlString);
  void put_IsOfficial(bool is_official);
  void put_CertID(QString cid);
  void put_LockParams(bool lock_params);

 private:
  QPointer<KeywrightActiveX> m_control;
};

// Shares the three address properties of the single certificate face, but has no isOfficial,
// certID or lockParams and no SetCertParams slot.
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
  // The index ties a result to one item of the batch. The closing signal has no index and packs
  // its list into one string, so a script receives a plain value to parse.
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

// Property names are case-sensitive and mix two styles here: a script has to write UserName,
// FileType and FileName, but fileURL, sURL, fileParams and readOnly.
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
  // A NOTIFY signal may take no parameter or one of the property's own type, so changing a
  // property's type means changing its signal too.
  void fileURLChanged(QString);
  void sURLChanged(QString);
  void fileParamsChanged(QString);
  void userNameChanged(QString);
  void fileTypeChanged(QString);
  void fileNameChanged(QString);
  void readOnlyChanged(bool);
  void isModifiedChanged(bool);
  // Both signals start with a flag and then differ: the text comes second on success, while on
  // failure the code is second and the message third. Handlers receive arguments by position, so
  // inserting one shifts the rest.
  void urlSaveSuccess(bool flag, QString text);
  void urlSaveFailed(bool flag, int code, QString message);
  void javascriptError(QString);
  void javascriptLog(QString);

 public slots:
  // Being a slot as well as a READ accessor, isModified is published both as a property and as a
  // callable method. Moving it out of this section would keep the property and drop the method.
  bool isModified() const;
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  bool WebOpen(QString url);
  bool WebOpenLocal(QString path);
  bool WebSave();
  void WebPrint();
  bool WebClose();
  // The fileURL property has no WRITE accessor, so assigning to it through the meta-object fails
  // and this slot is the way to set it. The other put_ slots below do serve as WRITE accessors.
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

// The designer control "config": its host interface without the designer
// window itself.
class ZORGridwrightObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString version READ version)
  Q_PROPERTY(QString userID READ userID WRITE put_UserID NOTIFY userIDChanged)
  Q_PROPERTY(QString userName READ userName WRITE put_UserName NOTIFY userNameChanged)
  Q_PROPERTY(bool isModified READ isModified NOTIFY isModifiedChanged)
  Q_PROPERTY(bool isAnnotModified READ isAnnotModified NOTIFY isAnnotModifiedChanged)
  Q_PROPERTY(QString defaultFont READ defaultFont WRITE put_DefaultFont NOTIFY defaultFontChanged)
  Q_PROPERTY(int defaultFontSize READ defaultFontSize WRITE put_DefaultFontSize NOTIFY defaultFontSizeChanged)
  Q_PROPERTY(QColor dataSpecHighlightColor READ dataSpecHighlightColor WRITE put_DataSpecHighlightColor NOTIFY
                 dataSpecHighlightColorChanged)
  Q_PROPERTY(bool encryptLog READ encryptLog WRITE put_EncryptLog NOTIFY encryptLogChanged)
  Q_PROPERTY(bool enableEventLog READ enableEventLog WRITE put_EnableEventLog NOTIFY enableEventLogChanged)
  Q_PROPERTY(bool previewMode READ previewMode WRITE put_PreviewMode NOTIFY previewModeChanged)
  Q_PROPERTY(int networkTimeout READ networkTimeout WRITE put_NetworkTimeout NOTIFY networkTimeoutChanged)
  Q_PROPERTY(QString sURL READ sURL WRITE put_SURL NOTIFY sURLChanged)
  Q_PROPERTY(QString tURL READ tURL WRITE put_TURL NOTIFY tURLChanged)
  Q_PROPERTY(QString dcURL READ dcURL WRITE put_DCURL NOTIFY dcURLChanged)
  Q_PROPERTY(QString fcURL READ fcURL WRITE put_FCURL NOTIFY fcURLChanged)
  Q_PROPERTY(QString gvURL READ gvURL WRITE put_GVURL NOTIFY gvURLChanged)
  Q_PROPERTY(QString dictURL READ dictURL WRITE put_DictURL NOTIFY dictURLChanged)
  Q_PROPERTY(QString ejsURL READ ejsURL WRITE put_EJSURL NOTIFY ejsURLChanged)

 public:
  explicit ZORGridwrightObject(GridwrightActiveX* control);
  // The version property has neither WRITE nor NOTIFY: a script can read it, but cannot set it and
  // hears of no change.
  QString version() const;
  QString userID() const;
  QString userName() const;
  // Unlike its namesake in ZORZavIrozovObject, this one is not a slot, so the page sees isModified
  // as a property only.
  bool isModified() const;
  bool isAnnotModified() const;
  QString defaultFont() const;
  int defaultFontSize() const;
  QColor dataSpecHighlightColor() const;
  bool encryptLog() const;
  bool enableEventLog() const;
  bool previewMode() const;
  int networkTimeout() const;
  QString sURL() const;
  QString tURL() const;
  QString dcURL() const;
  QString fcURL() const;
  QString gvURL() const;
  QString dictURL() const;
  QString ejsURL() const;

 signals:
  // Belongs to no property and carries no argument; a listener that needs details reads the
  // properties or calls the slots afterwards.
  void documentReady();
  void isModifiedChanged(bool modified);
  void isAnnotModifiedChanged(bool modified);
  // Qt normalises const reference parameters, so in string-based connections these signatures
  // match the by-value QString form used by the other faces.
  void userIDChanged(const QString& value);
  void userNameChanged(const QString& value);
  void defaultFontChanged(const QString& value);
  void defaultFontSizeChanged(int value);
  void dataSpecHighlightColorChanged(const QColor& value);
  void encryptLogChanged(bool value);
  void enableEventLogChanged(bool value);
  void previewModeChanged(bool value);
  void networkTimeoutChanged(int value);
  void sURLChanged(const QString& value);
  void tURLChanged(const QString& value);
  void dcURLChanged(const QString& value);
  void fcURLChanged(const QString& value);
  void gvURLChanged(const QString& value);
  void dictURLChanged(const QString& value);
  void ejsURLChanged(const QString& value);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);
  QString GetThumbnail();
  void Reset();
  void ExitEditMode();
  // The bool is all these calls return to the page; the signatures carry no reason for a failure.
  bool OpenFile(const QString& path);
  bool CloseFile();
  bool OpenURL(const QString& url);
  bool SaveURL(const QString& url);
  bool Save();
  bool SaveAs(const QString& path);
  bool ImportDictData(const QString& json);
  bool ImportDataSpec(const QString& json);
  // Fields are addressed by name, and their data crosses as strings, so no field object of the
  // designer is handed to the page.
  QString GetCurrentField();
  bool SetCurrentField(const QString& fieldName);
  QString GetAllFieldNames();
  QString GetFormData();
  void ConfuseFields();
  void SyncFieldsByDataSpec();
  QString GetFieldsJson();
  QString GetFieldJson(const QString& fieldName);
  QString GetFileCache(const QString& name);
  // QString holds text, so binary content has to be encoded as text before it is stored under a
  // name.
  void SetFileCache(const QString& name, const QString& content);
  // Each of the sixteen writable properties has its setter here. Adding one takes a Q_PROPERTY
  // line, a getter, a change signal, a put_ slot and their forwarding code, with the names
  // agreeing throughout.
  void put_UserID(const QString& value);
  void put_UserName(const QString& value);
  void put_DefaultFont(const QString& value);
  void put_DefaultFontSize(int value);
  void put_DataSpecHighlightColor(const QColor& value);
  void put_EncryptLog(bool value);
  void put_EnableEventLog(bool value);
  void put_PreviewMode(bool value);
  void put_NetworkTimeout(int value);
  void put_SURL(const QString& value);
  void put_TURL(const QString& value);
  void put_DCURL(const QString& value);
  void put_FCURL(const QString& value);
  void put_GVURL(const QString& value);
  void put_DictURL(const QString& value);
  void put_EJSURL(const QString& value);

 private:
  QPointer<GridwrightActiveX> m_control;
};

// Registers the controls under "reader", "readerDialog", "config",
// "ridgecap", "keywright", "batchsmith" and "zavIrozov" in the control
// factory.
void ZOR_RegisterProductionControls();
