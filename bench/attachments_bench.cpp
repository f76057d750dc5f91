// pdf_filespec::embed_file_from_disk of a 64 MiB file against the floor of
// the same work: reading the file and taking the engine's MD5 of its bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_md5.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"

namespace {

// The global object below starts the engine before main and shuts it down at exit, around the
// benchmarks.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

// 67108864 bytes, which still fits the 32-bit length passed to the MD5 function.
constexpr size_t k_size = 64u << 20;

struct input_file {
  std::string path;
  // The process id in the name keeps parallel runs apart, and the fixed seed gives the same bytes
  // in every run. An unset or empty TMPDIR falls back to /tmp.
  input_file() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl_attach_bench_" + std::to_string(::getpid()) + ".bin";
    std::vector<uint8_t> bytes(k_size);
    std::mt19937 rng(64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~input_file() { std::remove(path.c_str()); }
};

// The file is written on the first call, which both benchmarks make before their timed loops, and
// removed at exit.
const input_file& input() {
  static const input_file file;
  return file;
}

void BM_ReadAndMd5(benchmark::State& state) {
  const std::string& path = input().path;
  uint8_t digest[16];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto* data = static_cast<uint8_t*>(vl_alloc(k_size));
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on from done until the buffer is
    // full; end of file or an error ends it early.
    while (fd >= 0 && data && done < k_size) {
      const ssize_t n = ::read(fd, data + done, k_size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    vl_md5_generate(data, static_cast<uint32_t>(done), digest);
    benchmark::DoNotOptimize(digest);
    vl_free(data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_size));
}
BENCHMARK(BM_ReadAndMd5)->Unit(benchmark::kMillisecond);

// Every iteration embeds into a new document, so none grows from the one before; creating and
// destroying it is part of the time. fs is declared after doc and so is destroyed before it.
void BM_EmbedFileFromDisk(benchmark::State& state) {
  const std::string& path = input().path;
  for (auto _ : state) {
    pdf_document doc;
    if (!doc.create_new_doc()) {
      state.SkipWithError("no document");
      break;
    }
    const uint32_t number = pdf_filespec::create_embedded_file(&doc);
    pdf_filespec fs(pdf_object::get_dict(doc.get_indirect_object(number)));
    if (!fs.embed_file_from_disk(path.c_str())) {
      state.SkipWithError("embedding failed");
      break;
    }
    benchmark::DoNotOptimize(fs.get_embedded_stream());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_size));
}
BENCHMARK(BM_EmbedFileFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace
