#include "reader/modules/JavaScript/js_globals.h"

#include <cstring>

#include "engine/base/rf_cipher.h"

namespace {

std::string Trim(const std::string& name) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = name.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = name.find_last_not_of(blanks);
  return name.substr(first, last - first + 1);
}

// Little-endian reads that never pass the end: every field is checked
// against the bytes left, with 64-bit offsets so that no length sum wraps.
class Reader {
 public:
  Reader(const uint8_t* data, uint64_t length) : data_(data), length_(length) {}
  bool Has(uint64_t count) const { return count <= length_ - offset_; }
  uint64_t Offset() const { return offset_; }
  uint32_t U16() {
    uint32_t v = data_[offset_] | uint32_t(data_[offset_ + 1]) << 8;
    offset_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data_[offset_ + i];
    offset_ += 4;
    return v;
  }
  double F64() {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data_[offset_ + i];
    offset_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Bytes(uint64_t count) {
    std::string out(reinterpret_cast<const char*>(data_ + offset_), static_cast<size_t>(count));
    offset_ += count;
    return out;
  }

 private:
  const uint8_t* data_;
  uint64_t length_;
  uint64_t offset_ = 0;
};

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutF64(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

}  // namespace

CJS_PersistentGlobals::CJS_PersistentGlobals(CJS_GlobalStorage* storage, std::vector<uint8_t> key)
    : storage_(storage), key_(std::move(key)) {
  if (!storage_) return;
  bool nothing = true;
  const uint8_t* data = nullptr;
  size_t length = 0;
  storage_->Read(nothing, data, length);
  if (!nothing && length != 0 && data) {
    Load(data, length);
    storage_->Release();
  }
}

CJS_GlobalVariable* CJS_PersistentGlobals::Find(const std::string& name) {
  const std::string key = Trim(name);
  for (auto& variable : variables_)
    if (variable->name == key) return variable.get();
  return nullptr;
}

CJS_GlobalVariable* CJS_PersistentGlobals::Slot(const std::string& name) {
  const std::string key = Trim(name);
  if (key.empty()) return nullptr;
  if (CJS_GlobalVariable* found = Find(key)) return found;
  variables_.push_back(std::make_unique<CJS_GlobalVariable>());
  variables_.back()->name = key;
  return variables_.back().get();
}

void CJS_PersistentGlobals::SetNumber(const std::string& name, double value) {
  if (CJS_GlobalVariable* v = Slot(name)) {
    v->kind = CJS_GlobalVariable::kNumber;
    v->number = value;
  }
}

void CJS_PersistentGlobals::SetBoolean(const std::string& name, bool value) {
  if (CJS_GlobalVariable* v = Slot(name)) {
    v->kind = CJS_GlobalVariable::kBoolean;
    v->boolean = value;
  }
}

void CJS_PersistentGlobals::SetText(const std::string& name, const std::string& value) {
  if (CJS_GlobalVariable* v = Slot(name)) {
    v->kind = CJS_GlobalVariable::kText;
    v->text = value;
  }
}

void CJS_PersistentGlobals::SetNull(const std::string& name) {
  if (CJS_GlobalVariable* v = Slot(name)) v->kind = CJS_GlobalVariable::kNull;
}

void CJS_PersistentGlobals::SetPersistent(const std::string& name) {
  if (CJS_GlobalVariable* v = Find(name)) v->persistent = true;
}

bool CJS_PersistentGlobals::Load(const uint8_t* data, size_t length) {
  if (!data || length < kHeaderSize) return false;
  std::vector<uint8_t> blob(data, data + length);
  vl_rc4_crypt(blob.data(), blob.size(), key_.data(), key_.size());
  Reader in(blob.data(), blob.size());
  const uint32_t magic = in.U16();
  const uint32_t version = in.U16();
  const uint32_t count = in.U32();
  const uint64_t payload = in.U32();
  if (magic != kMagic || version > 2 || uint64_t(length) != payload + kHeaderSize) return false;
  // Every field of a record is checked before it is read; a record cut
  // short ends the load with what was read so far.
  for (uint32_t read = 0; read < count && in.Has(4); ++read) {
    const uint64_t nameLength = in.U32();
    if (!in.Has(nameLength)) return true;
    const std::string name = in.Bytes(nameLength);
    if (!in.Has(2)) return true;
    const uint32_t kind = in.U16();
    switch (kind) {
      case CJS_GlobalVariable::kNumber:
        if (version == 1) {
          if (!in.Has(4)) return true;
          SetNumber(name, static_cast<double>(in.U32()));
        } else {
          if (!in.Has(8)) return true;
          SetNumber(name, in.F64());
        }
        break;
      case CJS_GlobalVariable::kBoolean:
        if (!in.Has(2)) return true;
        SetBoolean(name, in.U16() == 1);
        break;
      case CJS_GlobalVariable::kText: {
        if (!in.Has(4)) return true;
        const uint64_t textLength = in.U32();
        // A text running past the end is not stored; reading goes on after
        // its length field.
        if (in.Has(textLength)) SetText(name, in.Bytes(textLength));
        break;
      }
      case CJS_GlobalVariable::kNull:
        SetNull(name);
        break;
      default:
        return false;
    }
    SetPersistent(name);
  }
  return true;
}

std::vector<uint8_t> CJS_PersistentGlobals::BuildBlob() const {
  std::vector<uint8_t> payload;
  uint32_t count = 0;
  for (const auto& variable : variables_) {
    if (!variable->persistent || variable->kind == CJS_GlobalVariable::kObject || variable->kind > 4) continue;
    std::vector<uint8_t> record;
    PutU32(record, static_cast<uint32_t>(variable->name.size()));
    record.insert(record.end(), variable->name.begin(), variable->name.end());
    PutU16(record, variable->kind);
    switch (variable->kind) {
      case CJS_GlobalVariable::kNumber:
        PutF64(record, variable->number);
        break;
      case CJS_GlobalVariable::kBoolean:
        PutU16(record, variable->boolean ? 1 : 0);
        break;
      case CJS_GlobalVariable::kText:
        PutU32(record, static_cast<uint32_t>(variable->text.size()));
        record.insert(record.end(), variable->text.begin(), variable->text.end());
        break;
      default:
        break;
    }
    // The first record that does not fit ends the writing.
    if (payload.size() + record.size() > kMaxPayload) break;
    payload.insert(payload.end(), record.begin(), record.end());
    ++count;
  }
  std::vector<uint8_t> blob;
  blob.reserve(kHeaderSize + payload.size());
  PutU16(blob, kMagic);
  PutU16(blob, 2);
  PutU32(blob, count);
  PutU32(blob, static_cast<uint32_t>(payload.size()));
  blob.insert(blob.end(), payload.begin(), payload.end());
  vl_rc4_crypt(blob.data(), blob.size(), key_.data(), key_.size());
  return blob;
}

bool CJS_PersistentGlobals::Save() {
  if (!storage_) return false;
  std::vector<uint8_t> blob = BuildBlob();
  return storage_->Write(blob.data(), blob.size());
}
