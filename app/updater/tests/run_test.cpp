// One update run through the library: arguments, log, copy, hostile paths,
// integrity, rollback.
#include "updater_test_support.h"

#include <QRegularExpression>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

using namespace updater_test;

namespace {

// As root the restarted program must run as someone else: the test plays
// pkexec, and the tree must be reachable for that user.
QString PrepareRestart(Tree& t) {
  // Without root there is no change of user, so the restarted program reports the test's own uid.
  if (::geteuid() != 0) return QString::number(::getuid());
  ::setenv("PKEXEC_UID", "65534", 1);
  ::chmod(QFile::encodeName(t.root.path()).constData(), 0755);
  ::chmod(QFile::encodeName(t.root.path() + "/notes").constData(), 0777);
  return QStringLiteral("65534");
}

// These lines are expected in this order even in a run where the test has started none of the
// programs.
const QStringList kKillingLines{"Killing pallas.exe",        "Killing corvid.exe",
                                "Killing QtWebEngineProcess.exe", "Killing Quillpad.exe",
                                "Killing firefox.exe",       "Killing firefox52esr.exe",
                                "Killing plugin-container.exe", "Killing plugin-hang-ui.exe"};

// `expected` appear in `texts` in this order (other lines may lie between).
::testing::AssertionResult InOrder(const QStringList& texts, const QStringList& expected) {
  // The position only moves forward. With texts a, b, c and expected c, a, it stands at 3 after c,
  // so a is reported as out of order although it was logged.
  int at = 0;
  for (const QString& e : expected) {
    while (at < texts.size() && texts[at] != e) ++at;
    if (at == texts.size())
      return ::testing::AssertionFailure() << "missing or out of order: " << e.toStdString() << "\nlog:\n"
                                           << texts.join('\n').toStdString();
    // Steps past the match, so that a line expected twice must also have been logged twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(UpdaterRun, NoArgumentLogsOneLineAndReturnsMinusOne) {
  Tree t;
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  // With no argument at all the result is -1, which is distinct from the 1 of a run that was
  // refused and the 2 of one that left plug-ins unregistered.
  EXPECT_EQ(RunUpdate(t.Settings(), {}), -1);
  const QStringList lines = t.LogLines();
  ASSERT_EQ(lines.size(), 1);
  // The carriage return is part of the expected line, after a date, a time to the millisecond and
  // a text that is not empty.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} .+\r$").match(lines[0]).hasMatch());
  // With no arguments the command line is the program path alone, without a trailing blank.
  EXPECT_EQ(t.LogTexts()[0], t.update + "/update");
  EXPECT_FALSE(QFile::exists(t.install + "/a.txt"));
  EXPECT_FALSE(QFile::exists(t.root.path() + "/plugins"));
}

// Covers a whole successful run. The target ".." must come out as the installation folder, which
// the expected "Params parsed" line names in full.
TEST(UpdaterRun, DotDotInstallsMergesRegistersRestartsAndLogsInOrder) {
  Tree t;
  const QString uid = PrepareRestart(t);
  // Two of these four files are also in the update and two are not: the run has to merge into the
  // folder, not mirror the update folder onto it.
  WriteFile(t.install + "/a.txt", "old a");
  WriteFile(t.install + "/only-installed.txt", "stays");
  WriteFile(t.install + "/sub/c.txt", "old c");
  WriteFile(t.install + "/sub/keep.txt", "kept");
  t.AddUpdateFile("a.txt", "new a");
  t.AddUpdateFile("sub/c.txt", "new c");
  // The test makes no sub/deep in the installation, so this entry also needs its folder created.
  t.AddUpdateFile("sub/deep/b.bin", QByteArray(70000, 'b'));
  // Not listed: never copied.
  WriteFile(t.update + "/unlisted.txt", "x");
  WriteFile(t.update + "/.hidden", "x");
  t.WriteDescription();

  ASSERT_EQ(RunUpdate(t.Settings(), {".."}), 0);

  for (const QString& path : {QString("a.txt"), QString("sub/c.txt"), QString("sub/deep/b.bin")})
    EXPECT_EQ(Sha256sum(t.install + '/' + path), t.listed[path]) << path.toStdString();
  EXPECT_EQ(ReadFile(t.install + "/only-installed.txt"), "stays");
  EXPECT_EQ(ReadFile(t.install + "/sub/keep.txt"), "kept");
  EXPECT_FALSE(QFileInfo::exists(t.install + "/unlisted.txt"));
  EXPECT_FALSE(QFileInfo::exists(t.install + "/.hidden"));
  EXPECT_FALSE(t.RunFolderLeft());

  const QStringList texts = t.LogTexts();
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts[0], t.update + "/update ..");
  // The order matters beyond the log: programs are stopped before their files are replaced, and
  // the restart comes after the copy and the plug-in links, so the new program starts on a
  // finished installation.
  QStringList expected{"Updating start...",
                       "Params parsed: update_path=" + t.update + ", target_path=" + t.install};
  expected << kKillingLines << "Copy start...";
  expected << QString("Copy success") << "Updating registries..." << "Updating registries success"
           << "Main program restarted." << "Updating success";
  EXPECT_TRUE(InOrder(texts, expected));
  // Exactly one line for each of the three listed files. The folder is escaped because a path may
  // hold characters that mean something in a pattern.
  EXPECT_EQ(texts.filter(QRegularExpression("^src=.*, target=" + QRegularExpression::escape(t.install) +
                                            "/(a\\.txt|sub/c\\.txt|sub/deep/b\\.bin)$")).size(), 3);
  for (const QString& line : t.LogLines())
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} .+\r$").match(line).hasMatch())
        << line.toStdString();

  // isSymLink looks at the link itself and is true even when its target does not exist, so this
  // checks where the links point, not that the plug-ins are there.
  for (const QString name : {"npVellumReader", "npGridwright", "npBatchsmith", "npKeywright", "npRidgecap"}) {
    const QFileInfo link(t.root.path() + "/plugins/" + name + ".so");
    EXPECT_TRUE(link.isSymLink()) << name.toStdString();
    EXPECT_EQ(link.symLinkTarget(), t.install + '/' + name + ".so");
  }
  // The program runs detached and writes its note some time after RunUpdate has returned, hence
  // the wait.
  EXPECT_EQ(WaitForFile(t.Note("Corvid")).trimmed(), uid.toUtf8());
}

TEST(UpdaterRun, SecondArgumentNamesTheProgramToRestart) {
  Tree t;
  const QString uid = PrepareRestart(t);
  t.WriteProgram("Quillpad");
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  ASSERT_EQ(RunUpdate(t.Settings(), {t.install, "Quillpad"}), 0);
  EXPECT_EQ(WaitForFile(t.Note("Quillpad")).trimmed(), uid.toUtf8());
  // The named program takes the place of the default one; it is not started in addition to it.
  EXPECT_FALSE(QFileInfo::exists(t.Note("Corvid")));
}

TEST(UpdaterLog, EmptyTextWritesNothingAndLinksAreNotFollowed) {
  Tree t;
  {
    UpdateLog log;
    UpdateLogScope scope(log);
    // Written before the log has a file. The text must be kept and come out ahead of "two" once
    // Open has succeeded.
    WriteUpdateLog("one");
    WriteUpdateLog("");
    ASSERT_TRUE(log.Open(t.install));
    WriteUpdateLog("two");
  }
  // Read after log and scope are gone, so nothing can still be waiting to be written.
  EXPECT_EQ(t.LogTexts(), QStringList({"one", "two"}));

  // A log file that is a link, and a log folder that is a link.
  WriteFile(t.outside + "/victim", "untouched");
  Tree u;
  QDir().mkpath(u.install + "/log");
  // First form: the folder is real and the log file itself is the link. Writing through it would
  // change the victim file.
  ASSERT_EQ(::symlink(QFile::encodeName(t.outside + "/victim").constData(),
                      QFile::encodeName(u.install + "/log/duv_iduzez.uve").constData()), 0);
  Tree v;
  // Second form: the whole log folder is the link, so a followed link would create a new file in
  // the outside folder.
  ASSERT_EQ(::symlink(QFile::encodeName(t.outside).constData(), QFile::encodeName(v.install + "/log").constData()), 0);
  for (const QString& folder : {u.install, v.install}) {
    UpdateLog log;
    UpdateLogScope scope(log);
    // There must be a line waiting, or an Open that followed the link could leave no trace
    // outside.
    WriteUpdateLog("line");
    EXPECT_FALSE(log.Open(folder));
  }
  EXPECT_EQ(ReadFile(t.outside + "/victim"), "untouched");
  EXPECT_FALSE(QFileInfo::exists(t.outside + "/duv_iduzez.uve"));
}

// ---- The caller's arguments ---------------------------------------------------------

struct RefusedArguments {
  // gtest builds the test's name from this text, so it must be unique among the rows and consist
  // of letters and digits.
  const char* name;
  // Arguments after the program path; "%X" is the installation, "%U" the update folder.
  std::vector<const char*> args;
  friend void PrintTo(const RefusedArguments& r, std::ostream* os) { *os << r.name; }
};

class UpdaterCallerArguments : public ::testing::TestWithParam<RefusedArguments> {};

// The arguments have to be judged before the run has any effect: each row expects the sleeping
// program alive, the installed file old and no run folder left.
TEST_P(UpdaterCallerArguments, RefusedBeforeAnythingIsStoppedOrCopied) {
  Tree t;
  WriteFile(t.install + "/a.txt", "old");
  // A program really exists at sub/Corvid, so the row that names it is refused for the separator
  // and not for a missing file.
  WriteFile(t.install + "/sub/Corvid", "x", kExecutable);
  // Gives the folder inside the update folder a program too, unlike the empty folder made next, so
  // its location is what is left to object to.
  WriteFile(t.update + "/inner/Corvid", "x", kExecutable);
  QDir().mkpath(t.root.path() + "/empty");
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  // A program of the suite running inside the installation.
  WriteFile(t.install + "/Quillpad", ReadFile("/bin/sleep"), kExecutable);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(QFile::encodeName(t.install + "/Quillpad").constData(), "Quillpad", "30", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitUntilRunning(child, t.install + "/Quillpad"));

  QStringList args;
  // "%R" stands for the root of the temporary tree. For example, "%R/empty" becomes the empty
  // folder made above, and "%R/none" a folder that was never made.
  for (const char* a : GetParam().args)
    args << QString(a).replace("%X", t.install).replace("%U", t.update).replace("%R", t.root.path());
  EXPECT_EQ(RunUpdate(t.Settings(), args), 1);

  int status = 0;
  // 0 means the child has not ended. Had it been stopped, waitpid would give its pid instead.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "a process was stopped";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ReadFile(t.install + "/a.txt"), "old");
  const QStringList texts = t.LogTexts();
  EXPECT_TRUE(Contains(texts, "Updating failed")) << texts.join('\n').toStdString();
  EXPECT_FALSE(texts.join('\n').contains("Killing"));
  // "Copy s" is the common start of "Copy start..." and "Copy success", so one search rules out
  // both.
  EXPECT_FALSE(texts.join('\n').contains("Copy s"));
  EXPECT_FALSE(t.RunFolderLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UpdaterCallerArguments,
    ::testing::Values(RefusedArguments{"ProgramWithSeparator", {"%X", "sub/Corvid"}},
                      RefusedArguments{"ProgramWithBackslash", {"%X", "sub\\Corvid"}},
                      RefusedArguments{"ProgramDotDot", {"%X", ".."}},
                      RefusedArguments{"ProgramMissing", {"%X", "Pallas"}},
                      RefusedArguments{"TargetWithoutInstallation", {"%R/empty"}},
                      RefusedArguments{"TargetMissing", {"%R/none"}},
                      RefusedArguments{"TargetInsideUpdateFolder", {"%U/inner"}},
                      RefusedArguments{"TargetIsUpdateFolder", {"%U", "update"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is a sound installation with a sound update; it is refused only because the settings
// name a different one.
TEST(UpdaterRun, ElevatedRunAcceptsOnlyTheConfiguredInstallation) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play pkexec";
  Tree t;
  Tree other;
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  ::setenv("PKEXEC_UID", "65534", 1);
  UpdaterSettings s = t.Settings();
  s.installation_folder = other.install;
  EXPECT_EQ(RunUpdate(s, {t.install}), 1);
  EXPECT_FALSE(QFileInfo::exists(t.install + "/a.txt"));
  // The failure is looked for in the log of the configured installation, not in that of the folder
  // the caller asked for.
  EXPECT_TRUE(Contains(other.LogTexts(), "Updating failed"));
}

// ---- Hostile paths of update.xml -------------------------------------------------------

struct HostilePath {
  const char* name;
  // The explicit length of a QByteArray keeps the zero byte of "a\0b"; a plain C string would end
  // after the a.
  QByteArray path_attribute;  // raw bytes inside path="..."
  friend void PrintTo(const HostilePath& r, std::ostream* os) { *os << r.name; }
};

class UpdaterHostilePaths : public ::testing::TestWithParam<HostilePath> {};

// Each row adds one hostile entry to an otherwise good update. A single bad path must refuse the
// whole, so even the good a.txt stays old.
TEST_P(UpdaterHostilePaths, UpdateRefusedAndNothingWrittenOutside) {
  Tree t;
  WriteFile(t.install + "/a.txt", "old");
  // The installation has a folder link that leads outside it.
  ASSERT_EQ(::symlink(QFile::encodeName(t.outside).constData(), QFile::encodeName(t.install + "/linkdir").constData()),
            0);
  t.AddUpdateFile("a.txt", "new");
  // Sources for the hostile entries, where the path can name one.
  WriteFile(t.root.path() + "/evil-src", "evil");
  // The entry carries the digest of this very content, so where a source can be found, a wrong
  // digest is not what gets it refused.
  const QString evil_sha = Sha256sum(t.root.path() + "/evil-src");
  // Same content as evil-src, so the digest fits. If the entry were accepted, the copy would go
  // through the installation's link and land in the outside folder.
  WriteFile(t.update + "/linkdir/x", "evil");
  // An absolute path names a place inside the test's own folder, so that an
  // updater that follows it writes nothing outside the sandbox.
  QString hostile = QString::fromUtf8(GetParam().path_attribute);
  if (hostile.startsWith(QLatin1Char('/'))) hostile.prepend(t.root.path());
  const QByteArray xml = t.Description("  <file path=\"" + hostile + "\" sha256=\"" + evil_sha + "\"/>\n");
  WriteFile(t.update + "/update.xml", xml);
  // Taken after the setup is complete, so that anything new beside the installation, hidden names
  // included, shows up as a difference after the run.
  const QStringList before = QDir(t.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

  EXPECT_EQ(RunUpdate(t.Settings(), {t.install}), 1);

  EXPECT_EQ(ReadFile(t.install + "/a.txt"), "old");
  // The outside folder was empty, so a single entry in it means a link was followed.
  EXPECT_EQ(QDir(t.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(t.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
  EXPECT_FALSE(QFileInfo::exists(t.root.path() + "/abs/x"));
  const QStringList texts = t.LogTexts();
  EXPECT_TRUE(Contains(texts, "Updating failed"));
  EXPECT_FALSE(texts.join('\n').contains("Copy s"));
  EXPECT_FALSE(t.RunFolderLeft());
}

// "a/../../b" shows why a check of the first segment is not enough: "a/.." leads back to the
// start, and the second ".." climbs above it. "sub//x" stays inside but is refused for its empty
// segment.
INSTANTIATE_TEST_SUITE_P(Rows, UpdaterHostilePaths,
                         ::testing::Values(HostilePath{"ParentSegment", "../evil"},
                                           HostilePath{"Absolute", "/abs/x"},
                                           HostilePath{"DrivePrefix", "C:\\x"},
                                           HostilePath{"BackslashDotDot", "a\\..\\b"},
                                           HostilePath{"InnerDotDot", "a/../../b"},
                                           HostilePath{"NulByte", QByteArray("a\0b", 3)},
                                           HostilePath{"EmptySegment", "sub//x"},
                                           HostilePath{"FolderLinkOutside", "linkdir/x"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A listed file that is a symbolic link, or lies under a linked folder, of
// the update folder: the whole update is refused before anything is copied.
struct LinkedEntry {
  const char* name;
  bool folder;  // the link is a folder above the listed file
  friend void PrintTo(const LinkedEntry& r, std::ostream* os) { *os << r.name; }
};

class UpdaterLinkedEntries : public ::testing::TestWithParam<LinkedEntry> {};

// Every entry of the installation but its log, with kind, mode, link target
// and content digest, by find and sha256sum.
std::string InstallationState(const Tree& t) {
  // The log is left out because even a refused run writes to it. The sorting in the C locale is
  // needed because find lists entries in folder order, which can differ between two equal trees.
  return Shell("cd " + Quote(t.install) +
               " && find . -path ./log -prune -o -printf '%p %y %m %l\\n' | LC_ALL=C sort"
               " && find . -path ./log -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum");
}

TEST_P(UpdaterLinkedEntries, RefusedWithTheInstallationUnchanged) {
  Tree t;
  WriteFile(t.install + "/a.txt", "old a");
  WriteFile(t.install + "/sub/b.txt", "old b");
  // Listed before the link, so staged first.
  t.AddUpdateFile("a.txt", "new a");
  t.AddUpdateFile("sub/b.txt", "new b");
  WriteFile(t.outside + "/target/x.txt", "from outside");
  QString listed;
  // In the folder form the listed file is itself a regular file and only its parent is a link, so
  // a check of the last path segment alone would let it through.
  if (GetParam().folder) {
    ASSERT_EQ(::symlink(QFile::encodeName(t.outside + "/target").constData(),
                        QFile::encodeName(t.update + "/z").constData()), 0);
    listed = "z/x.txt";
  } else {
    ASSERT_EQ(::symlink(QFile::encodeName(t.outside + "/target/x.txt").constData(),
                        QFile::encodeName(t.update + "/z.txt").constData()), 0);
    listed = "z.txt";
  }
  // The digest is the true one of the linked content, so the link remains the only ground for a
  // refusal.
  t.listed[listed] = Sha256sum(t.outside + "/target/x.txt");
  t.WriteDescription();
  const std::string before = InstallationState(t);
  // If the shell command failed, both states would be empty strings and would compare equal.
  ASSERT_FALSE(before.empty());

  EXPECT_NE(RunUpdate(t.Settings(), {t.install}), 0);

  EXPECT_EQ(InstallationState(t), before);
  EXPECT_EQ(ReadFile(t.install + "/a.txt"), "old a");
  EXPECT_FALSE(QFileInfo::exists(t.root.path() + "/plugins"));
  const QStringList texts = t.LogTexts();
  // The message names the listed path, so in the folder form it says z/x.txt although the link is
  // z.
  EXPECT_TRUE(Contains(texts, "Update refused: " + listed + " is or lies under a symbolic link"))
      << texts.join('\n').toStdString();
  EXPECT_TRUE(Contains(texts, "Updating failed"));
  EXPECT_FALSE(Contains(texts, "Updating success"));
  EXPECT_FALSE(texts.join('\n').contains("Copy s"));
  EXPECT_FALSE(texts.join('\n').contains("Killing"));
  EXPECT_FALSE(t.RunFolderLeft());
}

INSTANTIATE_TEST_SUITE_P(Forms, UpdaterLinkedEntries,
                         ::testing::Values(LinkedEntry{"FileLink", false}, LinkedEntry{"FolderLink", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdaterPaths, UnsafeReasonsAndPlainPaths) {
  // Two dots are harmful only as a whole segment: "x..y" and "..a/b" are ordinary names and must
  // pass.
  for (const char* ok : {"a", "sub/b.txt", "plugins/platforms/libq.so", "x..y", "..a/b"})
    EXPECT_TRUE(UnsafeUpdatePathReason(ok).isEmpty()) << ok;
  for (const char* bad : {"", "..", "a/..", "./a", "/a", "C:a", "a\\b", "a//b"})
    EXPECT_FALSE(UnsafeUpdatePathReason(bad).isEmpty()) << bad;
  // Tested apart from the list because a C string cannot carry the zero character.
  EXPECT_FALSE(UnsafeUpdatePathReason(QString("a") + QChar(0)).isEmpty());
}

// ---- Integrity ---------------------------------------------------------------------------

TEST(UpdaterIntegrity, WrongOrMissingSha256InstallsNothing) {
  // Each row adds an entry for z.txt with a bad digest beside a good a.txt. All digests must hold
  // before the first file is replaced, so a.txt stays old as well.
  struct Row {
    const char* name;
    QString extra;
    // Part of a log line; exactly one line must contain it, so the refusal is reported once and
    // for the right reason.
    const char* reason;
  };
  // The digest of 64 times "a" is well formed but not that of the content "z". In the second row
  // an md5 attribute must not stand in for the missing sha256.
  for (const Row& row : {Row{"mismatch", "  <file path=\"z.txt\" sha256=\"" + QString(64, 'a') + "\"/>\n", "SHA-256 of z.txt"},
                         Row{"missing", "  <file path=\"z.txt\" md5=\"d41d8cd98f00b204e9800998ecf8427e\"/>\n", "no sha256"}}) {
    SCOPED_TRACE(row.name);
    Tree t;
    WriteFile(t.install + "/a.txt", "old");
    t.AddUpdateFile("a.txt", "new");
    WriteFile(t.update + "/z.txt", "z");
    t.WriteDescription(row.extra);
    EXPECT_EQ(RunUpdate(t.Settings(), {t.install}), 1);
    EXPECT_EQ(ReadFile(t.install + "/a.txt"), "old");
    EXPECT_FALSE(QFileInfo::exists(t.install + "/z.txt"));
    const QStringList texts = t.LogTexts();
    EXPECT_EQ(texts.filter(row.reason).size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(Contains(texts, "Updating failed"));
    EXPECT_FALSE(t.RunFolderLeft());
  }
}

class UpdaterSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    VL_REQUIRE_TOOL("openssl");
    keys_ = keys_dir_.path();
    int rc = 0;
    // The RSA pair signs and verifies; other.pem is an unrelated key of another type. The commands
    // are joined by &&, so rc shows a failure of any step.
    Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Quote(keys_ + "/key.pem") +
              " 2>/dev/null && openssl pkey -in " + Quote(keys_ + "/key.pem") + " -pubout -out " +
              Quote(keys_ + "/pub.pem") + " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
              Quote(keys_ + "/other.pem") + " 2>/dev/null",
          &rc);
    ASSERT_EQ(rc, 0);
  }
  // Signs the bytes of update.xml as they lie on disk, so the description must be written first;
  // any later write makes the signature stale.
  void Sign(const Tree& t, const QString& key) {
    int rc = 0;
    Shell("openssl dgst -sha256 -sign " + Quote(key) + " -out " + Quote(t.update + "/update.xml.sig") + " " +
              Quote(t.update + "/update.xml"),
          &rc);
    ASSERT_EQ(rc, 0);
  }
  QTemporaryDir keys_dir_;
  QString keys_;
};

TEST_F(UpdaterSignature, OnlyAValidSignatureOverTheExactBytesInstalls) {
  enum Case { valid, changed_after_signing, missing, other_key, no_key_configured };
  for (Case c : {valid, changed_after_signing, missing, other_key, no_key_configured}) {
    SCOPED_TRACE(c);
    Tree t;
    WriteFile(t.install + "/a.txt", "old");
    t.AddUpdateFile("a.txt", "new");
    t.WriteDescription();
    if (c != missing && c != no_key_configured) Sign(t, keys_ + (c == other_key ? "/other.pem" : "/key.pem"));
    // An XML comment changes no entry of the description, so only a check over the exact bytes can
    // notice it.
    if (c == changed_after_signing) WriteFile(t.update + "/update.xml", t.Description() + "<!-- -->");
    UpdaterSettings s = t.Settings();
    // The public key setting alone decides whether a signature is asked for: without it the
    // unsigned update of the last case installs.
    if (c != no_key_configured) s.public_key_file = keys_ + "/pub.pem";
    const bool installs = c == valid || c == no_key_configured;
    EXPECT_EQ(RunUpdate(s, {t.install}), installs ? 0 : 1);
    EXPECT_EQ(ReadFile(t.install + "/a.txt"), installs ? "new" : "old");
  }
}

TEST_F(UpdaterSignature, WithoutKeyTheSha256StillApplies) {
  Tree t;
  t.AddUpdateFile("a.txt", "new");
  // Replaces the digest that belongs to the content "new" before the description is written, so
  // the listed value no longer fits the file.
  t.listed["a.txt"] = QString(64, '0');
  t.WriteDescription();
  EXPECT_EQ(RunUpdate(t.Settings(), {t.install}), 1);
  EXPECT_FALSE(QFileInfo::exists(t.install + "/a.txt"));
}

// ---- Install ---------------------------------------------------------------------------------

TEST(UpdaterInstall, FailureAfterSomeReplacementsRestoresThem) {
  // The first files can be replaced and the entry below zz cannot, so the run fails halfway and
  // has to undo what it did.
  Tree t;
  WriteFile(t.install + "/a.txt", "old a");
  WriteFile(t.install + "/b.txt", "old b");
  // "zz" is a file in the installation: the update's folder "zz" cannot be made.
  WriteFile(t.install + "/zz", "a file");
  t.AddUpdateFile("a.txt", "new a");
  t.AddUpdateFile("b.txt", "new b");
  t.AddUpdateFile("n/new.txt", "brand new");
  t.AddUpdateFile("zz/c.txt", "c");
  t.WriteDescription();

  EXPECT_EQ(RunUpdate(t.Settings(), {t.install}), 1);

  EXPECT_EQ(ReadFile(t.install + "/a.txt"), "old a");
  EXPECT_EQ(ReadFile(t.install + "/b.txt"), "old b");
  EXPECT_EQ(ReadFile(t.install + "/zz"), "a file");
  // The new file has no old version to put back: undoing it means removing it together with the
  // folder made for it.
  EXPECT_FALSE(QFileInfo::exists(t.install + "/n"));
  const QStringList texts = t.LogTexts();
  EXPECT_TRUE(InOrder(texts, {"Copy start...", "Copy failed", "Updating failed"}));
  // Proves that a.txt was reached before the failure. Without this, the test would also pass if
  // nothing had been copied and so nothing restored.
  EXPECT_FALSE(texts.filter(QRegularExpression("^src=.*, target=" + QRegularExpression::escape(t.install) + "/a\\.txt$")).isEmpty());
  EXPECT_FALSE(Contains(texts, "Copy success"));
  EXPECT_FALSE(Contains(texts, "Updating success"));
  EXPECT_FALSE(t.RunFolderLeft());
}

// Calls the steps of a run one by one in order to change the source between the check and the
// copy, which RunUpdate gives no chance to do.
TEST(UpdaterInstall, FileChangedInUpdateFolderAfterTheCheckIsNotInstalled) {
  Tree t;
  t.AddUpdateFile("a.txt", "verified");
  t.WriteDescription();
  StagedUpdate staged;
  QString error;
  // From here on the checked content lies in the staging folder, and the copy below reads only
  // from there.
  ASSERT_TRUE(StageUpdate(t.update, QFileInfo(t.install).canonicalFilePath(), {}, &staged, &error))
      << error.toStdString();
  WriteFile(t.update + "/a.txt", "swapped after the check");
  // The journal is given the backup folder of the same staged run, so it must be used up before
  // Discard removes the run folder.
  InstallJournal journal(staged.backup_folder);
  ASSERT_TRUE(CopyFolder(staged.staging_folder, t.install, true, journal));
  staged.Discard();
  EXPECT_EQ(ReadFile(t.install + "/a.txt"), "verified");
}

TEST(UpdaterInstall, StagingFolderIsPrivate) {
  Tree t;
  t.AddUpdateFile("sub/a.txt", "x");
  t.WriteDescription();
  StagedUpdate staged;
  QString error;
  ASSERT_TRUE(StageUpdate(t.update, QFileInfo(t.install).canonicalFilePath(), {}, &staged, &error));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(staged.run_folder).constData(), &st), 0);
  // Only the owner may enter, so no other ordinary user can exchange a file after its digest was
  // checked. The mask cuts off the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Sha256sum(staged.staging_folder + "/sub/a.txt"), t.listed["sub/a.txt"]);
  staged.Discard();
  EXPECT_FALSE(QFileInfo::exists(staged.run_folder));
}

TEST(UpdaterPlugins, WindowsKeysFollowThePluginIdentifierForm) {
  const BrowserPluginKeys keys =
      BrowserPluginRegistryKeys("SOFTWARE\\WOW6432Node\\MozillaPlugins", "C:\\Suite", "morrow.com", "npGridwright");
  // The slash after the domain is part of the key's name: in the registry only the backslash
  // separates keys.
  EXPECT_EQ(keys.plugin_key, "SOFTWARE\\WOW6432Node\\MozillaPlugins\\@morrow.com/npGridwright");
  EXPECT_EQ(keys.path_value, "C:\\Suite\\npGridwright.dll");
  EXPECT_EQ(keys.mime_key, "SOFTWARE\\WOW6432Node\\MozillaPlugins\\@morrow.com/npGridwright\\MimeTypes\\application/npGridwright");
}

// Plug-in links that cannot be written: each failure is logged, the update
// says so instead of "success", and the exit status tells it apart from both
// a full success and a refused update (the files are installed).
TEST(UpdaterPlugins, ALinkThatCannotBeWrittenIsLoggedAndReported) {
  struct Row {
    const char* name;
    // How many of the five plug-ins cannot be linked: all when the folder cannot be made, one when
    // a single name is taken.
    int unregistered;
  };
  for (const Row& row : {Row{"no folder", 5}, Row{"one blocked", 1}}) {
    SCOPED_TRACE(row.name);
    Tree t;
    const QString uid = PrepareRestart(t);
    t.AddUpdateFile("a.txt", "new a");
    t.WriteDescription();
    UpdaterSettings settings = t.Settings();
    if (row.unregistered == 5) {
      // Below a regular file: the folder cannot be made, not even by root.
      WriteFile(t.root.path() + "/plain", "a file");
      settings.plugin_folder = t.root.path() + "/plain/plugins";
    } else {
      // A folder with content where one link goes: it cannot be replaced.
      WriteFile(settings.plugin_folder + "/npGridwright.so/keep", "x");
    }

    // A result of its own: the new files are in place, so this is no refusal, but the work is not
    // complete either.
    EXPECT_EQ(RunUpdate(settings, {t.install}), 2);

    EXPECT_EQ(ReadFile(t.install + "/a.txt"), "new a");
    // Failed plug-in links do not hold back the restart; the user still gets the new program.
    EXPECT_EQ(WaitForFile(t.Note("Corvid")).trimmed(), uid.toUtf8());
    const QStringList texts = t.LogTexts();
    EXPECT_EQ(texts.filter(QRegularExpression("^Registering np[A-Za-z]+ failed: .+")).size(), row.unregistered)
        << texts.join('\n').toStdString();
    EXPECT_TRUE(InOrder(texts, {"Copy success", "Updating registries...",
                                QString("Updating registries failed: %1 of 5 plug-ins not registered").arg(row.unregistered),
                                "Main program restarted.",
                                "Updating done, but the browser plug-ins are not all registered"}));
    EXPECT_FALSE(Contains(texts, "Updating registries success"));
    EXPECT_FALSE(Contains(texts, "Updating success"));
    if (row.unregistered == 1) {
      // The text ends in the system's message for a rename onto a folder. The other four links
      // must be made all the same, so one failure does not end the loop.
      EXPECT_TRUE(Contains(texts, "Registering npGridwright failed: cannot replace " + settings.plugin_folder +
                                      "/npGridwright.so: Is a directory"))
          << texts.join('\n').toStdString();
      EXPECT_TRUE(QFileInfo(settings.plugin_folder + "/npVellumReader.so").isSymLink());
      // Four links and the blocking folder make five, so no temporary link was left behind.
      // QDir::System is needed because Qt lists links with a missing target only with it.
      EXPECT_EQ(QDir(settings.plugin_folder).entryList(QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::AllEntries).size(), 5);
    }
  }
}

// Two leftovers of killed runs: aaaaaa has an empty backup folder and can go, while bbbbbb holds a
// replaced file that may be the last copy of it, so it is kept and named in the log.
TEST(UpdaterInstall, EarlierKilledRunsAreClearedUnlessTheyHoldReplacedFiles) {
  Tree t;
  WriteFile(t.install + "/.update-run-aaaaaa/staging/big.bin", "half staged");
  QDir().mkpath(t.install + "/.update-run-aaaaaa/backup");
  WriteFile(t.install + "/.update-run-bbbbbb/backup/0", "an old file");
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  ASSERT_EQ(RunUpdate(t.Settings(), {t.install}), 0);
  EXPECT_FALSE(QFileInfo::exists(t.install + "/.update-run-aaaaaa"));
  EXPECT_EQ(ReadFile(t.install + "/.update-run-bbbbbb/backup/0"), "an old file");
  EXPECT_TRUE(Contains(t.LogTexts(), "An earlier run left replaced files in " + t.install + "/.update-run-bbbbbb"));
}

TEST(UpdaterRun, SecondRunOnTheSameInstallationIsRefused) {
  Tree t;
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  // The lock is taken on the installation folder itself. flock ties it to this open file
  // description, so it also shuts out a second open in the same process, which an ordinary fcntl
  // lock would not.
  const int held = ::open(QFile::encodeName(t.install).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The other updater: a lock on another open file description.
  EXPECT_EQ(RunUpdate(t.Settings(), {t.install}), 1);
  ::close(held);
  // The refusal must come at once and without effect: a run that waited for the lock would hang
  // here, since the test releases it only afterwards.
  EXPECT_FALSE(QFileInfo::exists(t.install + "/a.txt"));
  EXPECT_TRUE(Contains(t.LogTexts(), "Updating failed"));
}
