// The batch certificate maker "batchsmith" against the loopback authority:
// its run over the user table, the page events, the password list and the
// table's statuses when rows are removed during a run.
#include "app/controls/batchsmith.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <optional>
#include <json/json.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

TestRoute Answer(const QByteArray& body, int status = 200) {
  TestRoute route;
  route.status = status;
  route.body = body;
  return route;
}

// Signs every request but the one of CID "bad"; slow enough that the test
// can act while the run is under way.
TestRoute SignApplySlowly(const TestRequest& request) {
  QThread::msleep(150);
  if (FormValue(request.body, "CID") == QLatin1String("bad")) return Answer(R"({"code":1,"message":"refused"})");
  const QByteArray certificate = TestCa::Get().Sign(FormValue(request.body, "CertRequest").toUtf8());
  Json::Value reply(Json::objectValue);
  reply["code"] = certificate.isEmpty() ? 1 : 0;
  reply["cert"] = certificate.toStdString();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Answer(QByteArray::fromStdString(Json::writeString(writer, reply)));
}

QByteArray UserList(const QStringList& cids) {
  Json::Value users(Json::arrayValue);
  for (const QString& cid : cids) {
    Json::Value user(Json::objectValue);
    user["CID"] = cid.toStdString();
    user["is_official"] = 0;
    user["CommonName"] = ("Holder " + cid).toStdString();
    user["EmailAddress"] = (cid + "@example.org").toStdString();
    user["CountryName"] = "CN";
    users.append(user);
  }
  Json::Value root(Json::objectValue);
  root["status"] = "success";
  root["users"] = users;
  Json::StreamWriterBuilder writer;
  return QByteArray::fromStdString(Json::writeString(writer, root));
}

// Every message box shown from now on is noted and accepted.
static void AcceptBoxesInto(QTimer& closer, QStringList& messages) {
  QObject::connect(&closer, &QTimer::timeout, [&messages] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        messages << box->text();
        box->accept();
      }
  });
  closer.start(10);
}

class BatchsmithTest : public testing::Test {
 protected:
  void SetUp() override {
    control = std::make_unique<BatchsmithActiveX>();
    w = control->window();
    w->openFile = [this](const QString& path) { opened << path; };
    w->showText = [this](const QString&, const QString& text) { shown << text; };
    server.SetRoute("/upload", Answer(R"({"status":"success"})"));
    QFile::remove(Batchsmith::passwordListPath());
  }
  void TearDown() override {
    control.reset();
    QDir(Batchsmith::passwordListPath()).removeRecursively();
    QFile::remove(Batchsmith::passwordListPath());
  }
  QString Url(const char* path) const { return server.Url(QString::fromLatin1(path)).toString(); }
  void LoadUsers(const QStringList& cids) {
    server.SetRoute("/users", Answer(UserList(cids)));
    control->put_UserAPI(Url("/users"));
    control->put_CertApplyAPI(Url("/apply"));
    control->put_CertUploadAPI(Url("/upload"));
    // A seal that stays under the limit.
    w->sealMaskFontSizeComboBox->setCurrentText(QStringLiteral("10"));
  }
  QString Status(int row) const { return w->tableWidget->item(row, 2)->text(); }
  bool Run(QSignalSpy& finished) {
    QTest::mouseClick(w->batchMakeCertPushButton, Qt::LeftButton);
    return WaitUntil([&] { return !finished.isEmpty(); }, 60000);
  }
  // Runs the batch, noting and accepting every box it shows: the finished
  // event's results as JSON, or nothing when the run did not end.
  std::optional<Json::Value> RunNotingBoxes(QStringList& messages) {
    QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
    QTimer closer;
    AcceptBoxesInto(closer, messages);
    if (!Run(finished)) return std::nullopt;
    Json::Value results;
    if (!Json::Reader().parse(finished.first().at(0).toString().toStdString(), results)) return std::nullopt;
    return results;
  }

  TestHttpServer server;
  std::unique_ptr<BatchsmithActiveX> control;
  Batchsmith* w = nullptr;
  QStringList opened;
  QStringList shown;
};


TEST_F(BatchsmithTest, EmptyTableEndsAtOnceWithAnEmptyPrivateList) {
  QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
  ASSERT_TRUE(Run(finished));
  EXPECT_EQ(finished.first().at(0).toString(), QStringLiteral("[]\n"));
  const QString path = Batchsmith::passwordListPath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(RF_GetPrivateTempDir()).absolutePath());
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("cert_pass.txt"));
  EXPECT_EQ(opened, QStringList({path}));
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(w->batchMakeCertPushButton->isEnabled());
  EXPECT_TRUE(w->fetchUsersPushButton->isEnabled());
}

struct SizeCase {
  const char* name;
  int size;
};
class BatchsmithSize : public BatchsmithTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(BatchsmithSize, SealSizeIsTheWholePoints) {
  server.SetRoute("/users", Answer(UserList({"a1"})));
  control->put_UserAPI(Url("/users"));
  ASSERT_EQ(w->tableWidget->rowCount(), 1);
  EXPECT_EQ(w->tableWidget->item(0, 0)->text(), QStringLiteral("a1(Holder a1)"));
  EXPECT_EQ(w->tableWidget->item(0, 1)->text(), QStringLiteral("a1@example.org"));
  EXPECT_EQ(Status(0), QStringLiteral("Unprocessed"));
  w->sealMaskFontSizeComboBox->setCurrentText(QString::fromLatin1(GetParam().name));
  QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
  ASSERT_TRUE(Run(finished));  // no apply interface: the user fails, the run ends
  ASSERT_EQ(w->worker()->userSnapshot.size(), 1);
  EXPECT_EQ(w->worker()->userSnapshot[0].toMap().value("fontSize").toInt(), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchsmithSize,
                         testing::Values(SizeCase{"Wuhao", 10}, SizeCase{"Erhao", 22}, SizeCase{"Bahao", 5},
                                         SizeCase{"72", 72}));

TEST_F(BatchsmithTest, FailedUserIsReportedAndTheNextIsStillMade) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  server.SetHandler("/apply", SignApplySlowly);
  LoadUsers({"bad", "good1", "good2"});
  QSignalSpy success(control.get(), &BatchsmithActiveX::makeSingleCertSuccess);
  QSignalSpy failed(control.get(), &BatchsmithActiveX::makeSingleCertFailed);
  QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
  QTest::mouseClick(w->batchMakeCertPushButton, Qt::LeftButton);
  EXPECT_FALSE(w->batchMakeCertPushButton->isEnabled());
  EXPECT_FALSE(w->fetchUsersPushButton->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 60000));

  EXPECT_EQ(Status(0), QStringLiteral("Failed: Apply certificate failed"));
  EXPECT_EQ(Status(1), QStringLiteral("Completed"));
  EXPECT_EQ(Status(2), QStringLiteral("Completed"));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].at(0).toInt(), 0);
  ASSERT_EQ(success.size(), 2);
  EXPECT_EQ(success[0].at(0).toInt(), 1);
  EXPECT_EQ(success[1].at(0).toInt(), 2);
  EXPECT_EQ(w->progressBar->value(), 3);
  EXPECT_EQ(w->progressBar->maximum(), 3);

  // The passwords of the events, all different, are those of the list.
  QStringList passwords;
  QString expectedList;
  for (const QList<QVariant>& event : {failed[0], success[0], success[1]}) {
    Json::Value object;
    ASSERT_TRUE(Json::Reader().parse(event.at(1).toString().toStdString(), object));
    passwords << QString::fromStdString(object["password"].asString());
    expectedList += QString::fromStdString(object["CommonName"].asString()) + '\t' + passwords.last() + '\n';
  }
  Json::Value good;
  ASSERT_TRUE(Json::Reader().parse(success[0].at(1).toString().toStdString(), good));
  EXPECT_EQ(good["error_message"].asString(), "Completed");
  EXPECT_EQ(good["error_code"].asInt(), 0);
  EXPECT_EQ(passwords.size(), 3);
  EXPECT_EQ(QSet<QString>(passwords.begin(), passwords.end()).size(), 3);
  for (const QString& p : passwords) EXPECT_EQ(p.size(), 8);
  QFile list(Batchsmith::passwordListPath());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(list.readAll()), expectedList);
  EXPECT_EQ(opened, QStringList({Batchsmith::passwordListPath()}));

  // The whole run's array: three objects, then a line feed.
  const QString all = finished.first().at(0).toString();
  EXPECT_TRUE(all.startsWith('[') && all.endsWith(QLatin1String("]\n")));
  Json::Value array;
  ASSERT_TRUE(Json::Reader().parse(all.toStdString(), array));
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[0]["error_code"].asInt(), -4);
  EXPECT_FALSE(LogCapture::Joined().contains(passwords[1]));
}

TEST_F(BatchsmithTest, RemovingRowsDuringARunKeepsTheRunAndEachStatusOnItsUser) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  server.SetHandler("/apply", SignApplySlowly);
  LoadUsers({"u0", "bad", "u2"});
  QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
  QTest::mouseClick(w->batchMakeCertPushButton, Qt::LeftButton);
  // Remove the first row while the first user is still being made.
  w->tableWidget->selectRow(0);
  QTest::mouseClick(w->deleteUserPushButton, Qt::LeftButton);
  ASSERT_EQ(w->tableWidget->rowCount(), 2);
  ASSERT_TRUE(w->worker()->isRunning());
  ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 60000));
  Json::Value array;
  ASSERT_TRUE(Json::Reader().parse(finished.first().at(0).toString().toStdString(), array));
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[0]["CID"].asString(), "u0");
  EXPECT_EQ(array[1]["CID"].asString(), "bad");
  EXPECT_EQ(array[2]["CID"].asString(), "u2");
  EXPECT_EQ(w->tableWidget->item(0, 0)->text(), QStringLiteral("bad(Holder bad)"));
  EXPECT_EQ(Status(0), QStringLiteral("Failed: Apply certificate failed"));
  EXPECT_EQ(Status(1), QStringLiteral("Completed"));
}

TEST_F(BatchsmithTest, UnwritableListIsReportedAndShownForCopying) {
  // Something that is not a file stands where the list goes.
  const QString path = Batchsmith::passwordListPath();
  ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/child")));
  LoadUsers({"a1"});
  QSignalSpy finished(control.get(), &BatchsmithActiveX::batchMakeCertFinished);
  QStringList messages;
  QTimer closer;
  AcceptBoxesInto(closer, messages);
  ASSERT_TRUE(Run(finished));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QLatin1String("cert_pass.txt")));
  Json::Value array;
  ASSERT_TRUE(Json::Reader().parse(finished.first().at(0).toString().toStdString(), array));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], QStringLiteral("Holder a1\t") + QString::fromStdString(array[0]["password"].asString()) + '\n');
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(QFileInfo(path).isDir());
}

// The per-user folder under the runtime folder is not this user's own private
// folder: it is refused, nothing is written into or through it, and the
// warning says where the list was to go.
TEST_F(BatchsmithTest, RefusedTemporaryFolderIsNamedInTheWarning) {
  struct Restore {
    QByteArray value;
    bool set;
    ~Restore() {
      if (set)
        qputenv("XDG_RUNTIME_DIR", value);
      else
        qunsetenv("XDG_RUNTIME_DIR");
    }
  } restore{qgetenv("XDG_RUNTIME_DIR"), qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")};
  enum class Kind { LinkToElsewhere, OtherUsersFolder };
  for (Kind kind : {Kind::LinkToElsewhere, Kind::OtherUsersFolder}) {
    SCOPED_TRACE(kind == Kind::LinkToElsewhere ? "a link to another folder" : "a folder of another user");
    QTemporaryDir runtime, elsewhere;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(elsewhere.isValid());
    const QString folder = runtime.path() + QStringLiteral("/corvid-") + QString::number(::geteuid());
    QString watched = elsewhere.path();
    if (kind == Kind::LinkToElsewhere) {
      ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    } else {
      // Only root can give a folder away; the suite runs as root in CI.
      if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
      ASSERT_TRUE(QDir().mkdir(folder));
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
      ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
      watched = folder;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_TRUE(RF_GetPrivateTempDir().isEmpty());

    shown.clear();
    QStringList messages;
    ASSERT_TRUE(RunNotingBoxes(messages));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toStdString(),
              QStringLiteral("The password list could not be written to %1/cert_pass.txt!").arg(folder).toStdString());
    EXPECT_TRUE(QDir(watched).isEmpty());
    EXPECT_EQ(shown, QStringList({QString()}));
    EXPECT_TRUE(opened.isEmpty());
  }
}

// What stands at the list's name in the private folder: the last run's list
// is replaced; a link or a second name of another file, which only someone
// else can have put there, is left alone, nothing is written through it, and
// the operator is told and gets the list to copy.
TEST_F(BatchsmithTest, OnlyTheLastRunsListIsReplacedNothingIsWrittenThroughALink) {
  enum class Kind { LastRunsList, LinkToAFile, LinkToNothing, SecondNameOfAFile };
  const struct Row {
    Kind kind;
    const char* what;
    bool written;
  } rows[] = {{Kind::LastRunsList, "the last run's list", true},
              {Kind::LinkToAFile, "a link to a file", false},
              {Kind::LinkToNothing, "a link to no file", false},
              {Kind::SecondNameOfAFile, "a second name of a file", false}};
  LoadUsers({"a1"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QString path = Batchsmith::passwordListPath();
    ASSERT_FALSE(RF_GetPrivateTempDir().isEmpty());
    QFile::remove(path);
    // The other file lies in the same folder, so a second name of it can be made.
    const QString victim = QDir(RF_GetPrivateTempDir()).filePath(QStringLiteral("victim.txt"));
    QFile::remove(victim);
    const QByteArray victimBytes = "not the operator's list";
    const QByteArray name = QFile::encodeName(path);
    switch (row.kind) {
      case Kind::LastRunsList: {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "old list\n", 9), 9);
        ::close(fd);
        break;
      }
      case Kind::LinkToAFile:
      case Kind::SecondNameOfAFile: {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(victimBytes);
        file.close();
        if (row.kind == Kind::LinkToAFile)
          ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
        else
          ASSERT_EQ(::link(QFile::encodeName(victim).constData(), name.constData()), 0);
        break;
      }
      case Kind::LinkToNothing:
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
        break;
    }
    opened.clear();
    shown.clear();
    QStringList messages;
    const std::optional<Json::Value> results = RunNotingBoxes(messages);
    ASSERT_TRUE(results);
    const Json::Value& array = *results;
    const QString list = QStringLiteral("Holder a1\t") + QString::fromStdString(array[0]["password"].asString()) + '\n';
    if (row.written) {
      EXPECT_TRUE(messages.isEmpty());
      EXPECT_EQ(opened, QStringList({path}));
      QFile written(path);
      ASSERT_TRUE(written.open(QIODevice::ReadOnly));
      EXPECT_EQ(QString::fromLocal8Bit(written.readAll()), list);
      struct stat info {};
      ASSERT_EQ(::lstat(name.constData(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(messages, QStringList({QStringLiteral("The password list could not be written to %1!").arg(path)}));
      EXPECT_EQ(shown, QStringList({list}));
      EXPECT_TRUE(opened.isEmpty());
      if (row.kind == Kind::LinkToNothing) {
        EXPECT_FALSE(QFileInfo::exists(victim)) << "created through the link";
      } else {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), victimBytes) << "written through the link";
      }
    }
    QFile::remove(path);
    QFile::remove(victim);
  }
}

TEST_F(BatchsmithTest, DestroyingDuringARunReturnsPromptly) {
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  server.SetRoute("/apply", stall);
  LoadUsers({"a1", "a2"});
  QTest::mouseClick(w->batchMakeCertPushButton, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !server.Requests().isEmpty(); }, 20000));
  ASSERT_TRUE(w->worker()->isRunning());
  QElapsedTimer timer;
  timer.start();
  control.reset();
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(BatchsmithTest, ClassInformationAndPlacement) {
  const QMetaObject* meta = control->metaObject();
  EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("MIME")).value(), "application/npBatchsmith");
  EXPECT_TRUE(w->exitPushButton->isHidden());
  CRF_App* app = RF_GetApp();
  static QList<int> placed;
  app->hostScale = 1.25f;
  app->geometryHook = [](void*, const QString& name, int x, int y, int width, int height) {
    if (name == QLatin1String("batchsmith")) placed = {x, y, width, height};
  };
  control->SetGeometry(10, 20, 100, 50);
  app->geometryHook = nullptr;
  app->hostScale = 1.0f;
  EXPECT_EQ(placed, QList<int>({13, 25, 125, 63}));
}

}  // namespace
