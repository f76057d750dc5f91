// The offline store: a 10,000-entry record index read into Qt maps
// (ZOR_ParseRecordList, and ZOR_JsonToVariantMap over the parsed entries)
// against jsoncpp's CharReader parse of the same bytes alone; RF_GetFileMd5
// of a 50 MB file against OpenSSL's EVP MD5 over the same bytes in memory.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <string>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_utils.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kFileSize = 50 * 1000 * 1000;

// An index as the record store writes it: one object per record with ids,
// names, a modified flag, MD5 texts and a few numbers.
const QByteArray& Index() {
  static const QByteArray bytes = [] {
    QByteArray out = "[";
    for (int i = 0; i < kEntries; ++i) {
      if (i) out += ',';
      out += "{\"afid\":" + QByteArray::number(100000 + i) + ",\"dm_id\":\"dm-" + QByteArray::number(i % 300) +
             "\",\"file_name\":\"rec-" + QByteArray::number(i) + "\",\"file_md5\":\"0cc175b9c0f1b6a831c399e2697726" +
             QByteArray::number(10 + i % 90) + "\",\"is_modified\":" + QByteArray::number(i % 2) +
             ",\"fill_state\":2,\"complete\":true,\"RZBH\":\"AE\",\"version\":\"1.0\",\"VISITNUM\":" +
             QByteArray::number(i % 12) + ",\"VISITNAME\":\"Visit " + QByteArray::number(i % 12) +
             "\",\"score\":" + QByteArray::number(i * 0.25) + ",\"updated\":\"2026-12-19 10:00:00\"}";
    }
    out += "]\n";
    return out;
  }();
  return bytes;
}

bool Parse(const QByteArray& bytes, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
}

void BM_JsoncppParseOnly(benchmark::State& state) {
  const QByteArray& bytes = Index();
  for (auto _ : state) {
    Json::Value root;
    benchmark::DoNotOptimize(Parse(bytes, root));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_JsoncppParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseRecordList(benchmark::State& state) {
  const QByteArray& bytes = Index();
  const bool onlyModified = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(ZOR_ParseRecordList(bytes, onlyModified));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseRecordList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The conversion alone, entry by entry, of the already parsed index.
void BM_JsonToVariantMapOverIndex(benchmark::State& state) {
  Json::Value root;
  if (!Parse(Index(), root)) state.SkipWithError("index does not parse");
  for (auto _ : state) {
    for (const Json::Value& entry : root) benchmark::DoNotOptimize(ZOR_JsonToVariantMap(entry));
  }
  state.SetBytesProcessed(state.iterations() * Index().size());
}
BENCHMARK(BM_JsonToVariantMapOverIndex)->Unit(benchmark::kMillisecond);

struct BigFile {
  BigFile() {
    bytes.resize(kFileSize);
    std::mt19937 rng(50);
    for (char& c : bytes) c = static_cast<char>(rng());
    path = dir.path() + QStringLiteral("/forms.pdf");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  }
  QTemporaryDir dir;
  QByteArray bytes;
  QString path;
};

BigFile& File() {
  static BigFile file;
  return file;
}

void BM_GetFileMd5(benchmark::State& state) {
  BigFile& file = File();
  for (auto _ : state) {
    const QString md5 = RF_GetFileMd5(file.path);
    if (md5.size() != 32) state.SkipWithError("no MD5");
    benchmark::DoNotOptimize(md5);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_GetFileMd5)->Unit(benchmark::kMillisecond);

void BM_OpenSslMd5InMemory(benchmark::State& state) {
  BigFile& file = File();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(file.bytes.constData(), static_cast<size_t>(file.bytes.size()), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_OpenSslMd5InMemory)->Unit(benchmark::kMillisecond);

}  // namespace
