#include "app/designer/vellum_pdf_designer.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_design_view.h"
#include "app/designer/gw_dialogs.h"
#include "app/designer/vellum_fields_widget.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"

namespace {

QHash<CRF_Document*, VellumPdfDesigner*>& Frames() {
  static QHash<CRF_Document*, VellumPdfDesigner*> frames;
  return frames;
}

// The form designer module's hooks: the document's frame does the work.
void SelectControlHook(CRF_Document* document, pdf_formcontrol* control) {
  if (VellumPdfDesigner* frame = VellumPdfDesigner::FromDocument(document)) frame->SelectControl(control);
}

void SignatureFieldHook(CRF_Document* document) {
  if (VellumPdfDesigner* frame = VellumPdfDesigner::FromDocument(document)) frame->OnSignatureFieldActivated();
}

int RoundHalfAway(double value) { return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5); }

double DisplayScaleX() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  const CRF_App* app = RF_GetApp();
  return dpi / 96.0 * (app ? app->scaleX : 1.0f);
}

// Dictionary files come from Linux and from GBK systems alike: UTF-8 (a
// byte-order mark dropped) when the bytes are valid UTF-8, else GB18030.
QString DecodeDictionaryText(const QByteArray& bytes) {
  QByteArray data = bytes;
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  QTextCodec::ConverterState state;
  QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
  const QString text = utf8->toUnicode(data.constData(), data.size(), &state);
  if (state.invalidChars == 0) return text;
  if (QTextCodec* gb = QTextCodec::codecForName("GB18030")) return gb->toUnicode(data);
  return text;
}

}  // namespace

CRF_FormConfig* GW_EnsureFormConfig(CRF_Document* document) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!form) return nullptr;
  // The form makes the empty configuration for designer documents; while
  // designing every document is one.
  CRF_Reader* reader = document->GetReader();
  if (reader && reader->restricted) document->designer = 1;
  return form->GetFormConfig();
}

bool GW_CanModify(CRF_Document* document) {
  if (!document || !document->IsLoaded() || !document->CanModify()) return false;
  if (document->GetPDFDocument()->get_file_status() != 0) return false;
  const uint32_t needed = RF_PERM_MODIFY | RF_PERM_ANNOTATE;
  return (document->GetPermissions() & needed) == needed;
}

void GW_RevealWidget(CRF_Document* document, CRF_Widget* widget) {
  if (!document || !widget) return;
  document->SelectAnnot(widget);
  CRF_PageAnnotList* list = widget->GetPageAnnotList();
  int pageIndex = -1;
  for (int i = 0; i < document->GetPageCount(); ++i)
    if (document->PeekPageAnnotList(i) == list) pageIndex = i;
  vl_float_rect rect;
  widget->GetRect(rect);
  rect.normalize();
  CRF_DocView* view = document->GetDocView();
  if (!view || pageIndex < 0) return;
  vl_float_rect visible;
  view->GetVisiblePageRect(visible, pageIndex);
  visible.normalize();
  if (visible.contains(rect)) {
    for (CRF_DocView* each : document->docViews) each->Invalidate(nullptr);
  } else {
    view->GoToPagePosition(pageIndex, rect.left, rect.top);
  }
}

VellumSourceTextEdit::VellumSourceTextEdit(VellumPdfDesigner* owner) : frame(owner) {}

void VellumSourceTextEdit::keyPressEvent(QKeyEvent* event) {
  CRF_Reader* reader = frame ? frame->GetReader() : nullptr;
  if (reader && event->key() == Qt::Key_F11) reader->SetFullScreen(!reader->fullScreen);
  if (reader && event->key() == Qt::Key_Escape && reader->fullScreen) reader->SetFullScreen(false);
  QTextEdit::keyPressEvent(event);
}

VellumPdfDesigner::VellumPdfDesigner(CRF_Reader* owner) : reader(owner) {
  hBar = new QScrollBar(Qt::Horizontal, this);
  vBar = new QScrollBar(Qt::Vertical, this);
  designView = new GridwrightDesignView(this);
  connect(hBar, &QScrollBar::actionTriggered, designView, &GridwrightDesignView::OnViewer_HScroll);
  connect(vBar, &QScrollBar::actionTriggered, designView, &GridwrightDesignView::OnViewer_VScroll);
  previewView = new GridwrightDesignView(this);
  connect(hBar, &QScrollBar::actionTriggered, previewView, &GridwrightDesignView::OnViewer_HScroll);
  connect(vBar, &QScrollBar::actionTriggered, previewView, &GridwrightDesignView::OnViewer_VScroll);

  viewContainer = new QWidget(this);
  auto* grid = new QGridLayout(viewContainer);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  viewStack = new QStackedLayout();
  viewStack->setContentsMargins(0, 0, 0, 0);
  viewStack->setSpacing(0);
  viewStack->addWidget(designView);
  viewStack->addWidget(previewView);
  grid->addLayout(viewStack, 0, 0);
  grid->addWidget(vBar, 0, 1);
  grid->addWidget(hBar, 1, 0);

  sourceEdit = new VellumSourceTextEdit(this);
  sourceEdit->setReadOnly(true);
  sourceEdit->setObjectName(QStringLiteral("viewSourceEdit"));
  sourceEdit->setStyleSheet(QStringLiteral("QTextEdit#viewSourceEdit {background:#fbfbfb;border:0px}"));
  auto* pageHolder = new QWidget(this);
  pageStack = new QStackedLayout(pageHolder);
  pageStack->setContentsMargins(0, 0, 0, 0);
  pageStack->setSpacing(0);
  pageStack->addWidget(viewContainer);
  pageStack->addWidget(sourceEdit);

  fieldsWidget = new VellumFieldsWidget(reader, this);
  connect(fieldsWidget, &VellumFieldsWidget::widgetClicked, this, &VellumPdfDesigner::fieldTreeWidget_widgetClicked);
  propertyWidget = new VellumFieldPropertyWidget(this);
  specWidget = new VellumSpecWidget(reader, this);

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(propertyWidget);
  right->addWidget(specWidget);
  right->setStretchFactor(0, 5);
  right->setStretchFactor(1, 5);
  right->setStyleSheet(QStringLiteral("QSplitter::handle{border-image: url(:/Gridwright/Resources/SplitterV.png);}"
                                      "QSplitter::handle:vertical {height: 5px;}"));
  right->setFixedWidth(RoundHalfAway(360 * DisplayScaleX()));
  rightSplitter = right;

  auto* main = new QSplitter(Qt::Horizontal, this);
  main->addWidget(fieldsWidget);
  main->addWidget(pageHolder);
  main->addWidget(right);
  main->setStretchFactor(0, 0);
  main->setStretchFactor(1, 12);
  main->setStretchFactor(2, 0);
  main->setStyleSheet(QStringLiteral("QSplitter::handle{border-image: url(:/VellumReader/Resources/Splitter.png);}"
                                     "QSplitter::handle:horizontal {width: 5px;}"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(main);
}

VellumPdfDesigner::~VellumPdfDesigner() {
  designView->DetachDocument();
  previewView->DetachDocument();
  for (auto it = Frames().begin(); it != Frames().end();) {
    if (it.value() == this)
      it = Frames().erase(it);
    else
      ++it;
  }
}

VellumPdfDesigner* VellumPdfDesigner::FromDocument(CRF_Document* document) {
  return document ? Frames().value(document, nullptr) : nullptr;
}

void VellumPdfDesigner::SetDocument(CRF_Document* newDocument) {
  document = newDocument;
  if (!document) return;
  Frames().insert(document, this);
  if (auto* designer = dynamic_cast<CPFD_FormDesigner*>(reader ? reader->formDesigner : nullptr)) {
    designer->selectControl = &SelectControlHook;
    designer->signatureFieldCommand = &SignatureFieldHook;
  }
  if (document->GetDocView() != designView) {
    if (document->GetCurrentAnnot()) document->SelectAnnot(nullptr);
  }
  designView->AttachDocument(this, document);
  document->docView = designView;
  designView->Invalidate(nullptr);
  fieldsWidget->LoadDocument(document);
  propertyWidget->setDocument(document);
  specWidget->LoadSpecification();
}

CRF_DocView* VellumPdfDesigner::GetDocView() const { return designView; }

QWidget* VellumPdfDesigner::GetViewWidget() const { return designView; }

QString VellumPdfDesigner::GetDocumentLocation() const {
  if (!document) return QString();
  if (!document->fileURL.is_empty()) return QString::fromUtf16(document->fileURL.c_str(), document->fileURL.get_length());
  return QString::fromUtf16(document->path.c_str(), document->path.get_length());
}

void VellumPdfDesigner::UpdateToolStates() {
  if (reader) reader->UpdateToolState();
}

int VellumPdfDesigner::GetScrollPos(bool vertical) const {
  return vertical ? vBar->sliderPosition() : hBar->sliderPosition();
}

void VellumPdfDesigner::SetScrollPos(bool vertical, int value) { (vertical ? vBar : hBar)->setValue(value); }

void VellumPdfDesigner::UpdateScrollBars() {
  GridwrightDesignView* view = designView;
  const QRect geometry = view->geometry();
  const int visibleWidth = geometry.right() - geometry.left() + 1;
  const int visibleHeight = geometry.bottom() - geometry.top() + 1;
  int x = 0, y = 0;
  view->GetScrollPosition(x, y);
  const int contentWidth = view->ContentWidth(), contentHeight = view->ContentHeight();
  auto apply = [](QScrollBar* bar, int content, int visible, int position) {
    if (content > visible) {
      bar->setMinimum(0);
      bar->setMaximum(content - visible);
      bar->setPageStep(visible);
      bar->setSliderPosition(position);
      bar->show();
    } else {
      bar->hide();
    }
  };
  apply(hBar, contentWidth, visibleWidth, x);
  apply(vBar, contentHeight, visibleHeight, y);
}

void VellumPdfDesigner::OnPageChanged() {
  if (!document) return;
  if (auto* window = dynamic_cast<Gridwright*>(reader)) {
    if (window->CurrentFrame() != this) return;
    window->UpdateActions(1);
    window->ShowPageNumbers(designView->GetCurrentPage(), document->GetPageCount());
  }
}

void VellumPdfDesigner::SetFullScreen(bool on) {
  if (on) {
    setWindowFlags(Qt::Window);
    showFullScreen();
  } else {
    setWindowFlags(Qt::SubWindow);
    showMaximized();
  }
  designView->setFocus();
}

pdf_formcontrol* VellumPdfDesigner::GetSelectedControl() const { return fieldsWidget->CurrentControl(); }

void VellumPdfDesigner::SelectControl(pdf_formcontrol* control) {
  if (control) {
    CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
    if (!form || !form->GetWidget(control)) return;
    QTreeWidgetItem* item = fieldsWidget->ItemOf(control);
    if (item && fieldsWidget->Tree()->currentItem() != item) fieldsWidget->Tree()->setCurrentItem(item);
  } else {
    fieldsWidget->Tree()->setCurrentItem(nullptr);
  }
  propertyWidget->loadField(control);
}

void VellumPdfDesigner::ReloadFieldPanel() {
  auto* widget = document ? dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()) : nullptr;
  SelectControl(widget && widget->IsWidget() ? widget->GetFormControl() : GetSelectedControl());
}

void VellumPdfDesigner::OnControlTextChanged(pdf_formcontrol* control) {
  QTreeWidgetItem* item = fieldsWidget->ItemOf(control);
  if (!item || !control) return;
  const vl_widestring value = control->get_export_value();
  item->setText(0, QString::fromUtf16(value.c_str(), value.get_length()));
}

void VellumPdfDesigner::OnControlsReplaced(const QList<pdf_formcontrol*>& oldControls,
                                           const QList<pdf_formcontrol*>& newControls) {
  // The old controls may be gone after a rename: they are compared, never read.
  // The current entry resolves to the live control, which is a new one.
  pdf_formcontrol* live = fieldsWidget->CurrentControl();
  const bool currentReplaced = live && (newControls.contains(live) || oldControls.contains(live));
  fieldsWidget->ReplaceControls(oldControls, newControls);
  // A control whose widget the list does not know (a rename made a new
  // widget) reloads the list.
  for (pdf_formcontrol* control : newControls) {
    if (control && !fieldsWidget->ItemOf(control)) {
      fieldsWidget->Reload(document);
      break;
    }
  }
  if (currentReplaced) propertyWidget->loadField(fieldsWidget->CurrentControl());
}

void VellumPdfDesigner::OnSignatureFieldActivated() {
  if (!propertyWidget->HasDocument() || !propertyWidget->HasFormConfig() || !propertyWidget->HasShownWidget()) return;
  if (!reader || !reader->unlockPending || !document) return;
  const pdf_document* pdf = document->GetPDFDocument();
  if (pdf && pdf->get_file_status() != 0) return;
  const uint32_t needed = RF_PERM_MODIFY | RF_PERM_ANNOTATE;
  if ((document->GetPermissions() & needed) != needed) return;
  propertyWidget->on_signatureLockPushButton_clicked();
}

void VellumPdfDesigner::SetPanelMode(int mode) {
  panelMode = mode;
  propertyWidget->setVisible(mode == 0 || mode == 1);
  specWidget->setVisible(mode == 0 || mode == 2);
}

void VellumPdfDesigner::ShowSource(bool source, const QString& text) {
  if (source) {
    sourceEdit->setPlainText(text);
    pageStack->setCurrentWidget(sourceEdit);
  } else {
    pageStack->setCurrentWidget(viewContainer);
  }
}

bool VellumPdfDesigner::IsSourceShown() const { return pageStack->currentWidget() == sourceEdit; }

void VellumPdfDesigner::ShowPreviewView(bool preview) {
  if (preview) {
    viewStack->setCurrentWidget(previewView);
    // The platform's open hand, as the reader's hand tool shows it.
    previewView->setCursor(QCursor(Qt::OpenHandCursor));
  } else {
    viewStack->setCurrentWidget(designView);
  }
}

bool VellumPdfDesigner::IsPreviewViewShown() const { return viewStack->currentWidget() == previewView; }

CRF_Widget* VellumPdfDesigner::FindWidgetInDocument(CRF_Document* target, pdf_formcontrol* control) {
  if (!target || !control || !control->get_widget() || !target->GetPDFDocument()) return nullptr;
  const uint32_t objnum = control->get_widget()->objnum;
  if (objnum == 0) return nullptr;
  pdf_object* object = target->GetPDFDocument()->get_indirect_object(objnum);
  pdf_object_dictionary* dict = pdf_object::get_dict(pdf_object::get_direct(object));
  CRF_InterForm* form = target->GetInterForm(1);
  pdf_interform* engineForm = form ? form->GetPDFInterForm() : nullptr;
  pdf_formcontrol* own = dict && engineForm ? engineForm->get_control(dict) : nullptr;
  return own ? form->GetWidget(own) : nullptr;
}

void VellumPdfDesigner::fieldTreeWidget_widgetClicked(pdf_formcontrol* control) {
  if (!previewDocument) return;
  CRF_Widget* widget = control ? FindWidgetInDocument(previewDocument, control) : nullptr;
  if (!widget) {
    previewDocument->SelectAnnot(nullptr);
    return;
  }
  GW_RevealWidget(previewDocument, widget);
}

void VellumPdfDesigner::keyPressEvent(QKeyEvent* event) {
  if (propertyWidget->handleShortcut(event->key(), event->modifiers())) return;
  if (event->key() == Qt::Key_1 && event->modifiers() == Qt::ControlModifier) {
    if (reader) reader->PostCommand(QStringLiteral("tool_field_select"));
  } else if (event->key() == Qt::Key_2 && event->modifiers() == Qt::ControlModifier) {
    if (auto* window = dynamic_cast<Gridwright*>(reader)) {
      window->fieldLabelMode = window->fieldLabelMode == 0 ? 1 : 0;
      if (auto* designer = dynamic_cast<CPFD_FormDesigner*>(reader->formDesigner))
        designer->designDisplayMode = window->fieldLabelMode;
    }
    if (document)
      for (CRF_DocView* view : document->docViews) view->Invalidate(nullptr);
    if (reader) reader->UpdateToolState();
  }
  designView->keyPressEvent(event);
}

void VellumPdfDesigner::keyReleaseEvent(QKeyEvent* event) { designView->keyReleaseEvent(event); }

bool VellumPdfDesigner::QueryClose() {
  if (!document) return false;
  if (CRF_FormConfig* config = GW_EnsureFormConfig(document))
    if (config->GetXmlDocument() && config->GetXmlDocument()->get_root()) config->SaveToDocument(document->GetPDFDocument());

  const bool hasLocation = !document->fileURL.is_empty();
  const bool newFile = document->temporaryCopy && !hasLocation && !document->sourceDocument;
  // Changes of a document that has a location (a server's) are asked about
  // like any other: closing without the question lost them.
  const bool ask = document->modified || document->needSave || newFile;
  if (ask) {
    const QString text = newFile ? tr("Save file as a new file") : tr("Do you want to save before closing?");
    const int answer = GW_Warning(reader, tr("Prompt"), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
      int saved = 0;
      if (newFile)
        saved = reader ? reader->SaveDocument(document) : 0;
      else if (hasLocation && reader && reader->ActivateFrameWindow(this))
        saved = reader->SaveCurrentDocument();  // the current frame's save, so this one goes first
      else
        saved = document->Save() ? 1 : 0;
      if (!saved) {
        GW_Warning(reader, tr("Prompt"), tr("Save file failed!"));
        return false;
      }
    }
  }
  if (document->GetCurrentAnnot()) document->SetFocusAnnot(nullptr);
  designView->DetachDocument();
  previewView->DetachDocument();
  if (previewDocument && reader) {
    reader->CloseDocument(previewDocument);
    previewDocument = nullptr;
  }
  Frames().remove(document);
  // The list and the panel hold nothing of a document that is about to go.
  fieldsWidget->Reload(nullptr);
  propertyWidget->setDocument(nullptr);
  // The sub-window closes the document next; nothing here may reach it.
  document = nullptr;
  close();
  return true;
}

bool VellumPdfDesigner::ImportFieldConfig(const QString& path) {
  if (!document || path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  file.close();
  vl_memory_streamreader stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int32_t>(bytes.size()),
                                false);
  std::unique_ptr<CRF_FormConfig> parsed(CRF_FormConfig::Parse(&stream));
  if (!parsed) return false;
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  if (!config || !config->Merge(*parsed)) return false;
  if (config->GetXmlDocument() && config->GetXmlDocument()->get_root()) {
    document->SetChanged(1, 1);
    fieldsWidget->Reload(document);
    SelectControl(nullptr);
  }
  return true;
}

bool VellumPdfDesigner::ExportFieldConfig(const QString& path) {
  if (!document || path.isEmpty()) return false;
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  if (!config) return false;
  const std::string xml = config->Serialize();
  if (xml.empty()) return false;
  // Written beside and put in place at once: a failed write keeps the old file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(xml.data(), static_cast<qint64>(xml.size())) != static_cast<qint64>(xml.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool VellumPdfDesigner::ImportDictionaries(const QString& path) {
  if (!document) return false;
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
  const QString text = DecodeDictionaryText(file.readAll());
  file.close();
  if (text.isEmpty()) return false;
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  vl_xml2_node* root = config && config->GetXmlDocument() ? config->GetXmlDocument()->get_root() : nullptr;
  if (!root) return false;

  // Lines end in "\r\n", "\n" or "\r": files from every system split right.
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  const bool csv = QFileInfo(path).suffix().toLower() == QLatin1String("csv");
  const QChar separator = csv ? QLatin1Char(',') : QLatin1Char('\t');
  if (csv && !lines.isEmpty()) lines.removeFirst();

  std::vector<vl_xml2_node*> columns;
  int level = 0;
  bool skip = false;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const QStringList cells = line.split(separator);
    int column = -1;
    QString name;
    for (int i = 0; i < cells.size(); ++i) {
      const QString trimmed = cells[i].trimmed();
      if (!trimmed.isEmpty()) {
        column = i;
        name = trimmed;
        break;
      }
    }
    if (column < 0) continue;
    const vl_widestring wideName = RF_QStringToWideString(name);
    if (static_cast<int>(columns.size()) <= column) columns.resize(column + 1, nullptr);
    if (column == 0) {
      if (vl_xml2_node* existing = config->FindDict(wideName)) {
        const int answer = GW_Question(
            reader, tr("Prompt"), tr("Dictionary name \"%1\" exists. Do you want replace the dictionary?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes) {
          skip = true;
          continue;
        }
        std::fill(columns.begin(), columns.end(), nullptr);
        root->remove_child(existing);
        config->Index(config->GetXmlDocument());
      }
      vl_xml2_node* dict = vl_xml2_create_node("dict");
      if (!dict) return false;
      dict->set_attribute_w("name", wideName);
      root->append_child(dict);
      config->Index(config->GetXmlDocument());
      skip = false;
      columns[0] = dict;
      level = 0;
      continue;
    }
    if (skip || column > level + 1 || !columns[column - 1]) continue;
    vl_xml2_node* word = vl_xml2_create_node("word");
    if (!word) return false;
    word->set_attribute_w("name", wideName);
    columns[column - 1]->append_child(word);
    columns[column] = word;
    level = column;
  }
  document->SetChanged(1, 1);
  propertyWidget->refreshChoices();
  return true;
}
