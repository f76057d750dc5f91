// A synchronisation run (ZORSyncSystemThread) that uploads 500 small record
// forms, each with its backup copy, and downloads the project data from the
// tests' loopback server; as the reference the same requests made in
// sequence by a bare QNetworkAccessManager (the 500 multipart uploads and
// the download GETs with readAll), with no store work. The run's cost over
// the reference (index reads, backups, MD5s, signals, side files) shows as
// the ratio of the two times.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_sync_thread.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Shared by the index, the reference's upload loop and the check on the run's upload count, so the
// three change together.
constexpr int kRecords = 500;

TestRoute Reply(const QByteArray& body) {
  TestRoute route;
  route.body = body;
  return route;
}

// The download's GETs, in the run's order (paths with their queries).
const char* const kDownloads[] = {
    "/qix/api/v1/time_service?token=t",
    "/qix/api/v1/time_service?token=t",
    "/qix/ds/data/simple_ca/cacert.pem?token=t",
    "/orb/api/v1/project_file?token=t&uid=u1&project_id=&file_id=u1&file_type=cert_cer",
    "/orb/api/v1/project_file?token=t&uid=u1&project_id=&file_id=u1&file_type=cert_pfx",
    "/orb/api/v1/record_project?token=t",
    "/orb/api/v1/record_project_file?token=t&uid=u1&project_id=P1&file_id=project_js&file_type=project_js",
    "/orb/api/v1/record_data_spec?token=t&project_id=P1&list_only=1",
    "/orb/api/v1/record_general_dictionary?token=t&project_id=P1",
    "/orb/api/v1/record_form?token=t&project_id=P1",
    "/orb/api/v1/record_trial_content?token=t&project_id=P1",
    "/orb/api/v1/record_subject?token=t&project_id=P1",
    "/orb/api/v1/trial_record?token=t&project_id=P1",
};

// Builds the state both benchmarks use. The order matters: the environment comes before
// RF_StartApp, and the server before the settings and record files, because its URL is both the
// saved server and part of the choice of store folder.
struct Setup {
  QTemporaryDir home;
  TestHttpServer* server = nullptr;
  QString base;
  QList<QByteArray> files;
  QList<QString> names;

  Setup() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
      qputenv(name, QFile::encodeName(home.path() + "/" + name));
    static int argc = 1;
    static char arg0[] = "bench_offline_sync";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);  // lives to the end, with the server thread
    RF_StartApp("MORROW", "Quillpad", home.path());
    server = new TestHttpServer();
    server->SetKeepBodies(false);
    const QByteArray ok = R"({"status":"success"})";
    // Taken once, so each time request gets the moment of setup as its answer, however long the
    // benchmark runs.
    const QByteArray now = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toUtf8();
    server->SetRoute("/qix/api/v1/time_service", Reply(R"({"status":"success","date_time":")" + now + "\"}"));
    server->SetRoute("/qix/api/v1/token", Reply(R"({"status":"success","user":{"uid":"u1"}})"));
    server->SetRoute("/qix/ds/data/simple_ca/cacert.pem", Reply("CA"));
    server->SetRoute("/orb/api/v1/project_file", Reply("CERT"));
    server->SetRoute("/orb/api/v1/record_project",
                     Reply(R"({"status":"success","project_list":[{"project_id":"P1","STUDNAME":"S"}]})"));
    server->SetRoute("/orb/api/v1/record_project_file", Reply("var x;"));
    server->SetRoute("/orb/api/v1/record_data_spec", Reply(ok));
    server->SetRoute("/orb/api/v1/record_general_dictionary", Reply(R"({"status":"success","dictionary_list":[]})"));
    server->SetRoute("/orb/api/v1/record_form", Reply(R"({"status":"success","form_list":[]})"));
    server->SetRoute("/orb/api/v1/record_trial_content", Reply(R"({"status":"success","trial_contents":[]})"));
    server->SetRoute("/orb/api/v1/record_subject", Reply(R"({"status":"success","ps_list":[]})"));
    server->SetRoute("/orb/api/v1/trial_record",
                     Reply(R"({"status":"success","trial_records":[],"wc_status_list":[]})"));
    server->SetRoute("/orb/api/v1/record", Reply(ok));
    base = server->Url(QString()).toString();
    // The benchmark hands the thread only a token, so server, user and project are saved here
    // under the names given to RF_StartApp. They must equal the arguments of the ZOR_ path calls
    // below, or the records would lie in another folder.
    QSettings settings("MORROW", "Quillpad");
    settings.setValue("server", base);
    settings.setValue("user", "u1");
    settings.setValue("project_id", "P1");
    settings.setValue("user_type", 0);
    settings.sync();

    QList<QVariantMap> index;
    for (int i = 0; i < kRecords; ++i) {
      const QString taid = QString("rec-%1").arg(i);
      QByteArray pdf = "%PDF-1.7\n" + QByteArray(2048, 'r') + "\n%%EOF\n";
      // Makes each file, and so its MD5, different. The header fills bytes 0 to 8, so the number
      // starts one byte into the filler; nine digits replace eight bytes, and a file grows from
      // 2,064 to 2,065 bytes. Record 7 gets 100000007.
      pdf.replace(10, 8, QByteArray::number(100000000 + i));
      const QString path = ZOR_GetRecordFilePath(base, "u1", "P1", taid, true);
      RF_WriteFileAtomically(path, pdf, 0600);
      // files and names are filled in step, so position i in both belongs to record i; the
      // reference posts them from memory without touching the store.
      files << pdf;
      names << taid + ".pdf";
      index.append({{"taid", taid}, {"record_name", QString("Form %1").arg(i)}, {"is_modified", 1}});
    }
    RF_WriteFileAtomically(ZOR_GetProjectDataDir(base, "u1", "P1", true) + "/local_records.json",
                           ZOR_SerializeMapList(index), 0600);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  // The home (500 records and every run's backups) goes when the program exits.
  static const std::string home = setup->home.path().toStdString();
  // The setup is never deleted, so its QTemporaryDir does not remove the folder; this handler
  // does. It must be registered after the string is constructed: exit work runs in reverse order,
  // so the path is still alive when the handler reads it. A static needs no capture, which lets
  // the lambda convert to the plain function pointer atexit takes.
  static const int cleanup = std::atexit([] { std::filesystem::remove_all(home); });
  (void)cleanup;
  return *setup;
}

void BM_SyncRunUpload500AndDownload(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    ZORSyncSystemThread thread;
    int uploads = 0;
    // The window's acknowledgement, given at once on the worker's side.
    QObject::connect(&thread, &ZORSyncSystemThread::uploadRecordSuccess, &thread,
                     [&thread, &uploads](const QVariantMap&) {
                       ++uploads;
                       thread.acknowledgeUpload();
                     },
                     Qt::DirectConnection);
    thread.token = "t";
    thread.start();
    thread.wait();
    // uploads is read only after wait() has returned, so the worker's increments are complete and
    // need no lock.
    if (uploads != kRecords || !thread.errorList.isEmpty()) {
      state.SkipWithError("run failed");
      return;
    }
  }
}
// The main thread sleeps in wait() during the run, so its CPU time would show almost nothing of
// it.
BENCHMARK(BM_SyncRunUpload500AndDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blocks until the reply has finished and returns its body; the caller keeps ownership of the
// reply. The isFinished test matters because a finished signal sent before the connection would
// not come again, and the loop would not quit.
QByteArray Wait(QNetworkReply* reply) {
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return reply->readAll();
}

void BM_BareRequestsInSequence(benchmark::State& state) {
  Setup& setup = Shared();
  QNetworkAccessManager manager;
  const QByteArray boundary = "---------------------------190066228372804";
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      // Each upload sends the same query, with an empty JSON object, percent-encoded, as
      // record_json; only the file name and content change.
      QNetworkRequest request(QUrl(setup.base + "/orb/api/v1/record?token=t&project_id=P1&record_json=%7B%7D"));
      request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + boundary);
      // The header names the bare boundary, while in the body it is preceded by two dashes and, at
      // the end, also followed by two. The blank line after the part's headers marks where the
      // file bytes begin.
      const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"tabula_file\"; filename=\"" +
                              setup.names[i].toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                              setup.files[i] + "\r\n--" + boundary + "--\r\n";
      std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
      // The upload route answers with a short JSON text, so an empty body means that no proper
      // reply came.
      if (Wait(reply.get()).isEmpty()) {
        state.SkipWithError("upload failed");
        return;
      }
    }
    for (const char* path : kDownloads) {
      std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(setup.base + path))));
      Wait(reply.get());
    }
    // Ends the session with a DELETE on the token; it stands outside kDownloads because that list
    // is sent as GETs.
    std::unique_ptr<QNetworkReply> logout(
        manager.deleteResource(QNetworkRequest(QUrl(setup.base + "/qix/api/v1/token?token=t"))));
    Wait(logout.get());
  }
}
BENCHMARK(BM_BareRequestsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
