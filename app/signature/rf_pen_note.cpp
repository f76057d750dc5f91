/*
 * Fetches the picture of a handwriting note from an attached device. The import asks the current
 * source for a copy in the private temporary folder, walks that copy as a zip archive and appends
 * the first jpg entry to the caller's buffer. The source is one object for the whole process, kept
 * in a function's static and replaced or created on demand. A guard ties the copy's life to the
 * import, so each return after a successful copy also deletes it.
 */
#include "app/signature/rf_pen_note.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_stream_file.h"
#include "engine/codec/vl_zip.h"
#include "reader/framework/app/rf_utils.h"

namespace {

const QString kNoteFolder = QStringLiteral("S Note");
const QString kNoteFile = QStringLiteral("abc.snb");

// Holds null until a source is set or first asked for; setter and getter share this one slot.
std::unique_ptr<PenNoteSource>& Source() {
  static std::unique_ptr<PenNoteSource> source;
  return source;
}

// Exact, case-sensitive lookup of a child by listing the folder: a
// case-folding file system would answer an exists() for "s note" too.
QString Child(const QString& folder, const QString& name, QDir::Filters kind) {
  // Links are left out of the listing, so a linked folder or file of the right name is not found.
  const QDir dir(folder);
  for (const QString& entry : dir.entryList(kind | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden))
    if (entry == name) return dir.filePath(entry);
  return QString();
}

// Both steps must succeed: a folder without the note file gives an empty string, as does a missing
// folder.
QString NoteOfFolder(const QString& folder) {
  const QString notes = Child(folder, kNoteFolder, QDir::Dirs);
  return notes.isEmpty() ? QString() : Child(notes, kNoteFile, QDir::Files);
}

// Removes the copy when the import leaves, whichever way.
class CopyGuard {
 public:
  CopyGuard(QString copy, QString in) : path(std::move(copy)), folder(std::move(in)) {}
  ~CopyGuard() { RF_RemoveTempNote(path, folder); }
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;

 private:
  QString path, folder;
};

struct ReaderDestroyer {
  // The reader is given back through its own destroy call, so a plain unique_ptr, which uses
  // delete, would not do.
  void operator()(vli_stream_reader* reader) const {
    if (reader) reader->destroy(1);
  }
};

}  // namespace

// The search order decides which note wins: devices in list order, and within a device its top
// folder first, then its storages sorted by name.
QString RF_FolderPenNoteSource::FindNote() const {
  for (const QString& device : devices) {
    if (device.isEmpty() || !QFileInfo(device).isDir()) continue;
    QString note = NoteOfFolder(device);
    if (!note.isEmpty()) return note;
    const QDir dir(device);
    for (const QString& storage :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
      note = NoteOfFolder(dir.filePath(storage));
      if (!note.isEmpty()) return note;
    }
  }
  return QString();
}

QString RF_FolderPenNoteSource::CopyNoteInto(const QString& folder) {
  const QString note = FindNote();
  if (note.isEmpty() || folder.isEmpty()) return QString();
  QFile in(note);
  if (!in.open(QIODevice::ReadOnly)) return QString();
  // A new file, made exclusively and readable by this user only: nothing
  // placed there beforehand is followed or overwritten.
  QTemporaryFile out(folder + QLatin1Char('/') + kNoteFile + QStringLiteral(".XXXXXX"));
  // Until the copy is complete the file removes itself, so the early returns below leave no
  // partial note behind.
  out.setAutoRemove(true);
  if (!out.open()) return QString();
  char chunk[64 * 1024];
  for (;;) {
    // With full reads a note of 150000 bytes takes chunks of 65536, 65536 and 18928 bytes, then a
    // read of 0 ends the loop. A negative count is an error, not the end.
    const qint64 got = in.read(chunk, sizeof chunk);
    if (got < 0) return QString();
    if (got == 0) break;
    if (out.write(chunk, got) != got) return QString();
  }
  // Buffered bytes may fail to reach the disk only here, so the file is kept only after the flush
  // succeeds.
  if (!out.flush()) return QString();
  out.setAutoRemove(false);
  return out.fileName();
}

void RF_SetPenNoteSource(std::unique_ptr<PenNoteSource> source) { Source() = std::move(source); }

// The pointer stays owned by the slot: setting another source destroys the object it points to.
PenNoteSource* RF_GetPenNoteSource() {
  if (!Source()) Source() = std::make_unique<RF_FolderPenNoteSource>();
  return Source().get();
}

// A result of 0 does not mean a note was copied; callers must test path as well.
int RF_CopyPenDeviceNote(QString& path, const QString& folder) {
  path.clear();
  if (folder.isEmpty()) return -1;
  path = RF_GetPenNoteSource()->CopyNoteInto(folder);
  return 0;
}

bool RF_RemoveTempNote(const QString& path, const QString& folder) {
  const QFileInfo info(path);
  if (path.isEmpty() || folder.isEmpty() || info.fileName().isEmpty()) return false;
  // Comparing canonical paths lets two spellings of one folder match, while a file in a subfolder
  // is refused.
  if (QDir(info.absolutePath()).canonicalPath() != QDir(folder).canonicalPath()) return false;
  const QString target = QDir(folder).filePath(info.fileName());
  const QFileInfo file(target);
  // A link whose target is gone counts as not existing, so it is asked about separately and can
  // still be removed.
  if (!file.exists() && !file.isSymLink()) return false;
  if (file.isDir() && !file.isSymLink()) return false;
  return QFile::remove(target);
}

int RF_ImportHandwritingNote(vl_binary_buf& buffer) {
  const QString folder = RF_GetPrivateTempDir();
  QString path;
  if (RF_CopyPenDeviceNote(path, folder) != 0 || path.isEmpty()) return -1;
  // Declared before the file reader, the guard is destroyed after it, so the copy is closed before
  // it is deleted.
  CopyGuard guard(path, folder);
  vl_file_streamreader file;
  if (!file.reopen(QFile::encodeName(path).constData(), 0)) return -1;
  int32_t result = 0;
  {
    // The parser reads through file, so this block ends its life before the file is closed.
    CVL_ZipParser parser;
    result = parser.open(&file);
    if (result == 0) {
      CVL_Zip* zip = parser.get_zip();
      vl_map_position position = zip ? zip->get_start_position() : vl_map_position();
      while (zip && position) {
        vl_bytestring name;
        CVL_ZipEntry* entry = nullptr;
        zip->get_next_entry(position, name, entry);
        if (!entry) continue;
        const QString text = QString::fromLocal8Bit(name.c_str(), name.get_length());
        // Only the last suffix counts: "a.JPG" matches, "a.jpeg" does not.
        if (QFileInfo(text).suffix().toLower() != QLatin1String("jpg")) continue;
        // A picture too large to be a note (a zip bomb) counts as none.
        if (entry->get_size() <= kRF_MaxNotePictureBytes) {
          std::unique_ptr<vli_stream_reader, ReaderDestroyer> content(entry->open_reader());
          const int32_t size = content ? content->get_size() : 0;
          vl_binary_buf picture;
          // The size is checked again as the reader gives it, since that is the count of bytes
          // really requested: 33554432 still passes, 33554433 does not.
          if (content && size > 0 && uint32_t(size) <= kRF_MaxNotePictureBytes &&
              picture.expand_by(uint32_t(size)) && content->read_block(0, picture.data, size)) {
            picture.size = uint32_t(size);
            (void)buffer.append_bytes(picture.data, picture.size);
          }
        }
        // The first jpg entry ends the walk even if it was too large or unreadable; later ones are
        // not tried and the result stays 0.
        break;
      }
    }
    parser.close();
  }
  file.close();
  return result;
}
