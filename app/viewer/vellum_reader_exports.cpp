// The reader window's document-wide commands: the four exports, Clear All
// Signatures, the seal-password toggle, the mark type and the zoom and page
// edits of the tool bar. Every export is written through one atomic writer
// and a file that cannot be written is reported.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <memory>

#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/document/rf_document_exports.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"
#include "reader/framework/app/imaging/rf_image_convert.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

constexpr char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

// ---- shared steps ----------------------------------------------------------------------------

QString VellumReader::DocumentTitle(CRF_Document* document) const {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  QString title = window ? window->windowTitle() : QString();
  if (title.endsWith(QLatin1Char('*'))) title.chop(1);
  return title;
}

bool VellumReader::WriteExport(const QString& path, const QByteArray& data) {
  if (RF_WriteFileAtomically(path, data, RF_UserFileReplaceOptions())) {
    for (CRF_Document* document : documents)
      if (document) document->NoteOwnFileWritten(path);
    return true;
  }
  RF_WriteLog(RF_LOG_READER, "Export: %s could not be written", path.toUtf8().constData());
  RF_MessageBoxWarning(this, tr("Prompt"), tr("The file %1 could not be written.").arg(QDir::toNativeSeparators(path)));
  return false;
}

// ---- exports ---------------------------------------------------------------------------------

QString VellumReader::AllTextExportPath(const QString& answer) {
  QString path = QDir::toNativeSeparators(answer);
  if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) path += QStringLiteral(".txt");
  return path;
}

QByteArray VellumReader::AllText(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QByteArray();
  QString text;
  for (int index = 0; index < pdf->get_page_count(); ++index) {
    text += QStringLiteral("\n\nPage%1\n\n").arg(index + 1);
    pdf_object_dictionary* dict = pdf->get_page(index);
    if (!dict) continue;
    auto page = std::make_unique<pdf_page>();
    page->load(pdf, dict, false);
    page->parse_content();
    const CRF_TextPage words(page.get(), 0);
    text += ToQString(words.GetText(0, words.GetTextLength()));
  }
  return text.toUtf8();
}

bool VellumReader::ExportAllText(const QString& path) {
  CRF_Document* document = CurrentFrameDocument();
  if (!document || !document->GetPDFDocument()) return false;
  return WriteExport(path, AllText(document));
}

bool VellumReader::ExportTextPdf(const QString& path) {
  CRF_Document* document = CurrentFrameDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return false;
  vl_binary_buf buffer;
  if (!RF_WriteTextPdf(pdf, buffer)) return false;
  return WriteExport(path, QByteArray(reinterpret_cast<const char*>(buffer.data), static_cast<int>(buffer.size)));
}

QByteArray VellumReader::FormDataXml(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QByteArray();
  // The title's file name, else the open URL's, else the file path's.
  QString name = QFileInfo(DocumentTitle(document)).fileName();
  if (name.isEmpty()) name = QFileInfo(ToQString(document->serverKey)).fileName();
  if (name.isEmpty()) name = QFileInfo(ToQString(document->path)).fileName();
  const vl_bytestring xml = BuildFormDataXml(pdf, RF_QStringToWideString(name));
  if (xml.is_empty()) return QByteArray();
  return QByteArray(kXmlHeader) + QByteArray(reinterpret_cast<const char*>(xml.c_str()), xml.get_length());
}

QByteArray VellumReader::ModRecordsXml(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QByteArray();
  const vl_bytestring xml = RF_ExportModRecordsXml(pdf);
  if (xml.is_empty()) return QByteArray();
  return QByteArray(kXmlHeader) + QByteArray(reinterpret_cast<const char*>(xml.c_str()), xml.get_length());
}

QString VellumReader::XmlExportStart(CRF_Document* document) const {
  return RF_FileBoxStart(document, QFileInfo(DocumentTitle(document)).completeBaseName() + QStringLiteral(".xml"));
}

void VellumReader::on_actionExportAllText_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  const QString name = QFileInfo(DocumentTitle(document)).completeBaseName() + QStringLiteral(".txt");
  const QString answer = RF_GetSaveFileName(this, tr("Save As"), RF_FileBoxStart(document, name), tr("TEXT File(*.txt)"));
  if (answer.isEmpty()) return;
  ExportAllText(AllTextExportPath(answer));
}

void VellumReader::on_actionExportTextPDF_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  const QString answer =
      RF_GetSaveFileName(this, tr("Save"), RF_FileBoxStart(document, DocumentTitle(document)), tr("PDF File(*.pdf)"));
  if (answer.isEmpty()) return;
  ExportTextPdf(answer);
}

void VellumReader::on_actionExportFormData_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  const QByteArray xml = FormDataXml(document);
  if (xml.isEmpty()) return;
  const QString answer = RF_GetSaveFileName(this, tr("Save"), XmlExportStart(document), tr("XML File(*.xml)"));
  if (answer.isEmpty()) return;
  WriteExport(answer, xml);
}

void VellumReader::on_actionExportModifyRecords_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  const QByteArray xml = ModRecordsXml(document);
  if (xml.isEmpty()) return;
  const QString answer = RF_GetSaveFileName(this, tr("Save"), XmlExportStart(document), tr("XML File(*.xml)"));
  if (answer.isEmpty()) return;
  WriteExport(answer, xml);
}

// ---- clearing every signature ----------------------------------------------------------------

bool VellumReader::ClearAllSignatures(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return false;
  bool changed = RF_ClearCustomInfoEntries(pdf);
  pdf_object_dictionary* catalog = pdf->get_root();
  pdf_object* metadata = pdf_object_dictionary::get_element_value(catalog, "Metadata");
  if (metadata && metadata->type == pdf_type_stream) {
    pdf_object_dictionary::remove_at(catalog, "Metadata");
    changed = true;
  }
  if (pdf_object_dictionary::key_exist(catalog, "Perms")) {
    pdf_object_dictionary::remove_at(catalog, "Perms");
    changed = true;
  }
  if (changed) pdf_object::set_modified(catalog);
  CSG_Module* module = SG_GetModule(this);
  CSG_SignatureList* list = module ? module->FindSignatureList(document) : nullptr;
  if (list) {
    // The numbers first: clearing or removing changes the list.
    std::vector<uint32_t> numbers;
    for (pdf_object_dictionary* widget : list->order)
      if (widget) numbers.push_back(widget->objnum);
    for (uint32_t number : numbers) {
      CSG_Signature* signature = list->FindByObjNum(number);
      if (!signature) continue;
      const bool fake = pdf_sigfield(signature->widgetDict).is_fake_field();
      CSG_SignatureDict* value = signature->HasSignature() ? signature->GetSignatureDict() : nullptr;
      const bool certification = value && value->IsCertification();
      const bool newlySigned = document->IsNewlySignedField(signature->fullName) != 0;
      if (!fake && !certification && !newlySigned) {
        signature->Clear();
      } else {
        (void)signature->GetLockedFieldNames();
        if (newlySigned) document->RemoveNewlySignedField(signature->fullName);
        delete list->RemoveEntry(signature);
      }
      changed = true;
    }
  }
  if (changed) document->SetChanged(1, 1);
  document->UpdateAllPageViews();
  return changed;
}

void VellumReader::on_actionClearAllSignatures_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  // Field states, records, file status and signatures all go: only on a yes.
  if (RF_MessageBoxQuestion(this, tr("Prompt"),
                            tr("Clear all signatures, field states and modification records of this document?")) !=
      QMessageBox::Yes)
    return;
  ClearAllSignatures(document);
}

// ---- image pages ---------------------------------------------------------------------------

bool VellumReader::AddImagePage(bool atEnd) {
  CRF_Document* document = CurrentFrameDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  // Attachment and signed-version views show another file's state.
  if (!pdf || document->sourceDocument || !maskTile) return false;
  const int before = pdf->get_page_count();
  const int index = atEnd ? before : 0;
  const bool added = RF_InsertImagePage(pdf, index, maskTile);
  if (pdf->get_page_count() == before) return false;
  document->InsertPageSlot(index);
  // The canvases show the new page count.
  for (CRF_DocView* view : QList<CRF_DocView*>(document->docViews))
    if (auto* canvas = dynamic_cast<VellumPDFView*>(view)) canvas->ReloadPages();
  document->SetChanged(1, 1);
  return added;
}

void VellumReader::on_actionAddPage_triggered() { AddImagePage(true); }
void VellumReader::on_actionInsertPage_triggered() { AddImagePage(false); }

// ---- handwriting into a text field ---------------------------------------------------------

namespace {

constexpr uint32_t kMultiline = 0x1000;

vl_dib* RunHandwritingPad(CRF_Reader* reader, QWidget* parent, const vl_float_rect& field, bool ruled,
                          const vl_dib* background, int* cleared, float* resolutionY, float lineSpacing) {
  float resolutionX = 72.0f;
  return RF_GetHandwriting(reader, parent, field, ruled, true, background, cleared, &resolutionX, resolutionY,
                           lineSpacing);
}

VellumHandwritingPad g_handwritingPad = &RunHandwritingPad;

}  // namespace

void VellumSetHandwritingPad(VellumHandwritingPad pad) { g_handwritingPad = pad ? pad : &RunHandwritingPad; }

void VellumReader::on_actionHandwriting_toggled(bool checked) {
  if ((handwritingMode != 0) == checked) return;
  handwritingMode = checked ? 1 : 0;
  HandwriteFocusedField();
}

bool VellumReader::HandwriteFocusedField() {
  CRF_Document* document = CurrentFrameDocument();
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  CRF_PageView* pageView = view ? view->GetCurrentPageView() : nullptr;
  if (!pageView) return false;
  CRF_Annot* annot = document->GetCurrentAnnot();
  auto* widget = annot && annot->focused && annot->IsWidget() ? dynamic_cast<CRF_Widget*>(annot) : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || field->get_field_type() != pdf_formfield::type_text) return false;
  if (pdf_object_dictionary::key_exist(field->get_field_dict(), "PMD")) return false;
  if (!field->is_handwriting_field() && CRF_Widget::HasValuePicker(widget)) return false;
  document->SetFocusAnnot(nullptr);
  if (!AdmitsHostValues(document) || !CRF_Widget::IsFillable(widget)) return false;
  vl_float_rect rect;
  widget->GetRect(rect);
  if (pdf_page* page = widget->GetPage()) page->page_matrix.transform_rect(rect);
  int cleared = 0;
  float resolution = 72.0f;
  vl_dib_holder bitmap;
  {
    vl_dib_holder background = widget->GetHandwritingImage();
    bitmap.reset(g_handwritingPad(this, mainWidget ? mainWidget : this, rect, (field->get_field_flags() & kMultiline) != 0,
                                  background.get(), &cleared, &resolution, widget->GetFontSize()));
  }
  if (!bitmap && !cleared) return false;
  pdf_datetime now;
  now.set_now();
  vl_bytestring data;
  if (bitmap) {
    if (field->is_handwriting_field() && defaultHWSignWithDate) {
      vl_bytestring stamp;
      stamp.format("%4d-%02d-%02d %02d:%02d", int(now.year), int(now.month), int(now.day), int(now.hour),
                   int(now.minute));
      RF_DrawTextToBitmap(bitmap.get(), stamp, resolution);
    }
    data = RF_ImageToDataUrl(bitmap.get());
    if (data.is_empty()) return false;
  }
  CRF_InterForm* form = document->GetInterForm(1);
  vl_bytestring kind;
  int oldHW = 0;
  const vl_widestring oldValue = form->FormatFieldValue(field, kind, oldHW);
  const vl_widestring newValue = vl_widestring::from_utf8(reinterpret_cast<const char*>(data.c_str()), data.get_length());
  if (newValue == oldValue) return false;
  // The pad ran its own loop: a signature may have locked the field since.
  const vl_widestring name = field->get_full_name();
  if (!CRF_Widget::CanTakeHandwriting(widget) || form->IsFieldSignatureLocked(name)) return false;
  if (newValue.is_empty()) field->clear_handwriting_value();
  else if (!field->set_handwriting_value(data, RF_PdfDateText(now))) return false;
  form->ResetFieldAppearances(field);
  form->UpdateFieldViews(field);
  int newHW = 0;
  const vl_widestring shown = form->GetFormattedValue(field, newHW);
  document->AddHandwritingRecord(now, userId, userName, name, oldValue, oldHW, shown, newHW, vl_widestring());
  document->SetChanged(1, 1);
  return true;
}

// ---- seal and mark ---------------------------------------------------------------------------

void VellumReader::on_actionSignature_Seal_triggered() {
  CRF_SealStore* store = GetCertificateStore();
  if (m_sealState) {
    RaiseHostEvent(QStringLiteral("certPassVerified"), {ToQString(userName), QString()});
    if (store) store->ClearPasswords();
    SetSealState(false);
    return;
  }
  if (!store) return;
  store->Load();
  const CRF_App* app = RF_GetApp();
  const bool browser = app && app->browserClient;
  CRF_Seal* chosen = nullptr;
  for (const vl_widestring& name : store->GetNames()) {
    CRF_Seal* seal = store->Find(name);
    if (!seal) continue;
    if (browser) {
      const CRF_Certificate certificate(seal->certificate, false);
      if (certificate.GetCommonName() != userName) continue;
      if (seal->kind == RF_SEAL_DELIVERED && !IsCertificateAllowed(ToQString(seal->name))) continue;
    }
    chosen = seal;
    break;
  }
  if (!chosen || !store->reader) return;
  QWidget* anchor = ui.ViewToolBar ? ui.ViewToolBar->widgetForAction(ui.actionSignature_Seal) : nullptr;
  // The binding raises "certPassVerified" for a verified password.
  if (chosen->Unlock(store->reader, anchor ? anchor : this)) SetSealState(true);
}

void VellumReader::SetMarkType(int type) {
  CRF_Reader::SetMarkType(type);
  QAction* mark = ui.actionAnnotTool_Mark;
  if (!mark) return;
  const char* icon = nullptr;
  QString text;
  if (type == 0) {
    icon = ":/VellumReader/Resources/annots/AnnotTool_Mark.png";
    text = tr("Mark");
  } else if (type == 1) {
    icon = ":/VellumReader/Resources/annots/AnnotTool_QuestionReply.png";
    text = tr("Question");
  } else if (type == 2) {
    icon = ":/VellumReader/Resources/annots/AnnotTool_WorkSpot.png";
    text = tr("Work spot");
  } else {
    return;
  }
  mark->setIcon(QIcon(QString::fromLatin1(icon)));
  mark->setText(text);
  mark->setToolTip(text);
}

// ---- zoom and page edits ---------------------------------------------------------------------

void VellumReader::on_zoomMenuActionTriggerd(QAction* action) {
  if (!action || m_zoomActions.value(action->text(), nullptr) != action) return;
  CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr;
  if (!view) return;
  QString text = action->text();
  text.chop(1);
  bool ok = false;
  const double percent = text.toDouble(&ok);
  if (!ok) return;
  view->SetZoom(static_cast<float>(percent / 100.0));
  action->setChecked(true);
}

void VellumReader::on_m_ZoomEditbox_returnPressed() {
  CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr;
  if (!view) return;
  QString text = m_ZoomEditbox->text().trimmed();
  if (text.endsWith(QLatin1Char('%'))) text.chop(1);
  bool ok = false;
  double value = text.toDouble(&ok);
  // "inf" and "nan" parse too: neither is a zoom.
  if (!ok || !std::isfinite(value)) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Invalid number"));
    return;
  }
  value = value >= 100 ? std::floor(value + 0.5) : QString::number(value, 'f', 1).toDouble();
  view->SetZoom(static_cast<float>(value / 100.0));
  const QString preset = QString::number(value, 'g', 6) + QLatin1Char('%');
  if (QAction* action = m_zoomActions.value(preset, nullptr)) action->setChecked(true);
  else if (m_customZoomAction) m_customZoomAction->setChecked(true);
}

void VellumReader::on_m_PageNumberEdit_returnPressed() {
  CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr;
  CRF_Document* document = CurrentFrameDocument();
  if (!view || !document) return;
  bool ok = false;
  const int number = m_PageNumberEdit->text().toInt(&ok, 10);
  if (ok && number >= 1 && number <= document->GetPageCount()) {
    view->GoToPage(number - 1);
    return;
  }
  RF_MessageBoxWarning(this, tr("Prompt"), tr("Invalid number"));
  m_PageNumberEdit->setText(QString::number(view->GetCurrentPage() + 1));
}
