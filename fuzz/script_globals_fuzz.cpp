// Persistent script globals: the input is a deciphered blob; it is
// enciphered with a test key and loaded, then the store's own blob must
// load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/rf_cipher.h"
#include "reader/modules/JavaScript/js_globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::vector<uint8_t> key(100);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> blob(data, data + size);
  vl_rc4_crypt(blob.data(), blob.size(), key.data(), key.size());
  CJS_PersistentGlobals store(nullptr, key);
  store.Load(blob.data(), blob.size());
  const std::vector<uint8_t> again = store.BuildBlob();
  CJS_PersistentGlobals copy(nullptr, key);
  if (!copy.Load(again.data(), again.size())) std::abort();
  return 0;
}
