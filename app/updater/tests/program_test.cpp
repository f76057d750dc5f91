// The built `update` program, started as a process on a temporary
// installation tree, unelevated.
#include "updater_test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <random>
#include <sys/wait.h>

using namespace updater_test;

namespace {

// As root, the program runs as nobody on a tree that nobody owns: the run
// is unelevated either way.
QStringList Unelevated(Tree& t, const QStringList& args) {
  if (::geteuid() != 0) return QStringList{UPDATER_PROGRAM} + args;
  Shell("chown -R 65534:65534 " + Quote(t.root.path()));
  ::chmod(QFile::encodeName(t.root.path()).constData(), 0755);
  return QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", UPDATER_PROGRAM} + args;
}

void InstallUpdaterProgram(Tree& t) {
  QFile::remove(t.update + "/update");
  ASSERT_TRUE(QFile::copy(UPDATER_PROGRAM, t.update + "/update"));
  QFile::setPermissions(t.update + "/update", kExecutable);
}

QStringList Updater(Tree& t, const QStringList& args) {
  QStringList command = Unelevated(t, args);
  // Run the copy inside the update folder, as the client does.
  command.replaceInStrings(UPDATER_PROGRAM, t.update + "/update");
  return command;
}

// Whether the user the program runs as may create the built-in plug-in
// folder's links: asked of the shell as that user.
bool PluginFolderWritable(Tree& t) {
  QStringList command = Unelevated(t, {});
  command.removeLast();  // the program
  std::string line;
  for (const QString& part : command) line += Quote(part) + ' ';
  line += "sh -c " + Quote(QStringLiteral("d=%1; while [ ! -e \"$d\" ]; do d=$(dirname \"$d\"); done; "
                                          "test -w \"$d\" && echo yes")
                               .arg(QString::fromStdString(Quote(UPDATER_PLUGIN_DIR))));
  return Shell(line).find("yes") != std::string::npos;
}

}  // namespace

TEST(UpdaterProgram, EndToEndUnelevated) {
  if (::geteuid() == 0) VL_REQUIRE_TOOL("setpriv");
  Tree t;
  InstallUpdaterProgram(t);
  WriteFile(t.install + "/a.txt", "old");
  t.AddUpdateFile("a.txt", "new a");
  t.AddUpdateFile("lib/libx.so", QByteArray(300000, 'x'));
  t.WriteDescription();
  const QStringList command = Updater(t, {".."});
  // Unelevated, the system's plug-in folder is usually not the user's to write.
  const bool registers = PluginFolderWritable(t);

  QProcess p;
  p.start(command.first(), command.mid(1));
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), registers ? 0 : 2) << p.readAllStandardError().toStdString();
  EXPECT_EQ(Sha256sum(t.install + "/a.txt"), t.listed["a.txt"]);
  EXPECT_EQ(Sha256sum(t.install + "/lib/libx.so"), t.listed["lib/libx.so"]);
  const QStringList texts = t.LogTexts();
  EXPECT_TRUE(Contains(texts, "Params parsed: update_path=" + t.update + ", target_path=" + t.install));
  EXPECT_TRUE(Contains(texts, "Copy success"));
  EXPECT_TRUE(Contains(texts, "Main program restarted.")) << texts.join('\n').toStdString();
  EXPECT_EQ(texts.last(), registers ? QString("Updating success")
                                    : QString("Updating done, but the browser plug-ins are not all registered"));
  EXPECT_EQ(Contains(texts, "Updating registries success"), registers);
  EXPECT_EQ(texts.filter(QRegularExpression("^Registering np[A-Za-z]+ failed: ")).size(), registers ? 0 : 5);
  const QByteArray expected_uid = ::geteuid() == 0 ? "65534" : QByteArray::number(::getuid());
  EXPECT_EQ(WaitForFile(t.Note("Corvid")).trimmed(), expected_uid);
}

TEST(UpdaterProgram, NoArgumentExitsMinusOneAndChangesNothing) {
  Tree t;
  InstallUpdaterProgram(t);
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  QProcess p;
  p.start(t.update + "/update", QStringList());
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 255);
  EXPECT_FALSE(QFileInfo::exists(t.install + "/a.txt"));
}

// SIGKILL at any moment: each installed file is the old one or the new one.
TEST(UpdaterProgram, KilledMidwayLeavesEveryFileOldOrNew) {
  std::mt19937 random(162);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Tree t;
    InstallUpdaterProgram(t);
    std::map<QString, QString> old_sha;
    for (const QString& name : {QString("a.txt"), QString("big.bin"), QString("z/zz.bin")}) {
      WriteFile(t.install + '/' + name, "old " + name.toUtf8());
      old_sha[name] = Sha256sum(t.install + '/' + name);
    }
    t.AddUpdateFile("a.txt", "new a");
    t.AddUpdateFile("big.bin", QByteArray(96 << 20, 'n'));
    t.AddUpdateFile("z/zz.bin", QByteArray(8 << 20, 'z'));
    t.WriteDescription();

    const pid_t pid = ::fork();
    if (pid == 0) {
      const QByteArray program = QFile::encodeName(t.update + "/update");
      const QByteArray target = QFile::encodeName(t.install);
      ::execl(program.constData(), "update", target.constData(), nullptr);
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    QThread::msleep(std::uniform_int_distribution<int>(5, 400)(random));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    for (const auto& [name, old] : old_sha) {
      const QString now = Sha256sum(t.install + '/' + name);
      EXPECT_TRUE(now == old || now == t.listed[name]) << name.toStdString() << " is neither old nor new";
    }
  }
}

// A target the updater cannot write: refused, exit 1, nothing stopped or copied.
TEST(UpdaterProgram, UnwritableTargetIsRefusedBeforeAnythingIsStopped) {
  const bool root = ::geteuid() == 0;
  if (root) VL_REQUIRE_TOOL("setpriv");
  Tree t;
  InstallUpdaterProgram(t);
  t.AddUpdateFile("a.txt", "new");
  t.WriteDescription();
  WriteFile(t.install + "/Quillpad", ReadFile("/bin/sleep"), kExecutable);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(QFile::encodeName(t.install + "/Quillpad").constData(), "Quillpad", "30", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitUntilRunning(child, t.install + "/Quillpad"));
  // As root the tree stays root's and the updater runs as nobody; otherwise
  // the installation folder is made read-only.
  ::chmod(QFile::encodeName(t.root.path()).constData(), 0755);
  ::chmod(QFile::encodeName(t.install).constData(), 0555);
  QStringList command{t.update + "/update", t.install};
  if (root) command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"} + command;
  QProcess p;
  p.start(command.first(), command.mid(1));
  ASSERT_TRUE(p.waitForFinished(30000));
  ::chmod(QFile::encodeName(t.install).constData(), 0755);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_FALSE(QFileInfo::exists(t.install + "/a.txt"));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "a process was stopped";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}
