// The public-key security handler ("Adobe.PubSec"): the file key comes from
// a 20-byte seed sealed for a list of recipients as PKCS#7 / CMS enveloped
// data (RSA key transport). The first envelope that a certificate of the
// certificate store (pdf_cert_store) opens gives the seed and the
// permissions; the key is a SHA-1 (keys up to 20 bytes) or SHA-256 (32-byte
// keys) digest over the seed and every recipient string. Documents are never
// written with this handler. Permissions are reported, never enforced.
#pragma once

#include <openssl/cms.h>

#include <cstdint>

#include "engine/pdf/pdf_securityhandler.h"

class pdf_cert_store;
struct pdf_object_dictionary;

// One attempt to open a recipient envelope with the store's certificates.
class pdf_pubsec_envelope_opener {
 public:
  explicit pdf_pubsec_envelope_opener(pdf_cert_store* store) : store_(store) {}
  ~pdf_pubsec_envelope_opener() { close(); }
  pdf_pubsec_envelope_opener(const pdf_pubsec_envelope_opener&) = delete;
  pdf_pubsec_envelope_opener& operator=(const pdf_pubsec_envelope_opener&) = delete;

  // Tries every recipient of the envelope that the store knows; on success
  // the decrypted content (exactly 24 bytes: seed and permissions) is in
  // seed and seed_size is 24. seed_size gives the room (at least 24).
  bool open_envelope(const uint8_t* bytes, uint32_t size, uint8_t* seed, uint32_t& seed_size);
  // Releases the decoded message.
  void close();

 private:
  pdf_cert_store* store_;
  CMS_ContentInfo* message_ = nullptr;
};

class pdf_securityhandler_pubkey final : public pdf_securityhandler {
 public:
  // store null: the process-wide store (pdf_get_cert_store) at opening time.
  explicit pdf_securityhandler_pubkey(pdf_cert_store* store = nullptr) : store_(store) {}
  ~pdf_securityhandler_pubkey() override;

  // The parser argument is not used.
  bool on_init(pdf_parser* parser, pdf_object_dictionary* encrypt_dict) override;
  uint32_t get_permissions() override { return static_cast<uint32_t>(permissions); }
  bool is_owner() override { return owner != 0; }
  bool get_crypt_info(int32_t& cipher_out, const uint8_t*& key_out, int32_t& key_length) override;
  bool is_metadata_encrypted() override { return encrypt_metadata != 0; }
  pdf_crypthandler* create_crypt_handler() override;

  int32_t owner = 0;
  int32_t permissions = -1;
  int32_t cipher = pdf_cipher_none;
  int32_t key_len = 0;
  uint8_t key[32] = {};
  int32_t encrypt_metadata = 1;

 private:
  pdf_cert_store* store_;
};
