// The update flow against a loopback HTTPS server with a test CA.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "app/browser/update/zor_update_flow.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Checks the condition before the deadline, so a condition that already holds passes even when the
// time is up. The network and the flow run on this thread's event loop, so the wait has to process
// events; a plain sleep would leave them standing still.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// An invalid QVariant removes the key, which is how the tests return to an unset value. The sync
// writes the change out before returning, so that a reader that opens the settings afterwards
// finds it.
void SetSetting(const QString& key, const QVariant& value) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
  if (value.isValid())
    settings.setValue(key, value);
  else
    settings.remove(key);
  settings.sync();
}

// Stands in for the browser window. It shows nothing, keeps the texts in the order they arrive,
// and answers the upgrade question with answerYes, so that a test can decline by clearing that
// flag before the check.
class FakeHost : public IZOR_UpdateHost {
 public:
  QWidget* UpdateWindow() override { return nullptr; }
  void SetUpdateControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
  void ShowUpdateProgress(const QString& text, int, int, int) override { progress.append(text); }
  void HideUpdateProgress() override {}
  QString CurrentPageUrl() override { return QStringLiteral("https://zor.example/page"); }
  void CloseForUpdate() override { closed = true; }
  void Inform(const QString& text) override { informed.append(text); }
  bool AskYes(const QString& text) override {
    asked.append(text);
    return answerYes;
  }
  QStringList informed, asked, progress;
  bool controlsEnabled = true, closed = false, answerYes = true;
};

// Notes the command line instead of running it, joined with blanks as "program argument argument".
// With succeed cleared it reports a failure with an error text, as a launcher would for a program
// that may not be run.
class RecordingLauncher : public UpdaterLauncher {
 public:
  bool Start(const QString& program, const QStringList& arguments, QString* error) override {
    started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    // Reading the setting here, inside the start, is what proves the order: the value is filled
    // only if the flow stored the page address before it called the launcher.
    lastUrlAtStart = QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).value(QStringLiteral("last_url")).toString();
    if (!succeed && error) *error = QStringLiteral("permission denied");
    return succeed;
  }
  QStringList started;
  QString lastUrlAtStart;
  bool succeed = true;
};

// One file of a served update. The tests fill it by position, so the order of the fields matters:
// {"a.bin", "a", true, true} is a record with a sha256 that is wrong. The three flags change the
// description only; the served bytes stay the same.
struct Listed {
  QString path;
  QByteArray bytes;
  bool withSha = true;
  bool badSha = false;
  bool upperMd5 = false;
};

QString Hex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

class UpdateFlowTest : public ::testing::Test {
 protected:
  // Points the settings and the flow at the loopback server and at folders below a temporary one.
  // The program folder is created because an update needs one it can write; the update folder is
  // left out, so that its existence later shows that something was written. The two removed
  // settings could otherwise carry over from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(GetTestCertificates().ok) << GetTestCertificates().error.toStdString();
    server = std::make_unique<TestHttpServer>(GetTestCertificates().good, GetTestCertificates().key);
    SetSetting(QStringLiteral("server"), QStringLiteral("https://127.0.0.1:%1").arg(server->Port()));
    SetSetting(QStringLiteral("disable_auto_update"), QVariant());
    SetSetting(QStringLiteral("last_url"), QVariant());
    programFolder = dir.path() + QStringLiteral("/program");
    QDir().mkpath(programFolder);
    updateFolder = dir.path() + QStringLiteral("/data/update");
    flow.SetProgramFolder(programFolder);
    flow.SetRunningVersion(QStringLiteral("1.0.0.1"));
    flow.SetUpdateFolder(updateFolder);
    flow.SetLauncher(&launcher);
    flow.SetPublicKeyPem(QByteArray());
    // The updater is a shell script that writes its arguments, one on a line, to a file in the
    // temporary folder. A test that really starts it can read back what it was given.
    updater = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(dir.path()) + "/updater-args'\n";
  }
  void TearDown() override { SetSetting(QStringLiteral("server"), QVariant()); }

  QByteArray Describe(const QList<Listed>& files, const char* version = "2.0.0.0") {
    QByteArray xml = QByteArray("<?xml version=\"1.0\"?><update><app><version>") + version +
                     "</version></app><files>";
    for (const Listed& f : files) {
      xml += "<file path=\"" + f.path.toUtf8() + "\" version=\"20261219120000\" size=\"" +
             QByteArray::number(f.bytes.size()) + "\"";
      QString md5 = Hex(f.bytes, QCryptographicHash::Md5);
      xml += " md5=\"" + (f.upperMd5 ? md5.toUpper() : md5).toLatin1() + "\"";
      if (f.withSha) {
        // The extra "x" goes into the digest only. Size and md5 still fit the served bytes, so a
        // refusal can come from nothing but the sha256.
        const QString sha = Hex(f.badSha ? f.bytes + "x" : f.bytes, QCryptographicHash::Sha256);
        xml += " sha256=\"" + sha.toLatin1() + "\"";
      }
      xml += "/>";
    }
    return xml + "</files></update>";
  }
  // The files given here may differ from those in the description: an empty list serves the
  // description alone, and the listed files then have no route from this call.
  void Serve(const QByteArray& folder, const QByteArray& xml, const QList<Listed>& files) {
    server->SetRoute(folder + "/update.xml", Body(xml));
    for (const Listed& f : files) server->SetRoute(folder + "/" + f.path.toUtf8(), Body(f.bytes));
  }
  static TestRoute Body(const QByteArray& bytes) {
    TestRoute route;
    route.body = bytes;
    return route;
  }
  // Runs a check to its end: a message, or the window closed for the updater.
  void Check(bool silent = false) {
    // The counts are taken before the start, so that a message or question left by an earlier
    // check in the same test does not end this wait.
    const int informed = host.informed.size(), asked = host.asked.size();
    flow.CheckForUpdate(silent);
    // A question counts as an end too, because declining it brings neither a message nor a closed
    // window. A silent check may show nothing at all, so there it is enough that the flow is idle.
    WaitUntil([&] {
      return !flow.Busy() && (host.informed.size() > informed || host.asked.size() > asked || host.closed || silent);
    }, 60000);
    WaitUntil([&] { return !flow.Busy(); }, 60000);
  }
  // Leaves out the description and its signature, so an empty list means that no listed file was
  // asked for. The server keeps its requests over several checks in one test; a test that wants
  // the later ones must skip those before.
  QStringList FileRequests() const {
    QStringList paths;
    for (const TestRequest& r : server->Requests())
      if (!r.target.endsWith("update.xml") && !r.target.endsWith(".sig")) paths.append(QString::fromLatin1(r.target));
    return paths;
  }
  QString LastMessage() const { return host.informed.isEmpty() ? QString() : host.informed.last(); }

  // The order of these members matters, since they are destroyed from the last to the first: the
  // flow goes before the host and the launcher it points to, and the trust in the test CA outlasts
  // both the server and the flow.
  TrustTestCa trust;
  QTemporaryDir dir;
  std::unique_ptr<TestHttpServer> server;
  FakeHost host;
  RecordingLauncher launcher;
  ZORUpdateFlow flow{&host};
  QString programFolder, updateFolder;
  QByteArray updater;
};

}  // namespace

TEST_F(UpdateFlowTest, ACompleteVerifiedSetStartsTheUpdaterWithTheProgramFolderThenCloses) {
  const QList<Listed> files = {{QStringLiteral("update"), updater}, {QStringLiteral("lib/libx.so"), "library"}};
  Serve("/qix/static/app", Describe(files), files);
  // The real launcher takes the place of the recording one here, so the script is run as a process
  // and its output file can be checked.
  UpdaterLauncher real;
  flow.SetLauncher(&real);
  Check();
  EXPECT_TRUE(host.informed.isEmpty()) << host.informed.join(QLatin1Char('|')).toStdString();
  ASSERT_EQ(host.asked.size(), 1);
  EXPECT_EQ(host.asked.first(),
            QStringLiteral("Found new version 2.0.0.0 while current version is 1.0.0.1, will you upgrade?"));
  EXPECT_TRUE(host.closed);
  EXPECT_TRUE(host.controlsEnabled);
  EXPECT_TRUE(host.progress.contains(QStringLiteral("Paring update.xml ......")));
  // The total is the sum of the listed sizes: the script plus the 7 bytes of "library".
  EXPECT_TRUE(host.progress.contains(QStringLiteral("Downloading new version files ...... totally 2 files, %1 bytes")
                                         .arg(updater.size() + 7)));
  EXPECT_TRUE(host.progress.contains(QStringLiteral("File lib/libx.so download complete")));
  EXPECT_EQ(QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).value(QStringLiteral("last_url")).toString(),
            QStringLiteral("https://zor.example/page"));
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(dir.path() + QStringLiteral("/updater-args")); }));
  QFile args(dir.path() + QStringLiteral("/updater-args"));
  // The shell creates the output file before printf fills it, so existence alone is too early to
  // read. QFileInfo is made anew in each round because it caches the size.
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(args).size() > 0; }));
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  // One line means exactly one argument: the program folder, with no program to restart after it.
  EXPECT_EQ(args.readAll(), QFile::encodeName(programFolder) + "\n");
  // The listed version serves as the file's time: 20261219120000 becomes 2026-12-19 12:00:00 local
  // time.
  EXPECT_EQ(QFileInfo(updateFolder + QStringLiteral("/lib/libx.so")).lastModified(),
            QDateTime::fromString(QStringLiteral("20261219120000"), QStringLiteral("yyyyMMddHHmmss")));
}

TEST_F(UpdateFlowTest, AFailedUpdaterStartLeavesTheWindowOpenWithAMessageAndLastUrlWasStoredFirst) {
  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  Serve("/qix/static/app", Describe(files), files);
  launcher.succeed = false;
  Check();
  ASSERT_EQ(launcher.started.size(), 1);
  EXPECT_EQ(launcher.started.first(), updateFolder + QStringLiteral("/update ") + programFolder);
  // The address was in the settings when the start was tried, although that start failed.
  EXPECT_EQ(launcher.lastUrlAtStart, QStringLiteral("https://zor.example/page"));
  EXPECT_FALSE(host.closed);
  EXPECT_TRUE(LastMessage().contains(QStringLiteral("could not be started"))) << LastMessage().toStdString();
}

TEST_F(UpdateFlowTest, AClientOtherThanTheMainClientNamesItselfAsTheProgramToRestart) {
  // The main client leaves the updater's default.
  EXPECT_TRUE(flow.RestartProgram().isEmpty());
  CRF_App* app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  // The application object is shared by the whole test process, so the name is put back below.
  // Only EXPECT checks stand between the change and the reset; an ASSERT there could return early
  // and leave the wrong name for later tests.
  const QString saved = app->settingsApplication;
  app->settingsApplication = QStringLiteral("Pallas");
  {
    ZORUpdateFlow pallas(&host);
    EXPECT_EQ(pallas.RestartProgram(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  }
  app->settingsApplication = saved;

  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  Serve("/qix/static/app", Describe(files), files);
  // From here the fixture's own flow is used, which was made under the original name and therefore
  // gets the program by hand. It must arrive as the second argument, after the program folder.
  flow.SetRestartProgram(QStringLiteral("Pallas"));
  Check();
  ASSERT_EQ(launcher.started.size(), 1);
  EXPECT_EQ(launcher.started.first(),
            updateFolder + QStringLiteral("/update ") + programFolder + QStringLiteral(" Pallas"));
  EXPECT_TRUE(host.closed);
}

TEST_F(UpdateFlowTest, APlainHttpServerOrACertificateErrorStopsTheCheck) {
  TestHttpServer plain;
  SetSetting(QStringLiteral("server"), QStringLiteral("http://127.0.0.1:%1").arg(plain.Port()));
  Check();
  // No request reached the server: the address was refused for its scheme before anything was
  // sent.
  EXPECT_TRUE(plain.Requests().isEmpty());
  EXPECT_TRUE(LastMessage().contains(QStringLiteral("HTTPS"))) << LastMessage().toStdString();

  // A certificate of a CA the client does not trust.
  TestHttpServer selfSigned(GetTestCertificates().selfSigned, GetTestCertificates().key);
  // The description is served properly, so the certificate is the one thing left that can stop
  // this check.
  selfSigned.SetRoute("/qix/static/app/update.xml", Body(Describe({})));
  SetSetting(QStringLiteral("server"), QStringLiteral("https://127.0.0.1:%1").arg(selfSigned.Port()));
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("The server's certificate could not be verified; the update check stopped."));
  EXPECT_TRUE(launcher.started.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(updateFolder));
}

TEST_F(UpdateFlowTest, ARecordWithoutSha256IsRefusedAndNothingIsWrittenOrStarted) {
  // The third value leaves the sha256 out of a.bin. The record of the updater is complete, yet it
  // is not requested either: one refused record stops the whole set before the first download.
  const QList<Listed> files = {{QStringLiteral("update"), updater}, {QStringLiteral("a.bin"), "a", false}};
  Serve("/qix/static/app", Describe(files), files);
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("File a.bin refused: no sha256"));
  EXPECT_TRUE(FileRequests().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(updateFolder));
  EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(UpdateFlowTest, AFileWhoseDigestDiffersIsDamagedAndNotKeptAndAnUpperCaseMd5Matches) {
  // By position, the updater has a right sha256 and an md5 in upper case, while a.bin has a sha256
  // over other bytes. The good file stays in the update folder after the failed run, but the
  // updater is not started.
  const QList<Listed> files = {{QStringLiteral("update"), updater, true, false, true},
                               {QStringLiteral("a.bin"), "a", true, true}};
  Serve("/qix/static/app", Describe(files), files);
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("File a.bin download incomplete or damaged"));
  EXPECT_FALSE(QFileInfo::exists(updateFolder + QStringLiteral("/a.bin")));
  EXPECT_TRUE(QFileInfo::exists(updateFolder + QStringLiteral("/update")));  // upper-case md5 matched
  EXPECT_TRUE(launcher.started.isEmpty());
  EXPECT_FALSE(host.closed);
}

TEST_F(UpdateFlowTest, PathsLeavingTheUpdateFolderAreRefusedAndNothingIsWritten) {
  QList<Listed> files = {{QStringLiteral("update"), updater}};
  // One path for each way out or odd form: a parent step, an absolute path, a backslash, a colon
  // as in a drive name, and an empty part.
  for (const char* bad : {"../x", "/abs", "a\\b", "c:x", "a//b"}) files.append({QString::fromLatin1(bad), "evil"});
  Serve("/qix/static/app", Describe(files), {});
  Check();
  for (const char* bad : {"../x", "/abs", "a\\b", "c:x", "a//b"})
    EXPECT_TRUE(LastMessage().contains(QStringLiteral("File %1 refused: ").arg(QString::fromLatin1(bad))));
  // The five refusals come in one message with a line break between them, hence four breaks. The
  // well-formed record of the updater adds no line.
  EXPECT_EQ(LastMessage().count(QStringLiteral("\r\n")), 4);
  // This is where "../x" would land, one level above the update folder.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/data/x")));
  EXPECT_FALSE(QFileInfo::exists(updateFolder));
  EXPECT_TRUE(FileRequests().isEmpty());
}

TEST_F(UpdateFlowTest, ADescriptionThatDoesNotListTheUpdaterStartsNothing) {
  // A stale updater lying in the folder is not run.
  ASSERT_TRUE(WriteUpdateFile(updateFolder + QStringLiteral("/update"), updater, QString()));
  const QList<Listed> files = {{QStringLiteral("a.bin"), "a"}};
  Serve("/qix/static/app", Describe(files), files);
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("The update does not list the updater update; nothing was started."));
  EXPECT_TRUE(launcher.started.isEmpty());
  EXPECT_TRUE(FileRequests().isEmpty());
}

TEST_F(UpdateFlowTest, WithAKeyTheSignatureMustVerifyBeforeAnythingIsWritten) {
  VL_REQUIRE_TOOL("openssl");
  // Runs openssl in the temporary folder, so the plain file names in the arguments refer to files
  // there. It holds only if the tool ends within a minute with exit code 0.
  auto run = [&](const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
  };
  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  const QByteArray xml = Describe(files);
  // The signature covers bytes, not the meaning of the XML, so the signed file must hold exactly
  // what the server sends. Closing it flushes the bytes before openssl reads them.
  QFile out(dir.path() + QStringLiteral("/update.xml"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(xml);
  out.close();
  ASSERT_TRUE(run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "key.pem"}));
  ASSERT_TRUE(run({"pkey", "-in", "key.pem", "-pubout", "-out", "pub.pem"}));
  ASSERT_TRUE(run({"dgst", "-sha256", "-sign", "key.pem", "-out", "update.xml.sig", "update.xml"}));
  QFile pub(dir.path() + QStringLiteral("/pub.pem")), sig(dir.path() + QStringLiteral("/update.xml.sig"));
  ASSERT_TRUE(pub.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly));
  flow.SetPublicKeyPem(pub.readAll());
  Serve("/qix/static/app", xml, files);

  Check();  // no signature served
  EXPECT_EQ(LastMessage(), QStringLiteral("The update description does not carry a valid signature; nothing was downloaded."));
  EXPECT_FALSE(QFileInfo::exists(updateFolder));

  server->SetRoute("/qix/static/app/update.xml.sig", Body("broken"));
  Check();
  EXPECT_FALSE(QFileInfo::exists(updateFolder));
  EXPECT_TRUE(launcher.started.isEmpty());

  // The same flow, key and description now pass, which shows that the two refusals before came
  // from the signature. The single start is counted over the three checks together.
  server->SetRoute("/qix/static/app/update.xml.sig", Body(sig.readAll()));
  Check();
  EXPECT_EQ(launcher.started.size(), 1);
  EXPECT_TRUE(host.closed);
}

TEST_F(UpdateFlowTest, ErrorsShowTogetherAndASecondRunDownloadsOnlyTheMissingFiles) {
  const QList<Listed> files = {{QStringLiteral("a.bin"), "a"}, {QStringLiteral("b.bin"), "b"},
                               {QStringLiteral("update"), updater}};
  // Only a.bin gets a route; b.bin and the updater are listed but cannot be fetched. The run goes
  // on after the first failure and reports both in the order of the list.
  server->SetRoute("/qix/static/app/update.xml", Body(Describe(files)));
  server->SetRoute("/qix/static/app/a.bin", Body("a"));
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("File b.bin download failed\r\nFile update download failed"));
  EXPECT_TRUE(launcher.started.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(updateFolder + QStringLiteral("/a.bin")));

  Serve("/qix/static/app", Describe(files), files);
  // Requests pile up over both runs, so the count taken here cuts off the first. In the second run
  // a.bin is already on disk and is not asked for again.
  const int before = FileRequests().size();
  Check();
  const QStringList second = FileRequests().mid(before);
  EXPECT_EQ(second, (QStringList{QStringLiteral("/qix/static/app/b.bin"), QStringLiteral("/qix/static/app/update")}));
  EXPECT_EQ(launcher.started.size(), 1);
}

TEST_F(UpdateFlowTest, TheDescriptionComesFromTheSecondFolderWhenTheFirstFails) {
  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  // Nothing is served below /qix/static/app, so the first try fails. The files must then come from
  // the folder that delivered the description, as the last check shows.
  Serve("/static/app", Describe(files), files);
  Check();
  EXPECT_EQ(launcher.started.size(), 1);
  EXPECT_TRUE(FileRequests().contains(QStringLiteral("/static/app/update")));
}

TEST_F(UpdateFlowTest, TheCheckTextsAndTheAutomaticSwitch) {
  Check();  // nothing served at either folder
  EXPECT_EQ(LastMessage(), QStringLiteral("Read version upgrade information failed!"));

  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  // The listed version equals the running one, and an upgrade needs a higher one.
  Serve("/qix/static/app", Describe(files, "1.0.0.1"), files);
  Check();
  EXPECT_EQ(LastMessage(), QStringLiteral("There is no upgradable version."));

  // "disable_auto_update" skips the silent check only.
  SetSetting(QStringLiteral("disable_auto_update"), 1);
  const int requests = server->Requests().size();
  Check(true);
  EXPECT_EQ(server->Requests().size(), requests);
  Check(false);
  EXPECT_GT(server->Requests().size(), requests);

  // Declining the question downloads nothing.
  Serve("/qix/static/app", Describe(files), files);
  host.answerYes = false;
  Check();
  // A declined question leaves nothing to wait for, so the event loop runs another 300 ms to give
  // a download that was wrongly begun time to reach the server.
  QDeadlineTimer settle(300);
  WaitUntil([&] { return settle.hasExpired(); });
  EXPECT_TRUE(FileRequests().isEmpty());
}

TEST_F(UpdateFlowTest, AProgramFolderTheUserCannotWriteDownloadsNothing) {
  const QList<Listed> files = {{QStringLiteral("update"), updater}};
  Serve("/qix/static/app", Describe(files), files);
  // A folder the user cannot write (made impossible for any user, root too).
  flow.SetProgramFolder(dir.path() + QStringLiteral("/missing/program"));
  Check();
  EXPECT_TRUE(LastMessage().contains(QStringLiteral("updates come from the system's package manager")));
  EXPECT_TRUE(FileRequests().isEmpty());
  EXPECT_TRUE(launcher.started.isEmpty());
}
