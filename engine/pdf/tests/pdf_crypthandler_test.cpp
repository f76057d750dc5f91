// The general crypt handler with a test security handler: object keys,
// AES framing and padding, chunked decryption, RC4 round trips, secure IVs,
// the same key in both directions, and decryption on stream loading.
#include "engine/pdf/pdf_crypthandler.h"

#include <openssl/evp.h>

#include <random>
#include <vector>

#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"

namespace {

// Hands out the cipher and key the test gives it, with no password work. With `ok` false,
// get_crypt_info still fills its outputs but returns false, so init has to heed the result and not
// just the key.
class test_security_handler final : public pdf_securityhandler {
 public:
  test_security_handler(int32_t c, std::vector<uint8_t> k, bool ok = true) : cipher(c), key(std::move(k)), ok_(ok) {}
  bool on_init(pdf_parser*, pdf_object_dictionary*) override { return true; }
  uint32_t get_permissions() override { return 0xFFFFFFFF; }
  bool is_owner() override { return false; }
  bool get_crypt_info(int32_t& c, const uint8_t*& k, int32_t& length) override {
    c = cipher;
    k = key.data();
    length = int32_t(key.size());
    return ok_;
  }
  pdf_crypthandler* create_crypt_handler() override { return vl_new<pdf_crypthandler_general>(); }
  int32_t cipher;
  std::vector<uint8_t> key;

 private:
  bool ok_;
};

// Handlers come from vl_new, so they are released through their own destroy and not by the plain
// delete of the default deleter.
struct handler_deleter {
  void operator()(pdf_crypthandler* h) const { h->destroy(1); }
};
using handler_ptr = std::unique_ptr<pdf_crypthandler_general, handler_deleter>;

class pdf_crypthandler_test : public vl_counted_engine_test {
 protected:
  // `security` dies on return while the handler is used on. Since get_crypt_info gives out a
  // pointer into its key, the tests rely on init having copied the bytes.
  handler_ptr make(int32_t cipher, std::vector<uint8_t> key) {
    test_security_handler security(cipher, std::move(key));
    handler_ptr handler(static_cast<pdf_crypthandler_general*>(security.create_crypt_handler()));
    EXPECT_TRUE(handler->init(nullptr, &security));
    return handler;
  }
  // Gives seed, seed + 7, seed + 14 and so on, wrapped to a byte: key_of(5, 1) is 1, 8, 15, 22,
  // 29. Equal arguments give equal keys, so a test can rebuild a handler's key.
  static std::vector<uint8_t> key_of(size_t n, uint8_t seed) {
    std::vector<uint8_t> k(n);
    for (size_t i = 0; i < n; ++i) k[i] = uint8_t(seed + 7 * i);
    return k;
  }
  // Allocates by the estimate, then encrypt_content sets `size` to what it wrote. For AES the
  // estimate is the input plus 32, yet 17 bytes give 48, so the final resize is needed.
  std::vector<uint8_t> encrypt(pdf_crypthandler& h, uint32_t num, uint32_t gen, const std::vector<uint8_t>& in) {
    uint32_t size = h.encrypt_get_size(num, gen, in.data(), uint32_t(in.size()));
    std::vector<uint8_t> out(size ? size : 1);
    EXPECT_TRUE(h.encrypt_content(num, gen, in.data(), uint32_t(in.size()), out.data(), size));
    out.resize(size);
    return out;
  }
  // Runs start, stream and finish on one context, feeding `chunk` bytes per call; 0 means
  // everything at once. For 1024 bytes, a chunk of 999 makes calls of 999 and 25. Empty input goes
  // straight from start to finish.
  std::vector<uint8_t> decrypt(pdf_crypthandler& h, uint32_t num, uint32_t gen, const std::vector<uint8_t>& in,
                               size_t chunk = 0) {
    void* context = h.decrypt_start(num, gen);
    vl_binary_buf out;
    if (chunk == 0) chunk = in.size() ? in.size() : 1;
    for (size_t at = 0; at < in.size(); at += chunk) {
      EXPECT_TRUE(h.decrypt_stream(context, in.data() + at, uint32_t(std::min(chunk, in.size() - at)), out));
    }
    EXPECT_TRUE(h.decrypt_finish(context, out));
    return std::vector<uint8_t>(out.data, out.data + out.size);
  }
};

// AES-CBC done without the handler, as a reference. The IV is passed separately and is part of
// neither input nor output. A 32-byte key selects AES-256, other lengths AES-128, so callers pass
// 16 or 32 bytes. Without padding the input must be whole 16-byte blocks. A failed final step
// returns an empty vector.
std::vector<uint8_t> openssl_aes(bool encrypt, const std::vector<uint8_t>& key, const uint8_t* iv,
                                 const std::vector<uint8_t>& in, bool padding) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr, key.data(), iv,
                    encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
  std::vector<uint8_t> out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
  int ok = EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(ok ? size_t(n + m) : 0);
  return out;
}

TEST_F(pdf_crypthandler_test, init_checks_the_crypt_information) {
  pdf_crypthandler_general handler;
  // Three causes of refusal: the security handler reports failure, the key is one byte longer than
  // AES-256 takes, or there is no security handler.
  test_security_handler refusing(pdf_cipher_rc4, key_of(5, 1), false);
  EXPECT_FALSE(handler.init(nullptr, &refusing));
  test_security_handler too_long(pdf_cipher_aes, key_of(33, 1));
  EXPECT_FALSE(handler.init(nullptr, &too_long));
  EXPECT_FALSE(handler.init(nullptr, nullptr));
  auto aes = make(pdf_cipher_aes, key_of(16, 3));
  EXPECT_NE(aes->aes_context, nullptr);
  // Sizes allow for the 16-byte IV: 48 bytes of cipher text hold at most 32 plain ones, and 10
  // bytes do not even hold the IV. Encrypting 5 bytes reserves 5 + 16 + 16 = 37 for IV and
  // padding.
  EXPECT_EQ(aes->decrypt_get_size(10), 0u);
  EXPECT_EQ(aes->decrypt_get_size(48), 32u);
  EXPECT_EQ(aes->encrypt_get_size(1, 0, nullptr, 5), 37u);
}

TEST_F(pdf_crypthandler_test, object_key_uses_low_bytes_only) {
  auto rc4 = make(pdf_cipher_rc4, key_of(5, 9));
  uint8_t a[16], b[16];
  // The low 24 bits of the number and the low 16 of the generation count, so 0x1000005 and 0x10003
  // act as 5 and 3. The key length is the file key's plus 5, at most 16: 10 here, 16 for the AES
  // key below.
  EXPECT_EQ(rc4->compute_object_key(0x1000005, 0x10003, a), 10);
  rc4->compute_object_key(5, 3, b);
  EXPECT_EQ(std::memcmp(a, b, 10), 0);
  // Against MD5 computed here: key, 3 bytes of the number, 2 of the generation.
  std::vector<uint8_t> input = key_of(5, 9);
  for (uint8_t x : {0x05, 0x00, 0x00, 0x03, 0x00}) input.push_back(uint8_t(x));
  uint8_t md[16];
  unsigned len = 0;
  EVP_Digest(input.data(), input.size(), md, &len, EVP_md5(), nullptr);
  EXPECT_EQ(std::memcmp(a, md, 10), 0);
  auto aes = make(pdf_cipher_aes, key_of(16, 9));
  EXPECT_EQ(aes->compute_object_key(5, 3, a), 16);
  input = key_of(16, 9);
  // For AES the bytes "sAlT" end the hash input, so one file key gives AES and RC4 different
  // object keys.
  for (int x : {0x05, 0x00, 0x00, 0x03, 0x00, int('s'), int('A'), int('l'), int('T')}) input.push_back(uint8_t(x));
  EVP_Digest(input.data(), input.size(), md, &len, EVP_md5(), nullptr);
  EXPECT_EQ(std::memcmp(a, md, 16), 0);
}

TEST_F(pdf_crypthandler_test, aes_framing_and_padding) {
  auto aes = make(pdf_cipher_aes, key_of(16, 5));
  uint8_t object_key[16];
  aes->compute_object_key(12, 0, object_key);
  const std::vector<uint8_t> okey(object_key, object_key + 16);
  // IV alone, or less, decrypts to nothing.
  EXPECT_TRUE(decrypt(*aes, 12, 0, std::vector<uint8_t>(16, 7)).empty());
  EXPECT_TRUE(decrypt(*aes, 12, 0, std::vector<uint8_t>(9, 7)).empty());
  // A last plain byte of 0 keeps the whole block; above 16 drops it.
  const uint8_t iv[16] = {1, 2, 3};
  // With padding off, the test sets the last plain byte itself. Of the 32 bytes, 32 come back for
  // 0, 16 for 17, 16 for 16 and 29 for 3.
  for (uint8_t last : {uint8_t(0), uint8_t(17), uint8_t(16), uint8_t(3)}) {
    std::vector<uint8_t> plain(32, 'p');
    plain[31] = last;
    std::vector<uint8_t> cipher = openssl_aes(true, okey, iv, plain, false);
    cipher.insert(cipher.begin(), iv, iv + 16);
    std::vector<uint8_t> got = decrypt(*aes, 12, 0, cipher);
    size_t expected = last == 0 ? 32 : last > 16 ? 16 : 32 - last;
    EXPECT_EQ(got.size(), expected) << int(last);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin())) << int(last);
  }
}

TEST_F(pdf_crypthandler_test, chunks_give_the_output_of_one_call) {
  auto aes = make(pdf_cipher_aes, key_of(16, 11));
  std::mt19937 rng(3);
  std::vector<uint8_t> plain(1000);
  for (auto& b : plain) b = uint8_t(rng());
  std::vector<uint8_t> cipher = encrypt(*aes, 7, 2, plain);
  std::vector<uint8_t> whole = decrypt(*aes, 7, 2, cipher);
  EXPECT_EQ(whole, plain);
  // 1000 plain bytes become 16 + 1008 = 1024. Chunks of 1 and 7 split even the IV, and 17 and 999
  // end inside a block, so the context has to carry partial blocks between calls.
  for (size_t chunk : {1u, 7u, 16u, 17u, 999u}) EXPECT_EQ(decrypt(*aes, 7, 2, cipher, chunk), whole) << chunk;
  auto rc4 = make(pdf_cipher_rc4, key_of(16, 11));
  std::vector<uint8_t> rc4_cipher = encrypt(*rc4, 7, 2, plain);
  EXPECT_NE(rc4_cipher, plain);
  for (size_t chunk : {1u, 7u, 16u}) EXPECT_EQ(decrypt(*rc4, 7, 2, rc4_cipher, chunk), plain) << chunk;
}

TEST_F(pdf_crypthandler_test, aes_output_sizes_and_fresh_ivs) {
  auto aes = make(pdf_cipher_aes, key_of(16, 1));
  // Padding adds 1 to 16 bytes. Empty input gives the IV and one block, 32; 16 and 17 bytes both
  // pad to 32, so both give 48.
  EXPECT_EQ(encrypt(*aes, 1, 0, {}).size(), 32u);
  EXPECT_EQ(encrypt(*aes, 1, 0, std::vector<uint8_t>(16, 'a')).size(), 48u);
  EXPECT_EQ(encrypt(*aes, 1, 0, std::vector<uint8_t>(17, 'a')).size(), 48u);
  EXPECT_TRUE(decrypt(*aes, 1, 0, encrypt(*aes, 1, 0, {})).empty());
  std::vector<uint8_t> data(40, 'x');
  std::vector<uint8_t> first = encrypt(*aes, 1, 0, data), second = encrypt(*aes, 1, 0, data);
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 16, second.begin()));
  EXPECT_EQ(decrypt(*aes, 1, 0, first), data);
  EXPECT_EQ(decrypt(*aes, 1, 0, second), data);
  // Too little room is refused, not overrun.
  uint32_t room = 20;
  std::vector<uint8_t> small(room);
  EXPECT_FALSE(aes->encrypt_content(1, 0, data.data(), uint32_t(data.size()), small.data(), room));
}

TEST_F(pdf_crypthandler_test, outputs_read_by_openssl_with_the_same_key) {
  std::vector<uint8_t> data(50);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  // AESV3: the 32-byte file key for every object.
  auto v3 = make(pdf_cipher_aes, key_of(32, 2));
  // The first 16 bytes written are the IV and the rest is cipher text. The object number 99 does
  // not enter the key, so key_of(32, 2) itself decrypts the result.
  std::vector<uint8_t> c3 = encrypt(*v3, 99, 0, data);
  EXPECT_EQ(openssl_aes(false, key_of(32, 2), c3.data(), std::vector<uint8_t>(c3.begin() + 16, c3.end()), true),
            data);
  // AESV2: the 16-byte object key.
  auto v2 = make(pdf_cipher_aes, key_of(16, 2));
  uint8_t ok[16];
  v2->compute_object_key(99, 0, ok);
  std::vector<uint8_t> c2 = encrypt(*v2, 99, 0, data);
  EXPECT_EQ(openssl_aes(false, std::vector<uint8_t>(ok, ok + 16), c2.data(),
                        std::vector<uint8_t>(c2.begin() + 16, c2.end()), true),
            data);
  // An unusual key length: what is written can be read back.
  for (size_t n : {5u, 20u, 24u}) {
    // openssl_aes has no cipher for these key lengths, so the check is a round trip through the
    // handler.
    auto odd = make(pdf_cipher_aes, key_of(n, 4));
    EXPECT_EQ(decrypt(*odd, 3, 0, encrypt(*odd, 3, 0, data)), data) << n;
  }
}

TEST_F(pdf_crypthandler_test, strings_decrypt_in_place) {
  auto rc4 = make(pdf_cipher_rc4, key_of(5, 8));
  std::vector<uint8_t> plain = {'s', 'e', 'c', 'r', 'e', 't'};
  std::vector<uint8_t> cipher = encrypt(*rc4, 4, 0, plain);
  vl_bytestring s(vl_bytestring_view(cipher.data(), int32_t(cipher.size())));
  EXPECT_TRUE(rc4->decrypt(4, 0, s));
  EXPECT_EQ(str(s), "secret");
  auto aes = make(pdf_cipher_aes, key_of(16, 8));
  vl_bytestring iv_only(vl_bytestring_view("0123456789abcdef"));
  EXPECT_TRUE(aes->decrypt(4, 0, iv_only));
  EXPECT_TRUE(iv_only.is_empty());
  // With no cipher, init accepts an empty key and strings pass through unchanged.
  auto none = make(pdf_cipher_none, {});
  vl_bytestring same(vl_bytestring_view("as is"));
  EXPECT_TRUE(none->decrypt(4, 0, same));
  EXPECT_EQ(str(same), "as is");
}

TEST_F(pdf_crypthandler_test, stream_loading_decrypts_even_raw) {
  auto aes = make(pdf_cipher_aes, key_of(16, 6));
  const std::string hex = "48656c6c6f>";
  // Encrypted for object 3, generation 0, to match "3 0 obj" in the file: both numbers enter the
  // key, so a different pair would not decrypt it.
  std::vector<uint8_t> cipher = encrypt(*aes, 3, 0, std::vector<uint8_t>(hex.begin(), hex.end()));
  std::string file = "3 0 obj\n<</Length " + std::to_string(cipher.size()) + " /Filter /AHx /S (" +
                     std::string(16, 'q') + ")>>stream\n" + std::string(cipher.begin(), cipher.end()) +
                     "\nendstream\nendobj\n";
  for (bool file_backed : {true, false}) {
    test_object_source source(file);
    source.text()->crypt_handler = aes.get();
    source.text()->file_backed = file_backed;
    pdf_indirect_objects holder(&source);
    pdf_object* stream = holder.get_indirect_object(3);
    ASSERT_NE(pdf_as_stream(stream), nullptr);
    pdf_stream_acc acc;
    acc.load_all_data(stream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "Hello");
    // Raw loading leaves the hex filter undone but still decrypts, so the hex text appears and not
    // the cipher bytes.
    acc.load_all_data(stream, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), hex);
    // The string "S" was 16 bytes: an IV alone, so it decrypts to nothing.
    EXPECT_TRUE(pdf_object_dictionary::get_string(pdf_object::get_dict(stream), "S").is_empty());
  }
}

}  // namespace
