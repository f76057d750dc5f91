// 1,000 ZOR_FetchProjectForms calls against the tests' loopback server
// answering a 100 KB reply, and as the reference the same number of bare
// QNetworkAccessManager GETs with readAll and one jsoncpp parse each. The
// client's cost over the reference (URL building, the bounded wait, the two
// log lines, the reply rule and writing the list out) shows as the ratio of
// the two times.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

#include "app/offline/zor_api.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

constexpr int kCalls = 1000;
constexpr int kReplyBytes = 100 * 1024;

// A form list of about 100 KB, as the server writes it.
QByteArray FormsReply() {
  QByteArray reply = R"({"status":"success","message":"","form_list":[)";
  for (int i = 0; reply.size() < kReplyBytes - 200; ++i) {
    if (i) reply += ',';
    reply += QStringLiteral(R"({"form_id":"F%1","form_name":"Visit %1 vital signs","form_file_id":"%2",)"
                            R"("version":%1,"md5":"0123456789abcdef0123456789abcdef","status":1})")
                 .arg(i)
                 .arg(i * 7919)
                 .toUtf8();
  }
  reply += "]}";
  return reply;
}

struct Setup {
  QTemporaryDir home;
  TestHttpServer* server = nullptr;
  QString base;

  Setup() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
      qputenv(name, QFile::encodeName(home.path() + "/" + name));
    static int argc = 1;
    static char arg0[] = "bench_offline_api";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);  // lives to the end, with the server thread
    RF_StartApp("MORROW", "Quillpad", home.path());
    server = new TestHttpServer();
    server->SetKeepBodies(false);
    TestRoute forms;
    forms.body = FormsReply();
    server->SetRoute("/orb/api/v1/record_form", forms);
    base = server->Url(QString()).toString();
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_ZorFetchProjectForms1000(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      QByteArray json;
      if (ZOR_FetchProjectForms(nullptr, nullptr, setup.base, QStringLiteral("token 1"), QStringLiteral("P1"),
                                json) != ZOR_OK ||
          json.size() < kReplyBytes / 2) {
        state.SkipWithError("fetch failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_ZorFetchProjectForms1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGetReadAllParse1000(benchmark::State& state) {
  Setup& setup = Shared();
  QNetworkAccessManager manager;
  const QUrl url(setup.base + QStringLiteral("/orb/api/v1/record_form?token=token%201&project_id=P1"));
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
      QEventLoop loop;
      QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
      if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
      const QByteArray body = reply->readAll();
      Json::Value root;
      std::string errors;
      if (!reader->parse(body.constData(), body.constData() + body.size(), &root, &errors) ||
          !root["form_list"].isArray()) {
        state.SkipWithError("fetch failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_BareGetReadAllParse1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
