// The servers are the tests' loopback server; curl is the outside reference
// where there is one. Without a display it runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_wait.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

constexpr qint64 kFetchBytes = 50LL * 1024 * 1024;
constexpr qint64 kTransferBytes = 100LL * 1024 * 1024;

TestHttpServer& Server() {
  static TestHttpServer server;
  static bool routes = [] {
    server.SetKeepBodies(false);
    TestRoute fetch;
    fetch.generatedBodySize = kFetchBytes;
    server.SetRoute("/fetch", fetch);
    TestRoute download;
    download.generatedBodySize = kTransferBytes;
    server.SetRoute("/download", download);
    TestRoute save;
    save.body = R"({"status":"success"})";
    server.SetRoute("/save", save);
    // One byte a second: the wait sees progress and runs its whole 30 s.
    TestRoute trickle;
    trickle.generatedBodySize = 60;
    trickle.trickleMs = 1000;
    server.SetRoute("/trickle", trickle);
    return true;
  }();
  (void)routes;
  return server;
}

QString UploadFile() {
  static QTemporaryDir dir;
  static QString path = [] {
    const QString p = dir.path() + QStringLiteral("/upload.bin");
    QFile file(p);
    file.open(QIODevice::WriteOnly);
    const QByteArray block(1024 * 1024, 'u');
    for (qint64 i = 0; i < kTransferBytes / block.size(); ++i) file.write(block);
    return p;
  }();
  return path;
}

double ThreadCpuSeconds() {
  timespec ts {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_GetServerFileData50MiB(benchmark::State& state) {
  const QString url = Server().Url(QStringLiteral("/fetch")).toString();
  for (auto _ : state) {
    QByteArray data;
    if (!GetServerFileData(url, data, nullptr, nullptr) || data.size() != kFetchBytes)
      state.SkipWithError("fetch failed");
  }
}
BENCHMARK(BM_GetServerFileData50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQnamGet50MiB(benchmark::State& state) {
  QNetworkAccessManager manager;
  const QUrl url = Server().Url(QStringLiteral("/fetch"));
  for (auto _ : state) {
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->readAll().size() != kFetchBytes) state.SkipWithError("fetch failed");
    delete reply;
  }
}
BENCHMARK(BM_BareQnamGet50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU seconds of the waiting thread over a 30 s wait on a reply that
// trickles (a stalled one ends at the no-progress limit first), against a
// thread that sleeps 30 s.
void BM_StalledWaitCpu(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = 0;
    QThread* worker = QThread::create([&] {
      QNetworkAccessManager manager;
      QNetworkReply* reply = manager.get(QNetworkRequest(Server().Url(QStringLiteral("/trickle"))));
      CRF_NetworkTime watchdog(reply, true);
      const double start = ThreadCpuSeconds();
      QThread::msleep(200);  // past the headers
      watchdog.WaitForReply(QThread::currentThread(), 30000);
      cpu = ThreadCpuSeconds() - start;
      delete reply;
    });
    worker->start();
    while (!worker->wait(10)) QCoreApplication::processEvents();
    delete worker;
    state.counters["cpu_s"] = cpu;
  }
}
BENCHMARK(BM_StalledWaitCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SleepCpu(benchmark::State& state) {
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    QThread::msleep(30000);
    state.counters["cpu_s"] = ThreadCpuSeconds() - start;
  }
}
BENCHMARK(BM_SleepCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Download100MiB(benchmark::State& state) {
  QNetworkAccessManager manager;
  const QString url = Server().Url(QStringLiteral("/download")).toString();
  for (auto _ : state) {
    auto* net = new CRF_Network(nullptr);
    QString path;
    bool done = false;
    QObject::connect(net, &CRF_Network::Tabula_download_success,
                     [&](const QString& p) { path = p; done = true; });
    QObject::connect(net, &CRF_Network::Tabula_download_network_failed, [&] { done = true; });
    if (!net->StartDownload(&manager, url)) state.SkipWithError("no start");
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (path.isEmpty()) state.SkipWithError("download failed");
    QFile::remove(path);
  }
}
BENCHMARK(BM_Download100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlDownload100MiB(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    const int rc = QProcess::execute(QStringLiteral("curl"),
                                     {QStringLiteral("-s"), QStringLiteral("-o"),
                                      dir.path() + QStringLiteral("/out"),
                                      Server().Url(QStringLiteral("/download")).toString()});
    if (rc != 0) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlDownload100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload100MiB(benchmark::State& state) {
  QNetworkAccessManager manager;
  const QString path = UploadFile();
  for (auto _ : state) {
    auto* net = new CRF_Network(nullptr);
    if (!net->StartFileUpload(&manager, Server().Url(QStringLiteral("/save")).toString(), path))
      state.SkipWithError("upload failed");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_Upload100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's own cost of posting the same body, for reading the figure above.
void BM_BareQnamPost100MiB(benchmark::State& state) {
  QNetworkAccessManager manager;
  QFile file(UploadFile());
  file.open(QIODevice::ReadOnly);
  const QByteArray body = file.readAll();
  for (auto _ : state) {
    QNetworkRequest request(Server().Url(QStringLiteral("/save")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
  }
}
BENCHMARK(BM_BareQnamPost100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlUpload100MiB(benchmark::State& state) {
  const QString path = UploadFile();
  for (auto _ : state) {
    const int rc = QProcess::execute(
        QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-F"), QStringLiteral("tabula_file=@") + path,
                                 Server().Url(QStringLiteral("/save")).toString()});
    if (rc != 0) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlUpload100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
  RF_UseOffscreenPlatformWithoutDisplay();
  QApplication app(argc, argv);
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("CorvidBench"), QCoreApplication::applicationDirPath());
  RF_GetApp()->uploadTimeout = 600000;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RF_ReleaseApp();
  return 0;
}
