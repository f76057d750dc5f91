#include "reader/modules/FileSelect/fs_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QTextStream>
#include <QUrl>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_path_data.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_field_state.h"
#include "reader/framework/widgets/filler/cpff_text_overflow.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

constexpr uint32_t kFfReadOnly = 0x1;
// Fixed tints no setting changes (0x00BBGGRR), as the form filler draws them.
constexpr uint32_t kLockedTint = RF_RGB(229, 229, 229);
constexpr uint32_t kVoidTint = RF_RGB(240, 240, 240);

QString Tr(const char* text) { return QCoreApplication::translate("CFS_AnnotHandler", text); }

QString ToQ(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring ToW(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

CRF_Widget* AsWidget(CRF_Annot* annot) { return static_cast<CRF_Widget*>(annot); }

bool InSet(const QSet<QString>& set, const vl_widestring& name) {
  return !name.is_empty() && !set.isEmpty() && set.contains(ToQ(name));
}

bool IsReadOnlyField(pdf_formfield* field) { return field && (field->get_field_flags() & kFfReadOnly) != 0; }

// The reader may fill, the file has no N/A or void status, the document is
// loaded and its permissions allow filling.
bool FillingAllowed(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  return reader && reader->editFormPermission && pdf && document->IsLoaded() && pdf->get_file_status() == 0 &&
         (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
}

void RepaintView(CRF_Document* document) {
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

void RepaintAllViews(CRF_Document* document) {
  if (!document) return;
  for (CRF_DocView* view : document->docViews)
    if (view) view->Invalidate(nullptr);
}

pdf_object_dictionary* FileSpecOf(pdf_formfield* field) {
  return field ? pdf_as_dictionary(field->get_value_object()) : nullptr;
}

// One modification record of a file-select value (old and new file names).
void RecordChange(CRF_Document* document, pdf_formfield* field, const vl_widestring& oldName,
                  const vl_widestring& newName) {
  if (!document || !field) return;
  const vl_widestring name = field->get_full_name();
  const int na = field->is_na() ? 1 : 0, isVoid = field->is_void() ? 1 : 0;
  const int hw = field->has_handwriting_value() ? 1 : 0;
  pdf_datetime now;
  now.set_now();
  document->AddModifyRecord(nullptr, now, 1, 0, &name, &oldName, na, isVoid, hw, &newName, na, isVoid, hw,
                            vl_widestring());
}

// The value's specification is listed in the document's embedded files, so
// that other readers (and the attachments panel) find the file.
void ListEmbeddedFile(pdf_document* pdf, pdf_object_dictionary* spec) {
  if (!pdf || !spec || spec->objnum == 0) return;
  pdf_embedded_files files(pdf);
  vl_array<pdf_object*> values;
  files.get_values(values);
  for (int32_t i = 0; i < values.get_size(); ++i)
    if (pdf_object::get_dict(values[i]) == spec) return;
  (void)files.add_file(spec);
}

bool FileTooLarge(const QString& path) { return QFileInfo(path).size() > FS_MAX_FILE_SIZE; }

void WarnTooLarge(CRF_Reader* reader) {
  RF_MessageBoxWarning(reader, Tr("Warning"), Tr("The file is too huge to add!"), QMessageBox::Ok);
}

// Creates the file exclusively with mode 0600 (no link followed) and writes
// the bytes; false, with nothing left behind, on any failure.
bool WritePrivateFile(const QString& path, const uint8_t* data, uint32_t size) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint32_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) {
      ::close(fd);
      ::unlink(native.constData());
      return false;
    }
    done += static_cast<uint32_t>(wrote);
  }
  if (::close(fd) != 0) {
    ::unlink(native.constData());
    return false;
  }
  return true;
}

// Writes the decoded data of the stream to the path (binary); false when it
// cannot be written.
bool WriteStreamData(pdf_object_stream* stream, const QString& path) {
  pdf_stream_acc data;
  data.load_all_data(stream);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const qint64 size = static_cast<qint64>(data.get_size());
  return size == 0 || file.write(reinterpret_cast<const char*>(data.get_data()), size) == size;
}

vl_rect DeviceRect(CRF_PageView* pageView, CRF_Widget* widget, const vl_matrix* matrix) {
  vl_float_rect rect;
  widget->GetRect(rect);
  if (pageView) return pageView->PageToDeviceRect(rect);
  if (!matrix) return vl_rect();
  matrix->transform_rect(rect);
  vl_rect out(RF_RoundHalfAway(rect.left), RF_RoundHalfAway(rect.top), RF_RoundHalfAway(rect.right),
              RF_RoundHalfAway(rect.bottom));
  out.normalize();
  return out;
}

// The focus frame: black, 2 wide, dashed 1 on 1, one pixel outside D.
void StrokeFocusFrame(vl_render_device* device, const vl_rect& r) {
  vl_path_data path;
  if (!path.append_rect(float(r.left - 1), float(r.top - 1), float(r.right + 1), float(r.bottom + 1))) return;
  pdf_graphic_state_data state;
  state.line_width = 2.0f;
  state.miter_limit = 10.0f;
  state.dash_array = static_cast<float*>(vl_alloc_array(2, sizeof(float)));
  if (state.dash_array) {
    state.dash_array[0] = 1.0f;
    state.dash_array[1] = 1.0f;
    state.dash_count = 2;
  }
  device->draw_path(&path, nullptr, &state, 0, 0xFF000000, 0);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

QString CFS_SafeFileName(const vl_widestring& name) {
  QString text = ToQ(pdf_filespec::reduce_file_name(name.view()));
  // Both separators again (the reduction covers them; a name read from
  // elsewhere may not have passed through it), then "..", then controls.
  const int cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) text = text.mid(cut + 1);
  text.remove(QStringLiteral(".."));
  QString out;
  for (const QChar c : text)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F) out += c;
  if (out.isEmpty() || out == QStringLiteral(".")) return QStringLiteral("attachment");
  return out;
}

QStringList CFS_ReadCsvValues(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringList();
  QTextStream stream(&file);
  QString text;
  while (!stream.atEnd()) {
    const QString line = stream.readLine();
    if (!text.isEmpty()) text += QLatin1Char(',');
    text += line;
  }
  text.replace(QLatin1Char('\t'), QLatin1Char(','));
  return text.split(QLatin1Char(','));
}

void CFS_RunTrigger(CRF_Widget* widget, int trigger, uint32_t flags, CRF_PageView* pageView, bool& busy) {
  if (!widget || !widget->GetAAction(trigger)) return;
  busy = true;
  CRF_FieldEventData data;
  data.modifier = (flags & 0x1) != 0;
  data.shift = (flags & 0x2) != 0;
  widget->RunTriggerAction(trigger, data, pageView);
  busy = false;
}

bool CFS_EnterOrExit(CRF_PageView* pageView, CRF_Widget* widget, uint32_t flags, int trigger, bool& busy,
                     CRF_Annot*& entered) {
  if (busy) return false;
  entered = trigger == 0 ? widget : nullptr;
  RepaintView(widget ? widget->GetDocument() : nullptr);
  CFS_RunTrigger(widget, trigger, flags, pageView, busy);
  return true;
}

void CFS_DrawWidget(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix,
                    bool pressed) {
  if (!widget || !device) return;
  CRF_Reader* reader = widget->GetReader();
  CRF_Document* document = widget->GetDocument();
  pdf_formfield* field = widget->GetFormField();
  widget->DrawAppearance(device, matrix, 0, nullptr);
  if (!reader || !document || !field) return;
  const vl_rect r = DeviceRect(pageView, widget, matrix);
  const vl_widestring name = field->get_full_name();
  const bool locked = InSet(reader->externalLockedFields, name);
  const bool frozen = InSet(reader->frozenFields, name);
  const bool na = field->is_na(), isVoid = field->is_void();
  pdf_document* pdf = document->GetPDFDocument();
  const bool fills = (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
  if ((!pdf || pdf->get_file_status() == 0) && reader->enableHighlight && !IsReadOnlyField(field) && !na &&
      !isVoid && !frozen && !locked && field->get_field_type() != pdf_formfield::type_push_button && fills) {
    widget->DrawFieldHighlight(device, pageView);
    if (field->get_field_type() == pdf_formfield::type_text) DrawOverflowMark(pageView, widget, device);
  }
  if (document->GetCurrentAnnot() == widget) {
    if (pressed) {
      vl_rect fill = r;
      fill.intersect(device->clip_box);
      if (!fill.is_empty()) device->fill_rect(fill, 0x96003200);
    }
    StrokeFocusFrame(device, r);
  }
  const bool mainView = !pageView || pageView->GetDocView() == document->GetDocView();
  if (mainView && widget->selected) {
    vl_float_rect rect;
    widget->GetRect(rect);
    RF_StrokeFieldRect(device, rect, matrix, 0xFFFF0000, 2.0f);
  }
  if (reader->IsMaskedField(field)) {
    if (reader->maskTile)
      device->stretch_dibits(reader->maskTile, r.left, r.top, r.width(), r.height());
    else
      device->fill_rect(r, RF_OpaqueArgb(reader->maskColor));
  } else if (locked) {
    PFF_TintRect(device, r, RF_OpaqueArgb(kLockedTint));
  } else if (frozen) {
    PFF_TintRect(device, r, RF_OpaqueArgb(reader->frozenHighlightColor));
  } else if (isVoid) {
    PFF_TintRect(device, r, RF_OpaqueArgb(kVoidTint));
  } else if (na) {
    PFF_TintRect(device, r, RF_OpaqueArgb(reader->naHighlightColor));
  }
  const vl_dib* icon = locked ? reader->lockedIcon
                       : frozen ? reader->frozenIcon
                       : isVoid ? reader->voidIcon
                       : na     ? reader->naIcon
                                : nullptr;
  if (icon) device->set_dibits(icon, r.left, r.top, 0);
  if (reader->enableMouseOverHighlight && document->hoverAnnot == widget) {
    vl_float_rect rect;
    widget->GetRect(rect);
    RF_StrokeFieldRect(device, rect, matrix, RF_OpaqueArgb(reader->mouseOverHighlightColor), 2.0f);
  }
}

// ---------------------------------------------------------------- module

// Removes a document's temporary attachment files when it closes.
class CFS_Module::CloseWatch : public IRF_DocEventHandler {
 public:
  explicit CloseWatch(CFS_AnnotHandler* owner) : handler(owner) {}
  void OnDocWillClose(CRF_Document* document) override { handler->RemoveTemporaryFiles(document); }

 private:
  CFS_AnnotHandler* handler;
};

IRF_Module* CFS_Module::Create(CRF_Reader* reader) { return new CFS_Module(reader); }

CFS_Module::CFS_Module(CRF_Reader* owner)
    : reader(owner),
      handler(std::make_unique<CFS_AnnotHandler>(owner)),
      closeWatch(std::make_unique<CloseWatch>(handler.get())) {
  if (!reader) return;
  reader->fileSelectHandler = handler.get();
  reader->docEventHandlers.append(closeWatch.get());
}

CFS_Module::~CFS_Module() {
  if (reader) {
    if (reader->fileSelectHandler == handler.get()) reader->fileSelectHandler = nullptr;
    reader->UnregisterDocEventHandler(closeWatch.get());
  }
  // Documents close before the modules go; whatever is left goes now.
  handler->RemoveTemporaryFiles(nullptr);
}

void CFS_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FS_MODULE_NAME); }

// ---------------------------------------------------------------- handler

CFS_AnnotHandler::CFS_AnnotHandler(CRF_Reader* owner)
    : reader(owner), watcher(std::make_unique<QFileSystemWatcher>()), context(std::make_unique<QObject>()) {
  QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, context.get(),
                   [this](const QString&) { CheckOpenedAttachments(); });
  // An editor that saves by replacing the file ends the watch; coming back
  // to the window checks again.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QGuiApplication::applicationStateChanged, context.get(), [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) CheckOpenedAttachments();
    });
}

CFS_AnnotHandler::~CFS_AnnotHandler() {
  context.reset();
  RemoveTemporaryFiles(nullptr);
}

void CFS_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct("FileSelect"); }

bool CFS_AnnotHandler::CanAnswer(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!document || !field || document->signature || (annot->GetFlags() & 0x3)) return false;
  const vl_widestring name = field->get_full_name();
  CRF_Reader* owner = document->GetReader();
  return !owner || !(owner->IsMaskedField(field) || owner->IsFrozenField(name) || owner->IsExternalLockedField(name));
}

void CFS_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = pageView->PageToDeviceRect(rect);
  box.normalize();
}

bool CFS_AnnotHandler::OnLButtonDown(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!pressed && document) {
    pressed = true;
    document->SetFocusAnnot(annot);
  }
  return true;
}

bool CFS_AnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  return OnLButtonDown(pageView, annot, flags, x, y);
}

bool CFS_AnnotHandler::OnLButtonUp(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  if (!pressed) return false;
  pressed = false;
  Pick(AsWidget(annot));
  return true;
}

bool CFS_AnnotHandler::OnLButtonDblClk(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  OpenAttachment(AsWidget(annot));
  return true;
}

bool CFS_AnnotHandler::OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  if (!pressed) return false;
  pressed = false;
  ContextMenu(pageView, AsWidget(annot));
  return true;
}

bool CFS_AnnotHandler::OnMouseMove(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Widget* widget = AsWidget(annot);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || field->is_na() || field->is_void() || (annot->GetFlags() & 0x23)) return false;
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(7);
  return true;
}

bool CFS_AnnotHandler::OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  return CFS_EnterOrExit(pageView, AsWidget(annot), flags, 0, busy, entered);
}

bool CFS_AnnotHandler::OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  return CFS_EnterOrExit(pageView, AsWidget(annot), flags, 1, busy, entered);
}

bool CFS_AnnotHandler::OnSetFocus(CRF_Annot* annot) {
  RepaintAllViews(annot ? annot->GetDocument() : nullptr);
  return true;
}

bool CFS_AnnotHandler::OnKillFocus(CRF_Annot* annot) {
  RepaintAllViews(annot ? annot->GetDocument() : nullptr);
  return true;
}

void CFS_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  CFS_DrawWidget(pageView, AsWidget(annot), device, matrix, pressed);
}

// ---------------------------------------------------------------- picker

void CFS_AnnotHandler::Pick(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!document || !field) return;
  // A dialog or message opens next: the focus goes first.
  document->SetFocusAnnot(nullptr);
  if (!FillingAllowed(document) || IsReadOnlyField(field)) return;
  const QString filter =
      widget->IsPictureField()
          ? QStringLiteral("All Picture Files(*.bmp *.gif *.jpg *.jpeg *.png *.pbm *.pgm *.ppm *.xbm *.xpm *.svg);;"
                           "BMP Files(*.bmp);;GIF Files(*.gif);;JPG Files(*.jpg *.jpeg);;PNG Files(*.png);;"
                           "PBM Files(*.pbm);;PGM Files(*.pgm);;PPM Files(*.ppm);;XBM Files(*.xbm);;"
                           "XPM Files(*.xpm);;SVG Files(*.svg);;All Files(*.*)")
          : QStringLiteral("All Files(*.*)");
  vlcore::ObservedPtr<CRF_Document> watched(document);
  vlcore::ObservedPtr<CRF_Annot> watchedWidget(widget);
  const QString chosen = QDir::toNativeSeparators(RF_GetOpenFileName(reader, Tr("File Select"), QString(), filter));
  // The dialog ran the event loop: the document or its page may have closed.
  if (chosen.isEmpty() || !watched || !watchedWidget) return;
  // The whole file is read into memory: the same cap as re-embedding.
  if (FileTooLarge(chosen)) {
    WarnTooLarge(reader);
    return;
  }
  pdf_document* pdf = document->GetPDFDocument();
  field = widget->GetFormField();
  if (!pdf || !field) return;
  const vl_widestring path = ToW(chosen);
  vl_widestring oldName;
  pdf_object_dictionary* spec = FileSpecOf(field);
  if (spec) {
    oldName = pdf_filespec::get_file_name_of(spec);
    pdf_filespec filespec(spec, nullptr, pdf);
    if (!filespec.embed_file(path)) return;
    // An indirect specification stays the object "V" refers to; a direct
    // one is "V" itself already.
    if (spec->objnum != 0 && !field->set_file_value(spec)) return;
  } else {
    const uint32_t number = pdf_filespec::create_embedded_file(pdf);
    spec = number ? pdf_as_dictionary(pdf->get_indirect_object(number)) : nullptr;
    if (!spec) return;
    pdf_filespec filespec(spec, nullptr, pdf);
    if (!filespec.embed_file(path) || !field->set_file_value(spec)) {
      // Take back the two objects just made: a failed pick leaves the
      // document as it was.
      pdf_object_stream* stream = filespec.get_embedded_stream();
      const uint32_t streamNumber = stream ? stream->objnum : 0;
      pdf->release_last_added_object(number);
      if (streamNumber) pdf->release_last_added_object(streamNumber);
      return;
    }
  }
  ListEmbeddedFile(pdf, spec);
  const vl_widestring newName = pdf_filespec::get_file_name_of(spec);
  RecordChange(document, field, oldName, newName);
  widget->ResetAppearance();
  if (widget->IsDataField() && QFileInfo(chosen).suffix().toLower() == QStringLiteral("csv")) {
    const QString fns = ToQ(widget->GetFNS());
    if (!fns.isEmpty()) {
      const QStringList names = fns.split(QLatin1Char(';'));
      const QStringList values = CFS_ReadCsvValues(chosen);
      CRF_InterForm* form = document->GetInterForm(1);
      for (int i = 0; form && i < std::min(names.size(), values.size()); ++i)
        if (!names[i].isEmpty()) form->SetFieldValue(ToW(names[i]), ToW(values[i]));
    }
  }
  document->SetChanged(1, 1);
  RepaintView(document);
}

// ---------------------------------------------------------------- opening

pdf_object_dictionary* CFS_AnnotHandler::ResolveSpec(const Opened& entry) {
  CRF_Document* document = entry.document.Get();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return nullptr;
  if (entry.specNumber) return pdf_as_dictionary(pdf->get_indirect_object(entry.specNumber));
  CRF_InterForm* form = document->GetInterForm(0);
  pdf_interform* engineForm = form ? form->GetPDFInterForm() : nullptr;
  if (!engineForm || engineForm->count_fields(entry.fieldName) < 1) return nullptr;
  return FileSpecOf(engineForm->get_field(0, entry.fieldName));
}

void CFS_AnnotHandler::OpenAttachment(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* spec = FileSpecOf(field);
  if (!pdf || !spec) return;
  if (reader) {
    for (CRF_Document* other : reader->documents)
      if (other && other->attachment == spec) {
        reader->ActivateDocumentWindow(other);
        return;
      }
  }
  pdf_filespec filespec(spec, nullptr, pdf);
  pdf_object_stream* stream = filespec.get_embedded_stream();
  if (!stream) return;
  // A name from the document: only a plain file name inside our own folder.
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return;
  const vl_widestring storedName = filespec.get_file_name();
  const QString name = CFS_SafeFileName(storedName);
  QString path = folder + QLatin1Char('/') + name;
  for (int counter = 0; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++counter)
    path = folder + QLatin1Char('/') + QString::number(counter) + name;
  pdf_stream_acc data;
  data.load_all_data(stream);
  if (!WritePrivateFile(path, data.get_data(), data.get_size())) return;
  Opened entry;
  entry.document.Reset(document);
  entry.path = path;
  entry.specNumber = spec->objnum;
  entry.fieldName = field->get_full_name();
  entry.fileName = storedName;
  const QString extension = ToQ(filespec.get_file_extension()).toLower();
  if (extension == QStringLiteral("pdf")) {
    opened.append(entry);
    if (reader) {
      vl_widestring attachmentName = storedName;
      vl_widestring attachmentPath = ToW(path);
      reader->OpenAttachment(document, &attachmentName, &attachmentPath, spec);
    }
    return;
  }
  // Kept on disk (the user may save it from there), never started.
  if (RF_IsProgramFile(path)) {
    opened.append(entry);
    RF_WriteLog(RF_LOG_MAIN, "Attachment %s is a program and is not opened", path.toUtf8().constData());
    RF_CoreWarning(reader, Tr("Prompt"), Tr("Open File Failed"));
    return;
  }
  const bool editable = FillingAllowed(document) && !IsReadOnlyField(field);
  if (editable) {
    entry.digest = CFS_GetFileDigest(path);
    entry.watched = true;
  }
  opened.append(entry);
  // No wait for the program: the file is watched instead.
  if (editable) watcher->addPath(path);
  // The desktop's file association, never run as a program.
  RF_OpenWithSystem(QUrl::fromLocalFile(path));
}

void CFS_AnnotHandler::CheckOpenedAttachments() {
  for (int i = 0; i < opened.size(); ++i) {
    Opened& entry = opened[i];
    if (!entry.watched || !entry.document) continue;
    const QString path = entry.path;
    if (!QFileInfo::exists(path)) continue;
    // A replaced file is a new one to the watch.
    if (!watcher->files().contains(path)) watcher->addPath(path);
    const QByteArray digest = CFS_GetFileDigest(path);
    if (digest == entry.digest) continue;
    entry.digest = digest;
    CRF_Document* document = entry.document.Get();
    if (FileTooLarge(path)) {
      WarnTooLarge(reader);
      // The box ran the event loop: the list may have changed.
      return;
    }
    pdf_object_dictionary* spec = ResolveSpec(entry);
    pdf_document* pdf = document->GetPDFDocument();
    if (!spec || !pdf) continue;
    pdf_filespec filespec(spec, nullptr, pdf);
    if (!filespec.embed_file(ToW(path))) continue;
    // The stored name stays, not the temporary one. No record: the value
    // (the file name) did not change.
    filespec.set_file_name(entry.fileName);
    document->SetChanged(1, 1);
  }
}

void CFS_AnnotHandler::RemoveTemporaryFiles(CRF_Document* document) {
  for (int i = opened.size() - 1; i >= 0; --i) {
    Opened& entry = opened[i];
    if (document && entry.document.Get() != document && entry.document) continue;
    if (watcher) watcher->removePath(entry.path);
    QFile::remove(entry.path);
    opened.removeAt(i);
  }
}

QStringList CFS_AnnotHandler::TemporaryFiles() const {
  QStringList paths;
  for (const Opened& entry : opened) paths << entry.path;
  return paths;
}

// ---------------------------------------------------------------- context menu

void CFS_AnnotHandler::ContextMenu(CRF_PageView*, CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!document || !field) return;
  document->SetFocusAnnot(nullptr);
  vlcore::ObservedPtr<CRF_Annot> watched(widget);
  CMW_Menu menu(reader, RF_GetReaderWidget(reader));
  menu.setObjectName(QStringLiteral("FrameMenu"));
  QAction* open = menu.addAction(Tr("Open"));
  QAction* saveAs = menu.addAction(Tr("Save As"));
  menu.addSeparator();
  QAction* clean = menu.addAction(Tr("Clean"));
  pdf_object_dictionary* own = field->get_field_dict();
  const bool hasValue = own && pdf_object_dictionary::key_exist(own, "V");
  if (!hasValue) {
    open->setVisible(false);
    saveAs->setVisible(false);
    clean->setVisible(false);
  } else if (!FileSpecOf(field)) {
    open->setVisible(false);
    saveAs->setVisible(false);
  }
  if (!FillingAllowed(document) || IsReadOnlyField(field)) clean->setVisible(false);
  QAction* chosen = menu.exec(QCursor::pos());
  // The menu ran the event loop: the widget may be gone.
  if (!watched || !chosen) return;
  if (chosen == open)
    OpenAttachment(widget);
  else if (chosen == saveAs)
    SaveAs(widget);
  else if (chosen == clean)
    Clean(widget);
}

void CFS_AnnotHandler::SaveAs(CRF_Widget* widget) {
  CRF_Document* document = widget->GetDocument();
  pdf_object_dictionary* spec = FileSpecOf(widget->GetFormField());
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!spec || !pdf) return;
  pdf_filespec filespec(spec, nullptr, pdf);
  if (!filespec.get_embedded_stream()) return;
  const QString documentPath = ToQ(document->path);
  const QString proposed = QFileInfo(documentPath).absolutePath() + QLatin1Char('/') +
                           CFS_SafeFileName(filespec.get_file_name());
  vlcore::ObservedPtr<CRF_Document> watched(document);
  vlcore::ObservedPtr<CRF_Annot> watchedWidget(widget);
  const QString target =
      QDir::toNativeSeparators(RF_GetSaveFileName(reader, Tr("Save As"), proposed, QStringLiteral("All Files(*.*)")));
  if (target.isEmpty() || !watched || !watchedWidget) return;
  // Looked up again: the dialog ran the event loop.
  spec = FileSpecOf(widget->GetFormField());
  pdf_object_stream* stream = spec ? pdf_filespec(spec, nullptr, pdf).get_embedded_stream() : nullptr;
  if (stream) (void)WriteStreamData(stream, target);
}

void CFS_AnnotHandler::Clean(CRF_Widget* widget) {
  CRF_Document* document = widget->GetDocument();
  pdf_formfield* field = widget->GetFormField();
  if (!document || !field || !FillingAllowed(document) || IsReadOnlyField(field)) return;
  pdf_object_dictionary* spec = FileSpecOf(field);
  const vl_widestring oldName = spec ? pdf_filespec::get_file_name_of(spec) : vl_widestring();
  // Only "V" goes (and the listing of the file); the embedded file object
  // stays in the document.
  if (!field->set_file_value(nullptr)) return;
  if (spec && document->GetPDFDocument()) pdf_embedded_files(document->GetPDFDocument()).remove_file(spec);
  RecordChange(document, field, oldName, vl_widestring());
  widget->ResetAppearance();
  document->SetChanged(1, 1);
  RepaintView(document);
}
