// The update set's verification against the openssl command line over the
// same files: 20 files of 10 MB (200 MB) in a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "app/browser/update/zor_update.h"

namespace {

// Compares two ways of checking the SHA-256 and MD5 digests of the same generated files. The first
// row to run fills a temporary folder and records each file's digests from memory; one row then
// passes every record and path to UpdateFileMatches, the other hands all the paths to openssl.
// Both count 200,000,000 bytes per iteration, however often a file is read.
constexpr int kFiles = 20;
constexpr int kFileBytes = 10 * 1000 * 1000;

struct UpdateSet {
  QTemporaryDir dir;
  QList<UpdateFileRecord> records;
  QStringList paths;
  UpdateSet() {
    QByteArray block(kFileBytes, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, and the state carries on from file to
    // file, so the contents differ.
    unsigned state = 12345;
    for (int i = 0; i < kFiles; ++i) {
      for (char& c : block) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
      }
      const QString path = dir.path() + QStringLiteral("/file%1.bin").arg(i);
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) std::abort();
      UpdateFileRecord record;
      record.path = QStringLiteral("file%1.bin").arg(i);
      record.sha256 = QString::fromLatin1(QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex());
      record.md5 = QString::fromLatin1(QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex());
      records.append(record);
      paths.append(path);
    }
  }
};

// Made on first use, removed when the program exits.
UpdateSet& Set() {
  static std::unique_ptr<UpdateSet> set = std::make_unique<UpdateSet>();
  return *set;
}

void BM_VerifyUpdateSet(benchmark::State& state) {
  UpdateSet& set = Set();
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i)
      if (!UpdateFileMatches(set.records[i], set.paths[i])) state.SkipWithError("digest mismatch");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFiles) * kFileBytes);
}
BENCHMARK(BM_VerifyUpdateSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpensslSha256PlusMd5(benchmark::State& state) {
  UpdateSet& set = Set();
  for (auto _ : state) {
    // Each digest has its own process, run one after the other, so openssl goes through the set
    // twice.
    for (const char* digest : {"-sha256", "-md5"}) {
      QProcess openssl;
      openssl.start(QStringLiteral("openssl"), QStringList{QStringLiteral("dgst"), QString::fromLatin1(digest)} + set.paths);
      // The wait also fails when openssl could not be started or ran beyond 600,000 ms, ten
      // minutes.
      if (!openssl.waitForFinished(600000) || openssl.exitCode() != 0) state.SkipWithError("openssl failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFiles) * kFileBytes);
}
BENCHMARK(BM_OpensslSha256PlusMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
