// The reader window's annotation settings dialog and about box: what they
// show from the preference store and the application, what Save, System
// Default and Cancel store, sizes at two DPIs, and the credits resource.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QFile>
#include <QResource>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <functional>

#include "app/viewer/vellum_annot_setting_dialog.h"
#include "app/viewer/zor_about_dialog.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/tests/reader_fakes.h"
#include "tests/support/vl_oracle_tool.h"

// The credits resource taken away and brought back (the resource functions
// live in the global namespace).
void DropCreditsResource() { Q_CLEANUP_RESOURCE(credits); }
// Has to follow every DropCreditsResource, because the registration belongs to the whole process
// and a later dialog would otherwise find no credits.
void RestoreCreditsResource() { Q_INIT_RESOURCE(credits); }

namespace {

// Written as UTF-16 escapes, so the values do not depend on the encoding the compiler assumes for
// the source. This is the font name the dialog stores when nothing else was chosen.
const QString kSongti = QString::fromUtf16(u"\u5b8b\u4f53");
// The size name that RF_ChineseFontSizeToPoints turns into 10.5 points.
const QString kWuhao = QString::fromUtf16(u"\u4e94\u53f7");

// Passes the length explicitly, so the conversion does not search for a terminator.
QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length())); }

// Gives an empty array when the file cannot be opened, so an absent file and an empty one look the
// same to the caller.
QByteArray ReadConfig() {
  QFile file(RF_GetAppDataDir() + QStringLiteral("/config.xml"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The translated size name of the points.
QString SizeName(float points) {
  QStringList names;
  QList<float> sizes;
  // Fills two parallel lists, so the index found in the sizes also selects the name.
  RF_GetChineseFontSizeNames(names, sizes);
  // An exact float comparison, which works because a size such as 10.5 has an exact binary form.
  // Where two names share a size, the first one wins.
  const int index = sizes.indexOf(points);
  return index >= 0 ? names.value(index) : QString();
}

// The shared libraries this program names as needed: the viewer library's
// link list plus the test harness.
QStringList NeededLibraries() {
  QStringList names;
  // Walks the loaded objects until the callback returns nonzero. The names go through the data
  // pointer, since a captureless lambda is needed to convert to the C callback type.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        if (info->dlpi_name && info->dlpi_name[0]) return 0;  // the program itself only
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          // The program header holds an address relative to the load base, so dlpi_addr is added
          // to reach the section in memory.
          const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          const char* strings = nullptr;
          // The first of two passes: a DT_NEEDED entry holds only an offset into the string table,
          // and it may come before the DT_STRTAB entry that locates the table.
          for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
          if (!strings) return 1;
          for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_NEEDED) static_cast<QStringList*>(data)->append(QString::fromLatin1(strings + d->d_un.d_val));
        }
        // Nonzero ends the walk after the main program, so the libraries' own dependencies stay
        // out of the list.
        return 1;
      },
      &names);
  return names;
}

// The file a loaded library came from.
QString LoadedPath(const QString& soname) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the lookup never
  // loads anything. A successful call still raises the reference count, which dlclose lowers again
  // below.
  void* handle = dlopen(soname.toLatin1().constData(), RTLD_NOLOAD | RTLD_LAZY);
  if (!handle) return QString();
  link_map* map = nullptr;
  QString path;
  // The name is copied into a QString while the handle is still held, because the link map belongs
  // to the loader.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = QString::fromLocal8Bit(map->l_name);
  dlclose(handle);
  // Resolves the symbolic links from the soname to the real file, the form in which the package
  // lists it. A path that does not exist gives an empty string.
  return QFileInfo(path).canonicalFilePath();
}

// The Debian package owning the file (dpkg knows merged /usr paths by either name).
QString OwningPackage(const QString& path) {
  // Tries the path as given, then with a leading /usr/lib/ shortened to /lib/. A path without that
  // prefix is simply tried twice.
  for (QString candidate : {path, QString(path).replace(QRegularExpression("^/usr/lib/"), "/lib/")}) {
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate});
    // A timeout or a nonzero exit code, which dpkg gives when no package owns the path, moves on
    // to the next candidate.
    if (!dpkg.waitForFinished(30000) || dpkg.exitCode() != 0) continue;
    const QString line = QString::fromLocal8Bit(dpkg.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    // The answer has the form "libqt5test5:amd64: /usr/lib/...", so the text before the first
    // colon is the package name without its architecture.
    return line.section(QLatin1Char(':'), 0, 0).trimmed();
  }
  return QString();
}

// Runs the function once the modal loop has started.
void WhenModal(std::function<void()> body) { QTimer::singleShot(0, qApp, std::move(body)); }

// Starts each test with an existing data folder and lengths at 96 DPI. Tests put values in the
// store first and then call Prepared, since the dialog reads the store at that point.
class DialogsTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    // Made ahead of the tests because they write, read or block config.xml inside this folder.
    ASSERT_TRUE(QDir().mkpath(RF_GetAppDataDir()));
    SetLogicalDpi(96.0);
  }
  // The application's factors make the scaling act as on a screen of that
  // logical DPI, whatever the offscreen screen reports.
  void SetLogicalDpi(double dpi) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double sx = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    const double sy = screen ? screen->logicalDotsPerInchY() / 96.0 : 1.0;
    // Divides out the screen's own factor. With a screen of 120 DPI and a wanted 144, sx is 1.25
    // and the scale becomes 1.5 / 1.25 = 1.2, so both together give 1.5. Without a screen the own
    // factor counts as 1.
    RF_GetApp()->scaleX = static_cast<float>(dpi / 96.0 / sx);
    RF_GetApp()->scaleY = static_cast<float>(dpi / 96.0 / sy);
  }
  CRF_Preferences* Store() { return RF_GetApp()->GetPreferences(); }
  // A dialog prepared the way the reader window opens it.
  std::unique_ptr<VellumAnnotSettingDialog> Prepared() {
    auto dialog = std::make_unique<VellumAnnotSettingDialog>(nullptr, nullptr);
    dialog->ScaleToScreen();
    // Taken after ScaleToScreen, so the icon area matches the button's scaled size and the colour
    // swatch can fill it.
    dialog->ui.colorButton->setIconSize(dialog->ui.colorButton->size());
    dialog->ui.colorButton_HL->setIconSize(dialog->ui.colorButton_HL->size());
    dialog->LoadSettings();
    return dialog;
  }
  // The ASSERT inside leaves only this helper; the calling test goes on.
  static void ExpectDefaults(VellumAnnotSettingDialog& dialog) {
    // Colours hold red in the lowest byte: 255 is 0x0000FF, pure red, which Save writes as
    // "#ff0000".
    EXPECT_EQ(VellumAnnotSettingDialog::GetButtonColor(dialog.ui.colorButton), 255u);
    EXPECT_EQ(dialog.ui.opacitySlider->value(), 100);
    EXPECT_EQ(dialog.ui.opacityLabel->text(), "100%");
    // The item of "五号" (10.5 points), in the interface's language.
    float points = 0;
    ASSERT_TRUE(RF_ChineseFontSizeToPoints(kWuhao, points));
    // Compared through SizeName because the visible text depends on the interface's language,
    // while the item's data holds the points themselves.
    EXPECT_EQ(dialog.ui.fontSizeComboBox->currentText(), SizeName(10.5f));
    EXPECT_FLOAT_EQ(dialog.ui.fontSizeComboBox->currentData().toFloat(), 10.5f);
    // 65535 is 0x00FFFF, full red and green without blue, which is yellow and is written as
    // "#ffff00".
    EXPECT_EQ(VellumAnnotSettingDialog::GetButtonColor(dialog.ui.colorButton_HL), 65535u);
    EXPECT_EQ(dialog.ui.opacitySlider_HL->value(), 100);
    EXPECT_EQ(dialog.ui.opacityLabel_HL->text(), "100%");
  }
};

// Covers an empty store from both ends: the widgets show the defaults, and saving them untouched
// writes the same defaults out.
TEST_F(DialogsTest, AnnotDefaultsWithNothingStoredAreWhatSystemDefaultRestores) {
  auto dialog = Prepared();
  ExpectDefaults(*dialog);
  // Save keeps the Windows names as values, whatever font Qt shows for them.
  dialog->ui.saveButton->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Text(Store()->GetString("app.annot.common.font", u"")), kSongti);
  float points = 0;
  // The stored size is a name, not a number, so it is converted back to points before comparing.
  // That holds whichever language's name was saved.
  EXPECT_TRUE(RF_ChineseFontSizeToPoints(Text(Store()->GetString("app.annot.common.fontsize", u"")), points));
  EXPECT_FLOAT_EQ(points, 10.5f);
  // Reads the raw file as well, to show that Save reached the disk and not just the store in
  // memory.
  const QByteArray file = ReadConfig();
  EXPECT_TRUE(file.contains("#ff0000")) << file.constData();
  EXPECT_TRUE(file.contains("#ffff00")) << file.constData();
  EXPECT_TRUE(file.contains(kSongti.toUtf8())) << file.constData();
}

// Every stored value differs from its default, so a reset that leaked into the store or the file
// would show.
TEST_F(DialogsTest, AnnotSystemDefaultThenCancelStoresNothing) {
  Store()->SetColor("app.annot.common.color", 0x00cc8844);
  Store()->SetFloat("app.annot.common.opacity", 0.3f);
  Store()->SetString("app.annot.common.fontsize", u"\u4e00\u53f7");  // 一号
  Store()->SetColor("app.annot.highlight.color", 0x00112233);
  Store()->SetFloat("app.annot.highlight.opacity", 0.25f);
  ASSERT_TRUE(Store()->Save(false));
  // Taken after the explicit Save, so it is the exact content that must still be there after
  // Cancel.
  const QByteArray before = ReadConfig();
  auto dialog = Prepared();
  EXPECT_EQ(VellumAnnotSettingDialog::GetButtonColor(dialog->ui.colorButton), 0x00cc8844u);
  // As a float 0.3 lies slightly above three tenths, so cutting 0.3 * 100 to a whole number still
  // gives 30.
  EXPECT_EQ(dialog->ui.opacitySlider->value(), 30);
  EXPECT_EQ(dialog->ui.opacitySlider_HL->value(), 25);
  dialog->ui.resetButton->click();
  ExpectDefaults(*dialog);
  dialog->ui.cancelButton->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  // The reset changed only the widgets; the store keeps the values set at the start.
  EXPECT_EQ(Store()->GetColor("app.annot.common.color", 0), 0x00cc8844u);
  EXPECT_FLOAT_EQ(Store()->GetFloat("app.annot.common.opacity", 0), 0.3f);
  EXPECT_EQ(ReadConfig(), before);
}

// Stored opacity text, slider and label shown, value stored by Save.
struct OpacityRow {
  const char16_t* stored;
  int slider;
  const char* label;
  float saved;
};

// A value finer than a percent loses its rest on the way through the slider: "0.999" becomes 99.9,
// is cut to 99 and comes back from Save as 0.99.
TEST_F(DialogsTest, AnnotOpacityIsTruncatedToWholePercentsAndSavedAsHundredths) {
  const OpacityRow rows[] = {{u"0.5", 50, "50%", 0.5f}, {u"0.505", 50, "50%", 0.5f}, {u"0.999", 99, "99%", 0.99f},
                             {u"0", 0, "0%", 0.0f}};
  for (const OpacityRow& row : rows) {
    SCOPED_TRACE(QString::fromUtf16(row.stored).toStdString());
    // Set as text rather than as a float, so the store has to parse exactly the digits of the row.
    Store()->SetString("app.annot.common.opacity", row.stored);
    Store()->SetString("app.annot.highlight.opacity", row.stored);
    auto dialog = Prepared();
    EXPECT_EQ(dialog->ui.opacitySlider->value(), row.slider);
    EXPECT_EQ(dialog->ui.opacityLabel->text(), row.label);
    EXPECT_EQ(dialog->ui.opacitySlider_HL->value(), row.slider);
    EXPECT_EQ(dialog->ui.opacityLabel_HL->text(), row.label);
    dialog->ui.saveButton->click();
    // The fallback of -1 lies outside the slider's range, so a missing value cannot pass for the
    // row that expects 0.
    EXPECT_FLOAT_EQ(Store()->GetFloat("app.annot.common.opacity", -1), row.saved);
    EXPECT_FLOAT_EQ(Store()->GetFloat("app.annot.highlight.opacity", -1), row.saved);
  }
}

TEST_F(DialogsTest, AnnotSliderMovedShowsItsPercentAtOnce) {
  auto dialog = Prepared();
  dialog->ui.opacitySlider->setValue(37);
  EXPECT_EQ(dialog->ui.opacityLabel->text(), "37%");
  dialog->ui.opacitySlider_HL->setValue(37);
  EXPECT_EQ(dialog->ui.opacityLabel_HL->text(), "37%");
}

TEST_F(DialogsTest, AnnotColoursRoundTripUnchangedAndPaintTheSwatch) {
  // "#1a2b3c" and "#0080fe" have different red and blue parts and would expose swapped channels,
  // which black and white cannot.
  for (const char* text : {"#1a2b3c", "#000000", "#ffffff", "#0080fe"}) {
    SCOPED_TRACE(text);
    // A named string, because the views passed to SetString point into it.
    const std::u16string wide = QString::fromLatin1(text).toStdU16String();
    Store()->SetString("app.annot.common.color", std::u16string_view(wide));
    Store()->SetString("app.annot.highlight.color", std::u16string_view(wide));
    auto dialog = Prepared();
    dialog->show();
    // The rendered button shows the colour at its centre.
    const QImage shot = dialog->ui.colorButton->grab().toImage();
    const QColor expected(QString::fromLatin1(text));
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb() & 0xFFFFFF, expected.rgb() & 0xFFFFFF);
    dialog->ui.saveButton->click();
    EXPECT_EQ(Text(Store()->GetString("app.annot.common.color", u"")), QString::fromLatin1(text));
    EXPECT_EQ(Text(Store()->GetString("app.annot.highlight.color", u"")), QString::fromLatin1(text));
    EXPECT_TRUE(ReadConfig().contains(text));
  }
}

// An unknown name does not leave the box without a selection: it falls back to index 0, and Save
// then replaces the unknown name with that entry's text.
TEST_F(DialogsTest, AnnotUnknownSizeNameSelectsTheFirstFortyTwoPointEntry) {
  Store()->SetString("app.annot.common.fontsize", u"no such size");
  auto dialog = Prepared();
  EXPECT_EQ(dialog->ui.fontSizeComboBox->count(), 16);
  EXPECT_EQ(dialog->ui.fontSizeComboBox->currentIndex(), 0);
  EXPECT_FLOAT_EQ(dialog->ui.fontSizeComboBox->currentData().toFloat(), 42.0f);
  const QString first = dialog->ui.fontSizeComboBox->itemText(0);
  dialog->ui.saveButton->click();
  EXPECT_EQ(Text(Store()->GetString("app.annot.common.fontsize", u"")), first);
}

// Reads the colour at the moment of the call, so the log shows both who was told and that the new
// value was already in the store.
struct RecordingAppHandler : IRF_AppEventHandler {
  RecordingAppHandler(QStringList* log, QString name) : log(log), name(std::move(name)) {}
  void OnActivate(bool) override {}
  // What a tool rereads when told.
  void OnPreferencesChanged(CRF_Preferences* preferences) override {
    log->append(name + QLatin1Char(' ') + Text(preferences->GetString("app.annot.highlight.color", u"")));
  }
  // Not owned; the list must outlive the handler.
  QStringList* log;
  QString name;
};

TEST_F(DialogsTest, AnnotSaveTellsTheToolsOfEveryReader) {
  QStringList log;
  TestReader first, second;
  first.appEventHandlers = {new RecordingAppHandler(&log, "first")};
  second.appEventHandlers = {new RecordingAppHandler(&log, "second")};
  // These are pointers to local readers, so the list is cleared again before the test ends.
  RF_GetApp()->readerList = {&first, &second};
  Store()->SetColor("app.annot.highlight.color", 0x00030201);
  auto dialog = Prepared();
  dialog->ui.saveButton->click();
  RF_GetApp()->readerList.clear();
  // 0x00030201 has red 01, green 02 and blue 03, hence "#010203". The readers are told in the
  // order of readerList.
  EXPECT_EQ(log, QStringList({"first #010203", "second #010203"}));
}

TEST_F(DialogsTest, AnnotWriteFailureNotifiesNobodyAndKeepsTheValuesInTheStore) {
  // A folder where the file belongs: the atomic write cannot replace it.
  Store();
  ASSERT_TRUE(QDir().mkpath(RF_GetAppDataDir() + QStringLiteral("/config.xml")));
  QStringList log;
  TestReader reader;
  reader.appEventHandlers = {new RecordingAppHandler(&log, "tool")};
  RF_GetApp()->readerList = {&reader};
  auto dialog = Prepared();
  dialog->ui.opacitySlider->setValue(42);
  dialog->ui.saveButton->click();
  RF_GetApp()->readerList.clear();
  EXPECT_TRUE(log.isEmpty());
  // The slider's 42 reached the store as 0.42 although the file could not be written.
  EXPECT_FLOAT_EQ(Store()->GetFloat("app.annot.common.opacity", -1), 0.42f);
  EXPECT_TRUE(QFileInfo(RF_GetAppDataDir() + QStringLiteral("/config.xml")).isDir());
  // Frees the path again, so that a later write can create the file there.
  QDir(RF_GetAppDataDir() + QStringLiteral("/config.xml")).removeRecursively();
}

TEST_F(DialogsTest, AboutIsFixedAtBothDpis) {
  const struct {
    double dpi;
    // The factor at 144 DPI is 1.5: 680 becomes 1020, and 421 becomes 631.5, which is rounded up
    // to 632.
    QSize size;
  } rows[] = {{96.0, {680, 421}}, {144.0, {1020, 632}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dpi);
    // Has to come before the dialog is built, as its size is already fixed by the constructor.
    SetLogicalDpi(row.dpi);
    ZorAboutDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.size(), row.size);
    EXPECT_EQ(dialog.minimumSize(), row.size);
    EXPECT_EQ(dialog.maximumSize(), row.size);
  }
}

TEST_F(DialogsTest, AboutProductLineFollowsTheDeliverable) {
  CRF_App* app = RF_GetApp();
  app->applicationVersion = QStringLiteral("1.0.0.1");
  app->applicationName = QStringLiteral("ORB Client Application");
  // With this flag set, the line is the application name, two spaces and the version. Without it,
  // the name is ignored in favour of a fixed edition text with one space before the version.
  app->browserClient = true;
  {
    ZorAboutDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.ui.productLabel->text(), "ORB Client Application  1.0.0.1");
  }
  app->applicationName = QStringLiteral("Pallas Client Application");
  {
    ZorAboutDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.ui.productLabel->text(), "Pallas Client Application  1.0.0.1");
  }
  app->browserClient = false;
  app->applicationName = QStringLiteral("VellumReader");
  ZorAboutDialog dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.ui.productLabel->text(), "ORB Plugin Special edition 1.0.0.1");
}

TEST_F(DialogsTest, AboutOkClosesWithTheRejectedResult) {
  ZorAboutDialog dialog(nullptr, nullptr);
  // Queued before exec, which blocks until the dialog closes; the timer fires inside its event
  // loop.
  WhenModal([&dialog] { dialog.ui.okPushButton->click(); });
  // The OK button ends this dialog as Rejected, so callers cannot read the result as a
  // confirmation.
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogsTest, AboutShowsTheCreditsAndNothingWithoutThem) {
  {
    ZorAboutDialog dialog(nullptr, nullptr);
    const QString text = dialog.ui.creditsTextEdit->toPlainText();
    EXPECT_TRUE(dialog.ui.creditsTextEdit->isReadOnly());
    // Statically linked, so no loaded file tells it.
    EXPECT_TRUE(text.contains("(libagg-dev ")) << "libagg-dev";
    // Without dpkg the comparison with the linked libraries is left out, and only the fixed checks
    // remain.
    if (vl_test::oracle_present("dpkg")) {
      const QStringList needed = NeededLibraries();
      // Guards the loop below, which would pass without checking anything if the list came back
      // empty.
      EXPECT_TRUE(needed.contains("libQt5Widgets.so.5"));
      for (const QString& soname : needed) {
        // From soname to file to package: libQt5Test.so.5 leads to libqt5test5, for example.
        const QString package = OwningPackage(LoadedPath(soname));
        SCOPED_TRACE(soname.toStdString());
        ASSERT_FALSE(package.isEmpty());
        // The test harness and the sanitizer runtimes of checked builds.
        if (QStringList({"libqt5test5", "libasan8", "libubsan1"}).contains(package)) continue;
        // Each section is headed "name (package version)" with its notice.
        EXPECT_TRUE(text.contains("(" + package + " ")) << package.toStdString();
      }
    }
  }
  DropCreditsResource();
  {
    // A new dialog is needed, since the credits are read while it is built.
    ZorAboutDialog dialog(nullptr, nullptr);
    EXPECT_TRUE(dialog.ui.creditsTextEdit->toPlainText().isEmpty());
  }
  RestoreCreditsResource();
  // Confirms the resource is registered again for whatever runs later in this process.
  EXPECT_TRUE(QFile::exists(QString::fromLatin1(kZorCreditsResource)));
}

}  // namespace
