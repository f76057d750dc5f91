// The reader window's local documents: opening by path (the recent-file
// list, drag and drop), the sub-window every opened document gets, the
// ready steps after opening, and the export of every revision.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "app/viewer/vellum_mail.h"
#include "app/viewer/vellum_office.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "app/viewer/vellum_revisions.h"
#include "reader/modules/Signature/sg_module.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

// This bounds both the stored list and the menu. UpdateRecentFileActions indexes
// m_recentFileActions up to it, so raising it needs that many elements there.
constexpr int kMaxRecentFiles = 5;
const char kRecentFilesKey[] = "recentFileList";

// The store shared by every program of the suite that shows this window.
QSettings RecentFileSettings() { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")); }

// The length is passed along, so the conversion does not depend on a terminator. The cast treats
// the text as 16-bit units.
QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

// Brings two spellings of a path to one form for comparing, by text alone and without touching the
// disk: "a/./b/../c.pdf" and "a/c.pdf" come out equal.
QString NativeCleanPath(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

}  // namespace

// ---- recent files ----------------------------------------------------------------------------

void VellumReader::UpdateRecentFileActions() {
  const QStringList files = RecentFileSettings().value(QLatin1String(kRecentFilesKey)).toStringList();
  // The list may be shorter or longer than the menu. With 7 stored paths 5 are shown, with 2
  // stored the last three actions are hidden.
  const int shown = qMin(files.size(), kMaxRecentFiles);
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    QAction* action = m_recentFileActions[i];
    if (!action) continue;
    if (i < shown) {
      // The number is filled in before the name, so a "%" sequence within a file name is not taken
      // for a placeholder. The "&" makes the digit the menu mnemonic, as in "&1 report.pdf".
      action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(files.at(i)).fileName()));
      // The text holds the bare file name only, so the full path travels in the action's data.
      action->setData(files.at(i));
      action->setVisible(true);
    } else {
      action->setVisible(false);
    }
  }
  // The separator goes by the whole list, so an empty history leaves no stray line in the menu.
  if (m_recentFileSeparator) m_recentFileSeparator->setVisible(!files.isEmpty());
}

void VellumReader::AddRecentFile(const QString& path) {
  QSettings settings = RecentFileSettings();
  QStringList files = settings.value(QLatin1String(kRecentFilesKey)).toStringList();
  // Removing before prepending moves a known path to the front instead of listing it twice. Adding
  // c to a, b, c, d, e gives c, a, b, d, e; adding f gives f, a, b, c, d, and e drops out. Paths
  // match here as exact strings.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kMaxRecentFiles) files.removeLast();
  settings.setValue(QLatin1String(kRecentFilesKey), files);
  // The menu is rebuilt from the settings through a second QSettings object. That works without a
  // sync, because objects on the same store within one process see each other's changes at once.
  UpdateRecentFileActions();
}

void VellumReader::RemoveRecentFile(const QString& path) {
  QSettings settings = RecentFileSettings();
  QStringList files = settings.value(QLatin1String(kRecentFilesKey)).toStringList();
  files.removeAll(path);
  settings.setValue(QLatin1String(kRecentFilesKey), files);
  UpdateRecentFileActions();
}

// ---- opening ---------------------------------------------------------------------------------

VellumMdiSubWindow* VellumReader::FindSubWindowByPath(const QString& path) const {
  // An empty path is turned away first, since it would otherwise match a document that has an
  // empty path itself.
  if (path.isEmpty() || !m_mdiArea) return nullptr;
  const QString wanted = NativeCleanPath(path);
  for (CRF_Document* document : documents) {
    // Attachments and signed revisions carry their parent's or a copy's
    // path; only a document of its own stands for the file.
    if (!document || document->sourceDocument) continue;
    if (NativeCleanPath(ToQString(document->path)) != wanted) continue;
    // A matching document without a sub-window does not end the search; a later one with the same
    // path may have a window.
    if (VellumMdiSubWindow* window = FindSubWindowByDocument(document)) return window;
  }
  return nullptr;
}

// The document must already be in the documents list, because currentDocument is looked up there
// by index. On return the new frame is the current viewer and its window is the active one.
VellumMdiSubWindow* VellumReader::AddDocumentWindow(CRF_Document* document, const QString& title,
                                                   const RF_LayoutScroll* scroll) {
  auto* window = new VellumMdiSubWindow;
  // Closing the sub-window deletes it, and the frame set as its widget goes with it. Pointers to
  // either must not be kept past the close.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  m_mdiArea->addSubWindow(window);
  m_mdiArea->setActiveSubWindow(window);
  auto* frame = new VellumPDFViewer;
  window->setWidget(frame);
  window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
  frame->SetDocument(this, document, nullptr);
  window->showMaximized();
  // The scroll position is applied only after the frame has its document and the window is shown.
  // Without one the view stays where SetDocument left it.
  if (scroll) {
    if (VellumPDFView* view = frame->CurrentCanvas()) view->ScrollBy(scroll->horizontal, scroll->vertical, 0);
  }
  document->UpdateDocumentTip();
  // The new frame becomes the current viewer before the action states are updated and OnActivated
  // runs, so code that reads m_currentViewer there finds this document and not the previous one.
  m_currentViewer = frame;
  UpdateActionStates();
  currentDocument = IndexOfDocument(document);
  frame->OnActivated();
  frame->show();
  return window;
}

void VellumReader::RunReadySteps(CRF_Document* document) {
  // The scripts come first, so the host hears "documentReady" only once the form has been
  // calculated and document->ready is set.
  RunOpeningScripts(document);
  RaiseHostEvent(QStringLiteral("documentReady"));
  UpdateCaptureSettings();
}

void VellumReader::RunOpeningScripts(CRF_Document* document) {
  // Queries and their states are cleared together, before the form scripts run, so nothing left
  // from an earlier run is mixed with what these scripts add.
  document->fieldQueries.clear();
  document->fieldQueryStates.clear();
  if (CRF_InterForm* form = document->GetInterForm()) {
    // The order matters: initial values come first, the calculation works on them, and the
    // verification runs last so that it judges the calculated values.
    form->OnInitialize();
    form->OnLogicalControl(nullptr);
    form->OnCalculate(nullptr);
    form->OnLogicalVerify(nullptr);
  }
  // Set after the scripts and outside the form branch, so a document without a form becomes ready
  // too. The action states are updated after it and can take it into account.
  document->ready = 1;
  UpdateActionStates();
}

namespace {

// What the parser says of the file: it tells a password (the reader asks
// for none), an encryption it does not read or certificates it does not
// hold from a damaged or foreign file.
int32_t ParseResultOf(const QString& path) {
  vl_file_streamreader* file = vl_file_streamreader_create_w(RF_QStringToWideString(path).c_str());
  // A file that cannot even be opened for reading counts as a format error, which gives the
  // general message in OpenFile.
  if (!file) return pdf_parse_format_error;
  auto* parser = vl_new<pdf_parser>();
  if (!parser) {
    // Until start_parse is called the reader still belongs to this function, so it is released
    // here when no parser could be made.
    file->destroy(vl_destroy_free);
    return pdf_parse_format_error;
  }
  const int32_t result = parser->start_parse(file);  // owns the file from here
  parser->close_parser(false);
  vl_delete(parser);
  return result;
}

}  // namespace

// Returns 1 when the file ends up open, also when it was open already, and 0 otherwise. A flag of
// 0 enters the path in the recent-file list; OpenLocalFile passes 1 for a converted Office file to
// keep the output path out of it.
int VellumReader::OpenFile(const QString& path, int flag) {
  // isFile() is false for a folder as well as for a missing path. The entry is dropped from the
  // recent files, so a dead item does not stay in the menu.
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    RemoveRecentFile(path);
    RF_MessageBoxWarning(this, tr("Prompt"), tr("File not exist!"));
    return 0;
  }
  // Looked up before the browser-client step below, so opening a file that is already shown just
  // brings it forward and does not close its family first.
  if (VellumMdiSubWindow* window = FindSubWindowByPath(path)) {
    m_mdiArea->setActiveSubWindow(window);
    return 1;
  }
  const CRF_App* app = RF_GetApp();
  if (app && app->browserClient && m_currentViewer) {
    // The main client drives saving: the current family closes unasked.
    CRF_Document* top = CurrentFrameDocument();
    while (top && top->sourceDocument) top = top->sourceDocument;
    // The climb ends at the document without a source. With an attachment of an attachment in
    // front, it is the outermost document's window that is closed.
    if (top) CloseDocumentWindow(top);
  }
  CRF_Document* document = OpenDocument(RF_QStringToWideString(path), flag);
  if (!document) {
    QString text;
    // The file is parsed a second time only to word the message. If the parser accepts what
    // OpenDocument refused, the result matches none of the cases and the general text is shown.
    switch (ParseResultOf(path)) {
      case pdf_parse_password_error: text = tr("The file needs a password to open; it cannot be opened here."); break;
      case pdf_parse_unsupported_revision:
        text = tr("The file is encrypted with a method this program does not open (AES-256, revision 6).");
        break;
      case pdf_parse_certificate_error:
        text = tr("The file is protected for certain recipients' certificates; it cannot be opened here.");
        break;
      default: text = tr("Open file failed!"); break;
    }
    RF_MessageBoxWarning(this, tr("Prompt"), text);
    return 0;
  }
  AddDocumentWindow(document, QFileInfo(path).fileName());
  ActivateDefaultTool(document);
  // Reached only after a successful open, so a file that failed does not enter the list. The
  // separators are made native because the list compares entries as plain strings.
  if (flag == 0) AddRecentFile(QDir::toNativeSeparators(path));
  ApplyDataSpecAllowEmpty(document);
  ApplyGlobalData();
  StartOpeningWork(document);
  return 1;
}

void VellumReader::dropEvent(QDropEvent* event) {
  const QMimeData* data = event ? event->mimeData() : nullptr;
  if (!data || !data->hasUrls() || data->urls().isEmpty()) return;
  // Only the first of several dropped files is opened.
  const QUrl url = data->urls().first();
  // A web address is left unaccepted; the drop is accepted only once it is known to name a local
  // file.
  if (!url.isLocalFile()) return;
  event->acceptProposedAction();
  OpenLocalFile(url.toLocalFile(), true);
}

// The function takes over a non-null stream: it destroys it when the document is open already, and
// otherwise hands it to LoadFromStream and does not touch it again. Callers must not free it,
// whatever the result. The name serves for finding an open window and for the title.
bool VellumReader::OpenStream(vli_stream_reader* stream, const QString& name, bool unfinished) {
  if (!stream) return false;
  if (VellumMdiSubWindow* window = FindSubWindowByPath(name)) {
    stream->destroy(vl_destroy_free);
    m_mdiArea->setActiveSubWindow(window);
    return true;
  }
  const CRF_App* app = RF_GetApp();
  if (app && app->browserClient && m_currentViewer) {
    CRF_Document* top = CurrentFrameDocument();
    while (top && top->sourceDocument) top = top->sourceDocument;
    if (top) CloseDocumentWindow(top);
  }
  auto document = std::make_unique<CRF_Document>(this, restricted);
  // Zero means success. On failure the unique_ptr deletes the document, which has not yet been put
  // in the list.
  if (document->LoadFromStream(stream) != 0) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Open file failed!"));
    return false;
  }
  AddDocHandlers(document.get());
  // The list entry must exist before AddDocumentWindow looks up the document's index. Ownership is
  // released only after handlers and list are set.
  documents.append(document.get());
  CRF_Document* opened = document.release();
  AddDocumentWindow(opened, QFileInfo(name).fileName());
  if (unfinished) TakeUnfinishedRecords(opened);
  ApplyDataSpecAllowEmpty(opened);
  ActivateDefaultTool(opened);
  ApplyGlobalData();
  StartOpeningWork(opened);
  return true;
}

bool VellumReader::TakeUnfinishedRecords(CRF_Document* document) {
  CRF_ModifyRecordList unfinished;
  // The records are read into a local list first and then copied one by one, as the local list
  // ends with this function.
  RF_LoadModRecords(document->GetPDFDocument(), unfinished);
  // Leaving here keeps a document without stored records unmarked, so it is not shown as changed
  // merely for having been opened.
  if (unfinished.GetCount() == 0) return false;
  for (int32_t i = 0; i < unfinished.GetCount(); ++i)
    if (const CRF_ModifyRecord* record = unfinished.GetAt(i)) document->modifyRecords.AddCopy(*record);
  document->MarkModified();
  return true;
}

// The document is named after the file without its last suffix, so "report.pdf.enc" opens as
// "report.pdf".
bool VellumReader::OpenProtectedFile(const QString& path) {
  const QByteArray plain = RF_DecryptEncFile(RF_ReadFile(path));
  if (plain.isEmpty()) {
    RF_MessageBoxWarning(this, tr("error"), tr("Unknown error"));
    return false;
  }
  // The stream outlives this function and the QByteArray does not, so the plain bytes are copied
  // to a block from the engine's allocator, which the stream takes over. Only if the stream cannot
  // be made is the block freed here.
  auto* bytes = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(plain.size())));
  if (!bytes) return false;
  memcpy(bytes, plain.constData(), static_cast<size_t>(plain.size()));
  auto* stream = vl_new<vl_memory_streamreader>(bytes, static_cast<int32_t>(plain.size()), true);
  if (!stream) {
    vl_free(bytes);
    return false;
  }
  // An auto-saved copy opened as a file keeps the records it has not saved.
  return OpenStream(stream, QFileInfo(path).completeBaseName(), true);
}

void VellumReader::OpenLocalFile(const QString& chosen, bool dropped) {
  const QString path = QDir::toNativeSeparators(chosen);
  // Lower-cased, so "REPORT.PDF" takes the PDF path as well. Whatever is neither enc nor pdf is
  // tried as an Office file.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("enc")) {
    OpenProtectedFile(path);
    return;
  }
  if (suffix == QLatin1String("pdf")) {
    OpenFile(path, 0);
    return;
  }
  QString output;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int result = RF_ConvertOfficeToPdf(path, output);
  // Restored right after the conversion, before any message box, and on every path below; override
  // cursors stack, so each set needs its restore.
  QApplication::restoreOverrideCursor();
  // A nonzero result alone does not mean success, since the failures -1 and -2 are nonzero too; an
  // output path is needed as well.
  if (result != 0 && !output.isEmpty()) {
    OpenFile(output, 1);
    return;
  }
  if (dropped) {
    // Without a message: the dropped file may be a PDF by another name.
    OpenFile(path, 0);
    return;
  }
  if (result == 0) RF_MessageBoxWarning(this, tr("error"), tr("File name invalid"));
  else if (result == -2) RF_MessageBoxWarning(this, tr("error"), tr("Unknown error"));
  else if (result == -1) RF_MessageBoxWarning(this, tr("error"), tr("Office not installed or Office startup failed"));
}

// Passes false for dropped, so a failed conversion is explained in a message and the file is not
// tried again as a PDF.
void VellumReader::on_actionFile_Open_triggered() {
  const QString path = RF_GetOpenFileName(this, tr("Open"), QString(),
                                          tr("PDF File(*.pdf);;Word File(*.doc *.docx);;PowerPoint File(*.ppt "
                                             "*.pptx);;Excel File(*.xls *.xlsx);;ENC File(*.enc)"));
  if (path.isEmpty()) return;
  OpenLocalFile(path, false);
}

// ---- revisions -------------------------------------------------------------------------------

bool VellumReader::ExportAllVersions(CRF_Document* document, const QString& folder) {
  // The versions are cut from the bytes of the parser's file, not from the document in memory, so
  // changes not yet written there are not part of them.
  pdf_parser* parser = document ? document->GetParser() : nullptr;
  vli_stream_reader* file = parser ? parser->get_file_reader() : nullptr;
  if (!file || folder.isEmpty()) return false;
  const int32_t size = file->get_size();
  // A negative size is raised to 0, because the cast to size_t would turn it into a huge
  // allocation.
  std::vector<char> bytes(static_cast<size_t>(std::max<int32_t>(size, 0)));
  if (size > 0 && !file->read_block(0, bytes.data(), size)) {
    RF_WriteLog(RF_LOG_READER, "ExportAllVersions: reading the file failed");
    return false;
  }
  // The ends are taken from the file's own markers: the cross-reference
  // chain of a hybrid file points back into earlier revisions' bytes.
  std::vector<size_t> ends = VellumRevisionEnds(std::string_view(bytes.data(), bytes.size()));
  std::reverse(ends.begin(), ends.end());  // newest first
  // A file whose revisions cannot be told apart (its markers point a few
  // bytes off, as some producers write them) is its own one version, whole.
  const bool whole = ends.empty();
  if (whole) ends.push_back(bytes.size());
  int number = 0;
  // Every version starts at byte 0, as a PDF revision is appended to the one before. Ends at 1000,
  // 1800 and 2500 give version_0.pdf with the first 2500 bytes, version_1.pdf with 1800 and
  // version_2.pdf with 1000.
  for (size_t end : ends) {
    const qint64 length = static_cast<qint64>(end);
    QFile out(folder + QStringLiteral("/version_") + QString::number(number) + QStringLiteral(".pdf"));
    // Existing files of the same name are overwritten. A line end is added after a cut revision,
    // while a file exported whole stays byte for byte the same. The flush brings out write errors
    // still held in the buffer.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes.data(), length) != length ||
        (!whole && out.write("\r\n", 2) != 2) || !out.flush()) {
      RF_WriteLog(RF_LOG_READER, "ExportAllVersions: writing %s failed",
                  out.fileName().toUtf8().constData());
      // The export stops at the first failure; versions written before it stay in the folder.
      return false;
    }
    ++number;
  }
  return true;
}

void VellumReader::on_actionExportAllVersions_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  const QString folder =
      QFileDialog::getExistingDirectory(this, QString(), RF_FileBoxFolder(document), QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return;
  if (!ExportAllVersions(document, folder))
    RF_MessageBoxWarning(this, tr("Prompt"), tr("The versions could not be exported to %1.").arg(folder));
}

// ---- saving ----------------------------------------------------------------------------------

void VellumReader::PrepareDocumentSave(CRF_Document* document) {
  // Only the ink tool is put down for a save; any other tool stays in use.
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler()) {
    vl_bytestring name;
    tool->GetName(name);
    if (name == vl_bytestring_view("tool_ink")) document->SetCurrentToolHandler(nullptr);
  }
  CRF_Annot* annot = document->GetCurrentAnnot();
  // Kept on the document so that SaveAs and SaveAsOwnFile can bring the annotation back after
  // writing.
  document->rememberedAnnot = annot;
  // The focus flag has to be read before the focus is taken away below; it decides later between
  // focusing the annotation and merely selecting it.
  document->rememberedFocus = annot && annot->focused ? 1 : 0;
  if (annot) document->SetFocusAnnot(nullptr);
}

// The suffix is added, not exchanged: "report" becomes "report.pdf" and "report.docx" becomes
// "report.docx.pdf", while "Report.PDF" stays as it is.
QString VellumReader::PdfSavePath(const QString& answer) {
  QString path = QDir::toNativeSeparators(answer);
  if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
    path += QStringLiteral(".pdf");
  return path;
}

// Returns 1 when the document is saved or had nothing to save, and 0 when saving was refused,
// cancelled or failed.
int VellumReader::SaveDocument(CRF_Document* document) {
  if (!document) return 0;
  // A document the host keeps is saved by the host only (every key, menu,
  // prompt and command reaches this one function).
  if (IVellumDocumentKeeper* keeper = KeeperOf(document)) return keeper->SaveKeptDocument(document);
  // Any one of the four permissions is enough to save.
  if (!editFormPermission && !editAnnotPermission && !editSignPermission && !markPermission) return 0;
  // While a signature is being made the signing job writes the file.
  if (const CSG_Module* module = SG_GetModule(this); module && module->signing) return 0;
  PrepareDocumentSave(document);
  // The copy's location is where the working file goes on save.
  const bool hasLocation = !document->serverKey.is_empty();
  // A temporary copy with no server location, source document or upload target has no lasting home
  // yet, so the user is asked for one. Changes are written to the working file first, and that
  // file is then moved to the chosen place.
  if (document->temporaryCopy && !hasLocation && !document->sourceDocument && !document->uploadOption) {
    if (document->modified && !document->Save()) return 0;
    const QString answer =
        RF_GetSaveFileName(this, tr("Save"), RF_FileBoxStart(document, DocumentTitle(document)), tr("PDF File(*.pdf)"));
    if (answer.isEmpty()) return 0;
    const QString path = QDir::toNativeSeparators(answer);
    if (!document->MoveToFile(path)) return 0;
    ShowDocumentFileName(document);
    return 1;
  }
  if (document->modified) {
    // Copied beforehand, because Save() may change document->path; comparing the two tells whether
    // the window title needs renewing.
    const vl_widestring before = document->path;
    if (!document->Save()) return 0;
    // Saved under another name after the file could not be replaced.
    if (!(document->path == before) && !hasLocation && !document->sourceDocument) ShowDocumentFileName(document);
  } else if (!document->needSave) {
    // Neither changed nor waiting to be passed on: this counts as saved.
    return 1;
  } else if (document->sourceDocument && document->attachment) {
    // The attachment is unchanged since its own file was written, but its source document has not
    // received it yet.
    document->WriteBackToSource();
  }
  if (document->uploadOption)
    return SaveURL(ToQString(document->uploadURL), QString(), 0);
  if (!hasLocation) {
    // The file itself is the document's only home: once it is written
    // (or written back) nothing is left to save, and closing must not ask.
    if (document->needSave) document->SetNeedSave(0);
    return 1;
  }
  if (document->CopyAndAdoptFile(vl_widestring())) return 1;
  // Keeps the document marked as unsaved, so that a later attempt does not end at the
  // nothing-to-save test above even when modified is no longer set.
  if (!document->needSave) document->SetNeedSave(1);
  RF_MessageBoxWarning(this, tr("Prompt"),
                       tr("The document could not be saved. \nThe file may be read-only, or opened by another user."));
  return 0;
}

// Writes a copy of the current frame's document. Unlike SaveAsOwnFile, it leaves needSave and the
// window title alone.
int VellumReader::SaveAs(const QString& path) {
  CRF_Document* document = CurrentFrameDocument();
  if (!m_currentViewer || path.isEmpty() || !document) return 0;
  if (const CSG_Module* module = SG_GetModule(this); module && module->signing) return 0;
  PrepareDocumentSave(document);
  const int written = document->SaveCopyAs(RF_QStringToWideString(path));
  // The annotation is restored only when the copy was written; a failed save leaves it without
  // focus.
  if (written && document->rememberedAnnot) {
    if (document->rememberedFocus) document->SetFocusAnnot(document->rememberedAnnot);
    else document->SelectAnnot(document->rememberedAnnot);
  }
  return written;
}

QString VellumReader::SaveAsFolder(CRF_Document* document) { return RF_FileBoxFolder(document); }

int VellumReader::SaveAsOwnFile(CRF_Document* document, const QString& path) {
  if (const CSG_Module* module = SG_GetModule(this); module && module->signing) return 0;
  PrepareDocumentSave(document);
  // On failure needSave keeps its value, so the document still counts as unsaved if it did before.
  if (!document->SaveToNewFile(RF_QStringToWideString(path))) return 0;
  // The document now writes to the file saved: nothing of it is unsaved.
  if (document->needSave) document->SetNeedSave(0);
  ShowDocumentFileName(document);
  if (document->rememberedAnnot) {
    if (document->rememberedFocus) document->SetFocusAnnot(document->rememberedAnnot);
    else document->SelectAnnot(document->rememberedAnnot);
  }
  return 1;
}

void VellumReader::ShowDocumentFileName(CRF_Document* document) {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  if (!window) return;
  QString title = QFileInfo(ToQString(document->path)).fileName();
  if (document->IsModified()) title += QLatin1Char('*');
  window->setWindowTitle(title);
  // The main window's caption follows only for the active sub-window; saving a document in the
  // background changes just its own title.
  if (m_mdiArea->activeSubWindow() == window) setWindowTitle(title);
}

void VellumReader::on_actionFile_SaveAs_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!m_currentViewer || !document) return;
  // Asked before the file box opens, so a document the host keeps is refused without the user
  // choosing a name first.
  if (IVellumDocumentKeeper* keeper = KeeperOf(document)) {
    keeper->RefuseKeptSaveAs(document);
    return;
  }
  // The document title, without the caption's modified mark, in the
  // document's folder.
  const QString proposal = RF_FileBoxStart(document, DocumentTitle(document));
  const QString answer = RF_GetSaveFileName(this, tr("Save As"), proposal, tr("PDF File(*.pdf)"));
  if (answer.isEmpty()) return;
  const QString path = PdfSavePath(answer);
  // A document of its own then lives in the new file; one that belongs to
  // the server or to another document only leaves a copy there.
  if (!document->sourceDocument && !document->uploadOption && document->serverKey.is_empty())
    SaveAsOwnFile(document, path);
  else
    SaveAs(path);
}

// ---- mail ------------------------------------------------------------------------------------

int VellumReader::SendMail(const QString& attachment, const QString& to, const QString& cc, const QString& bcc,
                           const QString& subject, const QString& body) {
  VellumMailMessage message;
  RF_SplitMailAddresses(to, message.to, true);
  RF_SplitMailAddresses(cc, message.cc, true);
  RF_SplitMailAddresses(bcc, message.bcc, true);
  message.subject = subject;
  message.body = body;
  message.attachment = attachment;
  // The mailer's answer is passed on as 1 or 0; no message is shown here when sending fails.
  return VellumGetMailer().Send(message) ? 1 : 0;
}
