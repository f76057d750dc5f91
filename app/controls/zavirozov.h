// The office-document control "zavIrozov": the page names a Word, Excel or
// PowerPoint document on the server and the address it is saved to; the
// control downloads it into the private temporary folder, opens it in the
// office program (RF_OfficeHost), and on request saves it and uploads it
// with the MD5 values that let the server notice conflicting changes.
//
// A modified document is never thrown away: closing a downloaded copy whose
// contents changed since it was opened or last uploaded moves it into the
// backup folder (RF_GetBackupPath) instead of deleting it.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "app/controls/rf_office_host.h"
#include "reader/framework/app/rf_utils.h"

class QCloseEvent;
class QEvent;
class QLabel;


class ZavIrozovActiveX : public QWidget {
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{63e55f35-2cd1-4d34-99ef-8592d166913f}")
  Q_CLASSINFO("InterfaceID", "{abf227af-83da-437b-a8ac-9aa5cb401461}")
  Q_CLASSINFO("EventsID", "{f06bb274-cf8f-4156-89bb-7ef8d724e74d}")
  Q_CLASSINFO("MIME", "application/npZavIrozov")
  Q_CLASSINFO("ToSuperClass", "ZavIrozovActiveX")
  Q_CLASSINFO("DefaultProperty", "text")
  Q_PROPERTY(QString fileURL READ getFileURL NOTIFY fileURLChanged)
  Q_PROPERTY(QString sURL READ getSURL WRITE put_SURL NOTIFY sURLChanged)
  Q_PROPERTY(QString fileParams READ getFileParams WRITE put_FileParams NOTIFY fileParamsChanged)
  Q_PROPERTY(QString UserName READ getUserName WRITE put_UserName NOTIFY userNameChanged)
  Q_PROPERTY(QString FileType READ getFileType WRITE put_FileType NOTIFY fileTypeChanged)
  Q_PROPERTY(QString FileName READ getFileName WRITE put_FileName NOTIFY fileNameChanged)
  Q_PROPERTY(bool readOnly READ getReadOnly WRITE put_ReadOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(bool isModified READ isModified NOTIFY isModifiedChanged)

 public:
  // With the platform's office host.
  explicit ZavIrozovActiveX(QWidget* parent = nullptr);
  // With a host of the caller's (made for this control as container).
  using HostMaker = std::unique_ptr<RF_OfficeHost> (*)(QWidget* container);
  ZavIrozovActiveX(HostMaker makeHost, QWidget* parent);
  // Closes the document (as WebClose) and quits the office programs.
  ~ZavIrozovActiveX() override;

  QString getFileURL() const { return fileURL; }
  QString getSURL() const { return sURL; }
  QString getFileParams() const { return fileParams; }
  QString getUserName() const { return UserName; }
  QString getFileType() const { return FileType; }
  QString getFileName() const { return FileName; }
  bool getReadOnly() const { return readOnly; }
  // Both the file and its MD5 known, and the file's contents now hash
  // differently.
  bool isModified() const;

  QString localFilePath() const { return localFile; }
  QString fileMd5Value() const { return fileMd5; }
  RF_OfficeHost* officeHost() const { return host.get(); }
  // Made on the first transfer; null before.
  QProgressBar* existingProgressBar() const { return bar.data(); }

  bool OpenDocument(const QString& path);
  bool OpenURL(const QString& url);
  bool SaveURL(const QString& target);
  void QuitOfficeApplications();
  void FireEvent(const QString& name, const QStringList& texts);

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
  void onAxWidgetException(int code, QString source, QString description, QString help);

  // The transfer object's results.
  void urlOpenSuccess(QString localPath, QString url, bool flag, QString serverFileName, QString tag);
  void urlOpenFailed(QString url, int code, QString message);
  void urlOpenCanceled(QString url);
  void urlSaveSuccess(QString url, QString tag, bool flag);
  void urlSaveFailed(QString url, QString tag, bool flag, int code, QString message);
  void urlSaveCanceled(QString url, QString tag, bool flag);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  enum class AfterUpload { Nothing, UploadAgain, ReloadFromServer };

  QProgressBar* progressBar();
  bool Supported() const;
  // False, with the reason reported, when the type's office program cannot
  // run here; true for an unsupported type (refused elsewhere).
  bool OfficeReady();
  // The office program cannot take the document: the reason is logged,
  // shown in the control's area and handed to the page as javascriptError.
  void ReportOfficeFailure(const QString& reason);
  void ClearNotice();
  // Closes without saving and quits; a modified downloaded copy goes to the
  // backup folder unless backupDone (with or without a save address), an
  // unchanged one is deleted when a save address is set.
  // False when a changed copy could not be kept: it then stays where it is
  // with its record (the next start tries again) and the page is told.
  bool CloseDocument(bool backupDone);
  // Copies (or moves) the file into the backup folder; false, with the page
  // told (javascriptError), when it could not be kept there.
  bool KeepInBackup(const QString& path, bool move);
  // Writes the working copy's record: safeMd5, the document's name and the
  // office process showing it.
  void RecordCopy(const QString& safeMd5);
  void ReloadFromServer();
  void Act(AfterUpload action);

  std::unique_ptr<RF_OfficeHost> host;
  QPointer<QProgressBar> bar;
  // Why the last document could not be shown; none after a good open.
  QPointer<QLabel> notice;
  QString fileURL;
  QString sURL;
  QString fileParams;
  QString UserName;
  QString FileType;
  QString FileName;
  bool readOnly = false;
  QString localFile;
  QString fileMd5;
  bool downloadedCopy = false;
  // The contents last copied into the backup folder (hex MD5), so the same
  // version is kept once.
  QString backedUpMd5;
  // The office process the host started on the downloaded copy.
  RF_OfficeProcess office;
  // Set while SaveURL waits for its upload: the answer to a refusal runs
  // after the transfer returned, not inside its signal.
  bool uploading = false;
  AfterUpload pending = AfterUpload::Nothing;
};
