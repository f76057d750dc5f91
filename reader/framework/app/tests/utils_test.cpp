#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QDateTime>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "app_test_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class UtilsTest : public AppTestBase {
 protected:
  void SetUp() override {
    AppTestBase::SetUp();
    StartApp();  // engine strings need the engine context
  }
  void TearDown() override {
    SetZone(savedZone);
    AppTestBase::TearDown();
  }
  static void SetZone(const QByteArray& zone) {
    if (zone.isEmpty())
      unsetenv("TZ");
    else
      setenv("TZ", zone.constData(), 1);
    tzset();
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  QByteArray savedZone = qgetenv("TZ");
};

pdf_datetime Date(int offsetMinutes) {
  pdf_datetime date;
  date.year = 2024;
  date.month = 5;
  date.day = 17;
  date.hour = 10;
  date.minute = 20;
  date.second = 30;
  date.set_offset_minutes(offsetMinutes);
  return date;
}

TEST_F(UtilsTest, DisplayDatesPerLanguage) {
  SetZone("CST-8");  // the process runs at +08:00, the date's own offset
  struct Case {
    QLocale::Language language;
    const char* expected;
  } cases[] = {
      {QLocale::Chinese, "2024/05/17 10:20:30 +08'00'"}, {QLocale::English, "2024/05/17 10:20:30 +08'00'"},
      {QLocale::Japanese, "2024/05/17 10:20:30 +08'00'"}, {QLocale::French, "17/05/2024 10:20:30 +08'00'"},
      {QLocale::German, "17/05/2024 10:20:30 +08'00'"},  {QLocale::Spanish, "17/05/2024 10:20:30 +08'00'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(RF_FormatDisplayDateFor(Date(8 * 60), c.language).c_str()), c.expected) << c.language;
  // The same instant seen from a process at -05:00.
  SetZone("EST5");
  EXPECT_EQ(std::string(RF_FormatDisplayDateFor(Date(8 * 60), QLocale::English).c_str()),
            "2024/05/16 21:20:30 -05'00'");
  EXPECT_EQ(std::string(RF_FormatDisplayDateFor(Date(-5 * 60), QLocale::English).c_str()),
            "2024/05/17 10:20:30 -05'00'");
}

TEST_F(UtilsTest, CurrentDateAndTimeTexts) {
  const QDate before = QDate::currentDate();
  const std::string date = RF_CurrentDateText().c_str();
  const QDate after = QDate::currentDate();
  EXPECT_TRUE(date == before.toString("yyyy-MM-dd").toStdString() || date == after.toString("yyyy-MM-dd").toStdString());
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(QString::fromLatin1(RF_CurrentTimeText().c_str())).hasMatch());
  EXPECT_EQ(RF_CurrentQTime().msec(), 0);
  EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d'\\d\\d'$|^\\d\\d/\\d\\d/\\d{4} ")
                  .match(QString::fromLatin1(RF_FormatCurrentDisplayDate().c_str()))
                  .hasMatch());
}

TEST_F(UtilsTest, StringConversionsAndNames) {
  EXPECT_TRUE(RF_QStringToWideString(QString()).string_data() == nullptr);
  EXPECT_TRUE(RF_QStringToWideString(QString("")).string_data() == nullptr);
  EXPECT_EQ(std::u16string(RF_QStringToWideString(QStringLiteral("a\u4e2d")).c_str()), u"a\u4e2d");
  EXPECT_EQ(RF_WideCharsToQString(u"x\u00e9"), QStringLiteral("x\u00e9"));
  EXPECT_EQ(RF_WideCharsToQString(nullptr), QString());
  EXPECT_EQ(RF_QStringFromName("plain"), "plain");
  const QRegularExpression hex("^[0-9a-f]{32}$");
  const QString first = RF_CreateUuidString();
  EXPECT_TRUE(hex.match(first).hasMatch());
  EXPECT_NE(RF_CreateUuidString(), first);
  EXPECT_TRUE(hex.match(QString::fromUtf16(RF_CreateUuidWideString().c_str())).hasMatch());
  EXPECT_EQ(RF_GetFileMd5(Path("missing")), "");
  QFile file(Path("abc.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("abc");
  file.close();
  EXPECT_EQ(RF_GetFileMd5(file.fileName()), "900150983cd24fb0d6963f7d28e17f72");  // RFC 1321 test suite
}

// The raw digest against md5sum's over random files around the reading
// block's size (1 MiB), and nothing for what cannot be read or is empty.
TEST_F(UtilsTest, FileDigestIsMd5sumsAndEmptyForNothingToRead) {
  VL_REQUIRE_TOOL("md5sum");
  QRandomGenerator generator(0x133);
  for (int size : {1, 4096, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) + 17}) {
    SCOPED_TRACE(size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
    QFile file(Path(QStringLiteral("random.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), size);
    file.close();
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {file.fileName()});
    ASSERT_TRUE(md5sum.waitForFinished(30000));
    const QByteArray expected = md5sum.readAllStandardOutput().left(32);
    const QByteArray digest = CFS_GetFileDigest(file.fileName());
    EXPECT_EQ(digest.size(), 16);
    EXPECT_EQ(digest.toHex(), expected);
  }
  // Tests run as root: a missing path and a folder stand for unreadable files.
  QDir().mkpath(Path(QStringLiteral("folder")));
  QFile empty(Path(QStringLiteral("empty.bin")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  for (const QString& path : {Path(QStringLiteral("missing.bin")), Path(QStringLiteral("folder")), empty.fileName()}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_TRUE(CFS_GetFileDigest(path).isEmpty());
  }
  // The hexadecimal form keeps its digest of the empty file.
  EXPECT_EQ(RF_GetFileMd5(empty.fileName()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(UtilsTest, TemporaryFilesArePrivateExclusiveAndUnique) {
  const QString folder = RF_GetPrivateTempDir();
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_TRUE(folder.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  QSet<QString> seen;
  for (const QString& name : {QString(), QStringLiteral("doc.pdf"), QString(), QStringLiteral("doc.pdf")}) {
    const QString path = RF_Md5OfDataViaTempFile(name);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    EXPECT_FALSE(seen.contains(path));
    seen.insert(path);
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (!name.isEmpty()) {
      EXPECT_TRUE(QFileInfo(path).fileName().startsWith("doc.pdf."));
    }
  }
  // A folder opened to others is closed again before use.
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  EXPECT_EQ(RF_GetPrivateTempDir(), folder);
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(UtilsTest, TemporaryFolderThatIsALinkIsRefused) {
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  const QString folder = runtime + QStringLiteral("/corvid-%1").arg(::geteuid());
  QDir(folder).removeRecursively();
  QDir().mkpath(Path("elsewhere"));
  ASSERT_EQ(::symlink(QFile::encodeName(Path("elsewhere")).constData(), QFile::encodeName(folder).constData()), 0);
  EXPECT_TRUE(RF_GetPrivateTempDir().isEmpty());
  EXPECT_TRUE(RF_Md5OfDataViaTempFile("x").isEmpty());
  EXPECT_TRUE(QDir(Path("elsewhere")).isEmpty());
}

// The lock file beside the folder lies in a folder others may write: a link
// planted at its name leaves the link's target as it was, and a lock that
// cannot be ours lets no sweep run.
TEST_F(UtilsTest, LinkPlantedAtTheLockNameLeavesItsTargetAndStopsTheSweep) {
  // A runtime folder of the test's own: the application's start has already
  // taken the lock of the usual one, and a lock once held is kept.
  const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
  const QString runtime = Path(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  struct RuntimeBack {
    QByteArray value;
    ~RuntimeBack() { qputenv("XDG_RUNTIME_DIR", value); }
  } runtimeBack{previousRuntime};
  const QString folder = runtime + QStringLiteral("/corvid-%1").arg(::geteuid());
  const QByteArray lock = QFile::encodeName(folder + QStringLiteral(".lock"));
  const QString victim = Path(QStringLiteral("victim"));
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("not a lock\n"), 11);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
  ::unlink(lock.constData());
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), lock.constData()), 0);

  const QString temp = RF_GetPrivateTempDir();
  ASSERT_EQ(temp, folder);  // the folder itself is fine
  const QString leftover = temp + QStringLiteral("/0123456789abcdef0123456789abcdef");
  {
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("partial");
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
  }
  EXPECT_EQ(RF_RemoveStaleTempFiles(), 0);
  EXPECT_TRUE(QFileInfo::exists(leftover));
  EXPECT_EQ(Read(victim), QByteArray("not a lock\n"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(::lstat(lock.constData(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Another user's folder at the private folder's name (root can make one):
// refused, and nothing is made in it.
TEST_F(UtilsTest, TemporaryFolderOfAnotherUserIsRefused) {
  VL_REQUIRE_ORACLE(::geteuid() == 0, std::string("root (to give a folder to another user)"));
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  const QString folder = runtime + QStringLiteral("/corvid-%1").arg(::geteuid());
  QDir(folder).removeRecursively();
  const QByteArray native = QFile::encodeName(folder);
  ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
  ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
  EXPECT_TRUE(RF_GetPrivateTempDir().isEmpty());
  EXPECT_TRUE(RF_Md5OfDataViaTempFile(QStringLiteral("x")).isEmpty());
  EXPECT_TRUE(QDir(folder).isEmpty());
  struct stat info {};
  ASSERT_EQ(::lstat(native.constData(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // This user's own folder there is taken.
  ASSERT_EQ(::chown(native.constData(), ::geteuid(), ::getegid()), 0);
  EXPECT_EQ(RF_GetPrivateTempDir(), folder);
}

TEST_F(UtilsTest, SubStreamReaderWindow) {
  const char base_bytes[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 50 bytes
  vl_memory_streamreader* base = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(base_bytes), 50, false);
  ASSERT_NE(base, nullptr);
  CRF_SubStreamReader* reader = RF_CreateSubStreamReader(base, 100);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_size(), 50);
  EXPECT_FALSE(reader->SetPosition(50));
  EXPECT_TRUE(reader->SetPosition(49));
  char out[4] = {};
  EXPECT_FALSE(reader->Read(out, 2));
  EXPECT_TRUE(reader->Read(out, 1));
  EXPECT_EQ(out[0], 'N');
  EXPECT_EQ(reader->get_buffer(), nullptr);
  EXPECT_EQ(reader->clone(), nullptr);
  EXPECT_EQ(reader->close(), -1);
  EXPECT_FALSE(reader->reopen("x", 0));
  reader->destroy(vl_destroy_free);
  // A window with an offset never reaches base bytes outside it.
  CRF_SubStreamReader inner(base, 10, 5);
  EXPECT_TRUE(inner.ReadBlock(0, out, 4));
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_FALSE(inner.ReadBlock(2, out, 4));
  EXPECT_FALSE(inner.ReadBlock(-1, out, 1));
  EXPECT_TRUE(inner.SetPosition(4));
  EXPECT_FALSE(inner.Read(out, 2));
  base->destroy(vl_destroy_free);
}

TEST_F(UtilsTest, CopyReplacingNeverLosesTheTarget) {
  const QString source = Path("source.pdf");
  const QString target = Path("target.pdf");
  auto write = [](const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  };
  write(source, QByteArray(200000, 'S'));
  write(target, "old target");
  auto u16 = [](const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); };
  ASSERT_TRUE(RF_CopyFileReplacing(u16(source), u16(target)));
  EXPECT_EQ(Read(target), QByteArray(200000, 'S'));
  write(target, "old target");
  // Missing source, a full disk half-way through, a target folder that is gone.
  EXPECT_FALSE(RF_CopyFileReplacing(u16(Path("missing.pdf")), u16(target)));
  EXPECT_EQ(Read(target), "old target");
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(RF_CopyFileReplacing(u16(source), u16(target)));
  }
  EXPECT_EQ(Read(target), "old target");
  EXPECT_FALSE(RF_CopyFileReplacing(u16(source), u16(Path("gone/target.pdf"))));
  if (::geteuid() != 0) {
    ::chmod(QFile::encodeName(source).constData(), 0);
    EXPECT_FALSE(RF_CopyFileReplacing(u16(source), u16(target)));
    EXPECT_EQ(Read(target), "old target");
  }
  EXPECT_EQ(QDir(home.Root()).entryList(QStringList("*target*"), QDir::Files | QDir::Hidden),
            QStringList({"target.pdf"}));
  // A new target may be made private.
  const QString fresh = Path("fresh.pdf");
  ::chmod(QFile::encodeName(source).constData(), 0644);
  ASSERT_TRUE(RF_CopyFileReplacing(u16(source), u16(fresh), 0600));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(fresh), QByteArray(200000, 'S'));
}

// Files a killed save leaves (old, not held) go; a file being written now,
// one a live process holds, a link, or a name of another form stays.
TEST_F(UtilsTest, LeftoversOfKilledSavesGoAndLiveFilesStay) {
  ASSERT_GT(RF_ProcessStartMs(), 0);
  const QString temp = RF_GetPrivateTempDir();
  ASSERT_FALSE(temp.isEmpty());
  const QString docs = Path("documents");
  ASSERT_TRUE(QDir().mkpath(docs));
  struct Case {
    QString path;
    bool old;
    bool held;
    bool stays;
  };
  const Case cases[] = {
      {temp + "/4f0c2e7a9b1d3c5e7f9a1b3c5d7e9f01", true, false, false},  // a killed save's copy
      {temp + "/4f0c2e7a9b1d3c5e7f9a1b3c5d7e9f01.saveQ1w2E3", true, false, false},
      {temp + "/b7e1c0d2a4f6e8d0c2b4a6f8e0d2c4b6", true, true, true},  // a live save
      {temp + "/9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d", false, false, true},  // another program, now
      {temp + "/.4f0c2e7a9b1d3c5e7f9a1b3c5d7e9f01.Zq8Wm2", true, false, false},  // a killed replace of one
      // No temporary write's names: a downloaded document an office program
      // edits (it holds no file open), anything else put there.
      {temp + "/3c5e7f9a1b3c5d7e9f014f0c2e7a9b1d.docx", true, false, true},
      {temp + "/3c5e7f9a1b3c5d7e9f014f0c2e7a9b1d.docx.saveQ1w2E3", true, false, true},
      {temp + "/3C5E7F9A1B3C5D7E9F014F0C2E7A9B1D", true, false, true},
      {temp + "/notes.txt", true, false, true},
      {docs + "/.visit.pdf.Ab12Cd", true, false, false},
      {docs + "/.visit.pdf.Zz99zZ", true, true, true},
      {docs + "/.visit.pdf.Ab12Cx", false, false, true},
      {docs + "/.visit.pdf.Ab12C", true, false, true},    // not mkstemp's six
      {docs + "/.visit.pdf.Ab-2Cd", true, false, true},
      {docs + "/.other.pdf.Ab12Cd", true, false, true},  // another document's
      {docs + "/visit.pdf.Ab12Cd", true, false, true},
      {docs + "/visit.pdf.saveK3j4H5", true, false, false},  // the PDF writer's own
      {docs + "/visit.pdf.saveK3j4H", true, false, true},
      {docs + "/.visit.pdf.saveK3j4H5", true, false, true},
  };
  std::vector<std::unique_ptr<QFile>> held;
  for (const Case& c : cases) {
    QFile f(c.path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.path.toStdString();
    f.write("partial");
    f.flush();
    if (c.old) {
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    f.close();
    if (c.held) {
      held.push_back(std::make_unique<QFile>(c.path));
      ASSERT_TRUE(held.back()->open(QIODevice::ReadOnly));
    }
  }
  // A link under a leftover's name is never followed nor removed.
  const QString target = Path("precious.pdf");
  ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(docs + "/.visit.pdf.L1nk00").constData()), 0);
  EXPECT_EQ(RF_RemoveStaleTempFiles(), 3);
  EXPECT_EQ(RF_RemoveStaleSiblings(docs + "/visit.pdf"), 2);
  for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(c.path), c.stays) << c.path.toStdString();
  EXPECT_TRUE(QFileInfo(docs + "/.visit.pdf.L1nk00").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target));
}

// Office working copies a killed host left, each with its record: changed
// since the recorded digest it moves into the backup folder under the
// document's name, unchanged it goes, held open by a live process it stays;
// a record without copy goes; a planted link at a record's name is neither
// followed nor taken.
TEST_F(UtilsTest, LeftWorkingCopiesAreKeptWhenChangedAndGoWhenNot) {
  const QString temp = RF_GetPrivateTempDir();
  ASSERT_FALSE(temp.isEmpty());
  const QString backup = RF_GetBackupPath();
  QDir(backup).removeRecursively();
  const QByteArray downloaded("PK downloaded");
  const QString safe = QString::fromLatin1(QCryptographicHash::hash(downloaded, QCryptographicHash::Md5).toHex());
  auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  const QString changed = temp + "/11111111111111111111111111111111.docx";
  const QString unchanged = temp + "/22222222222222222222222222222222.xlsx";
  const QString held = temp + "/33333333333333333333333333333333.pptx";
  const QString missing = temp + "/44444444444444444444444444444444.docx";
  const QString linked = temp + "/55555555555555555555555555555555.docx";
  ASSERT_TRUE(write(changed, "PK edited in office"));
  ASSERT_TRUE(write(unchanged, downloaded));
  ASSERT_TRUE(write(held, "PK edited, still open"));
  ASSERT_TRUE(write(linked, "PK edited, record planted"));
  ASSERT_TRUE(RF_RecordWorkingCopy(changed, safe, QStringLiteral("C:\\Trial\\Visit 1.docx")));
  ASSERT_TRUE(RF_RecordWorkingCopy(unchanged, safe, QStringLiteral("Labs.xlsx")));
  ASSERT_TRUE(RF_RecordWorkingCopy(held, safe, QStringLiteral("Slides.pptx")));
  ASSERT_TRUE(RF_RecordWorkingCopy(missing, safe, QStringLiteral("Gone.docx")));
  const QString elsewhere = Path("elsewhere.txt");
  ASSERT_TRUE(write(elsewhere, safe.toLatin1() + "\nPlanted.docx\n"));
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked + ".download").constData()), 0);
  struct stat record {};
  ASSERT_EQ(::stat(QFile::encodeName(changed + ".download").constData(), &record), 0);
  EXPECT_EQ(record.st_mode & 0777, 0600u);
  QFile open(held);
  ASSERT_TRUE(open.open(QIODevice::ReadOnly));

  EXPECT_EQ(RF_RemoveStaleTempFiles(), 0);  // none of these is a temporary write's
  // Beside the backup folder's own log.
  const QStringList documents = {"*.docx", "*.xlsx", "*.pptx"};
  const QStringList kept = QDir(backup).entryList(documents, QDir::Files);
  ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
  EXPECT_TRUE(QRegularExpression("^\\d{17}_Visit 1\\.docx$").match(kept[0]).hasMatch()) << kept[0].toStdString();
  EXPECT_EQ(Read(backup + "/" + kept[0]), QByteArray("PK edited in office"));
  for (const QString& gone : {changed, changed + ".download", unchanged, unchanged + ".download", missing + ".download"})
    EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
  EXPECT_TRUE(QFileInfo::exists(held));
  EXPECT_TRUE(QFileInfo::exists(held + ".download"));
  EXPECT_TRUE(QFileInfo::exists(linked));
  EXPECT_TRUE(QFileInfo(linked + ".download").isSymLink());
  EXPECT_EQ(Read(elsewhere), safe.toLatin1() + "\nPlanted.docx\n");
  // Once the host let go, the next start keeps the held copy too.
  open.close();
  EXPECT_EQ(RF_RemoveStaleTempFiles(), 0);
  EXPECT_EQ(QDir(backup).entryList(documents, QDir::Files).size(), 2);
  EXPECT_FALSE(QFileInfo::exists(held));
  RF_ForgetWorkingCopy(linked);  // a link is not ours to remove either
  EXPECT_TRUE(QFileInfo(linked + ".download").isSymLink());
}

// A changed working copy an office program still shows is left to it: its
// lock file beside the copy, or the recorded office process still running
// (the same process: ID and start time), each alone keeps the copy; a
// process that ended, or an ID now of another process, does not.
TEST_F(UtilsTest, AWorkingCopyStillOpenInAnOfficeProgramIsLeftToIt) {
  const QString temp = RF_GetPrivateTempDir();
  ASSERT_FALSE(temp.isEmpty());
  const QString backup = RF_GetBackupPath();
  const QString safe = QString::fromLatin1(QCryptographicHash::hash("PK downloaded", QCryptographicHash::Md5).toHex());
  const qint64 self = ::getpid();
  QFile stat(QStringLiteral("/proc/self/stat"));
  ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
  // Field 22 of proc(5), read here by hand.
  const QByteArray selfStat = stat.readAll();
  const quint64 selfStart = selfStat.mid(selfStat.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
  ASSERT_NE(selfStart, 0u);
  EXPECT_EQ(RF_ProcessStartTime(self), selfStart);
  EXPECT_EQ(RF_ProcessStartTime(0), 0u);
  struct Case {
    const char* name;
    bool lockFile;
    RF_OfficeProcess office;
    bool left;
  } cases[] = {
      {"66666666666666666666666666666666.docx", true, {}, true},
      {"77777777777777777777777777777777.docx", false, {self, selfStart}, true},
      {"88888888888888888888888888888888.docx", false, {self, selfStart + 1}, false},
      {"99999999999999999999999999999999.docx", false, {}, false},
  };
  for (int round = 0; round < 2; ++round) {
    QDir(backup).removeRecursively();
    for (const Case& c : cases) {
      const QString copy = temp + "/" + c.name;
      QFile file(copy);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("PK saved by the office program");
      file.close();
      ASSERT_TRUE(RF_RecordWorkingCopy(copy, safe, QStringLiteral("Visit.docx"), round == 0 ? c.office : RF_OfficeProcess{}));
      if (c.lockFile && round == 0) {
        ASSERT_TRUE(QFile(temp + "/.~lock." + c.name + "#").open(QIODevice::WriteOnly));
      }
    }
    RF_RemoveStaleTempFiles();
    int kept = 0;
    for (const Case& c : cases) {
      const bool left = round == 0 && c.left;
      EXPECT_EQ(QFileInfo::exists(temp + "/" + c.name), left) << c.name << " round " << round;
      EXPECT_EQ(QFileInfo::exists(temp + "/" + c.name + ".download"), left) << c.name << " round " << round;
      if (!left) ++kept;
    }
    EXPECT_EQ(QDir(backup).entryList({"*_Visit.docx"}, QDir::Files).size(), kept) << "round " << round;
    // The office program ended: its lock file went with it.
    QFile::remove(temp + "/.~lock." + QString::fromLatin1(cases[0].name) + "#");
  }
}

// Backup names fit the folder's name limit in bytes: the document's name is
// cut first, on a character boundary (never inside a UTF-8 sequence nor a
// combined character), keeping its extension; the stamp only when nothing
// else is left to cut.
TEST_F(UtilsTest, BackupNamesAreCutToTheNameLimitKeepingTheExtension) {
  const QString stamp = QStringLiteral("20261230141500123");  // 17 bytes
  const QString chinese = QString(100, QChar(0x7814)) + QStringLiteral(".docx");  // 300 + 5 bytes
  const QString combined = QString::fromUtf8("e\xcc\x81" "e\xcc\x81" "e\xcc\x81" ".xlsx");  // each "e" + U+0301: 3 bytes
  struct Case {
    QString name;
    int limit;
    QString expected;
  } cases[] = {
      {QStringLiteral("Visit.docx"), 255, stamp + QStringLiteral("_Visit.docx")},
      {QStringLiteral("Visit.docx"), 28, stamp + QStringLiteral("_Visit.docx")},
      {QStringLiteral("Visit.docx"), 27, stamp + QStringLiteral("_Visi.docx")},
      // 255 - 17 - 1 - 5 = 232 bytes for the name: 77 characters of 3 bytes.
      {chinese, 255, stamp + QLatin1Char('_') + QString(77, QChar(0x7814)) + QStringLiteral(".docx")},
      // 30 - 23 = 7 bytes: two whole "e" + accent pairs, not a bare "e".
      {combined, 30, stamp + QLatin1Char('_') + combined.left(4) + QStringLiteral(".xlsx")},
      {combined, 28, stamp + QLatin1Char('_') + combined.left(2) + QStringLiteral(".xlsx")},
      {QStringLiteral("Visit.docx"), 20, stamp.left(15) + QStringLiteral(".docx")},
      {QStringLiteral("Visit.docx"), 3, QStringLiteral(".do")},
  };
  for (const Case& c : cases) {
    const QString fitted = RF_FitBackupName(stamp, c.name, c.limit);
    EXPECT_EQ(fitted, c.expected) << c.name.toStdString() << " " << c.limit;
    EXPECT_LE(QFile::encodeName(fitted).size(), c.limit) << c.name.toStdString();
  }
}

TEST_F(UtilsTest, EventTypeNames) {
  struct Case {
    int type;
    const char* name;
  } cases[] = {{2, "QEvent::MouseButtonPress"},     {23, "QEvent::FocusAboutToChange"},
               {131, "QEvent::ParentAboutToChange"}, {121, "QEvent::ApplicationActivated"},
               {122, "QEvent::ApplicationDeactivated"}, {1000, "QEvent::User"},
               {30, ""},                             {28, ""},
               {1001, ""},                           {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(RF_EventTypeName(c.type), QString::fromLatin1(c.name)) << c.type;
}

TEST_F(UtilsTest, RotationMatrices) {
  const vl_float_rect rect(10, 110, 20, 70);  // 100 wide, 50 high
  EXPECT_EQ(RF_MakeRotationMatrix(-90, rect), RF_MakeRotationMatrix(270, rect));
  EXPECT_EQ(RF_MakeRotationMatrix(450, rect), RF_MakeRotationMatrix(90, rect));
  EXPECT_EQ(RF_MakeRotationMatrix(45, rect), vl_matrix());
  EXPECT_EQ(RF_MakeRotationMatrix(90, rect), vl_matrix(0, 1, -1, 0, 100, 0));
  EXPECT_EQ(RF_MakeRotationMatrix(180, rect), vl_matrix(-1, 0, 0, -1, 110, 70));
  EXPECT_EQ(RF_MakeRotationMatrix(270, rect), vl_matrix(0, -1, 1, 0, 0, 50));
  EXPECT_EQ(RF_MakeRotationMatrix(-180, rect), RF_MakeRotationMatrix(180, rect));

  const vl_float_rect mapped = RF_TransformRect(vl_matrix(2, 0, 0, 4, 10, 20), vl_float_rect(12, 30, 24, 60));
  EXPECT_FLOAT_EQ(mapped.left, 1);
  EXPECT_FLOAT_EQ(mapped.right, 10);
  EXPECT_FLOAT_EQ(mapped.bottom, 1);
  EXPECT_FLOAT_EQ(mapped.top, 10);
  const vl_float_rect same = RF_TransformRect(vl_matrix(1, 2, 2, 4, 5, 6), vl_float_rect(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(same.left, 1);
  EXPECT_FLOAT_EQ(same.right, 2);
  EXPECT_FLOAT_EQ(same.bottom, 3);
  EXPECT_FLOAT_EQ(same.top, 4);
}

}  // namespace

TEST_F(UtilsTest, LeftoversStayWhileAnotherProgramUsesTheTemporaryFolder) {
  const QString temp = RF_GetPrivateTempDir();
  ASSERT_FALSE(temp.isEmpty());
  const QString leftover = temp + "/0123456789abcdef0123456789abcdef";
  QFile f(leftover);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("partial");
  f.flush();
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
  f.close();
  // Another program's shared hold on the folder: its own open of the lock file.
  const int other = ::open(QFile::encodeName(temp + ".lock").constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  EXPECT_EQ(RF_RemoveStaleTempFiles(), 0);
  EXPECT_TRUE(QFileInfo::exists(leftover));
  ::close(other);
  EXPECT_EQ(RF_RemoveStaleTempFiles(), 1);
  EXPECT_FALSE(QFileInfo::exists(leftover));
}
