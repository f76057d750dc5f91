#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"

namespace {

class LoggerTest : public AppTestBase {
 protected:
  void TearDown() override {
    RF_SetLogScrambleKey(QByteArray());
    AppTestBase::TearDown();
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QString MainLog() const { return RF_GetLogDir() + "/log.txt"; }
  QString BackupLog() const { return RF_GetAppDataDir() + "/backup/backup.txt"; }
};

const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

TEST_F(LoggerTest, KindsGoToTheirFilesWithTheirTags) {
  StartApp();
  struct Case {
    int kind;
    const char* tag;  // null: no tag
    bool backup;
  } cases[] = {{0, nullptr, false}, {1, "reader", false}, {2, "config", false},
               {3, "script", false}, {4, nullptr, true},  {5, "office", false}};
  for (const Case& c : cases) {
    QFile::remove(MainLog());
    QFile::remove(BackupLog());
    RF_WriteLog(c.kind, "value %d and %s", 42, "\xe4\xb8\xad");  // UTF-8 argument
    const QByteArray main = Read(MainLog());
    const QByteArray backup = Read(BackupLog());
    const QByteArray& written = c.backup ? backup : main;
    EXPECT_TRUE((c.backup ? main : backup).isEmpty()) << c.kind;
    const QString prefix = c.tag ? QStringLiteral("\\[%1\\] ").arg(c.tag) : QString();
    const QRegularExpression line(QStringLiteral("^%1%2: value 42 and \u4e2d\r\n$").arg(prefix, kStamp));
    EXPECT_TRUE(line.match(QString::fromUtf8(written)).hasMatch()) << c.kind << " " << written.constData();
  }
  QFile::remove(MainLog());
  QFile::remove(BackupLog());
  RF_WriteLog(6, "nothing");
  RF_WriteLog(-1, "nothing");
  EXPECT_FALSE(QFileInfo::exists(MainLog()));
  EXPECT_FALSE(QFileInfo::exists(BackupLog()));
}

TEST_F(LoggerTest, NothingIsWrittenWithoutTheApplicationObject) {
  RF_WriteLog(0, "before");
  StartApp();
  const QString log = MainLog();
  RF_WriteLog(0, "during");
  RF_ReleaseApp();
  RF_WriteLog(0, "after");
  const QByteArray text = Read(log);
  EXPECT_TRUE(text.contains("during"));
  EXPECT_FALSE(text.contains("before"));
  EXPECT_FALSE(text.contains("after"));
  EXPECT_FALSE(QFileInfo::exists(Path("xdg_data_home/MORROW/log")));
}

TEST_F(LoggerTest, FoldersAreMadeWithParentsAndOwnerOnly) {
  StartApp();
  ASSERT_FALSE(QFileInfo::exists(RF_GetAppDataDir()));
  RF_WriteLog(0, "x");
  RF_WriteLog(4, "y");
  for (const QString& folder : {RF_GetLogDir(), RF_GetAppDataDir() + "/backup", RF_GetAppDataDir()}) {
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir()) << folder.toStdString();
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions())
        << folder.toStdString();
  }
}

TEST_F(LoggerTest, RotationAtExactlyThirtyTwoMebibytesToTheFirstFreeNumber) {
  StartApp();
  const QString dir = RF_GetLogDir();
  QDir().mkpath(dir);
  auto make = [](const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
  };
  struct Case {
    qint64 size;
    QStringList present;
    QString expected;  // empty: not rotated
  } cases[] = {{33554431, {}, {}},
               {33554432, {"log1.txt", "log2.txt"}, "log3.txt"},
               {33554432, {"log2.txt"}, "log1.txt"},
               {33554433, {}, "log1.txt"}};
  for (const Case& c : cases) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    make(dir + "/log.txt", c.size);
    for (const QString& name : c.present) make(dir + "/" + name, 1);
    RF_RotateLogFile();
    if (c.expected.isEmpty()) {
      EXPECT_EQ(QFileInfo(dir + "/log.txt").size(), c.size);
      EXPECT_FALSE(QFileInfo::exists(dir + "/log1.txt"));
    } else {
      EXPECT_FALSE(QFileInfo::exists(dir + "/log.txt"));
      EXPECT_EQ(QFileInfo(dir + "/" + c.expected).size(), c.size) << c.expected.toStdString();
    }
  }
}

TEST_F(LoggerTest, StartUpRotatesTheMainLogOnce) {
  // The data folder exists before the object does: make it by hand.
  const QString dir = Path("xdg_data_home/MORROW/Corvid/log");
  QDir().mkpath(dir);
  QFile file(dir + "/log.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(33554432));
  file.close();
  StartApp();
  EXPECT_EQ(QFileInfo(dir + "/log1.txt").size(), 33554432);
  EXPECT_FALSE(QFileInfo::exists(dir + "/log.txt"));
}

TEST_F(LoggerTest, RequestLinesCarryNoCredentialsAndScrambleOnDemand) {
  CRF_App* app = StartApp();
  const QString url = QStringLiteral("https://alice:s3cret@example.org:8443/orb/api/v1/doc?token=abc&x=1");
  RF_LogRequestStart("GetFormClassList", url);
  RF_LogRequestEnd("GetFormClassList", url, 200);
  QByteArray text = Read(MainLog());
  EXPECT_TRUE(text.contains(": GetFormClassList: Start..., url=https://example.org:8443/orb/api/v1/doc\r\n"));
  EXPECT_TRUE(text.contains(": GetFormClassList: End, status_code=200, url=https://example.org:8443/orb/api/v1/doc\r\n"));
  for (const char* secret : {"alice", "s3cret", "token", "abc"}) EXPECT_FALSE(text.contains(secret)) << secret;

  // Scrambled: no key set yet gives no URL at all, never the clear text.
  QFile::remove(MainLog());
  app->encryptLog = 1;
  RF_LogRequestStart("Up", url);
  text = Read(MainLog());
  EXPECT_TRUE(text.endsWith(": Up: Start..., url=\r\n")) << text.constData();

  ASSERT_TRUE(RF_SetLogScrambleKey("00112233445566778899aabbccddeeff"));
  const QString clean = QStringLiteral("https://example.org:8443/orb/api/v1/doc");
  const QString scrambled = RF_ScrambleForLog(clean);
  EXPECT_FALSE(scrambled.isEmpty());
  EXPECT_EQ(RF_ScrambleForLog(clean), scrambled);
  QFile::remove(MainLog());
  RF_LogRequestEnd("Up", url, 0);
  text = Read(MainLog());
  EXPECT_TRUE(text.endsWith((": Up: End, status_code=0, url=" + scrambled + "\r\n").toUtf8())) << text.constData();
  EXPECT_FALSE(text.contains("example.org"));
}

TEST_F(LoggerTest, ScrambleIsBase64OfRc4UnderTheKeyBytes) {
  // Hand-checked: RC4 key "Key" over "Plaintext" is BB F3 16 E8 D9 40 AF 0A D3
  // (the published test vector); with a 32-character key we compare against
  // the same algorithm run by the OpenSSL-free reference below.
  ASSERT_FALSE(RF_SetLogScrambleKey("short"));
  ASSERT_FALSE(RF_SetLogScrambleKey("zz112233445566778899aabbccddeeff"));
  EXPECT_TRUE(RF_ScrambleForLog(QStringLiteral("https://a")).isEmpty());
  const QByteArray key = "0123456789abcdef0123456789ABCDEF";
  ASSERT_TRUE(RF_SetLogScrambleKey(key));
  EXPECT_EQ(RF_ScrambleForLog(QString()), QString());
  // Reference RC4 written out here from the published algorithm.
  auto rc4 = [](QByteArray data, const QByteArray& k) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
      j = (j + s[i] + static_cast<unsigned char>(k[i % k.size()])) & 0xFF;
      std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
      i = (i + 1) & 0xFF;
      j = (j + s[i]) & 0xFF;
      std::swap(s[i], s[j]);
      data[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return data;
  };
  EXPECT_EQ(rc4("Plaintext", "Key").toHex(), "bbf316e8d940af0ad3");
  const QString url = QStringLiteral("https://server.example/\u75c5");
  EXPECT_EQ(RF_ScrambleForLog(url), QString::fromLatin1(rc4(url.toUtf8(), key).toBase64()));
  // The reverse gives the bytes back under the same key only.
  EXPECT_EQ(RF_UnscrambleFromLog(QString::fromLatin1(rc4(url.toUtf8(), key).toBase64())), url.toUtf8());
  EXPECT_TRUE(RF_UnscrambleFromLog(QString()).isEmpty());
  ASSERT_TRUE(RF_SetLogScrambleKey("00112233445566778899aabbccddeeff"));
  EXPECT_NE(RF_UnscrambleFromLog(RF_ScrambleForLog(url)), QByteArray());
  EXPECT_EQ(RF_UnscrambleFromLog(RF_ScrambleForLog(url)), url.toUtf8());
  EXPECT_NE(RF_UnscrambleFromLog(QString::fromLatin1(rc4(url.toUtf8(), key).toBase64())), url.toUtf8());
  ASSERT_TRUE(RF_SetLogScrambleKey(QByteArray()));
  EXPECT_TRUE(RF_UnscrambleFromLog(QString::fromLatin1(rc4(url.toUtf8(), key).toBase64())).isEmpty());
}

TEST_F(LoggerTest, ManyThreadsWriteOnlyWholeLines) {
  StartApp();
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const QByteArray filler(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &filler] {
      for (int n = 0; n < kLines; ++n) RF_WriteLog(1, "thread %d line %d %s", t, n, filler.constData());
    });
  for (auto& thread : threads) thread.join();
  const QByteArray text = Read(MainLog());
  const QList<QByteArray> lines = text.split('\n');
  ASSERT_EQ(lines.size(), kThreads * kLines + 1);
  EXPECT_TRUE(lines.last().isEmpty());
  const QRegularExpression shape(QStringLiteral("^\\[reader\\] %1: thread \\d line \\d+ x{300}\r$").arg(kStamp));
  for (int i = 0; i + 1 < lines.size(); ++i)
    ASSERT_TRUE(shape.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
}


TEST_F(LoggerTest, StampIsTheLocalTimeOfEachLineAcrossSeconds) {
  StartApp();
  // Lines over more than a second: each stamp, read back as local time,
  // lies between the clock before and after its call.
  const QDateTime end = QDateTime::currentDateTime().addMSecs(1300);
  while (QDateTime::currentDateTime() < end) {
    QFile::remove(MainLog());
    const QDateTime before = QDateTime::currentDateTime();
    RF_WriteLog(0, "tick");
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray text = Read(MainLog());
    const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(text.left(23)), "yyyy-MM-dd hh:mm:ss.zzz");
    ASSERT_TRUE(stamp.isValid()) << text.constData();
    EXPECT_LE(before, stamp) << text.constData();
    EXPECT_LE(stamp, after) << text.constData();
    std::this_thread::sleep_for(std::chrono::milliseconds(37));
  }
}

// Every line of each thread, in the thread's order, found in the texts given
// (the files in the order they were the main log).
void ExpectAllLinesInOrder(const QList<QByteArray>& texts, int threads, int lines) {
  std::vector<int> next(static_cast<size_t>(threads), 0);
  const QRegularExpression shape(QStringLiteral("^\\[reader\\] %1: thread (\\d+) line (\\d+)\r$").arg(kStamp));
  for (const QByteArray& text : texts)
    for (const QByteArray& line : text.split('\n')) {
      if (line.isEmpty()) continue;
      const QRegularExpressionMatch match = shape.match(QString::fromLatin1(line));
      ASSERT_TRUE(match.hasMatch()) << line.constData();
      const int t = match.captured(1).toInt();
      ASSERT_LT(t, threads);
      EXPECT_EQ(match.captured(2).toInt(), next[static_cast<size_t>(t)]++) << "thread " << t;
    }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], lines) << "thread " << t;
}

// Whatever is done to the path between two lines, the second lands where an
// open of the path at that moment would put it: the file, its folder or a
// folder above moved, replaced or linked elsewhere.
TEST_F(LoggerTest, EachLineLandsWhereThePathLeadsAtItsTime) {
  StartApp();
  const QString data = RF_GetAppDataDir();
  const QString logDir = RF_GetLogDir();
  auto link = [](const QString& target, const QString& name) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
  };
  struct Case {
    const char* what;
    std::function<bool()> change;
    QString old;        // where the first line stays alone ("" none)
    QByteArray before;  // what the main log holds before the second line
  };
  const Case cases[] = {
      {"file moved away", [&] { return QFile::rename(MainLog(), logDir + "/moved.txt"); }, logDir + "/moved.txt", ""},
      {"file replaced by one renamed over it",
       [&] {
         QFile other(logDir + "/other.txt");
         return other.open(QIODevice::WriteOnly) && other.write("other\r\n") == 7 && other.flush() &&
                ::rename(QFile::encodeName(logDir + "/other.txt").constData(),
                         QFile::encodeName(MainLog()).constData()) == 0;
       },
       "", "other\r\n"},
      {"file kept under a second name, removed under its own",
       [&] {
         return ::link(QFile::encodeName(MainLog()).constData(),
                       QFile::encodeName(logDir + "/kept.txt").constData()) == 0 &&
                QFile::remove(MainLog());
       },
       logDir + "/kept.txt", ""},
      {"log folder moved away", [&] { return QDir().rename(logDir, data + "/log.old"); }, data + "/log.old/log.txt", ""},
      {"folder above moved away", [&] { return QDir().rename(data, data + ".old"); }, data + ".old/log/log.txt", ""},
      {"log folder replaced by a link to another folder",
       [&] { return QDir().rename(logDir, data + "/log.real") && QDir().mkpath(data + "/elsewhere") &&
                    link(data + "/elsewhere", logDir); },
       data + "/log.real/log.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(data).removeRecursively();
    QDir(data + ".old").removeRecursively();
    RF_WriteLog(1, "first");
    ASSERT_TRUE(Read(MainLog()).endsWith("first\r\n"));
    ASSERT_TRUE(c.change());
    RF_WriteLog(1, "second");
    const QByteArray main = Read(MainLog());
    EXPECT_TRUE(main.startsWith(c.before)) << main.constData();
    EXPECT_EQ(main.count("first"), 0) << main.constData();
    EXPECT_EQ(main.count("second"), 1) << main.constData();
    if (!c.old.isEmpty()) {
      const QByteArray old = Read(c.old);
      EXPECT_EQ(old.count("first"), 1) << old.constData();
      EXPECT_EQ(old.count("second"), 0) << old.constData();
    }
  }
  // Through a linked folder the path is followed too when the link is
  // pointed elsewhere between two lines.
  QDir(data).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(data + "/a") && QDir().mkpath(data + "/b") && link(data + "/a", logDir));
  RF_WriteLog(1, "first");
  ASSERT_TRUE(QFile::remove(logDir) && link(data + "/b", logDir));
  RF_WriteLog(1, "second");
  EXPECT_EQ(Read(data + "/a/log.txt").count("second"), 0);
  EXPECT_EQ(Read(data + "/b/log.txt").count("first"), 0);
  EXPECT_EQ(Read(data + "/b/log.txt").count("second"), 1);
  QDir(data).removeRecursively();
  QDir(data + ".old").removeRecursively();
}

TEST_F(LoggerTest, LinesOfSeveralThreadsLandAcrossMovedAndRemovedFiles) {
  StartApp();
  constexpr int kThreads = 4;
  constexpr int kLines = 1000;
  auto writeAll = [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int n = 0; n < kLines; ++n) RF_WriteLog(1, "thread %d line %d", t, n);
      });
    return threads;
  };
  // While the threads write, the main log is moved away again and again, as
  // a rotation by another program would: each line lands in the file that
  // was the main log when it was written, none is lost.
  {
    std::vector<std::thread> threads = writeAll();
    for (int part = 1; part <= 20; ++part) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      QFile::rename(MainLog(), RF_GetLogDir() + QStringLiteral("/moved%1.txt").arg(part));
    }
    for (auto& thread : threads) thread.join();
  }
  // The moved files are read after the writers ended: a writer may still
  // have appended to a file just moved.
  QList<QByteArray> complete;
  for (int part = 1; part <= 20; ++part) {
    const QString moved = RF_GetLogDir() + QStringLiteral("/moved%1.txt").arg(part);
    if (QFileInfo::exists(moved)) complete.append(Read(moved));
  }
  complete.append(Read(MainLog()));
  ExpectAllLinesInOrder(complete, kThreads, kLines);

  // A removed file, and a removed log folder, are made anew by the next line.
  for (bool wholeFolder : {false, true}) {
    RF_WriteLog(1, "held open");
    if (wholeFolder)
      ASSERT_TRUE(QDir(RF_GetLogDir()).removeRecursively());
    else
      ASSERT_TRUE(QFile::remove(MainLog()));
    std::vector<std::thread> threads = writeAll();
    for (auto& thread : threads) thread.join();
    ExpectAllLinesInOrder({Read(MainLog())}, kThreads, kLines);
    EXPECT_EQ(QFileInfo(RF_GetLogDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  }
}

}  // namespace
