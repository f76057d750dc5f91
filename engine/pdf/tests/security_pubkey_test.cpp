// The public-key security handler and the certificate stores: recipient
// envelopes made by the openssl tool and by OpenSSL's CMS and PKCS#7 calls,
// keys checked against SHA-1 / SHA-256 computed here, the folder store's
// file formats, and refusals (no certificate, bad envelopes, odd lengths).
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/pdf/pdf_cert_store.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_security_handlers.h"
#include "engine/pdf/pdf_security_pubkey.h"
#include "engine/pdf/tests/pdf_test_support.h"
#include "engine/pdf/tests/security_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using namespace sectest;

// The process id in the path keeps test programs running at the same time out of each other's
// folders. Whatever a former run left under the same name goes first: mkdir would fail on it, and
// stale files would be counted by the folder store. The path is put between single quotes for the
// shell, so the name must not contain one.
std::string temp_dir(const std::string& name) {
  const std::string path = ::testing::TempDir() + "h10_pubkey_" + std::to_string(getpid()) + "_" + name;
  run("rm -rf '" + path + "'");
  mkdir(path.c_str(), 0700);
  return path;
}

// The stream closes when the function returns, so the file is complete before a tool or a store
// reads it.
void write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A file that cannot be opened gives an empty vector rather than an error; tool_envelope passes
// that on and its caller asserts on it.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bytes pem_of(X509* c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c);
  char* data = nullptr;
  // The pointer leads into the memory BIO's own buffer, so the bytes are copied out before
  // BIO_free.
  long n = BIO_get_mem_data(bio, &data);
  bytes out(data, data + n);
  BIO_free(bio);
  return out;
}

bytes pem_of(EVP_PKEY* k, const char* password = nullptr) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Without a password the cipher is null and the key is written in the clear; with one it is
  // encrypted with AES-256-CBC, and a reader needs the same password.
  PEM_write_bio_PrivateKey(bio, k, password ? EVP_aes_256_cbc() : nullptr,
                           reinterpret_cast<const unsigned char*>(password),
                           password ? int(strlen(password)) : 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  bytes out(data, data + n);
  BIO_free(bio);
  return out;
}

// The seed content: 20 seed bytes and the permissions, most significant first.
bytes seed_content(uint32_t permissions, size_t size = 24) {
  bytes out(size);
  // The seed bytes form a ramp, 0x30, 0x33, up to 0x69 at index 19, so a shifted or shortened seed
  // changes the derived key.
  for (size_t i = 0; i < size && i < 20; ++i) out[i] = uint8_t(0x30 + 3 * i);
  // Index 20 shifts by 24 and index 23 by 0, so 0x11223344 is stored as 11 22 33 44. A size of 20
  // has no permissions, 23 lacks their last byte, and 25 ends in one extra zero byte.
  for (size_t i = 20; i < size && i < 24; ++i) out[i] = uint8_t(permissions >> (8 * (23 - i)));
  return out;
}

// A classic PKCS#7 enveloped-data (version 0), the form older writers use.
bytes pkcs7_envelope(const bytes& content, X509* recipient) {
  // The stack only borrows the recipient: sk_X509_free below releases the stack and leaves the
  // certificate to the caller.
  STACK_OF(X509)* certs = sk_X509_new_null();
  sk_X509_push(certs, recipient);
  BIO* in = BIO_new_mem_buf(content.data(), int(content.size()));
  // PKCS7_BINARY stops OpenSSL from treating the content as text and rewriting its line ends,
  // which could change the seed bytes and their number.
  PKCS7* p7 = PKCS7_encrypt(certs, in, EVP_des_ede3_cbc(), PKCS7_BINARY);
  bytes out;
  if (p7) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PKCS7 allocates the buffer itself, hence the OPENSSL_free. If
    // encryption or encoding fails, the returned vector stays empty.
    int n = i2d_PKCS7(p7, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    PKCS7_free(p7);
  }
  BIO_free(in);
  sk_X509_free(certs);
  return out;
}

// An envelope made by the openssl tool ("openssl cms -encrypt -binary -outform DER").
bytes tool_envelope(const bytes& content, X509* recipient, const std::string& dir, const std::string& name) {
  const std::string cert = dir + "/" + name + ".crt", in = dir + "/" + name + ".seed",
                    out = dir + "/" + name + ".der";
  write_file(cert, pem_of(recipient));
  write_file(in, content);
  // The certificate comes last because the tool takes recipients as trailing arguments. As above,
  // -binary keeps the seed bytes from being converted as text.
  run("openssl cms -encrypt -binary -outform DER -aes-256-cbc -in '" + in + "' -out '" + out + "' '" + cert +
      "' 2>&1");
  bytes envelope = read_file(out);
  std::remove(cert.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
  return envelope;
}

// Each envelope becomes one hex string in a PDF array. An empty envelope is still written, as
// "<>", so it counts as an element of the array.
std::string recipients_text(const std::vector<bytes>& envelopes) {
  std::string out = "[";
  for (const bytes& e : envelopes) out += "<" + hex(e) + "> ";
  return out + "]";
}

// The expected key: SHA-1 or SHA-256 of the seed, every recipient string and
// optionally the four 0xFF bytes.
bytes expected_key(const bytes& seed, const std::vector<bytes>& envelopes, bool metadata_plain,
                   size_t key_len) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The key length picks the digest: 32 bytes need SHA-256, while 5 and 16 are cut from a SHA-1
  // digest.
  EVP_DigestInit_ex(ctx, key_len >= 32 ? EVP_sha256() : EVP_sha1(), nullptr);
  // Only the 20 seed bytes are hashed; the permissions behind them do not enter the key directly.
  // The order matters: seed, then the envelopes as they stand in the array, then the 0xFF bytes.
  EVP_DigestUpdate(ctx, seed.data(), 20);
  for (const bytes& e : envelopes) EVP_DigestUpdate(ctx, e.data(), e.size());
  if (metadata_plain) EVP_DigestUpdate(ctx, "\xff\xff\xff\xff", 4);
  uint8_t digest[32];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  // The key is the front of the digest. SHA-1 fills just 20 bytes of the buffer, so a key_len from
  // 21 to 31 would copy bytes that were never set.
  return bytes(digest, digest + key_len);
}

// Returns a copy, so the result can be compared after the handler is gone. The check is an EXPECT
// because a function that returns a value cannot use ASSERT.
bytes key_of(pdf_securityhandler& handler) {
  int32_t cipher = 0, length = 0;
  const uint8_t* key = nullptr;
  EXPECT_TRUE(handler.get_crypt_info(cipher, key, length));
  return bytes(key, key + length);
}

// The store of this fixture knows the second recipient and not the first, so a handler that opens
// a file with it must have found the right envelope among those offered.
class security_pubkey_test : public vl_counted_engine_test {
 protected:
  void SetUp() override {
    // The base class goes first, since adding to the store takes engine memory that the base sets
    // up.
    vl_counted_engine_test::SetUp();
    pki& p = shared_pki();
    ASSERT_TRUE(second_only.add(p.second.certificate, p.second.key));
  }
  // Clearing cannot be left to the member's destructor: that runs after TearDown, when the base
  // class has already finished with the engine memory.
  void TearDown() override {
    second_only.clear();  // its table lives in engine memory
    vl_counted_engine_test::TearDown();
  }
  pdf_cert_store_folder second_only;
};

// One dictionary form and what the handler should make of it. The test joins before, the
// recipients array and after into a single text, since the envelopes are made at run time.
struct dict_case {
  const char* name;
  const char* before;  // the dictionary text up to the recipients array
  const char* after;
  // In bytes. It also decides the digest that expected_key uses.
  size_t key_len;
  int32_t cipher;
  // True when the dictionary says /EncryptMetadata false, in which case four 0xFF bytes end the
  // hashed data.
  bool metadata_plain;
};
// Lets a failing case be printed by its name instead of as raw bytes.
void PrintTo(const dict_case& c, std::ostream* os) { *os << c.name; }

// Length is given both ways that crypt filters use: 16 and 128 both mean a 16-byte key, 32 and 256
// both a 32-byte one. The V 4 row with plain metadata has no Length and still expects 16 bytes;
// the V 1 row has none either and expects 5.
const dict_case dict_cases[] = {
    {"aesv2_128",
     "<< /Filter /Adobe.PubSec /V 4 /CF << /DefaultCryptFilter << /CFM /AESV2 /Length 16 /Recipients ",
     ">> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>", 16, pdf_cipher_aes, false},
    {"rc4_128",
     "<< /Filter /Adobe.PubSec /V 4 /CF << /DefaultCryptFilter << /CFM /V2 /Length 128 /Recipients ",
     ">> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>", 16, pdf_cipher_rc4, false},
    {"aesv3_256",
     "<< /Filter /Adobe.PubSec /V 5 /CF << /DefaultCryptFilter << /CFM /AESV3 /Length 256 /Recipients ",
     ">> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>", 32, pdf_cipher_aes, false},
    {"metadata_plain",
     "<< /Filter /Adobe.PubSec /V 4 /CF << /DefaultCryptFilter << /CFM /AESV2 /EncryptMetadata false "
     "/Recipients ",
     ">> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>", 16, pdf_cipher_aes, true},
    {"metadata_plain_256",
     "<< /Filter /Adobe.PubSec /V 5 /CF << /DefaultCryptFilter << /CFM /AESV3 /Length 32 /EncryptMetadata "
     "false "
     "/Recipients ",
     ">> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>", 32, pdf_cipher_aes, true},
    {"v2_top_level", "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 /Length 128 /Recipients ", ">>",
     16, pdf_cipher_rc4, false},
    {"v1_40_bits", "<< /Filter /Adobe.PubSec /V 1 /Recipients ", ">>", 5, pdf_cipher_rc4, false},
};

class security_pubkey_dict_test : public security_pubkey_test,
                                  public ::testing::WithParamInterface<dict_case> {};

TEST_P(security_pubkey_dict_test, second_recipient_opens_and_key_covers_both) {
  VL_REQUIRE_TOOL("openssl");
  const dict_case& c = GetParam();
  pki& p = shared_pki();
  const std::string dir = temp_dir(c.name);
  const bytes seed = seed_content(0xFFFFF0C4u);
  const std::vector<bytes> envelopes = {tool_envelope(seed, p.first.certificate, dir, "one"),
                                        tool_envelope(seed, p.second.certificate, dir, "two")};
  // Checked first, so that a failed openssl run shows up here and not as a fault of the handler.
  ASSERT_FALSE(envelopes[0].empty());
  ASSERT_FALSE(envelopes[1].empty());
  object_ptr dict = text_parser(std::string(c.before) + recipients_text(envelopes) + c.after).object();
  ASSERT_NE(pdf_as_dictionary(dict.get()), nullptr);

  pdf_securityhandler_pubkey handler(&second_only);
  // The store has no key for the first envelope, so the handler has to pass over it, open the
  // second, and still hash both.
  ASSERT_TRUE(handler.on_init(nullptr, pdf_as_dictionary(dict.get())));
  EXPECT_EQ(handler.cipher, c.cipher);
  EXPECT_EQ(hex(key_of(handler)), hex(expected_key(seed, envelopes, c.metadata_plain, c.key_len)));
  // The opposite metadata form must give another key; otherwise the comparison above could pass
  // with the flag ignored.
  EXPECT_NE(hex(key_of(handler)), hex(expected_key(seed, envelopes, !c.metadata_plain, c.key_len)));
  // These are the four bytes behind the seed in the opened envelope. The dictionary has no
  // permission entry of its own.
  EXPECT_EQ(handler.get_permissions(), 0xFFFFF0C4u);
  EXPECT_FALSE(handler.is_owner());
  EXPECT_EQ(handler.is_metadata_encrypted(), !c.metadata_plain);
  EXPECT_EQ(handler.get_standard_handler(), nullptr);

  // The crypt handler takes the key.
  struct deleter {
    // Handlers are given back through destroy, not delete, so the smart pointer needs its own
    // deleter.
    void operator()(pdf_crypthandler* h) const { h->destroy(1); }
  };
  std::unique_ptr<pdf_crypthandler, deleter> crypt(handler.create_crypt_handler());
  ASSERT_NE(crypt, nullptr);
  EXPECT_TRUE(crypt->init(nullptr, &handler));

  // With only the first certificate's holder the first envelope opens: same key.
  pdf_cert_store_folder first_only;
  ASSERT_TRUE(first_only.add(p.first.certificate, p.first.key));
  pdf_securityhandler_pubkey other(&first_only);
  ASSERT_TRUE(other.on_init(nullptr, pdf_as_dictionary(dict.get())));
  EXPECT_EQ(hex(key_of(other)), hex(key_of(handler)));
  run("rm -rf '" + dir + "'");
}

// The names become part of the test names, so a new row needs a unique one made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(dicts, security_pubkey_dict_test, ::testing::ValuesIn(dict_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer is borrowed: the object_ptr must stay alive while it is used.
pdf_object_dictionary* dict_of(const object_ptr& o) { return pdf_as_dictionary(o.get()); }

// The recipients go inside the crypt filter, where V 4 keeps them, and not at the top level as
// with V 1 and V 2.
object_ptr aes_dict(const std::string& recipients, const char* length = "16") {
  return text_parser("<< /Filter /Adobe.PubSec /V 4 /CF << /DefaultCryptFilter << /CFM /AESV2 /Length " +
                     std::string(length) + " /Recipients " + recipients +
                     " >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>")
      .object();
}

TEST_F(security_pubkey_test, envelope_forms_and_content_sizes) {
  pki& p = shared_pki();
  // Four different permission bytes, so reading them in the wrong order cannot go unnoticed.
  const bytes good = seed_content(0x11223344u);
  const struct {
    const char* name;
    bytes envelope;
    bool opens;
  } cases[] = {
      {"cms, both recipients in one envelope",
       cms_envelope(good, {p.first.certificate, p.second.certificate}), true},
      {"pkcs7 version 0", pkcs7_envelope(good, p.second.certificate), true},
      {"content of 20 bytes", cms_envelope(seed_content(1, 20), {p.second.certificate}), false},
      {"content of 23 bytes", cms_envelope(seed_content(1, 23), {p.second.certificate}), false},
      {"content of 25 bytes", cms_envelope(seed_content(1, 25), {p.second.certificate}), false},
      {"only the first recipient", cms_envelope(good, {p.first.certificate}), false},
      {"garbage", bytes{0x30, 0x82, 0x01, 0x00, 0x06, 0x09, 0x2a}, false},
      {"empty string", bytes{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The envelope stands alone in the array here, so whether the handler opens depends on it and
    // on nothing else.
    object_ptr dict = aes_dict(recipients_text({c.envelope}));
    pdf_securityhandler_pubkey handler(&second_only);
    ASSERT_EQ(handler.on_init(nullptr, dict_of(dict)), c.opens);
    if (c.opens) {
      EXPECT_EQ(handler.get_permissions(), 0x11223344u);
    }
    // A failed recipient is skipped: a good envelope after it still opens.
    const bytes next = cms_envelope(good, {p.second.certificate});
    object_ptr both = aes_dict(recipients_text({c.envelope, next}));
    pdf_securityhandler_pubkey retry(&second_only);
    ASSERT_TRUE(retry.on_init(nullptr, dict_of(both)));
    // The envelope that did not open is hashed all the same. With the garbage row the digest
    // covers the seed, the seven garbage bytes and the good envelope; with the empty string it
    // covers just the seed and the good envelope.
    EXPECT_EQ(hex(key_of(retry)), hex(expected_key(good, {c.envelope, next}, false, 16)));
  }
}

TEST_F(security_pubkey_test, refusals) {
  pki& p = shared_pki();
  const bytes envelope = cms_envelope(seed_content(7), {p.second.certificate});
  const std::string one = "<" + hex(envelope) + ">";
  // A store with no entries, to show that a well-formed dictionary is still refused when nobody
  // holds a key.
  pdf_cert_store_empty nothing;
  // Most rows carry an envelope that second_only could open, so the refusal has to come from the
  // form of the dictionary or from the store chosen in the row.
  const struct {
    const char* name;
    std::string dict;
    pdf_cert_store* store;
  } cases[] = {
      {"recipients as a single string",
       "<< /Filter /Adobe.PubSec /V 2 /Length 128 /Recipients " + one + " >>", &second_only},
      {"no recipients", "<< /Filter /Adobe.PubSec /V 2 /Length 128 >>", &second_only},
      {"no matching certificate", "<< /Filter /Adobe.PubSec /V 2 /Length 128 /Recipients [" + one + "] >>",
       &nothing},
      {"no crypt filters", "<< /Filter /Adobe.PubSec /V 4 /StmF /F /StrF /F /Recipients [" + one + "] >>",
       &second_only},
      {"missing filter entry",
       "<< /Filter /Adobe.PubSec /V 4 /CF << /G << /Recipients [" + one + "] >> >> /StmF /F /StrF /F >>",
       &second_only},
      {"different stream and string filters",
       "<< /Filter /Adobe.PubSec /V 4 /CF << /F << /Recipients [" + one + "] >> >> /StmF /F /StrF /G >>",
       &second_only},
      // A SHA-1 digest cannot give 24 key bytes.
      {"24-byte key",
       "<< /Filter /Adobe.PubSec /V 4 /CF << /F << /CFM /AESV2 /Length 192 /Recipients [" + one +
           "] >> >> /StmF /F /StrF /F >>",
       &second_only},
      {"non-string recipients", "<< /Filter /Adobe.PubSec /V 2 /Length 128 /Recipients [1 /Name [2]] >>",
       &second_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    object_ptr dict = text_parser(c.dict).object();
    // A new handler for each row, so nothing from an earlier attempt can affect the next.
    pdf_securityhandler_pubkey handler(c.store);
    EXPECT_FALSE(handler.on_init(nullptr, dict_of(dict)));
  }
  pdf_securityhandler_pubkey handler(&second_only);
  EXPECT_FALSE(handler.on_init(nullptr, nullptr));
  // Identity filters open with no recipient at all.
  object_ptr identity =
      text_parser("<< /Filter /Adobe.PubSec /V 4 /CF << >> /StmF /Identity /StrF /Identity >>").object();
  // The empty store is used on purpose: with Identity for streams and strings there is no key to
  // find, and the cipher ends up as none.
  pdf_securityhandler_pubkey open(&nothing);
  EXPECT_TRUE(open.on_init(nullptr, dict_of(identity)));
  EXPECT_EQ(open.cipher, pdf_cipher_none);
}

TEST_F(security_pubkey_test, process_store_is_used_by_the_factory) {
  pki& p = shared_pki();
  const bytes seed = seed_content(0xFFFFFFFCu);
  const bytes envelope = cms_envelope(seed, {p.second.certificate});
  object_ptr dict = aes_dict(recipients_text({envelope}));
  struct destroyer {
    void operator()(pdf_securityhandler* h) const { h->destroy(1); }
  };
  {
    // The engine default holds nothing.
    std::unique_ptr<pdf_securityhandler, destroyer> handler(pdf_create_pubkey_security_handler());
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->on_init(nullptr, dict_of(dict)));
  }
  // The setter returns the store that was active before. It is kept to check below that passing
  // null brings the same one back.
  pdf_cert_store* previous = pdf_set_cert_store(&second_only);
  EXPECT_EQ(pdf_get_cert_store(), &second_only);
  {
    std::unique_ptr<pdf_securityhandler, destroyer> handler(pdf_create_pubkey_security_handler());
    ASSERT_TRUE(handler->on_init(nullptr, dict_of(dict)));
    EXPECT_EQ(hex(key_of(*handler)), hex(expected_key(seed, {envelope}, false, 16)));
  }
  // The process-wide pointer has to be reset before the test ends, because second_only is a member
  // of the fixture and is destroyed with it.
  pdf_set_cert_store(nullptr);
  EXPECT_EQ(pdf_get_cert_store(), previous);
  EXPECT_NE(pdf_get_cert_store(), &second_only);
}

TEST_F(security_pubkey_test, folder_store_reads_pem_der_and_pkcs12) {
  pki& p = shared_pki();
  struct file_set {
    const char* name;
    std::vector<std::pair<std::string, bytes>> files;
    const char* password;
    // The counts are certificates joined with their keys, not files: two files can make one pair,
    // and one PKCS#12 bundle makes a pair by itself.
    int32_t pairs;  // with the right password
    int32_t pairs_without;
  };
  // As with the other i2d calls, OpenSSL allocates the output, which is copied and then freed.
  auto der_cert = [](X509* c) {
    unsigned char* d = nullptr;
    int n = i2d_X509(c, &d);
    bytes out(d, d + n);
    OPENSSL_free(d);
    return out;
  };
  auto der_key = [](EVP_PKEY* k) {
    unsigned char* d = nullptr;
    int n = i2d_PrivateKey(k, &d);
    bytes out(d, d + n);
    OPENSSL_free(d);
    return out;
  };
  auto p12 = [](identity& id, const char* password) {
    // The zeros leave the encryption algorithms and iteration counts to OpenSSL's defaults.
    PKCS12* bundle = PKCS12_create(password, "recipient", id.key, id.certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char* d = nullptr;
    int n = i2d_PKCS12(bundle, &d);
    bytes out(d, d + n);
    OPENSSL_free(d);
    PKCS12_free(bundle);
    return out;
  };
  // One file holding the certificate in the clear, followed by its encrypted key. With a wrong
  // password only the certificate can be read, which makes no pair.
  bytes combined = pem_of(p.second.certificate);
  const bytes encrypted_key = pem_of(p.second.key, "secret");
  combined.insert(combined.end(), encrypted_key.begin(), encrypted_key.end());
  const file_set sets[] = {
      {"pem_pair",
       {{"two.crt", pem_of(p.second.certificate)}, {"two.key", pem_of(p.second.key)}},
       nullptr,
       1,
       1},
      {"pem_combined_encrypted", {{"two.pem", combined}}, "secret", 1, 0},
      {"der_pair",
       {{"two.cer", der_cert(p.second.certificate)}, {"two.der", der_key(p.second.key)}},
       nullptr,
       1,
       1},
      {"pkcs12", {{"two.p12", p12(p.second, "secret")}, {"one.pfx", p12(p.first, "secret")}}, "secret", 2, 0},
      // A key without its certificate and a certificate without its key give nothing.
      {"unmatched",
       {{"one.crt", pem_of(p.first.certificate)}, {"two.key", pem_of(p.second.key)}},
       nullptr,
       0,
       0},
      {"noise",
       {{"junk.bin", bytes(300, 0x42)}, {".hidden.pem", pem_of(p.second.key)}, {"empty", {}}},
       nullptr,
       0,
       0},
  };
  for (const file_set& s : sets) {
    SCOPED_TRACE(s.name);
    const std::string dir = temp_dir(s.name);
    for (const auto& [name, data] : s.files) write_file(dir + "/" + name, data);
    // Each set also gets a subfolder with a certificate in it, so a directory among the entries
    // must neither stop the load nor change the count.
    mkdir((dir + "/sub").c_str(), 0700);
    write_file(dir + "/sub/one.pem", pem_of(p.first.certificate));
    pdf_cert_store_folder store;
    EXPECT_EQ(store.load(dir.c_str(), s.password ? s.password : ""), s.pairs);
    pdf_cert_store_folder unlocked;
    // A wrong password matters only to the encrypted sets: the plain PEM and DER pairs still load,
    // so their two counts are equal.
    EXPECT_EQ(unlocked.load(dir.c_str(), "not-it"), s.pairs_without);
    // Each set that yields a pair contains the second recipient's key, so one envelope made for
    // that recipient serves to try them all.
    if (s.pairs > 0) {
      // The store answers for the second recipient by issuer and serial.
      const bytes seed = seed_content(5);
      object_ptr dict = aes_dict(recipients_text({cms_envelope(seed, {p.second.certificate})}));
      pdf_securityhandler_pubkey handler(&store);
      EXPECT_TRUE(handler.on_init(nullptr, dict_of(dict)));
    }
    run("rm -rf '" + dir + "'");
  }
  pdf_cert_store_folder missing;
  // A folder that cannot be read gives -1, distinct from 0 for a folder that was read but held no
  // pair.
  EXPECT_EQ(missing.load("/nonexistent/h10/folder", ""), -1);
  EXPECT_EQ(missing.load("", ""), -1);
}

TEST_F(security_pubkey_test, store_matches_issuer_and_serial_exactly) {
  pki& p = shared_pki();
  // Bogus non-null pointers, never followed: they prove that a failed lookup writes null into both
  // outputs instead of leaving them untouched.
  X509* certificate = reinterpret_cast<X509*>(1);
  EVP_PKEY* key = reinterpret_cast<EVP_PKEY*>(1);
  // Same issuer, other serial: no.
  EXPECT_FALSE(second_only.find_recipient(X509_get_issuer_name(p.first.certificate),
                                          X509_get0_serialNumber(p.first.certificate), &certificate, &key));
  EXPECT_EQ(certificate, nullptr);
  EXPECT_EQ(key, nullptr);
  // Same serial, other issuer: no.
  X509* stranger = issue(p.first.key, "Stranger", 1002, nullptr, nullptr);
  EXPECT_FALSE(second_only.find_recipient(X509_get_issuer_name(stranger), X509_get0_serialNumber(stranger),
                                          &certificate, &key));
  X509_free(stranger);
  ASSERT_TRUE(second_only.find_recipient(X509_get_issuer_name(p.second.certificate),
                                         X509_get0_serialNumber(p.second.certificate), &certificate, &key));
  EXPECT_EQ(X509_cmp(certificate, p.second.certificate), 0);
  // A successful lookup hands both objects to the caller, who releases them.
  X509_free(certificate);
  EVP_PKEY_free(key);
  // A key that does not belong to the certificate is refused.
  pdf_cert_store_folder store;
  EXPECT_FALSE(store.add(p.first.certificate, p.second.key));
  EXPECT_EQ(store.get_count(), 0);
}

}  // namespace
