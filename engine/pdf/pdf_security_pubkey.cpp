/*
 * Opens documents whose file key is sealed for certificate holders. on_init reads cipher and key
 * length, finds the recipient strings and hands them one at a time to an envelope opener, which
 * tries the certificate store's keys until one yields the 24 bytes of seed and permissions. The
 * file key is then hashed from the seed and all recipient strings and kept in the handler, where
 * get_crypt_info exposes it. on_init must therefore succeed before the key is asked for.
 */
#include "engine/pdf/pdf_security_pubkey.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_cert_store.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_security_handlers.h"
#include "engine/pdf/pdf_security_standard.h"
#include "engine/pdf/vl_sha.h"

namespace {

// Seed (20 bytes) followed by the permission bits (4 bytes, most significant first).
constexpr uint32_t seed_content_size = 24;
// The key digest takes these bytes alone; the four permission bytes behind them are left out of
// that step.
constexpr uint32_t seed_size = 20;

// Tries one recipient: the store's certificate and key for it, then the CMS
// decryption of the content into a memory sink. True with exactly 24 bytes.
bool decrypt_for_recipient(CMS_ContentInfo* message, CMS_RecipientInfo* recipient, pdf_cert_store* store,
                           uint8_t* seed) {
  if (CMS_RecipientInfo_type(recipient) != CMS_RECIPINFO_TRANS) return false;
  ASN1_OCTET_STRING* key_id = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // A recipient named by key identifier instead of issuer and serial number leaves issuer null and
  // is skipped, since the store is searched by that pair.
  if (CMS_RecipientInfo_ktri_get0_signer_id(recipient, &key_id, &issuer, &serial) != 1 || !issuer ||
      !serial) {
    return false;
  }
  X509* certificate = nullptr;
  EVP_PKEY* private_key = nullptr;
  // From here on the certificate and the key belong to this function, which frees both at the end
  // whether or not decryption worked.
  if (!store->find_recipient(issuer, serial, &certificate, &private_key)) return false;
  bool ok = false;
  if (BIO* sink = BIO_new(BIO_s_mem())) {
    if (CMS_decrypt(message, private_key, certificate, nullptr, sink, CMS_BINARY) == 1) {
      char* content = nullptr;
      const long size = BIO_get_mem_data(sink, &content);
      // Shorter content leaves the permissions undefined; longer is not ours.
      if (size == static_cast<long>(seed_content_size) && content) {
        std::memcpy(seed, content, seed_content_size);
        ok = true;
      }
      // content points into the sink's own memory, so it must be wiped before the sink is freed.
      if (content && size > 0) OPENSSL_cleanse(content, static_cast<size_t>(size));
    }
    BIO_free(sink);
  }
  X509_free(certificate);
  EVP_PKEY_free(private_key);
  return ok;
}

}  // namespace

bool pdf_pubsec_envelope_opener::open_envelope(const uint8_t* bytes, uint32_t size, uint8_t* seed,
                                               uint32_t& seed_size_io) {
  // Frees the message of an earlier call, so one opener can be used repeatedly.
  close();
  if (!bytes || size == 0 || !seed || seed_size_io < seed_content_size || !store_) return false;
  // Decoding advances the pointer it is given, hence the local copy.
  const unsigned char* cursor = bytes;
  message_ = d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(size));
  bool ok = false;
  if (message_ && OBJ_obj2nid(CMS_get0_type(message_)) == NID_pkcs7_enveloped) {
    STACK_OF(CMS_RecipientInfo)* recipients = CMS_get0_RecipientInfos(message_);
    const int count = recipients ? sk_CMS_RecipientInfo_num(recipients) : 0;
    for (int i = 0; i < count && !ok; ++i) {
      ok = decrypt_for_recipient(message_, sk_CMS_RecipientInfo_value(recipients, i), store_, seed);
    }
  }
  // Recipients that failed leave entries in OpenSSL's per-thread error queue, where a later,
  // unrelated call could take them for its own.
  ERR_clear_error();
  if (ok) seed_size_io = seed_content_size;
  return ok;
}

void pdf_pubsec_envelope_opener::close() {
  if (message_) {
    CMS_ContentInfo_free(message_);
    message_ = nullptr;
  }
}

pdf_securityhandler* pdf_create_pubkey_security_handler() { return vl_new<pdf_securityhandler_pubkey>(); }

pdf_securityhandler_pubkey::~pdf_securityhandler_pubkey() { OPENSSL_cleanse(key, sizeof(key)); }

// key_out points into this object, so it is valid only as long as the handler lives.
bool pdf_securityhandler_pubkey::get_crypt_info(int32_t& cipher_out, const uint8_t*& key_out,
                                                int32_t& key_length) {
  cipher_out = cipher;
  key_out = key;
  key_length = key_len;
  return true;
}

pdf_crypthandler* pdf_securityhandler_pubkey::create_crypt_handler() {
  return vl_new<pdf_crypthandler_general>();
}

bool pdf_securityhandler_pubkey::on_init(pdf_parser*, pdf_object_dictionary* encrypt_dict) {
  permissions = -1;
  owner = 0;
  if (!encrypt_dict) return false;
  if (!pdf_get_crypt_filter_info(encrypt_dict, cipher, key_len)) return false;
  // With no cipher there is no key to form, so the recipients are not even looked for.
  if (cipher == pdf_cipher_none) return true;
  // A SHA-1 digest has 20 bytes: longer keys other than the SHA-256 one
  // cannot be formed.
  if (key_len > 20 && key_len < 32) return false;

  pdf_object_dictionary* recipients_dict = encrypt_dict;
  // From V 4 on the recipients sit in the crypt filter. Looking up "StrF" is enough, because
  // pdf_get_crypt_filter_info has already required "StmF" to name the same filter.
  if (pdf_object_dictionary::get_integer(encrypt_dict, "V") >= 4) {
    pdf_object_dictionary* filters = pdf_object_dictionary::get_dict(encrypt_dict, "CF");
    if (!filters) return false;
    recipients_dict =
        pdf_object_dictionary::get_dict(filters, pdf_object_dictionary::get_string(encrypt_dict, "StrF"));
    if (!recipients_dict) return false;
  }
  // Only a boolean false switches metadata encryption off; a missing entry or another type counts
  // as true.
  pdf_object* flag = pdf_object_dictionary::get_element_value(recipients_dict, "EncryptMetadata");
  encrypt_metadata =
      flag && flag->type == pdf_type_boolean ? static_cast<pdf_object_boolean*>(flag)->value != 0 : 1;

  pdf_object_array* recipients =
      pdf_as_array(pdf_object_dictionary::get_element_value(recipients_dict, "Recipients"));
  if (!recipients) return false;
  const int32_t count = pdf_object_array::get_count(recipients);

  pdf_cert_store* store = store_ ? store_ : pdf_get_cert_store();
  uint8_t seed[seed_content_size];
  bool opened = false;
  for (int32_t i = 0; i < count && !opened; ++i) {
    pdf_object_string* envelope = pdf_as_string(pdf_object_array::get_element_value(recipients, i));
    if (!envelope) continue;
    pdf_pubsec_envelope_opener opener(store);
    uint32_t size = sizeof(seed);
    opened = opener.open_envelope(envelope->bytes.bytes(),
                                  static_cast<uint32_t>(envelope->bytes.get_length()), seed, size);
    opener.close();
  }
  if (!opened) return false;

  // The first byte is the most significant: FF FF FF FC gives -4.
  permissions = static_cast<int32_t>(uint32_t(seed[20]) << 24 | uint32_t(seed[21]) << 16 |
                                     uint32_t(seed[22]) << 8 | uint32_t(seed[23]));
  static constexpr uint8_t all_ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (key_len >= 32) {
    vl_sha256_context context;
    vl_sha256_init(&context);
    vl_sha256_update(&context, seed, seed_size);
    // Every string goes in, in array order, not just the opened one, so all recipients arrive at
    // the same key.
    for (int32_t i = 0; i < count; ++i) {
      if (pdf_object_string* s = pdf_as_string(pdf_object_array::get_element_value(recipients, i))) {
        vl_sha256_update(&context, s->bytes.bytes(), static_cast<size_t>(s->bytes.get_length()));
      }
    }
    if (!encrypt_metadata) vl_sha256_update(&context, all_ones, 4);
    vl_sha256_finish(&context, key);
    OPENSSL_cleanse(&context, sizeof(context));
  } else {
    vl_sha1_context context;
    vl_sha1_init(&context);
    vl_sha1_update(&context, seed, seed_size);
    for (int32_t i = 0; i < count; ++i) {
      if (pdf_object_string* s = pdf_as_string(pdf_object_array::get_element_value(recipients, i))) {
        vl_sha1_update(&context, s->bytes.bytes(), static_cast<size_t>(s->bytes.get_length()));
      }
    }
    if (!encrypt_metadata) vl_sha1_update(&context, all_ones, 4);
    uint8_t digest[20];
    vl_sha1_finish(&context, digest);
    // Fits because lengths from 21 to 31 were refused above. A 16-byte key is the first 16 of the
    // 20 digest bytes.
    std::memcpy(key, digest, static_cast<size_t>(key_len));
    OPENSSL_cleanse(digest, sizeof(digest));
    OPENSSL_cleanse(&context, sizeof(context));
  }
  OPENSSL_cleanse(seed, sizeof(seed));
  return true;
}
