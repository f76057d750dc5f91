// The download list: sizes and progress by hand, then real downloads from a
// loopback server through an off-the-record profile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

#include "app/browser/download_manager_widget.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_browser_window.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Below 1024 the size is a whole number with the locale's group separator; from there on it has
// two decimals, as in 1536 / 1024 = 1.50 KiB.
TEST(DownloadTexts, SizesSwitchUnitAt1024WithTheLocalesDecimalPoint) {
  struct Row {
    qint64 bytes;
    const char* english;
    const char* german;
  };
  // A default-constructed QLocale takes the current default, so this keeps it for the restore at
  // the end; the default is shared by the whole test program.
  const QLocale saved;
  for (const Row& row : {Row{0, "0 B", "0 B"}, Row{1023, "1,023 B", "1.023 B"}, Row{1024, "1.00 KiB", "1,00 KiB"},
                         Row{1536, "1.50 KiB", "1,50 KiB"}, Row{1048576, "1.00 MiB", "1,00 MiB"},
                         Row{1073741824LL * 3, "3.00 GiB", "3,00 GiB"}}) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ZOR_DownloadSizeText(row.bytes), QString::fromLatin1(row.english)) << row.bytes;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ZOR_DownloadSizeText(row.bytes), QString::fromLatin1(row.german)) << row.bytes;
  }
  QLocale::setDefault(saved);
}

// An empty total gives 0 while running and 100 once finished. Percentages are rounded, so 2 of 3
// is 67. The rate is bytes per second from milliseconds: 500 bytes in 250 ms are 2000, and an
// elapsed time of 0 counts as 1 ms, which gives 500000.
TEST(DownloadTexts, AnEmptyTotalOrNoElapsedTimeDividesByNothing) {
  EXPECT_EQ(ZOR_DownloadPercent(0, 0, false), 0);
  EXPECT_EQ(ZOR_DownloadPercent(0, 0, true), 100);
  EXPECT_EQ(ZOR_DownloadPercent(1, 3, false), 33);
  EXPECT_EQ(ZOR_DownloadPercent(2, 3, false), 67);
  EXPECT_EQ(ZOR_DownloadRate(500, 0), 500000);
  EXPECT_EQ(ZOR_DownloadRate(500, 250), 2000);
}

// Keeps the local path instead of opening anything, in the form DownloadWidget::Path() can be
// compared with.
struct Recorder : IZOR_UrlLauncher {
  void Open(const QUrl& url) override { opened.append(url.toLocalFile()); }
  QStringList opened;
};

// Takes a download through the real chain: the page loads a URL, the profile emits
// downloadRequested, the manager asks the replaced file chooser for a path and then lists an item.
// The chooser and the launcher are shared by the whole program, so TearDown has to put them back.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = DownloadManagerWidget::SaveFileChooser();
    // The chooser is returned by reference and assigned in place. An empty choice stands for a
    // cancelled dialog and returns an empty path; otherwise the file goes below the test root. The
    // lambda holds this fixture, so it must not outlive it.
    DownloadManagerWidget::SaveFileChooser() = [this](QWidget*, const QString& suggested) {
      suggestions.append(suggested);
      return choice.isEmpty() ? QString() : TestRoot() + QLatin1Char('/') + choice;
    };
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &manager,
                     &DownloadManagerWidget::acceptDownload);
    IZOR_UrlLauncher::Replace(&launcher);
  }
  void TearDown() override {
    IZOR_UrlLauncher::Replace(nullptr);
    DownloadManagerWidget::SaveFileChooser() = saved;
  }
  // The attachment header makes the engine download the body instead of showing it, and names it
  // f.bin whatever the path. A trickleMs above 0 slows the body down, so a test can act while the
  // download runs.
  void Serve(const QByteArray& path, const QByteArray& body, int trickleMs = 0) {
    TestRoute route;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    route.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"f.bin\"")));
    route.body = body;
    route.trickleMs = trickleMs;
    server.SetRoute(path, route);
  }
  // The choice is set before the load because the chooser reads it during the request. New items
  // are put at index 0, so the first one in the layout belongs to this call. Returns null when no
  // item appears within 20 seconds; callers check that before using it.
  DownloadWidget* Start(const QString& path, const QString& saveAs) {
    choice = saveAs;
    const int before = manager.ItemCount();
    page.load(server.Url(path));
    if (!WaitUntil([&] { return manager.ItemCount() > before; }, 20000)) return nullptr;
    return qobject_cast<DownloadWidget*>(manager.ItemsLayout()->itemAt(0)->widget());
  }
  // True after a cancel as well as after completion, so tests that care look at the state too.
  static bool Finished(DownloadWidget* item) {
    return item->Download() && item->Download()->isFinished();
  }

  std::function<QString(QWidget*, const QString&)> saved;
  QStringList suggestions;
  QString choice;
  Recorder launcher;
  RecordingPrompt prompt;
  TestHttpServer server;
  QWebEngineProfile profile;
  // Declared after the profile and so destroyed before it, as Qt WebEngine requires of a page and
  // its profile.
  QWebEnginePage page{&profile};
  DownloadManagerWidget manager;
};

}  // namespace

TEST_F(DownloadTest, DownloadsAreSavedWhereChosenAndListedNewestFirst) {
  // The manager is never shown, so isVisible() would be false in any case; isHidden() tells
  // whether the label itself was hidden.
  EXPECT_FALSE(manager.ZeroItemsLabel()->isHidden());
  Serve("/a", QByteArray(1500, 'a'));
  Serve("/b", "bb");
  DownloadWidget* first = Start(QStringLiteral("/a"), QStringLiteral("first.bin"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(manager.ZeroItemsLabel()->isHidden());
  ASSERT_TRUE(WaitUntil([&] { return Finished(first); }));
  // The dialog was offered the server's name, while the file and the label below carry the name
  // that was chosen.
  EXPECT_TRUE(suggestions.first().endsWith(QStringLiteral("f.bin")));
  QFile saved(TestRoot() + QStringLiteral("/first.bin"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray(1500, 'a'));
  EXPECT_EQ(first->ProgressBar()->value(), 100);
  EXPECT_TRUE(first->ProgressBar()->format().startsWith(QStringLiteral("completed - ")));
  EXPECT_EQ(first->DstName()->text(), QStringLiteral("first.bin"));

  DownloadWidget* second = Start(QStringLiteral("/b"), QStringLiteral("second.bin"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(manager.ItemsLayout()->itemAt(0)->widget(), second);
  EXPECT_EQ(manager.ItemsLayout()->itemAt(1)->widget(), first);
  ASSERT_TRUE(WaitUntil([&] { return Finished(second); }));
  // Removing both shows "No downloads" again.
  second->CancelButton()->click();
  first->CancelButton()->click();
  EXPECT_EQ(manager.ItemCount(), 0);
  EXPECT_FALSE(manager.ZeroItemsLabel()->isHidden());
}

TEST_F(DownloadTest, ACancelledSaveDialogDropsTheDownload) {
  Serve("/a", "a");
  choice.clear();
  // Loads directly and not through Start(), which would wait out its timeout for an item that
  // never comes.
  page.load(server.Url(QStringLiteral("/a")));
  ASSERT_TRUE(WaitUntil([&] { return !suggestions.isEmpty(); }));
  // Gives an item added late, after the chooser returned, the chance to appear before the count is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(manager.ItemCount(), 0);
}

TEST_F(DownloadTest, TheButtonCancelsARunningDownloadAndRemovesItOnTheSecondPress) {
  Serve("/slow", QByteArray(4000, 's'), 5);
  DownloadWidget* item = Start(QStringLiteral("/slow"), QStringLiteral("slow.bin"));
  ASSERT_NE(item, nullptr);
  // On a finished download the click below would remove the item instead of cancelling it, so the
  // test stops here if the body came too fast.
  ASSERT_FALSE(Finished(item));
  item->CancelButton()->click();
  // The engine reports the cancel later, through the event loop. The item stays listed until the
  // second press.
  ASSERT_TRUE(WaitUntil([&] { return Finished(item); }));
  EXPECT_EQ(item->Download()->state(), QWebEngineDownloadItem::DownloadCancelled);
  EXPECT_EQ(manager.ItemCount(), 1);
  EXPECT_TRUE(item->ProgressBar()->format().startsWith(QStringLiteral("cancelled - ")));
  item->CancelButton()->click();
  EXPECT_EQ(manager.ItemCount(), 0);
}

TEST_F(DownloadTest, AnEmptyDownloadShowsAFullBar) {
  // With a total of 0 bytes there is no ratio to show; the finished state alone makes the bar
  // full.
  Serve("/empty", QByteArray());
  DownloadWidget* item = Start(QStringLiteral("/empty"), QStringLiteral("empty.bin"));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Finished(item); }));
  EXPECT_EQ(item->ProgressBar()->value(), 100);
  EXPECT_TRUE(item->ProgressBar()->format().startsWith(QStringLiteral("completed - 0 B")));
}

TEST_F(DownloadTest, OpeningAFileThatCanRunAsksFirst) {
  Serve("/script", "#!/bin/sh\necho hi\n");
  Serve("/text", "plain words\n");
  DownloadWidget* script = Start(QStringLiteral("/script"), QStringLiteral("run.sh"));
  ASSERT_NE(script, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Finished(script); }));
  DownloadWidget* text = Start(QStringLiteral("/text"), QStringLiteral("notes.txt"));
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Finished(text); }));

  prompt.answer = QMessageBox::No;
  script->OpenFile();
  // The question was asked once and the refusal kept the launcher unused. The next call asks
  // again, so an answer is not remembered.
  EXPECT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(launcher.opened.isEmpty());
  prompt.answer = QMessageBox::Yes;
  script->OpenFile();
  EXPECT_EQ(launcher.opened, QStringList{script->Path()});
  text->OpenFile();
  EXPECT_EQ(prompt.asked.size(), 2);  // no question for plain text
  EXPECT_EQ(launcher.opened.last(), text->Path());
  // The file can vanish after the download, so opening checks for it and shows a message instead
  // of calling the launcher.
  QFile::remove(text->Path());
  text->OpenFile();
  EXPECT_EQ(prompt.shown.last(), QStringLiteral("Tips / File not exist!"));
}

// The server names the file: whatever it names, the Save dialog starts in the
// download folder with a plain, visible name, and Enter writes only there.
TEST(DownloadSuggestion, OnlyTheLastNamePartWithoutLeadingDots) {
  struct Row {
    const char* server;
    const char* name;
  };
  // Slash and backslash both separate parts, and only the last part counts. Leading dots and
  // spaces are then removed, so " . .profile" becomes "profile", while inner dots as in "v1.2.pdf"
  // stay. When nothing is left, as for "...", "a/" or an empty name, the result is "download".
  for (const Row& row : {Row{"../x", "x"}, Row{"../../x.pdf", "x.pdf"}, Row{"/abs/x", "x"}, Row{".hidden", "hidden"},
                         Row{"a/b.pdf", "b.pdf"}, Row{"", "download"}, Row{"..\\..\\win.ini", "win.ini"},
                         Row{"...", "download"}, Row{"a/", "download"}, Row{" . .profile", "profile"},
                         Row{"plain.pdf", "plain.pdf"}, Row{"v1.2.pdf", "v1.2.pdf"}}) {
    EXPECT_EQ(ZOR_DownloadSuggestion(QStringLiteral("/home/u/Downloads"), QString::fromLatin1(row.server)),
              QStringLiteral("/home/u/Downloads/") + QLatin1String(row.name))
        << row.server;
  }
}

TEST_F(DownloadTest, AServerNameNeverSteersTheSaveOutOfTheDownloadFolder) {
  const QString base = TestRoot() + QStringLiteral("/steer");
  // Two levels below the base, so that "../x" would land in inner and "../../x.pdf" in the base
  // itself, both within the tree searched at the end.
  const QString folder = base + QStringLiteral("/inner/Downloads");
  ASSERT_TRUE(QDir().mkpath(folder));
  profile.setDownloadPath(folder);
  // Enter in the dialog: the suggestion as it stands.
  DownloadManagerWidget::SaveFileChooser() = [this](QWidget*, const QString& suggested) {
    suggestions.append(suggested);
    return suggested;
  };
  // The absolute name points into the test's own folder, so that a client
  // that follows it writes nothing outside the sandbox.
  const QString absolute = base + QStringLiteral("/abs/x");
  const QList<QByteArray> names = {"../x", "../../x.pdf", absolute.toUtf8(), ".hidden", "a/b.pdf", ""};
  int index = 0;
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toStdString());
    // A path of its own for each name, which also goes into the body, so the payload shows which
    // download a file came from.
    const QByteArray path = "/steer" + QByteArray::number(index++);
    TestRoute route;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    route.headers.append(qMakePair(QByteArray("Content-Disposition"), "attachment; filename=\"" + name + "\""));
    route.body = "payload " + path;
    server.SetRoute(path, route);
    const int before = suggestions.size();
    const int items = manager.ItemCount();
    page.load(server.Url(QString::fromLatin1(path)));
    // The chooser runs before the item is listed, so both counts must have grown before the list
    // is read.
    ASSERT_TRUE(WaitUntil([&] { return suggestions.size() > before && manager.ItemCount() > items; }, 20000));
    const QFileInfo suggested(suggestions.last());
    EXPECT_EQ(suggested.absolutePath(), folder) << suggestions.last().toStdString();
    EXPECT_FALSE(suggested.fileName().startsWith(QLatin1Char('.'))) << suggestions.last().toStdString();
    auto* item = qobject_cast<DownloadWidget*>(manager.ItemsLayout()->itemAt(0)->widget());
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Finished(item); }));
    EXPECT_EQ(item->Download()->state(), QWebEngineDownloadItem::DownloadCompleted);
    QFile saved(item->Path());
    // Read from the item's own path: "../x" and the absolute name both reduce to "x", so the path
    // cannot be derived from the name alone.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << item->Path().toStdString();
    EXPECT_EQ(saved.readAll(), route.body);
    EXPECT_EQ(QFileInfo(item->Path()).absolutePath(), folder);
  }
  // Nothing was written beside or above the folder, nor at the absolute name.
  QStringList outside;
  // Hidden entries are included, since a stray ".hidden" would otherwise go unnoticed.
  QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString entry = it.next();
    // Allowed are entries in the folder, the folder itself and its parents. The added slash keeps
    // a sibling whose name merely begins like the folder's from passing as its content.
    if (!entry.startsWith(folder + QLatin1Char('/')) && entry != folder && !folder.startsWith(entry + QLatin1Char('/')))
      outside.append(entry);
  }
  EXPECT_EQ(outside, QStringList());
  EXPECT_FALSE(QFileInfo::exists(absolute));
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
}

// The Save dialog's folder always exists: the profile's, made user-only when
// missing; else the desktop's download folder; else home.
TEST(DownloadFolder, IsTheProfilesMadeWhenMissingElseTheDesktopsElseHome) {
  const QString base = TestRoot() + QStringLiteral("/folders");
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/home/Existing")));
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/home/Desktop downloads")));
  const QString home = base + QStringLiteral("/home");
  const QString xdg = home + QStringLiteral("/Desktop downloads");
  struct Row {
    QString folder, xdgFolder, expected;
    bool made;
  };
  // In order: an existing folder is used as it is; one whose parent exists is created; one whose
  // parent is missing is not, and the desktop's folder is taken; with that missing too, home is
  // left; an empty setting falls through in the same way.
  for (const Row& row : {Row{home + "/Existing", xdg, home + "/Existing", false},
                         Row{home + "/Downloads", xdg, home + "/Downloads", true},
                         Row{home + "/missing/Downloads", xdg, xdg, false},
                         Row{home + "/missing/Downloads", home + "/missing/Downloads", home, false},
                         Row{QString(), home + "/gone", home, false}}) {
    SCOPED_TRACE(row.folder.toStdString());
    EXPECT_EQ(ZOR_DownloadFolder(row.folder, row.xdgFolder, home), row.expected);
    if (row.made) {
      // Owner and user bits are masked out, so what remains is access for group and others, which
      // must be none.
      EXPECT_EQ(QFileInfo(row.expected).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                QFileDevice::Permissions());
    }
  }
  // Only the last folder of a path may be created; the rows with a missing parent must not have
  // made that parent.
  EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/missing")));
}
