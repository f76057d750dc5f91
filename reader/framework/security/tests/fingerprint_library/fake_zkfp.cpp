// A reader library for the loader tests: the nine calls of the fingerprint
// SDK over one scripted finger. The image is 5 x 3 with pixel (x, y) =
// 10 * y + x; the template is "L" and 20 bytes; two templates match when
// their first bytes agree.
#include <cstring>

namespace {
int device = 1;
int cache = 2;
bool initialised = false;
}  // namespace

extern "C" {
int ZKFPM_Init() {
  initialised = true;
  return 0;
}
void* ZKFPM_OpenDevice(int index) { return initialised && index == 0 ? &device : nullptr; }
int ZKFPM_GetParameters(void* handle, int code, unsigned char* value, unsigned int* size) {
  if (handle != &device || !value || !size || *size < 4) return -1;
  const int v = code == 1 ? 5 : code == 2 ? 3 : 0;
  std::memcpy(value, &v, 4);
  *size = 4;
  return 0;
}
void* ZKFPM_DBInit() { return &cache; }
int ZKFPM_AcquireFingerprint(void* handle, unsigned char* image, unsigned int size, unsigned char* templ,
                             unsigned int* length) {
  if (handle != &device || size < 15 || !templ || !length || *length < 20) return -1;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image[y * 5 + x] = static_cast<unsigned char>(10 * y + x);
  std::memset(templ, 'L', 20);
  *length = 20;
  return 0;
}
int ZKFPM_DBMatch(void* db, unsigned char* t1, unsigned int l1, unsigned char* t2, unsigned int l2) {
  return db == &cache && l1 && l2 && t1[0] == t2[0] ? 80 : 0;
}
int ZKFPM_DBMerge(void* db, unsigned char* t1, unsigned char*, unsigned char*, unsigned char* out, unsigned int* length) {
  if (db != &cache || !out || !length || *length < 20) return -1;
  std::memcpy(out, t1, 20);
  *length = 20;
  return 0;
}
int ZKFPM_CloseDevice(void*) { return 0; }
int ZKFPM_Terminate() {
  initialised = false;
  return 0;
}
}
