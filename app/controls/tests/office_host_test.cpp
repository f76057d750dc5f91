// The office hosts: the automation host over a fake automation server (the
// calls it issues, the single retry, finding and embedding the document
// window, what closing and quitting do), and the outside-editor host with a
// fake office program script (its command line, its own process group) and
// with LibreOffice itself.
#include "app/controls/rf_automation_office_host.h"
#include "app/controls/rf_external_office_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/office_fakes.h"
#include "app/controls/zavirozov.h"
#include "reader/framework/app/rf_environment.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A file that cannot be opened reads the same as an empty one, so the polling tests below can call
// this before the script has made its files.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AutomationHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    container.setLayout(new QHBoxLayout);
    // The host owns the automation object, which is given the address of the fixture's office. A
    // test can therefore set up failures and read the recorded calls after ownership has moved.
    host = std::make_unique<RF_AutomationOfficeHost>(std::make_unique<FakeAutomation>(&office), &container);
  }
  // Uses EXPECT rather than ASSERT because an ASSERT can only return from a void function. The
  // QFile closes on return, so the contents are on disk before the host opens the path.
  QString Document(const QString& name, const QByteArray& contents = "saved") const {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
  }

  // Members are destroyed in reverse order, so the host goes first, while the office and the
  // container it was given still exist. Keep host declared last.
  QTemporaryDir dir;
  FakeOffice office;
  QWidget container;
  std::unique_ptr<RF_AutomationOfficeHost> host;
};

// The call list is compared whole, so the order counts as much as the calls: the program is hidden
// before the document opens and shown again only after its window is embedded and the ribbon is
// gone. Of the seven Open arguments, the third is the read-only flag given to open, and the two
// empty places are the fifth and sixth.
TEST_F(AutomationHostTest, WordOpensWithTheSevenArgumentsAndEmbedsItsActiveWindow) {
  const QString path = Document("report.docx");
  office.activeWindowHwnd = 4711;
  ASSERT_TRUE(host->open(path, RF_OfficeKind::Word, true));
  EXPECT_EQ(office.calls, QStringList({"create Word.Application launched=1", "Word Visible=false", "Word sub Documents",
                                       "Documents Open(" + path + ",false,true,false,,,false)", "Word sub ActiveWindow",
                                       "embed 4711", "Word sub CommandBars", "CommandBars ExecuteMso(HideRibbon)",
                                       "Word Visible=true"}));
  ASSERT_NE(host->widget(), nullptr);
  EXPECT_EQ(host->widget()->parentWidget(), &container);
  // Index 0 means the embedded widget was put into the container's layout; indexOf would give -1
  // for a widget that merely has the container as its parent.
  EXPECT_EQ(container.layout()->indexOf(host->widget()), 0);

  // Drops the calls made by open, so that the next comparison covers save and print alone. Both
  // fetch ActiveDocument anew instead of keeping the object from the open.
  office.calls.clear();
  EXPECT_TRUE(host->save());
  host->print();
  EXPECT_EQ(office.calls, QStringList({"Word sub ActiveDocument", "ActiveDocument Save()", "Word sub ActiveDocument",
                                       "ActiveDocument PrintOut(true,1)"}));
}

TEST_F(AutomationHostTest, PowerPointMinimisesItsRibbonAndIsFoundByTitle) {
  const QString path = Document("slides.pptx");
  // Window 1 has no title, window 2 differs in case, and windows 3 and 4 both hold the file name.
  // The first match in list order wins, hence "embed 3" below.
  office.windows = {{1, QString()}, {2, QStringLiteral("SLIDES.pptx - PowerPoint")},
                    {3, QStringLiteral("slides.pptx - PowerPoint")}, {4, QStringLiteral("slides.pptx")}};
  ASSERT_TRUE(host->open(path, RF_OfficeKind::PowerPoint, false));
  // Unlike Word, PowerPoint gets a ribbon command before its document opens as well as after
  // embedding. ActiveWindow is still asked for, but the embedded handle is the one found by title.
  EXPECT_EQ(office.calls, QStringList({"create PowerPoint.Application launched=1", "PowerPoint Visible=false",
                                       "PowerPoint sub CommandBars", "CommandBars ExecuteMso(MinimizeRibbon)",
                                       "PowerPoint sub Presentations", "Presentations Open(" + path + ",false)",
                                       "PowerPoint sub ActiveWindow", "embed 3", "PowerPoint sub CommandBars",
                                       "CommandBars ExecuteMso(HideRibbon)", "PowerPoint Visible=true"}));
  EXPECT_NE(host->widget(), nullptr);
}

// Failing to find the window is not a failed open: the document stays open in the program's own
// window, with no widget here, and can still be saved.
TEST_F(AutomationHostTest, APowerPointWindowWithoutTheFileNameOpensUnembedded) {
  office.windows = {{7, QStringLiteral("Presentation1 - PowerPoint")}, {8, QStringLiteral("Inbox - Mail")}};
  ASSERT_TRUE(host->open(Document("slides.pptx"), RF_OfficeKind::PowerPoint, false));
  EXPECT_EQ(office.embedded, 0);
  EXPECT_EQ(host->widget(), nullptr);
  EXPECT_TRUE(host->save());
}

TEST(FindWindowByTitle, FirstTitledWindowHoldingTheTextWithinItsFirst259Characters) {
  // 255 filler characters and the 6 of "a.pptx" make 261, so the first 259 end in "a.pp" and
  // window 2 does not match. Window 3 fails on case, which leaves window 4 ahead of window 5.
  const QString tail = QString(255, QLatin1Char('x'));
  const QList<RF_OfficeWindow> windows = {{1, QString()}, {2, tail + QStringLiteral("a.pptx")},
                                          {3, QStringLiteral("A.PPTX")}, {4, QStringLiteral("[a.pptx]")},
                                          {5, QStringLiteral("a.pptx")}};
  EXPECT_EQ(RF_FindWindowByTitle(windows, QStringLiteral("a.pptx")), 4u);
  // No match gives 0, which is why the window handles in these lists start at 1.
  EXPECT_EQ(RF_FindWindowByTitle(windows, QStringLiteral("b.pptx")), 0u);
  // The last of the 260 characters is the "p". The first 259 end in "xa.", so a search for "a.p"
  // fails while one for "xa." still succeeds.
  const QString cut = QString(257, QLatin1Char('x')) + QStringLiteral("a.p");  // 260 characters
  EXPECT_EQ(RF_FindWindowByTitle({{9, cut}}, QStringLiteral("a.p")), 0u);
  EXPECT_EQ(RF_FindWindowByTitle({{9, cut}}, QStringLiteral("xa.")), 9u);
}

// One row: how many collection requests the fake fails, whether open should then succeed, and how
// many application objects should have been made by the end.
struct RetryCase {
  RF_OfficeKind kind;
  const char* name;
  int failures;
  bool opens;
  int applications;
};

// Deriving from the fixture gives every row a new host and a new fake, so the application count
// starts afresh for each.
class Retry : public AutomationHostTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(Retry, OneNewApplicationObjectAfterAFailedCollection) {
  const RetryCase& c = GetParam();
  // With 1 failure the first application is given up and a second one opens the document, so 2 are
  // made. With 2 failures the second fails as well and open returns false without making a third.
  office.failCollections = c.failures;
  EXPECT_EQ(host->open(Document(QString::fromLatin1(c.name)), c.kind, false), c.opens);
  EXPECT_EQ(office.applicationsMade, c.applications);
  if (!c.opens) {
    EXPECT_EQ(host->widget(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Retry,
                         testing::Values(RetryCase{RF_OfficeKind::Word, "a.docx", 0, true, 1},
                                         RetryCase{RF_OfficeKind::Word, "a.docx", 1, true, 2},
                                         RetryCase{RF_OfficeKind::Word, "a.docx", 2, false, 2},
                                         RetryCase{RF_OfficeKind::PowerPoint, "a.pptx", 1, true, 2},
                                         RetryCase{RF_OfficeKind::PowerPoint, "a.pptx", 2, false, 2}));

// MakeAutomationHost receives nothing but the container, so it finds the fake through this global.
// The fake must exist before the control is constructed and must outlive it.
std::unique_ptr<FakeOffice> g_office;
std::unique_ptr<RF_OfficeHost> MakeAutomationHost(QWidget* container) {
  return std::make_unique<RF_AutomationOfficeHost>(std::make_unique<FakeAutomation>(g_office.get()), container);
}

TEST(AutomationHostInControl, ASecondFailedCollectionClosesTheDocument) {
  g_office = std::make_unique<FakeOffice>();
  g_office->failCollections = 2;
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/a.doc");
  ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("a.doc"), "text"));
  {
    // The control lives in an inner scope so that it and its host are gone before g_office is
    // reset; the automation object holds a bare pointer to that fake.
    ZavIrozovActiveX control(&MakeAutomationHost, nullptr);
    control.put_FileType(QStringLiteral(".doc"));
    EXPECT_FALSE(control.WebOpenLocal(path));
    EXPECT_EQ(control.localFilePath(), "");
    // Closed and quit: the second application object was ours, so it is quit.
    EXPECT_EQ(g_office->calls.filter("Quit()"), QStringList({"Word Quit()"}));
  }
  // Closing after the failed open must not remove the user's local file.
  EXPECT_TRUE(QFile::exists(path));
  g_office.reset();
}

TEST_F(AutomationHostTest, ClosingDiscardsUnsavedChanges) {
  for (const auto kind : {RF_OfficeKind::Word, RF_OfficeKind::PowerPoint, RF_OfficeKind::Excel}) {
    // The name is built from the kind's number, so each pass has its own file. It has no
    // extension, which means the kind passed to open decides the program.
    const QString path = Document(QStringLiteral("doc%1").arg(static_cast<int>(kind)), "saved");
    ASSERT_TRUE(host->open(path, kind, false));
    const QString program = kind == RF_OfficeKind::Word ? "Word" : kind == RF_OfficeKind::Excel ? "Excel" : "PowerPoint";
    // Stands for text typed into the program. Had close saved it, the file would no longer read
    // "saved" below.
    office.unsaved[program] = "typed, never saved";
    office.calls.clear();
    host->close();
    EXPECT_EQ(ReadAll(path), QByteArray("saved")) << program.toStdString();
    // value(0) gives an empty string when no Close call was recorded, so the check then fails
    // instead of indexing an empty list.
    EXPECT_EQ(office.calls.filter("Close(").value(0).endsWith("Close(false)"), true) << program.toStdString();
    EXPECT_EQ(host->widget(), nullptr);
    EXPECT_FALSE(host->save());
  }
}

TEST_F(AutomationHostTest, SavingWritesTheProgramsDocument) {
  const QString path = Document("sheet.xlsx", "before");
  ASSERT_TRUE(host->open(path, RF_OfficeKind::Excel, false));
  // The fake's unsaved contents differ from the file's "before", so reading "after" back shows
  // that save reached the program's document.
  office.unsaved["Excel"] = "after";
  EXPECT_TRUE(host->save());
  EXPECT_EQ(ReadAll(path), QByteArray("after"));
}

TEST_F(AutomationHostTest, ExcelIgnoresTheReadOnlyFlag) {
  const QString path = Document("sheet.xlsx");
  ASSERT_TRUE(host->open(path, RF_OfficeKind::Excel, true));
  // Keeps the calls of the read-only open to compare with those of a writable one. The list is
  // cleared after close so that closing calls do not enter the second list.
  const QStringList readOnlyCalls = office.calls;
  host->close();
  office.calls.clear();
  ASSERT_TRUE(host->open(path, RF_OfficeKind::Excel, false));
  EXPECT_EQ(office.calls, readOnlyCalls);
  EXPECT_EQ(readOnlyCalls, QStringList({"create Workbook", "Workbook setControl(" + path + ")"}));
  EXPECT_NE(host->widget(), nullptr);
  office.calls.clear();
  host->print();
  EXPECT_EQ(office.calls, QStringList({"Workbook PrintOut()"}));
}

TEST_F(AutomationHostTest, AWorkbookNoServerOpensIsReportedAndDropped) {
  office.excelControlFails = true;
  EXPECT_FALSE(host->open(Document("sheet.xls"), RF_OfficeKind::Excel, false));
  EXPECT_EQ(host->widget(), nullptr);
}

// PowerPoint was already running when the host opened its document, while Word was started by the
// host. Both documents are closed before quit, so the Quit calls depend on who launched the
// program and not on what is still open.
TEST_F(AutomationHostTest, QuittingEndsOnlyProgramsThisHostLaunched) {
  office.powerPointRunning = true;  // the user's own PowerPoint, with the user's presentations
  ASSERT_TRUE(host->open(Document("a.pptx"), RF_OfficeKind::PowerPoint, false));
  host->close();
  ASSERT_TRUE(host->open(Document("a.docx"), RF_OfficeKind::Word, false));
  host->close();
  office.calls.clear();
  host->quit();
  EXPECT_EQ(office.calls, QStringList({"Word Quit()"}));
  // Made again for the next document.
  ASSERT_TRUE(host->open(Document("b.docx"), RF_OfficeKind::Word, false));
  // The list was not cleared after quit: entry 0 is "Word Quit()", and entry 1 is the first call
  // of the new open.
  EXPECT_EQ(office.calls.value(1), "create Word.Application launched=1");
}

TEST_F(AutomationHostTest, AFailedOpenLeavesTheUsersActiveDocumentAlone) {
  office.powerPointRunning = true;
  // The user's presentation is the active one when the open fails. A close aimed at whatever is
  // active would hit it and lose the unsaved work set up in the next line.
  office.openPaths["PowerPoint"] = QStringLiteral("user's own.pptx");
  office.unsaved["PowerPoint"] = "the user's unsaved work";
  office.failOpen = true;
  EXPECT_FALSE(host->open(Document("a.pptx"), RF_OfficeKind::PowerPoint, false));
  host->close();
  host->quit();
  EXPECT_TRUE(office.calls.filter("Close(").isEmpty());
  EXPECT_TRUE(office.calls.filter("Quit()").isEmpty());
  EXPECT_EQ(office.unsaved["PowerPoint"], QByteArray("the user's unsaved work"));
}

// ---- the outside editor

bool Alive(qint64 pid) {
  // Signal 0 delivers nothing and just tests whether the process can be signalled. Numbers of zero
  // or below are turned away first, because kill takes them as process groups or as every process.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A zombie waits only for its parent to reap it.
  const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
  // The name in parentheses may itself hold spaces or brackets, so the last bracket is the one to
  // search for. In "812 (sh) Z 1" it is at 7, and the state letter stands two further on, at 9. If
  // the file cannot be read, the process counts as alive and a polling caller looks again.
  const int close = stat.lastIndexOf(')');
  return close < 0 || stat.mid(close + 2, 1) != "Z";
}

class ExternalHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    container.setLayout(new QHBoxLayout);
    // Records its arguments, one line per run; as an editor it starts a
    // helper of its own (as the office program does) and waits.
    const QByteArray script =
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "printf '%s|' \"$@\" >> \"$d/calls\"; echo >> \"$d/calls\"\n"
        "for a in \"$@\"; do [ \"$a\" = -p ] && exit 0; done\n"
        "sleep 300 &\n"
        "echo $! > \"$d/helper\"\n"
        "wait\n";
    // The script writes its "calls" and "helper" files next to itself, so they land in this test's
    // temporary directory. A run with -p exits at once; other runs stay in wait, with the sleep as
    // a second process to be ended.
    ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("office"), script));
    program = dir.path() + QStringLiteral("/office");
    // Without the execute permission the host could not start the script.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    profile = dir.path() + QStringLiteral("/profile");
    ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("report.docx"), "text"));
    document = dir.path() + QStringLiteral("/report.docx");
  }
  QStringList Calls() const {
    // Each argument is followed by a bar and each run by a line feed, so the split leaves an empty
    // last entry, which is removed. Before the first run the list is empty.
    QStringList lines = QString::fromUtf8(ReadAll(dir.path() + QStringLiteral("/calls"))).split('\n');
    lines.removeAll(QString());
    return lines;
  }

  QTemporaryDir dir;
  QWidget container;
  QString program, profile, document;
};

TEST_F(ExternalHostTest, RunsTheEditorAsItsOwnChildAndEndsOnlyThat) {
  // Another child of the test process, outside the host. It must still run at the end, which shows
  // that closing does not sweep up all children.
  QProcess unrelated;
  unrelated.start(QStringLiteral("sleep"), {QStringLiteral("300")});
  ASSERT_TRUE(unrelated.waitForStarted());
  {
    RF_ExternalOfficeHost host(&container, program, profile);
    ASSERT_TRUE(host.open(document, RF_OfficeKind::Word, true));
    // The shell makes the file before it writes the number into it.
    ASSERT_TRUE(WaitUntil([this] { return ReadAll(dir.path() + "/helper").trimmed().toLongLong() > 0; }));
    const qint64 helper = ReadAll(dir.path() + "/helper").trimmed().toLongLong();
    const QString profileArgument = "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString();
    // The read-only open adds --view. The comparison with a one-entry list also shows that opening
    // starts the program once.
    EXPECT_EQ(Calls(), QStringList({profileArgument + "|--nologo|--norestore|--view|" + document + "|"}));
    EXPECT_TRUE(QFileInfo(profile).isDir());
    // The profile directory must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(profile).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    auto* note = qobject_cast<QLabel*>(host.widget());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "The document is open in its own window.");
    EXPECT_EQ(container.layout()->indexOf(note), 0);
    EXPECT_TRUE(host.save());
    // An ASSERT, because the next line indexes the list. The number is taken now since the host no
    // longer lists the child after close.
    ASSERT_EQ(host.runningChildren().size(), 1);
    const qint64 editor = host.runningChildren()[0];
    EXPECT_TRUE(Alive(helper));

    host.print();
    // Printing is a second run of the program beside the open editor. It starts asynchronously, so
    // its recorded line has to be waited for.
    ASSERT_TRUE(WaitUntil([this] { return Calls().size() == 2; }));
    EXPECT_EQ(Calls().value(1), profileArgument + "|-p|" + document + "|");

    host.close();
    // The helper is a child of the script, not of the host. Ending the script alone would leave
    // the sleep running, so both must disappear.
    EXPECT_TRUE(WaitUntil([&] { return !Alive(helper) && !Alive(editor); }));
    EXPECT_FALSE(host.save());
    EXPECT_EQ(host.widget(), nullptr);
    EXPECT_TRUE(host.runningChildren().isEmpty());
  }
  EXPECT_EQ(unrelated.state(), QProcess::Running);
  unrelated.kill();
  unrelated.waitForFinished();
}

TEST_F(ExternalHostTest, TheControlRunsTheConfiguredEditorWithItsPrivateProfile) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
  settings.setValue(QStringLiteral("office_program"), program);
  settings.sync();
  {
    ZavIrozovActiveX control;
    // Made without a factory, the control picks the outside-editor host. The checks below rely on
    // that, as they read what the script recorded.
    ASSERT_NE(dynamic_cast<RF_ExternalOfficeHost*>(control.officeHost()), nullptr);
    control.put_FileType(QStringLiteral(".docx"));
    ASSERT_TRUE(control.WebOpenLocal(document));
    // The shell makes the file before it writes the number into it.
    ASSERT_TRUE(WaitUntil([this] { return ReadAll(dir.path() + "/helper").trimmed().toLongLong() > 0; }));
    const qint64 helper = ReadAll(dir.path() + "/helper").trimmed().toLongLong();
    // The control supplies a profile directory under the application's data directory. No --view
    // appears for a document opened this way.
    EXPECT_EQ(Calls().value(0), "-env:UserInstallation=" +
                                    QUrl::fromLocalFile(RF_GetAppDataDir() + "/office_profile").toString() +
                                    "|--nologo|--norestore|" + document + "|");
    EXPECT_TRUE(control.WebClose());
    EXPECT_TRUE(WaitUntil([helper] { return !Alive(helper); }));
    EXPECT_TRUE(QFile::exists(document));
  }
  // Settings are stored outside the test's temporary directory and would otherwise point later
  // tests at a deleted script.
  settings.remove(QStringLiteral("office_program"));
}

TEST_F(ExternalHostTest, ANameThatLooksLikeAnOptionIsPassedAsAnAbsolutePath) {
  ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("-p"), "text"));
  const QString saved = QDir::currentPath();
  // The bare name resolves only from this directory. The current directory belongs to the whole
  // process, so the result of open is kept and the directory restored before an ASSERT can leave
  // the test.
  QDir::setCurrent(dir.path());
  RF_ExternalOfficeHost host(&container, program, QString());
  const bool opened = host.open(QStringLiteral("-p"), RF_OfficeKind::Excel, false);
  QDir::setCurrent(saved);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(WaitUntil([this] { return !Calls().isEmpty(); }));
  // An unchanged "-p" would be taken as the print option. The full path avoids that, and the empty
  // profile means that no -env argument is passed.
  EXPECT_EQ(Calls().value(0), "--nologo|--norestore|" + dir.path() + "/-p|");
  host.quit();
  EXPECT_TRUE(host.runningChildren().isEmpty());
}

TEST_F(ExternalHostTest, AMissingProgramOrFileOpensNothing) {
  RF_ExternalOfficeHost missing(&container, dir.path() + QStringLiteral("/no-such-office"), profile);
  EXPECT_FALSE(missing.open(document, RF_OfficeKind::Word, false));
  EXPECT_EQ(missing.widget(), nullptr);
  EXPECT_FALSE(missing.save());
  // This host has a working program, so a start in spite of the missing file or the None kind
  // would leave a line in "calls". The empty list below rules that out.
  RF_ExternalOfficeHost host(&container, program, profile);
  EXPECT_FALSE(host.open(dir.path() + QStringLiteral("/gone.docx"), RF_OfficeKind::Word, false));
  EXPECT_FALSE(host.open(document, RF_OfficeKind::None, false));
  EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(ExternalHostTest, TellsBeforehandWhetherItsProgramCanRun) {
  ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("plain"), "not a program"));
  const struct {
    QString program;
    bool available;
  } cases[] = {{program, true},
               {QStringLiteral("sh"), true},  // a bare name is looked up on PATH
               {dir.path() + QStringLiteral("/no-such-office"), false},
               {dir.path() + QStringLiteral("/plain"), false},  // not executable
               {QStringLiteral("no-such-office-program-anywhere"), false},
               {QString(), false}};
  for (const auto& c : cases) {
    RF_ExternalOfficeHost host(&container, c.program, profile);
    // An empty reason means that the program can run; otherwise the text names the program as it
    // was configured, even when that is an empty string.
    const QString reason = host.unavailableReason(RF_OfficeKind::Word);
    EXPECT_EQ(reason.isEmpty(), c.available) << c.program.toStdString() << ": " << reason.toStdString();
    if (!c.available) {
      EXPECT_EQ(reason, "No office program is installed to open the document (\"" + c.program + "\" was not found).");
    }
  }
  // A program that vanished after the check: the failed start is the reason.
  RF_ExternalOfficeHost gone(&container, dir.path() + QStringLiteral("/plain"), profile);
  EXPECT_FALSE(gone.open(document, RF_OfficeKind::Word, false));
  EXPECT_TRUE(gone.lastError().startsWith("The office program \"" + dir.path() + "/plain\" could not be started: "))
      << gone.lastError().toStdString();
  RF_ExternalOfficeHost host(&container, program, profile);
  ASSERT_TRUE(host.open(document, RF_OfficeKind::Word, false));
  // A successful open leaves no error text behind.
  EXPECT_EQ(host.lastError(), "");
  host.quit();
}

TEST_F(ExternalHostTest, TheControlWithoutItsProgramRefusesToOpenAndSaysWhy) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
  const QString missing = dir.path() + QStringLiteral("/no-such-office");
  settings.setValue(QStringLiteral("office_program"), missing);
  settings.sync();
  {
    ZavIrozovActiveX control;
    control.put_FileType(QStringLiteral(".docx"));
    // The spy must be connected before the two opens, since it records only signals emitted from
    // then on.
    QSignalSpy errors(&control, &ZavIrozovActiveX::javascriptError);
    const QString expected = "No office program is installed to open the document (\"" + missing + "\" was not found).";
    // The message for this URL is the same missing-program text as for the local file. The refusal
    // thus comes from the program check and not from a failed connection, and the test needs no
    // server.
    EXPECT_FALSE(control.WebOpen(QStringLiteral("http://127.0.0.1:9/doc")));
    EXPECT_FALSE(control.WebOpenLocal(document));
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[0][0].toString(), expected);
    auto* notice = control.findChild<QLabel*>(QStringLiteral("officeNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), expected);
    EXPECT_EQ(control.localFilePath(), "");
  }
  settings.remove(QStringLiteral("office_program"));
}

// ---- LibreOffice itself, where installed

quint32 Crc32(const QByteArray& data) {
  // Computes the CRC-32 that zip records carry, bit by bit and low bit first. Empty data gives 0,
  // the complement of the starting value.
  quint32 crc = 0xFFFFFFFFu;
  for (char byte : data) {
    // char may be signed. Without the cast, a byte from 0x80 up would be sign-extended and would
    // disturb the upper 24 bits too.
    crc ^= static_cast<quint8>(byte);
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
    // applied exactly when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Zip numbers are little-endian, whatever the machine's own order. Put32 builds on this by writing
// its low half first, so 0x04034b50 comes out as 50 4b 03 04.
void Put16(QByteArray& out, quint16 v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(QByteArray& out, quint32 v) {
  Put16(out, static_cast<quint16>(v & 0xFFFF));
  Put16(out, static_cast<quint16>(v >> 16));
}

// A stored (uncompressed) zip of the entries, in order.
QByteArray StoredZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
  // out collects the headers and data while central collects the matching directory records, which
  // have to follow the last entry.
  QByteArray out, central;
  for (const auto& [name, data] : entries) {
    // Taken before the header is appended, because the directory must point at the start of the
    // entry. In the test below the first entry takes 30 bytes of header, 8 of name and 39 of data,
    // so the second starts at 77.
    const quint32 offset = static_cast<quint32>(out.size());
    const quint32 crc = Crc32(data);
    const auto size = static_cast<quint32>(data.size());
    // Method 0 means stored, which is why the same size is written twice in the next line. The
    // date 0x21 is 1 January 1980, the earliest that zip can express; a zero date would have no
    // valid month or day.
    Put32(out, 0x04034b50); Put16(out, 10); Put16(out, 0); Put16(out, 0); Put16(out, 0); Put16(out, 0x21);
    Put32(out, crc); Put32(out, size); Put32(out, size); Put16(out, static_cast<quint16>(name.size())); Put16(out, 0);
    out += name + data;
    Put32(central, 0x02014b50); Put16(central, 20); Put16(central, 10); Put16(central, 0); Put16(central, 0);
    Put16(central, 0); Put16(central, 0x21); Put32(central, crc); Put32(central, size); Put32(central, size);
    Put16(central, static_cast<quint16>(name.size())); Put16(central, 0); Put16(central, 0); Put16(central, 0);
    Put16(central, 0); Put32(central, 0); Put32(central, offset);
    central += name;
  }
  // The end record needs the position where the directory begins, so it is read before central is
  // appended.
  const auto centralOffset = static_cast<quint32>(out.size());
  out += central;
  // The entry count appears twice, once for this disk and once for the whole archive, which are
  // the same in a single-file zip.
  Put32(out, 0x06054b50); Put16(out, 0); Put16(out, 0); Put16(out, static_cast<quint16>(entries.size()));
  Put16(out, static_cast<quint16>(entries.size())); Put32(out, static_cast<quint32>(central.size()));
  Put32(out, centralOffset); Put16(out, 0);
  return out;
}

TEST(LibreOfficeHost, OpensAnOdtInAChildAndClosingEndsOnlyThatChild) {
  // Installed with the test tools: missing, the test fails under CI.
  VL_REQUIRE_TOOL("soffice");
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The mimetype entry comes first and uncompressed, as OpenDocument requires, so that the type
  // can be read at a fixed place near the start of the file.
  const QByteArray odt = StoredZip(
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"content.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:text><text:p>Visit 3</text:p></office:text></office:body></office:document-content>)"},
       {"META-INF/manifest.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)"}});
  ASSERT_TRUE(WriteFile(dir.path(), QStringLiteral("visit.odt"), odt));
  QProcess unrelated;
  unrelated.start(QStringLiteral("sleep"), {QStringLiteral("300")});
  ASSERT_TRUE(unrelated.waitForStarted());
  QWidget container;
  container.setLayout(new QHBoxLayout);
  // No display in the test run: LibreOffice's own headless drawing.
  qputenv("SAL_USE_VCLPLUGIN", "svp");
  // A profile of its own keeps this LibreOffice from handing the document to one that already runs
  // under the user's profile, which would leave the test without a child to watch.
  RF_ExternalOfficeHost host(&container, soffice, dir.path() + QStringLiteral("/profile"));
  ASSERT_TRUE(host.open(dir.path() + QStringLiteral("/visit.odt"), RF_OfficeKind::Word, true));
  ASSERT_EQ(host.runningChildren().size(), 1);
  const qint64 child = host.runningChildren()[0];
  EXPECT_TRUE(host.save());
  host.close();
  // The process number was copied before close, so its end can be checked without asking the host.
  EXPECT_TRUE(WaitUntil([child] { return !Alive(child); }, 20000));
  EXPECT_EQ(unrelated.state(), QProcess::Running);
  unrelated.kill();
  unrelated.waitForFinished();
}

}  // namespace
