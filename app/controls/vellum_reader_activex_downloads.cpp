// The reader control's addresses whose setters start work at once: the root
// certificates and the seal download chain, the data specification, the
// global data, the marks, the dictionaries and the external script, and the
// certificate password.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <map>
#include <string>
#include <vector>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "engine/base/vl_stream.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/serverdata/rf_data_spec_update.h"

using namespace vrax;

namespace {

// Makes a copy of its own, which stays valid after the stream is gone. A null stream, a size of
// zero or less, and a missing buffer all give an empty array, so callers need to test only for
// that.
QByteArray StreamBytes(vli_stream_writer* stream) {
  if (!stream) return QByteArray();
  const int32_t size = stream->get_size();
  const uint8_t* data = stream->get_buffer();
  if (size <= 0 || !data) return QByteArray();
  return QByteArray(reinterpret_cast<const char*>(data), size);
}

// An address without a scheme, such as "certs/root.pem", has an empty scheme and is refused as
// well.
bool IsHttps(const QString& url) {
  return QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Points into the text's own buffer without copying, so the result is good only while that QString
// lives unchanged. The callers below use it within a single signal call.
VL_LPCWSTR Utf16(const QString& text) { return reinterpret_cast<VL_LPCWSTR>(text.utf16()); }

// Lets a unique_ptr own a certificate, so every early return frees it.
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

}  // namespace

// ---- the root certificates and the seal download chain

bool VellumReaderActiveX::StartChainTransfer(const QString& url,
                                             const std::function<void(const QByteArray&)>& done) {
  // Runs one download of the seal chain. False means that it could not start, for want of a window
  // or a network manager or because the transfer refused. Otherwise done runs later, and only on
  // success, so a failed or cancelled step ends the chain there.
  CRF_App* app = RF_GetApp();
  QNetworkAccessManager* manager = app ? app->GetStreamNetworkAccessManager() : nullptr;
  if (!window || !manager) return false;
  auto* network = new CRF_Network(window->CreateProgressBar(), window);
  // The cookie has to be in place before the transfer begins, as the request is made with it.
  if (!window->cookie.trimmed().isEmpty()) network->SetCookie(window->cookie);
  QPointer<VellumReaderActiveX> self(this);
  QPointer<VellumReader> reader(window);
  // The stream belongs to the transfer: its bytes are copied during the signal.
  connect(
      network, &CRF_Network::Tabula_download_stream_success, this,
      [self, done](vli_stream_writer* stream) {
        // The callbacks passed as done capture the bare control pointer, so this test of self is
        // what keeps them from running on a deleted control.
        if (self && stream) done(StreamBytes(stream));
      },
      Qt::DirectConnection);
  // Failure and cancellation are reported through the reader's own signals, so they reach
  // listeners like those of any other address it opens.
  connect(network, &CRF_Network::Tabula_download_network_failed, this,
          [reader](const QString& failed, int code, const QString& message) {
            if (reader) reader->urlOpenFailed(Utf16(failed), code, message);
          });
  connect(network, &CRF_Network::Tabula_download_network_canceled, this, [reader](const QString& cancelled) {
    if (reader) reader->urlOpenCanceled(Utf16(cancelled));
  });
  return network->BeginStreamDownload(manager, url);
}

// Roots that a verification trusts come only over https: over plain http a
// network attacker could plant one.
void VellumReaderActiveX::AddRootCertificates(const QString& url) {
  if (!IsHttps(url)) {
    RF_WriteLog(RF_LOG_READER, "rURL refused, not https");
    return;
  }
  QByteArray body;
  // The fetch waits in an event loop, where a page call may delete the control.
  QPointer<VellumReaderActiveX> self(this);
  // A failed fetch ends everything here, the seal chain included. A fetch that succeeds with an
  // empty body adds no roots but still goes on to the chain.
  if (!GetServerFileData(url, body, nullptr, nullptr) || !self || !window) return;
  if (!body.isEmpty()) {
    if (X509_STORE* store = window->GetX509Store()) {
      // The BIO reads straight from body without copying, so body must stay unchanged until
      // BIO_free.
      BIO* bio = BIO_new_mem_buf(body.constData(), body.size());
      // Reads a whole PEM bundle. One entry may hold a certificate, a revocation list or something
      // else, so both pointers are tested for each.
      STACK_OF(X509_INFO)* items = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
      for (int i = 0; items && i < sk_X509_INFO_num(items); ++i) {
        X509_INFO* item = sk_X509_INFO_value(items, i);
        // Items that cannot be added (duplicates among them) are skipped.
        if (item->x509) X509_STORE_add_cert(store, item->x509);
        if (item->crl) X509_STORE_add_crl(store, item->crl);
      }
      // The store holds its own references to what it took, so freeing the list doesn't take the
      // roots away from it.
      if (items) sk_X509_INFO_pop_free(items, X509_INFO_free);
      BIO_free(bio);
      // Skipped entries leave errors on this thread's OpenSSL queue, where a later, unrelated
      // check could take them for its own.
      ERR_clear_error();
    }
  }
  // The chain keeps the addresses it started with, and each step knows its
  // seal, so a chain started meanwhile cannot redirect this one.
  const Chain chain{kUrl, iUrl};
  if (!cUrl.isEmpty())
    StartChainTransfer(cUrl, [this, chain](const QByteArray& bytes) { OnCertificate(chain, bytes); });
}

// First step of the chain: reads one PEM certificate and files it under its common name, as a new
// seal or in place of an existing seal's certificate. Bytes that don't parse, or a certificate
// without a common name, end the chain and change nothing.
void VellumReaderActiveX::OnCertificate(const Chain& chain, const QByteArray& bytes) {
  if (!window || bytes.isEmpty()) return;
  BIO* bio = BIO_new_mem_buf(bytes.constData(), bytes.size());
  std::unique_ptr<X509, X509Free> certificate(bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)
                                                  : nullptr);
  BIO_free(bio);
  ERR_clear_error();
  if (!certificate) return;
  const vl_widestring commonName = CRF_Certificate(certificate.get(), false).GetCommonName();
  if (commonName.is_empty()) return;
  const QString name = Q(commonName);
  // Remembered for certPass and for the single-step slots below, which get bytes without a seal
  // name. It always names the last certificate read, whichever chain delivered it.
  currentSealName = name;
  CRF_SealStore* store = window->GetCertificateStore();
  if (!store) return;
  CRF_Seal* seal = store->Find(commonName);
  if (!seal) {
    seal = new CRF_Seal(commonName, RF_SEAL_DELIVERED);
    store->Add(seal);
  }
  // The seal owns its certificate: the old one is freed here and release() hands over the new one.
  // Without release() the unique_ptr would free it too, and the seal would keep a dangling
  // pointer.
  if (seal->certificate) X509_free(seal->certificate);
  seal->certificate = certificate.release();
  // The key and the image follow the seal they belong to, whatever chain
  // finishes in between.
  if (!chain.keyUrl.isEmpty())
    StartChainTransfer(chain.keyUrl, [this, chain, name](const QByteArray& key) { OnKey(chain, name, key); });
}

// The seal is looked up by name again, because it may have left the store while the download ran;
// a kept pointer could dangle.
void VellumReaderActiveX::OnKey(const Chain& chain, const QString& sealName, const QByteArray& bytes) {
  CRF_SealStore* store = window && !sealName.isEmpty() ? window->GetCertificateStore() : nullptr;
  CRF_Seal* seal = store ? store->Find(W(sealName)) : nullptr;
  if (!seal) return;
  // An empty key file leaves the stored key alone, and the image step still follows.
  if (!bytes.isEmpty()) {
    seal->key_file_bytes.clear();
    if (!seal->key_file_bytes.append_bytes(bytes.constData(), static_cast<uint32_t>(bytes.size()))) return;
  }
  if (!seal->certificate) return;
  float dpiX = 300.0f, dpiY = 300.0f;
  // An image carried by the certificate itself wins, and then the image address is not fetched at
  // all. The resolution starts at 300 dpi and stays so unless the call writes another.
  if (vl_dib* mask = CRF_Certificate(seal->certificate, false).GetSealMask(&dpiX, &dpiY)) {
    seal->SetImage(mask, dpiX, dpiY);
    return;
  }
  if (!chain.imageUrl.isEmpty())
    StartChainTransfer(chain.imageUrl,
                       [this, sealName](const QByteArray& image) { OnImage(sealName, image); });
}

void VellumReaderActiveX::OnImage(const QString& sealName, const QByteArray& bytes) {
  CRF_SealStore* store = window && !sealName.isEmpty() ? window->GetCertificateStore() : nullptr;
  CRF_Seal* seal = store ? store->Find(W(sealName)) : nullptr;
  // Empty bytes, or a PNG that can't be decoded below, leave the image the seal already has.
  if (!seal || bytes.isEmpty()) return;
  float dpiX = 300.0f, dpiY = 300.0f;
  if (vl_dib* image = RF_LoadPngBitmap(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       static_cast<size_t>(bytes.size()), &dpiX, &dpiY))
    seal->SetImage(image, dpiX, dpiY);
}

// Enters the chain with a stream that was fetched elsewhere. The addresses set right now are used,
// and the later steps follow as usual.
void VellumReaderActiveX::curl_stream_downloaded(vli_stream_writer* stream) {
  if (window && stream) OnCertificate(Chain{kUrl, iUrl}, StreamBytes(stream));
}

// Has no name of its own to go by, so the key goes to the seal of the last certificate; one must
// have been read before.
void VellumReaderActiveX::kurl_stream_downloaded(vli_stream_writer* stream) {
  if (window && stream) OnKey(Chain{kUrl, iUrl}, currentSealName, StreamBytes(stream));
}

void VellumReaderActiveX::iurl_stream_downloaded(vli_stream_writer* stream) {
  if (window && stream) OnImage(currentSealName, StreamBytes(stream));
}

void VellumReaderActiveX::dict_stream_downloaded(vli_stream_writer* stream) {
  if (!window || !stream) return;
  // Copied out first, so that parsing doesn't depend on the stream.
  const QByteArray bytes = StreamBytes(stream);
  std::map<std::u16string, std::vector<std::u16string>> map;
  ParseDictionaryJson(map, bytes.constData(), bytes.size());
  // The window's frame panel loads again when it hears of the new set.
  window->ReplaceDictionaries(map);
}

// ---- the certificate password

QString VellumReaderActiveX::certPass() const {
  // The answer is empty when no certificate has been read, when its seal has left the store, or
  // when no password is cached for it.
  CRF_SealStore* store = window && !currentSealName.isEmpty() ? window->GetCertificateStore() : nullptr;
  if (!store || !store->Find(W(currentSealName))) return QString();
  const QString password = QString::fromLocal8Bit(store->GetCachedPassword(W(currentSealName)).c_str());
  return password.isEmpty() ? QString() : RF_ScrambleForLog(password);
}

// Stores nothing: the password comes from the seal store's cache.
void VellumReaderActiveX::put_CertPass(const QString& value) { emit certPassChanged(value); }

// ---- setters

void VellumReaderActiveX::put_RURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_RURL(%s)", LogUrl(value).constData());
  // Stored and announced before the scheme is checked, so an address that is then refused can
  // still be read back from the property.
  rUrl = value;
  if (value.isEmpty()) return;
  emit rURLChanged(value);
  AddRootCertificates(value);
}

void VellumReaderActiveX::put_DCURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_DCURL(%s)", LogUrl(value).constData());
  dcUrl = value;
  if (value.isEmpty()) return;
  emit dcURLChanged(value);
  UpdateDataSpec(window, value);
}

void VellumReaderActiveX::put_GVURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_GVURL(%s)", LogUrl(value).constData());
  gvUrl = value;
  if (value.isEmpty()) return;
  emit gvURLChanged(value);
  // Only handed to the window; no fetch is started in this method. An empty value returns above
  // and leaves the window's earlier address in place.
  window->globalDataURL = value;
}

void VellumReaderActiveX::put_MKURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_MKURL(%s)", LogUrl(value).constData());
  // The old marks go before the fetch, so none of them remain when it fails or finds nothing.
  window->ClearMarks();
  window->markURL = W(value);
  QPointer<VellumReaderActiveX> self(this);
  const QMap<QString, int> marks = GetMarkList(window, value);
  if (!self || !window) return;
  // Only the names are taken over; each is entered with the same text "1", and the number that
  // came with it is dropped.
  for (auto it = marks.cbegin(); it != marks.cend(); ++it)
    window->marks.insert(it.key(), QStringLiteral("1"));
  emit mkURLChanged(value);
}

void VellumReaderActiveX::put_QRURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_QRURL(%s)", LogUrl(value).constData());
  // put_MKURL does the whole job, on the same marks, and may wait long enough for the control to
  // be deleted. A successful call therefore sends mkURLChanged first and qrURLChanged after it.
  QPointer<VellumReaderActiveX> self(this);
  put_MKURL(value);
  if (self) emit qrURLChanged(value);
}

void VellumReaderActiveX::put_DictURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_DictURL(%s)", LogUrl(value).constData());
  dictUrl = value;
  // Clearing the address starts no load and leaves the loaded dictionaries alone.
  if (value.isEmpty()) return;
  emit dictURLChanged(value);
  // Stops the running load first; its fetch ends its wait when asked to.
  window->StartLoadDictThread(value);
}

void VellumReaderActiveX::put_EJSURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_EJSURL(%s)", LogUrl(value).constData());
  ejsUrl = value;
  emit ejsURLChanged(value);
  // Stays empty for an empty address and after a failed fetch, so the assignment at the end then
  // removes the earlier script instead of keeping one from another address.
  QString script;
  if (!value.isEmpty()) {
    QByteArray body;
    QPointer<VellumReaderActiveX> self(this);
    const bool fetched = GetServerFileData(value, body, nullptr, nullptr);
    // The fetch can outlive the control or its window, so both are tested before the window is
    // written to.
    if (!self || !window) return;
    if (fetched) script = QString::fromUtf8(body);
  }
  window->externalScript = W(script);
}
