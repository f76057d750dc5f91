// The main window's record saving, record actions, photos, image-record
// slots, synchronisation results and update check. The record list itself
// is reached through the window's list signals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QQuickItem>
#include <QSettings>
#include <QTextStream>

#include "app/browser/capture/zor_capture_ocr.h"
#include "app/browser/capture/zor_capture_widget.h"
#include "app/browser/update/zor_update_flow.h"
#include "app/offline/dialogs/zor_add_record_dialog.h"
#include "app/offline/window/quillpad.h"
#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "app/viewer/vellum_capture.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

// Each call builds its own QSettings on the same organisation and application pair, so a value
// changed elsewhere in the program is seen at the next read and no settings object has to be
// shared.
QSettings Settings() { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")); }
// A key that was never stored gives an empty string, so the callers see "not set" and "set to
// nothing" as the same case.
QString Setting(const char* key) { return Settings().value(QLatin1String(key)).toString(); }
QString Text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }
// A key that is absent or holds no number gives 0. Type tests rely on this: a row without
// "item_type" gives 0, which matches none of the record types 1, 3 and 4 handled below.
int Number(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toInt(); }
// Local time down to the millisecond, 17 digits with the largest unit first. The backup names
// carry it, so two removals of the same record get different names.
QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")); }

// Process-wide and not owned; null means that MakeCaptureDialog builds the program's own photo
// dialog.
QuillpadCaptureDialogFactory g_captureDialog = nullptr;

std::unique_ptr<IVellumCaptureDialog> MakeCaptureDialog(Quillpad* window) {
  if (g_captureDialog) return g_captureDialog(window);
  return std::make_unique<ZORCaptureImageDialog>(window);
}

// "form_se", "form_flup" or "form_record" by the form's type.
QString PseudoVisit(const QVariantMap& form) {
  // The result is the data text of an entry in the visit box, since on_btnAddRecord_clicked passes
  // it on as the visit to select. For example, type 13 gives "form_se", type 9 gives "form_flup",
  // and type 1, or a form without a type, gives "form_record".
  switch (Number(form, "gcp_form_type")) {
    case 5:
    case 6:
    case 10:
    case 13:
      return QStringLiteral("form_se");
    case 9:
      return QStringLiteral("form_flup");
    default:
      return QStringLiteral("form_record");
  }
}

// The window as the update flow's host.
class UpdateHost : public IZOR_UpdateHost {
 public:
  // The window is borrowed, not owned. The host sits inside the update flow, which is itself a
  // child of that window.
  explicit UpdateHost(Quillpad* window) : window(window) {}
  QWidget* UpdateWindow() override { return window; }
  void SetUpdateControlsEnabled(bool enabled) override { window->setControlsEnabled(enabled); }
  void ShowUpdateProgress(const QString& text, int minimum, int maximum, int value) override {
    QProgressBar* bar = window->progressBar.data();
    // The bar is made at the first progress report and kept in the window's QPointer, so later
    // reports reuse it. Should the bar be destroyed in between, the pointer turns null and a new
    // one is made here.
    if (!bar) {
      bar = new QProgressBar(window);
      bar->setObjectName(QStringLiteral("updateProgressBar"));
      if (window->reader)
        if (QProgressBar* model = window->reader->CreateProgressBar()) {
          // Only the look of the reader's own bar is wanted: its style sheet is copied, and the
          // bar is hidden again so that two bars do not show at once.
          bar->setStyleSheet(model->styleSheet());
          model->hide();
        }
      bar->setFixedSize(RF_ScaleSizeByDpi(QSize(420, 32)));
      window->progressBar = bar;
    }
    // Centred anew at each report, because the window may have been resized since the last one. A
    // bar 420 pixels wide in a window of 1000 goes to x = (1000 - 420) / 2 = 290.
    bar->move((window->width() - bar->width()) / 2, (window->height() - bar->height()) / 2);
    bar->setFormat(text);
    // The range is set before the value: QProgressBar ignores a value outside its current range,
    // so a value of 80 would be lost on a bar whose range still ended at 50.
    bar->setMinimum(minimum);
    bar->setMaximum(maximum);
    bar->setValue(value);
    bar->show();
  }
  void HideUpdateProgress() override {
    if (window->progressBar) window->progressBar->hide();
  }
  QString CurrentPageUrl() override { return QString(); }
  // QWidget::close sends a close event, so the window's closeEvent takes part here just as when
  // the user closes the window.
  void CloseForUpdate() override { window->close(); }
  void Inform(const QString& text) override {
    RF_MessageBoxInformation(window->reader, QCoreApplication::translate("Quillpad", "Tips"), text);
  }
  bool AskYes(const QString& text) override {
    // Only an explicit Yes counts; No and a dismissed box both answer false.
    return RF_MessageBoxQuestion(window->reader, QCoreApplication::translate("Quillpad", "Tips"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }

 private:
  Quillpad* window;
};

// One host per window, kept beside its flow.
class HostedUpdateFlow : public ZORUpdateFlow {
 public:
  // The base class is constructed before the member host, so at that point it receives the address
  // of an object not yet built. The base constructor may keep the pointer but must not call
  // through it.
  explicit HostedUpdateFlow(Quillpad* window) : ZORUpdateFlow(&host, window), host(window) {}

 private:
  UpdateHost host;
};

// The failed steps, one per line, into a file made new and exclusively
// (mode 0600, never through a link) in the private temporary folder; the
// file's path, empty when it could not be made.
QString WriteFailedSteps(const QStringList& steps) {
  // Without a private folder nothing is written at all; there is no fallback to a shared temporary
  // directory.
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return QString();
  const QString path = folder + QStringLiteral("/upload_failed_messages.txt");
  const QByteArray native = QFile::encodeName(path);
  // The folder is the user's own: an earlier list (or anything at the name)
  // goes, and the new one is created, not opened.
  ::unlink(native.constData());
  // O_EXCL makes the call fail if anything has appeared at the name since the unlink, and
  // O_NOFOLLOW refuses a link there. O_CLOEXEC keeps the descriptor out of programs started later,
  // such as the viewer that opens this list.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return QString();
  QFile file;
  // With AutoCloseHandle the QFile owns the descriptor once the open succeeds. Until then it is
  // still this function's, which is why the failure branch closes it by hand.
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return QString();
  }
  QTextStream stream(&file);
  for (const QString& step : steps) stream << step << '\n';
  stream.flush();
  // Two buffers have to drain before the result is known: the stream's into the file object, then
  // the file's into the system. Checking only the stream would miss a disk that fills up at the
  // last write.
  const bool written = stream.status() == QTextStream::Ok && file.flush();
  file.close();
  // A partly written list is removed instead of being returned, so a path that is not empty names
  // a list that was written to its end.
  if (!written) {
    QFile::remove(path);
    return QString();
  }
  return path;
}

// Why a record operation on the index file found nothing to add: a damaged
// index (the record operations keep it and back it up) or a failed write.
QString IndexFailure(const QString& server, const QString& user, const QString& project, const char* file) {
  // The index is looked at again after the operation has failed. If it does not parse as a list,
  // damage is the reason given; otherwise the failure is put down to writing.
  const QString damaged = QuillpadDamagedIndexText(server, user, project, QLatin1String(file));
  if (!damaged.isEmpty()) return damaged;
  return QCoreApplication::translate("Quillpad", "the record's file or its entry in %1 could not be written.")
      .arg(QLatin1String(file));
}

// Why the record's file could not be written into its folder: a full disk
// (the folder's, or the private temporary folder the record goes through
// first), or a file that could not be replaced. At the application's end
// the record cannot be kept open: the advice is the next try alone.
QString QuillpadWriteFailure(const QString& folder, bool ending) {
  // Counts as full below 64 KiB available to an ordinary user. With 4096-byte blocks, 15 free
  // blocks (61440 bytes) are full and 16 (65536) are not. The cast makes the product 64 bits wide,
  // so large disks do not overflow it. An empty path or a failed statvfs answers "not full", and
  // the message then falls back to the general advice.
  auto full = [](const QString& path) {
    struct statvfs info {};
    return !path.isEmpty() && ::statvfs(QFile::encodeName(path).constData(), &info) == 0 &&
           static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < 64 * 1024;
  };
  const QString temporary = RF_GetPrivateTempDir();
  // The record's folder is tested first and named if full; the temporary folder is named only when
  // the record's own folder has room. An empty result means that space is not the cause.
  const QString fullFolder = full(folder) ? folder : full(temporary) ? temporary : QString();
  if (!fullFolder.isEmpty())
    return QCoreApplication::translate("Quillpad", "the PDF file could not be written: there is not enough free space "
                                                   "in \"%1\". Free some space, then save again.")
        .arg(QDir::toNativeSeparators(fullFolder));
  if (ending)
    return QCoreApplication::translate("Quillpad", "the PDF file could not be written: the folder \"%1\" may be "
                                                   "read-only or the file opened by another program. Save again "
                                                   "once the folder can be written.")
        .arg(QDir::toNativeSeparators(folder));
  return QCoreApplication::translate("Quillpad", "the PDF file could not be written: the folder \"%1\" may be "
                                                 "read-only or the file opened by another program. Keep the record "
                                                 "open and save again once the folder can be written.")
      .arg(QDir::toNativeSeparators(folder));
}

}  // namespace

// Judges the index file as it is on disk now. A file that holds "[]" gives an empty text, one that
// holds "{}" or broken JSON gives the damage text. Callers use an empty result as "look for
// another reason", so it must stay empty for every state that is not damage.
QString QuillpadDamagedIndexText(const QString& server, const QString& user, const QString& project,
                                 const QString& file) {
  const QString folder = ZOR_GetProjectDataDir(server, user, project, false);
  // No project folder, no file and an empty file all end as empty bytes here, and the test below
  // counts these as undamaged: a project without any records yet has no index.
  const QByteArray bytes = folder.isEmpty() ? QByteArray() : RF_ReadFile(folder + QLatin1Char('/') + file);
  Json::Value root;
  if (bytes.isEmpty() || (ZOR_ParseJson(bytes, root) && root.isArray())) return QString();
  return QCoreApplication::translate("Quillpad", "the local record index %1 is damaged; it was left as it is and "
                                                 "a copy of it was kept in the backup folder.")
      .arg(file);
}

void QuillpadSetCaptureDialogFactory(QuillpadCaptureDialogFactory factory) { g_captureDialog = factory; }

// ---- saving -------------------------------------------------------------------------------------------

void Quillpad::stampDocumentInfo(CRF_Document* document, const QMap<QString, QString>& texts) {
  if (!document || texts.isEmpty()) return;
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf) return;
  // Done before the metadata model loads the document, so that the model finds an Info dictionary
  // to write the texts into.
  pdf_field_states::get_info(pdf, true);
  pdf_metadata metadata;
  metadata.load_from_document(pdf);
  for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
    // The key bytes need a named variable, because the view passed below only points at them and a
    // temporary would be gone before the call. Values go over as UTF-16, with their length counted
    // in code units.
    const QByteArray key = it.key().toLocal8Bit();
    const std::u16string value = it.value().toStdU16String();
    metadata.set_info_text(vl_bytestring_view(key.constData(), static_cast<int32_t>(key.size())),
                           vl_widestring::construct(value.data(), static_cast<int32_t>(value.size())));
  }
  // The XMP packet reaches the document when the model goes.
}

// One place for each failed save: the reason is logged and kept in lastSaveFailure in any case,
// while the box appears only outside a leave. During a leave the user is asked through
// chooseDiscardAfterFailedSave, and a box here as well would tell them twice.
void Quillpad::reportSaveFailure(const QString& reason) {
  RF_WriteLog(RF_LOG_MAIN, "The record could not be saved: %s", reason.toUtf8().constData());
  lastSaveFailure = reason;
  if (!leavingRecord) RF_MessageBoxWarning(reader, tr("Tips"), tr("The record could not be saved: %1").arg(reason));
}

bool Quillpad::chooseDiscardAfterFailedSave(const QString& reason) {
  // At the application's end the record cannot be kept open: the choice is
  // between another try, once the cause is mended, and the discard.
  const QString question =
      endingApplication ? tr("The program is ending and cannot keep the record open. Save it again (once the cause "
                             "is mended), or discard the unsaved change?")
                        : tr("Keep the record open, or close it and discard the unsaved change?");
  QMessageBox box(QMessageBox::Warning, tr("Tips"),
                  tr("The record could not be saved: %1").arg(reason) + QStringLiteral("\n\n") + question,
                  QMessageBox::NoButton, this);
  // The reason can hold folder names and server texts; as plain text, characters such as "<" are
  // shown and not read as markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* keep = box.addButton(endingApplication ? tr("Save again") : tr("Keep open"), QMessageBox::RejectRole);
  QPushButton* discard = box.addButton(tr("Discard change"), QMessageBox::DestructiveRole);
  // The keeping button is both the default and the Escape button, so Enter, Escape or closing the
  // box never discards. Only a click on the discard button makes the function return true.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == discard;
}

void Quillpad::clearChangedState(CRF_Document* document) {
  // The order matters: the reader is told of the new state while needSave still has its old value,
  // because that value is passed along. Clearing needSave first would make the call below always
  // report 0.
  document->SetChanged(0, 0);
  document->annotsModified = 0;
  // The reader and the document's tip are refreshed only when the document is shown in some view;
  // the host event goes out either way.
  if (!document->pageViews.isEmpty() || document->docView) {
    reader->OnDocModifiedStateChanged(document, document->needSave != 0);
    document->UpdateDocumentTip();
  }
  reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
  document->SetNeedSave(0);
}

// Saves in two stages, file first and index entry second. It returns true when there is nothing to
// save or both stages went through; on failure it has already reported the reason through
// reportSaveFailure, so callers only have to act on false.
bool Quillpad::saveCurrentRecord() {
  CRF_Document* current = reader ? reader->CurrentFrameDocument() : nullptr;
  if (!current) return true;
  // A field being edited commits its text.
  if (current->GetCurrentAnnot()) current->SetFocusAnnot(nullptr);
  CRF_Document* document = currentRootDocument();
  // An unchanged document is still processed when an earlier save wrote the file but not its index
  // entry; otherwise the retry would return true here and the entry would never be written.
  if (!document || (!document->IsModified() && !unindexed)) return true;

  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engineForm = form ? form->GetEngineForm() : nullptr;
  // A document without a form counts as not completed. The flag is stored with the index entry at
  // the end of the save.
  const bool completed = engineForm && engineForm->are_fields_complete();
  qDebug().noquote() << QStringLiteral("IsFormCompleted = ") + (completed ? QStringLiteral("true") : QStringLiteral("false"));

  const int kind = Number(openItem, "item_type");
  // Only visit records (1) and record forms (3) have a document to write. For other rows, such as
  // an image record (4), there is nothing to save, which is a success and not a failure.
  if (kind != 1 && kind != 3) return true;

  // While a signature is being made the signing job writes the file, and
  // its end saves the record.
  const CSG_Module* module = SG_GetModule(reader);
  if (module && module->signing) {
    reportSaveFailure(tr("a signature is being made; the record is saved once it is done."));
    return false;
  }
  // Writes the identifying header into the document once. A document whose Info already has a
  // "project_id" keeps its header, so later saves do not overwrite it with what the window holds
  // by then.
  auto stampOnce = [&] {
    vl_widestring existing;
    pdf_metadata metadata;
    metadata.load_from_document(document->GetPDFDocument());
    const bool stamped = metadata.info && metadata.get_string("project_id", existing) >= 0;
    if (!stamped) stampDocumentInfo(document, ZOR_BuildRecordHeader(openCenter, openSubject, openItem, openProject));
  };
  // Compares absolute paths as text, without resolving links. An empty path equals nothing, not
  // even another empty one, so an unset openRecordFile can never match a document without a path.
  auto isFile = [](const QString& one, const QString& other) {
    return !one.isEmpty() && !other.isEmpty() && QFileInfo(one).absoluteFilePath() == QFileInfo(other).absoluteFilePath();
  };
  // A record is written only over its own file in the data tree: a failed
  // write answers false (the caller offers to keep the record open or to
  // discard the change), never a save under another name.
  auto writeFailure = [&](const QString& target) {
    reportSaveFailure(QuillpadWriteFailure(QFileInfo(target).absolutePath(), endingApplication));
    return false;
  };
  // The file is written; the change counts as saved only once its index
  // entry is too. Until then the record stays changed, and the file's
  // earlier bytes are kept for a discard.
  auto indexed = [&](const QVariantMap& updated, const QString& target, const QByteArray& before,
                     const QVariantMap& madeEntry, int itemType) {
    if (updated.isEmpty()) {
      // Only the first failure is remembered. Suppose the file held A, a save wrote B and the
      // index failed, and a second save wrote C and failed too: the kept bytes are still A, the
      // last state the index agrees with. Replacing them here would make a discard bring back B.
      if (!unindexed) unindexed.reset(new UnindexedWrite{target, before, madeEntry});
      const QString file = QLatin1String(itemType == 1 ? "local_trial_records.json" : "local_records.json");
      const QString damaged = QuillpadDamagedIndexText(openServer, openUser, Text(openProject, "project_id"), file);
      const QString unwritten =
          endingApplication ? tr("the record's file was written, but the record index %1 could not be updated; save "
                                 "again once the project folder can be written.")
                            : tr("the record's file was written, but the record index %1 could not be updated; keep "
                                 "the record open and save again once the project folder can be written.");
      reportSaveFailure(!damaged.isEmpty() ? damaged : unwritten.arg(file));
      return false;
    }
    // Reached only when file and index agree. The kept bytes are dropped first, since from now on
    // a discard must not go back past this save; then the changed marks are cleared and the row is
    // refreshed from the stored entry.
    unindexed.reset();
    clearChangedState(document);
    emit recordItemUpdateRequested(itemType, updated);
    return true;
  };
  // A copy taken before anything is written. writeRecordFile changes document->path but still
  // needs the old path to remove the working file.
  const QString currentPath = QString::fromUtf16(document->path.c_str(), document->path.get_length());
  const QString projectId = Text(openProject, "project_id");
  // Only the open record's document is saved as the record: the one read
  // from the file this window opened it from, or from the file a signing
  // reopened its signed version from.
  if (!isFile(currentPath, openRecordFile)) {
    reportSaveFailure(tr("the document open in the reader is not the record's form."));
    return false;
  }
  // The record's document into the record's own file: in place when it is
  // read from there; otherwise (the working copy of the blank form, the
  // signed version a signing reopened) it replaces that file as a whole,
  // through a private temporary file, so a failed write leaves the file as
  // it was, and the document then lives in it.
  auto writeRecordFile = [&](const QString& target) {
    // In the record's own file an unmodified document needs no write. This is the case of a retry
    // after an index failure: the file is already right, and only the index step has to be
    // repeated.
    if (isFile(currentPath, target)) return document->modified ? document->SaveInPlace() : true;
    // Here 0 means failure, unlike in most calls of this function. Nothing below has run at that
    // point, so the document still belongs to its old file.
    if (document->SaveForSignature(nullptr, RF_QStringToWideString(target), nullptr) == 0) return false;
    // The working file goes; later saves write the record's file in place.
    if (document->temporaryCopy) QFile::remove(currentPath);
    document->temporaryCopy = 0;
    document->path = RF_QStringToWideString(target);
    // Has to follow the document's path. The check above compares the two, and the next save would
    // be refused as a foreign document if this still named the working copy.
    openRecordFile = target;
    return document->ReloadFile(document->path);
  };

  if (kind == 1) {
    const QString centreId = Text(openCenter, "tc_id");
    // Asked before ensureLocalTrialRecord, which creates the entry when there is none. Asked
    // afterwards, the answer would always be yes, and a failed first save could not be told from a
    // later one.
    const bool existed = !findLocalTrialRecord(openServer, openUser, projectId, openItem, openSubject).isEmpty();
    const QVariantMap entry = ensureLocalTrialRecord(openServer, openUser, projectId, centreId, openItem, openSubject);
    if (entry.isEmpty()) {
      reportSaveFailure(IndexFailure(openServer, openUser, projectId, "local_trial_records.json"));
      return false;
    }
    const QString target = ZOR_GetTrialRecordFilePath(openServer, openUser, projectId, Text(entry, "taid"), true);
    if (target.isEmpty()) {
      reportSaveFailure(tr("the record file has no valid name."));
      return false;
    }
    // Empty when the entry was there before this save. Only an entry made here may be taken away
    // again by a discard; an older one keeps its place and just gets its bytes back.
    const QVariantMap madeEntry = existed ? QVariantMap() : entry;
    // Read after the entry has been ensured and before the record is written. On a retry the bytes
    // come from the pending write, because the file itself already holds the change that a discard
    // has to undo.
    const QByteArray before = unindexed ? unindexed->before : RF_ReadFile(target);
    stampOnce();
    const bool replaced = !isFile(currentPath, target);
    if (!writeRecordFile(target)) {
      // An entry made for this save goes again with its blank copy: the
      // index names only records whose file holds what was saved.
      if (!existed && replaced && removeLocalTrialRecord(openServer, openUser, projectId, entry))
        QFile::remove(target);
      return writeFailure(target);
    }
    // An empty result means that the index was not written. It is passed straight to indexed,
    // which decides between a finished save and a pending one.
    const QVariantMap updated = saveLocalTrialRecord(openServer, openUser, projectId, entry, completed);
    return indexed(updated, target, before, madeEntry, 1);
  }

  const QString target = ZOR_GetRecordFilePath(openServer, openUser, projectId, Text(openItem, "taid"), false);
  if (target.isEmpty()) {
    reportSaveFailure(tr("the record file has no valid name."));
    return false;
  }
  // As for visit records, the earlier bytes are taken before the write, and from the pending write
  // on a retry. A record form's entry is made when the form is added, not by a save, so no made
  // entry is handed on below.
  const QByteArray before = unindexed ? unindexed->before : RF_ReadFile(target);
  stampOnce();
  if (!writeRecordFile(target)) return writeFailure(target);
  const QVariantMap updated = saveLocalRecord(openServer, openUser, projectId, openItem, completed);
  return indexed(updated, target, before, QVariantMap(), 3);
}

void Quillpad::restoreUnindexedWrite() {
  if (!unindexed) return;
  // Taken out of the member first, so the pending state is gone whatever happens below and a
  // second call does nothing. The project is read from openProject, so this must run while the
  // window still names the record being discarded.
  const std::unique_ptr<UnindexedWrite> write = std::move(unindexed);
  const QString projectId = Text(openProject, "project_id");
  // A visit's first save: its entry and file go, when the index takes the
  // removal; otherwise the file gets its blank copy back.
  if (!write->madeEntry.isEmpty() && removeLocalTrialRecord(openServer, openUser, projectId, write->madeEntry)) {
    QFile::remove(write->file);
    return;
  }
  // Reached for a record that had an entry before the change, and for a first save whose entry
  // could not be removed. In the second case the entry stays, so its file has to stay as well.
  if (!RF_WriteFileAtomically(write->file, write->before)) {
    RF_WriteLog(RF_LOG_MAIN, "The record's file could not be put back after the discard");
    RF_MessageBoxWarning(reader, tr("Tips"),
                         tr("The record's file could not be put back as it was: it holds the discarded change, "
                            "which its index entry does not name. Save the record again once the folder %1 can "
                            "be written.")
                             .arg(QDir::toNativeSeparators(QFileInfo(write->file).absolutePath())));
  }
}

void Quillpad::refuseRecordSaveAs() {
  RF_MessageBoxInformation(reader, tr("Tips"),
                           tr("Records are kept by the program in its own data folder, under their index: a "
                              "record is not saved under another name. Save keeps it (Ctrl+S)."));
}

// ---- record actions -----------------------------------------------------------------------------------

QVariantMap Quillpad::currentRowData() const {
  // The row's data map comes back as a copy, so it remains usable after the list is rebuilt.
  // Without a current row the map is empty and its "item_type" reads as 0.
  const QListWidgetItem* item = trialRecordListWidget->currentItem();
  return item ? item->data(Qt::UserRole).toMap() : QVariantMap();
}

void Quillpad::appendRecordRow(int itemType, const QVariantMap& entry) {
  QVariantMap data = entry;
  data.insert(QStringLiteral("item_type"), itemType);
  data.remove(QStringLiteral("trial_item"));
  // The row is added by whoever serves the signal, so success shows only in the count. This needs
  // a direct connection: with a queued one the count would not have changed yet and the new row
  // would not be selected.
  const int before = trialRecordListWidget->count();
  emit recordRowAppendRequested(data, Text(entry, "record_name"));
  if (trialRecordListWidget->count() > before)
    trialRecordListWidget->setCurrentRow(trialRecordListWidget->count() - 1);
}

void Quillpad::on_btnAddRecord_clicked() {
  QVariantMap form, visit;
  {
    // The inner block destroys the dialog before the record is closed and the list is rebuilt;
    // only the two maps outlive it.
    ZORAddRecordDialog dialog(reader, this);
    if (dialog.exec() != QDialog::Accepted) return;
    form = dialog.currentForm();
    visit = dialog.visitInfo();
  }
  if (form.isEmpty() || visit.isEmpty()) return;
  // The open record is left before the list moves to the new one: kept
  // open, the visit box and the list go on naming it.
  if (!saveAndCloseRecord()) return;
  const QString pseudo = PseudoVisit(form);
  // While this is set the navigation slots do nothing, so selecting the visit does not start a
  // reload of its own on top of the refresh asked for here.
  building = true;
  emit visitSelectionRequested(pseudo);
  emit recordListRefreshRequested(QVariantMap());
  building = false;

  const QVariantMap windowSubject = btnSwitchSubject->property("subject").toMap();
  QVariantMap subject;
  // Forms under "form_se" and "form_flup" belong to a subject and are not added without one. Under
  // "form_record" a form takes the subject only if its flags are 2. So type 9 needs a subject,
  // type 1 with flags 2 takes the current one, and type 1 with flags 0 is stored without any.
  if (pseudo != QLatin1String("form_record")) {
    if (windowSubject.isEmpty()) return;
    subject = windowSubject;
  } else if (Number(form, "form_flags") == 2) {
    subject = windowSubject;
  }
  const QVariantMap entry = addLocalRecord(Setting("server"), Setting("user"), Setting("project_id"),
                                           Setting("center_id"), form, visit, subject);
  if (entry.isEmpty()) {
    const QString reason = IndexFailure(Setting("server"), Setting("user"), Setting("project_id"), "local_records.json");
    RF_WriteLog(RF_LOG_MAIN, "The record form was not added: %s", reason.toUtf8().constData());
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The record form could not be added: %1").arg(reason));
    return;
  }
  appendRecordRow(3, entry);
}

void Quillpad::on_btnAppendRecord_clicked() {
  // Row, project and subject are copied before the open record is closed, so the action works on
  // what was current at the click even if closing changes the selection.
  const QVariantMap row = currentRowData();
  const QVariantMap project = projectComboBox->currentData().toMap();
  const QVariantMap subject = btnSwitchSubject->property("subject").toMap();
  // Only a visit record (type 1) can be appended to, and the new entry needs both a project and a
  // subject to be filed under. Otherwise the click is ignored without a message.
  if (Number(row, "item_type") != 1 || project.isEmpty() || subject.isEmpty()) return;
  if (!saveAndCloseRecord()) return;
  // The window's own login and project: no record need have been opened.
  const QString server = Setting("server"), user = Setting("user");
  const QVariantMap entry =
      appendLocalTrialRecord(server, user, Text(project, "project_id"), Setting("center_id"), row, subject);
  if (entry.isEmpty()) {
    const QString reason = IndexFailure(server, user, Text(project, "project_id"), "local_trial_records.json");
    RF_WriteLog(RF_LOG_MAIN, "The visit record was not appended: %s", reason.toUtf8().constData());
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The visit record could not be appended: %1").arg(reason));
  }
  building = true;
  // Also sent after a failure. The entry is then empty, which asks the list for its usual
  // selection instead of a named record.
  emit recordListRefreshRequested(entry);
  building = false;
}

void Quillpad::on_btnRedoRecord_clicked() {
  const QVariantMap row = currentRowData();
  const QVariantMap project = projectComboBox->currentData().toMap();
  const QVariantMap subject = btnSwitchSubject->property("subject").toMap();
  // The same conditions as for appending: a visit record, a project and a subject.
  if (Number(row, "item_type") != 1 || project.isEmpty() || subject.isEmpty()) return;
  if (!saveAndCloseRecord()) return;
  const QVariantMap entry = redoLocalTrialRecord(Setting("server"), Setting("user"), Text(project, "project_id"),
                                                 Setting("center_id"), row, subject);
  if (entry.isEmpty()) {
    const QString reason =
        IndexFailure(Setting("server"), Setting("user"), Text(project, "project_id"), "local_trial_records.json");
    RF_WriteLog(RF_LOG_MAIN, "The visit record was not redone: %s", reason.toUtf8().constData());
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The visit record could not be redone: %1").arg(reason));
  }
  building = true;
  emit recordListRefreshRequested(entry);
  building = false;
}

bool Quillpad::backupRemovedFile(const QString& source, const QString& backupName, const QString& message) {
  const QString backup = ZOR_GetBackupDir();
  // QFile::copy neither overwrites nor works without a source, so a name already in use or a
  // record without its file gives false. The log line comes after the copy, so the backup log
  // names only copies that exist.
  if (backup.isEmpty() || !QFile::copy(source, backup + QLatin1Char('/') + backupName)) return false;
  RF_WriteLog(RF_LOG_BACKUP, "%s, %s, %s, %s, %s", Setting("server").toUtf8().constData(),
              Setting("user").toUtf8().constData(), Setting("project_id").toUtf8().constData(),
              message.toUtf8().constData(), backupName.toUtf8().constData());
  return true;
}

// Works in a fixed order: leave the record if it is open, copy its file to the backup, take the
// entry out of the index, and delete the row last. A failure at any step returns early, so the row
// stays in the list as long as its entry may still exist.
void Quillpad::on_btnRemoveRecord_clicked() {
  QListWidgetItem* item = trialRecordListWidget->currentItem();
  if (!item) return;
  const QVariantMap row = item->data(Qt::UserRole).toMap();
  const int type = Number(row, "item_type");
  // A visit record can go only if its action is not 0, as with one that was appended or redone;
  // the plain entries of a visit stay. Record forms (3) and image records (4) can always be
  // removed.
  if (!((type == 1 && Number(row, "record_action") != 0) || type == 3 || type == 4)) return;
  if (RF_MessageBoxQuestion(nullptr, tr("Tips"), tr("Are you sure you want to delete this record?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  // Taken once, before any file work, and used in the backup name: a visit record whose taid is
  // "17" is kept as "17_", these digits and ".pdf".
  const QString time = Now();
  auto refuse = [&] {
    RF_MessageBoxWarning(reader, tr("Tips"),
                         tr("The record was not removed: its backup copy could not be written."));
  };
  auto unchanged = [&] {
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The record was not removed: the record index could not be updated."));
  };
  auto sameFile = [&](const QString& path) {
    return !path.isEmpty() && QFileInfo(currentDocumentPath()).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
  };

  if (type == 1) {
    const QVariantMap subject = btnSwitchSubject->property("subject").toMap();
    const QVariantMap entry = findLocalTrialRecord(server, user, projectId, row, subject);
    if (!entry.isEmpty()) {
      const QString taid = Text(entry, "taid");
      const QString file = ZOR_GetTrialRecordFilePath(server, user, projectId, taid, true);
      // The backup copies the file on disk, so a record open in the reader is saved and closed
      // first; otherwise edits not yet saved would not be in the copy. If the user keeps the
      // record open, the removal is dropped.
      if (sameFile(file) && !saveAndCloseRecord()) return;
      // The entries carry the action as "record_action".
      const QString name = Number(entry, "record_action") != 0 ? Text(entry, "record_name") : Text(entry, "name");
      if (!backupRemovedFile(file, taid + QLatin1Char('_') + time + QStringLiteral(".pdf"),
                             tr("Removing trial record: <<%1>>").arg(name))) {
        refuse();
        return;
      }
    }
    if (!removeLocalTrialRecord(server, user, projectId, entry)) {
      unchanged();
      return;
    }
  } else if (type == 3) {
    const QString taid = Text(row, "taid");
    const QString file = ZOR_GetRecordFilePath(server, user, projectId, taid, false);
    if (sameFile(file) && !saveAndCloseRecord()) return;
    if (!backupRemovedFile(file, taid + QLatin1Char('_') + time + QStringLiteral(".pdf"),
                           tr("Removing record form: <<%1>>").arg(Text(row, "record_name")))) {
      refuse();
      return;
    }
    if (!removeLocalRecord(server, user, projectId, row)) {
      unchanged();
      return;
    }
  } else {
    const QString saveName = Text(row, "save_name");
    const QString file = ZOR_GetImageFilePath(server, user, projectId, saveName, false);
    if (!backupRemovedFile(file,
                           Text(row, "ea_id") + QLatin1Char('_') + time + QLatin1Char('.') +
                               QFileInfo(saveName).suffix().toLower(),
                           tr("Removing image record: <<%1>>").arg(Text(row, "record_name")))) {
      refuse();
      return;
    }
    if (!removeLocalImageRecord(server, user, projectId, row)) {
      unchanged();
      return;
    }
    // The viewer keeps a list of its own, which has to lose the picture too. This is the opposite
    // direction to onImageRecordRemoved, where the viewer removes first and the record list
    // follows.
    imageViewer->removeImageRecord(row);
  }
  // takeItem only detaches the row and hands it to the caller, hence the delete. The row number is
  // looked up now, since it may have moved while the record was being left.
  delete trialRecordListWidget->takeItem(trialRecordListWidget->row(item));
}

// ---- photos -------------------------------------------------------------------------------------------

bool Quillpad::canApplyOcr() const {
  const QVariantMap row = currentRowData();
  const int type = Number(row, "item_type");
  if (type != 1 && type != 3) return false;
  // Recognition for form type 1 gives named field values for the whole form, so no field needs the
  // focus. For other types it gives one text, which needs a text field being edited to go into.
  if (Number(row, "gcp_form_type") == 1) return true;
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_Annot* annot = document ? document->GetCurrentAnnot() : nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  return field && field->get_field_type() == pdf_formfield::type_text;
}

void Quillpad::on_btnTakePhoto_clicked() {
  const QVariantMap subject = btnSwitchSubject->property("subject").toMap();
  if (!VellumCameraPresent() || subject.isEmpty()) return;
  const QString server = Setting("server"), user = Setting("user");
  const QString projectId = Setting("project_id"), centreId = Setting("center_id");
  const QVariantMap row = currentRowData();
  const int rowType = Number(row, "item_type");
  // A current visit record or record form takes the photo as an attachment. With any other row, or
  // none, the photo becomes an image record of its own in the second half of this method.
  const bool attach = rowType == 1 || rowType == 3;
  const int formType = Number(row, "gcp_form_type");

  std::unique_ptr<IVellumCaptureDialog> dialog = MakeCaptureDialog(this);
  IVellumCaptureView* view = dialog ? dialog->View() : nullptr;
  if (!view) return;
  VellumCaptureSettings settings;
  settings.server = server;
  settings.userId = user;
  settings.projectId = projectId;
  settings.tcId = centreId;
  settings.rzbh = Text(row, "RZBH");
  settings.formType = formType;
  view->SetCaptureSettings(settings);
  // Decided before the dialog runs, while the reader's focused field is still the one that the
  // recognised text would go into.
  view->SetCanOcr(canApplyOcr());
  const int result = dialog->Run();
  const QString path = view->PhotoPath();
  if (result != QDialog::Accepted) {
    // A cancelled dialog may already have written a picture; nobody else knows its path, so the
    // file is removed here.
    if (!path.isEmpty()) QFile::remove(path);
    return;
  }
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  qDebug().noquote() << QStringLiteral("Captured image size: ") + QString::number(QFileInfo(path).size());

  // Used by each branch that fails after the picture was taken. The file is left where it is and
  // the user is told the path, so the photo is not lost.
  auto keptMessage = [&] {
    RF_MessageBoxWarning(reader, tr("Tips"),
                         tr("The photo could not be stored as an image record; it stays at %1.").arg(path));
  };
  if (attach) {
    // With a recognition result accepted, the form is filled first and the photo stored after it,
    // so the form keeps its values even if storing fails. Success then shows no message, unlike
    // the plain attachment below.
    if (view->Apply()) {
      if (formType == 1)
        reader->SetFieldValues(view->OcrFields());
      else
        reader->InsertText(view->OcrText());
      if (addLocalImageRecord(server, user, projectId, centreId, subject, row, path).isEmpty()) keptMessage();
      return;
    }
    if (addLocalImageRecord(server, user, projectId, centreId, subject, row, path).isEmpty()) {
      keptMessage();
      return;
    }
    RF_MessageBoxInformation(reader, tr("Tips"), tr("The photo has been saved and associated with the form record!"));
    return;
  }

  // The list moves to the image records: the open record is left first.
  if (!saveAndCloseRecord()) {
    keptMessage();
    return;
  }
  QVariantMap visit;
  // Stands for "no visit": the numbers are -1 and the names empty. The map is passed in the place
  // where an attached photo passes its form row.
  visit.insert(QStringLiteral("VISITNUM"), -1);
  visit.insert(QStringLiteral("VISITNAME"), QString());
  visit.insert(QStringLiteral("period"), -1);
  visit.insert(QStringLiteral("period_name"), QString());
  building = true;
  emit visitSelectionRequested(QStringLiteral("image_record"));
  emit recordListRefreshRequested(QVariantMap());
  building = false;
  const QVariantMap entry = addLocalImageRecord(Setting("server"), Setting("user"), Setting("project_id"),
                                                Setting("center_id"), subject, visit, path);
  if (entry.isEmpty()) {
    keptMessage();
    return;
  }
  appendRecordRow(4, entry);
  // The viewer's list is extended by hand to match the new row, and the new picture, being the
  // last, is shown at index size - 1.
  imageViewer->imageRecordList.append(entry);
  imageViewer->showImageAt(imageViewer->imageRecordList.size() - 1);
  imageViewer->updatePositionLabel();
}

// ---- synchronisation results ----------------------------------------------------------------------------

void Quillpad::uploadTrialRecordSuccess(const QVariantMap& record) {
  const QVariantMap entry = markLocalTrialRecordUploaded(Setting("server"), Setting("user"), Setting("project_id"), record);
  // Comes after the entry has been marked, and is given even when the mark comes back empty. The
  // row is refreshed only from an entry that was really stored.
  syncThread.acknowledgeUpload();
  if (!entry.isEmpty()) emit recordItemUpdateRequested(1, entry);
}

void Quillpad::uploadRecordSuccess(const QVariantMap& record) {
  const QVariantMap entry = markLocalRecordUploaded(Setting("server"), Setting("user"), Setting("project_id"), record);
  syncThread.acknowledgeUpload();
  if (!entry.isEmpty()) emit recordItemUpdateRequested(3, entry);
}

void Quillpad::uploadImageRecordSuccess(const QVariantMap& record) {
  const QVariantMap entry = markLocalImageRecordUploaded(Setting("server"), Setting("user"), Setting("project_id"), record);
  syncThread.acknowledgeUpload();
  if (!entry.isEmpty()) emit recordItemUpdateRequested(4, entry);
}

void Quillpad::syncSystemFinished() {
  const QString server = Setting("server"), user = Setting("user");
  const int userType = Setting("user_type").toInt();
  QJsonObject action;
  action.insert(QStringLiteral("action_class"), tr("/Offline-client collection"));
  action.insert(QStringLiteral("action_name"), tr("Synchronize system"));
  // Members in this order: the JSON writer sorts keys, and these two sort so.
  const QString actionText = QString::fromUtf8(QJsonDocument(action).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
  addAuditLog(server, syncThread.token, user, QString(), userType, QStringLiteral("synchronize_system"), actionText,
              tr("Synchronize system finished!"));

  // Copies are taken, so the texts below do not depend on the thread's own lists while the modal
  // box is open.
  const QStringList errors = syncThread.errorList;
  const QVariantList conflicts = syncThread.conflictList;
  if (!errors.isEmpty() || !conflicts.isEmpty()) {
    CMW_MessageBox box(reader, this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Tips"));
    // Plain text: the step texts hold the records' own names, "<<" and all.
    box.setTextFormat(Qt::PlainText);
    // At most three errors are shown. With five, the box holds three lines, a line of dots and a
    // "View all" button; with exactly three, neither dots nor button appear.
    QString text = errors.mid(0, 3).join(QLatin1Char('\n'));
    if (errors.size() > 3) text += QLatin1Char('\n') + tr("......");
    if (!conflicts.isEmpty()) {
      // Uploads the server refused as conflicting count as done: the user
      // learns which, and where the local copy was kept.
      QStringList lines;
      for (const QVariant& conflict : conflicts) {
        const QVariantMap map = conflict.toMap();
        lines << tr("%1 (code %2, kept as %3)").arg(Text(map, "step"), Text(map, "code"), Text(map, "backup"));
      }
      if (!text.isEmpty()) text += QStringLiteral("\n\n");
      text += tr("Conflicts with the server's versions:") + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    box.setText(text);
    QPushButton* viewAll = nullptr;
    if (errors.size() > 3) viewAll = box.addButton(tr("View all"), QMessageBox::NoRole);
    QPushButton* ok = box.addButton(tr("Ok"), QMessageBox::NoRole);
    box.setDefaultButton(ok);
    box.setStyleSheet(QStringLiteral("QPushButton{min-width:4em;}"));
    RF_FitWidgetToScreen(&box);
    box.exec();
    // The pointer is null when three errors or fewer were shown, so it is tested first. The file
    // lists the errors only; the conflicts are already complete in the box.
    if (viewAll && box.clickedButton() == viewAll) {
      failedStepsFile = WriteFailedSteps(errors);
      if (!failedStepsFile.isEmpty()) RF_OpenWithSystem(failedStepsFile);
    }
  }

  if (reader)
    if (QProgressBar* bar = reader->CreateProgressBar()) bar->hide();
  ui->btnSyncSystem->setEnabled(true);
  // The reload refills the project box, and each index change would otherwise run the project slot
  // in the middle of it. The slot is called once by hand afterwards, when the flag is down, so the
  // dependent lists follow the project finally selected.
  building = true;
  emit projectListReloadRequested();
  building = false;
  on_projectComboBox_currentIndexChanged(projectComboBox->currentText());
}

// ---- image records --------------------------------------------------------------------------------------

void Quillpad::onImageRecordSelected(QVariantMap record) {
  const QString id = Text(record, "ea_id");
  for (int row = 0; row < trialRecordListWidget->count(); ++row) {
    const QVariantMap data = trialRecordListWidget->item(row)->data(Qt::UserRole).toMap();
    // Both tests are needed: the list mixes record kinds, and only image rows are to be compared
    // by "ea_id". Without a match the selection stays as it is.
    if (Number(data, "item_type") == 4 && Text(data, "ea_id") == id) {
      trialRecordListWidget->setCurrentRow(row);
      return;
    }
  }
}

void Quillpad::onImageRecordRemoved(QVariantMap record) {
  const QString id = Text(record, "ea_id"), saveName = Text(record, "save_name");
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  // The viewer has let the picture go already: a failed copy does not stop
  // the removal.
  backupRemovedFile(ZOR_GetImageFilePath(server, user, projectId, saveName, false),
                    id + QLatin1Char('_') + Now() + QLatin1Char('.') + QFileInfo(saveName).suffix().toLower(),
                    tr("Removing image record: <<%1>>").arg(Text(record, "record_name")));
  removeLocalImageRecord(server, user, projectId, record);
  for (int row = 0; row < trialRecordListWidget->count(); ++row) {
    const QVariantMap data = trialRecordListWidget->item(row)->data(Qt::UserRole).toMap();
    if (Number(data, "item_type") == 4 && Text(data, "ea_id") == id) {
      delete trialRecordListWidget->takeItem(row);
      // Leaves the loop at once, because the rows after the deleted one have moved up and the
      // running index no longer fits them.
      return;
    }
  }
}

void Quillpad::onImageReadyForOCR(QVariantMap record) {
  const QVariantMap row = currentRowData();
  const int type = Number(row, "item_type");
  // Two records are in play: the argument is the picture, while the current row is the form that
  // receives the result. That row must be a visit record or a record form.
  if (!trialRecordListWidget->currentItem() || (type != 1 && type != 3)) return;
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  ZOR_OcrRequest request;
  request.rzbh = Text(record, "RZBH");
  request.formType = Number(row, "gcp_form_type");
  request.projectId = projectId;
  request.tcId = Setting("center_id");
  const QString saveName = Text(record, "save_name");
  const QByteArray image = RF_ReadFile(ZOR_GetImageFilePath(server, user, projectId, saveName, false));
  ZOR_OcrResult result;
  // A result of 0 means success. On failure the server's message is shown, or a network error when
  // it sent none, and the form is left untouched.
  if (ZOR_OCRImageFile(server, ZOR_OcrRequestData(request), saveName, image, &result) != 0) {
    RF_MessageBoxInformation(reader, tr("Tips"),
                             tr("OCR recognization failed:") +
                                 (result.message.isEmpty() ? tr("Network error.") : result.message));
    return;
  }
  // The same split as after a capture: form type 1 gets named values, other types get text at the
  // field being edited.
  if (Number(row, "gcp_form_type") == 1)
    reader->SetFieldValues(result.fields);
  else
    reader->InsertText(result.text);
}

void Quillpad::onImageRecordModified(QVariantMap record) {
  // The row shows the entry as stored now (marked for upload), not the one
  // the viewer held.
  const QVariantMap updated =
      markLocalImageRecordModified(Setting("server"), Setting("user"), Setting("project_id"), record);
  if (updated.isEmpty()) {
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The changed picture could not be marked for the upload."));
    return;
  }
  emit recordItemUpdateRequested(4, updated);
}

// ---- update check --------------------------------------------------------------------------------------

ZORUpdateFlow* Quillpad::updateFlow() {
  if (!flow) {
    // Made at first use and parented to the window, which deletes it; the member is a plain
    // pointer and must not be deleted by hand.
    flow = new HostedUpdateFlow(this);
    flow->SetRestartProgram(QStringLiteral("Quillpad"));
  }
  return flow;
}

void Quillpad::checkForUpdate(bool manual) {
  // The setting stops only the automatic check; a check the user asked for always runs. A setting
  // that was never stored reads as 0, so automatic checks are on by default.
  if (!manual && Setting("disable_auto_update").toInt() != 0) return;
  // The flow takes the opposite flag, true for an automatic check, hence the negation.
  updateFlow()->CheckForUpdate(!manual);
}
