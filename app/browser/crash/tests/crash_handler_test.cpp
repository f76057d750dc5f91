// The crash layer in a child process: the crash test program with a
// temporary home, its log read back and checked with iconv and file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

#include "tests/support/vl_oracle_tool.h"

namespace {

// What one probe run left behind, read in full before RunProbe returns: the temporary home is
// deleted then, so folder names a path that no longer exists.
struct CrashRun {
  int signal = 0;  // the signal that ended the child, 0 when it exited
  QByteArray raw;  // the log's bytes
  QString text;    // the log through iconv -f UTF-16LE
  QString fileType;       // file(1) on the log
  QString textFileType;   // file(1) on the log through iconv
  QString folder;
  QStringList files;      // what the data folder holds
  bool dumpPresent = false;
  mode_t mode = 0;
};

// Runs the probe with the crash named by how and collects its log. A crashing probe runs twice,
// the second time through a shell for the signal number; that run overwrites the log, so the log
// examined is the second one.
CrashRun RunProbe(const QString& how) {
  CrashRun run;
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  // DataFolder prefers this variable to HOME; an inherited value would send the log outside the
  // temporary home.
  env.remove(QStringLiteral("XDG_DATA_HOME"));
  // The sanitiser's own handlers would take the signals first.
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             QStringLiteral("handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                            "allow_user_segv_handler=1:detect_leaks=0"));
  // Lets a run under this sanitiser continue after its message, so that the real signal still
  // arrives.
  env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=0"));
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(CRASH_PROBE), {how});
  // A probe that hangs is killed and gives an empty result, which the tests notice by the missing
  // log or signal.
  if (!probe.waitForFinished(60000)) {
    probe.kill();
    probe.waitForFinished();
    return run;
  }
  if (probe.exitStatus() == QProcess::CrashExit) {
    // QProcess does not give the signal; the shell's wait status does.
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" >/dev/null 2>&1; echo $?"), QStringLiteral(CRASH_PROBE), how});
    shell.waitForFinished(60000);
    const int status = shell.readAllStandardOutput().trimmed().toInt();
    // The shell reports a death by signal as 128 plus its number: 136 gives 8, SIGFPE.
    run.signal = status > 128 ? status - 128 : 0;
  }
  run.folder = home.path() + QStringLiteral("/.local/share/MORROW/Corvid");
  const QString log = run.folder + QStringLiteral("/CRASHLOG.TXT");
  QFile file(log);
  if (file.open(QIODevice::ReadOnly)) run.raw = file.readAll();
  struct stat info {};
  // Only the permission bits are kept; mode stays 0 when there is no log.
  if (::stat(QFile::encodeName(log).constData(), &info) == 0) run.mode = info.st_mode & 0777;
  run.dumpPresent = QFileInfo::exists(run.folder + QStringLiteral("/CRASH.DMP"));
  QProcess iconv;
  iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-16LE"), QStringLiteral("-t"),
                                        QStringLiteral("UTF-8"), log});
  iconv.waitForFinished(30000);
  const QByteArray converted = iconv.readAllStandardOutput();
  run.text = QString::fromUtf8(converted);
  // Saved in the home and not in the data folder, so that it does not appear in run.files.
  const QString textPath = home.path() + QStringLiteral("/converted.txt");
  QFile textFile(textPath);
  if (textFile.open(QIODevice::WriteOnly)) textFile.write(converted);
  textFile.close();
  auto fileType = [](const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("file"), {QStringLiteral("-b"), path});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
  };
  run.fileType = fileType(log);
  run.textFileType = fileType(textPath);
  run.files = QDir(run.folder).entryList(QDir::Files);
  return run;
}

// One crash case: the probe's argument, the signal that must end it, the words after "caused", and
// whether the line about the accessed address must be there.
struct Row {
  const char* how;
  int signal;
  const char* description;
  bool accessLine;
};

class CrashLogTable : public ::testing::TestWithParam<Row> {};

}  // namespace

// Checks the whole log of each crash kind: encoding, permissions, first and last line, the order
// of the sections and the signal that ends the process.
TEST_P(CrashLogTable, WritesOneReadableReportAndEndsWithTheSignal) {
  VL_REQUIRE_TOOL("iconv");
  VL_REQUIRE_TOOL("file");
  const Row& row = GetParam();
  const CrashRun run = RunProbe(QString::fromLatin1(row.how));
  EXPECT_EQ(run.signal, row.signal);
  // Must stop the test here, as the byte checks below would read outside an empty array.
  ASSERT_FALSE(run.raw.isEmpty());
  // UTF-16LE without byte-order mark.
  EXPECT_NE(run.raw.left(2), QByteArray("\xFF\xFE", 2));
  // The log starts with an ASCII letter, so in little-endian order its second byte is the zero
  // high half.
  EXPECT_EQ(run.raw.at(1), '\0');
  // file(1) sees no byte-order mark, and CR LF line ends in the decoded text.
  EXPECT_FALSE(run.fileType.contains(QStringLiteral("UTF-16"))) << run.fileType.toStdString();
  EXPECT_TRUE(run.textFileType.contains(QStringLiteral("with CRLF line terminators"))) << run.textFileType.toStdString();
  EXPECT_EQ(run.mode, 0600u);
  EXPECT_FALSE(run.dumpPresent);

  const QString& text = run.text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("crash_probe caused ") + QString::fromLatin1(row.description) +
                              QStringLiteral(" in module ")))
      << text.left(200).toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n===== [end of CRASHLOG.TXT] =====\r\n")));
  // Every line ends CR LF.
  EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n")));
  EXPECT_EQ(text.contains(QStringLiteral("caused an access violation.")), row.accessLine);
  if (row.accessLine) {
    // The probe writes through a null pointer, so the address is 0, padded to 16 digits.
    EXPECT_TRUE(text.contains(QStringLiteral("Write to location 0000000000000000 caused an access violation.")));
  }

  // Sections in order.
  const QStringList marks = {QStringLiteral("Exception handler called in "), QStringLiteral("Error occurred at "),
                             QStringLiteral(", run by "), QStringLiteral("Operating system:  "),
                             QStringLiteral(" processor(s), type "), QStringLiteral("% memory in use."),
                             QStringLiteral(" MBytes user address space free."), QStringLiteral("Bytes at CS:EIP:"),
                             QStringLiteral("Stack:"), QStringLiteral("Module 1\r\n")};
  int at = 0;
  for (const QString& mark : marks) {
    const int found = text.indexOf(mark, at);
    EXPECT_GE(found, at) << mark.toStdString();
    // A missing mark (-1) leaves the position where it was, so one absent section does not make
    // all later ones fail too.
    if (found >= 0) at = found;
  }
  // Registers in x86-64 form where the signal carries them.
  if (row.signal != SIGABRT || QString::fromLatin1(row.how) == QStringLiteral("abort")) {
    // "throw" also ends with SIGABRT but comes through the terminate handler, which has no
    // register context; "abort" raises a real signal and has one.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("RAX=[0-9a-f]{16} CS=[0-9a-f]{4} RIP=[0-9a-f]{16}"))));
  }
  // The program itself is one of the modules, from the process's mappings.
  EXPECT_TRUE(text.contains(QStringLiteral(CRASH_PROBE) + QStringLiteral("\r\nImage Base: 0x")));
  // The time shows real seconds.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Error occurred at \\d+/\\d+/\\d{4} \\d\\d:\\d\\d:\\d\\d\\."))));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashLogTable,
    ::testing::Values(Row{"divide", SIGFPE, "an Integer Divide by Zero", false},
                      Row{"write-null", SIGSEGV, "an Access Violation", true},
                      Row{"throw", SIGABRT, "a Microsoft C++ Exception", false},
                      Row{"abort", SIGABRT, "an Abnormal Program Termination", false}),
    [](const ::testing::TestParamInfo<Row>& info) {
      // Test names may hold only letters, digits and underscores, so "write-null" becomes
      // "write_null".
      std::string name = info.param.how;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// Stages a second fault while the report is being written. The process must still end with the
// first signal, and the log must keep its header and gain the note and the closing line.
TEST(CrashLog, ASecondFaultInsideTheHandlerLeavesExactlyOneReport) {
  VL_REQUIRE_TOOL("iconv");
  VL_REQUIRE_TOOL("file");
  const CrashRun run = RunProbe(QStringLiteral("nested"));
  EXPECT_EQ(run.signal, SIGFPE);
  // Counts headers: a second report would repeat the word. The count works because a SIGFPE log
  // has no access violation line, which contains " caused " as well.
  EXPECT_EQ(run.text.count(QStringLiteral(" caused ")), 1);
  EXPECT_TRUE(run.text.startsWith(QStringLiteral("crash_probe caused an Integer Divide by Zero")));
  EXPECT_TRUE(run.text.endsWith(QStringLiteral("\r\n===== [end of CRASHLOG.TXT] =====\r\n")));
  // Compares the complete list, so any additional file in the data folder fails the test.
  EXPECT_EQ(run.files, QStringList{QStringLiteral("CRASHLOG.TXT")});
  EXPECT_TRUE(run.text.contains(QStringLiteral("Exception encountered while writing this report.")));
}

// Sets both variables to show that XDG_DATA_HOME wins over HOME. The probe prints the path, and
// the folder must exist afterwards.
TEST(CrashLog, TheFolderIsThePerUserDataFolderWithoutAnyApplicationObject) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(CRASH_PROBE), {QStringLiteral("folder")});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
            home.path() + QStringLiteral("/data/MORROW/Corvid"));
  EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/data/MORROW/Corvid")).isDir());
}

// The probe jumps to address 0x10, where no code is mapped. Reading the code bytes there must fail
// quietly, byte by byte, and not fault inside the handler.
TEST(CrashLog, UnreadableCodeBytesPrintQuestionMarksWithoutASecondFault) {
  VL_REQUIRE_TOOL("iconv");
  VL_REQUIRE_TOOL("file");
  const CrashRun run = RunProbe(QStringLiteral("jump"));
  EXPECT_EQ(run.signal, SIGSEGV);
  EXPECT_TRUE(run.text.contains(QStringLiteral("RIP=0000000000000010")));
  EXPECT_TRUE(run.text.contains(QStringLiteral("Bytes at CS:EIP:\r\n") + QStringLiteral("?? ").repeated(16)));
  // An instruction fetch has the write bit of the page-fault error code clear, so it is reported
  // as a read, at the same address as RIP.
  EXPECT_TRUE(run.text.contains(QStringLiteral("Read from location 0000000000000010 caused an access violation.")));
  EXPECT_FALSE(run.text.contains(QStringLiteral("Exception encountered while writing")));
  EXPECT_TRUE(run.text.endsWith(QStringLiteral("\r\n===== [end of CRASHLOG.TXT] =====\r\n")));
}
