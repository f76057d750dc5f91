// The fingerprint-device layer: the nine reader calls the fingerprint
// monitors use, as an interface with two implementations (a reader library
// loaded at run time from a configured path, and a simulated device for
// tests), and the session that walks a device through initialise, open,
// cache, capture and close for one monitor thread.
//
// Templates are secrets of their users: nothing here logs them.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Capture results of AcquireFingerprint beyond 0 (captured): a library
// reports a finger it takes for a fake with this value; any other value is
// "no finger now".
inline constexpr int RF_FINGER_FAKE = -27;
// The largest template the calls exchange.
inline constexpr unsigned RF_FINGER_TEMPLATE_MAX = 2048;

// The nine calls, with the argument order and results of the reader's SDK.
class RF_FingerprintDevice {
 public:
  virtual ~RF_FingerprintDevice() = default;
  virtual int Init() = 0;                   // 0 = initialised
  virtual void* OpenDevice(int index) = 0;  // null on failure
  // code 1 image width, 2 image height, into a 4-byte value.
  virtual int GetParameters(void* device, int code, unsigned char* value, unsigned int* size) = 0;
  virtual void* DBInit() = 0;  // the template cache, null on failure
  // 0 = captured: `image` (width x height bytes, rows without padding)
  // filled and the template written with its length; RF_FINGER_FAKE a fake
  // finger; anything else no finger now.
  virtual int AcquireFingerprint(void* device, unsigned char* image, unsigned int imageSize, unsigned char* templ,
                                 unsigned int* templLength) = 0;
  // A score; greater than 0 = the same finger.
  virtual int DBMatch(void* cache, unsigned char* templ1, unsigned int length1, unsigned char* templ2,
                      unsigned int length2) = 0;
  // 0 = merged template written, its length updated.
  virtual int DBMerge(void* cache, unsigned char* templ1, unsigned char* templ2, unsigned char* templ3,
                      unsigned char* merged, unsigned int* mergedLength) = 0;
  virtual int CloseDevice(void* device) = 0;
  virtual int Terminate() = 0;
};

// The reader library at `path`: an absolute path, or a bare file name taken
// from the program's folder (never looked up through the library search
// path). Null, with `error` set, when the path is refused, the library does
// not load or one of the nine names is missing.
std::unique_ptr<RF_FingerprintDevice> RF_OpenFingerprintLibrary(const QString& path, QString* error = nullptr);

// The device the monitors use: the one installed (tests install the
// simulated device), else the library named by the setting
// "fingerprint_library", loaded once per process; null when none.
std::shared_ptr<RF_FingerprintDevice> RF_GetFingerprintDevice();
// Installs a device for the whole process; null returns to the library.
void RF_SetFingerprintDevice(std::shared_ptr<RF_FingerprintDevice> device);

// A scripted reader. Captures are taken from the script in order (none left:
// no finger); two templates match with the score the script gives the pair
// of their first bytes ("finger" ids), by default 100 for equal and 0 for
// different ids; a merge is the three templates' bytes interleaved. Every
// call is counted, and a call after Terminate is noted.
class RF_SimulatedFingerprintDevice : public RF_FingerprintDevice {
 public:
  struct Capture {
    std::string templ;  // bytes; the first one names the finger
    QImage image;       // Grayscale8 of the device's size (empty: mid grey)
    bool fake = false;
  };

  int Init() override;
  void* OpenDevice(int index) override;
  int GetParameters(void* device, int code, unsigned char* value, unsigned int* size) override;
  void* DBInit() override;
  int AcquireFingerprint(void* device, unsigned char* image, unsigned int imageSize, unsigned char* templ,
                         unsigned int* templLength) override;
  int DBMatch(void* cache, unsigned char* templ1, unsigned int length1, unsigned char* templ2,
              unsigned int length2) override;
  int DBMerge(void* cache, unsigned char* templ1, unsigned char* templ2, unsigned char* templ3,
              unsigned char* merged, unsigned int* mergedLength) override;
  int CloseDevice(void* device) override;
  int Terminate() override;

  // The script (any thread).
  void Push(const Capture& capture);
  void SetScore(char finger1, char finger2, int score);
  // Templates of a finger as the device writes them: the id and filler.
  static std::string Template(char finger, size_t length = 64);

  // Switches of the script.
  std::mutex mutex;
  bool initWorks = true;
  bool deviceAttached = true;
  bool cacheWorks = true;
  int width = 6;   // not a multiple of 4 by default
  int height = 5;
  unsigned reportedTemplateLength = 0;  // non-zero: claimed length instead of the real one
  int initCalls = 0;
  int openCalls = 0;
  int matchCalls = 0;
  int terminateCalls = 0;
  bool terminated = false;
  bool callAfterTerminate = false;

 private:
  void Note();  // under the mutex
  std::deque<Capture> captures_;
  std::vector<std::pair<std::pair<char, char>, int>> scores_;
  int device_ = 1, cache_ = 2;  // their addresses are the handles
};

// What one monitor thread keeps of the device: engine, device, cache and
// image size. Pass runs one pass of the monitors' loop from the first stage
// not yet reached; Close closes the device and terminates the engine, after
// which the session makes no device call at all.
class RF_FingerprintSession {
 public:
  enum Event {
    kEngineFailed,
    kEngineReady,
    kDeviceFailed,
    kDeviceReady,
    kCacheFailed,
    kFakeFinger,
  };
  struct Capture {
    QImage image;  // a copy of its own: Grayscale8, width x height
    std::string templ;
  };

  explicit RF_FingerprintSession(std::shared_ptr<RF_FingerprintDevice> device);
  ~RF_FingerprintSession();
  RF_FingerprintSession(const RF_FingerprintSession&) = delete;
  RF_FingerprintSession& operator=(const RF_FingerprintSession&) = delete;

  // True when a finger was captured; `report` hears every status change.
  bool Pass(const std::function<void(Event)>& report, Capture& capture);
  // The score of two templates with this session's cache; 0 without one.
  int Match(const std::string& a, const std::string& b);
  // The merged template of three; false when the merge fails.
  bool Merge(const std::string& a, const std::string& b, const std::string& c, std::string& merged);
  void Close();
  bool IsClosed() const { return closed_; }

 private:
  std::shared_ptr<RF_FingerprintDevice> device_;
  bool engineReady_ = false;
  void* handle_ = nullptr;
  void* cache_ = nullptr;
  int width_ = 0, height_ = 0;
  bool closed_ = false;
};
