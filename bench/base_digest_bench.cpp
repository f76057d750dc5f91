// MD5 and base64 over 16 MiB: the engine's own code against OpenSSL's MD5
// and EVP_EncodeBlock, to show what our implementations cost.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_base64.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_md5.h"

namespace {

// Times MD5 and base64 over one shared 16 MiB buffer, with the engine's routines and with
// OpenSSL's. The buffer is filled at the first call of input(), which each benchmark makes before
// its timed loop, so both sides read the same bytes and the filling is not measured. A global
// session object keeps the engine running from before main until after it. Rates are reported per
// input byte, so the base64 figures do not count the larger output.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

constexpr size_t k_size = 16u << 20;

const std::vector<uint8_t>& input() {
  // The generator has a fixed seed, so every run hashes and encodes the same bytes. Each byte is
  // the low 8 bits of one 32-bit draw.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(k_size);
    std::mt19937 rng(16);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return bytes;
}

void BM_Md5Engine(benchmark::State& state) {
  const auto& bytes = input();
  uint8_t digest[16];
  for (auto _ : state) {
    // The length is 2^24, so the cast to 32 bits loses nothing.
    vl_md5_generate(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_Md5Engine)->Unit(benchmark::kMillisecond);

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& bytes = input();
  // The buffer has room for the largest digest EVP can produce; MD5 fills 16 bytes and sets length
  // to 16.
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);

// The engine's encoder into 16-bit units (what image and signature code use).
void BM_Base64EngineUnits(benchmark::State& state) {
  const auto& bytes = input();
  const vl_base64_encoder encoder;
  const int32_t length = static_cast<int32_t>(bytes.size());
  // The first call passes no output buffer and only yields the length, which sizes the string for
  // the timed calls.
  std::u16string out(static_cast<size_t>(encoder.encode(bytes.data(), length, nullptr)), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(encoder.encode(bytes.data(), length, out.data()));
    // Makes the compiler treat the text written to the buffer as observed, so the stores cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_Base64EngineUnits)->Unit(benchmark::kMillisecond);

// The engine's encoder into a UTF-8 byte string.
void BM_Base64EngineString(benchmark::State& state) {
  const auto& bytes = input();
  const vl_base64_encoder encoder;
  const vl_bytestring_view view(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (auto _ : state) {
    // A fresh result string is made in each pass, so its creation and release are part of the
    // time, unlike in the 16-bit benchmark, which reuses one buffer.
    vl_bytestring out;
    benchmark::DoNotOptimize(vl_base64_encode(encoder, view, out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_Base64EngineString)->Unit(benchmark::kMillisecond);

void BM_Base64OpenSsl(benchmark::State& state) {
  const auto& bytes = input();
  // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
  // NUL: 16,777,216 bytes make 5,592,406 groups, thus 22,369,624 characters plus 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                             static_cast<int>(bytes.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_Base64OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace
