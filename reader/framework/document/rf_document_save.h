// Saving a document: the signing job a signature module hands to a save,
// and the two dialogs a failed replace shows (replaceable for tests and
// hosts that answer them themselves).
#pragma once

#include <QString>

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
  // Another file name, empty when cancelled.
  QString (*saveFileName)(CRF_Reader* reader, const QString& caption, const QString& filter) = nullptr;
};
// Null entries take the reader's message box and file dialog.
void RF_SetSaveDialogHooks(const RF_SaveDialogHooks& hooks);

// Makes target a copy of source atomically. False (target untouched) when
// the target exists and is not writable, its folder is not writable or the
// copy fails. Linux has no mandatory locks, so a file another program has
// open is replaced like any other.
bool RF_ReplaceFile(const QString& source, const QString& target);

// The largest attachment written back into its source document.
inline constexpr qint64 kRF_MaxAttachmentWriteBack = 0x4000000;
