// Auto-save and save under crashes and full disks. A child process (this
// program, started again in a role) auto-saves and saves in a loop and is
// killed with SIGKILL at seeded random moments; a fresh child then opens the
// store and checks every row, the restore, clearing and the leftovers. A
// full disk is played by a write seam that returns ENOSPC, and on a real
// size-limited tmpfs in a private mount namespace where mounting is allowed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "doc_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/document/rf_document_save.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

const char* const kHomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                      "XDG_RUNTIME_DIR"};
const QString kServerKey = QStringLiteral("https://127.0.0.1/files/1");
constexpr char kRoleVariable[] = "VL_AUTO_SAVE_CRASH_ROLE";
constexpr char kHomeVariable[] = "VL_AUTO_SAVE_CRASH_HOME";

QStringList& Warnings() {
  static QStringList warnings;
  return warnings;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString LogText() { return QString::fromUtf8(ReadAll(RF_GetLogDir() + QStringLiteral("/log.txt"))); }

bool QpdfChecks(const QString& path) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  return qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

// A form with fields a and b and a stream of incompressible bytes the
// catalog holds, so a save and an auto-save take long enough to be killed
// in the middle.
std::string BigForm(int blobBytes) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  form.AddField(0, "b", "/FT /Tx");
  std::mt19937 random(5);
  std::string blob(static_cast<size_t>(blobBytes), '\0');
  for (char& c : blob) c = static_cast<char>(random());
  const int stream = form.pdf.Add("<< /Length " + std::to_string(blob.size()) + " >>\nstream\n" + blob + "\nendstream");
  const int info = form.pdf.Add("<< /Title (visit) >>");
  form.Build("/VLBlob " + std::to_string(stream) + " 0 R");
  return form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R");
}

void ServerDocument(CRF_Document* doc) {
  doc->serverKey = Wide(kServerKey);
  doc->serverDigest = QStringLiteral("d1");
  doc->uploadURL = Wide(QStringLiteral("https://127.0.0.1/upload/1"));
  doc->ready = 1;
  RF_GetApp()->autoSaveFileMap[kServerKey] =
      QStringLiteral("{\"project_id\":\"p\",\"title\":\"T\",\"user_id\":\"u1\",\"file_id\":\"f1\"}");
}

void Change(CRF_Document* doc, const QString& oldValue, const QString& newValue) {
  const vl_widestring field = vl_widestring::from_utf8("a");
  const vl_widestring o = Wide(oldValue), n = Wide(newValue);
  pdf_datetime now;
  now.set_now();
  doc->AddModifyRecord(nullptr, now, 1, 0, &field, &o, 0, 0, 0, &n, 0, 0, 0, vl_widestring());
}

void RecordWarnings() {
  RF_SetSaveDialogHooks({[](CRF_Reader*, const QString& title, const QString& text) {
                           Warnings() << title + QStringLiteral(": ") + text;
                         },
                         [](CRF_Reader*, const QString&, const QString&, const QString&) { return QString(); }});
}

QStringList HiddenEntries(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// ---------------------------------------------------------------- the child roles

// The shared home of the parent: every role runs on the same files. The
// roles share a private temporary folder apart from the parent's: the
// parent keeps running, and a sweep leaves a folder another program uses.
void UseHome(const QString& home) {
  for (const char* name : kHomeVariables) {
    const QString runtime = std::strcmp(name, "XDG_RUNTIME_DIR") == 0 ? QStringLiteral("/roles_") : QStringLiteral("/");
    const QString folder = home + runtime + QString::fromLatin1(name).toLower();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(name, QFile::encodeName(folder));
  }
}

// Changes, auto-saves and saves until it is killed (bounded, should the
// parent die first).
void WriterRole(const QString& home) {
  RecordingReader reader;
  reader.autoSave = 1;
  CRF_Document* doc = reader.OpenDocument(Wide(home + QStringLiteral("/visit.pdf")), 0);
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc);
  std::printf("ready\n");
  std::fflush(stdout);
  QString value = QStringLiteral("0");
  for (int i = 1; i < 2000; ++i) {
    const QString next = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(i);
    Change(doc, value, next);  // auto-saves
    value = next;
    if (i % 3 == 0) doc->Save(nullptr);  // saves, then auto-saves
  }
}

// A fresh process after the kills: what it finds once it has started.
void CheckerRole(const QString& home) {
  // Before the store's own start-up repairs anything: the rows as the kills
  // left them each name a copy that is there.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("as_killed"));
    raw.setDatabaseName(RF_GetAutoSaveDir() + QStringLiteral("/auto_save.sqlite"));
    ASSERT_TRUE(raw.open());
    QSqlQuery q(raw);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT file_id, file_name FROM auto_save_record")));
    int rows = 0;
    while (q.next()) {
      ++rows;
      const QString copy = RF_GetAutoSaveDir() + QLatin1Char('/') + q.value(0).toString() + QLatin1Char('/') +
                           q.value(1).toString();
      EXPECT_TRUE(QFileInfo(copy).isFile()) << "a row names a missing copy: " << copy.toStdString();
    }
    std::printf("rows as the kills left them: %d\n", rows);
    q.finish();
    raw.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("as_killed"));
  const QString document = home + QStringLiteral("/visit.pdf");
  // The saves held: the document is the old or the new complete file.
  EXPECT_TRUE(QpdfChecks(document));
  RecordingReader reader;
  reader.autoSave = 0;
  CRF_Document* doc = reader.OpenDocument(Wide(document), 0);
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc);
  const QList<QVariantMap> rows = RF_SelectAutoSaveRecords(QStringLiteral("f1"));
  std::printf("rows after the kills: %d\n", int(rows.size()));
  ASSERT_FALSE(rows.isEmpty());
  const QString folder = RF_GetAutoSaveDir() + QStringLiteral("/f1");
  QSet<QString> named;
  for (const QVariantMap& row : rows) named.insert(row.value(QStringLiteral("file_name")).toString());
  // Every row names a complete copy that decrypts to a valid document.
  int checked = 0;
  for (const QString& name : named) {
    const QByteArray plain = RF_DecryptEncFile(ReadAll(folder + QLatin1Char('/') + name));
    ASSERT_FALSE(plain.isEmpty()) << name.toStdString();
    const QString decrypted = home + QStringLiteral("/check.pdf");
    ASSERT_TRUE(WriteFile(decrypted, plain.toStdString()));
    EXPECT_TRUE(QpdfChecks(decrypted)) << name.toStdString();
    ++checked;
  }
  std::printf("copies checked: %d\n", checked);
  // Every copy has its row: none was left without one.
  for (const QString& copy : QDir(folder).entryList({QStringLiteral("*.pdf.enc")}, QDir::Files))
    EXPECT_TRUE(named.contains(copy)) << copy.toStdString();
  // The newest row is what the upload gets and what a restore opens.
  const QList<QVariantMap> latest = RF_SelectLatestAutoSaveRecords(QStringLiteral("127.0.0.1"), QStringLiteral("p"));
  ASSERT_EQ(latest.size(), 1);
  EXPECT_EQ(latest[0].value(QStringLiteral("id")), rows[0].value(QStringLiteral("id")));
  QString recordPath;
  const QString copyPath = doc->GetAutoSaveCopyPath(rows[0].value(QStringLiteral("file_name")).toString(), recordPath);
  ASSERT_FALSE(copyPath.isEmpty());
  const QString restored = home + QStringLiteral("/restored.pdf");
  ASSERT_TRUE(WriteFile(restored, RF_DecryptEncFile(ReadAll(copyPath)).toStdString()));
  EXPECT_NE(reader.OpenDocument(Wide(restored), 0), nullptr);
  QSqlQuery integrity(*RF_GetApp()->GetAutoSaveDatabase());
  ASSERT_TRUE(integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next());
  EXPECT_EQ(integrity.value(0).toString(), QStringLiteral("ok"));
  // No leftover of a killed write stays.
  EXPECT_EQ(HiddenEntries(folder), QStringList());
  EXPECT_EQ(HiddenEntries(RF_GetAutoSaveDir()), QStringList());
  EXPECT_EQ(QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(home).entryList({QStringLiteral(".visit.pdf.*")}, QDir::Files | QDir::Hidden), QStringList());
  // Clearing ends with neither rows nor folder.
  EXPECT_TRUE(RF_ClearAutoSaveFiles(QStringLiteral("f1")));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
}

// On a real small file system: the copy folder and the private temporary
// folder are size-limited tmpfs mounts of this process's own namespace.
void FullTmpfsRole(const QString& home) {
  RecordingReader reader;
  reader.autoSave = 0;
  const QString document = home + QStringLiteral("/visit.pdf");
  CRF_Document* doc = reader.OpenDocument(Wide(document), 0);
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc);
  const QString folder = RF_GetAutoSaveDir() + QStringLiteral("/f1");
  const QString temp = RF_GetPrivateTempDir();
  ASSERT_FALSE(temp.isEmpty());
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto mountSmall = [](const QString& where) {
    return ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
  };
  if (!mountSmall(folder) || !mountSmall(temp)) {
    std::printf("MOUNT-REFUSED: %s\n", std::strerror(errno));
    return;
  }
  // The folder's parameter file matches, so the auto-save writes its copy there.
  ASSERT_TRUE(WriteFile(folder + QStringLiteral("/file_params.json"), "{\"file_md5\":\"d1\",\"user_id\":\"u1\"}"));
  reader.autoSave = 1;
  doc->AddAutoSaveRecord();
  reader.autoSave = 0;
  EXPECT_TRUE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("file_params.json")}));
  EXPECT_TRUE(LogText().contains(QStringLiteral("failed (No space left on device); no row written"))) << LogText().toStdString();

  const QByteArray before = ReadAll(document);
  Warnings().clear();
  RecordWarnings();
  EXPECT_FALSE(doc->Save(nullptr));
  RF_SetSaveDialogHooks({});
  ASSERT_FALSE(Warnings().isEmpty());
  EXPECT_TRUE(Warnings()[0].contains(QStringLiteral("not enough free space in \"%1\"").arg(temp)))
      << Warnings()[0].toStdString();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Save: \"%1/").arg(temp)));
  EXPECT_EQ(ReadAll(document), before);
  EXPECT_EQ(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList());
  ::umount2(QFile::encodeName(temp).constData(), MNT_DETACH);
  ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
  std::printf("tmpfs checks ran\n");
}

// The roles run only when a parent test starts this program for them.
TEST(AutoSaveCrashChild, Role) {
  const QByteArray role = qgetenv(kRoleVariable);
  if (role.isEmpty()) GTEST_SKIP() << "started by the crash tests only";
  const QString home = QFile::decodeName(qgetenv(kHomeVariable));
  RF_EnsureTestApplication();
  UseHome(home);
  std::printf("role started\n");
  std::fflush(stdout);
  ASSERT_NE(RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home + QStringLiteral("/program")),
            nullptr);
  ASSERT_TRUE(RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh"));
  RecordWarnings();  // a modal message box would stop a child for good
  if (role == "writer") WriterRole(home);
  else if (role == "checker") CheckerRole(home);
  else if (role == "tmpfs") FullTmpfsRole(home);
  RF_SetSaveDialogHooks({});
  RF_ClearEncFileCipher();
  while (RF_GetApp()) RF_ReleaseApp();
}

// ---------------------------------------------------------------- the parent tests

class AutoSaveCrashTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
    Warnings().clear();
  }
  void TearDown() override {
    RF_SetFileWriteFunction(nullptr);
    RF_SetSaveDialogHooks({});
    RF_ClearEncFileCipher();
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // This program in a role on the test's home; the wrapper (unshare) first
  // when given. False when the program cannot be started.
  bool StartChild(QProcess& child, const char* role, const QStringList& wrapper = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
    env.insert(QString::fromLatin1(kHomeVariable), home.Root());
    child.setProcessEnvironment(env);
    QStringList arguments = wrapper;
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=AutoSaveCrashChild.Role");
    child.start(arguments.takeFirst(), arguments);
    return child.waitForStarted(10000);
  }
  CRF_Document* OpenVisit(int blobBytes) {
    const QString path = Path(QStringLiteral("visit.pdf"));
    EXPECT_TRUE(WriteFile(path, BigForm(blobBytes)));
    CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
    EXPECT_NE(doc, nullptr);
    if (doc) ServerDocument(doc);
    return doc;
  }
  // The children own the store: this process lets go of it.
  void LeaveTheStore() {
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  std::unique_ptr<RecordingReader> reader;
};

// The k-th write of the process fails with ENOSPC.
int g_failingWrite = 0;
int g_writes = 0;
ssize_t FailingWrite(int fd, const void* bytes, size_t size) {
  if (++g_writes == g_failingWrite || g_failingWrite < 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, bytes, size);
}

TEST_F(AutoSaveCrashTest, AFullDiskDuringAnAutoSaveLeavesNoRowAndSaysWhere) {
  struct Case {
    int failingWrite;
    const char* file;  // the path the log names, under the copy folder
    int copies;        // complete copies left (without a row until the next start)
  } cases[] = {{1, "file_params.json", 0}, {2, ".pdf.enc", 0}, {3, ".json", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reader->autoSave = 0;
    CRF_Document* doc = OpenVisit(4096);
    ASSERT_NE(doc, nullptr);
    Change(doc, QString(), QStringLiteral("1"));
    reader->autoSave = 1;
    const QString folder = RF_GetAutoSaveDir() + QStringLiteral("/f1");
    ASSERT_TRUE(RF_DiscardAutoSaveFiles(QStringLiteral("f1")));  // a fresh folder: three writes
    g_writes = 0;
    g_failingWrite = c.failingWrite;
    RF_SetFileWriteFunction(&FailingWrite);
    doc->AddAutoSaveRecord();
    RF_SetFileWriteFunction(nullptr);
    EXPECT_TRUE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.pdf.enc")}, QDir::Files).size(), c.copies);
    EXPECT_EQ(HiddenEntries(folder), QStringList());
    const QString log = LogText();
    const int at = log.lastIndexOf(QStringLiteral("AddAutoSaveRecord: writing \"") + folder + QLatin1Char('/'));
    ASSERT_GE(at, 0) << log.toStdString();
    const QString line = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at).trimmed();
    EXPECT_TRUE(line.contains(QLatin1String(c.file))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("failed (No space left on device); no row written"))) << line.toStdString();
    // Space again: the next auto-save writes its copy and row.
    doc->AddAutoSaveRecord();
    EXPECT_EQ(RF_SelectAutoSaveRecords(QStringLiteral("f1")).size(), 1);
    reader->CloseDocument(doc);
  }
}

TEST_F(AutoSaveCrashTest, AFailedEncryptionLeavesNoRow) {
  CRF_Document* doc = OpenVisit(1024);
  ASSERT_NE(doc, nullptr);
  RF_ClearEncFileCipher();
  doc->AddAutoSaveRecord();
  EXPECT_TRUE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
  const QString folder = RF_GetAutoSaveDir() + QStringLiteral("/f1");
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.pdf.enc")}, QDir::Files).isEmpty());
  EXPECT_TRUE(LogText().contains(QStringLiteral("AddAutoSaveRecord: encrypting \"") + folder)) << LogText().toStdString();
}

TEST_F(AutoSaveCrashTest, AFullDiskDuringASaveTellsTheUserAndKeepsTheDocument) {
  reader->autoSave = 0;
  CRF_Document* doc = OpenVisit(4096);
  ASSERT_NE(doc, nullptr);
  Change(doc, QString(), QStringLiteral("1"));
  const QString path = Path(QStringLiteral("visit.pdf"));
  const QByteArray before = ReadAll(path);
  RecordWarnings();
  g_writes = 0;
  g_failingWrite = -1;  // every write
  RF_SetFileWriteFunction(&FailingWrite);
  EXPECT_FALSE(doc->Save(nullptr));
  RF_SetFileWriteFunction(nullptr);
  const QString text = QStringLiteral("Prompt: The document could not be saved: there is not enough free space in \"%1\". "
                                      "Free some space and save again.")
                           .arg(home.Root());
  // The message, the offer of another place (refused here), the message again.
  EXPECT_EQ(Warnings(), QStringList({text, text}));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Save: \"%1\" could not be written (No space left on device)").arg(path)));
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(QDir(home.Root()).entryList({QStringLiteral(".visit.pdf.*")}, QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
  // With space the same save goes through.
  EXPECT_TRUE(doc->Save(nullptr));
  EXPECT_NE(ReadAll(path), before);
}

TEST_F(AutoSaveCrashTest, TwentyKillsLeaveOnlyCompleteCopiesAndACleanStore) {
  VL_REQUIRE_TOOL("qpdf");
  reader->autoSave = 0;
  ASSERT_NE(OpenVisit(3 * 1024 * 1024), nullptr);
  LeaveTheStore();
  const unsigned seed = 20261219;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, 1500);
  for (int kill = 0; kill < 20; ++kill) {
    QProcess writer;
    ASSERT_TRUE(StartChild(writer, "writer"));
    // Killed only once it is changing and saving, not while it starts.
    QByteArray said;
    while (!said.contains("ready\n") && writer.waitForReadyRead(30000)) said += writer.readAll();
    ASSERT_TRUE(said.contains("ready\n")) << said.toStdString() << writer.readAllStandardError().toStdString();
    const int delay = delayMs(random);
    QThread::msleep(static_cast<unsigned long>(delay));
    ASSERT_EQ(::kill(static_cast<pid_t>(writer.processId()), SIGKILL), 0);
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit) << "kill " << kill << " after " << delay << " ms";
  }
  QProcess checker;
  ASSERT_TRUE(StartChild(checker, "checker"));
  ASSERT_TRUE(checker.waitForFinished(300000));
  const QByteArray out = checker.readAllStandardOutput();
  EXPECT_EQ(checker.exitCode(), 0) << "seed " << seed << "\n" << out.toStdString();
  EXPECT_TRUE(out.contains("copies checked:")) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(AutoSaveCrashTest, ARealSmallFileSystemFillsUp) {
  reader->autoSave = 0;
  ASSERT_NE(OpenVisit(256 * 1024), nullptr);
  LeaveTheStore();
  // A private mount namespace: as root, or as a mapped root of a user namespace.
  const QList<QStringList> wrappers = {
      {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")},
      {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
       QStringLiteral("--propagation"), QStringLiteral("private")}};
  QString refused;
  for (const QStringList& wrapper : wrappers) {
    QProcess child;
    if (!StartChild(child, "tmpfs", wrapper)) {
      refused = QStringLiteral("unshare cannot be started: ") + child.errorString();
      continue;
    }
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAllStandardOutput();
    if (!out.contains("role started")) {
      refused = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
      continue;
    }
    if (out.contains("MOUNT-REFUSED")) {
      refused = QString::fromLocal8Bit(out.mid(out.indexOf("MOUNT-REFUSED"))).section(QLatin1Char('\n'), 0, 0);
      continue;
    }
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("tmpfs checks ran")) << out.toStdString();
    return;
  }
  std::fprintf(stderr, "no size-limited tmpfs: mounting is not permitted here (%s)\n", refused.toLocal8Bit().constData());
  GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << refused.toStdString();
}

}  // namespace
