// The pen-device note: found by exact names in a fake device folder, copied
// into the private temporary folder under a unique name, its picture taken
// from the zip made by the zip program, and the copy removed on every path.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

#include "app/signature/rf_pen_note.h"
#include "app/signature/sg_sign_doc_dlg.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_zip.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "sign_dialog_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sgdlg_test;

namespace {

// Creates the missing parent folders first, since QFile::open() does not. A short write counts as
// failure.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A zip of the given entries (name -> bytes) made by the zip program.
bool MakeZip(const QString& zipPath, const QMap<QString, QByteArray>& entries, const QString& scratch) {
  QDir().mkpath(scratch);
  QStringList names;
  // A QMap is walked in key order, so the entries are handed to zip sorted by name, not in the
  // order a case lists them.
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!WriteBytes(scratch + "/" + it.key(), it.value())) return false;
    names << it.key();
  }
  QDir().mkpath(QFileInfo(zipPath).absolutePath());
  QProcess zip;
  // Running inside the scratch folder lets the entries be named without a path, so the archive
  // holds "note.jpg" and not a longer name.
  zip.setWorkingDirectory(scratch);
  zip.start("zip", QStringList{"-q", "-X", zipPath} + names);
  // Also false when the program cannot be started or needs more than 60 seconds.
  return zip.waitForFinished(60000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

// The left half is black and the right half white: at width 40, columns 0 to 19 are black. JPEG is
// lossy even at quality 100, so pixels near the edge may be slightly off. The resolution is stored
// in the file in dots per metre.
QByteArray Jpeg(int width, int height, int dotsPerMeter) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, 0xFF000000);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 100);
  return bytes;
}

// The folder source, watched: where its copies land and with which rights.
class WatchedSource : public PenNoteSource {
 public:
  explicit WatchedSource(const QStringList& devices) : inner(devices) {}
  QString CopyNoteInto(const QString& folder) override {
    // The real source does the copying; this wrapper only looks at the result. The rights have to
    // be noted at once, because the importer deletes the copy before the test gets control back.
    const QString path = inner.CopyNoteInto(folder);
    if (!path.isEmpty()) {
      copies << path;
      permissions << QFileInfo(path).permissions();
    }
    return path;
  }
  RF_FolderPenNoteSource inner;
  QStringList copies;
  QList<QFile::Permissions> permissions;
};

class PenNoteTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    device = home->Path("media/Galaxy");
    QDir().mkpath(device);
  }
  void TearDown() override {
    // Drops the test's source, and with it any pointer from Watch(), before the base class takes
    // down the home folder.
    RF_SetPenNoteSource(nullptr);
    DialogTest::TearDown();
  }
  // The returned pointer is only borrowed: the registered source is owned by the pen-note code and
  // is gone after the next RF_SetPenNoteSource(). The first device folder holds no note, so the
  // search has to go on to the second.
  WatchedSource* Watch() {
    auto source = std::make_unique<WatchedSource>(QStringList{home->Path("media/Empty"), device});
    WatchedSource* raw = source.get();
    RF_SetPenNoteSource(std::move(source));
    return raw;
  }
  QStringList TempNotes() const {
    // QDir::System also lists broken links, so a dangling leftover would be counted too. The
    // pattern matches both the plain name and names with a suffix.
    return QDir(RF_GetPrivateTempDir()).entryList(QStringList{"abc.snb*"}, QDir::Files | QDir::System);
  }
  QString device;
};

TEST_F(PenNoteTest, ImportTakesTheFirstJpegOfTheNote) {
  VL_REQUIRE_TOOL("zip");
  const QByteArray picture = Jpeg(40, 20, 7874);
  // One byte over the limit once unpacked, while a run of zeros packs into a small archive. The
  // limit must hold for the unpacked size.
  const QByteArray big(int(kRF_MaxNotePictureBytes) + 1, '\0');
  struct Case {
    const char* label;
    QString note;  // relative to the device; empty: none
    QMap<QString, QByteArray> entries;
    QByteArray raw;  // written as the note instead of a zip
    int result;      // -99: the zip parser's own code for raw
    QByteArray bytes;
  };
  // The results tell two kinds of nothing apart: a note without a usable picture gives 0 and an
  // empty buffer, a missing note gives -1. The note may lie directly in the device or one folder
  // down. Folder and file names must match in case, the picture's extension need not.
  const Case cases[] = {
      {"jpg", "S Note/abc.snb", {{"page.txt", "text"}, {"note.jpg", picture}}, {}, 0, picture},
      {"JPG in capitals", "Phone/S Note/abc.snb", {{"NOTE.JPG", picture}}, {}, 0, picture},
      {"no picture", "S Note/abc.snb", {{"page.txt", "text"}, {"note.png", "png"}}, {}, 0, {}},
      {"picture too large", "S Note/abc.snb", {{"bomb.jpg", big}}, {}, 0, {}},
      {"no note", "", {}, {}, -1, {}},
      {"folder case", "s note/abc.snb", {{"note.jpg", picture}}, {}, -1, {}},
      {"file case", "S Note/ABC.snb", {{"note.jpg", picture}}, {}, -1, {}},
      {"not a zip", "S Note/abc.snb", {}, "this is no archive at all, just words", -99, {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each case starts from an empty device. Otherwise a note from an earlier case could be found,
    // or zip would add its entries to an archive already there.
    QDir(device).removeRecursively();
    QDir().mkpath(device);
    if (!c.note.isEmpty()) {
      const QString note = device + "/" + c.note;
      if (c.raw.isEmpty())
        ASSERT_TRUE(MakeZip(note, c.entries, home->Path("scratch/" + QString::number(round++))));
      else
        ASSERT_TRUE(WriteBytes(note, c.raw));
    }
    WatchedSource* source = Watch();
    vl_binary_buf buffer;
    const int result = RF_ImportHandwritingNote(buffer);
    int expected = c.result;
    // The code for a broken archive is not written down here. The parser is run on the same bytes,
    // and the import has to pass its result on unchanged.
    if (expected == -99) {
      vl_memory_streamreader raw(reinterpret_cast<const uint8_t*>(c.raw.constData()), int32_t(c.raw.size()),
                                 false);
      CVL_ZipParser parser;
      expected = parser.open(&raw);
      EXPECT_NE(expected, 0) << c.label;
    }
    EXPECT_EQ(result, expected) << c.label;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data), int(buffer.size)), c.bytes) << c.label;
    // The copy lay in the private folder, this user's only, and is gone.
    for (int i = 0; i < source->copies.size(); ++i) {
      const QFileInfo copy(source->copies[i]);
      EXPECT_EQ(copy.absolutePath(), QDir(RF_GetPrivateTempDir()).absolutePath()) << c.label;
      EXPECT_TRUE(copy.fileName().startsWith("abc.snb.")) << c.label;
      EXPECT_FALSE(copy.exists()) << c.label;
      // Masks out the read and write bits of group and others; none of them may have been set
      // while the copy existed.
      EXPECT_EQ(source->permissions[i] &
                    (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                QFile::Permissions())
          << c.label;
    }
    // Only -1 means that nothing was copied. The unreadable archive and the oversized picture are
    // found out after copying, so they count one copy each.
    EXPECT_EQ(source->copies.size(), c.result == -1 ? 0 : 1) << c.label;
    EXPECT_TRUE(TempNotes().isEmpty()) << c.label;
  }
}

TEST_F(PenNoteTest, CopiesAreUniqueAndFollowNoPlantedFile) {
  VL_REQUIRE_TOOL("zip");
  ASSERT_TRUE(MakeZip(device + "/S Note/abc.snb", {{"n.jpg", Jpeg(8, 8, 3780)}}, home->Path("scratch")));
  // Another user's trap: the fixed name, as a link to a file of ours.
  const QString victim = home->Path("victim.txt");
  ASSERT_TRUE(WriteBytes(victim, "keep me"));
  const QString planted = RF_GetPrivateTempDir() + "/abc.snb";
  // Makes a link at the fixed name that points to the victim. A copy written to that name would go
  // through the link and overwrite the file.
  ASSERT_TRUE(QFile::link(victim, planted));
  WatchedSource* source = Watch();
  vl_binary_buf first, second;
  EXPECT_EQ(RF_ImportHandwritingNote(first), 0);
  EXPECT_EQ(RF_ImportHandwritingNote(second), 0);
  ASSERT_EQ(source->copies.size(), 2);
  // Two imports of the same note must not share a name, even though the first copy is already gone
  // when the second is made.
  EXPECT_NE(source->copies[0], source->copies[1]);
  EXPECT_NE(source->copies[0], planted);
  QFile kept(victim);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
  // The link itself must survive too: clean-up removes the importer's own copy, not everything
  // that looks like one.
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
  QFile::remove(planted);
}

TEST_F(PenNoteTest, CopyLandsInTheGivenFolderAndRemovalTakesOnlyThatFile) {
  ASSERT_TRUE(WriteBytes(device + "/Card/S Note/abc.snb", "note bytes"));
  RF_SetPenNoteSource(std::make_unique<RF_FolderPenNoteSource>(QStringList{device}));
  const QString folder = home->Path("target");
  QDir().mkpath(folder);
  ASSERT_TRUE(WriteBytes(folder + "/other.txt", "other"));
  QString path;
  EXPECT_EQ(RF_CopyPenDeviceNote(path, folder), 0);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
  QFile copy(path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("note bytes"));
  copy.close();
  // Not in that folder: nothing removed.
  EXPECT_FALSE(RF_RemoveTempNote(device + "/Card/S Note/abc.snb", folder));
  EXPECT_TRUE(QFileInfo::exists(device + "/Card/S Note/abc.snb"));
  EXPECT_TRUE(RF_RemoveTempNote(path, folder));
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(QFileInfo::exists(folder + "/other.txt"));
  // The same call succeeded a moment ago; with the file gone it reports false.
  EXPECT_FALSE(RF_RemoveTempNote(path, folder));
  // No folder configured: no note.
  RF_SetPenNoteSource(nullptr);
  // Without a source the copy call still returns 0 and tells the outcome by clearing the path,
  // which held the old name until now. The import turns that empty path into -1.
  EXPECT_EQ(RF_CopyPenDeviceNote(path, folder), 0);
  EXPECT_TRUE(path.isEmpty());
  vl_binary_buf buffer;
  EXPECT_EQ(RF_ImportHandwritingNote(buffer), -1);
  EXPECT_EQ(RF_CopyPenDeviceNote(path, QString()), -1);
}

TEST_F(PenNoteTest, AnImportedNoteBecomesTheHandwriting) {
  VL_REQUIRE_TOOL("zip");
  AddSeal("alice", RF_SEAL_LOCAL);
  // 7874 dots per metre: 200 dpi.
  ASSERT_TRUE(MakeZip(device + "/S Note/abc.snb", {{"note.jpg", Jpeg(40, 20, 7874)}}, home->Path("scratch")));
  RF_SetPenNoteSource(std::make_unique<RF_FolderPenNoteSource>(QStringList{device}));
  CSG_SignOptions options;
  Prepare(options);
  SG_SignDocDlg dialog(&options, module.get(), nullptr);
  EXPECT_TRUE(dialog.findChild<QWidget*>("readHandwrittingButton")->isHidden());
  // Called directly because the button is hidden, so there is nothing to click.
  dialog.on_readHandwrittingButton_clicked();
  ASSERT_NE(options.handwritingImage, nullptr);
  // A quarter turn; the black half opaque black, the white half transparent.
  const vl_dib* ink = options.handwritingImage.get();
  // The 40 by 20 picture has to come out as 20 by 40.
  EXPECT_EQ(ink->width, 20);
  EXPECT_EQ(ink->height, 40);
  int opaque = 0, clear = 0;
  for (int y = 0; y < ink->height; ++y)
    for (int x = 0; x < ink->width; ++x) {
      const uint32_t argb = ink->get_pixel(x, y);
      if ((argb >> 24) == 0xFF && (argb & 0xFFFFFF) == 0)
        ++opaque;
      else if ((argb >> 24) == 0)
        ++clear;
    }
  // Every pixel falls into one of the two groups, so no grey ink and no half-transparent edge is
  // left over from the JPEG.
  EXPECT_EQ(opaque + clear, 20 * 40);
  // Half of the 800 pixels is 400. The tolerance of 20 is one line along the black and white edge,
  // where JPEG may shift the colour.
  EXPECT_NEAR(opaque, 20 * 20, 20);
  EXPECT_TRUE(dialog.HasHandwritingImage());
  const CRF_SignatureSettings& settings = dialog.Preview()->GetSettings();
  ASSERT_NE(settings.handwritingImage, nullptr);
  // 39.37008 inches make a metre, so 7874 dots per metre are 200 per inch. The resolution must
  // come from the picture file, not from a default.
  EXPECT_NEAR(settings.handwritingResolutionX, 7874 / 39.37008, 0.01);
  EXPECT_NEAR(settings.handwritingResolutionY, 7874 / 39.37008, 0.01);
  EXPECT_TRUE(dialog.SignButton()->isEnabled());

  // Bytes that do not decode change nothing.
  const vl_dib* before = options.handwritingImage.get();
  EXPECT_FALSE(dialog.AcceptNotePicture(QByteArray("not an image")));
  // Comparing the pointers shows that the old image was not even replaced by an equal one.
  EXPECT_EQ(options.handwritingImage.get(), before);
  EXPECT_TRUE(dialog.HasHandwritingImage());
}

}  // namespace
