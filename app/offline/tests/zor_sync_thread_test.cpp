// The synchronisation thread against a loopback server with every route of
// the offline API: progress texts, uploads with their backups and MD5s,
// conflicting versions, the clock check, account kinds, form files, the
// window's edits during a run, and stopping.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_sync_thread.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

// gtest finds PrintTo through argument-dependent lookup, which searches the namespace of the
// argument's type, so this overload has to stand in the global namespace beside QString and not in
// the anonymous one below. With it a failed comparison prints readable text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

const QString kUser = QStringLiteral("u1");
const QString kProject = QStringLiteral("P1");

// Gives lowercase hex, and the tests compare it with uploaded_md5 letter by letter, so the case
// matters.
QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Wraps raw JSON members, given without braces, in a success reply. Ok() yields
// {"status":"success"} and Ok("\"a\":1") yields {"status":"success","a":1}; the comma is added
// only when there are members, since a trailing one would not be valid JSON.
QByteArray Ok(const QByteArray& members = QByteArray()) {
  return "{\"status\":\"success\"" + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

// The permission bits of a file, -1 when it is missing.
int Mode(const QString& path) {
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  // The mask drops the file type bits: a regular file with st_mode 0100600 comes back as 0600 and
  // can be compared directly.
  return static_cast<int>(info.st_mode & 0777);
}

QString Method(const TestRequest& request) { return QString::fromLatin1(request.method); }
// Cuts the query off, so "/a?b=1" becomes "/a"; a target without a question mark is returned
// whole.
QByteArray PathOf(const TestRequest& request) {
  const int mark = request.target.indexOf('?');
  return mark < 0 ? request.target : request.target.left(mark);
}

// Routes keyed "METHOD path" (and for the shared file paths "path|file_type").
class FakeZor {
 public:
  // Fills the default replies first and registers the handlers last. No request can reach Route
  // before that, so the map is written here without the lock. The defaults let a run with nothing
  // to upload end without an error. Each handler holds a plain pointer to this object and must not
  // be called once the object is gone.
  explicit FakeZor(TestHttpServer& server) : server(server) {
    // The time is made when the request arrives, not here, so it is still current however long the
    // run took to get to this step.
    replies["GET /qix/api/v1/time_service"] = [](const TestRequest&) { return Answer(TimeReply(0)); };
    replies["POST /qix/api/v1/token"] = [](const TestRequest&) {
      return Answer(Ok(R"("user":{"uid":"u1","real_name":"Site User"})"));
    };
    replies["DELETE /qix/api/v1/token"] = [](const TestRequest&) { return Answer(Ok()); };
    replies["POST /orb/api/v1/sv_token"] = [](const TestRequest&) { return Answer(Ok(R"("dm":{"NAME":"Sub"})")); };
    replies["GET /qix/ds/data/simple_ca/cacert.pem"] = [](const TestRequest&) { return Answer("CA-PEM"); };
    // One path serves two certificates, and the file_type of the query chooses between them. That
    // is why these keys carry a suffix after the bar.
    replies["GET /orb/api/v1/project_file|cert_cer"] = [](const TestRequest&) { return Answer("USER-PEM"); };
    replies["GET /orb/api/v1/project_file|cert_pfx"] = [](const TestRequest&) { return Answer("USER-PFX"); };
    replies["GET /orb/api/v1/record_project"] = [](const TestRequest&) {
      return Answer(Ok(R"("project_list":[{"project_id":"P1","STUDNAME":"Study One"}])"));
    };
    replies["GET /orb/api/v1/record_project_file|project_js"] = [](const TestRequest&) { return Answer("var x;"); };
    replies["GET /orb/api/v1/record_data_spec"] = [](const TestRequest&) { return Answer(Ok(R"("items":[])")); };
    replies["GET /orb/api/v1/record_general_dictionary"] = [](const TestRequest&) {
      return Answer(Ok(R"("dictionary_list":[])"));
    };
    replies["GET /orb/api/v1/record_form"] = [](const TestRequest&) { return Answer(Ok(R"("form_list":[])")); };
    replies["GET /orb/api/v1/record_trial_content"] = [](const TestRequest&) {
      return Answer(Ok(R"("trial_contents":[])"));
    };
    replies["GET /orb/api/v1/record_subject"] = [](const TestRequest&) { return Answer(Ok(R"("ps_list":[])")); };
    replies["GET /orb/api/v1/trial_record"] = [](const TestRequest&) {
      return Answer(Ok(R"("trial_records":[],"wc_status_list":[])"));
    };
    for (const char* upload : {"POST /orb/api/v1/record_subject", "POST /orb/api/v1/trial_record",
                               "POST /orb/api/v1/record", "POST /orb/api/v1/image_record"})
      replies[upload] = [](const TestRequest&) { return Answer(Ok()); };
    // A route works only if its path is also in this list; a reply whose path is left out never
    // gets to Route. Each path stands once even where two methods use it, as with GET and POST on
    // trial_record, because the handler goes by path and Route adds the method.
    for (const char* path : {"/qix/api/v1/time_service", "/qix/api/v1/token", "/orb/api/v1/sv_token",
                             "/qix/ds/data/simple_ca/cacert.pem", "/orb/api/v1/project_file",
                             "/orb/api/v1/record_project", "/orb/api/v1/record_project_file",
                             "/orb/api/v1/record_data_spec", "/orb/api/v1/record_general_dictionary",
                             "/orb/api/v1/record_form", "/orb/api/v1/record_trial_content",
                             "/orb/api/v1/record_subject", "/orb/api/v1/trial_record", "/orb/api/v1/record",
                             "/orb/api/v1/image_record"})
      server.SetHandler(path, [this](const TestRequest& request) { return Route(request); });
  }

  // The server's clock `offset` seconds from ours, early in a second so the
  // client's whole-second difference is the offset exactly.
  static QByteArray TimeReply(int offset) {
    while (QDateTime::currentDateTime().time().msec() > 700) QThread::msleep(5);
    // The wait above leaves the reply about 300 ms to arrive within the same second. At
    // 12:00:10.200 with an offset of 61 the text says 12:01:11, and a client whose clock still
    // shows second 10 finds 61; had its clock gone on to second 11 it would find 60, which
    // ClockTest expects to pass unreported.
    return Ok("\"date_time\":\"" +
              QDateTime::currentDateTime().addSecs(offset).toString("yyyy-MM-dd hh:mm:ss").toUtf8() + "\"");
  }

  // Replaces the default or an earlier reply of the route. It may be called between two runs of
  // one test; the next request then gets the new reply.
  void Set(const QString& key, std::function<TestRoute(const TestRequest&)> reply) {
    QMutexLocker lock(&mutex);
    replies[key] = std::move(reply);
  }
  // The body and status are copied into the reply, so the route gives the same answer until it is
  // set again, and the caller's variables may go out of scope.
  void SetBody(const QString& key, const QByteArray& body, int status = 200) {
    Set(key, [body, status](const TestRequest&) { return Answer(body, status); });
  }
  // Requests whose "METHOD path" is the key, in order.
  QList<TestRequest> Sent(const QString& key) const {
    // The query is not part of the comparison. The key "GET /orb/api/v1/project_file" therefore
    // finds the requests for both certificates, while a key with a "|file_type" suffix, as Set
    // takes it, finds nothing here.
    QList<TestRequest> out;
    for (const TestRequest& request : server.Requests())
      if (Method(request) + " " + QString::fromLatin1(PathOf(request)) == key) out.append(request);
    return out;
  }

 private:
  TestRoute Route(const TestRequest& request) {
    QString key = Method(request) + " " + QString::fromLatin1(PathOf(request));
    // A request for /orb/api/v1/project_file?file_type=cert_pfx gets the key "GET
    // /orb/api/v1/project_file|cert_pfx". A route that is asked with a file_type must be set with
    // the suffix, or the lookup misses and the client gets a 404.
    const QString fileType = QueryValue(request.target, "file_type");
    if (!fileType.isEmpty()) key += "|" + fileType;
    std::function<TestRoute(const TestRequest&)> reply;
    {
      // The reply is copied out under the lock and called after its release. A reply may sleep, as
      // TimeReply does, and must not keep Set or other requests waiting; one that called Set
      // itself would deadlock, as the mutex is not recursive.
      QMutexLocker lock(&mutex);
      auto found = replies.find(key);
      if (found != replies.end()) reply = found->second;
    }
    // A key without a reply answers 404, so a request the test did not foresee shows as an error
    // of the run and does not pass as success.
    return reply ? reply(request) : Answer("missing", 404, "Not Found");
  }

  TestHttpServer& server;
  // Guards replies, which the test changes through Set while Route may be reading them for a
  // request.
  mutable QMutex mutex;
  std::map<QString, std::function<TestRoute(const TestRequest&)>> replies;
};

// What one run showed.
struct RunLog {
  // Runs in step with ranges: the entry at index i of either list comes from the same signal.
  QStringList progress;
  QList<QList<int>> ranges;  // min, max, val per progress line
  // The maps carried by the four upload signals, each list in order of arrival.
  QList<QVariantMap> subjects, trialRecords, records, images;
  // A count and not a flag, so that a run that signals its end twice is noticed.
  int finished = 0;
  // Returns the first line with this beginning, or an empty string if there is none. A step
  // reports its start before its success and both begin alike, so a caller who wants the success
  // line must include more of it, such as "......s" after the step's name.
  QString Line(const QString& start) const {
    for (const QString& line : progress)
      if (line.startsWith(start)) return line;
    return QString();
  }
};

class SyncTest : public OfflineTest {
 protected:
  // The base class goes first, because the fake and the settings need its server and the timeouts
  // its app. The values describe a staff account; a test for another kind overwrites user_type
  // before it starts the thread.
  void SetUp() override {
    OfflineTest::SetUp();
    fake = std::make_unique<FakeZor>(server);
    SetSetting("server", Server());
    SetSetting("user", kUser);
    SetSetting("project_id", kProject);
    SetSetting("user_type", 0);
    // Short limits keep an unexpected hang from holding up the tests. Tests that stall an upload
    // on purpose raise uploadTimeout to 60 seconds, so that a quick end there can only come from
    // the stop and not from the timeout.
    app->networkTimeout = 5000;
    app->uploadTimeout = 5000;
  }
  // The keys are removed and written out before the base class clears up, so that a later test
  // does not begin with this one's server or account.
  void TearDown() override {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    for (const char* key : {"server", "user", "project_id", "user_type"}) settings.remove(key);
    settings.sync();
    OfflineTest::TearDown();
  }
  static void SetSetting(const char* key, const QVariant& value) {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    settings.setValue(key, value);
    settings.sync();
  }
  QString ProjectDir() { return ZOR_GetProjectDataDir(Server(), kUser, kProject, true); }
  QString UserDir() { return ZOR_GetUserDataDir(Server(), kUser, true); }
  void WriteLocal(const QString& name, const QByteArray& bytes) {
    // On failure ASSERT_TRUE leaves only this helper. The calling test goes on with the failure
    // recorded, and the file name in the message tells which preparation went wrong.
    ASSERT_TRUE(RF_WriteFileAtomically(ProjectDir() + "/" + name, bytes, 0600)) << name.toStdString();
  }
  QString TrialPdf(const QString& taid) { return ZOR_GetTrialRecordFilePath(Server(), kUser, kProject, taid, true); }

  // Runs the thread to its end; `onUpload` plays the window's slots (the
  // acknowledgement is sent after it unless `acknowledge` is false).
  RunLog Sync(ZORSyncSystemThread& thread, bool acknowledge = true,
              std::function<void(const QVariantMap&)> onUpload = nullptr, int milliseconds = 30000) {
    RunLog log;
    // Receives the signals in the test's thread. It is declared after log and so destroyed before
    // it, which ends the connections; no lambda can then touch a log that is gone. With queued
    // connections the slots run only while WaitUntil or processEvents handles events, so the log
    // needs no lock.
    QObject context;
    QObject::connect(&thread, &ZORSyncSystemThread::syncSystemProgress, &context,
                     [&log](const QString& text, int min, int max, int val) {
                       log.progress << text;
                       log.ranges << QList<int>{min, max, val};
                     },
                     Qt::QueuedConnection);
    // Builds one slot for each of the four upload signals. The list pointer is captured by value
    // because it is a parameter that ends with this call, the rest by reference because it lives
    // as long as Sync. The acknowledgement comes last: the thread holds its download until then,
    // so whatever onUpload writes is on disk before the download reads it.
    auto upload = [&](QList<QVariantMap>* list) {
      return [&, list](const QVariantMap& map) {
        list->append(map);
        if (onUpload) onUpload(map);
        if (acknowledge) thread.acknowledgeUpload();
      };
    };
    QObject::connect(&thread, &ZORSyncSystemThread::uploadSubjectSuccess, &context, upload(&log.subjects),
                     Qt::QueuedConnection);
    QObject::connect(&thread, &ZORSyncSystemThread::uploadTrialRecordSuccess, &context, upload(&log.trialRecords),
                     Qt::QueuedConnection);
    QObject::connect(&thread, &ZORSyncSystemThread::uploadRecordSuccess, &context, upload(&log.records),
                     Qt::QueuedConnection);
    QObject::connect(&thread, &ZORSyncSystemThread::uploadImageRecordSuccess, &context, upload(&log.images),
                     Qt::QueuedConnection);
    QObject::connect(&thread, &ZORSyncSystemThread::syncSystemFinished, &context, [&log] { ++log.finished; },
                     Qt::QueuedConnection);
    thread.token = "tok";
    thread.errorList.clear();
    thread.start();
    // ASSERT macros cannot be used in a function that returns a value. After a timeout the failure
    // is recorded and the code still goes on to wait(), which blocks until the thread has really
    // ended.
    EXPECT_TRUE(WaitUntil([&log] { return log.finished > 0; }, milliseconds));
    // After this join the test may read errorList and conflictList without a lock, since the
    // thread no longer runs.
    thread.wait();
    // Anything queued after the end would show here as a second end.
    QCoreApplication::processEvents();
    return log;
  }

  std::unique_ptr<FakeZor> fake;
};

TEST_F(SyncTest, NoChangesShowsTheFourListStepsAndGoesOnToTheDownload) {
  // An earlier version left the user record readable by others.
  ASSERT_TRUE(RF_WriteFileAtomically(UserDir() + "/user.json", "{}\n", 0644));
  // Makes sure of the starting state. If the file were already 0600 here, the check at the end
  // would pass without the run having tightened anything.
  ASSERT_EQ(Mode(UserDir() + "/user.json"), 0644);
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  ASSERT_GE(log.progress.size(), 9);
  // Each of the four steps gives two lines, one at its start and one at its success, hence eight
  // lines before the system time.
  EXPECT_EQ(log.progress.mid(0, 8),
            QStringList({"Loading local subject indexes......", "Loading local subject indexes......success!",
                         "Loading local trial record indexes......", "Loading local trial record indexes......success!",
                         "Loading local record indexes......", "Loading local record indexes......success!",
                         "Loading local image record indexes......",
                         "Loading local image record indexes......success!"}));
  EXPECT_EQ(log.ranges[0], QList<int>({0, 1, 0}));
  EXPECT_EQ(log.ranges[1], QList<int>({0, 1, 1}));
  EXPECT_EQ(log.progress[8], "Syncing system time......");
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  EXPECT_EQ(log.finished, 1);
  // One logout per run is checked here and in the failing and stopped runs below: the token has to
  // be given back however the run ends.
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
  EXPECT_EQ(log.progress.last(), "Study One: fetching project trial record indexes......success!");
  // Files of the run: owner only.
  EXPECT_EQ(Mode(UserDir() + "/user.json"), 0600);
  EXPECT_EQ(Mode(UserDir() + "/u1.pfx"), 0600);
  EXPECT_EQ(RF_ReadFile(UserDir() + "/u1.pfx"), QByteArray("USER-PFX"));
}

TEST_F(SyncTest, SubjectStepsCountTheChangedSubjectsAndBackUpWhatWasSent) {
  // Two of the three subjects count as changed. The mark may be the number 1 or the string "1",
  // while 0 leaves Bob out of both the upload and the total.
  WriteLocal("subjects.json", R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","is_modified":1},)"
                              R"({"dm_id":"d2","AD":"A2","NAME":"Bob","is_modified":0},)"
                              R"({"dm_id":"d3","AD":"A3","NAME":"Cy","is_modified":"1"}])"
                              "\n");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  const int first = log.progress.indexOf("Uploading subject information[A1]Ann......");
  ASSERT_GE(first, 0) << log.progress.join("\n").toStdString();
  // The maximum is the number of changed subjects, and the value moves only on success: Ann goes
  // from 0 to 1 of 2, then Cy starts at 1 and ends at 2.
  EXPECT_EQ(log.ranges[first], QList<int>({0, 2, 0}));
  EXPECT_EQ(log.progress[first + 1], "Uploading subject information[A1]Ann......success!");
  EXPECT_EQ(log.ranges[first + 1], QList<int>({0, 2, 1}));
  EXPECT_EQ(log.progress[first + 2], "Uploading subject information[A3]Cy......");
  EXPECT_EQ(log.ranges[first + 2], QList<int>({0, 2, 1}));
  EXPECT_EQ(log.ranges[first + 3], QList<int>({0, 2, 2}));

  const QList<TestRequest> sent = fake->Sent("POST /orb/api/v1/record_subject");
  ASSERT_EQ(sent.size(), 2);
  ASSERT_EQ(log.subjects.size(), 2);
  // The subject travels in the query, not in the request body. The MD5 reported to the window and
  // the bytes of the backup must both match this decoded text, so that the backup is a true copy
  // of what was sent.
  const QString body = QueryValue(sent[0].target, "subject_json");
  EXPECT_EQ(log.subjects[0].value("uploaded_md5").toString(), Md5(body.toUtf8()));
  EXPECT_EQ(log.subjects[0].value("dm_id").toString(), "d1");

  const QStringList backups = QDir(ZOR_GetBackupDir()).entryList({"d1_*.json"}, QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  EXPECT_TRUE(QRegularExpression("^d1_\\d{17}\\.json$").match(backups[0]).hasMatch()) << backups[0].toStdString();
  QFile backup(ZOR_GetBackupDir() + "/" + backups[0]);
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(backup.readAll()), body);
  // The backup log of the client's logger.
  QFile backupLog(RF_GetAppDataDir() + "/backup/backup.txt");
  ASSERT_TRUE(backupLog.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(backupLog.readAll());
  EXPECT_TRUE(lines.contains(Server() + ", u1, P1, Uploading subject information[A1]Ann, " + backups[0]))
      << lines.toStdString();
}

TEST_F(SyncTest, ABackupNameFromTheDataStaysInsideTheBackupFolder) {
  // The dm_id becomes part of the backup's file name. Its slashes have to turn into underscores,
  // giving a name that begins with ".._.._evil_"; as that starts with a dot, the listing below
  // needs QDir::Hidden to see it.
  WriteLocal("subjects.json", R"([{"dm_id":"../../evil","AD":"A1","NAME":"Ann","is_modified":1}])");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  ASSERT_EQ(log.subjects.size(), 1);
  const QDir backups(ZOR_GetBackupDir());
  EXPECT_EQ(backups.entryList({".._.._evil_*.json"}, QDir::Files | QDir::Hidden).size(), 1);
  QDir above(backups);
  // Two levels up is where "../../evil" would have put the file if the slashes had been kept.
  ASSERT_TRUE(above.cdUp() && above.cdUp());
  EXPECT_TRUE(above.entryList({"evil_*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SyncTest, ARecordWithoutItsPdfFailsWithoutAServerCallAndSkipsTheDownload) {
  // The entry is marked as changed, but no PDF is written for t-missing, so there is nothing to
  // send.
  WriteLocal("local_trial_records.json",
             R"([{"taid":"t-missing","name":"Visit 1","record_action":0,"is_modified":1}])"
             "\n");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  EXPECT_EQ(thread.errorList, QStringList({"Uploading trial record: <<Visit 1>>......failed!"}));
  EXPECT_TRUE(fake->Sent("POST /orb/api/v1/trial_record").isEmpty());
  // The time request is the first one of the download, so its absence shows that the download was
  // never begun.
  EXPECT_TRUE(fake->Sent("GET /qix/api/v1/time_service").isEmpty());
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
  EXPECT_EQ(log.finished, 1);
}

TEST_F(SyncTest, RecordFormsAndPhotosAreBackedUpAndReportedWithTheMd5Sent) {
  const QByteArray form = "%PDF-1.7\nrecord form\n";
  // The space after the last escape matters: a hex escape takes in all hex digits that follow, so
  // a letter from a to f directly behind it would change the byte.
  const QByteArray photo = "\xFF\xD8\xFF photo bytes";
  ASSERT_TRUE(RF_WriteFileAtomically(ZOR_GetRecordFilePath(Server(), kUser, kProject, "r1", true), form, 0600));
  ASSERT_TRUE(RF_WriteFileAtomically(ZOR_GetImageFilePath(Server(), kUser, kProject, "e1.JPG", true), photo, 0600));
  WriteLocal("local_records.json", R"([{"taid":"r1","record_name":"Labs","is_modified":1}])");
  WriteLocal("local_images.json", R"([{"ea_id":"e1","save_name":"e1.JPG","record_name":"Scan","is_modified":1}])");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  ASSERT_EQ(log.records.size(), 1);
  ASSERT_EQ(log.images.size(), 1);
  EXPECT_EQ(log.records[0].value("uploaded_md5").toString(), Md5(form));
  EXPECT_EQ(log.images[0].value("uploaded_md5").toString(), Md5(photo));
  // The beginning ends in "......s" to pass over the step's starting line, which stops after the
  // dots.
  EXPECT_EQ(log.Line("Uploading record form: <<Labs>>......s"), "Uploading record form: <<Labs>>......success!");
  EXPECT_EQ(log.Line("Uploading image record: <<Scan>>......s"), "Uploading image record: <<Scan>>......success!");
  const QDir backups(ZOR_GetBackupDir());
  const QStringList formCopies = backups.entryList({"r1_*"}, QDir::Files);
  const QStringList photoCopies = backups.entryList({"e1_*"}, QDir::Files);
  ASSERT_EQ(formCopies.size(), 1);
  ASSERT_EQ(photoCopies.size(), 1);
  EXPECT_TRUE(QRegularExpression("^r1_\\d{17}\\.pdf$").match(formCopies[0]).hasMatch()) << formCopies[0].toStdString();
  // The extension of save_name is kept but in lower case, so e1.JPG is backed up as .jpg. The
  // upload itself still carries the name as stored, which the last check of this test looks for.
  EXPECT_TRUE(QRegularExpression("^e1_\\d{17}\\.jpg$").match(photoCopies[0]).hasMatch()) << photoCopies[0].toStdString();
  EXPECT_EQ(RF_ReadFile(backups.filePath(photoCopies[0])), photo);
  EXPECT_EQ(Mode(backups.filePath(photoCopies[0])), 0600);
  const QList<TestRequest> sent = fake->Sent("POST /orb/api/v1/image_record");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent[0].body.contains("filename=\"e1.JPG\""));
}

// One of the three indexes damaged, the other two with a pending entry each.
struct DamagedIndex {
  const char* name;
  const char* file;
  // The step's progress text without the dots and the outcome, which the test appends itself.
  const char* step;
  // A byte array and not a C string, because one case begins with a null byte.
  QByteArray bytes;
};
void PrintTo(const DamagedIndex& c, std::ostream* os) { *os << c.name; }

class DamagedIndexTest : public SyncTest, public ::testing::WithParamInterface<DamagedIndex> {};

TEST_P(DamagedIndexTest, FailsItsStepIsKeptAndBackedUpAndTheOtherIndexesStillUpload) {
  const DamagedIndex& c = GetParam();
  ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf("t1"), "%PDF-1.7\ntrial\n", 0600));
  ASSERT_TRUE(RF_WriteFileAtomically(ZOR_GetRecordFilePath(Server(), kUser, kProject, "r1", true), "%PDF-1.7\nform\n", 0600));
  ASSERT_TRUE(RF_WriteFileAtomically(ZOR_GetImageFilePath(Server(), kUser, kProject, "e1.JPG", true), "\xFF\xD8 photo", 0600));
  // A sound entry for each of the three uploads that have a file. The loop below swaps the damaged
  // bytes in for the index under test and leaves the other two ready to go up.
  const std::map<QString, QByteArray> pending = {
      {"local_trial_records.json", R"([{"taid":"t1","name":"Visit 1","record_action":0,"is_modified":1}])"},
      {"local_records.json", R"([{"taid":"r1","record_name":"Labs","is_modified":1}])"},
      {"local_images.json", R"([{"ea_id":"e1","save_name":"e1.JPG","record_name":"Scan","is_modified":1}])"}};
  for (const auto& [file, bytes] : pending) WriteLocal(file, file == c.file ? c.bytes : bytes);
  // subjects.json is not among the three, so the loop did not write it. In that case it is damaged
  // in addition, and all three uploads are expected to succeed.
  if (!pending.count(QString::fromLatin1(c.file))) WriteLocal(c.file, c.bytes);
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);

  ASSERT_EQ(thread.errorList.size(), 1) << thread.errorList.join("\n").toStdString();
  const QString prefix = QString::fromLatin1(c.step) + "......the index is damaged, a copy was kept as ";
  ASSERT_TRUE(thread.errorList[0].startsWith(prefix)) << thread.errorList[0].toStdString();
  // The copy's name, then what the user can do.
  const QString rest = thread.errorList[0].mid(prefix.size());
  // The message goes on with ". " after the copy's name. The dot in ".json" has no space behind
  // it, so the first section is the whole name.
  const QString copy = rest.section(QStringLiteral(". "), 0, 0);
  EXPECT_EQ(rest.mid(copy.size()),
            ". Nothing is synchronised until " + QString::fromLatin1(c.file) +
                " is repaired: ask your administrator to repair it (the program leaves it as it is).");
  const QString base = QFileInfo(QString::fromLatin1(c.file)).completeBaseName();
  EXPECT_TRUE(QRegularExpression("^" + base + "_\\d{17}\\.json$").match(copy).hasMatch()) << copy.toStdString();
  EXPECT_EQ(RF_ReadFile(ZOR_GetBackupDir() + "/" + copy), c.bytes);
  // The damaged file itself is left for the user to mend.
  EXPECT_EQ(RF_ReadFile(ProjectDir() + "/" + c.file), c.bytes);
  EXPECT_TRUE(log.progress.contains(thread.errorList[0]));
  EXPECT_FALSE(log.progress.contains(QString::fromLatin1(c.step) + "......success!"));
  // The other kinds went up; the run ends without the download, as after any failed step.
  const QString file = QString::fromLatin1(c.file);
  // When subjects.json is the damaged one, none of the three comparisons matches and each kind
  // must have gone up once.
  EXPECT_EQ(log.trialRecords.size(), file == "local_trial_records.json" ? 0 : 1);
  EXPECT_EQ(log.records.size(), file == "local_records.json" ? 0 : 1);
  EXPECT_EQ(log.images.size(), file == "local_images.json" ? 0 : 1);
  EXPECT_TRUE(fake->Sent("GET /qix/api/v1/time_service").isEmpty());
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
  EXPECT_EQ(log.finished, 1);

  // A later run names the same copy and makes no other.
  ZORSyncSystemThread again;
  // Nothing in this test clears the marks of the sound entries, so they are sent and backed up
  // again. Those backups begin with t1, r1 or e1 and do not disturb the count of the index copies
  // below.
  Sync(again);
  ASSERT_EQ(again.errorList.size(), 1) << again.errorList.join("\n").toStdString();
  EXPECT_EQ(again.errorList[0], thread.errorList[0]);
  EXPECT_EQ(QDir(ZOR_GetBackupDir()).entryList({base + "_*.json"}, QDir::Files), QStringList{copy});
}

// The cases cover JSON that breaks off, valid JSON that is an object where an array is needed, and
// bytes that are no JSON at all. The garbage case gives its length of 9 because it starts with a
// null byte: without it the array would be empty, and an empty index counts as no index.
INSTANTIATE_TEST_SUITE_P(
    Index, DamagedIndexTest,
    ::testing::Values(
        DamagedIndex{"trial_records_cut", "local_trial_records.json", "Loading local trial record indexes",
                     R"([{"taid":"t9","name":"Visit 9","is_modif)"},
        DamagedIndex{"records_not_an_array", "local_records.json", "Loading local record indexes",
                     R"({"taid":"r9","is_modified":1})"},
        DamagedIndex{"images_garbage", "local_images.json", "Loading local image record indexes",
                     QByteArray("\x00\x01garbage", 9)},
        // A subject made here and not yet uploaded: never read as no subject.
        DamagedIndex{"subjects_cut", "subjects.json", "Loading local subject indexes",
                     R"([{"dm_id":"d9","AD":"A9","NAME":"Nine","is_local":1,"is_modified":1})"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty index file is no index, not a damaged one.
TEST_F(SyncTest, AnEmptyIndexFileIsNoIndex) {
  WriteLocal("local_trial_records.json", QByteArray());
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  EXPECT_TRUE(log.progress.contains("Loading local trial record indexes......success!"));
  EXPECT_TRUE(QDir(ZOR_GetBackupDir()).entryList({"local_trial_records_*"}, QDir::Files).isEmpty());
}

// The parameter is the code with which the server refuses the upload.
class ConflictTest : public SyncTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConflictTest, AConflictingVersionIsBackedUpReportedAndListed) {
  const int code = GetParam();
  const QByteArray pdf = "%PDF-1.7\nlocal version\n%%EOF\n";
  ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf("t1"), pdf, 0600));
  WriteLocal("local_trial_records.json",
             R"([{"taid":"t1","name":"Visit 1","record_name":"Vital signs","record_action":1,"is_modified":1}])"
             "\n");
  // The status is "fail", yet with these codes the step does not count as failed: the upload
  // signal is still sent, errorList stays empty and the conflict goes into conflictList with the
  // name of its backup.
  fake->SetBody("POST /orb/api/v1/trial_record",
                "{\"status\":\"fail\",\"code\":" + QByteArray::number(code) + ",\"message\":\"another version\"}");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  ASSERT_EQ(log.trialRecords.size(), 1);
  EXPECT_EQ(log.trialRecords[0].value("uploaded_md5").toString(), Md5(pdf));
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  ASSERT_EQ(thread.conflictList.size(), 1);
  const QVariantMap conflict = thread.conflictList[0].toMap();
  // The entry has both names, and record_name is the one shown; entries with only a name, as in
  // the other tests, are shown by that.
  EXPECT_EQ(conflict.value("step").toString(), "Uploading trial record: <<Vital signs>>");
  EXPECT_EQ(conflict.value("code").toInt(), code);
  const QString backupName = conflict.value("backup").toString();
  EXPECT_TRUE(QRegularExpression("^t1_\\d{17}\\.pdf$").match(backupName).hasMatch()) << backupName.toStdString();
  QFile backup(ZOR_GetBackupDir() + "/" + backupName);
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), pdf);
  // The entry says so; the local PDF is as it was.
  const QList<QVariantMap> entries = ZOR_ParseMapList(RF_ReadFile(ProjectDir() + "/local_trial_records.json"));
  ASSERT_EQ(entries.size(), 1);
  // The code is also saved in the index entry, so the conflict is still known after the thread
  // object is gone.
  EXPECT_EQ(entries[0].value("sync_conflict").toInt(), code);
  EXPECT_EQ(RF_ReadFile(TrialPdf("t1")), pdf);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConflictTest, ::testing::Values(2019, 2032, 2033));

TEST_F(SyncTest, AnotherRefusalFailsTheStepWithTheServersMessage) {
  ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf("t1"), "%PDF-1.7\n", 0600));
  WriteLocal("local_trial_records.json", R"([{"taid":"t1","name":"Visit 1","record_action":0,"is_modified":1}])");
  // Code 2000 is not one of the conflict codes, so the step fails: the server's message takes the
  // place of "failed!", no upload signal is sent and no conflict is listed.
  fake->SetBody("POST /orb/api/v1/trial_record", R"({"status":"fail","code":2000,"message":"form locked"})");
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  EXPECT_EQ(thread.errorList, QStringList({"Uploading trial record: <<Visit 1>>......form locked"}));
  EXPECT_TRUE(log.trialRecords.isEmpty());
  EXPECT_TRUE(thread.conflictList.isEmpty());
}

struct ClockCase {
  int offset;
  bool reported;
};
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.offset; }
class ClockTest : public SyncTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, MoreThanAMinuteEitherWayIsReportedAndTheDownloadGoesOn) {
  const int offset = GetParam().offset;
  // Computed for each request, so the offset is measured from the moment of the answer and not
  // from the start of the test.
  fake->Set("GET /qix/api/v1/time_service", [offset](const TestRequest&) { return Answer(FakeZor::TimeReply(offset)); });
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  const QString text = "The difference between local time and server time is 1 minutes!";
  EXPECT_EQ(thread.errorList.contains(text), GetParam().reported) << thread.errorList.join("\n").toStdString();
  EXPECT_EQ(log.progress.contains(text), GetParam().reported);
  // The token request comes from the download, so it shows that a wrong clock is reported without
  // ending the run.
  EXPECT_EQ(fake->Sent("POST /qix/api/v1/token").size(), 1);
}

// The limit lies between 60 and 61 seconds in both directions: exactly one minute is accepted, one
// second more is reported.
INSTANTIATE_TEST_SUITE_P(Offsets, ClockTest,
                         ::testing::Values(ClockCase{61, true}, ClockCase{-61, true}, ClockCase{60, false},
                                           ClockCase{-60, false}));

TEST_F(SyncTest, ASubjectAccountFetchesNoCertificatesAndNoTrialRecords) {
  // With this type the run asks sv_token for its token and leaves out the certificates and the
  // trial records, but it still fetches the subjects.
  SetSetting("user_type", 1);
  ZORSyncSystemThread thread;
  Sync(thread);
  EXPECT_EQ(fake->Sent("POST /orb/api/v1/sv_token").size(), 1);
  EXPECT_TRUE(fake->Sent("GET /orb/api/v1/project_file").isEmpty());
  EXPECT_TRUE(fake->Sent("GET /orb/api/v1/trial_record").isEmpty());
  EXPECT_EQ(fake->Sent("GET /orb/api/v1/record_subject").size(), 1);
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
}

TEST_F(SyncTest, AStaffAccountWithoutCertificatesGetsTwoCertificateLinesAndGoesOn) {
  // A 404 for a certificate means that it has not been made and gets its own wording. An empty
  // body with status 200 is a failure instead, as the form file test below shows.
  fake->SetBody("GET /orb/api/v1/project_file|cert_cer", "no such file", 404);
  fake->SetBody("GET /orb/api/v1/project_file|cert_pfx", "no such file", 404);
  ZORSyncSystemThread thread;
  Sync(thread);
  EXPECT_EQ(thread.errorList, QStringList({"Fetching user public cert......Certificate not made",
                                           "Fetching user private cert......Certificate not made"}));
  EXPECT_EQ(fake->Sent("GET /orb/api/v1/record_project").size(), 1);
}

TEST_F(SyncTest, AnUnknownProjectEndsTheDownloadAfterTheProjectList) {
  // The list arrives but does not contain P1. That is no error: the download just ends there, and
  // the logout still follows.
  fake->SetBody("GET /orb/api/v1/record_project", Ok(R"("project_list":[{"project_id":"P9","STUDNAME":"Other"}])"));
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  EXPECT_TRUE(fake->Sent("GET /orb/api/v1/record_form").isEmpty());
  EXPECT_TRUE(fake->Sent("GET /orb/api/v1/record_subject").isEmpty());
  EXPECT_EQ(log.progress.last(), "Fetching project list......success!");
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
}

TEST_F(SyncTest, FormFilesAreCheckedAgainstTheCertifiedMd5AndEmptyBodiesKeepTheOldFiles) {
  const QByteArray good = "%PDF-1.7\ncertified form\n";
  const QByteArray held = "%PDF-1.7\nalready here\n";
  const QString forms = ZOR_GetFormsDir(Server(), kUser, kProject, true);
  // These three files each agree with their own .md5 file. Only held.pdf also agrees with the MD5
  // in the server's list, so it alone need not be fetched again.
  ASSERT_TRUE(ZOR_WriteFileWithMd5(forms + "/held.pdf", held, Md5(held)));
  ASSERT_TRUE(ZOR_WriteFileWithMd5(forms + "/altered.pdf", "old altered", Md5("old altered")));
  ASSERT_TRUE(ZOR_WriteFileWithMd5(forms + "/empty.pdf", "old empty", Md5("old empty")));
  ASSERT_TRUE(RF_WriteFileAtomically(UserDir() + "/cacert.pem", "OLD-CA", 0600));
  ASSERT_TRUE(RF_WriteFileAtomically(UserDir() + "/u1.pfx", "OLD-PFX", 0600));
  // Five forms, one for each outcome: f0 is skipped as centralized sampling, f1 is already here,
  // f2 arrives with other bytes than certified, f3 arrives empty and f4 is good. The MD5 of f4 is
  // in upper case to show that the comparison ignores case.
  const QByteArray list =
      "\"form_list\":["
      "{\"name\":\"Central\",\"afid\":\"f0\",\"certified_name\":\"central.pdf\",\"is_centralized_sampling\":1,"
      "\"certified_file_md5\":\"" + Md5("x").toUtf8() + "\"},"
      "{\"name\":\"Held\",\"afid\":\"f1\",\"certified_name\":\"held.pdf\",\"certified_file_md5\":\"" +
      Md5(held).toUtf8() + "\"},"
      "{\"name\":\"Altered\",\"afid\":\"f2\",\"certified_name\":\"altered.pdf\",\"certified_file_md5\":\"" +
      Md5("the certified bytes").toUtf8() + "\"},"
      "{\"name\":\"Empty\",\"afid\":\"f3\",\"certified_name\":\"empty.pdf\",\"certified_file_md5\":\"" +
      Md5("x").toUtf8() + "\"},"
      "{\"name\":\"Good\",\"afid\":\"f4\",\"certified_name\":\"good.pdf\",\"certified_file_md5\":\"" +
      Md5(good).toUpper().toUtf8() + "\"}]";
  fake->SetBody("GET /orb/api/v1/record_form", Ok(list));
  // f0 and f1 must not be asked for; if they were, they would appear in the list of requests below
  // and fail with status 500.
  fake->Set("GET /orb/api/v1/record_project_file|certified_form", [good](const TestRequest& request) {
    const QString afid = QueryValue(request.target, "afid");
    if (afid == "f2") return Answer("bytes cut short or altered");
    if (afid == "f3") return Answer(QByteArray());
    if (afid == "f4") return Answer(good);
    return Answer("unexpected", 500);
  });
  // Empty bodies with status 200. Both steps must fail and leave the old files in place, because
  // writing nothing over them would lose a usable certificate.
  fake->SetBody("GET /qix/ds/data/simple_ca/cacert.pem", QByteArray());
  fake->SetBody("GET /orb/api/v1/project_file|cert_pfx", QByteArray());
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread);

  QStringList asked;
  for (const TestRequest& request : fake->Sent("GET /orb/api/v1/record_project_file"))
    if (QueryValue(request.target, "file_type") == "certified_form") asked << QueryValue(request.target, "afid");
  EXPECT_EQ(asked, QStringList({"f2", "f3", "f4"}));
  EXPECT_TRUE(log.Line("Study One: Downloading project form file <<Held>>").isEmpty());
  EXPECT_EQ(thread.errorList,
            QStringList({"Fetching CA root cert......failed!", "Fetching user private cert......failed!",
                         "Study One: Downloading project form file <<Altered>>......failed!",
                         "Study One: Downloading project form file <<Empty>>......failed!"}));
  EXPECT_EQ(RF_ReadFile(forms + "/altered.pdf"), QByteArray("old altered"));
  EXPECT_EQ(RF_ReadFile(forms + "/empty.pdf"), QByteArray("old empty"));
  EXPECT_EQ(RF_ReadFile(forms + "/good.pdf"), good);
  // The .md5 file beside the form holds lower case although the server's list had upper case.
  EXPECT_EQ(RF_ReadFile(forms + "/good.pdf.md5"), Md5(good).toUtf8());
  EXPECT_EQ(Mode(forms + "/good.pdf"), 0600);
  EXPECT_FALSE(QFileInfo::exists(forms + "/central.pdf"));
  EXPECT_EQ(RF_ReadFile(UserDir() + "/cacert.pem"), QByteArray("OLD-CA"));
  EXPECT_EQ(RF_ReadFile(UserDir() + "/u1.pfx"), QByteArray("OLD-PFX"));
}

TEST_F(SyncTest, SubjectsEditedInTheWindowDuringTheRunSurviveItsDownload) {
  WriteLocal("subjects.json", R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","is_modified":1}])"
                              "\n");
  // The server now has d1 (as uploaded) and a subject of another site.
  fake->SetBody("GET /orb/api/v1/record_subject",
                Ok(R"("ps_list":[{"dm_id":"d1","AD":"A1","NAME":"Ann","is_modified":0},)"
                   R"({"dm_id":"d9","AD":"A9","NAME":"Remote","is_modified":0}])"));
  const QString server = Server();
  const QString subjectsPath = ProjectDir() + "/subjects.json";
  // The window's double: marks the upload and, meanwhile, adds a subject and
  // edits the uploaded one again, each a read-modify-write under the lock.
  auto window = [server, subjectsPath](const QVariantMap&) {
    // Held by name to the end of the function, so that reading, changing and writing are one step
    // for the thread's download, which takes part in the same file. An unnamed lock would be
    // released at once and one side's changes could be lost.
    const auto lock = ZOR_LockProjectStore(server, kUser, kProject);
    QList<QVariantMap> subjects = ZOR_ParseMapList(RF_ReadFile(subjectsPath));
    for (QVariantMap& subject : subjects)
      if (subject.value("dm_id") == "d1") {
        subject["NAME"] = "Ann Edited";
        subject["is_modified"] = 1;
      }
    subjects.append(QVariantMap{{"dm_id", "d-new"}, {"AD", "A7"}, {"NAME", "New"}, {"is_modified", 1}, {"is_local", 1}});
    ASSERT_TRUE(RF_WriteFileAtomically(subjectsPath, ZOR_SerializeMapList(subjects), 0600));
  };
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread, true, window);
  ASSERT_EQ(log.subjects.size(), 1);
  EXPECT_EQ(log.Line("Study One: fetching project subject information"),
            "Study One: fetching project subject information......");
  QMap<QString, QVariantMap> byId;
  for (const QVariantMap& subject : ZOR_ParseMapList(RF_ReadFile(subjectsPath))) byId[subject["dm_id"].toString()] = subject;
  // QMap sorts its keys and '-' comes before the digits, hence d-new ahead of d1. The merge keeps
  // d-new, which the server does not know, prefers the edited d1 because it is marked as changed,
  // and adds d9 from the server.
  EXPECT_EQ(byId.keys(), QStringList({"d-new", "d1", "d9"}));
  EXPECT_EQ(byId["d-new"].value("is_modified").toInt(), 1);
  EXPECT_EQ(byId["d1"].value("NAME").toString(), "Ann Edited");
  EXPECT_EQ(byId["d1"].value("is_modified").toInt(), 1);
  EXPECT_EQ(byId["d9"].value("NAME").toString(), "Remote");
}

// The list damaged after the upload (by a crash of another writer, say):
// the download keeps it, backs it up and fails its step.
TEST_F(SyncTest, TheSubjectDownloadNeverWritesOverADamagedList) {
  WriteLocal("subjects.json", R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","is_local":1,"is_modified":1}])"
                              "\n");
  const QString subjectsPath = ProjectDir() + "/subjects.json";
  const QByteArray damaged = R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","is_local":1,"is_modif)";
  // Runs after the upload and before the acknowledgement. The list was therefore sound when the
  // upload step loaded it, and only the download meets the damaged bytes.
  auto window = [subjectsPath, damaged](const QVariantMap&) {
    ASSERT_TRUE(RF_WriteFileAtomically(subjectsPath, damaged, 0600));
  };
  ZORSyncSystemThread thread;
  const RunLog log = Sync(thread, true, window);
  ASSERT_EQ(log.subjects.size(), 1);
  ASSERT_EQ(thread.errorList.size(), 1) << thread.errorList.join("\n").toStdString();
  const QString prefix = "Study One: fetching project subject information......the index is damaged, a copy was kept as ";
  ASSERT_TRUE(thread.errorList[0].startsWith(prefix)) << thread.errorList[0].toStdString();
  const QString copy = thread.errorList[0].mid(prefix.size()).section(QStringLiteral(". "), 0, 0);
  EXPECT_TRUE(QRegularExpression("^subjects_\\d{17}\\.json$").match(copy).hasMatch()) << copy.toStdString();
  EXPECT_EQ(RF_ReadFile(ZOR_GetBackupDir() + "/" + copy), damaged);
  EXPECT_EQ(RF_ReadFile(subjectsPath), damaged);
  EXPECT_EQ(log.finished, 1);
}

TEST_F(SyncTest, ASubjectMadeHereIsTheServersOnceUploaded) {
  WriteLocal("subjects.json", R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","STATUS":1,"is_local":1,"is_modified":1}])"
                              "\n");
  // The server corrected the subject once it had it.
  fake->SetBody("GET /orb/api/v1/record_subject",
                Ok(R"("ps_list":[{"dm_id":"d1","AD":"A1","NAME":"Ann Lee","STATUS":2,"random_number":"R-17"}])"));
  const QString server = Server();
  const QString subjectsPath = ProjectDir() + "/subjects.json";
  // The window's slot after the upload: the stored subject's marks go.
  auto window = [server, subjectsPath](const QVariantMap& uploaded) {
    const auto lock = ZOR_LockProjectStore(server, kUser, kProject);
    QList<QVariantMap> subjects = ZOR_ParseMapList(RF_ReadFile(subjectsPath));
    // This is what separates the test from the one about edits during the run: once the marks are
    // gone the subject no longer counts as changed here, so the server's version replaces it.
    ZOR_ClearSubjectModified(subjects, uploaded);
    ASSERT_TRUE(RF_WriteFileAtomically(subjectsPath, ZOR_SerializeMapList(subjects), 0600));
  };
  ZORSyncSystemThread thread;
  const RunLog first = Sync(thread, true, window);
  ASSERT_EQ(first.subjects.size(), 1);
  EXPECT_EQ(first.subjects[0].value("is_local").toInt(), 1);  // sent as made here
  EXPECT_TRUE(thread.errorList.isEmpty()) << thread.errorList.join("\n").toStdString();
  auto stored = [&] {
    const QList<QVariantMap> subjects = ZOR_ParseMapList(RF_ReadFile(subjectsPath));
    // An empty map stands for a wrong number of subjects, so the checks fail with a message and do
    // not read past the end of the list.
    return subjects.size() == 1 ? subjects[0] : QVariantMap();
  };
  EXPECT_EQ(stored().value("NAME").toString(), "Ann Lee");
  EXPECT_EQ(stored().value("STATUS").toInt(), 2);
  EXPECT_EQ(stored().value("random_number").toString(), "R-17");

  // A later correction on the server arrives too; nothing is uploaded again.
  fake->SetBody("GET /orb/api/v1/record_subject",
                Ok(R"("ps_list":[{"dm_id":"d1","AD":"A1","NAME":"Ann Lee-Smith","STATUS":3,"random_number":"R-17"}])"));
  ZORSyncSystemThread again;
  const RunLog second = Sync(again, true, window);
  // The first run's marks were cleared and the download set none, so there is nothing to send.
  EXPECT_TRUE(second.subjects.isEmpty());
  EXPECT_EQ(stored().value("NAME").toString(), "Ann Lee-Smith");
  EXPECT_EQ(stored().value("STATUS").toInt(), 3);
}

TEST_F(SyncTest, AnUnacknowledgedUploadHoldsTheDownloadUntilTheStopRequest) {
  WriteLocal("subjects.json", R"([{"dm_id":"d1","AD":"A1","NAME":"Ann","is_modified":1}])");
  // Wired by hand and not through Sync, because the test has to look at the thread while it is
  // still waiting for the acknowledgement.
  ZORSyncSystemThread thread;
  RunLog log;
  QObject context;
  QObject::connect(&thread, &ZORSyncSystemThread::uploadSubjectSuccess, &context,
                   [&log](const QVariantMap& map) { log.subjects << map; }, Qt::QueuedConnection);
  QObject::connect(&thread, &ZORSyncSystemThread::syncSystemFinished, &context, [&log] { ++log.finished; },
                   Qt::QueuedConnection);
  thread.token = "tok";
  thread.start();
  ASSERT_TRUE(WaitUntil([&log] { return !log.subjects.isEmpty(); }));
  // The window never acknowledged: nothing is downloaded.
  EXPECT_FALSE(WaitUntil([&log] { return log.finished > 0; }, 800));
  EXPECT_TRUE(fake->Sent("GET /qix/api/v1/time_service").isEmpty());
  QElapsedTimer clock;
  clock.start();
  // The stop must also wake the wait for the acknowledgement. The run then skips the download but
  // still logs out, all within the 3 seconds allowed below.
  thread.requestInterruption();
  ASSERT_TRUE(WaitUntil([&log] { return log.finished > 0; }, 5000));
  thread.wait();
  QCoreApplication::processEvents();
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(log.finished, 1);
  EXPECT_TRUE(fake->Sent("GET /qix/api/v1/time_service").isEmpty());
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
}

TEST_F(SyncTest, AStopInTheMiddleEndsThePhaseStillLogsOutAndEndsOnce) {
  for (const char* taid : {"t1", "t2"}) ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf(taid), "%PDF-1.7\n", 0600));
  WriteLocal("local_trial_records.json",
             R"([{"taid":"t1","name":"V1","record_action":0,"is_modified":1},)"
             R"({"taid":"t2","name":"V2","record_action":0,"is_modified":1}])");
  std::atomic<int> uploads{0};
  fake->Set("POST /orb/api/v1/trial_record", [&uploads](const TestRequest&) {
    TestRoute route = Answer(Ok());
    // The second upload never answers.
    if (uploads.fetch_add(1) == 1) route.stallBeforeHeaders = true;
    return route;
  });
  // Far above the 10 seconds allowed below, so the run can only meet that limit by breaking off
  // the waiting upload.
  app->uploadTimeout = 60000;
  ZORSyncSystemThread thread;
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> stopAsked{false};
  // The first upload signal asks the run to stop while the second waits.
  const RunLog log = Sync(thread, true, [&thread, &stopAsked](const QVariantMap&) {
    // Gives the thread time to send the second upload, so that the stop finds it waiting for an
    // answer.
    QThread::msleep(200);
    thread.requestInterruption();
    stopAsked = true;
  });
  EXPECT_TRUE(stopAsked);
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(log.trialRecords.size(), 1);
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(fake->Sent("DELETE /qix/api/v1/token").size(), 1);
  EXPECT_TRUE(fake->Sent("GET /qix/api/v1/time_service").isEmpty());
}

TEST_F(SyncTest, DestroyingTheThreadDuringARunReturnsPromptly) {
  ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf("t1"), "%PDF-1.7\n", 0600));
  WriteLocal("local_trial_records.json", R"([{"taid":"t1","name":"V1","record_action":0,"is_modified":1}])");
  std::atomic<bool> reached{false};
  fake->Set("POST /orb/api/v1/trial_record", [&reached](const TestRequest&) {
    reached = true;
    TestRoute route;
    route.stallBeforeHeaders = true;
    return route;
  });
  // Longer than the 5 seconds allowed for the destructor, so a destructor that just sat out the
  // timeout would fail the test.
  app->uploadTimeout = 60000;
  auto thread = std::make_unique<ZORSyncSystemThread>();
  thread->token = "tok";
  thread->start();
  ASSERT_TRUE(WaitUntil([&reached] { return reached.load(); }));
  QElapsedTimer clock;
  clock.start();
  // Qt aborts the program when a QThread is destroyed while it still runs, so the class has to
  // stop its run and wait for the end in its own destructor.
  thread.reset();
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(WaitUntil([this] { return fake->Sent("DELETE /qix/api/v1/token").size() == 1; }, 2000));
}

}  // namespace

// ---- a killed run leaves old or new files --------------------------------

namespace {

// Carries the parent's data folder to the child. It is a variable of its own so that the child can
// put it into XDG_DATA_HOME after its own SetUp has run.
constexpr char kKillDataHome[] = "ZOR_SYNC_KILL_DATA_HOME";

// A subject list of about 1 MB whose every name carries the mark.
QByteArray SubjectList(char mark) {
  // An entry takes about 164 bytes, so 6000 of them make roughly 984,000. The size makes the
  // writing last longer and raises the chance that a kill falls into it.
  QByteArray list = R"({"status":"success","ps_list":[)";
  for (int i = 0; i < 6000; ++i) {
    if (i) list += ',';
    list += "{\"dm_id\":\"d" + QByteArray::number(i) + "\",\"NAME\":\"" + QByteArray(120, mark) +
            "\",\"is_modified\":0}";
  }
  return list + "]}";
}

// What a file may hold after a kill: one whole list, all of one mark.
bool WholeList(const QByteArray& bytes, QString* why) {
  const QList<QVariantMap> list = ZOR_ParseMapList(bytes);
  // The count is checked first, so first() below is never called on an empty list.
  if (list.size() != 6000) {
    *why = QString("%1 entries in %2 bytes").arg(list.size()).arg(bytes.size());
    return false;
  }
  // Whichever list it is, its names are all alike. One name that differs from the first means that
  // parts of two lists were mixed.
  const QString first = list.first().value("NAME").toString();
  for (const QVariantMap& entry : list)
    if (entry.value("NAME").toString() != first) {
      *why = "mixed lists";
      return false;
    }
  return true;
}

}  // namespace

// Run by KilledRunsLeaveOldOrNewFiles in a child process: synchronisation
// runs without end into the parent's data folder, the server's subject list
// and conflict code changing with every run.
TEST_F(SyncTest, DISABLED_KillChildRunsForever) {
  const QByteArray dataHome = qgetenv(kKillDataHome);
  // Without the variable the test was not started by its parent, and it stops here before entering
  // the endless loop.
  ASSERT_FALSE(dataHome.isEmpty());
  qputenv("XDG_DATA_HOME", dataHome);
  ASSERT_TRUE(RF_WriteFileAtomically(TrialPdf("t1"), "%PDF-1.7\n", 0600));
  WriteLocal("local_trial_records.json", R"([{"taid":"t1","name":"V1","record_action":0,"is_modified":1}])");
  // The two lists alternate, so each run replaces the content left by the one before and a mixture
  // can be told from a whole list.
  const QByteArray lists[] = {SubjectList('A'), SubjectList('B')};
  // There is no way out of this loop but the parent's kill. Even runs use list A with code 2019,
  // odd runs list B with 2032.
  for (int run = 0;; ++run) {
    fake->SetBody("GET /orb/api/v1/record_subject", lists[run % 2]);
    fake->SetBody("POST /orb/api/v1/trial_record",
                  "{\"status\":\"fail\",\"code\":" + QByteArray(run % 2 ? "2032" : "2019") + "}");
    ZORSyncSystemThread thread;
    Sync(thread);
    // stderr is not buffered, so the parent sees the line as soon as the run is over; stdout into
    // a pipe would hold it back.
    fprintf(stderr, "run %d\n", run);
  }
}

TEST_F(SyncTest, KilledRunsLeaveOldOrNewFiles) {
  const QString subjects = ProjectDir() + "/subjects.json";
  const QString index = ProjectDir() + "/local_trial_records.json";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kKillDataHome, qEnvironmentVariable("XDG_DATA_HOME"));
    // The killed child cannot remove its own temporary folder: it makes it
    // inside this test's home, which goes with the test.
    const QString childTemp = home.Path(QString("child-tmp-%1").arg(round));
    ASSERT_TRUE(QDir().mkpath(childTemp));
    environment.insert("TMPDIR", childTemp);
    child.setProcessEnvironment(environment);
    // The child reports its runs on stderr; merging the channels lets readAll below return those
    // lines too.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter alone would not run the child test, because gtest skips names that begin with
    // DISABLED_ unless the other flag is given.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=SyncTest.DISABLED_KillChildRunsForever"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Two whole runs first, then a kill somewhere inside a later one.
    QByteArray output;
    ASSERT_TRUE(WaitUntil(
        [&] {
          child.waitForReadyRead(10);
          output += child.readAll();
          // After run 1 both lists and both codes have been written once, so each file is known to
          // exist with content from a finished run before the kill comes.
          return output.contains("run 1\n");
        },
        60000))
        << output.right(2000).toStdString();
    // Between 5 and 299 ms, as the upper bound is excluded; the random delay lets the kill fall
    // into different steps from round to round.
    QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5, 300)));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child does no tidying up. Waiting for its end makes sure
    // that nothing is writing to the files when they are read.
    ASSERT_TRUE(child.waitForFinished(10000));
    QString why;
    EXPECT_TRUE(WholeList(RF_ReadFile(subjects), &why)) << why.toStdString();
    const QList<QVariantMap> entries = ZOR_ParseMapList(RF_ReadFile(index));
    // Has to stop the test on failure, because entries[0] is read next. The entry must hold the
    // code of one run or the other; a missing code would read as 0 and fail.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(QList<int>({2019, 2032}).contains(entries[0].value("sync_conflict").toInt()));
  }
}
