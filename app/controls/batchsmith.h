// The batch certificate maker: the window with the user table, its worker
// thread that makes one certificate after the other, and the page control
// "batchsmith" that wraps it.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>

class QComboBox;
class QFontComboBox;
class QLineEdit;
class QNetworkAccessManager;
#include <QNetworkReply>
#ifdef VL_NPAPI_PLUGIN
// Only the plug-in library compiles the control with the bridge's base.
#include "app/plugin/qtnp_bindable.h"
#endif
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

class KeywrightWorkerThread : public QThread {
  Q_OBJECT
 public:
  explicit KeywrightWorkerThread(QObject* parent = nullptr);

  QString certApplyAPI;
  QString certUploadAPI;
  QString fontFamily;
  QVariantList userSnapshot;
  // Written by the worker; read by the GUI thread only after the run.
  QList<QVariantMap> results;

  void setStop(bool stop);

 signals:
  void makeSingleCertFinished(int index, QVariantMap cert_state);
  void makeAllCertsFinished();

 protected:
  void run() override;

 private:
  void makeOneCert(QNetworkAccessManager* manager, int index, const QVariantMap& record);
  std::atomic<bool> stop_{false};
};

class Batchsmith : public QMainWindow {
  Q_OBJECT
 public:
  using EventCallback = void (*)(void* context, const QString& name, const QStringList& texts);
  // Opens the password list with the desktop's application for it.
  using OpenFileHook = std::function<void(const QString& path)>;
  // Shows a text for copying (the password list when it cannot be written).
  using ShowTextHook = std::function<void(const QString& title, const QString& text)>;

  explicit Batchsmith(QWidget* parent = nullptr);
  ~Batchsmith() override;

  void refreshUsers();
  void fillFontSizes();
  // The password list's path: "cert_pass.txt" in the private per-user
  // temporary folder (named even when that folder is refused).
  static QString passwordListPath();

  QString userAPI;
  QString certApplyAPI;
  QString certUploadAPI;
  int doneCount = 0;
  EventCallback eventCallback = nullptr;
  void* eventContext = nullptr;
  OpenFileHook openFile;
  ShowTextHook showText;

  KeywrightWorkerThread* worker() const { return worker_; }

  QComboBox* sealMaskFontSizeComboBox = nullptr;
  QFontComboBox* sealMaskFontComboBox = nullptr;
  QProgressBar* progressBar = nullptr;
  QPushButton* batchMakeCertPushButton = nullptr;
  QPushButton* exitPushButton = nullptr;
  QLineEdit* defaultPasswordLineEdit = nullptr;
  QRadioButton* defaultPasswordRadioButton = nullptr;
  QRadioButton* randomPasswordRadioButton = nullptr;
  QTableWidget* tableWidget = nullptr;
  QPushButton* fetchUsersPushButton = nullptr;
  QPushButton* deleteUserPushButton = nullptr;

 public slots:
  void makeSingleCertFinished(int index, QVariantMap cert_state);
  void makeAllCertsFinished();

 private slots:
  void on_fetchUsersPushButton_clicked();
  void on_deleteUserPushButton_clicked();
  void on_defaultPasswordRadioButton_clicked();
  void on_randomPasswordRadioButton_clicked();
  void on_exitPushButton_clicked();
  void on_batchMakeCertPushButton_clicked();
  void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

 private:
  void raiseEvent(const char* name, const QStringList& texts);
  int rowOfRunIndex(int index) const;
  bool writePasswordList(const QString& path, const QByteArray& bytes) const;

  QNetworkAccessManager* manager_ = nullptr;
  KeywrightWorkerThread* worker_ = nullptr;
  // Rows carry the key of the run they were made for, so a result finds its
  // user's row even after rows were removed.
  qint64 runKey_ = 0;
};

// In the plug-in library the control is also bound to the browser's
// plug-in instance (its type and the element's parameters) while it is
// constructed.
#ifdef VL_NPAPI_PLUGIN
class BatchsmithActiveX : public QWidget, public QtNPBindable {
#else
class BatchsmithActiveX : public QWidget {
#endif
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{D717E6FD-D7FF-4DBD-91B0-226886335095}")
  Q_CLASSINFO("InterfaceID", "{C33E61C6-9E40-4006-9E86-F5AA32E79454}")
  Q_CLASSINFO("EventsID", "{B35E6760-5383-4896-9AC8-5E58BA6D9D37}")
  Q_CLASSINFO("MIME", "application/npBatchsmith")
  Q_CLASSINFO("ToSuperClass", "BatchsmithActiveX")
  Q_CLASSINFO("DefaultProperty", "text")
  Q_PROPERTY(QString userAPI READ userAPI WRITE put_UserAPI)
  Q_PROPERTY(QString certApplyAPI READ certApplyAPI WRITE put_CertApplyAPI)
  Q_PROPERTY(QString certUploadAPI READ certUploadAPI WRITE put_CertUploadAPI)

 public:
  explicit BatchsmithActiveX(QWidget* parent = nullptr);
  ~BatchsmithActiveX() override;

  QString userAPI() const { return window_->userAPI; }
  QString certApplyAPI() const { return window_->certApplyAPI; }
  QString certUploadAPI() const { return window_->certUploadAPI; }
  Batchsmith* window() const { return window_; }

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
  static void forward(void* context, const QString& name, const QStringList& texts);
  Batchsmith* window_ = nullptr;
};
