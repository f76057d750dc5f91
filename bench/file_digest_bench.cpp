// CFS_GetFileDigest of a 64 MiB file (page cache warm) against the floor of
// the same work: OpenSSL's one-shot MD5 of the bytes already in memory.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <random>

#include "reader/framework/app/rf_utils.h"

namespace {

// Times an MD5 over the same 64 MiB twice, once from memory and once by file path. input() creates
// the data on first use, keeps it in memory and writes it to a temporary file, which is removed
// when the static object is destroyed at exit. Both cases report k_size bytes per iteration, so
// their throughputs compare directly.
constexpr int k_size = 64 << 20;

struct input_file {
  QString path;
  QByteArray bytes;
  input_file() {
    bytes.resize(k_size);
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(64);
    for (char& b : bytes) b = static_cast<char>(rng());
    // The process id keeps two simultaneous runs from sharing a file.
    path = QDir::tempPath() + QStringLiteral("/vl_file_digest_bench_%1.bin").arg(::getpid());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  }
  ~input_file() { QFile::remove(path); }
};

const input_file& input() {
  static const input_file file;
  return file;
}

void BM_EvpDigestInMemory(benchmark::State& state) {
  const QByteArray& bytes = input().bytes;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_size));
}
BENCHMARK(BM_EvpDigestInMemory)->Unit(benchmark::kMillisecond);

void BM_FileDigest(benchmark::State& state) {
  const QString& path = input().path;
  for (auto _ : state) {
    const QByteArray digest = CFS_GetFileDigest(path);
    // An MD5 digest is 16 bytes long. SkipWithError does not leave the loop by itself, hence the
    // break.
    if (digest.size() != 16) {
      state.SkipWithError("no digest");
      break;
    }
    benchmark::DoNotOptimize(digest.constData());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_size));
}
BENCHMARK(BM_FileDigest)->Unit(benchmark::kMillisecond);

}  // namespace
