// The process-wide store behind the script object `global`: named values
// shared by every runtime, and the reader and writer of the blob that holds
// the persistent ones for a storage.
//
// The blob is enciphered with RC4 under a 100-byte key that the caller
// supplies from the build's settings. That is obfuscation, not protection:
// scripts must not keep secrets (passwords, tokens, patient data) in
// persistent globals. No storage is attached in this system, so values live
// only as long as the process.
//
// Qt- and V8-free; GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CJS_GlobalVariable {
  enum : uint8_t { kNumber = 0, kBoolean = 1, kText = 2, kObject = 3, kNull = 4 };
  uint8_t kind = kNumber;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<std::unique_ptr<CJS_GlobalVariable>> properties;  // kind 3
  std::string name;
  bool persistent = false;
};

// Where a store's blob would be kept. Operations in order: destructor,
// write, read, release.
class CJS_GlobalStorage {
 public:
  virtual ~CJS_GlobalStorage() = default;
  virtual bool Write(const uint8_t* data, size_t length) = 0;
  // nothing: true when there is nothing to read.
  virtual void Read(bool& nothing, const uint8_t*& data, size_t& length) = 0;
  // Frees the buffer handed out by the last Read.
  virtual void Release() = 0;
};

class CJS_PersistentGlobals {
 public:
  static constexpr uint16_t kMagic = 0x5846;
  static constexpr size_t kHeaderSize = 12;
  static constexpr size_t kMaxPayload = 4088;

  // With a storage, its blob is read and loaded at once.
  CJS_PersistentGlobals(CJS_GlobalStorage* storage, std::vector<uint8_t> key);
  ~CJS_PersistentGlobals() = default;
  CJS_PersistentGlobals(const CJS_PersistentGlobals&) = delete;
  CJS_PersistentGlobals& operator=(const CJS_PersistentGlobals&) = delete;

  void SetNumber(const std::string& name, double value);
  void SetBoolean(const std::string& name, bool value);
  void SetText(const std::string& name, const std::string& value);
  void SetNull(const std::string& name);
  CJS_GlobalVariable* Find(const std::string& name);
  void SetPersistent(const std::string& name);
  const std::vector<std::unique_ptr<CJS_GlobalVariable>>& Variables() const { return variables_; }

  // Parses an enciphered blob (a copy is deciphered; the caller's bytes
  // stay as they are).
  bool Load(const uint8_t* data, size_t length);
  // The enciphered blob of the persistent variables.
  std::vector<uint8_t> BuildBlob() const;
  // Hands the blob to the storage; false without one.
  bool Save();

 private:
  CJS_GlobalVariable* Slot(const std::string& name);

  CJS_GlobalStorage* storage_;
  std::vector<uint8_t> key_;
  std::vector<std::unique_ptr<CJS_GlobalVariable>> variables_;
};
