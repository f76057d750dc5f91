// Saving a document: the preparation, the write to a private temporary
// file, the atomic replace of the document's file, the reload, and the
// moves and write-back of its working file.
#include "reader/framework/document/rf_document_save.h"

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_md5.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_compact.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

RF_SaveDialogHooks g_dialogs;

QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString Tr(const char* text) { return QCoreApplication::translate("CRF_Document", text); }

void Warn(CRF_Reader* reader, const QString& title, const QString& text) {
  if (g_dialogs.warning) g_dialogs.warning(reader, title, text);
  else RF_CoreWarning(reader, title, text);
}

QString AskFileName(CRF_Reader* reader, const QString& caption, const QString& filter) {
  if (g_dialogs.saveFileName) return g_dialogs.saveFileName(reader, caption, filter);
  if (const RF_CoreDialogs& dialogs = RF_GetCoreDialogs(); dialogs.saveFileName)
    return dialogs.saveFileName(reader, caption, filter);
  return QString();
}

// A new private temporary file (0600 in the user's 0700 folder).
QString MakeTempFile() { return RF_Md5OfDataViaTempFile(QString()); }

// The local date text of seconds since 1970 in the PDF form.
vl_bytestring LocalPdfDate(qint64 seconds) {
  pdf_datetime time;
  time.set_from_seconds_local(seconds);
  return RF_PdfDateText(time);
}

// Not writable for us, or marked read-only for everybody (which also holds
// an administrator back: a user who marked a file read-only keeps it).
bool IsReadOnly(const QByteArray& native) {
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return false;
  return ::access(native.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0;
}

// A write that failed for lack of space: the error says so, or the folder
// has (next to) nothing left.
bool IsDiskFull(const QString& folder, int error) {
  if (error == ENOSPC || error == EDQUOT) return true;
  struct statvfs info {};
  if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return false;
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < 64 * 1024;
}

QString DiskFullText(const QString& folder) {
  return Tr("The document could not be saved: there is not enough free space in \"%1\". Free some space and "
            "save again.")
      .arg(QDir::toNativeSeparators(folder));
}

// Both names lead to one existing file.
bool IsSameFile(const QString& one, const QString& other) {
  if (one.isEmpty() || other.isEmpty()) return false;
  struct stat a {}, b {};
  return ::stat(QFile::encodeName(one).constData(), &a) == 0 && ::stat(QFile::encodeName(other).constData(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

qint64 ModifiedNs(const struct stat& st) {
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The SHA-256 of the whole file behind the descriptor; empty when it
// cannot be read.
QByteArray DigestOfFile(int fd) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char block[65536];
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd, block, sizeof(block), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return QByteArray();
    if (got == 0) return hash.result();
    hash.addData(block, static_cast<int>(got));
    offset += got;
  }
}

// Another reader saving the same file holds its lock only while it checks
// and replaces; a lock held longer is another program's: the file counts
// as in use.
bool LockExclusively(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    QThread::msleep(50);
  }
  return false;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

void LogSaveFailure(const QString& path, int error) {
  RF_WriteLog(0, "Save: \"%s\" could not be written (%s)", path.toUtf8().constData(),
              error ? std::strerror(error) : "no detail");
}

}  // namespace

void RF_SetSaveDialogHooks(const RF_SaveDialogHooks& hooks) { g_dialogs = hooks; }

bool RF_ReplaceFile(const QString& source, const QString& target) {
  if (source.isEmpty() || target.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(target);
  if (::access(native.constData(), F_OK) == 0 && IsReadOnly(native)) return false;
  const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
  if (::access(folder.constData(), F_OK) != 0 || IsReadOnly(folder)) return false;
  return RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(source.utf16()),
                              reinterpret_cast<const char16_t*>(target.utf16()));
}

void CRF_Document::TakeFileStamp() {
  fileStamp = FileStamp();
  vli_stream_reader* file = parser ? parser->get_file_reader() : nullptr;
  if (path.is_empty() || !file) return;
  struct stat st {};
  if (::stat(QFile::encodeName(ToQString(path)).constData(), &st) != 0) return;
  // The digest of the bytes the document was read from: a file replaced
  // between the parser's open and this look differs from it.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const int32_t size = file->get_size();
  char block[65536];
  for (int32_t offset = 0; offset < size;) {
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(sizeof(block)), size - offset);
    if (!file->read_block(offset, block, n)) return;
    hash.addData(block, n);
    offset += n;
  }
  fileStamp.size = st.st_size;
  fileStamp.modifiedNs = ModifiedNs(st);
  fileStamp.digest = hash.result();
}

bool CRF_Document::ReplaceOwnFile(const QString& source, const QString& target, bool* changedByOthers) {
  if (changedByOthers) *changedByOthers = false;
  const QString own = ToQString(path);
  if (fileStamp.size < 0 || !IsSameFile(target, own)) return RF_ReplaceFile(source, target);
  const QByteArray native = QFile::encodeName(target);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const FdCloser closer{fd};
  if (!LockExclusively(fd)) {
    RF_WriteLog(0, "Save: \"%s\" is locked by another program", native.constData());
    return false;
  }
  // Still the file under the name (a reader that saved while this one
  // waited for the lock put a new file there), and still what this
  // document read or wrote.
  struct stat locked {}, named {};
  const bool same = ::fstat(fd, &locked) == 0 && ::stat(native.constData(), &named) == 0 &&
                    locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
  if (!same || locked.st_size != fileStamp.size || ModifiedNs(locked) != fileStamp.modifiedNs ||
      DigestOfFile(fd) != fileStamp.digest) {
    RF_WriteLog(0, "Save: \"%s\" changed since this window read it; not replaced", native.constData());
    if (changedByOthers) *changedByOthers = true;
    errno = 0;
    return false;
  }
  return RF_ReplaceFile(source, target);
}

bool CRF_Document::ReloadFile(const vl_widestring& filePath) {
  if (!parser) return false;
  ++fileVersion;
  // Objects the open document keeps beyond the re-read file's table (a
  // full save leaves out what its clean-up dropped) keep their numbers: new
  // objects are numbered above them.
  const uint32_t last = pdfDocument ? pdfDocument->get_last_objnum() : 0;
  const bool reloaded = parser->reload_file(filePath, true);
  if (pdfDocument && pdfDocument->get_last_objnum() < last) pdfDocument->set_last_objnum(last);
  if (!reloaded) return false;
  // Appearances are rebuilt from the re-read file.
  for (CRF_PageAnnotList* list : pageLists) {
    if (!list) continue;
    for (CRF_Annot* annot : list->GetAnnots())
      if (annot && annot->GetPDFAnnot()) annot->GetPDFAnnot()->clear_cached_forms();
  }
  TakeFileStamp();
  return true;
}

bool CRF_Document::SaveToOwnFile(const CRF_ModifyRecord* version, CSG_SigningJob* job, bool forSignature,
                                 const vl_widestring& file, bool askOtherName) {
  if (!parser || path.is_empty() || file.is_empty()) return false;
  CRF_Reader* reader = GetReader();
  const QString temp = MakeTempFile();
  if (temp.isEmpty()) return false;
  RF_SavePreparation preparation(this);
  if (!preparation.Prepare(0, forSignature ? nullptr : version, forSignature)) {
    QFile::remove(temp);
    return false;
  }
  if (reader) reader->NotifyDocWillSave(this);
  RF_Compaction compaction(this);
  compaction.RunBeforeFullSave();
  auto undo = [&] {
    compaction.Restore();
    preparation.Restore();
  };
  pdf_creator creator(pdfDocument);
  if (!creator.create_to_file(reinterpret_cast<const char16_t*>(temp.utf16()), RF_DocumentWriteMode(this))) {
    const int error = errno;
    LogSaveFailure(temp, error);
    if (askOtherName && !savesOnlyInPlace && IsDiskFull(QFileInfo(temp).absolutePath(), error))
      Warn(reader, Tr("Prompt"), DiskFullText(QFileInfo(temp).absolutePath()));
    // Nothing of the preparation stays: the next save starts from the same state.
    undo();
    QFile::remove(temp);
    return false;
  }
  if (forSignature && job && job->GetDocument() == this && !job->SignWrittenFile(temp)) {
    undo();
    QFile::remove(temp);
    return false;
  }
  QString target = ToQString(file);
  bool changedByOthers = false;
  if (!ReplaceOwnFile(temp, target, &changedByOthers)) {
    const int error = errno;
    LogSaveFailure(target, error);
    if (!askOtherName || savesOnlyInPlace) {
      QFile::remove(temp);
      undo();
      // A file another program saved over this one's is not mixed into the
      // open document.
      if (!changedByOthers) ReloadFile(path);
      return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    const bool full = IsDiskFull(folder, error);
    const QString text = full ? DiskFullText(folder) : Tr("The document could not be saved. \nThe file may be read-only, or opened by another "
                            "user. Please save the document with a different name or in a different folder.");
    Warn(reader, Tr("Prompt"), text);
    const QString other = QDir::toNativeSeparators(AskFileName(reader, Tr("Save"), QStringLiteral("PDF File(*.pdf)")));
    bool otherChanged = false;
    if (other.isEmpty() || !ReplaceOwnFile(temp, other, &otherChanged)) {
      Warn(reader, Tr("Prompt"), text);
      QFile::remove(temp);
      undo();
      // A file another program saved over this one's is not mixed into the
      // open document: the parser goes on reading what it read.
      if (!changedByOthers && !otherChanged) ReloadFile(path);
      return false;
    }
    target = other;
  }
  if (target != ToQString(path)) {
    // The document now lives in the file it was written to; a temporary
    // copy it was read from is no longer needed.
    if (temporaryCopy && !IsSameFile(target, ToQString(path))) QFile::remove(ToQString(path));
    temporaryCopy = 0;
    path = ToWide(target);
  }
  // The clean-up shaped only the written file: the open document gets back
  // every object it merged or removed, under its own number, so nothing the
  // form, the font caches or the views still hold is left dangling, and the
  // next save writes (and cleans up) them again.
  compaction.KeepForNextSave();
  if (sourceDocument && attachment) WriteBackToSource();
  ReloadFile(path);
  QFile::remove(temp);

  changed = 0;
  modified = 0;
  if (ready) {
    if (docView) docView->Invalidate(nullptr);
    if (reader) reader->OnDocModifiedStateChanged(this, needSave != 0);
    UpdateDocumentTip();
  }
  if (reader) reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
  modifyRecords.Clear();
  if (reader && reader->autoSave) AddAutoSaveRecord();
  RunDidSaveAction();
  if (reader) reader->NotifyDocSaved(this);
  return true;
}

bool CRF_Document::Save(const CRF_ModifyRecord* version) { return SaveToOwnFile(version, nullptr, false, path); }

bool CRF_Document::SaveInPlace(const CRF_ModifyRecord* version) {
  return SaveToOwnFile(version, nullptr, false, path, false);
}

bool CRF_Document::SaveInPlaceForSignature(CSG_SigningJob* job) { return SaveToOwnFile(nullptr, job, true, path); }

bool CRF_Document::SaveToNewFile(const vl_widestring& target) {
  // A document kept in its own place (an offline record) is never written elsewhere.
  return !target.is_empty() && !savesOnlyInPlace && SaveToOwnFile(nullptr, nullptr, false, target);
}

int CRF_Document::WriteCopy(const CRF_ModifyRecord* version, const vl_widestring& target, bool signing) {
  // A copy leaves the open document as it was: its records stay pending
  // and are written once by the next save.
  RF_SavePreparation preparation(this);
  if (!preparation.Prepare(0, version, signing)) return 0;
  if (CRF_Reader* reader = GetReader()) reader->NotifyDocWillSave(this);
  RF_Compaction compaction(this);
  compaction.RunBeforeFullSave();
  pdf_creator creator(pdfDocument);
  const int32_t result = creator.create_to_file(target.c_str(), RF_DocumentWriteMode(this));
  compaction.Restore();
  preparation.Restore();
  // A copy written over the document's own file (under any name of it)
  // changed what the document reads.
  if (IsSameFile(ToQString(target), ToQString(path))) ++fileVersion;
  return result ? 1 : 0;
}

int CRF_Document::SaveCopyAs(const vl_widestring& target) {
  if (target.is_empty() || !pdfDocument) return 0;
  CRF_Reader* reader = GetReader();
  const int result = WriteCopy(nullptr, target);
  if (reader) reader->NotifyDocSaved(this);
  return result;
}

int CRF_Document::SaveForSignature(const CRF_ModifyRecord* version, const vl_widestring& target, CSG_SigningJob* job) {
  if (target.is_empty()) return 0;
  if (target == path) return SaveInPlaceForSignature(job) ? 1 : 0;
  if (!pdfDocument) return 0;
  CRF_Reader* reader = GetReader();
  // The copy is written and signed in the private temporary folder and
  // only then put over the target: a failed write or signing leaves the
  // target as it was.
  const QString temp = MakeTempFile();
  if (temp.isEmpty()) return 0;
  if (!WriteCopy(version, ToWide(temp), job != nullptr) || (job && job->GetDocument() == this && !job->SignWrittenFile(temp)) ||
      !RF_ReplaceFile(temp, ToQString(target))) {
    QFile::remove(temp);
    return 0;
  }
  QFile::remove(temp);
  if (IsSameFile(ToQString(target), ToQString(path))) ++fileVersion;
  if (reader) reader->NotifyDocSaved(this);
  return 1;
}

int CRF_Document::MoveToFile(const QString& target) {
  // The document's own working file is the source, never a text the host
  // gave; only a file the document owns (its temporary copy) is deleted.
  if (path.is_empty() || target.isEmpty()) return 0;
  const QString source = ToQString(path);
  if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return 0;
  if (!RF_ReplaceFile(source, target)) return 0;
  path = ToWide(target);
  ReloadFile(path);
  if (temporaryCopy) QFile::remove(source);
  temporaryCopy = 0;
  newlySignedFields.clear();
  SetNeedSave(0);
  modifyRecords.Clear();
  return 1;
}

int CRF_Document::CopyAndAdoptFile(const vl_widestring& newPath) {
  if (!newPath.is_empty()) serverKey = newPath;
  if (serverKey.is_empty() || !MoveToFile(ToQString(serverKey))) return 0;
  serverKey = vl_widestring();
  return 1;
}

void CRF_Document::WriteBackToSource() {
  if (!sourceDocument || !attachment) return;
  const QString file = ToQString(path);
  const QFileInfo info(file);
  if (info.size() > kRF_MaxAttachmentWriteBack) {
    Warn(GetReader(), Tr("Warning"), Tr("The file is too huge to add!"));
    return;
  }
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = input.readAll();
  input.close();
  pdf_filespec spec(attachment);
  pdf_object_stream* stream = spec.get_embedded_stream();
  if (!stream) return;
  if (!pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   static_cast<int32_t>(bytes.size()), false))
    return;
  QDateTime created = info.birthTime();
  if (!created.isValid()) created = info.metadataChangeTime();
  const QDateTime changedAt = info.lastModified();
  uint8_t digest[16];
  vl_md5_generate(bytes.constData(), static_cast<uint32_t>(bytes.size()), digest);
  pdf_object_dictionary* params = pdf_object_dictionary::get_dict(stream->dict, "Params");
  if (!params) {
    params = pdf_new_dictionary();
    if (!params || !pdf_object_dictionary::set_at(stream->dict, "Params", params)) return;
  }
  pdf_object_dictionary::set_at_integer(params, "Size", static_cast<int32_t>(bytes.size()));
  pdf_object_dictionary::set_at_string(params, "CreationDate", LocalPdfDate(created.toSecsSinceEpoch()));
  pdf_object_dictionary::set_at_string(params, "ModDate", LocalPdfDate(changedAt.toSecsSinceEpoch()));
  pdf_object_dictionary::set_at_string(params, "CheckSum",
                                       vl_bytestring::construct(reinterpret_cast<const char*>(digest), 16));
  pdf_object::set_modified(stream);
  sourceDocument->SetChanged(1, 1);
}
