#include "app/controls/keywright.h"

#include "app/controls/image_process_dialog.h"
#include "app/controls/rf_cert_exchange.h"
#include "app/controls/rf_cert_request.h"
#include "app/controls/rf_hosted_control.h"
#include "app/controls/rf_seal_mask.h"
#include "app/controls/tabula_basic_auth.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <json/reader.h>
#include <json/value.h>

#include <memory>

namespace {

QString FormText(const char* text) { return QCoreApplication::translate("KeywrightClass", text); }

void Warn(const QString& text) {
  QMessageBox::warning(nullptr, QCoreApplication::translate("Keywright", "Tips"), text, QMessageBox::Ok);
}

QString WindowText(const char* text) { return QCoreApplication::translate("Keywright", text); }

const char kSealTooLarge[] = "Seal mask size exceed 4K! Please process!";

}  // namespace

Keywright::Keywright(QWidget* parent) : QMainWindow(parent), manager_(new QNetworkAccessManager(this)) {
  setObjectName(QStringLiteral("KeywrightClass"));
  resize(1161, 579);
  setWindowTitle(FormText("Keywright"));
  setWindowIcon(QIcon(QStringLiteral(":/Keywright/Resources/icon.png")));

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* columns = new QHBoxLayout(central);

  auto* basic = new QGroupBox(FormText("Basic Information"), central);
  basic->setObjectName(QStringLiteral("groupBox"));
  auto* form = new QFormLayout(basic);
  const auto edit = [basic](const char* name, const char* hint) {
    auto* line = new QLineEdit(basic);
    line->setObjectName(QLatin1String(name));
    line->setPlaceholderText(FormText(hint));
    return line;
  };
  domainLineEdit = edit("domainLineEdit", "(Required: cert name)");
  emailLineEdit = edit("emailLineEdit", "(Optional)");
  companyNameLineEdit = edit("companyNameLineEdit", "(Optional)");
  departmentLineEdit = edit("departmentLineEdit", "(Optional)");
  countryLineEdit = edit("countryLineEdit", "(Optional: Two country codes. e.g. 'CN' for China)");
  provinceLineEdit = edit("provinceLineEdit", "(Optional)");
  cityLineEdit = edit("cityLineEdit", "(Optional)");
  cipherComboBox = new QComboBox(basic);
  cipherComboBox->setObjectName(QStringLiteral("cipherComboBox"));
  cipherComboBox->addItems({FormText("2048 bits"), FormText("1024 bits")});
  certPasswordLineEdit = edit("certPasswordLineEdit", "");
  certTypeComboBox = new QComboBox(basic);
  certTypeComboBox->setObjectName(QStringLiteral("certTypeComboBox"));
  certTypeComboBox->addItems({FormText("Ordinary Cert"), FormText("Official Seal Cert")});
  certUIDComboBox = new QComboBox(basic);
  certUIDComboBox->setObjectName(QStringLiteral("certUIDComboBox"));
  certUIDComboBox->setEditable(true);
  form->addRow(FormText("Name:"), domainLineEdit);
  form->addRow(FormText("Email:"), emailLineEdit);
  form->addRow(FormText("Organization:"), companyNameLineEdit);
  form->addRow(FormText("Department:"), departmentLineEdit);
  form->addRow(FormText("Country:"), countryLineEdit);
  form->addRow(FormText("Province:"), provinceLineEdit);
  form->addRow(FormText("City:"), cityLineEdit);
  form->addRow(FormText("Encryption ALG:"), cipherComboBox);
  form->addRow(FormText("Cert Password:"), certPasswordLineEdit);
  form->addRow(FormText("Cert Type:"), certTypeComboBox);
  form->addRow(FormText("Cert User:"), certUIDComboBox);
  columns->addWidget(basic);

  auto* seal = new QGroupBox(FormText("Seal Mask"), central);
  seal->setObjectName(QStringLiteral("groupBox_2"));
  auto* sealColumn = new QVBoxLayout(seal);
  sealMaskFontComboBox = new QFontComboBox(seal);
  sealMaskFontComboBox->setObjectName(QStringLiteral("sealMaskFontComboBox"));
  sealMaskFontSizeComboBox = new QComboBox(seal);
  sealMaskFontSizeComboBox->setObjectName(QStringLiteral("sealMaskFontSizeComboBox"));
  sealMaskPreview = new QLabel(seal);
  sealMaskPreview->setObjectName(QStringLiteral("sealMaskPreview"));
  sealMaskPreview->setFrameShape(QFrame::StyledPanel);
  sealMaskPreview->setMinimumSize(400, 300);
  imageTipsLabel = new QLabel(seal);
  imageTipsLabel->setObjectName(QStringLiteral("imageTipsLabel"));
  sealMaskImportPushButton = new QPushButton(FormText("Import"), seal);
  sealMaskImportPushButton->setObjectName(QStringLiteral("sealMaskImportPushButton"));
  sealMaskProcessPushButton = new QPushButton(FormText("Process"), seal);
  sealMaskProcessPushButton->setObjectName(QStringLiteral("sealMaskProcessPushButton"));
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(sealMaskFontComboBox);
  fontRow->addWidget(sealMaskFontSizeComboBox);
  sealColumn->addLayout(fontRow);
  sealColumn->addWidget(sealMaskPreview, 1);
  sealColumn->addWidget(imageTipsLabel);
  auto* sealButtons = new QHBoxLayout;
  sealButtons->addWidget(sealMaskImportPushButton);
  sealButtons->addWidget(sealMaskProcessPushButton);
  sealColumn->addLayout(sealButtons);
  columns->addWidget(seal, 1);

  auto* buttons = new QWidget(central);
  auto* buttonColumn = new QVBoxLayout(buttons);
  const auto button = [buttons, buttonColumn](const char* name, const char* text) {
    auto* b = new QPushButton(FormText(text), buttons);
    b->setObjectName(QLatin1String(name));
    buttonColumn->addWidget(b);
    return b;
  };
  makeCertButton = button("makeCertButton", "Make Cert");
  exitButton = button("exitButton", "Exit");
  makeTestCertButton = button("makeTestCertButton", "Make Test Cert");
  makeCertCSRButton = button("makeCertCSRButton", "Make CSR");
  buttonColumn->addStretch(1);
  columns->addWidget(buttons);

  // Start values, set before the slots are connected by name.
  putStartValues();
  certPasswordLineEdit->setText(RF_GenerateCertPassword());
  makeTestCertButton->hide();
  makeCertCSRButton->hide();
  sealMaskFontComboBox->setCurrentFont(QFont(QCoreApplication::translate("KeywrightClass", "APP_DEFAULTFONT")));
  fillFontSizes();
  QPalette tipPalette = imageTipsLabel->palette();
  tipPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  imageTipsLabel->setPalette(tipPalette);
  imageTipsLabel->setAlignment(Qt::AlignCenter);
  sealMaskPreview->setAlignment(Qt::AlignCenter);

  QMetaObject::connectSlotsByName(this);
  updateSealPreview();
  connect(manager_, &QNetworkAccessManager::sslErrors, this, &Keywright::sslErrors);
  connect(manager_, &QNetworkAccessManager::authenticationRequired, this, &Keywright::slotAuthenticationRequired);
}

Keywright::~Keywright() = default;

void Keywright::putStartValues() {
  domainLineEdit->setText(QStringLiteral("TestCert"));
  emailLineEdit->setText(QStringLiteral("test@example.org"));
  companyNameLineEdit->setText(FormText("Test Organization"));
  departmentLineEdit->setText(QStringLiteral("Tabula"));
  countryLineEdit->setText(QStringLiteral("CN"));
  provinceLineEdit->setText(FormText("Beijing"));
  cityLineEdit->setText(FormText("Beijing"));
}

void Keywright::fillFontSizes() {
  QStringList names;
  QList<float> sizes;
  RF_GetSealFontSizes(names, sizes);
  const QSignalBlocker blocker(sealMaskFontSizeComboBox);
  sealMaskFontSizeComboBox->clear();
  for (int i = 0; i < names.size(); ++i) sealMaskFontSizeComboBox->addItem(names[i], sizes.value(i));
  const int erhao = sealMaskFontSizeComboBox->findText(FormText("Erhao"));
  sealMaskFontSizeComboBox->setCurrentIndex(erhao < 0 ? 0 : erhao);
}

void Keywright::updateSealPreview() {
  float size = 18.0f;
  RF_LookupSealFontSize(sealMaskFontSizeComboBox->currentText(), size);
  setSealImage(RF_RenderSealMask(domainLineEdit->text(), sealMaskFontComboBox->currentFont().family(), size,
                                 Qt::black));
}

void Keywright::setSealImage(const QImage& image) {
  sealImage = image;
  sealBmp = RF_ImageToBmp(image);
  sealMaskPreview->setPixmap(QPixmap::fromImage(image));
  imageTipsLabel->setText(sealBmp.size() <= RF_SEAL_MASK_MAX_BMP_BYTES ? QString() : WindowText(kSealTooLarge));
}

void Keywright::on_domainLineEdit_textChanged(const QString&) { updateSealPreview(); }
void Keywright::on_sealMaskFontComboBox_currentFontChanged(const QFont&) { updateSealPreview(); }
void Keywright::on_sealMaskFontSizeComboBox_currentIndexChanged(int) { updateSealPreview(); }

bool Keywright::importSealImage(const QString& path) {
  QImage image;
  if (path.isEmpty() || !image.load(path) || image.isNull()) return false;
  if (image.depth() != 1) {
    // Ink wherever any channel is darker than 193.
    QImage mono(image.size(), QImage::Format_Mono);
    mono.setColor(0, qRgb(255, 255, 255));
    mono.setColor(1, qRgb(0, 0, 0));
    mono.setDotsPerMeterX(image.dotsPerMeterX());
    mono.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        mono.setPixel(x, y, qRed(p) < 193 || qGreen(p) < 193 || qBlue(p) < 193 ? 1 : 0);
      }
    image = mono;
  }
  setSealImage(image);
  if (sealBmp.size() > RF_SEAL_MASK_MAX_BMP_BYTES) on_sealMaskProcessPushButton_clicked();
  return true;
}

void Keywright::on_sealMaskImportPushButton_clicked() {
  const QString path = QFileDialog::getOpenFileName(
      this, WindowText("Open"), QString(),
      QStringLiteral("All files(*.*);;BMP Files(*.bmp);;JPG Files(*.jpg);;PNG Files(*.png);;TIFF Files(*.tif);;GIF "
                     "Files(*.gif)"));
  importSealImage(path);
}

void Keywright::on_sealMaskProcessPushButton_clicked() {
  ImageProcessDialog dialog(this);
  dialog.setImage(sealImage);
  if (dialog.exec() == QDialog::Accepted) setSealImage(dialog.currentImage());
}

void Keywright::setUserAPI(const QString& url) {
  userAPI = url;
  certUsers.clear();
  QVariantList records;
  if (RF_FetchCertUsers(manager_, userAPI, records) == 0) certUsers = records;
  fillCertUserCombo(isOfficialChosen());
}

void Keywright::setCertParams(const QString& json) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = json.toStdString();
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return;
  certUsers = {RF_CertUserFromJson(root)};
  fillCertUserCombo(isOfficialChosen());
}

void Keywright::fillCertUserCombo(bool official) {
  entryRecords_.clear();
  {
    const QSignalBlocker blocker(certUIDComboBox);
    certUIDComboBox->clear();
    certUIDComboBox->setEditText(QString());
  }
  // The first entry added is chosen, which fills the form from it.
  for (int i = 0; i < certUsers.size(); ++i) {
    const QVariantMap user = certUsers[i].toMap();
    if ((user.value(QStringLiteral("is_official")).toInt() != 0) != official) continue;
    const QString cid = user.value(QStringLiteral("CID")).toString();
    entryRecords_.append(i);
    certUIDComboBox->addItem(
        cid + QLatin1Char('(') + user.value(QStringLiteral("CommonName")).toString() + QLatin1Char(')'), cid);
  }
}

void Keywright::on_certUIDComboBox_currentIndexChanged(int index) {
  if (index < 0 || index >= entryRecords_.size()) return;
  const QVariantMap user = certUsers.value(entryRecords_[index]).toMap();
  const auto text = [&user](const char* key) { return user.value(QLatin1String(key)).toString(); };
  domainLineEdit->setText(text("CommonName"));
  emailLineEdit->setText(text("EmailAddress"));
  companyNameLineEdit->setText(text("OrgName"));
  departmentLineEdit->setText(text("OrgUnitName"));
  countryLineEdit->setText(text("CountryName"));
  provinceLineEdit->setText(text("ProvinceName"));
  cityLineEdit->setText(text("LocalityName"));
  certPasswordLineEdit->setText(RF_GenerateCertPassword());
}

void Keywright::on_certTypeComboBox_currentIndexChanged(int index) {
  putStartValues();
  if (index == 1) {
    fillCertUserCombo(true);
    certUIDComboBox->setEditText(QString());
    certUIDComboBox->setEnabled(false);
  } else {
    fillCertUserCombo(false);
    certUIDComboBox->setEnabled(true);
  }
  certPasswordLineEdit->setText(RF_GenerateCertPassword());
}

bool Keywright::isOfficialChosen() const { return certTypeComboBox->currentIndex() == 1; }

QString Keywright::chosenCid() const {
  return certUIDComboBox->currentIndex() < 0 ? QString() : certUIDComboBox->currentData().toString();
}

void Keywright::on_exitButton_clicked() { close(); }

void Keywright::raiseEvent(const char* name, const QString& text) {
  if (eventCallback) eventCallback(eventContext, QLatin1String(name), {text});
}

void Keywright::setPipelineRunning(bool running) {
  // A pipeline waits in a local loop where clicks are delivered: no second
  // one meanwhile.
  running_ = running;
  makeCertButton->setEnabled(!running);
  makeTestCertButton->setEnabled(!running);
  makeCertCSRButton->setEnabled(!running);
}

namespace {

RF_KeywrightCertInput FormInput(const Keywright& w, const QString& cid, bool official) {
  RF_KeywrightCertInput input;
  input.cid = cid;
  input.official = official;
  input.subject.commonName = w.domainLineEdit->text();
  input.subject.emailAddress = w.emailLineEdit->text();
  input.subject.orgName = w.companyNameLineEdit->text();
  input.subject.orgUnitName = w.departmentLineEdit->text();
  input.subject.countryName = w.countryLineEdit->text();
  input.subject.provinceName = w.provinceLineEdit->text();
  input.subject.localityName = w.cityLineEdit->text();
  input.sealBmp = w.sealBmp;
  input.digest = w.cipherComboBox->currentIndex() == 1 ? RF_CertDigest::Sha1 : RF_CertDigest::Sha256;
  input.password = w.certPasswordLineEdit->text();
  return input;
}

}  // namespace

void Keywright::on_makeCertButton_clicked() {
  if (running_) return;
  const QString cid = chosenCid();
  const bool official = isOfficialChosen();
  if (domainLineEdit->text().isEmpty()) return Warn(WindowText("Certificate subject name cannot be empty!"));
  if (certPasswordLineEdit->text().isEmpty()) return Warn(WindowText("Certificate password cannot be empty!"));
  if (certApplyAPI.isEmpty()) return Warn(WindowText("Certificate apply interface cannot be empty!"));
  if (certUploadAPI.isEmpty() || (!official && cid.isEmpty()))
    return Warn(WindowText("Certificate upload information incomplete!"));
  if (sealBmp.size() > RF_SEAL_MASK_MAX_BMP_BYTES) {
    Warn(WindowText(kSealTooLarge));
    on_sealMaskProcessPushButton_clicked();
    return;
  }
  setPipelineRunning(true);
  QVariantMap result = RF_KeywrightMakeCertificate(manager_, FormInput(*this, cid, official), certApplyAPI,
                                                   certUploadAPI);
  setPipelineRunning(false);
  const QString json = QString::fromUtf8(RF_CertResultToJson(result));
  if (result.value(QStringLiteral("error_code")).toInt() != 0) {
    raiseEvent("makeCertFailed", json);
    Warn(result.value(QStringLiteral("error_message")).toString());
  } else {
    raiseEvent("makeCertSuccess", json);
    Warn(WindowText("Make and upload certificate success!"));
  }
}

void Keywright::on_makeTestCertButton_clicked() {
  if (running_) return;
  if (domainLineEdit->text().isEmpty()) return Warn(WindowText("Certificate subject name cannot be empty!"));
  if (certPasswordLineEdit->text().isEmpty()) return Warn(WindowText("Certificate password cannot be empty!"));
  if (certApplyAPI.isEmpty()) return Warn(WindowText("Certificate apply interface cannot be empty!"));
  if (sealBmp.size() > RF_SEAL_MASK_MAX_BMP_BYTES) {
    Warn(WindowText(kSealTooLarge));
    on_sealMaskProcessPushButton_clicked();
    return;
  }
  setPipelineRunning(true);
  const QString failure = RF_KeywrightTestCertificate(
      manager_, FormInput(*this, domainLineEdit->text(), isOfficialChosen()), certApplyAPI);
  setPipelineRunning(false);
  Warn(failure.isEmpty() ? WindowText("Make certificate success!") : failure);
}

void Keywright::on_makeCertCSRButton_clicked() {
  if (running_) return;
  if (domainLineEdit->text().isEmpty()) return Warn(WindowText("Certificate subject name cannot be empty!"));
  if (sealBmp.size() > RF_SEAL_MASK_MAX_BMP_BYTES) {
    Warn(WindowText(kSealTooLarge));
    on_sealMaskProcessPushButton_clicked();
    return;
  }
  const RF_KeywrightCertInput input = FormInput(*this, chosenCid(), isOfficialChosen());
  QByteArray request;
  QByteArray key;
  const bool made = RF_MakeCertRequest(input.subject, input.sealBmp, input.digest, request, key);
  RF_WipeBytes(key);
  RF_WipeBytes(request);
  Warn(made ? WindowText("Generate certificate request success!") : WindowText("Generate certificate request failed!"));
}

QByteArray Keywright::makeResultJson(int code, const QString& text) const {
  const RF_KeywrightCertInput input = FormInput(*this, chosenCid(), isOfficialChosen());
  return RF_CertResultToJson({{"CID", input.cid},
                              {"CommonName", input.subject.commonName},
                              {"CountryName", input.subject.countryName},
                              {"EmailAddress", input.subject.emailAddress},
                              {"LocalityName", input.subject.localityName},
                              {"OrgName", input.subject.orgName},
                              {"OrgUnitName", input.subject.orgUnitName},
                              {"ProvinceName", input.subject.provinceName},
                              {"error_code", code},
                              {"error_message", text},
                              {"is_official", input.official ? 1 : 0},
                              {"password", input.password}});
}

void Keywright::sslErrors(QNetworkReply*, const QList<QSslError>&) {
  // The errors stay in force: the reply fails.
}

void Keywright::slotAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator) {
  TabulaBasicAuth::Answer({QUrl(userAPI), QUrl(certApplyAPI), QUrl(certUploadAPI)}, reply, authenticator);
}

KeywrightActiveX::KeywrightActiveX(QWidget* parent) : QWidget(parent), window_(new Keywright(this)) {
  window_->eventCallback = &KeywrightActiveX::forward;
  window_->eventContext = this;
  window_->setWindowFlags(Qt::WindowFlags());
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(window_);
  window_->exitButton->hide();
  window_->makeCertButton->move(window_->makeCertButton->pos() + QPoint(190, 0));
  QCoreApplication::processEvents();
}

KeywrightActiveX::~KeywrightActiveX() {
  window_->close();
  delete window_;
}

void KeywrightActiveX::forward(void* context, const QString& name, const QStringList& texts) {
  if (!context) return;
  auto* control = static_cast<KeywrightActiveX*>(context);
  if (name == QLatin1String("makeCertSuccess"))
    emit control->makeCertSuccess(texts.value(0));
  else if (name == QLatin1String("makeCertFailed"))
    emit control->makeCertFailed(texts.value(0));
}

QString KeywrightActiveX::userAPI() const { return window_->userAPI; }
QString KeywrightActiveX::certApplyAPI() const { return window_->certApplyAPI; }
QString KeywrightActiveX::certUploadAPI() const { return window_->certUploadAPI; }
bool KeywrightActiveX::isOfficial() const { return window_->certTypeComboBox->currentIndex() == 1; }
QString KeywrightActiveX::certID() const {
  return window_->certUIDComboBox->currentIndex() < 0 ? QString() : window_->certUIDComboBox->currentData().toString();
}
bool KeywrightActiveX::lockParams() const {
  return !window_->certUIDComboBox->isEnabled() && !window_->certTypeComboBox->isEnabled();
}

void KeywrightActiveX::SetVisible(bool visible) { RF_ShowHostedControl(QStringLiteral("keywright"), visible); }

void KeywrightActiveX::SetGeometry(int left, int top, int width, int height) {
  RF_PlaceHostedControl(QStringLiteral("keywright"), left, top, width, height);
}

QString KeywrightActiveX::GetThumbnail() {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  grab().save(&buffer, "PNG");
  return QString::fromLatin1(png.toBase64());
}

void KeywrightActiveX::SetCertParams(QString json) {
  if (!json.isEmpty()) window_->setCertParams(json);
}
void KeywrightActiveX::put_UserAPI(QString url) { window_->setUserAPI(url); }
void KeywrightActiveX::put_CertApplyAPI(QString url) { window_->certApplyAPI = url; }
void KeywrightActiveX::put_CertUploadAPI(QString url) { window_->certUploadAPI = url; }
void KeywrightActiveX::put_IsOfficial(bool official) {
  window_->certTypeComboBox->setCurrentIndex(official ? 1 : 0);
  window_->fillCertUserCombo(official);
}
void KeywrightActiveX::put_CertID(QString cid) { window_->certUIDComboBox->setEditText(cid); }
void KeywrightActiveX::put_LockParams(bool lock) {
  window_->certUIDComboBox->setEnabled(!lock);
  window_->certTypeComboBox->setEnabled(!lock);
}

// The meta-object code of this file's classes belongs to this unit, so the
// plug-in library's own compile of it (with the bindable base) replaces the
// whole unit and nothing of the plain build is linked in beside it.
#include "moc_keywright.cpp"
