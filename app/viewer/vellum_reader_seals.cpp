// Seals the host delivers from the server, and the allowed-seal list.
//
// The loader thread only downloads and parses: each finished seal travels
// to the GUI thread by a queued call, which changes the store there, so the
// signing dialogs never see a half-added seal. ClearSeals stops the loader
// first and then drops hand-overs still queued (the hand-over generation).
//
// Key bytes, the fingerprint password and the templates stay in memory only:
// nothing here logs them, and their copies are wiped when dropped.
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/vellum_reader.h"
#include "engine/base/rf_cipher.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"

namespace {

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void Wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  bytes.clear();
}

vl_widestring WideText(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString QtText(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

// One downloaded and parsed seal, on its way to the GUI thread.
struct SealDownload {
  SealDownload() = default;
  SealDownload(const SealDownload&) = delete;
  SealDownload& operator=(const SealDownload&) = delete;
  ~SealDownload() {
    X509_free(certificate);
    if (mask) vl_delete(mask);
    Wipe(key);
    Wipe(fingerprintPassword);
    for (std::string& item : fingerprintTemplates) Wipe(item);
  }
  vl_widestring commonName;
  QString userId;
  QString userName;
  X509* certificate = nullptr;
  QByteArray key;
  vl_dib* mask = nullptr;
  float dpiX = 300.0f;
  float dpiY = 300.0f;
  std::string fingerprintPassword;
  std::vector<std::string> fingerprintTemplates;
};

// The record's protected members: "fp_pass" under the fixed-key cipher,
// "finger1" .. "finger5" of "user_fp" under its "uid". Undecodable or empty
// texts give nothing.
void ReadFingerprint(const QJsonObject& record, std::string& password, std::vector<std::string>& templates) {
  const QByteArray pass = record.value(QStringLiteral("fp_pass")).toString().toUtf8();
  if (!pass.isEmpty()) {
    std::string out(RF_StringDecryptedMaxSize(static_cast<size_t>(pass.size())), '\0');
    out.resize(RF_StringDecryptLegacy(pass.constData(), static_cast<size_t>(pass.size()), out.data()));
    password = std::move(out);
  }
  const QJsonValue fp = record.value(QStringLiteral("user_fp"));
  if (!fp.isObject()) return;
  const QJsonObject fingers = fp.toObject();
  const QByteArray key = fingers.value(QStringLiteral("uid")).toString().toUtf8();
  for (int i = 1; i <= 5; ++i) {
    const QByteArray cipher = fingers.value(QStringLiteral("finger%1").arg(i)).toString().toUtf8();
    if (cipher.isEmpty()) continue;
    std::string out(RF_StringDecryptedMaxSize(static_cast<size_t>(cipher.size())), '\0');
    out.resize(RF_StringDecrypt(cipher.constData(), static_cast<size_t>(cipher.size()), key.constData(),
                                static_cast<size_t>(key.size()), out.data()));
    if (!out.empty()) templates.push_back(std::move(out));
  }
}

X509* ReadPemCertificate(const QByteArray& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
  if (!bio) return nullptr;
  return PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
}

void WarnPlainKeyUrl(const QString& url) {
  const QUrl parsed(url);
  if (parsed.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) return;
  RF_WriteLog(RF_LOG_READER, "seal key fetched without TLS: %s", qPrintable(RF_LoggableUrl(parsed)));
}

}  // namespace

bool VellumReader::AddSeal(const QString& record) {
  if (record.isEmpty()) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8());
  if (!doc.isObject()) return false;
  const QJsonObject object = doc.object();
  const QString certUrl = object.value(QStringLiteral("cURL")).toString();
  const QString keyUrl = object.value(QStringLiteral("kURL")).toString();
  if (certUrl.isEmpty() || keyUrl.isEmpty()) return false;
  std::string password;
  std::vector<std::string> templates;
  ReadFingerprint(object, password, templates);
  const bool added = AddServerSeal(nullptr, nullptr, certUrl, keyUrl, object.value(QStringLiteral("user_id")).toString(),
                                   object.value(QStringLiteral("user_name")).toString(), password, templates);
  Wipe(password);
  for (std::string& item : templates) Wipe(item);
  return added;
}

void VellumReader::LoadSeals(QThread* thread, QNetworkAccessManager* manager, const QString& seals) {
  LoadSealList(thread, manager, seals);
}

bool VellumReader::LoadSealList(QThread* thread, QNetworkAccessManager* manager, const QString& seals) {
  if (seals.isEmpty()) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(seals.toUtf8());
  if (!doc.isArray()) return false;
  if (thread && thread->isInterruptionRequested()) return true;
  for (const QJsonValue& item : doc.array()) {
    if (item.isObject()) {
      const QJsonObject object = item.toObject();
      const QString certUrl = object.value(QStringLiteral("cURL")).toString();
      const QString keyUrl = object.value(QStringLiteral("kURL")).toString();
      if (!certUrl.isEmpty() && !keyUrl.isEmpty()) {
        std::string password;
        std::vector<std::string> templates;
        ReadFingerprint(object, password, templates);
        AddServerSeal(thread, manager, certUrl, keyUrl, object.value(QStringLiteral("user_id")).toString(),
                      object.value(QStringLiteral("user_name")).toString(), password, templates);
        Wipe(password);
        for (std::string& t : templates) Wipe(t);
      }
    }
    if (thread && thread->isInterruptionRequested()) break;
  }
  return true;
}

bool VellumReader::AddServerSeal(QThread* thread, QNetworkAccessManager* manager, const QString& certUrl,
                                 const QString& keyUrl, const QString& userId, const QString& userName,
                                 const std::string& fingerprintPassword,
                                 const std::vector<std::string>& fingerprintTemplates) {
  QByteArray pem;
  if (!GetServerFileData(certUrl, pem, manager, thread) || pem.isEmpty()) return false;
  auto seal = std::make_shared<SealDownload>();
  seal->certificate = ReadPemCertificate(pem);
  if (!seal->certificate) return false;
  CRF_Certificate holder(seal->certificate, false);
  seal->commonName = holder.GetCommonName();
  if (seal->commonName.is_empty()) return false;
  seal->userId = userId;
  seal->userName = userName.isEmpty() ? QtText(seal->commonName) : userName;
  WarnPlainKeyUrl(keyUrl);
  if (!GetServerFileData(keyUrl, seal->key, manager, thread) || seal->key.isEmpty()) return false;
  seal->mask = holder.GetSealMask(&seal->dpiX, &seal->dpiY);
  seal->fingerprintPassword = fingerprintPassword;
  seal->fingerprintTemplates = fingerprintTemplates;

  if (!thread) {
    StoreServerSeal(seal.get());
    return true;
  }
  // From the loader: the GUI thread adds it, unless the seals were cleared
  // after this hand-over was queued.
  const quint64 generation = m_sealGeneration.load();
  QMetaObject::invokeMethod(
      this,
      [this, seal, generation]() {
        if (generation == m_sealGeneration.load()) StoreServerSeal(seal.get());
      },
      Qt::QueuedConnection);
  return true;
}

void VellumReader::StoreServerSeal(void* download) {
  auto* seal = static_cast<SealDownload*>(download);
  CRF_SealStore* store = GetCertificateStore();
  if (!store) return;
  if (!store->Find(seal->commonName)) {
    auto created = std::make_unique<CRF_Seal>(seal->commonName, RF_SEAL_DELIVERED);
    created->owner = WideText(seal->userId);
    created->label = WideText(seal->userName);
    store->Add(created.release());
  }
  // Under the store's mutex, so a reader on another thread sees the seal
  // either before or after the whole change.
  store->WithSeals([&](const std::vector<CRF_Seal*>&) {
    CRF_Seal* target = store->Find(seal->commonName);
    if (!target) return;
    X509_free(target->certificate);
    target->certificate = seal->certificate;
    seal->certificate = nullptr;
    if (target->key_file_bytes.data) OPENSSL_cleanse(target->key_file_bytes.data, target->key_file_bytes.capacity);
    target->key_file_bytes.clear();
    target->key_file_bytes.append_bytes(seal->key.constData(), static_cast<uint32_t>(seal->key.size()));
    if (seal->mask) {
      target->SetImage(seal->mask, seal->dpiX, seal->dpiY);
      seal->mask = nullptr;
    }
    if (!target->fingerprint_password.empty())
      OPENSSL_cleanse(target->fingerprint_password.data(), target->fingerprint_password.size());
    target->fingerprint_password = seal->fingerprintPassword;
    for (std::string& item : target->fingerprint_templates) Wipe(item);
    target->fingerprint_templates = seal->fingerprintTemplates;
  });
}

void VellumReader::ClearSeals() {
  // Stopped first: every hand-over it queued carries the old generation.
  StopLoadCertsThread();
  ++m_sealGeneration;
  if (CRF_SealStore* store = GetCertificateStore()) store->Clear();
}

void VellumReader::SetVisibleSeals(const QString& identifiers) {
  if (identifiers.isEmpty()) return;
  visibleSeals.clear();
  const QJsonDocument doc = QJsonDocument::fromJson(identifiers.toUtf8());
  if (!doc.isArray()) return;
  for (const QJsonValue& item : doc.array()) {
    const QString text = item.toString();
    if (item.isString() && !text.isEmpty()) visibleSeals.append(text);
  }
}
