// Where the public-key security handler finds the certificate and private
// key of a recipient. The engine itself holds none: until the application
// registers a store, public-key encrypted documents cannot be opened.
// pdf_cert_store_folder reads certificates and keys from the files of one
// folder (PEM, DER, PKCS#12); tests use it, and the application registers it
// until the signature layer provides its own stores.
//
// Certificates and keys are OpenSSL objects: the opener hands them straight
// to OpenSSL's CMS decryption.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"

class pdf_cert_store : public vl_object {
 public:
  // The certificate whose issuer and serial number are those given, with its
  // private key; each carries a reference the caller releases (X509_free,
  // EVP_PKEY_free). False, with both left null, when the store has no such
  // pair. Must be safe to call from any thread once the store is filled.
  virtual bool find_recipient(const X509_NAME* issuer, const ASN1_INTEGER* serial, X509** certificate,
                              EVP_PKEY** private_key) = 0;
};

// The engine default: holds nothing.
class pdf_cert_store_empty final : public pdf_cert_store {
 public:
  bool find_recipient(const X509_NAME*, const ASN1_INTEGER*, X509** certificate,
                      EVP_PKEY** private_key) override;
};

// The store the public-key handler uses when it is given none: the one the
// application registered, else an empty one.
pdf_cert_store* pdf_get_cert_store();
// Registers the process-wide store (not owned: it must outlive every open
// document; null restores the empty default). Returns the previous one.
pdf_cert_store* pdf_set_cert_store(pdf_cert_store* store);

// Certificates paired with their private keys, read from the regular files
// directly inside one folder (sub-folders and hidden files are skipped):
// PEM files holding any mix of certificates and keys (encrypted keys are
// read with the given password), DER certificates and keys, and PKCS#12
// files (with the given password). A certificate joins the store only with
// its matching private key. Files above 1 MiB are not read.
class pdf_cert_store_folder final : public pdf_cert_store {
 public:
  pdf_cert_store_folder() = default;
  ~pdf_cert_store_folder() override;
  pdf_cert_store_folder(const pdf_cert_store_folder&) = delete;
  pdf_cert_store_folder& operator=(const pdf_cert_store_folder&) = delete;

  // Adds what the folder holds; the number of pairs added, or -1 when the
  // folder cannot be read. The password is only used while loading.
  int32_t load(vl_bytestring_view folder, vl_bytestring_view password);
  // Adds a pair (references are taken, the caller keeps its own); false when
  // the key does not belong to the certificate or memory runs out.
  bool add(X509* certificate, EVP_PKEY* private_key);
  int32_t get_count() const { return pairs.get_size(); }
  void clear();

  bool find_recipient(const X509_NAME* issuer, const ASN1_INTEGER* serial, X509** certificate,
                      EVP_PKEY** private_key) override;

 private:
  struct pair {
    X509* certificate;
    EVP_PKEY* key;
  };
  vl_array<pair> pairs;
};
