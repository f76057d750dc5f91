/*
 * Gathers certificates and private keys from a folder's files, pairs those that match and looks
 * pairs up by issuer and serial number. load() tries each file as PKCS#12, then as PEM when a
 * marker is found, else as DER. Pairing starts only after the last file, so a key and its
 * certificate may come from different files. The gathered items hold their own references until
 * load() returns, while add() takes further ones for the pairs it keeps. The process-wide store is
 * an atomic pointer, swapped and read without a lock.
 */
#include "engine/pdf/pdf_cert_store.h"

#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// The limit also keeps a size within the int that BIO_new_mem_buf() takes.
constexpr long max_file_size = 1 << 20;

// Stands in for a null registration, so neither the getter nor the setter returns null.
pdf_cert_store_empty empty_store;
std::atomic<pdf_cert_store*> registered_store{nullptr};

// Hands the loading password to OpenSSL for encrypted PEM keys; without one
// nothing is asked (OpenSSL would otherwise prompt on the terminal).
struct password_source {
  vl_bytestring_view password;
};

// OpenSSL takes the returned count as the length of the password. A password longer than the
// buffer gives 0 instead of a shortened copy, and the encrypted key is then not read.
int pem_password(char* buffer, int size, int, void* user) {
  const auto* source = static_cast<const password_source*>(user);
  if (!source || source->password.is_empty() || source->password.get_length() > size) return 0;
  std::memcpy(buffer, source->password.data(), static_cast<size_t>(source->password.get_length()));
  return source->password.get_length();
}

// The whole file in an engine block, or null (unreadable, not a regular
// file, empty or too large).
uint8_t* read_small_file(const char* path, long& size) {
  struct stat info;
  // Checked before opening, since fopen() on a named pipe could block until a writer appears.
  // stat() follows links, so a link to a regular file is read.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > max_file_size) {
    return nullptr;
  }
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  auto* data = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(info.st_size)));
  size = data ? static_cast<long>(std::fread(data, 1, static_cast<size_t>(info.st_size), file)) : 0;
  std::fclose(file);
  // A short read, as when the file shrank after stat(), drops the whole file.
  if (data && size != info.st_size) {
    vl_free(data);
    return nullptr;
  }
  return data;
}

// What one folder yields before pairing.
struct loose_items {
  vl_array<X509*> certificates;
  vl_array<EVP_PKEY*> keys;

  ~loose_items() {
    for (X509* c : certificates) X509_free(c);
    for (EVP_PKEY* k : keys) EVP_PKEY_free(k);
  }
  void take_certificate(X509* c) {
    // Ownership passes in either case: a certificate the array has no room for is released at
    // once. A null is ignored.
    if (c && !certificates.add(c)) X509_free(c);
  }
  void take_key(EVP_PKEY* k) {
    if (k && !keys.add(k)) EVP_PKEY_free(k);
  }
};

// True means the data have the PKCS#12 structure, even if the password did not open it; load()
// then tries no other format.
bool read_pkcs12(const uint8_t* data, long size, vl_bytestring_view password, loose_items& items) {
  const unsigned char* cursor = data;
  PKCS12* bundle = d2i_PKCS12(nullptr, &cursor, size);
  if (!bundle) return false;
  // A password of the empty string is also how unprotected bundles are read.
  vl_bytestring text(password);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  if (PKCS12_parse(bundle, text.c_str(), &key, &certificate, &others) == 1) {
    items.take_key(key);
    items.take_certificate(certificate);
    sk_X509_pop_free(others, X509_free);
  }
  PKCS12_free(bundle);
  if (text.get_length() > 0) {
    if (char* buffer = text.get_buffer(text.get_length())) OPENSSL_cleanse(buffer, size_t(text.get_length()));
  }
  return true;
}

void read_pem(const uint8_t* data, long size, vl_bytestring_view password, loose_items& items) {
  password_source source{password};
  if (BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size))) {
    // Two passes over the same bytes: reading certificates skips PEM blocks of other kinds, so the
    // keys need a second pass from the start. Each loop ends at the first null, be it the end of
    // the data or a block that cannot be read.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, pem_password, &source)) {
      items.take_certificate(certificate);
    }
    BIO_free(bio);
  }
  if (BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size))) {
    while (EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, pem_password, &source)) items.take_key(key);
    BIO_free(bio);
  }
}

void read_der(const uint8_t* data, long size, loose_items& items) {
  const unsigned char* cursor = data;
  // One DER file gives one item at most: a certificate, or else a key tried from the first byte
  // again. For a file that is neither, take_key() gets null and does nothing.
  if (X509* certificate = d2i_X509(nullptr, &cursor, size)) {
    items.take_certificate(certificate);
    return;
  }
  cursor = data;
  items.take_key(d2i_AutoPrivateKey(nullptr, &cursor, size));
}

bool has_pem_marker(const uint8_t* data, long size) {
  static constexpr char marker[] = "-----BEGIN ";
  const long n = static_cast<long>(sizeof(marker) - 1);
  // The marker may follow other text. Data shorter than its 11 characters never enter the loop, so
  // the compare stays within the block.
  for (long at = 0; at + n <= size; ++at) {
    if (std::memcmp(data + at, marker, static_cast<size_t>(n)) == 0) return true;
  }
  return false;
}

}  // namespace

bool pdf_cert_store_empty::find_recipient(const X509_NAME*, const ASN1_INTEGER*, X509** certificate,
                                          EVP_PKEY** private_key) {
  if (certificate) *certificate = nullptr;
  if (private_key) *private_key = nullptr;
  return false;
}

pdf_cert_store* pdf_get_cert_store() {
  // Acquire pairs with the release half of the exchange below: a store filled before it was
  // registered is seen filled by other threads.
  pdf_cert_store* store = registered_store.load(std::memory_order_acquire);
  return store ? store : &empty_store;
}

pdf_cert_store* pdf_set_cert_store(pdf_cert_store* store) {
  pdf_cert_store* previous = registered_store.exchange(store, std::memory_order_acq_rel);
  return previous ? previous : &empty_store;
}

pdf_cert_store_folder::~pdf_cert_store_folder() { clear(); }

void pdf_cert_store_folder::clear() {
  for (const pair& p : pairs) {
    X509_free(p.certificate);
    EVP_PKEY_free(p.key);
  }
  pairs.remove_all();
}

bool pdf_cert_store_folder::add(X509* certificate, EVP_PKEY* private_key) {
  // A mismatch is an ordinary answer here, because load() tries each key with each certificate;
  // the error OpenSSL queues for it is cleared.
  if (!certificate || !private_key || X509_check_private_key(certificate, private_key) != 1) {
    ERR_clear_error();
    return false;
  }
  // References are taken one by one, and a later failure gives back those already taken, so a
  // failed add() leaves both counts as they were.
  if (X509_up_ref(certificate) != 1) return false;
  if (EVP_PKEY_up_ref(private_key) != 1) {
    X509_free(certificate);
    return false;
  }
  if (!pairs.add(pair{certificate, private_key})) {
    X509_free(certificate);
    EVP_PKEY_free(private_key);
    return false;
  }
  return true;
}

int32_t pdf_cert_store_folder::load(vl_bytestring_view folder, vl_bytestring_view password) {
  vl_bytestring base(folder);
  if (base.is_empty()) return -1;
  DIR* directory = opendir(base.c_str());
  if (!directory) return -1;
  loose_items items;
  while (dirent* item = readdir(directory)) {
    // Skips "." and ".." along with hidden files; sub-folders drop out in read_small_file().
    if (item->d_name[0] == '.') continue;
    vl_bytestring path(base);
    if (!path.append("/") || !path.append(item->d_name)) continue;
    long size = 0;
    uint8_t* data = read_small_file(path.c_str(), size);
    if (!data) continue;
    if (!read_pkcs12(data, size, password, items)) {
      if (has_pem_marker(data, size)) {
        read_pem(data, size, password, items);
      } else {
        read_der(data, size, items);
      }
    }
    // The bytes may hold an unencrypted private key. A plain memset() before the free could be
    // dropped by the compiler as a dead store.
    OPENSSL_cleanse(data, static_cast<size_t>(size));
    vl_free(data);
  }
  closedir(directory);
  ERR_clear_error();

  int32_t added = 0;
  // Two keys and three certificates make six tries. A key that fits two certificates gives two
  // pairs, and loading the same folder again adds its pairs again, as duplicates are not looked
  // for.
  for (EVP_PKEY* key : items.keys) {
    for (X509* certificate : items.certificates) {
      if (add(certificate, key)) ++added;
    }
  }
  ERR_clear_error();
  return added;
}

bool pdf_cert_store_folder::find_recipient(const X509_NAME* issuer, const ASN1_INTEGER* serial,
                                           X509** certificate, EVP_PKEY** private_key) {
  if (certificate) *certificate = nullptr;
  if (private_key) *private_key = nullptr;
  if (!issuer || !serial || !certificate || !private_key) return false;
  for (const pair& p : pairs) {
    if (X509_NAME_cmp(X509_get_issuer_name(p.certificate), issuer) != 0) continue;
    if (ASN1_INTEGER_cmp(X509_get0_serialNumber(p.certificate), serial) != 0) continue;
    // Both references are taken before either output is set, so a failure leaves the outputs null.
    // The first matching pair wins.
    if (X509_up_ref(p.certificate) != 1) return false;
    if (EVP_PKEY_up_ref(p.key) != 1) {
      X509_free(p.certificate);
      return false;
    }
    *certificate = p.certificate;
    *private_key = p.key;
    return true;
  }
  return false;
}
