// The security handlers on hostile "Encrypt" dictionaries. Input: the
// password up to the first newline, then an object read by the syntax
// parser; its own "ID" entry stands for the trailer's. The standard handler
// opens it (owner and user checks, both metadata key forms), re-keys a copy
// as the writer would, and its crypt handler decrypts a few bytes; the
// public-key handler tries every recipient string against a store holding
// one certificate of its own.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_cert_store.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_security_pubkey.h"
#include "engine/pdf/pdf_security_standard.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

// One self-signed recipient, made once; kept for the life of the process.
pdf_cert_store_folder* make_store() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  X509_sign(certificate, key, EVP_sha256());
  auto* store = new pdf_cert_store_folder();
  (void)store->add(certificate, key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return store;
}

void use_crypt(pdf_securityhandler& handler) {
  pdf_crypthandler* crypt = handler.create_crypt_handler();
  if (!crypt) return;
  if (crypt->init(nullptr, &handler)) {
    static const char sample[] = "0123456789abcdef0123456789abcdef!";
    vl_bytestring bytes(vl_bytestring_view(sample, int32_t(sizeof(sample) - 1)));
    (void)crypt->decrypt(3, 0, bytes);
    uint8_t out[128];
    uint32_t room = crypt->encrypt_get_size(3, 0, reinterpret_cast<const uint8_t*>(sample), 33);
    if (room <= sizeof(out))
      (void)crypt->encrypt_content(3, 0, reinterpret_cast<const uint8_t*>(sample), 33, out, room);
  }
  crypt->destroy(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = vl_global_context_init();
  static pdf_cert_store_folder* store = started ? make_store() : nullptr;
  if (!started || size > (1 << 16)) return 0;
  const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  const size_t password_length = newline ? size_t(newline - data) : 0;
  const size_t start = newline ? password_length + 1 : 0;
  const vl_bytestring_view password(data, int32_t(password_length));

  pdf_simple_memory_reader reader(data + start, int32_t(size - start));
  pdf_syntax_parser parser;
  parser.attach(&reader, 0, int32_t(size - start));
  pdf_object* object = parser.get_object(nullptr, 0, 0, 0, nullptr);
  pdf_object_dictionary* dict = pdf_object::get_dict(object);
  pdf_object_array* ids = pdf_object_dictionary::get_array(dict, "ID");

  int32_t cipher = 0, key_len = 0;
  (void)pdf_get_crypt_filter_info(dict, cipher, key_len);
  {
    pdf_securityhandler_standard handler;
    if (handler.open(dict, password, ids)) use_crypt(handler);
    (void)handler.check_password(password.bytes(), uint32_t(password.get_length()), true, nullptr);
    (void)handler.get_user_password(password.bytes(), uint32_t(password.get_length()));
    (void)handler.is_metadata_encrypted();
  }
  if (dict) {
    pdf_object* copy = pdf_object::clone(dict, false);
    pdf_securityhandler_standard writer;
    if (writer.on_create(pdf_as_dictionary(copy), ids, password.bytes(), uint32_t(password.get_length()),
                         nullptr, 0)) {
      pdf_securityhandler_standard reader_again;
      (void)reader_again.open(pdf_as_dictionary(copy), password, ids);
      use_crypt(writer);
    }
    pdf_object::destroy(copy);
  }
  {
    pdf_securityhandler_pubkey handler(store);
    if (handler.on_init(nullptr, dict)) use_crypt(handler);
  }
  pdf_object::destroy(object);
  return 0;
}
