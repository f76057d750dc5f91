// The handwriting note of a pen device (a tablet or phone that keeps notes,
// attached as a media device): found by the device layer, copied into a
// private folder under a unique name, opened as a zip archive, and its
// picture handed back. The copy never outlives the import.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class vl_binary_buf;

// The device layer: one operation, "copy the note into this folder".
class PenNoteSource {
 public:
  virtual ~PenNoteSource() = default;
  // The full name of the copy (a new file of this user's only, in folder),
  // or empty when there is no note or it could not be copied.
  virtual QString CopyNoteInto(const QString& folder) = 0;
};

// The Linux device layer: the mount points of media or USB devices (such as
// the user's gvfs folders). A device holds the note as "S Note/abc.snb" at
// its top or in one of its top folders (its storages); the names match
// exactly, letter case included. Links are not followed. No folders: no note.
class RF_FolderPenNoteSource : public PenNoteSource {
 public:
  explicit RF_FolderPenNoteSource(const QStringList& deviceFolders = QStringList())
      : devices(deviceFolders) {}
  QString CopyNoteInto(const QString& folder) override;
  // The note file of the first device that has one; empty when none.
  QString FindNote() const;

 private:
  QStringList devices;
};

// The source the imports use (the folder source without folders until one
// is set); null restores that default.
void RF_SetPenNoteSource(std::unique_ptr<PenNoteSource> source);
PenNoteSource* RF_GetPenNoteSource();

// The pictures of a note larger than this count as none.
inline constexpr uint32_t kRF_MaxNotePictureBytes = 32u * 1024 * 1024;

// Copies the note into folder: 0 with path set to the copy, or 0 with path
// empty when there is none; -1 when folder is empty.
int RF_CopyPenDeviceNote(QString& path, const QString& folder);
// Deletes the file of path's name in folder, and only when path lies in
// folder; true when it was removed.
bool RF_RemoveTempNote(const QString& path, const QString& folder);
// Copies the note into the private temporary folder, opens it as a zip
// archive and appends the bytes of its first ".jpg" entry (any letter case)
// to buffer: 0 (buffer unchanged when there is no such entry or it is larger
// than kRF_MaxNotePictureBytes), -1 when no note was copied or the copy
// cannot be opened, else the zip parser's error. The copy is removed on
// every path.
int RF_ImportHandwritingNote(vl_binary_buf& buffer);
