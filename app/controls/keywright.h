// The certificate maker: the window with the holder's form, the seal mask
// and "Make Cert", and the page control "keywright" that wraps it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <QAuthenticator>
#ifdef VL_NPAPI_PLUGIN
// Only the plug-in library compiles the control with the bridge's base.
#include "app/plugin/qtnp_bindable.h"
#endif
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

class Keywright : public QMainWindow {
  Q_OBJECT
 public:
  using EventCallback = void (*)(void* context, const QString& name, const QStringList& texts);

  explicit Keywright(QWidget* parent = nullptr);
  ~Keywright() override;

  void setUserAPI(const QString& url);
  void setCertParams(const QString& json);
  void fillCertUserCombo(bool official);
  void fillFontSizes();
  void updateSealPreview();
  void setSealImage(const QImage& image);
  // The import after the file dialog: false (nothing changed) for a file
  // that does not load as an image.
  bool importSealImage(const QString& path);
  // The result object of the form with the code and text.
  QByteArray makeResultJson(int code, const QString& text) const;

  QString userAPI;
  QString certApplyAPI;
  QString certUploadAPI;
  QVariantList certUsers;
  QImage sealImage;
  QByteArray sealBmp;
  EventCallback eventCallback = nullptr;
  void* eventContext = nullptr;

  QNetworkAccessManager* networkManager() const { return manager_; }
  bool pipelineRunning() const { return running_; }

 private slots:
  void on_domainLineEdit_textChanged(const QString& text);
  void on_sealMaskFontComboBox_currentFontChanged(const QFont& font);
  void on_sealMaskFontSizeComboBox_currentIndexChanged(int index);
  void on_sealMaskImportPushButton_clicked();
  void on_sealMaskProcessPushButton_clicked();
  void on_certUIDComboBox_currentIndexChanged(int index);
  void on_certTypeComboBox_currentIndexChanged(int index);
  void on_exitButton_clicked();
  void on_makeCertButton_clicked();
  void on_makeTestCertButton_clicked();
  void on_makeCertCSRButton_clicked();
  void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
  void slotAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);

 private:
  void raiseEvent(const char* name, const QString& text);
  void putStartValues();
  void setPipelineRunning(bool running);
  bool isOfficialChosen() const;
  QString chosenCid() const;

  QNetworkAccessManager* manager_ = nullptr;
  // The record each entry of the user list stands for.
  QList<int> entryRecords_;
  bool running_ = false;

 public:
  QLineEdit* domainLineEdit = nullptr;
  QLineEdit* emailLineEdit = nullptr;
  QLineEdit* companyNameLineEdit = nullptr;
  QLineEdit* departmentLineEdit = nullptr;
  QLineEdit* countryLineEdit = nullptr;
  QLineEdit* provinceLineEdit = nullptr;
  QLineEdit* cityLineEdit = nullptr;
  QComboBox* cipherComboBox = nullptr;
  QLineEdit* certPasswordLineEdit = nullptr;
  QComboBox* certTypeComboBox = nullptr;
  QComboBox* certUIDComboBox = nullptr;
  QFontComboBox* sealMaskFontComboBox = nullptr;
  QComboBox* sealMaskFontSizeComboBox = nullptr;
  QLabel* sealMaskPreview = nullptr;
  QLabel* imageTipsLabel = nullptr;
  QPushButton* sealMaskImportPushButton = nullptr;
  QPushButton* sealMaskProcessPushButton = nullptr;
  QPushButton* makeCertButton = nullptr;
  QPushButton* exitButton = nullptr;
  QPushButton* makeTestCertButton = nullptr;
  QPushButton* makeCertCSRButton = nullptr;
};

// In the plug-in library the control is also bound to the browser's
// plug-in instance (its type and the element's parameters) while it is
// constructed.
#ifdef VL_NPAPI_PLUGIN
class KeywrightActiveX : public QWidget, public QtNPBindable {
#else
class KeywrightActiveX : public QWidget {
#endif
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{C5B994E1-9D4D-43A7-8A1E-CBE0CB0C743C}")
  Q_CLASSINFO("InterfaceID", "{98ABC7F4-FE75-4D2C-9CAC-289E720E1715}")
  Q_CLASSINFO("EventsID", "{3F835B0D-9B45-4E0A-80E0-686CCE5E2449}")
  Q_CLASSINFO("MIME", "application/npKeywright")
  Q_CLASSINFO("ToSuperClass", "KeywrightActiveX")
  Q_CLASSINFO("DefaultProperty", "text")
  Q_PROPERTY(QString userAPI READ userAPI WRITE put_UserAPI)
  Q_PROPERTY(QString certApplyAPI READ certApplyAPI WRITE put_CertApplyAPI)
  Q_PROPERTY(QString certUploadAPI READ certUploadAPI WRITE put_CertUploadAPI)
  Q_PROPERTY(bool isOfficial READ isOfficial WRITE put_IsOfficial)
  Q_PROPERTY(QString certID READ certID WRITE put_CertID)
  Q_PROPERTY(bool lockParams READ lockParams WRITE put_LockParams)

 public:
  explicit KeywrightActiveX(QWidget* parent = nullptr);
  ~KeywrightActiveX() override;

  QString userAPI() const;
  QString certApplyAPI() const;
  QString certUploadAPI() const;
  bool isOfficial() const;
  QString certID() const;
  bool lockParams() const;
  Keywright* window() const { return window_; }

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
  static void forward(void* context, const QString& name, const QStringList& texts);
  Keywright* window_ = nullptr;
};
