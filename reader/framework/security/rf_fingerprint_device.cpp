/*
 * Loads a fingerprint reader library at run time, keeps the device the process shares, plays a
 * scripted reader for tests, and drives whichever device it is given through a session.
 * RF_GetFingerprintDevice prefers an installed device and otherwise uses the library named in the
 * settings. A session holds its device by shared pointer, so a loaded library stays mapped while
 * the session lives. Pass brings the device up and fills image and template; Match and Merge then
 * work on the cache that Pass created. The shared pointers and the simulated device are guarded by
 * mutexes, while a session has no lock of its own.
 */
#include "reader/framework/security/rf_fingerprint_device.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cstring>

namespace {

// The nine calls as the reader library exports them (C linkage, the SDK's
// argument order).
using InitFn = int (*)();
using OpenDeviceFn = void* (*)(int);
using GetParametersFn = int (*)(void*, int, unsigned char*, unsigned int*);
using DBInitFn = void* (*)();
using AcquireFn = int (*)(void*, unsigned char*, unsigned int, unsigned char*, unsigned int*);
using DBMatchFn = int (*)(void*, unsigned char*, unsigned int, unsigned char*, unsigned int);
using DBMergeFn = int (*)(void*, unsigned char*, unsigned char*, unsigned char*, unsigned char*, unsigned int*);
using CloseDeviceFn = int (*)(void*);
using TerminateFn = int (*)();

// Forwards each call unchecked through a function pointer into the module. The pointers start as
// null, so no call may be made before Resolve has returned true.
class LibraryDevice : public RF_FingerprintDevice {
 public:
  // Every session holds the device, so nobody is inside a call when it goes.
  explicit LibraryDevice(void* module) : module_(module) {}
  // Unloading the module invalidates all nine pointers and any code still running in it.
  ~LibraryDevice() override { dlclose(module_); }
  // A copy would hold the same module handle and close it a second time.
  LibraryDevice(const LibraryDevice&) = delete;
  LibraryDevice& operator=(const LibraryDevice&) = delete;

  // Stops at the first missing name and leaves the later pointers null, so after false the object
  // is fit only for destruction.
  bool Resolve() {
    return Get(init_, "ZKFPM_Init") && Get(open_, "ZKFPM_OpenDevice") && Get(parameters_, "ZKFPM_GetParameters") &&
           Get(dbInit_, "ZKFPM_DBInit") && Get(acquire_, "ZKFPM_AcquireFingerprint") &&
           Get(match_, "ZKFPM_DBMatch") && Get(merge_, "ZKFPM_DBMerge") && Get(close_, "ZKFPM_CloseDevice") &&
           Get(terminate_, "ZKFPM_Terminate");
  }

  int Init() override { return init_(); }
  void* OpenDevice(int index) override { return open_(index); }
  int GetParameters(void* device, int code, unsigned char* value, unsigned int* size) override {
    return parameters_(device, code, value, size);
  }
  void* DBInit() override { return dbInit_(); }
  int AcquireFingerprint(void* device, unsigned char* image, unsigned int imageSize, unsigned char* templ,
                         unsigned int* templLength) override {
    return acquire_(device, image, imageSize, templ, templLength);
  }
  int DBMatch(void* cache, unsigned char* t1, unsigned int l1, unsigned char* t2, unsigned int l2) override {
    return match_(cache, t1, l1, t2, l2);
  }
  int DBMerge(void* cache, unsigned char* t1, unsigned char* t2, unsigned char* t3, unsigned char* merged,
              unsigned int* length) override {
    return merge_(cache, t1, t2, t3, merged, length);
  }
  int CloseDevice(void* device) override { return close_(device); }
  int Terminate() override { return terminate_(); }

 private:
  template <typename Fn>
  bool Get(Fn& fn, const char* name) {
    // dlsym returns an untyped address and the cast checks nothing: a signature that differs from
    // the library's shows up only as a bad call at run time.
    fn = reinterpret_cast<Fn>(dlsym(module_, name));
    return fn != nullptr;
  }

  void* module_ = nullptr;
  InitFn init_ = nullptr;
  OpenDeviceFn open_ = nullptr;
  GetParametersFn parameters_ = nullptr;
  DBInitFn dbInit_ = nullptr;
  AcquireFn acquire_ = nullptr;
  DBMatchFn match_ = nullptr;
  DBMergeFn merge_ = nullptr;
  CloseDeviceFn close_ = nullptr;
  TerminateFn terminate_ = nullptr;
};

// Guards g_installed and g_library; it is not held while the library loads.
std::mutex g_deviceMutex;
std::shared_ptr<RF_FingerprintDevice> g_installed;
std::shared_ptr<RF_FingerprintDevice> g_library;
std::once_flag g_libraryOnce;

// Lets callers pass null when they do not want the reason.
void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

// Refuses a bad path before anything is loaded, because loading already runs the library's
// initialisers. `error` is written on failure only, so its content says nothing after a success.
std::unique_ptr<RF_FingerprintDevice> RF_OpenFingerprintLibrary(const QString& configured, QString* error) {
  QString path = configured.trimmed();
  if (path.isEmpty()) {
    SetError(error, QStringLiteral("no fingerprint library configured"));
    return nullptr;
  }
  if (!QDir::isAbsolutePath(path)) {
    // A bare file name means the program's folder; a relative path or a name
    // left to the loader's search path could load a library planted elsewhere.
    if (path.contains(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) || !QCoreApplication::instance()) {
      SetError(error, QStringLiteral("the fingerprint library must be an absolute path or a file of the program folder"));
      return nullptr;
    }
    // "reader.so" becomes "<program folder>/reader.so", while "sub/reader.so" was refused above.
    // The folder is known only once the application object exists, hence the instance test.
    path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
  }
  const QFileInfo info(path);
  // Turns away a missing file and also a directory, with a clearer message than the loader would
  // give.
  if (!info.isFile()) {
    SetError(error, QStringLiteral("fingerprint library not found: ") + path);
    return nullptr;
  }
  // The absolute name contains a slash, so dlopen takes it as a path and does not search. RTLD_NOW
  // makes unresolved symbols fail here instead of in the middle of a capture; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded later.
  void* module = dlopen(QFile::encodeName(info.absoluteFilePath()).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror describes the latest loader failure and is cleared by reading, so it is read once,
    // before any other loader call.
    SetError(error, QStringLiteral("fingerprint library does not load: ") + QString::fromLocal8Bit(dlerror()));
    return nullptr;
  }
  // From here the device owns the module and closes it on every path.
  auto device = std::make_unique<LibraryDevice>(module);
  if (!device->Resolve()) {
    SetError(error, QStringLiteral("fingerprint library lacks a call: ") + path);
    return nullptr;
  }
  return device;
}

// The first lock ends with its block before call_once, since the loading lambda takes the same
// non-recursive mutex and would deadlock otherwise.
std::shared_ptr<RF_FingerprintDevice> RF_GetFingerprintDevice() {
  {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // With a device installed, neither the setting nor the library is touched.
    if (g_installed) return g_installed;
  }
  // Loaded once, whichever monitor asks first.
  std::call_once(g_libraryOnce, [] {
    // Read a single time: a failed load leaves g_library null for the rest of the process, and a
    // later change of the setting has no effect until restart.
    const QString configured = QSettings().value(QStringLiteral("fingerprint_library")).toString();
    std::unique_ptr<RF_FingerprintDevice> device = RF_OpenFingerprintLibrary(configured);
    // Locked only for the assignment, so a slow load does not hold up threads that install a
    // device.
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_library = std::move(device);
  });
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  // Looks at g_installed again, because another thread may have installed a device during the
  // load.
  return g_installed ? g_installed : g_library;
}

// Affects later RF_GetFingerprintDevice calls only; a session already running keeps the device it
// was built with.
void RF_SetFingerprintDevice(std::shared_ptr<RF_FingerprintDevice> device) {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  g_installed = std::move(device);
}

// ---------------------------------------------------------------- simulated

void RF_SimulatedFingerprintDevice::Note() {
  // The callers hold the mutex, which is not recursive, so this must not lock. The flag is sticky:
  // a later Init clears `terminated` but not the record of the stray call.
  if (terminated) callAfterTerminate = true;
}

int RF_SimulatedFingerprintDevice::Init() {
  std::lock_guard<std::mutex> lock(mutex);
  ++initCalls;
  // A failed Init still counts as a call but leaves `terminated` as it was, so calls that follow
  // are still noted.
  if (!initWorks) return -1;
  terminated = false;
  return 0;
}

void* RF_SimulatedFingerprintDevice::OpenDevice(int index) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  ++openCalls;
  return deviceAttached && index == 0 ? &device_ : nullptr;
}

int RF_SimulatedFingerprintDevice::GetParameters(void* device, int code, unsigned char* value, unsigned int* size) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  // Also refuses handles other than the one OpenDevice gives out, which exposes a session that
  // mixes up its handles.
  if (device != &device_ || !value || !size || *size < 4) return -1;
  const int32_t v = code == 1 ? width : code == 2 ? height : 0;
  std::memcpy(value, &v, 4);
  *size = 4;
  return 0;
}

void* RF_SimulatedFingerprintDevice::DBInit() {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  return cacheWorks ? &cache_ : nullptr;
}

int RF_SimulatedFingerprintDevice::AcquireFingerprint(void* device, unsigned char* image, unsigned int imageSize,
                                                      unsigned char* templ, unsigned int* templLength) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  // An empty script gives a code that is neither 0 nor RF_FINGER_FAKE, which the session takes as
  // no finger and does not report.
  if (device != &device_ || captures_.empty()) return -8;
  // Copied before the pop, which destroys the queue's element. The entry is used up even when the
  // call then fails on its buffers.
  const Capture capture = captures_.front();
  captures_.pop_front();
  if (capture.fake) return RF_FINGER_FAKE;
  // The reader writes width x height bytes, rows without padding.
  const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!image || imageSize < needed || !templ || !templLength) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image[static_cast<size_t>(y) * width + x] =
          capture.image.isNull() ? 128 : capture.image.constScanLine(y)[x];
  // The copy is bounded by the caller's buffer, whatever length is claimed afterwards. With
  // reportedTemplateLength 5000 the bytes stay inside the buffer, and the session has to reject
  // the claim.
  const size_t length = std::min<size_t>(capture.templ.size(), *templLength);
  std::memcpy(templ, capture.templ.data(), length);
  *templLength = reportedTemplateLength ? reportedTemplateLength : static_cast<unsigned>(length);
  return 0;
}

int RF_SimulatedFingerprintDevice::DBMatch(void* cache, unsigned char* t1, unsigned int l1, unsigned char* t2,
                                           unsigned int l2) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  ++matchCalls;
  if (cache != &cache_ || !t1 || !t2 || !l1 || !l2) return -1;
  const char a = static_cast<char>(t1[0]), b = static_cast<char>(t2[0]);
  // The pair counts in either order, and the entry added first wins if a pair was scored twice.
  for (const auto& [pair, score] : scores_)
    if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a)) return score;
  return a == b ? 100 : 0;
}

int RF_SimulatedFingerprintDevice::DBMerge(void* cache, unsigned char* t1, unsigned char* t2, unsigned char* t3,
                                           unsigned char* merged, unsigned int* length) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  if (cache != &cache_ || !merged || !length || !t1 || !t2 || !t3) return -1;
  // The finger's id first, then the three sources' next bytes in turn.
  const unsigned size = std::min(*length, 3u * 21u + 1u);
  merged[0] = t1[0];
  for (unsigned i = 1; i < size; ++i) {
    // Byte 1 comes from t1[1], byte 2 from t2[1], byte 3 from t3[1], byte 4 from t1[2]. At the
    // full 64 bytes the last one is t3[21], so each source must have at least 22 readable bytes.
    const unsigned char* source = (i % 3 == 1) ? t1 : (i % 3 == 2) ? t2 : t3;
    merged[i] = source[1 + (i - 1) / 3];
  }
  *length = size;
  return 0;
}

int RF_SimulatedFingerprintDevice::CloseDevice(void*) {
  std::lock_guard<std::mutex> lock(mutex);
  Note();
  return 0;
}

int RF_SimulatedFingerprintDevice::Terminate() {
  std::lock_guard<std::mutex> lock(mutex);
  // Noted before the flag is set: the first Terminate is not a stray call, a second one without an
  // Init between them is.
  Note();
  ++terminateCalls;
  terminated = true;
  return 0;
}

void RF_SimulatedFingerprintDevice::Push(const Capture& capture) {
  std::lock_guard<std::mutex> lock(mutex);
  captures_.push_back(capture);
}

void RF_SimulatedFingerprintDevice::SetScore(char finger1, char finger2, int score) {
  std::lock_guard<std::mutex> lock(mutex);
  scores_.push_back({{finger1, finger2}, score});
}

std::string RF_SimulatedFingerprintDevice::Template(char finger, size_t length) {
  std::string templ(length, '\0');
  templ[0] = finger;
  // The filler depends on the finger as well as the position: Template('A') starts "Aubi", since
  // (7 + 65) % 26 = 20 gives 'u'. It repeats every 26 bytes.
  for (size_t i = 1; i < length; ++i) templ[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(finger)) % 26);
  return templ;
}

// ------------------------------------------------------------------ session

RF_FingerprintSession::RF_FingerprintSession(std::shared_ptr<RF_FingerprintDevice> device)
    : device_(std::move(device)) {}

RF_FingerprintSession::~RF_FingerprintSession() { Close(); }

// Each stage is kept in a member once reached, so a failed pass is resumed at the failed stage by
// the next one. `capture` is written only when the result is true.
bool RF_FingerprintSession::Pass(const std::function<void(Event)>& report, Capture& capture) {
  if (closed_) return false;
  if (!engineReady_) {
    if (!device_ || device_->Init() != 0) {
      report(kEngineFailed);
      return false;
    }
    engineReady_ = true;
    report(kEngineReady);
  }
  if (!handle_) {
    handle_ = device_->OpenDevice(0);
    if (!handle_) {
      report(kDeviceFailed);
      return false;
    }
    int32_t width = 0, height = 0;
    unsigned char value[4] = {};
    unsigned int size = 4;
    // A failed query leaves the size at 0, which the range test below turns into a device failure.
    if (device_->GetParameters(handle_, 1, value, &size) == 0) std::memcpy(&width, value, 4);
    // The call may have changed both size and value, so they are reset before the height is read.
    size = 4;
    std::memset(value, 0, 4);
    if (device_->GetParameters(handle_, 2, value, &size) == 0) std::memcpy(&height, value, 4);
    // No image to take: a device fault, tried again later.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
      // Closing and clearing the handle makes the next pass open the device afresh and ask for its
      // size again.
      device_->CloseDevice(handle_);
      handle_ = nullptr;
      report(kDeviceFailed);
      return false;
    }
    width_ = width;
    height_ = height;
    report(kDeviceReady);
  }
  // A failure here keeps the device open, and the next pass retries only the cache.
  if (!cache_) {
    cache_ = device_->DBInit();
    if (!cache_) {
      report(kCacheFailed);
      return false;
    }
  }
  // The reader writes width x height bytes without row padding: a buffer of
  // exactly that, copied row by row into the padded image.
  std::vector<unsigned char> pixels(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  unsigned char templ[RF_FINGER_TEMPLATE_MAX] = {};
  // In: the room in `templ`; out: the template's length.
  unsigned int length = RF_FINGER_TEMPLATE_MAX;
  const int result = device_->AcquireFingerprint(handle_, pixels.data(), static_cast<unsigned>(pixels.size()), templ,
                                                 &length);
  if (result == RF_FINGER_FAKE) {
    report(kFakeFinger);
    return false;
  }
  // The length comes from the device and is checked before it is used to read `templ`. These
  // failures are silent, since no finger is the normal case between captures.
  if (result != 0 || length == 0 || length > RF_FINGER_TEMPLATE_MAX) return false;
  // Rows of a QImage are padded to 4 bytes: at width 6 a row takes 8, so copying the 30 bytes of a
  // 6 x 5 picture in one block would skew it.
  QImage image(width_, height_, QImage::Format_Grayscale8);
  if (image.isNull()) return false;
  for (int y = 0; y < height_; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + static_cast<size_t>(y) * width_, static_cast<size_t>(width_));
  capture.image = image;
  capture.templ.assign(reinterpret_cast<const char*>(templ), length);
  return true;
}

// Works on copies because the device takes non-const pointers. The device's own value is passed
// on, which can be negative on an error, so test for greater than 0 and not for non-zero.
int RF_FingerprintSession::Match(const std::string& a, const std::string& b) {
  if (closed_ || !cache_ || a.empty() || b.empty()) return 0;
  std::string x = a, y = b;
  return device_->DBMatch(cache_, reinterpret_cast<unsigned char*>(x.data()), static_cast<unsigned>(x.size()),
                          reinterpret_cast<unsigned char*>(y.data()), static_cast<unsigned>(y.size()));
}

bool RF_FingerprintSession::Merge(const std::string& a, const std::string& b, const std::string& c,
                                  std::string& merged) {
  if (closed_ || !cache_) return false;
  // The device reads up to a full template from each source.
  auto padded = [](const std::string& t) {
    std::string p = t;
    // DBMerge gets no source lengths, so a 64-byte template is filled up with zeros to 2048 bytes
    // to keep the device's reads inside the string.
    p.resize(RF_FINGER_TEMPLATE_MAX, '\0');
    return p;
  };
  std::string x = padded(a), y = padded(b), z = padded(c);
  unsigned char out[RF_FINGER_TEMPLATE_MAX] = {};
  unsigned int length = RF_FINGER_TEMPLATE_MAX;
  if (device_->DBMerge(cache_, reinterpret_cast<unsigned char*>(x.data()), reinterpret_cast<unsigned char*>(y.data()),
                       reinterpret_cast<unsigned char*>(z.data()), out, &length) != 0)
    return false;
  // The same bound as for a capture; `merged` keeps its old content on each false return.
  if (length == 0 || length > RF_FINGER_TEMPLATE_MAX) return false;
  merged.assign(reinterpret_cast<const char*>(out), length);
  return true;
}

void RF_FingerprintSession::Close() {
  if (closed_) return;
  // Set first, so that the destructor after an explicit Close does nothing and the device is not
  // terminated twice.
  closed_ = true;
  // The device is closed while the engine is still up; Terminate comes last and only if Init
  // succeeded.
  if (device_ && handle_) device_->CloseDevice(handle_);
  if (device_ && engineReady_) device_->Terminate();
  handle_ = cache_ = nullptr;
  engineReady_ = false;
}
