// The upload's MD5 of a 20 MiB document: from its file through the file
// access the upload reads, from a document held in memory, and OpenSSL's
// EVP_Digest over the same bytes in memory as the yardstick.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/viewer/vellum_document_md5.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"

namespace {

// Ties the engine's global context to the life of one object.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
// Constructed before main, so the context exists before any benchmark runs. The function-local
// statics below are made later and therefore destroyed earlier, while the context is still up.
engine_session g_session;

constexpr size_t k_size = 20u << 20;

const std::vector<uint8_t>& input() {
  // Generated once from a fixed seed, so every run and all three benchmarks hash the same bytes.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(k_size);
    std::mt19937 rng(20);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return bytes;
}

// The document's file, written once; removed when the program ends.
struct document_file {
  document_file() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp. The six X characters must end the
    // name, since mkstemp replaces them in place and path then holds the real file name.
    path = std::string(folder && *folder ? folder : "/tmp") + "/document_md5_bench_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return;
    const auto& bytes = input();
    // A short write leaves ok false, and the benchmark then skips rather than hash a truncated
    // file.
    ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
  }
  ~document_file() { std::remove(path.c_str()); }
  std::string path;
  bool ok = false;
};

const document_file& file() {
  static const document_file made;
  return made;
}

void BM_UploadMd5FromFile(benchmark::State& state) {
  if (!file().ok) {
    state.SkipWithError("the document file cannot be written");
    return;
  }
  // Opened once outside the loop, so the timing covers reading and hashing but not the open. One
  // reader serves every iteration.
  vl_file_streamreader reader;
  if (!reader.reopen(file().path.c_str(), 0)) {
    state.SkipWithError("the document file cannot be opened");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(VellumDocumentMd5(&reader));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_UploadMd5FromFile)->Unit(benchmark::kMillisecond);

void BM_UploadMd5InMemory(benchmark::State& state) {
  const auto& bytes = input();
  // The size is narrowed to int32_t; 20 MiB is 20,971,520 and fits, but a k_size of 2 GiB or more
  // would not.
  vl_memory_streamreader reader(bytes.data(), static_cast<int32_t>(bytes.size()), false);
  for (auto _ : state) benchmark::DoNotOptimize(VellumDocumentMd5(&reader));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_UploadMd5InMemory)->Unit(benchmark::kMillisecond);

void BM_EvpDigestMd5InMemory(benchmark::State& state) {
  const auto& bytes = input();
  // Sized for the largest digest OpenSSL produces; MD5 fills only the first 16 bytes.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(k_size));
}
BENCHMARK(BM_EvpDigestMd5InMemory)->Unit(benchmark::kMillisecond);

}  // namespace
