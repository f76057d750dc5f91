// The local data tree, the ".md5" side files, the login-name history, the
// cached logins of "user.dat" and the JSON conversion, each test in a home
// of its own.
#include "app/offline/zor_store.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/base/rf_cipher.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/tests/reader_test_home.h"
#include "tests/support/vl_oracle_tool.h"

// Runs the store functions against real files and compares what ends up on disk: bytes, modes,
// links and leftovers. The StoreTest fixture gives each test a home folder and a scramble key, and
// its TearDown undoes the two process-wide settings a test may change, the file write function and
// that key. The cached-login tests also build and open members of "user.dat" themselves with RC4
// and Base64, so the stored format is checked from outside the store. The JSON conversion tests at
// the end touch no files and run without the fixture. This printer lets a failed comparison show a
// QString as readable text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The 32 characters are the RC4 key as they stand; OldMember and OpenMember pass the text itself
// and do not turn it into 16 bytes first.
const QByteArray kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// A second well-formed key, used to show that a member written under one key does not open under
// the other.
const QByteArray kOtherKey = "00112233445566778899aabbccddeeff";
// Scheme, port and path do not reach the disk: this server appears as the folder
// "trial_example_org" and as the prefix "trial_example_org|" of the cached logins.
const QString kServer = QStringLiteral("https://trial.example.org:8443/zor");

// A failed stat gives -1, which equals no mode, so a missing path fails the comparison in the
// caller. stat follows a symbolic link and reports the target, which is why the planted-link test
// calls lstat for the name itself. The mask keeps the setuid, setgid and sticky bits, so an
// unexpected one shows up too.
int ModeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// Plants content without going through the store. Missing parent folders are made first, old
// content is dropped, and a short write counts as failure. The file is closed when the function
// returns, so the caller can read it back at once.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Takes the place of the system's write: it accepts nothing and reports a full disk through errno,
// as write(2) would. Passing nullptr to RF_SetFileWriteFunction ends its use.
ssize_t FullDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

class StoreTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so nothing is written if the temporary
  // home could not be made. The key has to be set because saving and checking a cached login both
  // fail without one.
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    ASSERT_NE(RF_GetApp(), nullptr);
    ASSERT_TRUE(RF_SetLogScrambleKey(kKey));
  }
  // Both settings belong to the process, not to the fixture. A test that stops at a failed ASSERT
  // while FullDisk is installed would otherwise pass the full disk on to the next test.
  void TearDown() override {
    RF_SetFileWriteFunction(nullptr);
    RF_SetLogScrambleKey(QByteArray());
  }

  // The platform's per-user app-data location with "Quillpad" as its last
  // component.
  QString Quillpad() const {
    // path() drops the last component, whatever application name Qt put there, and "Quillpad" is
    // added in its place. The expected folder thus does not depend on the name of the test
    // program.
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).path() +
           QStringLiteral("/Quillpad");
  }

  // Made before SetUp and destroyed after TearDown, so its paths stay valid throughout both.
  RF_TestHome home;
};

// ---- the data tree

TEST_F(StoreTest, TreeHangsBelowTheProgramFolderWithTheHostAsFolderName) {
  // Fatal on purpose, as the next check is: the expectations below build on this folder, and it
  // must lie inside the test's own home before any path is derived from it.
  ASSERT_EQ(ZOR_GetAppDataDir().toStdString(), Quillpad().toStdString());
  ASSERT_TRUE(Quillpad().startsWith(home.Path(QStringLiteral("xdg_data_home/"))));
  EXPECT_EQ(ZOR_GetDataDir(false), Quillpad() + QStringLiteral("/data"));
  // Dots of the host become underscores, so "a.b.c" gives "a_b_c"; login name, project id and the
  // kind of file follow as further levels.
  const QString user = Quillpad() + QStringLiteral("/data/a_b_c/alice");
  // Three spellings of one host: with port and path, bare, and in upper case with another scheme
  // and a query. They must give the same folder, so two servers that differ in port alone share
  // one tree.
  for (const QString& server : {QStringLiteral("https://a.b.c:8443/x"), QStringLiteral("https://a.b.c"),
                                QStringLiteral("http://A.B.C/other/path?q=1")}) {
    SCOPED_TRACE(server.toStdString());
    EXPECT_EQ(ZOR_GetUserDataDir(server, QStringLiteral("alice"), false), user);
    EXPECT_EQ(ZOR_GetProjectDataDir(server, QStringLiteral("alice"), QStringLiteral("7"), false),
              user + QStringLiteral("/7"));
    EXPECT_EQ(ZOR_GetFormsDir(server, QStringLiteral("alice"), QStringLiteral("7"), false),
              user + QStringLiteral("/7/forms"));
    EXPECT_EQ(ZOR_GetRecordFilePath(server, QStringLiteral("alice"), QStringLiteral("7"), QStringLiteral("r1"), false),
              user + QStringLiteral("/7/records/r1.pdf"));
    EXPECT_EQ(ZOR_GetTrialRecordFilePath(server, QStringLiteral("alice"), QStringLiteral("7"), QStringLiteral("t1"),
                                         false),
              user + QStringLiteral("/7/trial_records/t1.pdf"));
    EXPECT_EQ(ZOR_GetImageFilePath(server, QStringLiteral("alice"), QStringLiteral("7"), QStringLiteral("p.jpg"),
                                   false),
              user + QStringLiteral("/7/images/p.jpg"));
  }
  // None of the calls above asked for folders, so even the program folder must still be missing.
  EXPECT_FALSE(QFileInfo::exists(Quillpad()));
}

TEST_F(StoreTest, NamesThatAreNotPlainGiveNoPath) {
  // The last entry has a NUL in the middle. Its length of 3 is given because fromUtf16 would
  // otherwise stop at the NUL and yield the plain name "a".
  const QString bad[] = {QString(),          QStringLiteral("."),   QStringLiteral(".."),
                         QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("../x"),
                         QString::fromUtf16(u"a\0b", 3)};
  const QString ok = QStringLiteral("ok");
  // Each bad name is tried in each position it can take, with "ok" in the others and with create
  // set. A refusal has to come before any folder is made: a good login name with a bad project id
  // must not leave the user's folder behind.
  for (const QString& name : bad) {
    SCOPED_TRACE(name.toUtf8().toStdString());
    // The project id.
    EXPECT_TRUE(ZOR_GetProjectDataDir(kServer, ok, name, true).isEmpty());
    EXPECT_TRUE(ZOR_GetFormsDir(kServer, ok, name, true).isEmpty());
    EXPECT_TRUE(ZOR_GetRecordFilePath(kServer, ok, name, ok, true).isEmpty());
    // The login name.
    EXPECT_TRUE(ZOR_GetUserDataDir(kServer, name, true).isEmpty());
    EXPECT_TRUE(ZOR_GetProjectDataDir(kServer, name, ok, true).isEmpty());
    EXPECT_TRUE(ZOR_GetImageFilePath(kServer, name, ok, ok, true).isEmpty());
    // Record names and image file names.
    EXPECT_TRUE(ZOR_GetRecordFilePath(kServer, ok, ok, name, true).isEmpty());
    EXPECT_TRUE(ZOR_GetTrialRecordFilePath(kServer, ok, ok, name, true).isEmpty());
    EXPECT_TRUE(ZOR_GetImageFilePath(kServer, ok, ok, name, true).isEmpty());
  }
  // A server without a host gives no user folder either.
  EXPECT_TRUE(ZOR_GetUserDataDir(QStringLiteral("relative/path"), ok, true).isEmpty());
  // Nothing was made below the data folder for any of them.
  QDirIterator it(Quillpad(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  // The list holds what lies below the program folder, not the folder itself, and stays empty if
  // that folder does not exist.
  QStringList made;
  while (it.hasNext()) made.append(it.next());
  EXPECT_TRUE(made.isEmpty()) << made.join(QLatin1Char(' ')).toStdString();
}

TEST_F(StoreTest, CreateMakesEachMissingLevelPrivatelyAndNeverTheFile) {
  const QString user = Quillpad() + QStringLiteral("/data/trial_example_org/bob");
  // `path` is what the call returned and `folder` the deepest level it had to make; for the forms
  // the two are the same.
  struct Case {
    const char* what;
    QString path;
    QString folder;
  };
  // The four calls do the creating; the loop below just inspects the result. Records and trial
  // records share project p1, so the second call also meets levels that already exist.
  const QString record =
      ZOR_GetRecordFilePath(kServer, QStringLiteral("bob"), QStringLiteral("p1"), QStringLiteral("r"), true);
  const QString trial =
      ZOR_GetTrialRecordFilePath(kServer, QStringLiteral("bob"), QStringLiteral("p1"), QStringLiteral("t"), true);
  const QString image =
      ZOR_GetImageFilePath(kServer, QStringLiteral("bob"), QStringLiteral("p2"), QStringLiteral("i.png"), true);
  const QString forms = ZOR_GetFormsDir(kServer, QStringLiteral("bob"), QStringLiteral("p3"), true);
  const Case cases[] = {
      {"record", record, user + QStringLiteral("/p1/records")},
      {"trial record", trial, user + QStringLiteral("/p1/trial_records")},
      {"image", image, user + QStringLiteral("/p2/images")},
      {"forms", forms, forms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(QFileInfo(c.folder).isDir());
    // A returned file path is just a name: its folder exists, the file does not. The forms path is
    // itself the folder, so the check is skipped for it.
    if (c.path != c.folder) {
      EXPECT_FALSE(QFileInfo::exists(c.path));
    }
    // Climbs from the deepest folder up to and including the program folder. For the record that
    // is records, p1, bob, trial_example_org, data and Quillpad, six levels that must each be
    // 0700. The parent of Quillpad no longer starts with that path, which ends the loop.
    for (QString level = c.folder; level.startsWith(Quillpad()) && level.size() >= Quillpad().size();
         level = QFileInfo(level).absolutePath())
      EXPECT_EQ(ModeOf(level), 0700) << level.toStdString();
  }
}

TEST_F(StoreTest, CreateFalseMakesNothingAndTheBackupFolderAlwaysExists) {
  // The returned paths do not matter here; the calls are made to see whether they leave anything
  // on disk.
  ZOR_GetDataDir(false);
  ZOR_GetUserDataDir(kServer, QStringLiteral("u"), false);
  ZOR_GetProjectDataDir(kServer, QStringLiteral("u"), QStringLiteral("p"), false);
  ZOR_GetImageFilePath(kServer, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("x"), false);
  EXPECT_FALSE(QFileInfo::exists(Quillpad()));

  // This function has no create flag: asking for the backup folder makes it, along with the
  // program folder above it, and both levels are needed for the mode check below.
  EXPECT_EQ(ZOR_GetBackupDir(), Quillpad() + QStringLiteral("/backup"));
  EXPECT_TRUE(QFileInfo(Quillpad() + QStringLiteral("/backup")).isDir());
  EXPECT_EQ(ModeOf(Quillpad()), 0700);
  // The suite-wide folder of the other programs is a different one.
  EXPECT_NE(RF_GetAppDataDir(), ZOR_GetAppDataDir());
}

// ---- side files

TEST_F(StoreTest, Md5ChangedOnlyFalseForAnExactMatch) {
  // The data file itself is never written in this test, yet the "equal" row must report no change:
  // the answer comes from the side file alone, not from hashing the data.
  const QString path = home.Path(QStringLiteral("f.json"));
  const QString md5 = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
  struct Row {
    const char* what;
    bool sideFile;
    QByteArray side;
    QString expected;
    bool changed;
  };
  // An empty expected MD5 counts as changed even when the side file is empty as well, so a missing
  // MD5 never passes for a match. Otherwise the bytes must agree exactly; letter case or a
  // trailing line end is enough to differ.
  const Row rows[] = {
      {"empty expected, no side file", false, {}, QString(), true},
      {"empty expected, empty side file", true, {}, QString(), true},
      {"empty expected, a side file", true, md5.toUtf8(), QString(), true},
      {"no side file", false, {}, md5, true},
      {"equal", true, md5.toUtf8(), md5, false},
      {"upper case differs", true, md5.toUpper().toUtf8(), md5, true},
      {"a line end differs", true, md5.toUtf8() + "\n", md5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears what the row before left, so that the rows without a side file really have none.
    QFile::remove(path + QStringLiteral(".md5"));
    if (row.sideFile) {
      ASSERT_TRUE(WriteBytes(path + QStringLiteral(".md5"), row.side));
    }
    EXPECT_EQ(ZOR_IsFileMd5Changed(path, row.expected), row.changed);
  }
}

TEST_F(StoreTest, WriteWithMd5ReplacesOrDeletesBothFiles) {
  const QString path = home.Path(QStringLiteral("p/forms.json"));
  const QString side = path + QStringLiteral(".md5");
  ASSERT_TRUE(QDir().mkpath(home.Path(QStringLiteral("p"))));
  const QString md5 = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");  // MD5 of "abc"

  ASSERT_TRUE(ZOR_WriteFileWithMd5(path, "abc", md5));
  // Data and MD5 are stored as they were passed: the file holds the bare bytes and the side file
  // the bare digits with no line end, which is the form ZOR_IsFileMd5Changed accepts.
  EXPECT_EQ(RF_ReadFile(path), QByteArray("abc"));
  EXPECT_EQ(RF_ReadFile(side), md5.toUtf8());
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_FALSE(ZOR_IsFileMd5Changed(path, md5));

  // Empty data with an MD5: the file goes, the side file is written.
  ASSERT_TRUE(ZOR_WriteFileWithMd5(path, QByteArray(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
  // Empty data mean "delete", so no empty file is left in place of the old one.
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(RF_ReadFile(side), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

  // Data without an MD5: the side file goes.
  ASSERT_TRUE(ZOR_WriteFileWithMd5(path, "xyz", QString()));
  EXPECT_EQ(RF_ReadFile(path), QByteArray("xyz"));
  EXPECT_FALSE(QFileInfo::exists(side));
  // Deleting what is not there is no failure.
  EXPECT_TRUE(ZOR_WriteFileWithMd5(path, QByteArray(), QString()));
  // The call before has removed the data file; this one finds neither file and must still succeed.
  EXPECT_TRUE(ZOR_WriteFileWithMd5(path, QByteArray(), QString()));
  // An empty path is refused, although there are data and an MD5 to write.
  EXPECT_FALSE(ZOR_WriteFileWithMd5(QString(), "x", md5));
}

TEST_F(StoreTest, DataAreWrittenBeforeTheSideFile) {
  const QString path = home.Path(QStringLiteral("d.json"));
  const QString side = path + QStringLiteral(".md5");
  ASSERT_TRUE(ZOR_WriteFileWithMd5(path, "old", QStringLiteral("old-md5")));

  // The data cannot be written: the side file keeps the old MD5, so the
  // next download still sees a change.
  RF_SetFileWriteFunction(FullDisk);
  // If the side file were written first, it would already hold "new-md5" beside the old data, and
  // the next comparison would take the stale file for current.
  EXPECT_FALSE(ZOR_WriteFileWithMd5(path, "new", QStringLiteral("new-md5")));
  RF_SetFileWriteFunction(nullptr);
  // The old bytes are still whole, so the failed write did not empty the file before it found the
  // disk full.
  EXPECT_EQ(RF_ReadFile(path), QByteArray("old"));
  EXPECT_EQ(RF_ReadFile(side), QByteArray("old-md5"));
  EXPECT_TRUE(ZOR_IsFileMd5Changed(path, QStringLiteral("new-md5")));

  // The side file cannot be replaced (a folder holds its name): the data
  // are already new, and the failure is reported.
  ASSERT_TRUE(QFile::remove(side));
  // The inner folder keeps the side file's name occupied: a file cannot be renamed over a folder,
  // and a folder that is not empty cannot simply be removed.
  ASSERT_TRUE(QDir().mkpath(side + QStringLiteral("/blocker")));
  EXPECT_FALSE(ZOR_WriteFileWithMd5(path, "new", QStringLiteral("new-md5")));
  // The data stay written although the call returned false, so a caller must not read false as
  // "nothing happened".
  EXPECT_EQ(RF_ReadFile(path), QByteArray("new"));
}

TEST_F(StoreTest, KilledWriterLeavesTheOldOrTheNewFileNeverAShortOne) {
  const QString folder = home.Path(QStringLiteral("kill"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/trial_records.json");
  // Large enough that one write takes many polling steps, which gives the parent a real chance to
  // find a file that is part-filled.
  constexpr int kSize = 48 * 1024 * 1024;
  const QByteArray oldBytes(kSize, 'A');
  ASSERT_TRUE(ZOR_WriteFileWithMd5(path, oldBytes, QStringLiteral("a")));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The child is a copy of this process and works on the same path. It must never get back into
    // the test code, or two processes would go on running the remaining tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const QByteArray newBytes(kSize, 'B');
      // Endless on purpose: the child writes one full file after another until the parent kills
      // it.
      for (;;) ZOR_WriteFileWithMd5(path, newBytes, QStringLiteral("b"));
    }
    // Kill it while it is writing: its temporary file (or, for a writer
    // that writes in place, the file itself) is part-filled.
    bool seen = false;
    // At most 20000 polls with a pause of 200 microseconds each, so a child that never gets to
    // write costs some seconds instead of hanging the run.
    for (int i = 0; i < 20000 && !seen; ++i) {
      const qint64 current = QFileInfo(path).size();
      // Catches a writer that fills the target in place; one that goes through a temporary file
      // never shows a short size here.
      if (current > 0 && current < kSize) seen = true;
      // The temporary names begin with a dot, so QDir lists them just because the Hidden filter is
      // given.
      const QStringList temporaries =
          QDir(folder).entryList({QStringLiteral(".trial_records.json.*")}, QDir::Files | QDir::Hidden);
      for (const QString& name : temporaries) {
        const qint64 size = QFileInfo(folder + QLatin1Char('/') + name).size();
        // Zero means created but not yet filled, and the full size means about to be renamed;
        // between the two the writer is in the middle of its data.
        if (size > 0 && size < kSize) seen = true;
      }
      if (!seen) QThread::usleep(200);
    }
    ::kill(child, SIGKILL);
    // Waiting reaps the child and makes sure it has ended before the file is read, so nothing can
    // change the file during the checks.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A round that found no part-filled file says nothing about a kill in mid-write, so it counts
    // as a failure and not as a pass.
    EXPECT_TRUE(seen) << "the child was never caught writing";
    const QByteArray now = RF_ReadFile(path);
    // The size comes first and is fatal: a short file is the failure this test looks for, and its
    // size says more than a comparison of contents.
    ASSERT_EQ(now.size(), kSize);
    // From the second round on the file may already hold the bytes of an earlier child, so either
    // content is accepted. The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print
    // 48 MiB on failure.
    EXPECT_TRUE(now == oldBytes || now == QByteArray(kSize, 'B'));
  }
}

// ---- login-name history

TEST_F(StoreTest, UserListKeepsEmptyEntriesAndAddsOnlyNewNames) {
  const QString path = Quillpad() + QStringLiteral("/users.txt");
  EXPECT_TRUE(ZOR_LoadUserList().isEmpty());
  ASSERT_TRUE(WriteBytes(path, "anna\r\nbert\r\n"));
  // The text is split at CR LF, so the line end after "bert" opens a third, empty entry, which is
  // kept.
  EXPECT_EQ(ZOR_LoadUserList(), (QStringList{"anna", "bert", ""}));

  // A name that is already listed and an empty name both report success, and the file keeps its
  // bytes.
  EXPECT_TRUE(ZOR_AddUserToList(QStringLiteral("bert")));
  EXPECT_TRUE(ZOR_AddUserToList(QString()));
  EXPECT_EQ(RF_ReadFile(path), QByteArray("anna\r\nbert\r\n"));

  EXPECT_TRUE(ZOR_AddUserToList(QStringLiteral("Bert")));  // case counts
  // The entries "anna", "bert", "" and "Bert" joined with CR LF. The empty entry explains the two
  // line ends in a row, and no line end follows the last name.
  EXPECT_EQ(RF_ReadFile(path), QByteArray("anna\r\nbert\r\n\r\nBert"));

  RF_SetFileWriteFunction(FullDisk);
  EXPECT_FALSE(ZOR_AddUserToList(QStringLiteral("carl")));
  RF_SetFileWriteFunction(nullptr);
  // A failed save leaves the previous list whole, not cut short.
  EXPECT_EQ(RF_ReadFile(path), QByteArray("anna\r\nbert\r\n\r\nBert"));
}

TEST_F(StoreTest, FirstUserListIsPrivate) {
  EXPECT_TRUE(ZOR_AddUserToList(QStringLiteral("zoë")));
  // Names are stored as UTF-8, and a list of one name has no line end at all.
  EXPECT_EQ(RF_ReadFile(Quillpad() + QStringLiteral("/users.txt")), QStringLiteral("zoë").toUtf8());
  EXPECT_EQ(ModeOf(Quillpad() + QStringLiteral("/users.txt")), 0600);
  EXPECT_EQ(ModeOf(Quillpad()), 0700);
}

// ---- files another local user could have prepared

// A link planted at the name of a secret file before it is written: the
// link's target keeps its content and mode, and the name then holds a new
// private file of its own.
TEST_F(StoreTest, SecretFilesReplaceAPlantedLinkAndLeaveItsTargetAlone) {
  // Makes the data folder in advance, because the links are planted in it before the store has
  // written anything.
  const QString data = ZOR_GetDataDir(true);
  ASSERT_FALSE(data.isEmpty());
  struct Writer {
    const char* what;
    QString path;
    std::function<bool()> write;
  };
  const Writer writers[] = {
      {"cached logins", data + QStringLiteral("/user.dat"),
       [] { return ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), 1); }},
      {"login names", Quillpad() + QStringLiteral("/users.txt"),
       [] { return ZOR_AddUserToList(QStringLiteral("anna")); }},
  };
  const QByteArray victimBytes = "not yours\n";
  for (const Writer& writer : writers) {
    for (const bool hard : {false, true}) {
      SCOPED_TRACE(std::string(writer.what) + (hard ? ", hard link" : ", symbolic link"));
      // The target lies outside the program's tree, as a file the store has no business with.
      const QString victim = home.Path(QStringLiteral("outside/victim"));
      ASSERT_TRUE(WriteBytes(victim, victimBytes));
      // Set explicitly, so that the later mode check does not depend on the umask; 0644 also
      // differs from the 0600 the store gives its own file.
      ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
      QFile::remove(writer.path);
      const QByteArray from = QFile::encodeName(victim), at = QFile::encodeName(writer.path);
      // Both kinds are needed. With a symbolic link, opening the name would write through to the
      // target; with a hard link the name and the victim are one and the same file, so any write
      // in place changes the victim.
      ASSERT_EQ(hard ? ::link(from.constData(), at.constData()) : ::symlink(from.constData(), at.constData()), 0);

      ASSERT_TRUE(writer.write());

      EXPECT_EQ(RF_ReadFile(victim), victimBytes);
      EXPECT_EQ(ModeOf(victim), 0644);
      // lstat looks at the name itself. stat would follow a symbolic link that was still there and
      // report the regular file behind it, which would hide the failure.
      struct stat name {};
      ASSERT_EQ(::lstat(at.constData(), &name), 0);
      EXPECT_TRUE(S_ISREG(name.st_mode));
      // One link means that the name no longer shares its file with the victim, which the
      // regular-file check cannot tell in the hard-link case.
      EXPECT_EQ(name.st_nlink, 1u);
      EXPECT_EQ(static_cast<int>(name.st_mode & 07777), 0600);
      // Frees the name again, since link and symlink both fail on a name that exists.
      QFile::remove(writer.path);
      QFile::remove(victim);
    }
  }
  // What was written is the program's own again.
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), 1));
  int userType = 0;
  EXPECT_TRUE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
}

// A plain file another user left at the name (root can make one): its mode
// is not carried over to the secret written in its place.
TEST_F(StoreTest, SecretFileInPlaceOfAnotherUsersFileIsPrivate) {
  // Giving a file to another user takes root, so the rest depends on the process running as root.
  VL_REQUIRE_ORACLE(::geteuid() == 0, std::string("root (to give a file to another user)"));
  const QString data = ZOR_GetDataDir(true);
  ASSERT_FALSE(data.isEmpty());
  const QString path = data + QStringLiteral("/user.dat");
  // An empty but valid list, so the save has nothing damaged to copy aside and the test is about
  // owner and mode alone.
  ASSERT_TRUE(WriteBytes(path, "{}\n"));
  const QByteArray native = QFile::encodeName(path);
  ASSERT_EQ(::chmod(native.constData(), 0644), 0);
  ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), 1));
  struct stat name {};
  ASSERT_EQ(::lstat(native.constData(), &name), 0);
  // The owner is this process's user again, so the name holds a new file and not the old one
  // rewritten in place, which would have kept its owner.
  EXPECT_EQ(name.st_uid, ::geteuid());
  EXPECT_EQ(static_cast<int>(name.st_mode & 07777), 0600);
  // This user's own file keeps the mode it was given.
  ASSERT_EQ(::chmod(native.constData(), 0640), 0);
  // The counterpart to the step before: a save takes over the mode of an existing file when this
  // user owns it, so 0640 stays and is not reset to 0600.
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("neu"), 1));
  EXPECT_EQ(ModeOf(path), 0640);
}

// ---- the scramble key

class ScrambleKeyTest : public StoreTest {
 protected:
  // The base class sets kKey first, and it is then cleared. Each test here starts with neither a
  // setting nor a key, so a key found later must come from ZOR_ApplyScrambleKey or from the test
  // itself.
  void SetUp() override {
    StoreTest::SetUp();
    SetSetting(QVariant());
    RF_SetLogScrambleKey(QByteArray());
  }
  void TearDown() override {
    SetSetting(QVariant());
    StoreTest::TearDown();
  }
  // An invalid QVariant means "remove the setting". sync writes the change out, so that a
  // QSettings object opened afterwards sees it.
  static void SetSetting(const QVariant& value) {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    if (value.isValid())
      settings.setValue(QStringLiteral("scramble_key"), value);
    else
      settings.remove(QStringLiteral("scramble_key"));
    settings.sync();
  }
  // What the log scramble makes of "probe" under the key now set.
  static QString Probe() { return RF_ScrambleForLog(QStringLiteral("probe")); }
  // Works out what the log scramble should give for "probe" under a known key: RC4 over the five
  // bytes, then Base64. Comparing it with Probe() shows which key is in force without having to
  // read the key back.
  static QString ProbeUnder(const QByteArray& key) {
    QByteArray bytes = "probe";
    vl_rc4_crypt(bytes.data(), static_cast<size_t>(bytes.size()), key.constData(), static_cast<size_t>(key.size()));
    return QString::fromLatin1(bytes.toBase64());
  }
};

TEST_F(ScrambleKeyTest, SettingFirstThenTheShippedDeploymentKey) {
  // The shipped file of the source tree, as the install rule copies it.
  const QString shipped = QStringLiteral(VL_TEST_SOURCE_DIR "/../deployment.ini");
  // Checked separately, so that a missing file is not mistaken for a key that was refused.
  ASSERT_TRUE(QFileInfo::exists(shipped));
  ASSERT_TRUE(ZOR_ApplyScrambleKey(shipped));
  EXPECT_EQ(Probe(), ProbeUnder("a9e0d4c58b27f61e3c90b8d7a45e612f"));  // the published default

  // The shipped file is still passed, so this shows the setting winning over it.
  SetSetting(QString::fromLatin1(kOtherKey));
  ASSERT_TRUE(ZOR_ApplyScrambleKey(shipped));
  EXPECT_EQ(Probe(), ProbeUnder(kOtherKey));

  // A bad setting is refused, not replaced by the shipped key.
  SetSetting(QStringLiteral("not-a-key"));
  // Besides returning false, the refused call leaves the key of the step before in force, as the
  // next check shows.
  EXPECT_FALSE(ZOR_ApplyScrambleKey(shipped));
  EXPECT_EQ(Probe(), ProbeUnder(kOtherKey));

  SetSetting(QVariant());
  // Cleared by hand because a refused call does not clear it; otherwise kOtherKey would still be
  // active and the empty probes below would fail.
  RF_SetLogScrambleKey(QByteArray());
  EXPECT_FALSE(ZOR_ApplyScrambleKey(home.Path(QStringLiteral("missing.ini"))));
  EXPECT_TRUE(Probe().isEmpty());
  const QString empty = home.Path(QStringLiteral("empty.ini"));
  // A readable file that has no key in it must be refused just like a file that is missing.
  ASSERT_TRUE(WriteBytes(empty, "[General]\nother=1\n"));
  EXPECT_FALSE(ZOR_ApplyScrambleKey(empty));
  EXPECT_TRUE(Probe().isEmpty());
}

// ---- cached logins

// The member as the earlier program wrote it: Base64 of RC4 over the inner
// JSON under the key's 32 characters.
QByteArray OldMember(const QByteArray& inner, const QByteArray& key) {
  QByteArray bytes = inner;
  vl_rc4_crypt(bytes.data(), static_cast<size_t>(bytes.size()), key.constData(), static_cast<size_t>(key.size()));
  return bytes.toBase64();
}

// RC4 is its own inverse, so running it again with the same key gives the inner JSON. A wrong key
// raises no error here; it yields noise, which ParseJson then turns into null.
QByteArray OpenMember(const QByteArray& member, const QByteArray& key) {
  QByteArray bytes = QByteArray::fromBase64(member);
  vl_rc4_crypt(bytes.data(), static_cast<size_t>(bytes.size()), key.constData(), static_cast<size_t>(key.size()));
  return bytes;
}

// Text that does not parse gives a null value, so callers test isObject() and need no separate
// error path.
Json::Value ParseJson(const QByteArray& bytes) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  // newCharReader hands over ownership, and the unique_ptr frees the reader on both ways out.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors)) return Json::Value();
  return root;
}

class CachedLoginTest : public StoreTest {
 protected:
  QString UserDat() const { return Quillpad() + QStringLiteral("/data/user.dat"); }
  // A missing file, a root that is no object, a missing member and a member that is no string all
  // give an empty array. The object check comes first, because looking up a name in another kind
  // of JSON value is an error in JsonCpp.
  QByteArray Member(const char* name) const {
    const Json::Value root = ParseJson(RF_ReadFile(UserDat()));
    return root.isObject() && root[name].isString() ? QByteArray::fromStdString(root[name].asString()) : QByteArray();
  }
};

TEST_F(CachedLoginTest, FileIsCompactSortedPrivateAndHoldsNoPassword) {
  // A letter outside ASCII makes the encoding matter: the hash is compared below with one taken
  // over the UTF-8 bytes.
  const QString password = QStringLiteral("Pässwort-1234");
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), password, 1));
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("Bert"), QStringLiteral("other"), 0));

  const QByteArray file = RF_ReadFile(UserDat());
  ASSERT_TRUE(file.startsWith("{\"trial_example_org|Bert\":\"")) << file.toStdString();  // byte order: B < a
  EXPECT_TRUE(file.contains(",\"trial_example_org|anna\":\""));
  EXPECT_TRUE(file.endsWith("\"}\n"));
  EXPECT_FALSE(file.contains(' '));
  // A single line feed in the whole file, and the ending checked above places it after the closing
  // brace.
  EXPECT_EQ(file.count('\n'), 1);
  EXPECT_EQ(ModeOf(UserDat()), 0600);
  EXPECT_EQ(ModeOf(Quillpad() + QStringLiteral("/data")), 0700);

  // Neither the file nor the unscrambled member holds the password.
  const QByteArray secret = password.toUtf8();
  EXPECT_FALSE(file.contains(secret));
  // The check on the file alone would prove little, since the member is scrambled; opening it
  // shows what somebody with the key would find.
  const QByteArray inner = OpenMember(Member("trial_example_org|anna"), kKey);
  EXPECT_FALSE(inner.contains(secret));
  EXPECT_FALSE(inner.contains("password"));
  const Json::Value record = ParseJson(inner);
  ASSERT_TRUE(record.isObject()) << inner.toStdString();
  EXPECT_TRUE(inner.endsWith("}\n"));
  // JsonCpp returns the names sorted, and comparing the whole list also catches a member that
  // should not be there.
  EXPECT_EQ(record.getMemberNames(), (std::vector<std::string>{"hash", "iter", "salt", "user_type", "v"}));
  EXPECT_EQ(record["v"].asString(), "2");
  EXPECT_EQ(record["iter"].asString(), "200000");
  EXPECT_EQ(record["user_type"].asString(), "1");
  const QByteArray salt = QByteArray::fromBase64(QByteArray::fromStdString(record["salt"].asString()));
  ASSERT_EQ(salt.size(), 16);
  // The hash is OpenSSL's PBKDF2-HMAC-SHA256 of the password under that salt.
  unsigned char expected[32];
  // Computed here from the stored salt with OpenSSL directly, so that the store's hash is not
  // checked against the store's own code.
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(secret.constData(), secret.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                              salt.size(), 200000, EVP_sha256(), 32, expected),
            1);
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(record["hash"].asString())),
            QByteArray(reinterpret_cast<const char*>(expected), 32));

  // Each user has a salt of its own.
  const Json::Value second = ParseJson(OpenMember(Member("trial_example_org|Bert"), kKey));
  // With a shared salt, two users with the same password would get the same hash.
  EXPECT_NE(second["salt"].asString(), record["salt"].asString());
}

TEST_F(CachedLoginTest, RightPasswordVerifiesOthersDoNot) {
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), 1));
  // Saved under an address without a port and looked up below through kServer with its port: the
  // login belongs to the host and the user name. Writing this second login must also keep the
  // first.
  ASSERT_TRUE(ZOR_SaveCachedLogin(QStringLiteral("https://trial.example.org"), QStringLiteral("bert"),
                                  QStringLiteral("zweites"), 0));
  struct Row {
    const char* what;
    QString server;
    QString user;
    QString password;
    bool verified;
    int userType;
  };
  const Row rows[] = {
      {"right", kServer, "anna", "geheim", true, 1},
      {"same host, other port", "https://trial.example.org:9443", "anna", "geheim", true, 1},
      {"second user kept", kServer, "bert", "zweites", true, 0},
      {"wrong", kServer, "anna", "Geheim", false, 0},
      {"prefix", kServer, "anna", "geh", false, 0},
      {"empty", kServer, "anna", "", false, 0},
      {"other user's", kServer, "anna", "zweites", false, 0},
      {"unknown user", kServer, "carl", "geheim", false, 0},
      {"other server", "https://elsewhere.example.org", "anna", "geheim", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts at 7, which no row expects, so a refused login passes the next check just if the
    // function itself sets the type to 0.
    int userType = 7;
    EXPECT_EQ(ZOR_VerifyCachedLogin(row.server, row.user, row.password, userType), row.verified);
    EXPECT_EQ(userType, row.userType);
  }
  // A new password replaces the verifier.
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("neu"), 0));
  int userType = -1;
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
  EXPECT_TRUE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("neu"), userType));
  EXPECT_EQ(userType, 0);
}

TEST_F(CachedLoginTest, EarlierRc4MembersStillVerifyAndAreReplaced) {
  // The earlier form holds the password itself in its inner JSON, unlike the salted hash that is
  // written now.
  const QByteArray oldMember = OldMember("{\"password\":\"alt-pw\",\"user_type\":\"1\"}\n", kKey);
  // The same inner JSON under another key, so a refusal for bert comes from the key and not from
  // the password.
  const QByteArray foreign = OldMember("{\"password\":\"alt-pw\",\"user_type\":\"1\"}\n", kOtherKey);
  ASSERT_TRUE(WriteBytes(UserDat(), "{\"trial_example_org|anna\":\"" + oldMember +
                                        "\",\"trial_example_org|bert\":\"" + foreign +
                                        "\",\"trial_example_org|carl\":\"not base64 at all\"}\n"));
  int userType = 7;
  // A wrong password leaves the old member as it was.
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("alt-px"), userType));
  EXPECT_EQ(userType, 0);
  // A failed attempt must not convert the member, or a wrong password would become the valid one.
  EXPECT_EQ(Member("trial_example_org|anna"), oldMember);
  // Another scramble key, or a damaged member: no login.
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("bert"), QStringLiteral("alt-pw"), userType));
  EXPECT_EQ(userType, 0);
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("carl"), QStringLiteral("alt-pw"), userType));

  // The right one logs in and replaces the member by a verifier.
  EXPECT_TRUE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("alt-pw"), userType));
  EXPECT_EQ(userType, 1);
  const QByteArray inner = OpenMember(Member("trial_example_org|anna"), kKey);
  // The successful login is the moment of conversion, because that is when the typed password is
  // known to be right; version "2" marks the new form.
  EXPECT_EQ(ParseJson(inner)["v"].asString(), "2");
  EXPECT_FALSE(inner.contains("alt-pw"));
  EXPECT_FALSE(RF_ReadFile(UserDat()).contains("alt-pw"));
  // The file is rewritten for anna, yet members that could not be opened are carried over byte for
  // byte instead of being dropped.
  EXPECT_EQ(Member("trial_example_org|bert"), foreign);  // the others stay
  // The second login no longer meets the old form, so it shows that the verifier just written
  // accepts the same password and kept the user type.
  EXPECT_TRUE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("alt-pw"), userType));
  EXPECT_EQ(userType, 1);
}

TEST_F(CachedLoginTest, EarlierMemberWithAnEmptyOrNoPasswordNeverLogsIn) {
  struct Row {
    const char* what;
    QByteArray inner;
    QString typed;
    bool verified;
  };
  // A plain comparison would let an empty stored password match an empty input, and a missing one
  // could read as empty. The last row is the control that the same setup does log in with a real
  // password.
  const Row rows[] = {
      {"empty, nothing typed", "{\"password\":\"\",\"user_type\":\"1\"}\n", "", false},
      {"empty, something typed", "{\"password\":\"\",\"user_type\":\"1\"}\n", "x", false},
      {"empty, a blank typed", "{\"password\":\"\",\"user_type\":\"1\"}\n", " ", false},
      {"none, nothing typed", "{\"user_type\":\"1\"}\n", "", false},
      {"none, something typed", "{\"user_type\":\"1\"}\n", "x", false},
      {"set, nothing typed", "{\"password\":\"alt-pw\",\"user_type\":\"1\"}\n", "", false},
      {"set, the same typed", "{\"password\":\"alt-pw\",\"user_type\":\"1\"}\n", "alt-pw", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QByteArray member = OldMember(row.inner, kKey);
    // Written afresh for each row, because a login that succeeds replaces the member.
    ASSERT_TRUE(WriteBytes(UserDat(), "{\"trial_example_org|anna\":\"" + member + "\"}\n"));
    int userType = 7;
    EXPECT_EQ(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), row.typed, userType), row.verified);
    EXPECT_EQ(userType, row.verified ? 1 : 0);
    if (row.verified) {
      // Replaced by a verifier of the password typed.
      EXPECT_EQ(ParseJson(OpenMember(Member("trial_example_org|anna"), kKey))["v"].asString(), "2");
    } else {
      // A refused login leaves the member as it was: no verifier of what was typed.
      EXPECT_EQ(Member("trial_example_org|anna"), member);
    }
  }
}

TEST_F(CachedLoginTest, OtherScrambleKeyDamageOrNoKeyGiveNoLogin) {
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), 1));
  int userType = 7;
  ASSERT_TRUE(RF_SetLogScrambleKey(kOtherKey));
  // Under the other key the member opens to noise, so even the right password gives no login.
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
  EXPECT_EQ(userType, 0);
  // Without a key a login can be neither checked nor saved; the save must fail and not store the
  // record unscrambled.
  ASSERT_TRUE(RF_SetLogScrambleKey(QByteArray()));
  EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
  EXPECT_FALSE(ZOR_SaveCachedLogin(kServer, QStringLiteral("bert"), QStringLiteral("x"), 0));
  // The remaining cases need the right key again, otherwise they would be refused for the wrong
  // reason.
  ASSERT_TRUE(RF_SetLogScrambleKey(kKey));

  // A verifier whose count was lowered, or whose hash was cut, is refused.
  const Json::Value record = ParseJson(OpenMember(Member("trial_example_org|anna"), kKey));
  // Each case changes one member of a good record and leaves the rest, so a refusal comes from
  // that member. "AAAA", for example, decodes to 3 bytes in place of the 32-byte hash.
  for (const auto& [member, value] : {std::pair<const char*, std::string>{"iter", "1"},
                                      {"iter", "x"},
                                      {"hash", "AAAA"},
                                      {"salt", ""}}) {
    SCOPED_TRACE(member);
    Json::Value changed = record;
    changed[member] = value;
    Json::FastWriter writer;
    // FastWriter gives compact JSON with a line end, the same shape as the records the store
    // writes.
    const QByteArray inner = QByteArray::fromStdString(writer.write(changed));
    ASSERT_TRUE(WriteBytes(UserDat(), "{\"trial_example_org|anna\":\"" + OldMember(inner, kKey) + "\"}\n"));
    EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
  }
  // A list cut off after its brace, a root that is an array, and a member that is a number instead
  // of a string.
  for (const QByteArray& damaged : {QByteArray("{"), QByteArray("[]\n"), QByteArray("{\"trial_example_org|anna\":5}")}) {
    ASSERT_TRUE(WriteBytes(UserDat(), damaged));
    EXPECT_FALSE(ZOR_VerifyCachedLogin(kServer, QStringLiteral("anna"), QStringLiteral("geheim"), userType));
  }
  // A name that is not plain is never stored.
  EXPECT_FALSE(ZOR_SaveCachedLogin(kServer, QStringLiteral("../x"), QStringLiteral("p"), 0));
  // An empty password is not stored either, which fits the rule that an empty one never logs in.
  EXPECT_FALSE(ZOR_SaveCachedLogin(kServer, QStringLiteral("x"), QString(), 0));
}

// A list cut short (a crash, a full disk) keeps the logins that still read
// whole; a save copies the damaged list into the backup folder before it
// writes, and without a copy leaves the list as it is.
TEST_F(CachedLoginTest, ADamagedListKeepsTheWholeLoginsAndIsCopiedBeforeItIsWritten) {
  const QString anna = QStringLiteral("anna"), bert = QStringLiteral("bert");
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, anna, QStringLiteral("geheim"), 1));
  ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, bert, QStringLiteral("zweites"), 0));
  const QByteArray whole = RF_ReadFile(UserDat());
  // The position of the comma before bert's member. Cutting there keeps anna's member with its
  // closing quote but loses the closing brace.
  const int second = whole.indexOf(",\"trial_example_org|bert\"");
  ASSERT_GT(second, 0) << whole.toStdString();
  struct Cut {
    const char* what;
    int length;
    bool annaReads, bertReads;
  };
  // The expected results follow from where the text ends. The last three bytes are a quote, a
  // brace and a line end, so cutting ten also takes seven characters of bert's value. Cutting five
  // before the comma takes anna's closing quote and four characters of her value.
  const Cut cuts[] = {
      {"last 10 bytes", static_cast<int>(whole.size()) - 10, true, false},
      {"after the first member", second, true, false},
      {"in the first member", second - 5, false, false},
      {"only the brace", 1, false, false},
  };
  const QString backups = Quillpad() + QStringLiteral("/backup");
  int userType = 7;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    // Removes the copy made in the round before, and frees the name for the plain file that is put
    // there next.
    QDir(backups).removeRecursively();
    const QByteArray damaged = whole.left(cut.length);
    ASSERT_TRUE(WriteBytes(UserDat(), damaged));
    EXPECT_EQ(ZOR_VerifyCachedLogin(kServer, anna, QStringLiteral("geheim"), userType), cut.annaReads);
    EXPECT_EQ(ZOR_VerifyCachedLogin(kServer, bert, QStringLiteral("zweites"), userType), cut.bertReads);
    // Checking a login reads what it can and repairs nothing; the damaged bytes have to survive
    // until a save has copied them.
    EXPECT_EQ(RF_ReadFile(UserDat()), damaged) << "checking writes nothing";

    // No backup folder (a file in its place): the list stays as it is.
    ASSERT_TRUE(WriteBytes(backups, "not a folder"));
    // Receives the file name of the copy, without its folder; it stays empty when no copy was
    // made.
    QString copy;
    EXPECT_FALSE(ZOR_SaveCachedLogin(kServer, bert, QStringLiteral("zweites"), 0, &copy));
    EXPECT_TRUE(copy.isEmpty());
    // Saving without a copy would destroy whatever might still be recovered from the damaged list,
    // so the save is given up instead.
    EXPECT_EQ(RF_ReadFile(UserDat()), damaged);
    ASSERT_TRUE(QFile::remove(backups));

    // The copy first, then the list with the whole logins and the new one.
    ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, bert, QStringLiteral("zweites"), 0, &copy));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^user\\.dat\\.\\d{17}$")).match(copy).hasMatch())
        << copy.toStdString();
    // The copy is the damaged list byte for byte, taken before the new list was written.
    EXPECT_EQ(RF_ReadFile(backups + QLatin1Char('/') + copy), damaged);
    EXPECT_TRUE(ParseJson(RF_ReadFile(UserDat())).isObject());
    // The save carries anna over exactly where she could still be read; in the last two cuts her
    // login is gone from the new list and remains just in the copy.
    EXPECT_EQ(ZOR_VerifyCachedLogin(kServer, anna, QStringLiteral("geheim"), userType), cut.annaReads);
    EXPECT_TRUE(ZOR_VerifyCachedLogin(kServer, bert, QStringLiteral("zweites"), userType));
    // A whole list is written without a copy.
    copy.clear();
    // The previous save left a well-formed list, so no copy is due and the name stays empty.
    ASSERT_TRUE(ZOR_SaveCachedLogin(kServer, bert, QStringLiteral("zweites"), 0, &copy));
    EXPECT_TRUE(copy.isEmpty());
  }
}

TEST_F(StoreTest, RealNameComesFromTheUsersRecord) {
  // No record yet: the answer is an empty name, not an error.
  EXPECT_TRUE(ZOR_GetUserRealName(kServer, QStringLiteral("anna")).isEmpty());
  const QString folder = ZOR_GetUserDataDir(kServer, QStringLiteral("anna"), true);
  ASSERT_TRUE(WriteBytes(folder + QStringLiteral("/user.json"), "{\"real_name\":\"Anna M\xc3\xbcller\"}\n"));
  EXPECT_EQ(ZOR_GetUserRealName(kServer, QStringLiteral("anna")), QStringLiteral("Anna Müller"));
  // The name is there, but the root is an array and not an object, so it is not used.
  ASSERT_TRUE(WriteBytes(folder + QStringLiteral("/user.json"), "[{\"real_name\":\"x\"}]"));
  EXPECT_TRUE(ZOR_GetUserRealName(kServer, QStringLiteral("anna")).isEmpty());
}

// ---- JSON and Qt values

TEST(StoreJson, JsonToQtKeepsNullsDropsNamelessMembersAndKeepsKinds) {
  // The integers are picked at the edges of the kinds: 3000000000 is too large for a signed 32-bit
  // value but fits an unsigned one, 1099511627776 needs 64 bits, and 18446744073709551615 fits
  // just the unsigned 64-bit kind.
  const Json::Value root = ParseJson(
      "{\"n\":null,\"\":1,\"i\":-5,\"u\":3000000000,\"w\":1099511627776,\"m\":-1099511627776,"
      "\"h\":18446744073709551615,\"d\":2.5,\"s\":\"\xc3\xa9\",\"b\":true,\"a\":[1,null,{\"x\":false}],\"o\":{}}");
  ASSERT_TRUE(root.isObject());
  const QVariantMap map = ZOR_JsonToVariantMap(root);
  EXPECT_FALSE(map.contains(QString()));
  ASSERT_TRUE(map.contains(QStringLiteral("n")));
  // A JSON null becomes an empty string under its key, not an invalid QVariant and not a missing
  // entry.
  EXPECT_EQ(map.value("n").userType(), QMetaType::QString);
  EXPECT_TRUE(map.value("n").toString().isEmpty());
  struct Row {
    const char* key;
    int type;
    QVariant value;
  };
  const Row rows[] = {
      {"i", QMetaType::Int, QVariant(-5)},
      {"u", QMetaType::UInt, QVariant(3000000000u)},
      {"w", QMetaType::LongLong, QVariant(qlonglong(1099511627776LL))},
      {"m", QMetaType::LongLong, QVariant(qlonglong(-1099511627776LL))},
      {"h", QMetaType::ULongLong, QVariant(qulonglong(18446744073709551615ULL))},
      {"d", QMetaType::Double, QVariant(2.5)},
      {"s", QMetaType::QString, QVariant(QStringLiteral("é"))},
      {"b", QMetaType::Bool, QVariant(true)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The kind is checked apart from the value, because QVariant converts between number types
    // when it compares, and an Int could pass for an equal LongLong.
    EXPECT_EQ(map.value(row.key).userType(), row.type);
    EXPECT_EQ(map.value(row.key), row.value);
  }
  const QVariantList array = map.value("a").toList();
  // The null keeps its place in the array; dropping it would shift the elements after it.
  ASSERT_EQ(array.size(), 3);
  EXPECT_EQ(array.at(1).userType(), QMetaType::QString);
  EXPECT_EQ(array.at(2).toMap().value("x"), QVariant(false));
  EXPECT_EQ(map.value("o").userType(), QMetaType::QVariantMap);
}

TEST(StoreJson, QtToJsonCarriesWideIntegersAndNullsTheRest) {
  QVariantMap map;
  map.insert("big", qlonglong(1099511627776LL));
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, and
  // the minus sign is applied after the literal is read.
  map.insert("neg", qlonglong(-9223372036854775807LL - 1));
  map.insert("huge", qulonglong(18446744073709551615ULL));
  map.insert("i", 7);
  map.insert("u", 4000000000u);
  // Byte arrays and dates become null here, as the invalid value does: the key stays, the content
  // does not.
  map.insert("bytes", QByteArray("x"));
  map.insert("date", QDate(2026, 1, 2));
  map.insert("invalid", QVariant());
  // An entry without a name is left out, the same rule as in the other direction.
  map.insert(QString(), 1);
  map.insert("list", QVariantList{1, QStringLiteral("a"), QVariantMap{{"k", true}}});
  Json::Value object;
  ZOR_VariantMapToJson(map, object);
  Json::FastWriter writer;
  // The members come out sorted by name, not in the order they were inserted, so the text can be
  // compared as a whole.
  EXPECT_EQ(writer.write(object),
            "{\"big\":1099511627776,\"bytes\":null,\"date\":null,\"huge\":18446744073709551615,\"i\":7,"
            "\"invalid\":null,\"list\":[1,\"a\",{\"k\":true}],\"neg\":-9223372036854775808,\"u\":4000000000}\n");

  // And back: the wide values are the same numbers of the same kinds.
  const QVariantMap back = ZOR_JsonToVariantMap(ParseJson(QByteArray::fromStdString(writer.write(object))));
  EXPECT_EQ(back.value("big"), map.value("big"));
  EXPECT_EQ(back.value("big").userType(), QMetaType::LongLong);
  EXPECT_EQ(back.value("neg"), map.value("neg"));
  EXPECT_EQ(back.value("huge"), map.value("huge"));
  EXPECT_EQ(back.value("huge").userType(), QMetaType::ULongLong);
  EXPECT_EQ(back.value("i").userType(), QMetaType::Int);
  EXPECT_EQ(back.value("u").userType(), QMetaType::UInt);

  Json::Value array;
  // An empty map is written as null, not as {}, so it would come back as an empty string.
  ZOR_VariantListToJson(QVariantList{QVariantMap(), 2.5}, array);
  EXPECT_EQ(writer.write(array), "[null,2.5]\n");
}

TEST(StoreJson, StringMapsUseTheTextRule) {
  const QVariantMap map = ZOR_ParseStringMap(
      "{\"r\":2.5,\"third\":0.3333333,\"i\":-3,\"u\":4000000000,\"t\":true,\"f\":false,\"n\":null,"
      "\"s\":\"x\",\"a\":[1],\"o\":{\"k\":1}}");
  // Everything becomes text: fractions get six decimals (2.5 gives "2.500000", 0.3333333 gives
  // "0.333333"), booleans become words, and null, arrays and objects become empty strings.
  const QVariantMap expected{{"r", "2.500000"}, {"third", "0.333333"}, {"i", "-3"}, {"u", "4000000000"},
                             {"t", "true"},     {"f", "false"},        {"n", ""},   {"s", "x"},
                             {"a", ""},         {"o", ""}};
  EXPECT_EQ(map, expected);
  for (auto it = map.cbegin(); it != map.cend(); ++it) EXPECT_EQ(it.value().userType(), QMetaType::QString);
  // Input that is empty, no object, unfinished or followed by extra text gives an empty map;
  // "{\"a\":1} x" does not yield the part that would parse.
  for (const QByteArray& bad : {QByteArray(), QByteArray("[1]"), QByteArray("{\"a\":1} x"), QByteArray("{")})
    EXPECT_TRUE(ZOR_ParseStringMap(bad).isEmpty());

  EXPECT_EQ(ZOR_SerializeStringMap(QVariantMap()), QByteArray("{}\n"));
  // Numbers and booleans are written as JSON strings by the same text rule, so 2 becomes "2", and
  // the names are sorted.
  EXPECT_EQ(ZOR_SerializeStringMap(QVariantMap{{"b", 2}, {"a", true}, {"c", QStringLiteral("x y")}}),
            QByteArray("{\"a\":\"true\",\"b\":\"2\",\"c\":\"x y\"}\n"));
}

}  // namespace
