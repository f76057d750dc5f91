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
#include <QStandardPaths>
#include <QThread>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_md5.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/app/rf_environment.h"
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

QString AskFileName(CRF_Reader* reader, const QString& caption, const QString& start, const QString& filter) {
  if (g_dialogs.saveFileName) return g_dialogs.saveFileName(reader, caption, start, filter);
  if (const RF_CoreDialogs& dialogs = RF_GetCoreDialogs(); dialogs.saveFileName)
    return dialogs.saveFileName(reader, caption, start, filter);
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

QString ChangedByOthersText() {
  return Tr("The document could not be saved. \nThe file was changed by another program since this window opened "
            "it. Please save the document with a different name or in a different folder.");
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

void LogSaveFailure(const QString& path, int error) {
  RF_WriteLog(0, "Save: \"%s\" could not be written (%s)", path.toUtf8().constData(),
              error ? std::strerror(error) : "no detail");
}

}  // namespace

void RF_SetSaveDialogHooks(const RF_SaveDialogHooks& hooks) { g_dialogs = hooks; }

QString RF_FileBoxFolder(const CRF_Document* document) {
  const CRF_Document* top = document;
  while (top && top->sourceDocument) top = top->sourceDocument;
  // A downloaded (or converted) document's file is a working copy in the
  // program's private folder: the user's download folder is where it
  // belongs.
  if (!top || !top->serverKey.is_empty() || top->uploadOption || top->temporaryCopy || top->path.is_empty()) {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) return QDir::homePath();
    return downloads;
  }
  return QFileInfo(ToQString(top->path)).absolutePath();
}

QString RF_FileBoxStart(const CRF_Document* document, const QString& name) {
  QString proposed = QFileInfo(name).fileName();
  // A working copy's own name is a private one, never proposed.
  const bool ownName = document && !document->temporaryCopy && document->serverKey.is_empty();
  if (proposed.isEmpty() && ownName) proposed = QFileInfo(ToQString(document->path)).fileName();
  return QDir(RF_FileBoxFolder(document)).filePath(proposed);
}

bool RF_ReplaceFile(const QString& source, const QString& target, const std::function<bool(int fd)>& unchanged) {
  if (source.isEmpty() || target.isEmpty()) return false;
  vl_replace_options options = RF_UserFileReplaceOptions();
  options.unchanged = unchanged;
  const QString absolute = QFileInfo(target).absoluteFilePath();
  return RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(source.utf16()),
                              reinterpret_cast<const char16_t*>(absolute.utf16()), options);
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

QString CRF_Document::ResolveOpenedPath(const QString& opened) {
  const QFileInfo info(opened);
  if (!info.isSymLink()) return opened;
  const QString real = info.canonicalFilePath();
  return real.isEmpty() ? opened : QDir::toNativeSeparators(real);
}

bool CRF_Document::LinkStillNamesOwnFile() const {
  if (openedThrough.isEmpty()) return true;
  return ResolveOpenedPath(openedThrough) == ToQString(path);
}

void CRF_Document::NoteOwnFileWritten(const QString& target) {
  if (!IsSameFile(target, ToQString(path))) return;
  // What the window itself wrote over its file is no change by others: the
  // next save replaces it without a word.
  ++fileVersion;
  const QByteArray native = QFile::encodeName(ToQString(path));
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  const QByteArray digest = ::fstat(fd, &st) == 0 ? DigestOfFile(fd) : QByteArray();
  ::close(fd);
  if (digest.isEmpty()) return;
  fileStamp.size = st.st_size;
  fileStamp.modifiedNs = ModifiedNs(st);
  fileStamp.digest = digest;
}

bool CRF_Document::ReplaceOwnFile(const QString& source, const QString& target, bool* changedByOthers) {
  if (changedByOthers) *changedByOthers = false;
  const QString own = ToQString(path);
  if (fileStamp.size < 0 || !IsSameFile(target, own)) return RF_ReplaceFile(source, target);
  const QByteArray native = QFile::encodeName(target);
  // The link the document was opened through now names another file: that
  // is another program's doing, as a file saved over this one's is.
  bool changed = !LinkStillNamesOwnFile();
  // Only the bytes tell a change: a backup or sync tool that touched the
  // file changed its time alone, and a program that rewrote it and put the
  // time back changed the bytes behind the same time.
  const bool replaced = !changed && RF_ReplaceFile(source, target, [this, &changed, &native](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != fileStamp.size || DigestOfFile(fd) != fileStamp.digest) {
      changed = true;
      return false;
    }
    if (ModifiedNs(st) != fileStamp.modifiedNs) {
      RF_WriteLog(0, "Save: \"%s\" has a new time but the same bytes", native.constData());
      fileStamp.modifiedNs = ModifiedNs(st);
    }
    return true;
  });
  if (changed) {
    RF_WriteLog(0, "Save: \"%s\" changed since this window read it; not replaced", native.constData());
    if (changedByOthers) *changedByOthers = true;
    errno = 0;
  }
  return replaced;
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
    const QString text = changedByOthers ? ChangedByOthersText()
                         : IsDiskFull(folder, error)
                             ? DiskFullText(folder)
                             : Tr("The document could not be saved. \nThe file may be read-only, or opened by another "
                                  "user. Please save the document with a different name or in a different folder.");
    Warn(reader, Tr("Prompt"), text);
    const QString other = QDir::toNativeSeparators(AskFileName(reader, Tr("Save"), RF_FileBoxStart(this), QStringLiteral("PDF File(*.pdf)")));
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
  if (result) NoteOwnFileWritten(ToQString(target));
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
  NoteOwnFileWritten(ToQString(target));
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
