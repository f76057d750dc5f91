// The study-data requests against a loopback server: what each reply gives
// (or refuses), on the GUI thread and on a worker thread with its own
// manager, and a stalled request ended by an interruption.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/serverdata/tests/server_data_test_support.h"
#include "reader/framework/serverdata/rf_server_data.h"

namespace {

// Calls the three fetch functions directly and checks both sides of their contract: what a good
// reply puts in the output argument, and that a refused one leaves it as it was. Each test gets a
// fresh fixture and so a server with just the routes it sets, while the log capture is shared and
// has to be cleared in SetUp. The last two tests move the call to a worker thread, where the
// network manager passed in has to belong to that thread.
class ServerDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Clear();
    ASSERT_NE(RF_GetApp(), nullptr);
  }
  QString Url(const char* path) const { return server.Url(path).toString(); }
  TestHttpServer server;
};

TEST_F(ServerDataTest, DataSpecNeedsStatus200AndOneJsonObject) {
  const QByteArray spec = R"({"data_check_list":[{"name":"AGE"}],"ext_fields":[]})";
  TestRoute huge = JsonReply({});
  // This is 17,825,792 bytes, given as a size so that the test need not build such a body itself.
  // The reply keeps status 200, so the status is not what refuses it.
  huge.generatedBodySize = 17LL * 1024 * 1024;
  server.SetRoute("/spec", JsonReply(spec));
  server.SetRoute("/empty", JsonReply({}));
  server.SetRoute("/error", JsonReply(spec, 500));
  server.SetRoute("/text", JsonReply("data_check_list"));
  server.SetRoute("/array", JsonReply("[{}]"));
  server.SetRoute("/huge", huge);
  // Only 200 counts: other successes, a redirect with nowhere to go and errors
  // that carry the object itself.
  server.SetRoute("/created", JsonReply(spec, 201));
  server.SetRoute("/nocontent", JsonReply({}, 204));
  server.SetRoute("/redirect", JsonReply(spec, 302));
  server.SetRoute("/notfound", JsonReply(spec, 404));

  QByteArray body = "earlier";
  ASSERT_TRUE(RF_FetchDataSpec(Url("/spec"), body));
  // The reply's bytes come back unchanged, not parsed and written again, and replace the earlier
  // content.
  EXPECT_EQ(body, spec);
  for (const char* path : {"/empty", "/error", "/text", "/array", "/huge", "/missing", "/created", "/nocontent",
                           "/redirect", "/notfound"}) {
    // Set again for each path, so a reply that wrote to the output is reported under its own path
    // and cannot spoil the next check.
    body = "earlier";
    EXPECT_FALSE(RF_FetchDataSpec(Url(path), body)) << path;
    EXPECT_EQ(body, "earlier") << path;
  }
  EXPECT_FALSE(RF_FetchDataSpec(QString(), body));
  EXPECT_TRUE(LogCapture::Contains("UpdateDataSpec: Start..., url=" + Url("/spec")));
  EXPECT_TRUE(LogCapture::Contains("UpdateDataSpec: End, status_code=500, url=" + Url("/error")));
}

TEST_F(ServerDataTest, GlobalDataHandsTheThreeMembersAsJsonTexts) {
  server.SetRoute("/gv", JsonReply(R"({"status":"success","global_data":{"a":1,"名":"张三"},)"
                               R"("subject_data":[{"id":"S-1"}],"sas_data":{"x/y":{"value":2.5}}})"));
  server.SetRoute("/partial", JsonReply(R"({"status":"success","global_data":{"a":true}})"));
  server.SetRoute("/failed", JsonReply(R"({"status":"failed","global_data":{"a":1}})"));
  server.SetRoute("/nostatus", JsonReply(R"({"success":true,"global_data":{"a":1}})"));
  server.SetRoute("/error", JsonReply(R"({"status":"success"})", 500));
  const QByteArray good = R"({"status":"success","global_data":{"a":1}})";
  server.SetRoute("/created", JsonReply(good, 201));
  server.SetRoute("/nocontent", JsonReply({}, 204));
  server.SetRoute("/redirect", JsonReply(good, 302));
  server.SetRoute("/notfound", JsonReply(good, 404));
  // The status is matched by case and by type: Success differs from success, and the boolean true
  // below is no text at all.
  server.SetRoute("/capital", JsonReply(R"({"status":"Success","global_data":{"a":1}})"));
  server.SetRoute("/boolean", JsonReply(R"({"status":true,"global_data":{"a":1}})"));
  server.SetRoute("/array", JsonReply(R"([{"status":"success","global_data":{"a":1}}])"));

  RF_GlobalVarSet got;
  ASSERT_TRUE(RF_FetchGlobalVarSet(Url("/gv"), got));
  EXPECT_EQ(got.globalData, QString::fromUtf8(R"({"a":1,"名":"张三"})"));
  EXPECT_EQ(got.subjectData, R"([{"id":"S-1"}])");
  EXPECT_EQ(got.sasData, R"({"x/y":{"value":2.5}})");

  // got still holds the texts from /gv, so the empty results below show that a member absent from
  // a good reply clears the old text instead of leaving it.
  ASSERT_TRUE(RF_FetchGlobalVarSet(Url("/partial"), got));
  EXPECT_EQ(got.globalData, R"({"a":true})");
  EXPECT_EQ(got.subjectData, "");
  EXPECT_EQ(got.sasData, "");

  for (const char* path : {"/failed", "/nostatus", "/error", "/created", "/nocontent", "/redirect", "/notfound",
                           "/capital", "/boolean", "/array"}) {
    RF_GlobalVarSet untouched{"g", "s", "x"};
    EXPECT_FALSE(RF_FetchGlobalVarSet(Url(path), untouched)) << path;
    EXPECT_EQ(untouched.globalData + untouched.subjectData + untouched.sasData, "gsx") << path;
  }
  EXPECT_TRUE(LogCapture::Contains("UpdateGlobalVarSet: End, status_code=200, url=" + Url("/gv")));
}

TEST_F(ServerDataTest, DictionariesNeedSuccessAndAnArray) {
  server.SetRoute("/dict", JsonReply(R"({"success":true,"status":"success","message":"",)"
                                 R"("dictionary_list":[{"name":"SEX","item":"M"},{"name":"SEX","item":"F"}]})"));
  server.SetRoute("/object", JsonReply(R"({"status":"success","dictionary_list":{"name":"SEX"}})"));
  server.SetRoute("/none", JsonReply(R"({"status":"success"})"));
  // The list is a proper array here, so the status has to refuse it; /object and /none are the
  // reverse, a good status without an array.
  server.SetRoute("/failed", JsonReply(R"({"status":"error","dictionary_list":[]})"));
  const QByteArray good = R"({"status":"success","dictionary_list":[{"name":"SEX","item":"M"}]})";
  server.SetRoute("/created", JsonReply(good, 201));
  server.SetRoute("/nocontent", JsonReply({}, 204));
  server.SetRoute("/redirect", JsonReply(good, 302));
  server.SetRoute("/broken", JsonReply(good, 500));
  server.SetRoute("/capital", JsonReply(R"({"status":"SUCCESS","dictionary_list":[]})"));
  server.SetRoute("/boolean", JsonReply(R"({"status":true,"dictionary_list":[]})"));

  QByteArray list;
  ASSERT_TRUE(RF_FetchDictionaryList(Url("/dict"), list));
  // The list is written anew from parsed JSON with the keys of each object sorted: name, item in
  // the reply becomes item, name here. The array order M, F stays.
  EXPECT_EQ(list, R"([{"item":"M","name":"SEX"},{"item":"F","name":"SEX"}])");
  for (const char* path : {"/object", "/none", "/failed", "/created", "/nocontent", "/redirect", "/broken", "/capital",
                           "/boolean"}) {
    list = "earlier";
    EXPECT_FALSE(RF_FetchDictionaryList(Url(path), list)) << path;
    EXPECT_EQ(list, "earlier") << path;
  }
  EXPECT_TRUE(LogCapture::Contains("CRF_DictConfig::LoadFromURL: Start..., url=" + Url("/dict")));
}

TEST_F(ServerDataTest, AManagerOfAnotherThreadIsRefused) {
  server.SetRoute("/gv", JsonReply(R"({"status":"success"})"));
  RF_GlobalVarSet got;
  // Starts as true, so the check passes only if the worker stored a refusal.
  std::atomic<bool> answer{true};
  // The application's manager, made here, belongs to the GUI thread.
  QNetworkAccessManager* shared = RF_GetApp()->GetNetworkAccessManager();
  ASSERT_EQ(shared->thread(), QThread::currentThread());
  std::unique_ptr<QThread> worker(QThread::create([&] {
    answer = RF_FetchGlobalVarSet(Url("/gv"), got, shared, QThread::currentThread());
  }));
  worker->start();
  ASSERT_TRUE(worker->wait(10000));
  EXPECT_FALSE(answer);
  // No request arrived, so the manager was refused before anything was sent.
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(LogCapture::Contains("UpdateGlobalVarSet: manager of another thread"));
}

TEST_F(ServerDataTest, OnAWorkerThreadItsOwnManagerIsUsedAndAnInterruptionEndsTheWait) {
  server.SetRoute("/gv", JsonReply(R"({"status":"success","global_data":{"a":1}})"));
  TestRoute stall;
  stall.stallAfterHeaders = true;
  server.SetRoute("/stall", stall);

  RF_GlobalVarSet got;
  std::atomic<int> answered{0};
  std::atomic<bool> stalledAnswer{true};
  std::unique_ptr<QThread> worker(QThread::create([&] {
    // Made inside the worker, so it belongs to the thread passed along with it; one created
    // outside would be refused as in the test above.
    QNetworkAccessManager manager;
    QThread* self = QThread::currentThread();
    answered = RF_FetchGlobalVarSet(Url("/gv"), got, &manager, self) ? 1 : 2;
    stalledAnswer = RF_FetchGlobalVarSet(Url("/stall"), got, &manager, self);
  }));
  worker->start();
  // Waits for the first answer (0 is none yet, 1 success, 2 refusal) and for the second request to
  // reach the server. Interrupting sooner could hit the first fetch instead of the stalled one.
  ASSERT_TRUE(WaitUntil([&] { return answered != 0 && server.Requests().size() == 2; }));
  EXPECT_EQ(answered, 1);
  worker->requestInterruption();
  // Far below the 5 s no-progress and the network time-out.
  ASSERT_TRUE(worker->wait(3000));
  EXPECT_FALSE(stalledAnswer);
  // The stalled call was given the same got, so the text of the first answer must have survived
  // the interruption.
  EXPECT_EQ(got.globalData, R"({"a":1})");
}

}  // namespace
