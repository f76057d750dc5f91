// The reader control's seal, allowed-seal, mark, page-action and keyboard
// slots. Seal loading itself is the reader window's: it downloads on the
// calling thread or on its loader thread and changes the seal store on the
// GUI thread only.
#include <openssl/crypto.h>

#include <QAction>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <string>

#include "app/controls/rf_keyboard_layout.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/security/rf_seal.h"

using namespace vrax;

namespace {

constexpr char kMasked[] = "###";

// The seal description as its log line shows it: the fingerprint password
// and every member of the fingerprint object (the encrypted templates and
// their key) written as "###". A text that is no JSON object is shown only
// when it names neither secret.
QByteArray SealLogText(const QString& seal) {
  const QJsonDocument doc = QJsonDocument::fromJson(seal.toUtf8());
  if (!doc.isObject()) {
    const bool secret = seal.contains(QLatin1String("fp_pass")) || seal.contains(QLatin1String("user_fp"));
    return secret ? QByteArray(kMasked) : seal.toUtf8();
  }
  QJsonObject object = doc.object();
  const QString masked = QString::fromLatin1(kMasked);
  if (object.contains(QStringLiteral("fp_pass"))) object.insert(QStringLiteral("fp_pass"), masked);
  const auto fingerprints = object.find(QStringLiteral("user_fp"));
  if (fingerprints != object.end()) {
    if (fingerprints->isObject()) {
      QJsonObject members = fingerprints->toObject();
      for (auto it = members.begin(); it != members.end(); ++it) it.value() = masked;
      object.insert(QStringLiteral("user_fp"), members);
    } else {
      object.insert(QStringLiteral("user_fp"), masked);
    }
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The page's text and Base64 picture onto one of the window's actions; a
// picture that does not load leaves the action without an icon.
void SetActionMode(VellumReader* window, const char* actionName, const QString& text, const QString& image) {
  auto* action = window->findChild<QAction*>(QLatin1String(actionName));
  if (!action) return;
  QPixmap pixmap;
  QIcon icon;
  if (pixmap.loadFromData(QByteArray::fromBase64(image.toLatin1())))
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  action->setIcon(icon);
  action->setText(text);
  action->setToolTip(text);
}

void RepaintDocument(VellumReader* window) {
  if (CRF_Document* document = CurrentDocument(window)) document->UpdateAllPageViews();
}

}  // namespace

bool VellumReaderActiveX::AddSeal(const QString& seal) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "AddSeal(%s)", SealLogText(seal).constData());
  if (seal.isEmpty()) return false;
  return window->AddSeal(seal);
}

void VellumReaderActiveX::RemoveSeal(const QString& name) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "RemoveSeal(%s)", name.toUtf8().constData());
  if (name.isEmpty()) return;
  if (CRF_SealStore* store = window->GetCertificateStore()) store->Remove(W(name));
}

void VellumReaderActiveX::SetSealPass(const QString& name, const QString& password) {
  // No log line: the call carries a secret.
  if (!window || name.isEmpty()) return;
  CRF_SealStore* store = window->GetCertificateStore();
  if (!store) return;
  QByteArray bytes = password.toUtf8();
  std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  store->SetCachedPassword(W(name), text);
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

bool VellumReaderActiveX::BatchAddSeals(const QString& seals) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "BatchAddSeals(...)");
  if (seals.isEmpty()) return false;
  // The window ends a running batch (interruption, wait, delete) first.
  window->StartLoadCertsThread(seals);
  return true;
}

void VellumReaderActiveX::ClearSeals() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearSeals()");
  window->ClearSeals();
}

void VellumReaderActiveX::SetVisibleSeals(const QString& names) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetVisibleSeals(%s)", names.toUtf8().constData());
  window->SetVisibleSeals(names);
}

void VellumReaderActiveX::ClearVisibleSeals() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearVisibleSeals()");
  window->visibleSeals.clear();
}

void VellumReaderActiveX::SetExternalCustomMode(const QString& text, const QString& image) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetExternalCustomMode(%s, ...)", text.toUtf8().constData());
  SetActionMode(window, "actionExternalCustom", text, image);
}

void VellumReaderActiveX::SetExternalBackMode(const QString& text, const QString& image) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetExternalBackMode(%s, ...)", text.toUtf8().constData());
  SetActionMode(window, "actionExternalBack", text, image);
}

void VellumReaderActiveX::SetMarkMode(const QString& text, const QString& image) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetMarkMode(%s, ...)", text.toUtf8().constData());
  SetActionMode(window, "actionAnnotTool_Mark", text, image);
}

void VellumReaderActiveX::AddMark(const QString& fieldName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "AddMark(%s)", fieldName.toUtf8().constData());
  if (fieldName.isEmpty()) return;
  window->marks.insert(fieldName, QStringLiteral("1"));
  RepaintDocument(window);
}

void VellumReaderActiveX::RemoveMark(const QString& fieldName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "RemoveMark(%s)", fieldName.toUtf8().constData());
  if (fieldName.isEmpty()) return;
  window->marks.remove(fieldName);
  RepaintDocument(window);
}

void VellumReaderActiveX::ClearMarks() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "RemoveMarks()");
  window->CRF_Reader::ClearMarks();
}

QString VellumReaderActiveX::GetMarks() { return window ? window->CRF_Reader::GetMarks() : QString(); }

void VellumReaderActiveX::AddQueryMark(const QString& fieldName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "AddQueryMark(%s)", fieldName.toUtf8().constData());
  AddMark(fieldName);
}

void VellumReaderActiveX::RemoveQueryMark(const QString& fieldName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "RemoveQueryMark(%s)", fieldName.toUtf8().constData());
  RemoveMark(fieldName);
}

void VellumReaderActiveX::LoadKeyboardLayout(const QString& layout) {
  // Needs neither the reader window nor a document; the platform's answer
  // is not the page's.
  RF_WriteLog(RF_LOG_READER, "LoadKeyboardLayout(%s)", layout.toUtf8().constData());
  (void)RF_ActivateKeyboardLayout(layout);
}
