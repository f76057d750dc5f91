// The persistent globals store and its blob.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/base/rf_cipher.h"
#include "reader/modules/JavaScript/js_globals.h"

namespace {

std::vector<uint8_t> TestKey() {
  std::vector<uint8_t> key(100);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(255 - i);
  return key;
}

std::vector<uint8_t> Decipher(std::vector<uint8_t> blob) {
  std::vector<uint8_t> key = TestKey();
  vl_rc4_crypt(blob.data(), blob.size(), key.data(), key.size());
  return blob;
}

std::vector<uint8_t> Encipher(std::vector<uint8_t> plain) { return Decipher(std::move(plain)); }

class MemoryStorage : public CJS_GlobalStorage {
 public:
  bool Write(const uint8_t* data, size_t length) override {
    stored.assign(data, data + length);
    return true;
  }
  void Read(bool& nothing, const uint8_t*& data, size_t& length) override {
    nothing = stored.empty();
    data = stored.data();
    length = stored.size();
  }
  void Release() override { ++releases; }
  std::vector<uint8_t> stored;
  int releases = 0;
};

// An exact-size heap copy of an enciphered blob, so that ASan sees any
// read past its end.
bool LoadExact(const std::vector<uint8_t>& plain) {
  const std::vector<uint8_t> sealed = Encipher(plain);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[sealed.size()]);
  std::memcpy(exact.get(), sealed.data(), sealed.size());
  CJS_PersistentGlobals store(nullptr, TestKey());
  return store.Load(exact.get(), sealed.size());
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(PersistentGlobals, BlobOfTwoPersistentVariables) {
  MemoryStorage storage;
  CJS_PersistentGlobals store(&storage, TestKey());
  store.SetNumber("b", 3.5);
  store.SetBoolean(" a ", true);
  store.SetText("transient", "x");
  store.SetPersistent("b");
  store.SetPersistent("a");
  ASSERT_TRUE(store.Save());
  const std::vector<uint8_t> plain = Decipher(storage.stored);
  // Header: magic, version 2, count 2, payload length.
  ASSERT_GE(plain.size(), 12u);
  EXPECT_EQ(plain[0], 0x46);
  EXPECT_EQ(plain[1], 0x58);
  EXPECT_EQ(plain[2] | plain[3] << 8, 2);
  EXPECT_EQ(U32(plain, 4), 2u);
  EXPECT_EQ(U32(plain, 8), plain.size() - 12);
  // "b": name length 1, "b", kind 0, the double 3.5.
  EXPECT_EQ(U32(plain, 12), 1u);
  EXPECT_EQ(plain[16], 'b');
  EXPECT_EQ(plain[17] | plain[18] << 8, 0);
  double number;
  std::memcpy(&number, &plain[19], 8);
  EXPECT_EQ(number, 3.5);
  // "a" (trimmed): kind 1 and the 2-byte value 1.
  EXPECT_EQ(U32(plain, 27), 1u);
  EXPECT_EQ(plain[31], 'a');
  EXPECT_EQ(plain[32] | plain[33] << 8, 1);
  EXPECT_EQ(plain[34] | plain[35] << 8, 1);
  EXPECT_EQ(plain.size(), 36u);
  // A new store reads it back through the storage.
  CJS_PersistentGlobals again(&storage, TestKey());
  EXPECT_EQ(storage.releases, 1);
  ASSERT_NE(again.Find("a"), nullptr);
  EXPECT_TRUE(again.Find("a")->boolean);
  EXPECT_TRUE(again.Find("a")->persistent);
  EXPECT_EQ(again.Find("b")->number, 3.5);
  EXPECT_EQ(again.Find("transient"), nullptr);
  // Without a storage nothing is saved.
  CJS_PersistentGlobals detached(nullptr, TestKey());
  EXPECT_FALSE(detached.Save());
}

TEST(PersistentGlobals, LoadRules) {
  // Version 1 numbers are 32-bit integers.
  std::vector<uint8_t> v1 = {0x46, 0x58, 1, 0, 1, 0, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 7, 0, 0, 0};
  CJS_PersistentGlobals store(nullptr, TestKey());
  ASSERT_TRUE(store.Load(Encipher(v1).data(), v1.size()));
  ASSERT_NE(store.Find("x"), nullptr);
  EXPECT_EQ(store.Find("x")->number, 7);
  // 11 bytes, or a payload length that does not match, load nothing.
  CJS_PersistentGlobals empty(nullptr, TestKey());
  std::vector<uint8_t> short11(v1.begin(), v1.begin() + 11);
  EXPECT_FALSE(empty.Load(Encipher(short11).data(), short11.size()));
  std::vector<uint8_t> wrong = v1;
  wrong[8] = 12;
  EXPECT_FALSE(empty.Load(Encipher(wrong).data(), wrong.size()));
  EXPECT_TRUE(empty.Variables().empty());
  // An unknown kind stops with false; what came before stays.
  std::vector<uint8_t> bad = {0x46, 0x58, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'n', 4, 0,
                              1, 0, 0, 0, 'k', 9, 0};
  bad[8] = static_cast<uint8_t>(bad.size() - 12);
  EXPECT_FALSE(empty.Load(Encipher(bad).data(), bad.size()));
  ASSERT_NE(empty.Find("n"), nullptr);
  EXPECT_EQ(empty.Find("n")->kind, CJS_GlobalVariable::kNull);
}

TEST(PersistentGlobals, WritingStopsAtThePayloadLimitAndSkipsObjects) {
  MemoryStorage storage;
  CJS_PersistentGlobals store(&storage, TestKey());
  CJS_GlobalVariable* object = nullptr;
  store.SetNumber("object", 1);
  object = store.Find("object");
  object->kind = CJS_GlobalVariable::kObject;
  store.SetPersistent("object");
  // Records of 4 + 2 + 2 + 4 + 1000 = 1012 bytes: four fit in 4088, the
  // fifth does not, and the small one after it is not written either.
  for (int i = 0; i < 5; ++i) {
    const std::string name = "t" + std::to_string(i);
    store.SetText(name, std::string(1000, 'x'));
    store.SetPersistent(name);
  }
  store.SetNumber("small", 1);
  store.SetPersistent("small");
  ASSERT_TRUE(store.Save());
  const std::vector<uint8_t> plain = Decipher(storage.stored);
  EXPECT_EQ(U32(plain, 4), 4u);
  EXPECT_EQ(U32(plain, 8), 4u * 1012);
  EXPECT_LE(plain.size(), 12u + CJS_PersistentGlobals::kMaxPayload);
}

TEST(PersistentGlobals, TruncatedAndRandomBlobsStayInsideTheBuffer) {
  MemoryStorage storage;
  CJS_PersistentGlobals source(&storage, TestKey());
  source.SetNumber("number", 2.25);
  source.SetBoolean("flag", true);
  source.SetText("text", "a longer value");
  source.SetNull("none");
  for (const char* name : {"number", "flag", "text", "none"}) source.SetPersistent(name);
  ASSERT_TRUE(source.Save());
  const std::vector<uint8_t> plain = Decipher(storage.stored);
  // Every cut, with the header's length made to match so that the record
  // reader meets the short field (mended: fields were read past the end).
  for (size_t cut = 12; cut <= plain.size(); ++cut) {
    std::vector<uint8_t> part(plain.begin(), plain.begin() + static_cast<long>(cut));
    const uint32_t payload = static_cast<uint32_t>(cut - 12);
    for (int i = 0; i < 4; ++i) part[8 + i] = uint8_t(payload >> (8 * i));
    EXPECT_TRUE(LoadExact(part)) << cut;
  }
  std::mt19937 random(1234);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> noise(12 + random() % 64);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    noise[0] = 0x46;
    noise[1] = 0x58;
    noise[2] = static_cast<uint8_t>(random() % 3);
    noise[3] = 0;
    const uint32_t payload = static_cast<uint32_t>(noise.size() - 12);
    for (int i = 0; i < 4; ++i) noise[8 + i] = uint8_t(payload >> (8 * i));
    LoadExact(noise);
  }
}

}  // namespace
