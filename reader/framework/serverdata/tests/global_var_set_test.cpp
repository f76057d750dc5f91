// The global, subject and SAS data handed from a server reply to a reader:
// the three script calls in order with the reply's texts, none on a failed
// reply, and from a worker thread only on the GUI thread.
#include <gtest/gtest.h>

#include <QMutex>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/serverdata/rf_global_var_set.h"
#include "reader/framework/serverdata/tests/server_data_test_support.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// Records each script call the setters hand to the current document, as
// its text, and the thread it was made on.
class ScriptRecordingReader : public RF_TestReader {
 public:
  void RunHostCall(const char* function, const QString& json) override {
    QMutexLocker lock(&mutex);
    scripts << QStringLiteral("VIDODI.%1(%2)").arg(QString::fromLatin1(function), json);
    offGuiThread |= QThread::currentThread() != qApp->thread();
  }
  QStringList Scripts() {
    QMutexLocker lock(&mutex);
    return scripts;
  }

  QMutex mutex;
  QStringList scripts;
  bool offGuiThread = false;
};

class GlobalVarSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(RF_GetApp(), nullptr);
    server.SetRoute("/gv", JsonReply(R"({"status":"success","global_data":{"a":1,"e":"x"},)"
                                     R"("subject_data":[{"id":"S-1"}]})"));
    server.SetRoute("/failed", JsonReply(R"({"status":"failed","global_data":{"a":1}})"));
  }
  QString Url(const char* path) const { return server.Url(path).toString(); }

  const QStringList expected = {R"(VIDODI.__setGlobalData({"a":1,"e":"x"}))",
                                R"(VIDODI.__setSubjectList([{"id":"S-1"}]))", "VIDODI.__setSASData()"};
  TestHttpServer server;
  ScriptRecordingReader reader;
};

TEST_F(GlobalVarSetTest, OnTheGuiThreadTheThreeTextsGoToTheReaderInOrder) {
  EXPECT_TRUE(UpdateGlobalVarSet(&reader, Url("/gv")));
  EXPECT_EQ(reader.Scripts(), expected);
  EXPECT_FALSE(UpdateGlobalVarSet(nullptr, nullptr, &reader, Url("/failed")));
  EXPECT_FALSE(UpdateGlobalVarSet(nullptr, nullptr, nullptr, Url("/gv")));
  EXPECT_EQ(reader.Scripts(), expected);  // nothing more handed
}

TEST_F(GlobalVarSetTest, FromAWorkerTheSettersRunOnTheGuiThread) {
  std::atomic<int> answer{0};
  std::atomic<int> failedAnswer{0};
  std::unique_ptr<QThread> worker(QThread::create([&] {
    QNetworkAccessManager manager;
    QThread* self = QThread::currentThread();
    answer = UpdateGlobalVarSet(self, &manager, &reader, Url("/gv")) ? 1 : 2;
    failedAnswer = UpdateGlobalVarSet(self, &manager, &reader, Url("/failed")) ? 1 : 2;
  }));
  worker->start();
  ASSERT_TRUE(WaitUntil([&] { return worker->isFinished(); }));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(failedAnswer, 2);
  ASSERT_TRUE(WaitUntil([&] { return reader.Scripts().size() == 3; }));
  EXPECT_EQ(reader.Scripts(), expected);
  EXPECT_FALSE(reader.offGuiThread);
}

}  // namespace
