// The process-wide V8 state and the array-buffer allocator. Compiled with
// -fno-rtti: libnode is built without RTTI, and a class derived from a V8
// interface needs the same setting to link.
#include <libplatform/libplatform.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "reader/modules/JavaScript/vljs_engine.h"

namespace {

// Array-buffer memory comes from the engine's memory manager, so a counting
// or limiting manager sees it. Oversized requests get nothing, which V8
// turns into a RangeError in the script; so do requests beyond a runtime's
// budget, which the engine also ends as a memory-limit error.
class CVL_V8ArrayBufferAllocator final : public v8::ArrayBuffer::Allocator {
 public:
  explicit CVL_V8ArrayBufferAllocator(CVLJS_BufferBudget* budget = nullptr) : budget_(budget) {}
  void* Allocate(size_t length) override {
    void* block = AllocateUninitialized(length);
    if (block) std::memset(block, 0, length);
    return block;
  }
  void* AllocateUninitialized(size_t length) override {
    if (length > VLJS_MAX_ARRAY_BUFFER) return nullptr;
    if (budget_ && !budget_->Take(length)) return nullptr;
    // A zero-length buffer still gets a distinct block.
    void* block = vl_alloc(length ? length : 1);
    if (!block && budget_) budget_->Give(length);
    return block;
  }
  void Free(void* data, size_t length) override {
    vl_free(data);
    if (budget_) budget_->Give(length);
  }

 private:
  CVLJS_BufferBudget* budget_;
};

struct VLJS_ProcessState {
  std::unique_ptr<v8::Platform> platform;
  CVL_V8ArrayBufferAllocator* allocator = nullptr;
  int starts = 0;
  bool disposed = false;
};

VLJS_ProcessState& State() {
  static VLJS_ProcessState state;
  return state;
}

}  // namespace

void VLJS_StartEngine() {
  VLJS_ProcessState& state = State();
  if (state.starts > 0 || state.disposed) return;
  QByteArray program = QCoreApplication::instance()
                           ? QCoreApplication::applicationFilePath().toLocal8Bit()
                           : QByteArray("/proc/self/exe");
  v8::V8::InitializeICUDefaultLocation(program.constData());
  state.platform = v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                                    v8::platform::InProcessStackDumping::kDisabled);
  v8::V8::InitializePlatform(state.platform.get());
  v8::V8::SetFlagsFromString("--no-expose-wasm --jitless");
  v8::V8::SetFlagsFromString("--predictable --expose-gc");
  v8::V8::Initialize();
  qDebug("v8::V8::Initialize()");
  state.starts = 1;
}

bool VLJS_IsEngineStarted() { return State().starts > 0 && !State().disposed; }

int VLJS_EngineStartCount() { return State().starts; }

void VLJS_ShutdownEngine() {
  VLJS_ProcessState& state = State();
  if (state.starts == 0 || state.disposed) return;
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  qDebug("v8::V8::ShutdownPlatform()");
  state.platform.reset();
  delete state.allocator;
  state.allocator = nullptr;
  state.disposed = true;
}

void VLJS_PumpMessages(v8::Isolate* isolate) {
  VLJS_ProcessState& state = State();
  if (!state.platform) return;
  while (v8::platform::PumpMessageLoop(state.platform.get(), isolate)) {
  }
}

v8::ArrayBuffer::Allocator* VLJS_GetArrayBufferAllocator() {
  VLJS_ProcessState& state = State();
  if (!state.allocator) state.allocator = new CVL_V8ArrayBufferAllocator;
  return state.allocator;
}

std::unique_ptr<v8::ArrayBuffer::Allocator> VLJS_NewArrayBufferAllocator(CVLJS_BufferBudget* budget) {
  return std::make_unique<CVL_V8ArrayBufferAllocator>(budget);
}
