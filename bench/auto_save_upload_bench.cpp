// The upload thread sends 20 auto-saved copies of 5 MiB (decrypting each in
// memory) to the tests' loopback server; curl -F sends the same decrypted
// files one after another to the same server as the reference. A single
// 100 MiB document, sent by the upload call, against curl -F of that file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/serverdata/rf_auto_save_upload.h"

namespace {

constexpr int kCopies = 20;
constexpr int kCopyBytes = 5 * 1024 * 1024;

// One process-wide set-up: a temporary home, the application object, the
// cipher, the server setting, the copies and their plain twins for curl.
struct Setup {
  QTemporaryDir home;
  QCoreApplication* app = nullptr;
  TestHttpServer* server = nullptr;
  QList<QVariantMap> rows;
  QStringList plainFiles;

  Setup() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
      qputenv(name, QFile::encodeName(home.path() + "/" + name));
    static int argc = 1;
    static char arg0[] = "bench_auto_save_upload";
    static char* argv[] = {arg0, nullptr};
    app = new QCoreApplication(argc, argv);
    RF_StartApp("MORROW", "Corvid", home.path());
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
    server = new TestHttpServer();
    server->SetKeepBodies(false);
    TestRoute save;
    save.body = R"({"status":"success"})";
    server->SetRoute("/save", save);
    QSettings("MORROW", "Corvid").setValue("server", server->Url("/").toString());
    QByteArray plain(kCopyBytes, Qt::Uninitialized);
    for (int i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * 131) >> 3);
    for (int i = 0; i < kCopies; ++i) {
      const QString id = QString("bench-%1").arg(i);
      const QString folder = RF_GetAutoSaveDir() + "/" + id;
      QDir().mkpath(folder);
      plain[0] = static_cast<char>(i);
      Write(folder + "/copy.pdf.enc", RF_EncryptEncFile(plain));
      plainFiles << home.path() + QString("/plain-%1.pdf").arg(i);
      Write(plainFiles.last(), RF_DecryptEncFile(RF_EncryptEncFile(plain)));
      rows.append({{"id", i + 1},        {"file_id", id},          {"file_md5", "0123"},
                   {"title", id + ".pdf"}, {"file_name", "copy.pdf.enc"},
                   {"save_url", server->Url("/save").toString()}});
    }
  }
  static void Write(const QString& path, const QByteArray& data) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();  // lives to the end: the server thread and the app
  // So its 300 MB home goes when the program exits.
  static const std::string home = setup->home.path().toStdString();
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }) == 0;
  (void)removed_at_exit;
  return *setup;
}

void BM_UploadThread20Copies5MiB(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state) {
    RF_AutoSaveRecordUploadThread thread;
    int cleared = 0;
    QObject::connect(&thread, &RF_AutoSaveRecordUploadThread::clearAutoSaveRecordsByFiledID,
                     [&cleared](const QString&) { ++cleared; });
    thread.SetToken("bench-token");
    thread.SetRecords(setup.rows);
    thread.start();
    thread.wait();
    QCoreApplication::processEvents();
    if (cleared != kCopies || !thread.FailedNames().isEmpty()) state.SkipWithError("upload failed");
  }
}
BENCHMARK(BM_UploadThread20Copies5MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 100 MiB document: the upload streams its bytes from memory into the
// request (no second copy as a body) against curl -F reading the same file.
constexpr int kLargeBytes = 100 * 1024 * 1024;

const QByteArray& LargeDocument() {
  static const QByteArray document = [] {
    QByteArray bytes(kLargeBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 197) >> 5);
    return bytes;
  }();
  return document;
}

const QString& LargeFile() {
  static const QString path = [] {
    const QString file = Shared().home.path() + "/large.pdf";
    Setup::Write(file, LargeDocument());
    return file;
  }();
  return path;
}

void BM_Upload100MiB(benchmark::State& state) {
  Setup& setup = Shared();
  const QByteArray& document = LargeDocument();
  const QVariantMap row{{"file_md5", "0123"}, {"title", "large.pdf"}, {"save_url", setup.server->Url("/save").toString()}};
  QNetworkAccessManager manager;
  for (auto _ : state) {
    const RF_AutoSaveUploadResult result =
        RF_UploadProjectAutoSaveFile(&manager, QThread::currentThread(), row, document, "bench-token", "0123");
    if (result.kind != RF_AutoSaveUploadResult::kAccepted) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}
BENCHMARK(BM_Upload100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Curl100MiB(benchmark::State& state) {
  Setup& setup = Shared();
  const QString url = setup.server->Url("/save").toString();
  const QString file = LargeFile();
  for (auto _ : state) {
    const int rc = QProcess::execute("curl", {"-s", "-o", "/dev/null", "-F", "tabula_file=@" + file, url});
    if (rc != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kLargeBytes);
}
BENCHMARK(BM_Curl100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Curl20Files5MiB(benchmark::State& state) {
  Setup& setup = Shared();
  const QString url = setup.server->Url("/save").toString();
  for (auto _ : state) {
    for (const QString& path : setup.plainFiles) {
      const int rc = QProcess::execute("curl", {"-s", "-o", "/dev/null", "-F", "tabula_file=@" + path, url});
      if (rc != 0) state.SkipWithError("curl failed");
    }
  }
}
BENCHMARK(BM_Curl20Files5MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
