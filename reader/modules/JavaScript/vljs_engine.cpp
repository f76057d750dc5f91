/*
 * Runs scripts in a V8 isolate with native-backed objects and ends runs that take too much time or
 * memory. Classes are defined first as templates, CreateContext then makes the global and static
 * objects from them, and ReleaseContext must destroy the natives before DisposeIsolate. The class
 * list and the dynamic objects' records hang on the isolate itself, in data slot 1. Execute
 * brackets each run with BeginWatch and EndWatch; the watchdog thread, the collector callbacks and
 * the buffer budget stop a run by terminating execution, and Execute turns that into an error
 * text.
 */
#include "reader/modules/JavaScript/vljs_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "reader/modules/JavaScript/js_object.h"

namespace {

// The tag of internal field 0; compared by address.
const char16_t kPerObjectTag[] = u"CVLJS_PerObjectData";

// Shared by all engines of the process and atomic for that reason. The time limit is read whenever
// a clock is armed, so a change reaches the next run; the heap limit is copied when an isolate is
// set up and stays fixed for it. The defaults are ten seconds and 256 * 2^20 = 268435456 bytes.
std::atomic<int> g_timeLimitMs{10000};
std::atomic<size_t> g_heapLimitBytes{size_t{256} << 20};

// ToLocalChecked aborts the process on failure, so this is for names and fixed texts of the
// engine, not for script-sized input. Null becomes the empty string.
v8::Local<v8::String> Utf8(v8::Isolate* isolate, const char* text) {
  return v8::String::NewFromUtf8(isolate, text ? text : "", v8::NewStringType::kInternalized).ToLocalChecked();
}

// Class functions are reached only through an instance's constructor.
void ConstructorGuard(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (!info.IsConstructCall()) {
    isolate->ThrowException(Utf8(isolate, "illegal constructor"));
    return;
  }
  // The function's data is the class kind that DefineObjectClass stored, so a script can construct
  // further instances of dynamic classes but not of the global or static ones.
  if (info.Data()->Int32Value(isolate->GetCurrentContext()).FromMaybe(-1) != VLJS_DYNAMIC) {
    isolate->ThrowException(Utf8(isolate, "not a dynamic object"));
    return;
  }
  // A script-made instance is bound to nothing: its members do nothing.
  CVLJS_PerObjectData::Clear(info.This());
}

// The collector reclaimed a dynamic object. The first pass may only drop
// the handle; the record and its native go in the second pass, which must
// not touch the object.
void OnDynamicSecondPass(const v8::WeakCallbackInfo<CVLJS_PerObjectData>& info) {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(info.GetIsolate());
  CVLJS_PerObjectData* record = info.GetParameter();
  // FreeIsolateData may have run between the two passes and deleted the record already. Then the
  // slot is null or the record is not in the set, and nothing is deleted twice.
  if (data && data->collected.erase(record)) delete record;
}

void OnDynamicFirstPass(const v8::WeakCallbackInfo<CVLJS_PerObjectData>& info) {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(info.GetIsolate());
  if (!data) return;
  auto it = data->dynamicObjects.find(info.GetParameter());
  if (it == data->dynamicObjects.end()) return;
  // V8 requires the weak handle to be reset in the first pass.
  it->second.Reset();
  data->dynamicObjects.erase(it);
  // Keeps the record owned until the second pass, so that FreeIsolateData can still find and
  // delete it if that pass comes too late.
  data->collected.insert(info.GetParameter());
  info.SetSecondPassCallback(OnDynamicSecondPass);
}

}  // namespace

// Ends runs that outlive the time limit. One thread per engine, started on
// the first watched run; arming and disarming cost one lock each.
class CVLJS_Watchdog {
 public:
  explicit CVLJS_Watchdog(v8::Isolate* isolate) : isolate_(isolate) {}
  // The flag is set under the lock, so the thread cannot miss it between testing stop_ and
  // starting to wait. The join must finish before the mutex, the condition variable and the
  // isolate go away.
  ~CVLJS_Watchdog() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }
  CVLJS_Watchdog(const CVLJS_Watchdog&) = delete;
  CVLJS_Watchdog& operator=(const CVLJS_Watchdog&) = delete;

  // Starts the clock for a new span and forgets the result of the last one. The caller may pass
  // its own time reading, so that BeginWatch uses one instant for both the deadline and the span's
  // start.
  void Arm(int milliseconds, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    std::lock_guard<std::mutex> guard(mutex_);
    fired_ = false;
    // A limit of zero or less means no limit: no clock is set and no thread is started for it.
    if (milliseconds <= 0) return;
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    deadline_ = now + std::chrono::milliseconds(milliseconds);
    armed_ = true;
    // A thread in a timed wait finds the new deadline when it wakes; only an
    // idle one needs waking, so back-to-back runs cost one lock each.
    if (idle_ || deadline_ < waitingUntil_) wake_.notify_one();
  }
  // True when the run was terminated by the watchdog.
  bool Disarm() {
    // Once the lock is released with armed_ false, the thread can no longer terminate anything, so
    // callers disarm before they cancel a termination. fired_ stays set until the next Arm, which
    // lets LimitReached and a second Disarm still see the timeout.
    std::lock_guard<std::mutex> guard(mutex_);
    armed_ = false;
    return fired_;
  }
  // Stops the clock; the milliseconds that were left, 0 when the time is
  // already up, or -1 when no clock ran.
  int64_t Suspend() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Keeps "time is up" (0) apart from "no clock" (-1): ResumeWatch arms again for the first and
    // leaves the second alone.
    if (!armed_) return fired_ ? 0 : -1;
    armed_ = false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return std::max<int64_t>(left.count(), 0);
  }
  // Read without the lock by native loops that run no script code.
  bool Fired() const { return fired_.load(std::memory_order_relaxed); }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        // Seen as true by Arm only while this thread waits, since the wait is what releases the
        // lock. A spurious wake just goes round the loop again.
        idle_ = true;
        wake_.wait(lock);
        idle_ = false;
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline_) {
        // Under the lock: the run cannot end and the isolate go between the
        // check and the call.
        isolate_->TerminateExecution();
        fired_ = true;
        armed_ = false;
        continue;
      }
      // Remembered so that Arm can tell whether this sleep ends too late. With a limit of 10000
      // ms, a run armed at 0 and another at 6 need no wake: the thread wakes at 10000, finds the
      // deadline 10006 and sleeps on. A new deadline of 2000 lies before 10000 and must wake it.
      waitingUntil_ = deadline_;
      wake_.wait_until(lock, deadline_);
    }
  }

  v8::Isolate* isolate_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  // The one member read without the mutex, hence atomic; the others that change are used under the
  // lock or by the owning thread.
  std::atomic<bool> fired_{false};
  bool stop_ = false;
  bool idle_ = false;
  std::chrono::steady_clock::time_point waitingUntil_;
};

// ---- per-object data

CVLJS_PerObjectData::CVLJS_PerObjectData(int32_t id) : classId(id) {}
CVLJS_PerObjectData::~CVLJS_PerObjectData() = default;

CVLJS_PerObjectData* CVLJS_PerObjectData::Get(v8::Local<v8::Object> object) {
  // The count is tested first because reading an internal field that does not exist is a fatal
  // error in V8.
  if (object.IsEmpty() || object->InternalFieldCount() != 2) return nullptr;
  // Other code in the isolate may also make objects with two internal fields; the tag's address
  // tells this engine's objects from those and from cleared ones.
  if (object->GetAlignedPointerFromInternalField(0) != static_cast<const void*>(kPerObjectTag)) return nullptr;
  return static_cast<CVLJS_PerObjectData*>(object->GetAlignedPointerFromInternalField(1));
}

// The object must have two internal fields. It does not own the record: deletion is up to
// DestroyObjectNative, FreeIsolateData or the second collector pass.
void CVLJS_PerObjectData::Attach(v8::Local<v8::Object> object, CVLJS_PerObjectData* data) {
  object->SetAlignedPointerInInternalField(0, const_cast<char16_t*>(kPerObjectTag));
  object->SetAlignedPointerInInternalField(1, data);
}

// Unbinds without deleting. Code that deletes a record of a living object clears the object too,
// so that a later call from script finds null and not freed memory.
void CVLJS_PerObjectData::Clear(v8::Local<v8::Object> object) {
  if (object.IsEmpty() || object->InternalFieldCount() != 2) return;
  object->SetAlignedPointerInInternalField(0, nullptr);
  object->SetAlignedPointerInInternalField(1, nullptr);
}

// Null before the first Ensure and again after FreeIsolateData, so callers test the result.
CVLJS_IsolateData* CVLJS_IsolateData::Get(v8::Isolate* isolate) {
  return isolate ? static_cast<CVLJS_IsolateData*>(isolate->GetData(1)) : nullptr;
}

CVLJS_IsolateData* CVLJS_IsolateData::Ensure(v8::Isolate* isolate) {
  CVLJS_IsolateData* data = Get(isolate);
  if (!data) {
    data = new CVLJS_IsolateData;
    isolate->SetData(1, data);
  }
  return data;
}

// ---- value helpers

v8::Local<v8::Number> CVL_V8::NewNumber(double value) { return v8::Number::New(isolate_, value); }
v8::Local<v8::Number> CVL_V8::NewNumber(float value) { return v8::Number::New(isolate_, value); }

v8::Local<v8::Value> CVL_V8::GetObjectProperty(v8::Local<v8::Object> object, const char* name) {
  if (object.IsEmpty()) return {};
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  v8::Local<v8::String> key;
  if (!v8::String::NewFromUtf8(isolate_, name).ToLocal(&key)) return {};
  // An exception thrown by a getter is not caught here: the caller gets an empty handle and the
  // exception stays pending.
  return object->Get(context, key).FromMaybe(v8::Local<v8::Value>());
}

bool CVL_V8::PutObjectProperty(v8::Local<v8::Object> object, const char* name, v8::Local<v8::Value> value) {
  if (object.IsEmpty()) return false;
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  v8::Local<v8::String> key;
  if (!v8::String::NewFromUtf8(isolate_, name).ToLocal(&key)) return false;
  return object->Set(context, key, value).FromMaybe(false);
}

v8::Local<v8::Object> CVL_V8::ToObject(v8::Local<v8::Value> value) {
  // Unlike V8's own conversion this wraps no primitives: the number 5 gives an empty handle, not a
  // Number object.
  if (value.IsEmpty() || !value->IsObject()) return {};
  return value.As<v8::Object>();
}

v8::Local<v8::Array> CVL_V8::ToArray(v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsArray()) return {};
  return value.As<v8::Array>();
}

// ---- engine

CVLJS_Engine::CVLJS_Engine(v8::Isolate* isolate) : CVL_V8(isolate) {}

// Defined in this source file because deleting the watchdog needs its complete type.
CVLJS_Engine::~CVLJS_Engine() = default;

void CVLJS_Engine::SetScriptTimeLimit(int milliseconds) { g_timeLimitMs = milliseconds; }
int CVLJS_Engine::GetScriptTimeLimit() { return g_timeLimitMs; }
void CVLJS_Engine::SetHeapLimit(size_t bytes) { g_heapLimitBytes = bytes; }
size_t CVLJS_Engine::GetHeapLimit() { return g_heapLimitBytes; }
const char16_t* CVLJS_Engine::TimeLimitText() { return u"Script terminated: the time limit was reached."; }
const char16_t* CVLJS_Engine::HeapLimitText() { return u"Script terminated: the memory limit was reached."; }

const char16_t* CVLJS_Engine::LimitText(CVLJS_LimitHit hit) {
  return hit == CVLJS_LimitHit::time ? TimeLimitText() : HeapLimitText();
}

bool CVLJS_BufferBudget::Take(size_t bytes) {
  // Buffers may be requested from several threads. When another one changed the count, the
  // exchange fails, reloads it into used, and the check is made again with the new value.
  size_t used = inUse.load(std::memory_order_relaxed);
  do {
    // Written as a subtraction so that it cannot overflow: bytes is known to be at most limit when
    // limit - bytes is formed. With limit 100, 70 in use and a request of 40, 70 > 60 refuses.
    if (bytes > limit || used > limit - bytes) {
      // Must be nonzero to count as a refusal, so a request of zero bytes is stored as 1.
      refused.store(bytes ? bytes : 1, std::memory_order_relaxed);
      if (onRefused) onRefused(data);
      return false;
    }
  } while (!inUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  // A request that fits cancels an earlier refusal, which is how a successful retry after a
  // collection keeps the run alive.
  refused.store(0, std::memory_order_relaxed);
  return true;
}

v8::Isolate::CreateParams CVLJS_Engine::IsolateParams() {
  // Two limits are kept. Going over the configured one ends a run at the check after a full
  // collection; the hard one, higher by the headroom, is what V8 itself enforces.
  heapLimit_ = GetHeapLimit();
  hardHeapLimit_ = heapLimit_ + kHeapHeadroom;
  bufferBudget_.limit = heapLimit_;
  bufferBudget_.onRefused = OnBufferRefused;
  bufferBudget_.data = this;
  // The isolate gets a raw pointer to the allocator, so the engine holds it as a member and it
  // must outlive the isolate.
  bufferAllocator_ = VLJS_NewArrayBufferAllocator(&bufferBudget_);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = bufferAllocator_.get();
  // The young generation sized for the configured limit: V8 would size it
  // from the larger one and make every isolate dearer.
  params.constraints.ConfigureDefaultsFromHeapSize(0, heapLimit_);
  // Has to follow ConfigureDefaultsFromHeapSize, which sets this maximum as well and would
  // overwrite it.
  params.constraints.set_max_old_generation_size_in_bytes(hardHeapLimit_);
  // The first full collection comes at the configured limit, where the
  // check after it can end a run that keeps too much.
  params.constraints.set_initial_old_generation_size_in_bytes(heapLimit_);
  return params;
}

void CVLJS_Engine::InstallLimits() {
  // When the isolate was not set up through IsolateParams, no limit has been recorded yet, so both
  // values are taken here.
  if (heapLimit_ == 0) {
    heapLimit_ = GetHeapLimit();
    hardHeapLimit_ = heapLimit_ + kHeapHeadroom;
  }
  isolate_->AddNearHeapLimitCallback(OnNearHeapLimit, this);
  isolate_->AddGCEpilogueCallback(OnGarbageCollected, this, v8::kGCTypeAll);
  watchdog_ = std::make_unique<CVLJS_Watchdog>(isolate_);
}

void CVLJS_Engine::DisposeIsolate() {
  // First, because it joins the thread that could otherwise call TerminateExecution on a disposed
  // isolate.
  watchdog_.reset();
  if (isolate_) isolate_->Dispose();
  isolate_ = nullptr;
}

size_t CVLJS_Engine::OnNearHeapLimit(void* data, size_t current, size_t) {
  auto* engine = static_cast<CVLJS_Engine*>(data);
  // The flag is what lets Execute report memory as the cause; a termination by itself does not say
  // who asked for it.
  engine->heapLimitHit_ = true;
  engine->isolate_->TerminateExecution();
  // Room for the largest single object again, so that V8 can unwind
  // instead of aborting.
  return current + kHeapHeadroom;
}

void CVLJS_Engine::OnGarbageCollected(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags, void* data) {
  auto* engine = static_cast<CVLJS_Engine*>(data);
  // Counts collections of every type: RunLeftTooMuchMemory compares the number with the one at the
  // start of the span.
  ++engine->gcCount_;
  // Only a full collection knows what is still alive.
  if (type != v8::kGCTypeMarkSweepCompact || engine->watchDepth_ == 0 || engine->heapLimitHit_) return;
  const size_t used = engine->MemoryInUse();
  // Being over the limit is not enough, as earlier runs may have left that much alive. With a
  // limit of 256 MiB and a baseline of 300, a run at 290 goes on and one at 310 is ended.
  if (used > engine->heapLimit_ && used > engine->memoryBaseline_) {
    engine->heapLimitHit_ = true;
    engine->isolate_->TerminateExecution();
  }
}

void CVLJS_Engine::OnBufferRefused(void* data) {
  auto* engine = static_cast<CVLJS_Engine*>(data);
  // Without a watched run there is nothing to end; the request is just refused.
  if (engine->watchDepth_ == 0) return;
  // V8 collects and asks again before it gives up; the interrupt comes
  // once the script runs again and ends the run only when the request
  // still did not fit.
  engine->refusedSpan_ = engine->spanSerial_;
  // An interrupt and not a termination at once, because this is called from inside the allocation,
  // before V8 has had its second try.
  engine->isolate_->RequestInterrupt(OnBufferRefusedInterrupt, engine);
}

void CVLJS_Engine::OnBufferRefusedInterrupt(v8::Isolate* isolate, void* data) {
  auto* engine = static_cast<CVLJS_Engine*>(data);
  // The interrupt can arrive after its run has ended. The serial number differs in a later span,
  // so a new run does not pay for an old refusal.
  if (engine->watchDepth_ == 0 || engine->refusedSpan_ != engine->spanSerial_) return;
  // Zero means that the retry, or a later request, did fit.
  if (engine->bufferBudget_.refused.load(std::memory_order_relaxed) == 0) return;
  engine->heapLimitHit_ = true;
  isolate->TerminateExecution();
}

size_t CVLJS_Engine::MemoryInUse() {
  v8::HeapStatistics stats;
  isolate_->GetHeapStatistics(&stats);
  // The contents of array buffers lie outside the V8 heap and are missing from its statistics, so
  // the budget's count is added.
  return stats.used_heap_size() + bufferBudget_.inUse.load(std::memory_order_relaxed);
}

// Judges an outermost run that ended normally, and moves the baseline that later runs are measured
// against.
bool CVLJS_Engine::RunLeftTooMuchMemory() {
  // Asking V8 for its heap costs more than a short run: a run that saw no
  // collection and took under a millisecond cannot have made much.
  if (gcCount_ == spanGcCount_ && std::chrono::steady_clock::now() - spanStart_ < std::chrono::milliseconds(1))
    return false;
  // Below the limit nothing is looked at again; a run that added little to
  // what earlier runs left is not charged with it.
  constexpr size_t kSlack = size_t{4} << 20;
  size_t used = MemoryInUse();
  if (used <= heapLimit_) {
    memoryBaseline_ = used;
    return false;
  }
  // The baseline is left as it was here, so small growth adds up: with a limit of 256 MiB and a
  // baseline of 300, a run ending at 303 passes, and the next one ending at 305 exceeds 304 and is
  // looked at closely.
  if (used <= memoryBaseline_ + kSlack) return false;
  // Garbage counts until collected.
  isolate_->LowMemoryNotification();
  used = MemoryInUse();
  const bool over = used > heapLimit_ && used > memoryBaseline_ + kSlack;
  // Updated even when the run is over the limit, so that what is still alive counts once and not
  // against each later run.
  memoryBaseline_ = used;
  return over;
}

bool CVLJS_Engine::LimitReached() const {
  // Reports without clearing, so native loops can poll it and leave; EndWatch or Execute does the
  // clearing.
  return heapLimitHit_ || (watchdog_ && watchdog_->Fired());
}

// Makes the isolate usable again after a run. The watchdog must be disarmed before, or it could
// terminate again right after the cancel.
void CVLJS_Engine::ClearLimit(CVLJS_LimitHit hit) {
  isolate_->CancelTerminateExecution();
  heapLimitHit_ = false;
  bufferBudget_.refused.store(0, std::memory_order_relaxed);
  if (hit == CVLJS_LimitHit::none) return;
  if (hit == CVLJS_LimitHit::time) {
    // What the run kept is not charged to the next one.
    memoryBaseline_ = MemoryInUse();
    return;
  }
  // Back to the configured limit, with the garbage of the run gone.
  isolate_->RemoveNearHeapLimitCallback(OnNearHeapLimit, hardHeapLimit_);
  isolate_->AddNearHeapLimitCallback(OnNearHeapLimit, this);
  isolate_->LowMemoryNotification();
  memoryBaseline_ = MemoryInUse();
}

void CVLJS_Engine::BeginWatch() {
  // While a run is paused, the depth at the pause acts as the new ground level. If a run at depth
  // 1 is paused and a script starts from the dialog, base is 1 and the depth is 1, so that script
  // opens a span with its own full time limit; runs nested in it find 2 and share that span.
  const int base = paused_.empty() ? 0 : paused_.back().depth;
  if (watchDepth_++ != base) return;
  ++spanSerial_;
  // A termination left over from before must not hit this span.
  isolate_->CancelTerminateExecution();
  heapLimitHit_ = false;
  bufferBudget_.refused.store(0, std::memory_order_relaxed);
  spanGcCount_ = gcCount_;
  spanStart_ = std::chrono::steady_clock::now();
  if (watchdog_) watchdog_->Arm(GetScriptTimeLimit(), spanStart_);
}

CVLJS_LimitHit CVLJS_Engine::EndWatch() {
  const int base = paused_.empty() ? 0 : paused_.back().depth;
  // Mirrors BeginWatch: an inner end just lowers the depth and reports nothing, and the end that
  // comes back to the base closes the span.
  if (--watchDepth_ != base) return CVLJS_LimitHit::none;
  // Before ClearLimit, so that no termination can arrive after the cancel.
  const bool fired = watchdog_ && watchdog_->Disarm();
  const CVLJS_LimitHit hit =
      heapLimitHit_ ? CVLJS_LimitHit::memory : fired ? CVLJS_LimitHit::time : CVLJS_LimitHit::none;
  ClearLimit(hit);
  // Left out while a paused run is still on the stack: the depth is then above zero although the
  // inner span is closed.
  if (watchDepth_ == 0) VLJS_PumpMessages(isolate_);
  return hit;
}

void CVLJS_Engine::PauseWatch() {
  // The memory flag is saved as well, since a span opened during the pause resets it in
  // BeginWatch. Each pause needs its own ResumeWatch, in reverse order.
  paused_.push_back({watchDepth_, watchdog_ ? watchdog_->Suspend() : -1, heapLimitHit_});
}

void CVLJS_Engine::ResumeWatch() {
  if (paused_.empty()) return;
  const PausedWatch pause = paused_.back();
  paused_.pop_back();
  // Restores a memory hit that a script run during the pause has cleared, together with its
  // termination, so that the resumed run still ends.
  if (pause.heapLimitHit && !heapLimitHit_) {
    heapLimitHit_ = true;
    isolate_->TerminateExecution();
  }
  // At least a moment, so that a run whose time was up still ends (a
  // script run from the dialog cleared its termination).
  if (watchdog_ && pause.remainingMs >= 0) watchdog_->Arm(static_cast<int>(std::clamp<int64_t>(pause.remainingMs, 1, INT32_MAX)));
}

int CVLJS_Engine::GetClassCount() {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  return data ? static_cast<int>(data->classes.size()) : 0;
}

// Returns the class id, which is the index in the class list. Classes are appended and not
// removed, so an id holds until FreeIsolateData drops the whole list.
int CVLJS_Engine::DefineObjectClass(const char* name, int kind, CVLJS_ConstructorHook constructor,
                                    CVLJS_DestructorHook destructor) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Ensure(isolate_);
  auto cls = std::make_unique<CVLJS_ObjectClass>();
  cls->name = name;
  cls->kind = kind;
  cls->constructor = constructor;
  cls->destructor = destructor;
  cls->isolate = isolate_;
  // The kind travels as the function's data to ConstructorGuard, which decides by it whether a
  // script may construct the class.
  v8::Local<v8::FunctionTemplate> function =
      v8::FunctionTemplate::New(isolate_, ConstructorGuard, v8::Integer::New(isolate_, kind));
  function->SetClassName(Utf8(isolate_, name));
  v8::Local<v8::ObjectTemplate> instance = function->InstanceTemplate();
  // One field for the tag and one for the record; CVLJS_PerObjectData::Get rejects objects with
  // any other count.
  instance->SetInternalFieldCount(2);
  if (kind == VLJS_GLOBAL) instance->Set(v8::Symbol::GetToStringTag(isolate_), Utf8(isolate_, "global"));
  cls->function.Reset(isolate_, function);
  // Methods made with this signature are refused by V8 when called on an object of another class,
  // before the callback runs.
  cls->signature.Reset(isolate_, v8::Signature::New(isolate_, function));
  data->classes.push_back(std::move(cls));
  return static_cast<int>(data->classes.size()) - 1;
}

// To be called before the class makes its first object, since objects take their members from the
// template when they are made. An unknown class id is ignored without a report.
void CVLJS_Engine::DefineObjectMethod(int classId, const char* name, v8::FunctionCallback callback) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return;
  CVLJS_ObjectClass* cls = data->classes[classId].get();
  v8::Local<v8::FunctionTemplate> method = v8::FunctionTemplate::New(
      isolate_, callback, v8::Local<v8::Value>(), cls->signature.Get(isolate_), 0, v8::ConstructorBehavior::kThrow);
  // Together with kThrow above this makes the method behave like a builtin: it has no prototype
  // property and throws when used with new.
  method->RemovePrototype();
  cls->function.Get(isolate_)->InstanceTemplate()->Set(Utf8(isolate_, name), method, v8::ReadOnly);
}

void CVLJS_Engine::DefineObjectProperty(int classId, const char* name, v8::AccessorNameGetterCallback getter,
                                        v8::AccessorNameSetterCallback setter) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return;
  data->classes[classId]->function.Get(isolate_)->InstanceTemplate()->SetAccessor(Utf8(isolate_, name), getter,
                                                                                   setter);
}

void CVLJS_Engine::DefineObjectConstant(int classId, const char* name, double number) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return;
  data->classes[classId]->function.Get(isolate_)->InstanceTemplate()->Set(Utf8(isolate_, name),
                                                                           v8::Number::New(isolate_, number));
}

// Null text defines an empty string.
void CVLJS_Engine::DefineObjectConstant(int classId, const char* name, const char* text) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return;
  v8::Local<v8::String> value = v8::String::NewFromUtf8(isolate_, text ? text : "").ToLocalChecked();
  data->classes[classId]->function.Get(isolate_)->InstanceTemplate()->Set(Utf8(isolate_, name), value);
}

// Placed on the instance template, so the handler covers the objects of the class, and for a
// VLJS_GLOBAL class names looked up on the global.
void CVLJS_Engine::DefineObjectNamedHandler(int classId, const v8::NamedPropertyHandlerConfiguration& handler) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return;
  data->classes[classId]->function.Get(isolate_)->InstanceTemplate()->SetHandler(handler);
}

// The first class of kind VLJS_GLOBAL supplies the template. Define that class before any global
// function or constant: what was added while none existed went to the fallback, and CreateContext
// will then use the class's template and not the fallback.
v8::Local<v8::ObjectTemplate> CVLJS_Engine::GlobalTemplate() {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Ensure(isolate_);
  for (const auto& cls : data->classes)
    if (cls->kind == VLJS_GLOBAL) return cls->function.Get(isolate_)->InstanceTemplate();
  // Templates belong to one isolate, so the fallback is kept per isolate
  // (in the class list's data), not shared across the process.
  if (data->fallbackGlobal.IsEmpty()) {
    v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(isolate_);
    global->Set(v8::Symbol::GetToStringTag(isolate_), Utf8(isolate_, "global"));
    data->fallbackGlobal.Reset(isolate_, global);
  }
  return data->fallbackGlobal.Get(isolate_);
}

// Has no signature, unlike a class method, so it can be called with any receiver.
void CVLJS_Engine::DefineGlobalFunction(const char* name, v8::FunctionCallback callback) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  v8::Local<v8::FunctionTemplate> function = v8::FunctionTemplate::New(
      isolate_, callback, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0, v8::ConstructorBehavior::kThrow);
  function->RemovePrototype();
  GlobalTemplate()->Set(Utf8(isolate_, name), function, v8::ReadOnly);
}

void CVLJS_Engine::DefineGlobalConstant(const vl_widestring& name, v8::FunctionCallback getter) {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  v8::Local<v8::FunctionTemplate> function = v8::FunctionTemplate::New(
      isolate_, getter, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0, v8::ConstructorBehavior::kThrow);
  function->RemovePrototype();
  // The getter runs at each read, and as no setter is given an assignment does not change the
  // value.
  GlobalTemplate()->SetAccessorProperty(NewString(name), function);
}

namespace {

// Builtins whose native loops V8 cannot stop: Array.prototype.fill over a
// huge array (new Array(1 << 26).fill(1.5)) runs for a minute and takes
// gigabytes before the run's limits can end it. Large fills of real arrays
// run in slices, between which a termination takes effect; everything else
// goes to the builtin unchanged. The originals are kept in the closure, so
// a script that replaces Math or Reflect changes nothing here.
const char kPrelude[] = R"js((function () {
  var builtinFill = Array.prototype.fill, apply = Reflect.apply, isArray = Array.isArray;
  var floor = Math.floor, ceil = Math.ceil, slice = 65536;
  function integer(x) {
    var n = +x;
    return n !== n ? 0 : n < 0 ? ceil(n) : floor(n);
  }
  Object.defineProperty(Array.prototype, 'fill', {
    value: function fill(value) {
      var length = isArray(this) ? this.length : 0;
      if (length <= slice) return apply(builtinFill, this, arguments);
      var start = integer(arguments[1]);
      var end = arguments[2] === undefined ? length : integer(arguments[2]);
      start = start < 0 ? (length + start < 0 ? 0 : length + start) : (start > length ? length : start);
      end = end < 0 ? (length + end < 0 ? 0 : length + end) : (end > length ? length : end);
      for (var k = start; k < end; k += slice) apply(builtinFill, this, [value, k, k + slice < end ? k + slice : end]);
      return this;
    },
    writable: true, enumerable: false, configurable: true
  });
})();)js";

}  // namespace

void CVLJS_Engine::CreateContext() {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  CVLJS_IsolateData* data = CVLJS_IsolateData::Ensure(isolate_);
  v8::Local<v8::Context> context = v8::Context::New(isolate_, nullptr, GlobalTemplate());
  v8::Local<v8::Object> proxy = context->Global();
  // Global() returns a proxy; the object that holds the properties and gets the record is its
  // prototype. Other methods here take the same step to reach it.
  v8::Local<v8::Object> global = proxy->GetPrototype().As<v8::Object>();
  // Cleared first so that neither object looks bound before a record is attached.
  CVLJS_PerObjectData::Clear(proxy);
  CVLJS_PerObjectData::Clear(global);
  v8::Context::Scope contextScope(context);
  staticObjects_.clear();
  staticObjects_.resize(data->classes.size() + 1);
  for (size_t id = 0; id < data->classes.size(); ++id) {
    CVLJS_ObjectClass* cls = data->classes[id].get();
    if (cls->kind == VLJS_GLOBAL) {
      if (global->InternalFieldCount() != 2) continue;
      CVLJS_PerObjectData::Attach(global, new CVLJS_PerObjectData(static_cast<int32_t>(id)));
      // Runs with the record attached and the context entered. Classes are handled in the order of
      // their definition, so objects of later static classes do not exist yet.
      if (cls->constructor) cls->constructor(this, global);
    } else if (cls->kind == VLJS_STATIC) {
      v8::Local<v8::Object> object = NewBoundObject(static_cast<int>(id), true);
      if (object.IsEmpty()) continue;
      if (global->Set(context, Utf8(isolate_, cls->name), object).IsNothing()) continue;
      // This strong handle keeps the object alive and reachable by id even after a script assigns
      // something else to its global name.
      staticObjects_[id].Reset(isolate_, object);
    }
  }
  {
    // A failing prelude leaves the builtin fill in place and does not stop the context from being
    // made. With the prelude, a fill of 200000 elements becomes four calls, starting at 0, 65536,
    // 131072 and 196608, the last one ending at 200000.
    v8::TryCatch quiet(isolate_);
    v8::Local<v8::Script> prelude;
    if (v8::Script::Compile(context, Utf8(isolate_, kPrelude)).ToLocal(&prelude)) {
      v8::MaybeLocal<v8::Value> done = prelude->Run(context);
      (void)done;
    }
  }
  context_.Reset(isolate_, context);
}

// The hook comes first, while the object still leads to its record and native. The fields are
// cleared before the delete, so the object never points to a freed record.
void CVLJS_Engine::DestroyObjectNative(CVLJS_ObjectClass* cls, v8::Local<v8::Object> object) {
  if (cls && cls->destructor) cls->destructor(object);
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(object);
  CVLJS_PerObjectData::Clear(object);
  delete data;
}

void CVLJS_Engine::ReleaseContext() {
  v8::Isolate::Scope isolateScope(isolate_);
  v8::HandleScope scope(isolate_);
  // These are handles into the isolate and have to go while it still exists.
  constArrays_.clear();
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!context_.IsEmpty()) {
    v8::Local<v8::Context> context = context_.Get(isolate_);
    v8::Context::Scope contextScope(context);
    if (data) {
      for (size_t id = 0; id < data->classes.size(); ++id) {
        CVLJS_ObjectClass* cls = data->classes[id].get();
        v8::Local<v8::Object> object;
        if (cls->kind == VLJS_GLOBAL) {
          object = context->Global()->GetPrototype().As<v8::Object>();
          if (!CVLJS_PerObjectData::Get(object)) continue;
        } else if (cls->kind == VLJS_STATIC) {
          if (id >= staticObjects_.size() || staticObjects_[id].IsEmpty()) continue;
          object = staticObjects_[id].Get(isolate_);
          // Reset before the destructor hook, so that GetStaticObject gives an empty handle for an
          // object that is being destroyed.
          staticObjects_[id].Reset();
        } else {
          continue;
        }
        DestroyObjectNative(cls, object);
      }
    }
    // The context is still entered through the local handle, so destructor hooks of dynamic
    // objects called from FreeIsolateData have a current context.
    context_.Reset();
    FreeIsolateData();
  } else {
    FreeIsolateData();
  }
  staticObjects_.clear();
}

// Destroys the dynamic objects that are still alive, then the class list itself. All class ids are
// invalid afterwards.
void CVLJS_Engine::FreeIsolateData() {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data) return;
  // Natives may make more dynamic objects while they go; repeat until none.
  while (!data->dynamicObjects.empty()) {
    auto it = data->dynamicObjects.begin();
    CVLJS_PerObjectData* record = it->first;
    v8::Local<v8::Object> object = it->second.Get(isolate_);
    it->second.Reset();
    // Taken out of the map before the hook runs: the hook may add objects and change the map, and
    // this record must not be found a second time.
    data->dynamicObjects.erase(it);
    if (!object.IsEmpty()) {
      CVLJS_ObjectClass* cls = record->classId >= 0 && record->classId < static_cast<int>(data->classes.size())
                                   ? data->classes[record->classId].get()
                                   : nullptr;
      if (cls && cls->destructor) cls->destructor(object);
      // Clears the object only if it still leads to this record, as the hook may have unbound it.
      if (CVLJS_PerObjectData::Get(object) == record) CVLJS_PerObjectData::Clear(object);
    }
    delete record;
  }
  // Objects that were collected but whose second pass is still due. That pass later finds no
  // isolate data and does nothing.
  for (CVLJS_PerObjectData* record : data->collected) delete record;
  data->collected.clear();
  isolate_->SetData(1, nullptr);
  delete data;
}

void CVLJS_Engine::SetConstArray(const vl_widestring& name, v8::Local<v8::Array> array) {
  // The key is built with the explicit length, so a name containing a null character is kept
  // whole. Setting a name again replaces its array.
  constArrays_[std::u16string(name.c_str(), static_cast<size_t>(name.get_length()))].Reset(isolate_, array);
}

v8::Local<v8::Array> CVLJS_Engine::GetConstArray(const vl_widestring& name) {
  auto it = constArrays_.find(std::u16string(name.c_str(), static_cast<size_t>(name.get_length())));
  if (it == constArrays_.end()) return {};
  return it->second.Get(isolate_);
}

// Gives an empty handle for an unknown class, without a current context, or when V8 cannot make
// the object; no record has been made in those cases.
v8::Local<v8::Object> CVLJS_Engine::NewBoundObject(int classId, bool isStatic) {
  CVLJS_IsolateData* data = CVLJS_IsolateData::Get(isolate_);
  if (!data || classId < 0 || classId >= static_cast<int>(data->classes.size())) return {};
  CVLJS_ObjectClass* cls = data->classes[classId].get();
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  if (context.IsEmpty()) return {};
  v8::Local<v8::Object> object;
  if (!cls->function.Get(isolate_)->InstanceTemplate()->NewInstance(context).ToLocal(&object)) return {};
  auto* record = new CVLJS_PerObjectData(classId);
  // Before the constructor hook, which can then find the record through the object.
  CVLJS_PerObjectData::Attach(object, record);
  if (cls->constructor) cls->constructor(this, object);
  // Static objects are held by staticObjects_ until ReleaseContext. Dynamic ones get a weak handle
  // that does not keep them alive: once no script refers to the object, the two collector passes
  // free its record.
  if (!isStatic) {
    v8::Global<v8::Object>& handle = data->dynamicObjects[record];
    handle.Reset(isolate_, object);
    handle.SetWeak(record, OnDynamicFirstPass, v8::WeakCallbackType::kParameter);
  }
  return object;
}

v8::Local<v8::Object> CVLJS_Engine::GetStaticObject(int classId) {
  if (classId < 0 || classId >= static_cast<int>(staticObjects_.size())) return {};
  return staticObjects_[classId].Get(isolate_);
}

// Returns the object behind the global proxy, the one that carries the global's record.
v8::Local<v8::Object> CVLJS_Engine::GetThisObject() {
  if (!CVLJS_IsolateData::Get(isolate_)) return {};
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  if (context.IsEmpty()) return {};
  v8::Local<v8::Value> global = context->Global()->GetPrototype();
  return global->IsObject() ? global.As<v8::Object>() : v8::Local<v8::Object>();
}

// Finds the native of an object, or null. A script's "this" can be the global proxy, which has no
// record, so the prototype is tried as well.
CJS_Object* CVLJS_Engine::GetBoundObject(v8::Local<v8::Object> object) {
  if (object.IsEmpty()) return nullptr;
  if (CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(object)) return data->native.get();
  v8::Local<v8::Value> prototype = object->GetPrototype();
  if (!prototype->IsObject()) return nullptr;
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(prototype.As<v8::Object>());
  CVLJS_IsolateData* isolateData = CVLJS_IsolateData::Get(isolate_);
  if (!data || !isolateData || data->classId < 0 || data->classId >= static_cast<int>(isolateData->classes.size()))
    return nullptr;
  // Limits the step to the prototype to the global. Otherwise Object.create(x) on some bound
  // object x would pass for x itself.
  if (isolateData->classes[data->classId]->kind != VLJS_GLOBAL) return nullptr;
  return data->native.get();
}

void CVLJS_Engine::ThrowException(const vl_widestring& text) { isolate_->ThrowException(NewString(text)); }

// A text longer than V8 allows becomes an empty string.
v8::Local<v8::String> CVLJS_Engine::NewString(const vl_widestring& text) {
  return v8::String::NewFromTwoByte(isolate_, reinterpret_cast<const uint16_t*>(text.c_str()),
                                    v8::NewStringType::kNormal, text.get_length())
      .FromMaybe(v8::String::Empty(isolate_));
}

vl_widestring CVLJS_Engine::ToWideString(v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return {};
  if (value->IsString()) {
    v8::String::Value units(isolate_, value);
    return vl_widestring::construct(reinterpret_cast<const char16_t*>(*units), units.length());
  }
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  if (context.IsEmpty()) return {};
  // Converting an object may run its script-defined toString. Whatever that throws is swallowed
  // here and the result is an empty text.
  v8::TryCatch tryCatch(isolate_);
  v8::Local<v8::String> text;
  if (!value->ToString(context).ToLocal(&text)) return {};
  v8::String::Value units(isolate_, text);
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(*units), units.length());
}

// Checks the syntax without running anything; compiling is under the same limits as a run.
bool CVLJS_Engine::CompileScript(const vl_widestring& script, CVLJS_ScriptError& error) {
  return Execute(script, false, nullptr, error);
}

bool CVLJS_Engine::RunScript(const vl_widestring& script, v8::Local<v8::Value>& result, CVLJS_ScriptError& error) {
  // A failed run leaves the handle empty, not with the value of an earlier call.
  result.Clear();
  return Execute(script, true, &result, error);
}

// Collects what is known about a caught exception. Line and column are -1 when V8 cannot tell;
// lines count from 1, columns from 0.
void CVLJS_Engine::FillError(v8::TryCatch& tryCatch, CVLJS_ScriptError& error) {
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  error = CVLJS_ScriptError();
  error.exception = ToWideString(tryCatch.Exception());
  v8::Local<v8::Message> message = tryCatch.Message();
  if (!message.IsEmpty()) {
    error.line = message->GetLineNumber(context).FromMaybe(-1);
    error.column = message->GetStartColumn(context).FromMaybe(-1);
    v8::Local<v8::String> source;
    if (message->GetSourceLine(context).ToLocal(&source)) error.sourceLine = ToWideString(source);
  }
  error.dvpNo = ReadDvpNo();
}

vl_widestring CVLJS_Engine::ReadDvpNo() {
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  // Keeps an exception thrown while reading the property away from the caller, which is in the
  // middle of reporting another one.
  v8::TryCatch quiet(isolate_);
  v8::Local<v8::Value> dvp;
  // No data check is running: the error has no record context to name.
  if (!context->Global()->Get(context, Utf8(isolate_, "__zor_dvp_no__")).ToLocal(&dvp) || dvp->IsUndefined())
    return {};
  return ToWideString(dvp);
}

bool CVLJS_Engine::Execute(const vl_widestring& script, bool run, v8::Local<v8::Value>* result,
                           CVLJS_ScriptError& error) {
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  // Before compiling, so that the time and memory of a huge source count too.
  BeginWatch();
  const bool outer = runDepth_ == 0;
  ++runDepth_;
  bool ok = false;
  bool terminated = false;
  {
    v8::TryCatch tryCatch(isolate_);
    v8::Local<v8::Script> compiled;
    if (v8::Script::Compile(context, NewString(script)).ToLocal(&compiled)) {
      if (!run) {
        ok = true;
      } else {
        v8::Local<v8::Value> value;
        if (compiled->Run(context).ToLocal(&value)) {
          *result = value;
          ok = true;
        }
      }
    }
    if (!ok) {
      // A terminated isolate runs no script, so the exception must not be converted to text in
      // that case.
      terminated = tryCatch.HasTerminated() || isolate_->IsExecutionTerminating();
      // Still watched: an exception's own conversion may be hostile too.
      if (!terminated) {
        FillError(tryCatch, error);
        // The conversion in FillError can itself run into a limit, which then replaces the
        // script's own error.
        terminated = LimitReached();
      }
    }
  }
  --runDepth_;
  if (!outer) {
    // An inner run that was cut short lets the termination travel on to the
    // outermost run, which reports it.
    if (terminated) {
      error = CVLJS_ScriptError();
      error.exception = vl_widestring(heapLimitHit_ ? HeapLimitText() : TimeLimitText());
    }
    // Usually this just lowers the depth. For a script started while the outer run was paused it
    // closes that script's own span and cancels the termination, which ResumeWatch then brings
    // back for the outer run.
    EndWatch();
    return ok;
  }
  CVLJS_LimitHit hit = CVLJS_LimitHit::none;
  if (terminated || heapLimitHit_) {
    // A termination that neither the clock nor the heap asked for is
    // reported as the heap's, as before.
    const bool timedOut = watchdog_ && watchdog_->Disarm();
    // Memory wins when both limits were hit.
    hit = heapLimitHit_ || !timedOut ? CVLJS_LimitHit::memory : CVLJS_LimitHit::time;
  } else if (!ok && bufferBudget_.refused.load(std::memory_order_relaxed) != 0 && refusedSpan_ == spanSerial_) {
    // The refused buffer's RangeError ended the run before the interrupt.
    hit = CVLJS_LimitHit::memory;
  } else if (ok && run && RunLeftTooMuchMemory()) {
    // The script finished, but what it left alive is over the limit, so its success is turned into
    // a failure below.
    hit = CVLJS_LimitHit::memory;
  }
  // Set by outermost runs alone; an inner run has returned above.
  lastRunLimit_ = hit;
  if (hit != CVLJS_LimitHit::none) {
    ok = false;
    if (result) result->Clear();
    // Stops the clock before the cancel in ClearLimit, for the cases that did not disarm above.
    if (watchdog_) watchdog_->Disarm();
    ClearLimit(hit);
    error = CVLJS_ScriptError();
    error.exception = vl_widestring(LimitText(hit));
    // Read once the isolate runs again, under a fresh limit.
    if (watchdog_) watchdog_->Arm(GetScriptTimeLimit());
    // Reading the number can run script code through a getter, hence the clock armed just before.
    error.dvpNo = ReadDvpNo();
  }
  // Closes the span and stops that second clock. Its result is not needed, as the cause is already
  // in hit and lastRunLimit_.
  EndWatch();
  return ok;
}
