/*
 * Checks the RC4, DES and text cipher functions against fixed vectors, against OpenSSL and base64
 * run as outside tools, and against their own inverses. Small wrappers size the output buffer,
 * call the function under test and return the result by value, so the tests compare whole byte
 * vectors or strings. The DES vector and the text cipher's prefix are settings that outlast a
 * call, so the DES and text cipher fixtures put the built-in values back after each test. Random
 * test data comes from fixed seeds, which makes a failing case repeatable.
 */
#include "engine/base/rf_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <string>

#include "engine/base/rf_codec.h"
#include "engine/base/tests/rf_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using rf_test::bytes;

// Takes the data by value because the cipher works in place: the caller's bytes stay as they were
// and the changed copy is returned.
bytes rc4(bytes data, const bytes& key) {
  RF_Rc4Crypt(data.data(), data.size(), key.data(), key.size());
  return data;
}

// ---- RC4 ----------------------------------------------------------------------

TEST(RfRc4, PublishedVectors) {
  const struct {
    std::string key, plain, cipher_hex;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const bytes key = rf_test::as_bytes(c.key);
    const bytes cipher = rc4(rf_test::as_bytes(c.plain), key);
    EXPECT_EQ(rf_test::to_hex(cipher), c.cipher_hex);
    // RC4 XORs the data with a keystream that depends on the key alone, so the same call with the
    // same key turns the cipher text back.
    EXPECT_EQ(rc4(cipher, key), rf_test::as_bytes(c.plain));

    bytes again = rf_test::as_bytes(c.plain);
    // The second entry point must give the same bytes as the first, so texts written through one
    // can be read through the other.
    vl_rc4_crypt(again.data(), again.size(), key.data(), key.size());
    EXPECT_EQ(again, cipher);
  }
}

// RFC 6229: keystream of the 40-bit key 0x0102030405 at offsets 0 and 4096.
TEST(RfRc4, KeystreamContinuesAcrossProcessCalls) {
  const bytes key = {1, 2, 3, 4, 5};
  RF_Rc4State state;
  ASSERT_TRUE(RF_Rc4Init(&state, key.data(), key.size()));
  EXPECT_EQ(state.i, 0);
  EXPECT_EQ(state.j, 0);
  // Zero bytes XORed with the keystream leave the keystream itself. The size is 4096 plus the 16
  // bytes compared at the second offset.
  bytes stream(4112, 0);
  // Uneven pieces: the indices must carry over exactly.
  size_t done = 0;
  // These pieces add up to 3519 bytes, which leaves 593 for the call after the loop. The empty
  // piece must not advance the state, and the larger ones carry the index past the end of the
  // 256-entry table.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{0}, size_t{255}, size_t{256}, size_t{3000}}) {
    vl_rc4_process(&state, stream.data() + done, piece);
    done += piece;
  }
  vl_rc4_process(&state, stream.data() + done, stream.size() - done);
  EXPECT_EQ(rf_test::to_hex(stream.data(), 16), "b2396305f03dc027ccc3524a0a1118a8");
  EXPECT_EQ(rf_test::to_hex(stream.data() + 4096, 16), "ff25b58995996707e51fbdf08b34d875");
  // One call over the same zeros must equal the pieced stream, which also covers the bytes between
  // the two published offsets.
  EXPECT_EQ(rc4(bytes(4112, 0), key), stream);
}

using RfRc4String = vl_counted_engine_test;

TEST_F(RfRc4String, CryptsInPlaceWithoutTouchingSharers) {
  vl_bytestring text(vl_bytestring_view("Plaintext"));
  const vl_bytestring sharer = text;  // same buffer until the write
  // The string shares its buffer with another one here, so the cipher has to obtain a private copy
  // before it writes; otherwise the sharer would change as well.
  ASSERT_TRUE(RF_Rc4CryptString(text, vl_bytestring_view("Key")));
  EXPECT_EQ(rf_test::to_hex(text.bytes(), static_cast<size_t>(text.get_length())), "bbf316e8d940af0ad3");
  EXPECT_TRUE(sharer.equal("Plaintext"));
  ASSERT_TRUE(RF_Rc4CryptString(text, vl_bytestring_view("Key")));
  EXPECT_TRUE(text.equal("Plaintext"));

  // Empty key: unchanged, and nothing is copied.
  const long before = memory->allocations;
  vl_bytestring shared = sharer;
  ASSERT_TRUE(RF_Rc4CryptString(shared, vl_bytestring_view()));
  EXPECT_EQ(shared.string_data(), sharer.string_data());
  EXPECT_EQ(memory->allocations, before);

  // No memory for the private copy: false, and both strings unchanged.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(RF_Rc4CryptString(shared, vl_bytestring_view("Key")));
  // Minus one lifts the limit again.
  memory->fail_after = -1;
  EXPECT_TRUE(shared.equal("Plaintext"));
  EXPECT_TRUE(sharer.equal("Plaintext"));
}

TEST(RfRc4, EmptyKeyLeavesDataUnchangedAndReadsNoKeyByte) {
  const bytes original = rf_test::random_bytes(100, 5);
  bytes data = original;
  // A null key: any read of a key byte would crash.
  RF_Rc4Crypt(data.data(), data.size(), nullptr, 0);
  EXPECT_EQ(data, original);
  vl_rc4_crypt(data.data(), data.size(), nullptr, 0);
  EXPECT_EQ(data, original);

  RF_Rc4State state;
  EXPECT_FALSE(RF_Rc4Init(&state, nullptr, 0));
  // The refused key must still leave a state that can be processed and passes data through, since
  // a caller may not have looked at the result of the initialisation.
  vl_rc4_process(&state, data.data(), data.size());
  EXPECT_EQ(data, original);
}

TEST(RfRc4, DamagedStateStaysInsideTheTable) {
  RF_Rc4State state;
  const bytes key = {9};
  ASSERT_TRUE(RF_Rc4Init(&state, key.data(), key.size()));
  // Both indices and all table entries lie far outside 0 to 255. A lookup that used them without
  // reducing them first would leave the table.
  state.i = 1000;
  state.j = 70000;
  for (auto& entry : state.s) entry = 0xFFFFFFFFu;
  bytes data(64, 0);
  vl_rc4_process(&state, data.data(), data.size());  // no out-of-bounds access
  // Only the range is required here. The output for such a state has no expected value.
  EXPECT_GE(state.i, 0);
  EXPECT_LT(state.i, 256);
}

TEST(RfRc4, AgreesWithOpensslTool) {
  VL_REQUIRE_TOOL("openssl");
  rf_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const struct {
    const char* cipher;
    // Each tool cipher has a fixed key size, so the key must be made with exactly this many bytes.
    size_t key_length;
  } ciphers[] = {{"-rc4", 16}, {"-rc4-40", 5}};
  for (const auto& c : ciphers) {
    for (size_t length : {size_t{1}, size_t{17}, size_t{1000}, size_t{100000}}) {
      SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(length));
      // The key's seed mixes both lengths and differs from the data's seed, so key and data are
      // not the same byte sequence. For length 17 and a 16-byte key the seeds are 67 and 17.
      const bytes key = rf_test::random_bytes(c.key_length, static_cast<uint32_t>(length * 3 + c.key_length));
      const bytes data = rf_test::random_bytes(length, static_cast<uint32_t>(length));
      bytes expected;
      // The -K option takes the key itself in hex, with no password derivation. RC4 belongs to
      // OpenSSL's legacy provider, and naming a provider stops the default one from being loaded
      // by itself, so both are named.
      ASSERT_TRUE(rf_test::tool_output(dir,
                                       std::string("openssl enc ") + c.cipher + " -K " + rf_test::to_hex(key) +
                                           " -provider legacy -provider default -in %IN -out %OUT",
                                       data, &expected));
      EXPECT_EQ(rc4(data, key), expected);
    }
  }
}

// ---- DES ------------------------------------------------------------------------------

bytes des(bool encrypt, const bytes& data, const bytes& key, int mode) {
  // The buffer has eight guard bytes more than the announced size. For a mode with size 0 it
  // consists of guards only, so a call that writes anything is noticed.
  bytes out(RF_DesOutputSize(data.size(), mode) + 8, 0xA5);
  const size_t n = encrypt ? RF_DesEncrypt(data.data(), data.size(), key.data(), key.size(), mode, out.data())
                           : RF_DesDecrypt(data.data(), data.size(), key.data(), key.size(), mode, out.data());
  // Both directions must return the size announced for the input length, because callers allocate
  // by that function.
  EXPECT_EQ(n, RF_DesOutputSize(data.size(), mode));
  // Nothing written past the result.
  EXPECT_EQ(bytes(out.begin() + static_cast<long>(n), out.end()), bytes(8, 0xA5));
  out.resize(n);
  return out;
}

// The restoring fixture keeps a test's vector change from leaking into others.
class RfDes : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion leaves the test body early, which a reset at the end of the
  // body would miss.
  void TearDown() override { RF_DesResetIv(); }
};

TEST_F(RfDes, ResultLengthPerMode) {
  const bytes key = rf_test::as_bytes("abcdefgh");
  const bytes nine = rf_test::as_bytes("123456789");
  // Nine bytes need two 8-byte blocks, hence 16 in the block modes. Mode 3 works byte by byte and
  // keeps the nine. Numbers that are not a mode, negative ones included, give 0.
  const struct {
    int mode;
    size_t length;
  } cases[] = {{0, 16}, {1, 16}, {2, 16}, {3, 9}, {4, 0}, {5, 16}, {6, 16}, {7, 0}, {-1, 0}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(des(true, nine, key, c.mode).size(), c.length);
    EXPECT_EQ(des(false, nine, key, c.mode).size(), c.length);
  }
  // Empty input gives empty output, not a block of filling.
  EXPECT_EQ(des(true, {}, key, 0).size(), 0u);
  // A full block gets no extra block. With the usual PKCS padding, eight bytes would become 16.
  EXPECT_EQ(des(true, bytes(8, 1), key, 2).size(), 8u);
}

// FIPS 81 / the classic worked example of DES.
TEST_F(RfDes, KnownAnswer) {
  const bytes key = rf_test::from_hex("133457799bbcdff1");
  EXPECT_EQ(rf_test::to_hex(des(true, rf_test::from_hex("0123456789abcdef"), key, 0)), "85e813540f0ab405");
  // Encryption above uses mode 0 and decryption here mode 1: the two stand for the same ECB
  // operation and can read each other's output.
  EXPECT_EQ(rf_test::to_hex(des(false, rf_test::from_hex("85e813540f0ab405"), key, 1)), "0123456789abcdef");
}

TEST_F(RfDes, DecryptInvertsEveryModeAndKeepsTheZeroFilling) {
  for (int mode : {0, 1, 2, 3, 5, 6}) {
    // The lengths fall below, on and between the limits 8, 16 and 24, and one lies above them, so
    // short keys must be filled and long ones cut the same way in both directions.
    for (size_t key_length : {size_t{0}, size_t{5}, size_t{8}, size_t{13}, size_t{16}, size_t{21}, size_t{24}, size_t{40}}) {
      for (size_t length : {size_t{1}, size_t{8}, size_t{9}, size_t{31}, size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << mode << " " << key_length << " " << length);
        const bytes key = rf_test::random_bytes(key_length, static_cast<uint32_t>(key_length + 100));
        const bytes data = rf_test::random_bytes(length, static_cast<uint32_t>(length + mode));
        const bytes cipher = des(true, data, key, mode);
        // In mode 3 a single byte could by chance encrypt to itself. The fixed seeds make the
        // outcome the same on each run, but changing them may bring such a case up.
        ASSERT_NE(cipher, data);
        bytes expected = data;
        // The cipher text does not record the original length, so decryption returns the filling
        // too: nine bytes come back as 16, the last seven zero. In mode 3 the size stays as it is.
        expected.resize(RF_DesOutputSize(length, mode), 0);
        ASSERT_EQ(des(false, cipher, key, mode), expected);
      }
    }
  }
}

// The byte-for-byte check against OpenSSL's own tool on the zero-filled input,
// with the keys the documented rules derive from keys of every length class.
TEST_F(RfDes, AgreesWithOpensslToolInEveryMode) {
  VL_REQUIRE_TOOL("openssl");
  rf_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());

  uint8_t iv_bytes[8];
  // The tool gets the vector the library reports, so the comparison does not depend on a second
  // copy of its value.
  RF_DesGetIv(iv_bytes);
  const std::string iv = rf_test::to_hex(iv_bytes, 8);

  auto zero_filled = [](bytes b, size_t n) {
    b.resize(n, 0);
    return b;
  };
  // Single DES uses the first eight key bytes: an 11-byte key loses its last three, a 3-byte key
  // gets five zeros.
  auto single_key = [&](const bytes& key) { return zero_filled(bytes(key.begin(), key.begin() + static_cast<long>(std::min<size_t>(8, key.size()))), 8); };
  auto triple_key = [&](const bytes& key) {
    const size_t n = key.size();
    // Takes up to eight bytes from the given offset. Past the key's end it finds fewer or none,
    // and zeros make up the rest.
    auto part = [&](size_t from) {
      bytes p;
      for (size_t k = from; k < from + 8 && k < n; ++k) p.push_back(key[k]);
      return zero_filled(p, 8);
    };
    bytes k1, k2, k3;
    // From 16 bytes on, the third part comes from the key's own bytes and zeros, not from the
    // first part. A 19-byte key gives three bytes and five zeros there; bytes after the 24th are
    // ignored.
    if (n >= 16) {
      k1 = part(0), k2 = part(8), k3 = part(16);
    } else if (n >= 8) {
      // From 8 to 15 bytes the first part serves again as the third. An 11-byte key has three
      // bytes and five zeros as its second part.
      k1 = part(0), k2 = part(8), k3 = k1;
    } else {
      // With three equal parts, encrypt-decrypt-encrypt comes down to single DES under that part.
      k1 = k2 = k3 = zero_filled(key, 8);
    }
    bytes all = k1;
    all.insert(all.end(), k2.begin(), k2.end());
    all.insert(all.end(), k3.begin(), k3.end());
    return all;
  };

  const struct {
    int mode;
    const char* cipher;
    // The flags say how the command is built: which key rule applies, whether a vector is passed,
    // and whether the input goes in without zero filling.
    bool triple, chained, stream;
  } modes[] = {
      {0, "-des-ecb", false, false, false},     {1, "-des-ecb", false, false, false},
      {2, "-des-cbc", false, true, false},      {3, "-des-cfb8", false, true, true},
      {5, "-des-ede3", true, false, false},     {6, "-des-ede3-cbc", true, true, false},
  };
  const size_t key_lengths[] = {0, 3, 8, 11, 16, 19, 24, 32};
  const size_t data_lengths[] = {1, 9, 16, 1001};
  for (const auto& m : modes) {
    for (size_t key_length : key_lengths) {
      for (size_t length : data_lengths) {
        SCOPED_TRACE(testing::Message() << "mode " << m.mode << " key " << key_length << " data " << length);
        const bytes key = rf_test::random_bytes(key_length, static_cast<uint32_t>(key_length * 7 + 1));
        const bytes data = rf_test::random_bytes(length, static_cast<uint32_t>(length * 11 + m.mode));
        const bytes tool_key = m.triple ? triple_key(key) : single_key(key);
        // With -nopad the tool adds nothing and refuses a partial last block, so block mode input
        // has to be filled beforehand.
        const std::string command = std::string("openssl enc ") + m.cipher + " -nopad -K " + rf_test::to_hex(tool_key) +
                                    (m.chained ? " -iv " + iv : std::string()) +
                                    " -provider legacy -provider default -in %IN -out %OUT";
        // Rounds up to whole blocks: 9 becomes (9 + 7) / 8 * 8 = 16, and 16 stays 16.
        const bytes input = m.stream ? data : zero_filled(data, (length + 7) / 8 * 8);
        bytes expected;
        ASSERT_TRUE(rf_test::tool_output(dir, command, input, &expected));
        // The library gets the unfilled data and has to add the same zeros itself to match the
        // tool.
        const bytes cipher = des(true, data, key, m.mode);
        ASSERT_EQ(rf_test::to_hex(cipher), rf_test::to_hex(expected));
        bytes plain;
        ASSERT_TRUE(rf_test::tool_output(dir, command + " -d", cipher, &plain));
        ASSERT_EQ(des(false, cipher, key, m.mode), plain);
      }
    }
  }
  // Weak and semi-weak keys are accepted, as the tool accepts them.
  for (const char* weak : {"0101010101010101", "fefefefefefefefe", "01fe01fe01fe01fe"}) {
    SCOPED_TRACE(weak);
    const bytes key = rf_test::from_hex(weak);
    // Three whole blocks, so no filling is needed.
    const bytes data = rf_test::random_bytes(24, 3);
    bytes expected;
    ASSERT_TRUE(rf_test::tool_output(dir, std::string("openssl enc -des-ecb -nopad -K ") + weak +
                                              " -provider legacy -provider default -in %IN -out %OUT",
                                     data, &expected));
    EXPECT_EQ(des(true, data, key, 0), expected);
  }
}

TEST_F(RfDes, VectorIsASettingOfTheChainingModesOnly) {
  // A 24-byte key with three different parts, so the triple modes do not collapse to single DES.
  const bytes key = rf_test::as_bytes("0123456789abcdefFEDCBA98");
  const bytes data = rf_test::random_bytes(40, 9);
  uint8_t builtin[8], current[8];
  RF_DesDefaultIv(builtin);
  RF_DesGetIv(current);
  EXPECT_EQ(std::memcmp(builtin, current, 8), 0);

  // Indexed by mode number, so seven slots are needed to reach mode 6. Slots 1 and 4 stay empty.
  bytes before[7];
  for (int mode : {0, 2, 3, 5, 6}) before[mode] = des(true, data, key, mode);
  const uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RF_DesSetIv(other);
  RF_DesGetIv(current);
  EXPECT_EQ(std::memcmp(other, current, 8), 0);
  // These modes encrypt each block on its own and never look at the vector.
  for (int mode : {0, 5}) EXPECT_EQ(des(true, data, key, mode), before[mode]) << mode;
  for (int mode : {2, 3, 6}) {
    const bytes changed = des(true, data, key, mode);
    EXPECT_NE(changed, before[mode]) << mode;
    bytes expected = data;
    expected.resize(RF_DesOutputSize(data.size(), mode), 0);
    // Decryption reads the current vector too, so text is only recovered while the setting is the
    // one it was encrypted under.
    EXPECT_EQ(des(false, changed, key, mode), expected) << mode;
  }
  RF_DesResetIv();
  for (int mode : {2, 3, 6}) EXPECT_EQ(des(true, data, key, mode), before[mode]) << mode;
}

// ---- String cipher ----------------------------------------------------------------------

bytes md5(const std::string& text) {
  // Starts with room for the largest digest and is then cut to the 16 bytes MD5 delivers.
  bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr), 1);
  digest.resize(size);
  return digest;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values
  // other than EOF.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string string_encrypt(const std::string& plain, const std::string& key) {
  // The encrypted size is exact, whereas the size used for decryption below is only an upper
  // bound.
  std::string out(RF_StringEncryptedSize(plain.size()), '?');
  const size_t n = RF_StringEncrypt(plain.data(), plain.size(), key.data(), key.size(), out.data());
  EXPECT_EQ(n, out.size());
  return out;
}

std::string string_decrypt(const std::string& cipher, const std::string& key) {
  std::string out(RF_StringDecryptedMaxSize(cipher.size()), '?');
  // A refused text returns length 0, so the tests see the same empty string for a refusal and for
  // an empty plain text.
  out.resize(RF_StringDecrypt(cipher.data(), cipher.size(), key.data(), key.size(), out.data()));
  return out;
}

std::string legacy_decrypt(const std::string& cipher) {
  std::string out(RF_StringDecryptedMaxSize(cipher.size()), '?');
  out.resize(RF_StringDecryptLegacy(cipher.data(), cipher.size(), out.data()));
  return out;
}

class RfStringCipher : public ::testing::Test {
 protected:
  void TearDown() override { RF_StringCipherResetPrefix(); }
};

TEST_F(RfStringCipher, EmptyTextGivesTheKeyCheckOnly) {
  // The last key holds a zero byte and a byte above 127: keys are counted, not zero-terminated,
  // and may have any byte value.
  for (const std::string& key : {std::string(), std::string("k"), std::string("fingerprint-key"), std::string("\0\xFF", 2)}) {
    const std::string cipher = string_encrypt("", key);
    // The head is the MD5 of prefix and key, written as 32 upper-case hex digits. With no plain
    // text nothing follows it.
    EXPECT_EQ(cipher, upper(rf_test::to_hex(md5("mwrx_" + key))));
    EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(string_decrypt(cipher, key), "");
  }
}

TEST_F(RfStringCipher, RoundTripsAndMatchesTheFormatThroughOutsideTools) {
  const std::string key = "seal-user-42";
  // Lengths 1, 2 and 3 give the three shapes of a final Base64 group. 3072 bytes fill exactly 4096
  // Base64 characters, and one byte more needs 4100.
  for (size_t length : {size_t{1}, size_t{2}, size_t{3}, size_t{100}, size_t{3072}, size_t{3073}, size_t{10000}}) {
    SCOPED_TRACE(length);
    const bytes random = rf_test::random_bytes(length, static_cast<uint32_t>(length));
    const std::string plain(random.begin(), random.end());
    const std::string cipher = string_encrypt(plain, key);
    ASSERT_EQ(string_decrypt(cipher, key), plain);

    // The round trip above has already been checked, so only the outside reading is left out where
    // a tool is missing.
    if (!rf_test::have_tool("openssl") || !rf_test::have_tool("base64")) continue;
    // Independent reading: head = hex(MD5), body = Base64 of RC4 under MD5.
    const bytes digest = md5("mwrx_" + key);
    ASSERT_EQ(cipher.substr(0, 32), upper(rf_test::to_hex(digest)));
    rf_test::temp_dir dir;
    ASSERT_TRUE(dir.ok());
    bytes body;
    ASSERT_TRUE(rf_test::tool_output(dir, "base64 -d < %IN > %OUT", rf_test::as_bytes(cipher.substr(32)), &body));
    bytes decrypted;
    // The RC4 key is the 16 raw digest bytes, not the hex text that stands in the head.
    ASSERT_TRUE(rf_test::tool_output(dir, "openssl enc -rc4 -K " + rf_test::to_hex(digest) +
                                              " -provider legacy -provider default -in %IN -out %OUT",
                                     body, &decrypted));
    ASSERT_EQ(decrypted, random);
  }
}

TEST_F(RfStringCipher, DecryptRejectsWhatDoesNotMatchTheKeyCheck) {
  const std::string key = "k1";
  const std::string cipher = string_encrypt("sample template", key);
  std::string lower_head = cipher;
  for (size_t k = 0; k < 32; ++k) lower_head[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_head[k])));
  ASSERT_NE(lower_head, cipher);  // the head has letters to lower

  EXPECT_EQ(string_decrypt(cipher, key), "sample template");
  // One character short of the 32-character head, so there is nothing complete to compare.
  EXPECT_EQ(string_decrypt(cipher.substr(0, 31), key), "");
  // The head is compared with case: lower-case digits of the same value are refused.
  EXPECT_EQ(string_decrypt(lower_head, key), "");
  EXPECT_EQ(string_decrypt(cipher, "k2"), "");
  EXPECT_EQ(string_decrypt("", key), "");
  // The body is read like any Base64 text: it stops at a foreign character.
  EXPECT_EQ(string_decrypt(cipher + "!garbage", key), "sample template");
}

TEST_F(RfStringCipher, PrefixIsASettingAndSeparatesTexts) {
  const std::string cipher = string_encrypt("abc", "key");
  // Exactly five characters without a terminator, which is why the length is given when the string
  // is built.
  char prefix[5];
  RF_StringCipherGetPrefix(prefix);
  EXPECT_EQ(std::string(prefix, 5), "mwrx_");

  // The prefix must be five printable ASCII characters. A refused call leaves the setting as it
  // was, as the read after these calls confirms.
  EXPECT_FALSE(RF_StringCipherSetPrefix("abcd", 4));
  EXPECT_FALSE(RF_StringCipherSetPrefix("abcdef", 6));
  EXPECT_FALSE(RF_StringCipherSetPrefix("ab\ncd", 5));
  EXPECT_FALSE(RF_StringCipherSetPrefix("ab\xC3\xA9", 5));
  EXPECT_FALSE(RF_StringCipherSetPrefix(nullptr, 5));
  RF_StringCipherGetPrefix(prefix);
  EXPECT_EQ(std::string(prefix, 5), "mwrx_");

  ASSERT_TRUE(RF_StringCipherSetPrefix("site1", 5));
  // The prefix goes into the digest, so a new one changes both the head and the RC4 key, and older
  // texts no longer match.
  EXPECT_EQ(string_decrypt(cipher, "key"), "");
  const std::string other = string_encrypt("abc", "key");
  EXPECT_EQ(other.substr(0, 32), upper(rf_test::to_hex(md5("site1key"))));
  EXPECT_EQ(string_decrypt(other, "key"), "abc");
  RF_StringCipherResetPrefix();
  EXPECT_EQ(string_decrypt(cipher, "key"), "abc");
  EXPECT_EQ(string_decrypt(other, "key"), "");
}

// Builds legacy texts the way the older writer did (from the format's text,
// with OpenSSL's MD5 and RC4 tool), and reads them back.
TEST_F(RfStringCipher, LegacyFormatIsRead) {
  // The first 16 characters are the salt. Without a body after them the result is empty, whether
  // or not they are hex digits.
  EXPECT_EQ(legacy_decrypt(""), "");
  EXPECT_EQ(legacy_decrypt("0123456789abcdef"), "");
  EXPECT_EQ(legacy_decrypt(std::string(16, 'x')), "");
  VL_REQUIRE_TOOL("openssl");
  rf_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  // First half of the hex digest of the four letters, without the underscore that the newer prefix
  // has.
  const std::string h = rf_test::to_hex(md5("mwrx")).substr(0, 16);
  for (const std::string& salt : {std::string("0123456789abcdef"), std::string("zzzzzzzzzzzzzzzz")}) {
    for (const std::string& plain : {std::string("a"), std::string("fingerprint minutiae 1 2 3"), std::string(5000, 'q')}) {
      SCOPED_TRACE(salt + " " + std::to_string(plain.size()));
      // The characters of the hex text serve as the key bytes themselves, so they are turned into
      // hex once more for the tool's -K option.
      const std::string key = rf_test::to_hex(md5(h + salt)).substr(0, 16);  // 16 ASCII bytes
      bytes body;
      ASSERT_TRUE(rf_test::tool_output(dir, "openssl enc -rc4 -K " + rf_test::to_hex(rf_test::as_bytes(key)) +
                                                " -provider legacy -provider default -in %IN -out %OUT",
                                       rf_test::as_bytes(plain), &body));
      std::string text(RF_Base64EncodedSize(body.size()), '?');
      RF_Base64Encode(body.data(), body.size(), text.data());
      // The text is just salt and Base64 body. It carries no key check, and the reader takes no
      // key because the salt and a fixed text yield it.
      EXPECT_EQ(legacy_decrypt(salt + text), plain);
    }
  }
}

}  // namespace
