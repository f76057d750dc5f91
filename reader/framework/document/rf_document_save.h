// Saving a document: the signing job a signature module hands to a save,
// and the two dialogs a failed replace shows (replaceable for tests and
// hosts that answer them themselves).
#pragma once

#include <QString>

#include <functional>

class CRF_Document;
class CRF_Reader;

// A signature being applied: after the document was written to a file and
// before that file replaces the document's, the job patches its signature
// into the written bytes.
class CSG_SigningJob {
 public:
  virtual ~CSG_SigningJob() = default;
  // The document being signed.
  virtual CRF_Document* GetDocument() const = 0;
  // False when the file could not be patched.
  virtual bool SignWrittenFile(const QString& path) = 0;
};

struct RF_SaveDialogHooks {
  // The warning with an OK button.
  void (*warning)(CRF_Reader* reader, const QString& title, const QString& text) = nullptr;
  // Another file name, empty when cancelled; start: the folder and proposed
  // name the box opens with.
  QString (*saveFileName)(CRF_Reader* reader, const QString& caption, const QString& start,
                          const QString& filter) = nullptr;
};
// Null entries take the reader's message box and file dialog.
void RF_SetSaveDialogHooks(const RF_SaveDialogHooks& hooks);

// Makes target a copy of source atomically. A link at the target is the
// user's: the file it names is replaced in its own folder and the link
// stays. False (target untouched) when the target exists and is not
// writable, its folder is not writable, `unchanged` (when given: the
// change check of vl_replace_options, asked under the file's lock) refuses
// or the copy fails. Linux has no mandatory locks, so a file another
// program has open is replaced like any other.
bool RF_ReplaceFile(const QString& source, const QString& target,
                    const std::function<bool(int fd)>& unchanged = {});

// The folder every file box about the document opens in: the folder of the
// file it (or the document it was opened from) lives in; for a downloaded
// or temporary document, whose file is a working copy in a private folder,
// the user's download folder (the home folder when there is none). Never
// the process's working folder.
QString RF_FileBoxFolder(const CRF_Document* document);
// That folder with `name` (only its file name part) proposed in it; the
// document's own file name when `name` is empty.
QString RF_FileBoxStart(const CRF_Document* document, const QString& name = QString());

// The largest attachment written back into its source document.
inline constexpr qint64 kRF_MaxAttachmentWriteBack = 0x4000000;
