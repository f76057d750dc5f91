/*
 * Builds the window around one open document: a tip bar, a navigation bar, two stacks of side
 * panels, one or two page canvases that share a pair of scroll bars, and a rich-text editor laid
 * over a form field. The constructor makes the widgets without a document, and SetDocument then
 * ties the frame to one. Whichever canvas the document names as its docView is the current one,
 * and focus, scroll bar updates, page changes and full screen go through it. Text typed in the
 * overlay stays in the editor until CommitRichTextEditor hands it to the field, so it is committed
 * before the overlay moves on and before the close prompt. QueryClose asks about unsaved changes,
 * then detaches the canvases and closes the window.
 */
#include "app/viewer/vellum_pdf_viewer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/viewer/vellum_attachment_widget.h"
#include "app/viewer/vellum_bookmark_widget.h"
#include "app/viewer/vellum_dict_widget.h"
#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_reader.h"
#include "app/viewer/vellum_terms_widget.h"
#include "app/viewer/vellum_thumbnail_widget.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_rich_text.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_pending_edit.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_textfield.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {


// The panels of this library; other kinds are registered by their owners.
QWidget* MakeBookmarkPanel(int, VellumPDFViewer* frame, CRF_Reader*, CRF_Document* document) {
  return new VellumBookmarkWidget(document, frame);
}
QWidget* MakeThumbnailPanel(int, VellumPDFViewer* frame, CRF_Reader* reader, CRF_Document*) {
  return new VellumThumbnailWidget(reader, frame);
}
// Serves two kinds: kind 4 passes true to the widget, kind 3 passes false.
QWidget* MakeAttachmentPanel(int kind, VellumPDFViewer* frame, CRF_Reader*, CRF_Document* document) {
  return new VellumAttachmentWidget(kind == 4, frame, document);
}
QWidget* MakeDictionaryPanel(int, VellumPDFViewer* frame, CRF_Reader* reader, CRF_Document* document) {
  auto* panel = new VellumDictWidget(reader, frame);
  panel->LoadDictionaries(document);
  return panel;
}
// Text the panel emits goes to insertDictToForm, which types it into the focused text field.
QWidget* MakeTermsPanel(int, VellumPDFViewer* frame, CRF_Reader*, CRF_Document*) {
  auto* panel = new vellumTermsWidget(frame);
  QObject::connect(panel, &vellumTermsWidget::textChange, frame, &VellumPDFViewer::insertDictToForm);
  return panel;
}

// Returns a reference into a static table, so the setter below can replace an entry in place. A
// kind outside 1 to 5 lands on slot 0, which holds null and is not written by the setter: kind 9
// yields no factory. Slot 5 has no initialiser and so starts as null until a factory is registered
// for it.
VellumPanelFactory& NavigationFactory(int kind) {
  static VellumPanelFactory factories[6] = {nullptr, &MakeBookmarkPanel, &MakeThumbnailPanel, &MakeAttachmentPanel,
                                            &MakeAttachmentPanel};
  return factories[kind >= 1 && kind <= 5 ? kind : 0];
}
// Works like the table above. Kind 3 ends up on the null slot because SelectRightPanel builds the
// source text view itself.
VellumPanelFactory& RightFactory(int kind) {
  static VellumPanelFactory factories[3] = {nullptr, &MakeDictionaryPanel, &MakeTermsPanel};
  return factories[kind >= 1 && kind <= 2 ? kind : 0];
}

const char* const kSplitterStyle =
    "QSplitter::handle{border-image: url(:/VellumReader/Resources/Splitter.png);}QSplitter::handle:horizontal {width: "
    "15px;}";

// The length is passed along, so the conversion does not depend on a terminating zero.
QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Captions for the placeholder that MakeNavigationPanel builds when no factory delivers a panel.
QString PanelTitle(int kind) {
  switch (kind) {
    case 1: return VellumPDFViewer::tr("Bookmarks");
    case 2: return VellumPDFViewer::tr("Thumbnails");
    case 3: return VellumPDFViewer::tr("Attachments");
    case 4: return VellumPDFViewer::tr("Annotation Attachments");
    case 5: return VellumPDFViewer::tr("Signatures");
    default: return QString();
  }
}

}  // namespace

// The table is shared by all frames. A new factory affects only panels not built yet, because
// NavigateTo asks for one just while the frame's slot is still null. Kinds out of range are
// ignored.
void VellumSetNavigationPanelFactory(int kind, VellumPanelFactory factory) {
  if (kind >= 1 && kind <= 5) NavigationFactory(kind) = factory;
}
void VellumSetRightPanelFactory(int kind, VellumPanelFactory factory) {
  if (kind >= 1 && kind <= 2) RightFactory(kind) = factory;
}

// The base class is not called, so a double click selects no word; the frame turns the signal into
// a host event.
void VellumTextEdit::mouseDoubleClickEvent(QMouseEvent*) { emit rtfEditorDoubleClicked(); }

// insertFromMimeData asks this too, so a read-only editor refuses foreign text there as well.
bool VellumTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return !isReadOnly() && source && source->hasText();
}

void VellumTextEdit::insertFromMimeData(const QMimeData* source) {
  // Plain text only, in the format at the caret: a pasted document's
  // markup, images and links never reach the field.
  if (!canInsertFromMimeData(source)) return;
  // A selection, if there is one, is replaced by the inserted text.
  textCursor().insertText(source->text());
  ensureCursorVisible();
}

QVariant VellumTextEdit::loadResource(int, const QUrl&) { return QVariant(); }

namespace {
// The overlay's typing, for whoever reads, prints or saves its document.
void CommitFrameEdit(CRF_Document* document, pdf_formfield* field) {
  // The document's frame may be null or of another class; the cast then gives null and nothing is
  // committed. The field narrows the commit to that one field.
  if (auto* frame = dynamic_cast<VellumPDFViewer*>(document->frame)) (void)frame->CommitRichTextEditor(field);
}
}  // namespace

// ---- construction ------------------------------------------------------------------------

VellumPDFViewer::VellumPDFViewer() : QWidget(nullptr) {
  // The hook is a plain function with no frame bound to it. It finds the right window through the
  // document's frame pointer, so one function serves all windows.
  RF_SetPendingEditHook(&CommitFrameEdit);
  setFocusPolicy(Qt::StrongFocus);
  // Grabbed gestures arrive as QEvent::Gesture, which event() consumes.
  for (Qt::GestureType type : {Qt::TapGesture, Qt::TapAndHoldGesture, Qt::PanGesture, Qt::PinchGesture,
                               Qt::SwipeGesture})
    grabGesture(type);
  setWindowFlags(Qt::WindowTitleHint | Qt::FramelessWindowHint);

  m_navigateBar = new VellumNavigateBar(this);
  connect(m_navigateBar->Bookmark(), &QPushButton::clicked, this, &VellumPDFViewer::on_Navigate_Bookmark_clicked);
  connect(m_navigateBar->Thumbnail(), &QPushButton::clicked, this, &VellumPDFViewer::on_Navigate_Thumbnail_clicked);
  connect(m_navigateBar->Attachment(), &QPushButton::clicked, this, &VellumPDFViewer::on_Navigate_Attachment_clicked);
  connect(m_navigateBar->AnnotAttachment(), &QPushButton::clicked, this,
          &VellumPDFViewer::on_Navigate_AnnotAttachment_clicked);
  connect(m_navigateBar->Signature(), &QPushButton::clicked, this, &VellumPDFViewer::on_Navigate_Signature_clicked);
  // Connected to toggled, not clicked, so that setChecked(true) from code runs the hide step as
  // well. NavigateTo and SelectNavigationPanel rely on this.
  connect(m_navigateBar->Hide(), &QPushButton::toggled, this, &VellumPDFViewer::on_Navigate_Hide_clicked);
  m_navigationStack = new QStackedWidget(this);
  m_navigationStack->hide();
  m_rightStack = new QStackedWidget(this);
  m_rightStack->hide();

  m_documentTip = new vellumDocumentTip(this, QString(), QString());
  connect(m_documentTip, &vellumDocumentTip::signatureClicked, this, &VellumPDFViewer::on_SignatureClicked);
  connect(m_documentTip, &vellumDocumentTip::HighlightFieldClicked, this, &VellumPDFViewer::on_HighlightFieldClicked);
  connect(m_documentTip, &vellumDocumentTip::BackMainFileClicked, this, &VellumPDFViewer::on_BackMainFileClicked);
  connect(m_documentTip, &vellumDocumentTip::HideAnnotsClicked, this, &VellumPDFViewer::on_HideAnnotsClicked);
  m_documentTip->hide();

  m_vScrollBar = new QScrollBar(Qt::Vertical, this);
  m_hScrollBar = new QScrollBar(Qt::Horizontal, this);
  m_view = new VellumPDFView(this);
  // SetSplitView connects the second canvas to the same two signals, so both canvases hear of an
  // action on the shared bars.
  connect(m_hScrollBar, &QScrollBar::actionTriggered, m_view, &VellumPDFView::OnViewer_HScroll);
  connect(m_vScrollBar, &QScrollBar::actionTriggered, m_view, &VellumPDFView::OnViewer_VScroll);

  m_viewSplitter = new QSplitter(Qt::Horizontal);
  m_viewSplitter->setStyleSheet(QString::fromLatin1(kSplitterStyle));
  m_viewSplitter->addWidget(m_view);
  m_viewSplitter->setHandleWidth(VellumScaleX(10));
  // Neither this widget nor the view splitter is given a parent here: the grid layout reparents
  // the splitter to pageArea, and the main splitter takes over pageArea.
  auto* pageArea = new QWidget;
  auto* pageGrid = new QGridLayout(pageArea);
  pageGrid->setContentsMargins(0, 0, 0, 0);
  pageGrid->setSpacing(0);
  pageGrid->addWidget(m_viewSplitter, 1, 1);
  pageGrid->addWidget(m_vScrollBar, 1, 2);
  pageGrid->addWidget(m_hScrollBar, 2, 1);
  m_mainSplitter = new QSplitter(Qt::Horizontal, this);
  m_mainSplitter->setStyleSheet(QString::fromLatin1(kSplitterStyle));
  m_mainSplitter->setHandleWidth(VellumScaleX(10));
  // The order of these calls fixes the pane indexes: 0 navigation, 1 pages, 2 right side.
  // SplitterSizes returns its numbers in the same order.
  m_mainSplitter->addWidget(m_navigationStack);
  m_mainSplitter->addWidget(pageArea);
  m_mainSplitter->addWidget(m_rightStack);
  for (int i = 0; i < 3; ++i) m_mainSplitter->setStretchFactor(i, 1);
  connect(m_mainSplitter, &QSplitter::splitterMoved, this, &VellumPDFViewer::splitterMoved);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(m_documentTip, 0, 0, 1, -1);
  grid->addWidget(m_navigateBar, 1, 0);
  grid->addWidget(m_mainSplitter, 1, 1);

  m_rtfEdit = new VellumTextEdit;
  // Stays read-only until ShowRichTextEditor finds a field that takes typing.
  m_rtfEdit->setReadOnly(true);
  // The editor is as tall as its text: it never scrolls, and a scroll bar
  // coming or going would lay the whole text out again.
  m_rtfEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rtfEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rtfEdit->setStyleSheet(QStringLiteral("border:none"));
  connect(m_rtfEdit, &VellumTextEdit::rtfEditorDoubleClicked, this, &VellumPDFViewer::rtfEditorDoubleClicked);
  m_rtfScene = new QGraphicsScene(this);
  m_rtfProxy = m_rtfScene->addWidget(m_rtfEdit);  // the scene owns the editor from here
  // A child of the first canvas: the geometry set in PlaceRichTextEditor is relative to this
  // parent, and eventFilter passes wheel and Tab events on to it.
  m_rtfView = new QGraphicsView(m_view);
  m_rtfView->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  m_rtfView->hide();
  m_rtfView->setStyleSheet(QStringLiteral("border:none"));
  // A window onto the field, not a scroll area: the scene is the field and
  // sits at the top left, so nothing scrolls it out of sight.
  m_rtfView->setFrameShape(QFrame::NoFrame);
  m_rtfView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rtfView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rtfView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_rtfView->setScene(m_rtfScene);
  // A scroll area gets its wheel events at the viewport but its key events at the view itself,
  // hence two filters leading to one eventFilter.
  m_rtfView->viewport()->installEventFilter(this);
  // The field's keys (Escape, Tab) before the editor or the window see them.
  m_rtfView->installEventFilter(this);
}

// May run with or without a QueryClose before it. QueryClose leaves the canvas pointers null, and
// the checks here allow for that.
VellumPDFViewer::~VellumPDFViewer() {
  // The thumbnails render through a canvas: they let go of it first.
  if (auto* thumbnails = qobject_cast<VellumThumbnailWidget*>(m_panels[2])) thumbnails->GetView()->ReleaseViewer();
  // The canvases detach before the widgets around them go.
  delete m_splitView;
  m_splitView = nullptr;
  if (m_view) {
    m_view->DetachDocument();
  }
  // The document may be gone before its frame, so m_documentAlive is tested before m_document is
  // read. The link is cleared only if it still points here; otherwise another frame would lose its
  // document.
  if (m_documentAlive && m_document->frame == this) m_document->frame = nullptr;
  // Deleted by hand while the frame's own members still exist. Left to QWidget's child cleanup,
  // the panels would go only after those members had been destroyed.
  for (QWidget*& panel : m_panels) {
    delete panel;
    panel = nullptr;
  }
}

// ---- attachment -----------------------------------------------------------------------------

void VellumPDFViewer::SetDocument(CRF_Reader* reader, CRF_Document* document, const CRF_PDFViewerOptions* params) {
  // A frame takes one document for its whole life: a second call, or one without a reader or
  // document, changes nothing.
  if (!reader || !document || m_document) return;
  m_reader = reader;
  m_document = document;
  m_documentAlive.Reset(document);
  // This link lets CommitFrameEdit find the window from the document.
  document->frame = this;
  m_documentTip->HighlightFieldsButton()->setChecked(reader->enableHighlight != 0);
  // The button says hide while the flag says show, so the checked state is the reverse of
  // showAnnots.
  m_documentTip->HideAnnotsButton()->setChecked(document->showAnnots == 0);
  if (document->docView != m_view) {
    // The selection is released while the document still points at its previous view; only then
    // does docView change.
    if (document->GetCurrentAnnot()) document->SelectAnnot(nullptr);
    document->docView = m_view;
    m_view->Invalidate(nullptr);
  }
  m_view->SetDesignDocument(this, document, params);
  m_navigateBar->setVisible(reader->IsNavigateBarVisible() != 0);
  OnPageChanged();
  RefreshCommands();
  // The modes come from the reader, so the window opens with the panels chosen there. This has to
  // follow the assignment of m_document, since NavigateTo returns at once without a document.
  SelectNavigationPanel(reader->GetNavigateMode());
  SelectRightPanel(reader->GetRightPanelMode());
}

void VellumPDFViewer::OnActivated() {
  UpdateSplitterSizes();
  FocusCurrentCanvas();
  if (VellumPDFView* canvas = CurrentCanvas()) canvas->UpdateScrollInfo();
  if (m_reader) m_reader->UpdateUIState();
}

// The split canvas is current only while the document names it as its docView; in all other cases
// the first canvas is. The result is null once QueryClose has let the canvases go.
VellumPDFView* VellumPDFViewer::CurrentCanvas() const {
  if (m_splitView && m_document && m_document->docView == m_splitView) return m_splitView;
  return m_view;
}

void VellumPDFViewer::FocusCurrentCanvas() {
  if (VellumPDFView* canvas = CurrentCanvas()) canvas->setFocus(Qt::MouseFocusReason);
}

// The frame does not keep the focus; it hands it to the current canvas.
void VellumPDFViewer::focusInEvent(QFocusEvent*) { FocusCurrentCanvas(); }

bool VellumPDFViewer::event(QEvent* event) {
  const int type = static_cast<int>(event->type());
  // Mouse moves and paints come too often to be worth a log line each.
  if (m_document && type != QEvent::MouseMove && type != QEvent::Paint) {
    if (CRF_App* app = RF_GetApp(); app && app->enableEventLog)
      RF_WriteLog(0, "VellumPDFViewer event: %s", RF_EventTypeName(type).toLocal8Bit().constData());
  }
  // The gestures grabbed in the constructor end here and do not reach QWidget.
  if (type == QEvent::Gesture) return true;
  // Posted by OnPageChanged, so it is handled only after the code that changed the page has
  // returned to the event loop.
  if (type == VELLUM_EVENT_REPOSITION_RTF_READER) {
    RepositionRichTextEditor();
    return true;
  }
  return QWidget::event(event);
}

// Gives an open side pane a quarter of the width and the pages the rest. With W = 1000, both sides
// open give 250, 500, 250; the left alone gives 250, 750, 0. Integer division can lose a pixel or
// two (1002 gives 250 + 501 + 250 = 1001), which QSplitter spreads over the panes itself.
QList<int> VellumPDFViewer::SplitterSizes(int W, bool left, bool right) {
  if (left && right) return {W / 4, W / 2, W / 4};
  if (right) return {0, (3 * W) / 4, W / 4};
  if (left) return {W / 4, (3 * W) / 4, 0};
  return {0, W, 0};
}

// Sets the fixed shares again on each call, so widths the user dragged are given up. isVisibleTo
// asks whether a pane would show with its frame, which also gives the right answer before the
// window is on screen, where isVisible would be false.
void VellumPDFViewer::UpdateSplitterSizes() {
  m_mainSplitter->setSizes(
      SplitterSizes(m_mainSplitter->width(), m_navigationStack->isVisibleTo(this), m_rightStack->isVisibleTo(this)));
}

// ---- CRF_PdfFrame ----------------------------------------------------------------------------

CRF_DocView* VellumPDFViewer::GetCurrentDocView() { return CurrentCanvas(); }
QWidget* VellumPDFViewer::GetCurrentViewWidget() { return CurrentCanvas(); }

// The URL wins over the local path when the document has both. Before SetDocument the result is an
// empty string.
QString VellumPDFViewer::GetFilePath() {
  if (!m_document) return QString();
  if (!m_document->fileURL.is_empty()) return Text(m_document->fileURL);
  return Text(m_document->path);
}

void VellumPDFViewer::RefreshCommands() {
  if (m_reader) m_reader->UpdateToolState();
}

int VellumPDFViewer::GetScrollBarPosition(bool vertical) {
  // While Qt delivers actionTriggered, sliderPosition has already moved but value has not. Code
  // that reacts to that signal would read the old place from value().
  return vertical ? m_vScrollBar->sliderPosition() : m_hScrollBar->sliderPosition();
}

void VellumPDFViewer::SetScrollBarValue(bool vertical, int value) { (vertical ? m_vScrollBar : m_hScrollBar)->setValue(value); }

// Fits the shared bars to the current canvas; without a viewer there is nothing to scroll and both
// are hidden.
void VellumPDFViewer::UpdateScrollBars() {
  VellumPDFView* canvas = CurrentCanvas();
  CRF_PDFViewer* viewer = canvas ? canvas->GetViewer() : nullptr;
  if (!viewer) {
    m_hScrollBar->hide();
    m_vScrollBar->hide();
    return;
  }
  const int vw = canvas->width(), vh = canvas->height();
  int px = 0, py = 0;
  canvas->GetScrollPosition(px, py);
  const int cw = viewer->GetLayout()->GetContentWidth(), ch = viewer->GetLayout()->GetContentHeight();
  auto apply = [this](QScrollBar* bar, int content, int view, int position) {
    // The range is the part of the content that does not fit: content 1000 in a view of 400 gives
    // 0 to 600. Content exactly as large as the view needs no bar.
    if (content > view) {
      bar->setRange(0, content - view);
      bar->setPageStep(view);
      // Must come after setRange, because the position is clamped to the range. A changed position
      // makes Qt emit actionTriggered, so the canvas's scroll slot can run from here.
      bar->setSliderPosition(position);
      // In full screen the range and position are still kept up to date, but the bar stays out of
      // sight.
      bar->setVisible(!m_fullScreen);
    } else {
      bar->hide();
    }
  };
  apply(m_hScrollBar, cw, vw, px);
  apply(m_vScrollBar, ch, vh, py);
}

// Also serves as a general refresh after the tip bar, a side panel or full screen has changed,
// since those can move the field on the screen too.
void VellumPDFViewer::OnPageChanged() {
  if (m_reader) m_reader->UpdateUIState();
  if (auto* thumbnails = qobject_cast<VellumThumbnailWidget*>(m_panels[2])) {
    VellumPDFView* canvas = CurrentCanvas();
    // With no canvas there is no current page, which is passed as -1.
    thumbnails->GetView()->SetCurrentPage(canvas ? canvas->GetCurrentPage() : -1);
  }
  // The overlay moves once the canvas has finished its page change.
  VellumPostEvent(this, new VellumRepositionRTFReaderEvent);
}

void VellumPDFViewer::SetFullScreen(bool on) {
  // Set before the rest because the methods called below read it. On the way out ShowDocumentTip
  // must already see false, or it would only note the wish and return; UpdateScrollBars would
  // likewise keep the bars hidden.
  m_fullScreen = on;
  VellumPDFView* canvas = CurrentCanvas();
  if (!canvas) return;
  QPushButton* exit = canvas->GetExitFullScreenButton();
  // Made the first time a canvas is switched and stored with that canvas, so each canvas has its
  // own button and later switches reuse it.
  if (!exit) {
    exit = new QPushButton(canvas);
    exit->setObjectName(QStringLiteral("exitFullScreen"));
    exit->setFixedSize(40, 40);
    exit->setStyleSheet(
        QStringLiteral("QPushButton{border:0px;image:url(:/VellumReader/Resources/exitfullscreen.png);}"
                       "QPushButton:hover{border:0px;image:url(:/VellumReader/Resources/exitfullscreen_hover.png);}"));
    connect(exit, &QPushButton::clicked, this, &VellumPDFViewer::ExitFullScreen);
    canvas->SetExitFullScreenButton(exit);
  }
  if (on) {
    // Read before anything is hidden, as these two values are what leaving full screen restores.
    // They are meaningful only if the frame comes from its normal state. m_navigationKind is left
    // alone, so the same panel comes back.
    m_savedPanelVisible = IsNavigationPanelVisible();
    m_savedTipVisible = IsDocumentTipVisible();
    ShowNavigationPanel(false);
    m_documentTip->hide();
    OnPageChanged();
    RefreshCommands();
    m_hScrollBar->hide();
    m_vScrollBar->hide();
    setWindowFlags(Qt::Window);
    // showFullScreen works on top-level windows, so the canvas becomes one first. Changing the
    // window flags hides a widget in Qt, hence the show call has to come afterwards.
    canvas->setWindowFlags(Qt::Window);
    canvas->showFullScreen();
    exit->show();
    exit->raise();
  } else {
    exit->hide();
    ShowNavigationPanel(m_savedPanelVisible);
    ShowDocumentTip(m_savedTipVisible);
    // The flag changes hide both the frame and the canvas, so each is shown again explicitly
    // below.
    setWindowFlags(Qt::SubWindow);
    canvas->setWindowFlags(Qt::SubWindow);
    canvas->show();
    showMaximized();
    UpdateScrollBars();
  }
  canvas->setFocus(Qt::OtherFocusReason);
}

// Leaves by way of the reader rather than calling this frame's SetFullScreen directly, so the
// reader takes part in the change.
void VellumPDFViewer::ExitFullScreen() {
  if (m_reader) m_reader->SetFullScreen(false);
}

bool VellumPDFViewer::IsDocumentTipVisible() { return m_documentTip->isVisibleTo(this); }

void VellumPDFViewer::ShowDocumentTip(bool show) {
  if (m_fullScreen && show) {
    // Shown when full screen ends.
    m_savedTipVisible = true;
    return;
  }
  m_documentTip->setVisible(show);
  OnPageChanged();
  RefreshCommands();
}

IRF_DocumentTip* VellumPDFViewer::GetDocumentTip() { return m_documentTip; }

bool VellumPDFViewer::IsNavigationPanelVisible() { return m_navigationStack->isVisibleTo(this); }

void VellumPDFViewer::ShowNavigationPanel(bool show) {
  // With kind 0 no panel is chosen, so a request to show leaves the stack hidden.
  m_navigationStack->setVisible(show && m_navigationKind != 0);
  OnPageChanged();
  RefreshCommands();
}

void VellumPDFViewer::SelectNavigationPanel(int kind) {
  QPushButton* buttons[6] = {nullptr, m_navigateBar->Bookmark(), m_navigateBar->Thumbnail(),
                             m_navigateBar->Attachment(), m_navigateBar->AnnotAttachment(),
                             m_navigateBar->Signature()};
  if (kind >= 1 && kind <= 5) {
    // setChecked does not emit clicked, so the button's slot does not run and NavigateTo is called
    // by hand.
    buttons[kind]->setChecked(true);
    NavigateTo(kind);
    return;
  }
  // setChecked on a button that is checked already emits nothing, so in that case the hide step is
  // called directly.
  if (m_navigateBar->Hide()->isChecked())
    on_Navigate_Hide_clicked(true);
  else
    m_navigateBar->Hide()->setChecked(true);  // toggled(true) runs the hide step
}

// Also null for a valid kind that has not been opened yet, since panels are built on first use.
QWidget* VellumPDFViewer::GetNavigationPanelWidget(int kind) const {
  return kind >= 1 && kind <= 5 ? m_panels[kind] : nullptr;
}

QWidget* VellumPDFViewer::MakeNavigationPanel(int kind) {
  // A missing factory and a factory that returns null are treated alike: both fall through to the
  // placeholder, so the caller gets a widget either way.
  if (VellumPanelFactory factory = NavigationFactory(kind)) {
    if (QWidget* panel = factory(kind, this, m_reader, m_document)) return panel;
  }
  // A kind whose panel is not there yet: its caption over an empty area.
  auto* panel = new QWidget(this);
  auto* box = new QVBoxLayout(panel);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  auto* caption = new VellumNavigateBackWidget(panel);
  caption->Title()->setText(PanelTitle(kind));
  box->addWidget(caption);
  box->addStretch(1);
  return panel;
}

void VellumPDFViewer::NavigateTo(int kind) {
  if (!m_document) return;
  // Choosing the kind that is already open closes it. Checking the Hide button emits toggled,
  // which runs on_Navigate_Hide_clicked and resets the kind to 0.
  if (m_navigationKind == kind) {
    if (kind == 5) m_documentTip->SignaturePanelButton()->setChecked(false);
    m_navigateBar->Hide()->setChecked(true);
  } else {
    m_navigationKind = kind;
    m_documentTip->SignaturePanelButton()->setChecked(kind == 5);
    if (!m_navigationStack->isVisibleTo(this)) m_navigationStack->show();
    // A reference to the slot, so the panel made below is stored and found again next time.
    QWidget*& panel = m_panels[kind];
    if (!panel) {
      panel = MakeNavigationPanel(kind);
      m_navigationStack->addWidget(panel);
      // A panel without the signature interface, such as the placeholder for kind 5, gives null
      // here and is left as it is.
      if (auto* signatures = dynamic_cast<IVellumSignaturePanel*>(panel)) signatures->LoadSignatures(m_document, 0, 0);
    } else if (kind == 5) {
      if (auto* signatures = dynamic_cast<IVellumSignaturePanel*>(panel)) {
        // Other panels keep their contents between visits, but the signature tree is rebuilt each
        // time the panel is opened again. It stays empty if the reader has no current document.
        signatures->ClearSignatureTree();
        if (CRF_Document* current = m_reader ? m_reader->GetCurrentDocument() : nullptr)
          signatures->LoadSignatures(current, 0, 0);
      }
    }
    m_navigationStack->setCurrentWidget(panel);
    if (m_reader) m_reader->SetNavigateMode(kind, 0);
  }
  m_navigateBar->update();
  UpdateSplitterSizes();
}

// Being connected to toggled, this also runs when the button is released; then only the pane
// widths are set again.
void VellumPDFViewer::on_Navigate_Hide_clicked(bool checked) {
  if (checked) {
    // Without this reset, the next NavigateTo for the same kind would take it for open and close
    // it instead of showing it.
    m_navigationKind = 0;
    m_documentTip->SignaturePanelButton()->setChecked(false);
    m_navigationStack->hide();
    FocusCurrentCanvas();
    m_navigateBar->update();
    if (m_reader) m_reader->SetNavigateMode(0, 0);
  }
  UpdateSplitterSizes();
}

void VellumPDFViewer::RefreshSignaturePanel(int flag) {
  auto* signatures = dynamic_cast<IVellumSignaturePanel*>(m_panels[5]);
  if (!m_document || !signatures) return;
  // The tree is cleared in any case but filled only while the reader is in mode 5. Otherwise it
  // waits empty until NavigateTo loads it on the next visit.
  signatures->ClearSignatureTree();
  CRF_Document* current = m_reader ? m_reader->GetCurrentDocument() : nullptr;
  if (current && m_reader->GetNavigateMode() == 5) signatures->LoadSignatures(current, flag, 0);
}

// Text that arrives before the source view has been built is dropped, and selecting the view again
// clears it. The text therefore has to be set after SelectRightPanel(3).
void VellumPDFViewer::SetViewSourceText(const QString& text) {
  if (m_viewSourceEdit) m_viewSourceEdit->setPlainText(text);
}

// Shows the word lists offered for a control's field. The field's term category holds list names
// joined by semicolons; each is looked up in the form, and the panel is filled only if at least
// one is found. With no control, field or category the panel is left empty.
void VellumPDFViewer::UpdateTermsPanel(pdf_formcontrol* control) {
  auto* terms = qobject_cast<vellumTermsWidget*>(m_termsPanel);
  // Nothing is updated while the panel is out of sight. SelectRightPanel calls this again when it
  // brings the panel up.
  if (!m_document || !terms || !m_rightStack->isVisibleTo(this) || m_rightPanelKind != 2) return;
  terms->RemoveTerms();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return;
  vl_widestring category;
  field->get_term_category(category);
  if (category.is_empty()) return;
  const QString names = Text(category);
  CRF_InterForm* form = m_document->GetInterForm(1);
  if (!form) return;
  struct Found {
    vl_xml2_node* node;
    const std::vector<std::u16string>* words;
  };
  QList<Found> found;
  // Empty parts are skipped, so "a;;b" looks up just "a" and "b".
  for (const QString& part : names.split(QRegularExpression(QStringLiteral(";")))) {
    if (part.isEmpty()) continue;
    vl_xml2_node* node = nullptr;
    const std::vector<std::u16string>* words = nullptr;
    // An entry is kept only if it has a node or a word list. The loop below depends on that: when
    // the node is null it reads through words without another check.
    if (form->FindOptionList(reinterpret_cast<const char16_t*>(part.utf16()), node, words) && (node || words))
      found.append({node, words});
  }
  if (found.isEmpty()) return;
  terms->LoadTerms(names, {});
  for (const Found& list : found) {
    if (list.node) {
      terms->AppendList(list.node);
    } else {
      for (const std::u16string& word : *list.words)
        terms->AddTerm(QString::fromUtf16(word.data(), static_cast<int>(word.size())), QString());
    }
  }
}

void VellumPDFViewer::RefreshDictionaryPanel() {
  auto* panel = qobject_cast<VellumDictWidget*>(m_dictPanel);
  // There is nothing to refresh before the panel's first use, and m_document is passed on only
  // while the document still exists.
  if (!panel || !m_documentAlive) return;
  panel->dictTreeWidget->clear();
  panel->configTreeWidget->clear();
  panel->LoadDictionaries(m_document);
}

// Kind 1 is the dictionary panel, 2 the terms, 3 the read-only source text; any other value
// becomes 0 and hides the right side.
void VellumPDFViewer::SelectRightPanel(int kind) {
  m_rightPanelKind = kind >= 1 && kind <= 3 ? kind : 0;
  QWidget* shown = nullptr;
  if (m_rightPanelKind == 1 || m_rightPanelKind == 2) {
    QWidget*& panel = m_rightPanelKind == 1 ? m_dictPanel : m_termsPanel;
    if (!panel) {
      if (VellumPanelFactory factory = RightFactory(m_rightPanelKind))
        panel = factory(m_rightPanelKind, this, m_reader, m_document);
      // An empty widget fills the slot if no panel was made, so the factory is not asked again.
      // The casts in UpdateTermsPanel and RefreshDictionaryPanel give null for it, and both then
      // do nothing.
      if (!panel) panel = new QWidget(this);
      m_rightStack->addWidget(panel);
    }
    shown = panel;
  } else if (m_rightPanelKind == 3) {
    if (m_viewSourceEdit) {
      m_viewSourceEdit->clear();
    } else {
      m_viewSourceEdit = new QPlainTextEdit(this);
      m_viewSourceEdit->setReadOnly(true);
      m_viewSourceEdit->setObjectName(QStringLiteral("viewSourceWidget"));
      m_viewSourceEdit->setStyleSheet(QStringLiteral("QPlainTextEdit#viewSourceWidget {background:#fbfbfb;border:0px}"));
      m_viewSourceEdit->setWordWrapMode(QTextOption::WordWrap);
      m_rightStack->addWidget(m_viewSourceEdit);
    }
    shown = m_viewSourceEdit;
  }
  if (shown) {
    m_rightStack->show();
    if (m_reader) m_reader->SetRightPanelMode(m_rightPanelKind, 0);
    m_rightStack->setCurrentWidget(shown);
    // Has to follow the show() above, because UpdateTermsPanel returns early while the stack is
    // hidden.
    if (m_rightPanelKind == 2) {
      CRF_Annot* focused = m_document ? m_document->GetCurrentAnnot() : nullptr;
      auto* widget = dynamic_cast<CRF_Widget*>(focused);
      UpdateTermsPanel(widget ? widget->GetFormControl() : nullptr);
    }
  } else {
    m_rightStack->hide();
    if (m_reader) m_reader->SetRightPanelMode(0, 0);
    FocusCurrentCanvas();
  }
  UpdateSplitterSizes();
  OnPageChanged();
  RefreshCommands();
}

// ---- tip bar behaviours ---------------------------------------------------------------------

void VellumPDFViewer::on_SignatureClicked() {
  if (!m_navigateBar->Signature()->isChecked()) m_navigateBar->Signature()->setChecked(true);
  // Called directly because setChecked emits no clicked. If the signature panel is open already,
  // this closes it.
  NavigateTo(5);
}

void VellumPDFViewer::on_HighlightFieldClicked() {
  if (!m_reader) return;
  // The flag belongs to the reader, not to one document, and the repaint goes to the reader's
  // current document.
  m_reader->SetEnableHighlight(m_reader->enableHighlight ? 0 : 1);
  CRF_Document* current = m_reader->GetCurrentDocument();
  if (current && current->docView) current->docView->Invalidate(nullptr);
}

void VellumPDFViewer::on_BackMainFileClicked() {
  if (m_reader && m_document && m_document->sourceDocument) m_reader->ActivateDocumentWindow(m_document->sourceDocument);
}

void VellumPDFViewer::on_HideAnnotsClicked() {
  if (!m_reader || !m_document) return;
  m_document->showAnnots = m_document->showAnnots ? 0 : 1;
  VellumPDFView* canvas = CurrentCanvas();
  if (canvas && canvas->GetCurrentPageView()) canvas->Invalidate(nullptr);
}

// Types a term into the form, but only if the current annotation is a focused text field. The text
// is split into whole code points, so a character outside the basic plane arrives as one OnChar
// call rather than as two surrogates.
void VellumPDFViewer::insertDictToForm(QString text) {
  CRF_Annot* focused = m_document ? m_document->GetCurrentAnnot() : nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(focused);
  if (!widget || !widget->focused || widget->GetFieldType() != pdf_formfield::type_text) return;
  IRF_AnnotHandler* handler = widget->GetAnnotHandler();
  // The characters go only to the handler the document has registered under "Widget"; a widget
  // served by another one is skipped.
  if (!handler || handler != m_document->annotHandlers.value(QByteArrayLiteral("Widget"), nullptr)) return;
  // The term goes in at the caret as typed text.
  for (const uint code : text.toUcs4()) handler->OnChar(widget, code, 1, 0);
}

// ---- split view -------------------------------------------------------------------------------

int VellumPDFViewer::SetSplitView(bool split) {
  if (!m_document) return 0;
  // The document's own list of views decides whether it is split. The result is 1 if the state
  // changed and 0 if there was nothing to do.
  const bool isSplit = m_document->docViews.size() > 1;
  if (isSplit == split) return 0;
  if (split) {
    if (!m_splitView) {
      m_splitView = new VellumPDFView(this);
      connect(m_hScrollBar, &QScrollBar::actionTriggered, m_splitView, &VellumPDFView::OnViewer_HScroll);
      connect(m_vScrollBar, &QScrollBar::actionTriggered, m_splitView, &VellumPDFView::OnViewer_VScroll);
      m_viewSplitter->addWidget(m_splitView);
      m_splitView->resize(m_view->size());
      m_splitView->SetDocument(this, m_document, m_view);
    }
    // The first split halves the width, so 1200 gives 600 and 600. Later ones take the sizes saved
    // when the split was last closed.
    if (m_splitSizes.isEmpty()) {
      const int half = m_viewSplitter->width() / 2;
      m_splitSizes = {half, half};
    }
    m_viewSplitter->setSizes(m_splitSizes);
  } else {
    // Read while the splitter still holds both canvases; after the delete the division between
    // them would be lost.
    m_splitSizes = m_viewSplitter->sizes();
    m_view->setFocus(Qt::OtherFocusReason);
    // docView moves to the first canvas before the split one is deleted, or the document would
    // keep pointing at a destroyed view.
    if (m_document->docView == m_splitView) m_document->docView = m_view;
    delete m_splitView;
    m_splitView = nullptr;
  }
  return 1;
}

// ---- rich-text overlay --------------------------------------------------------------------------

void VellumPDFViewer::ShowRichTextEditor(CRF_PageView* pageView, CRF_Annot* annot) {
  if (!pageView || !annot || !m_rtfView) return;
  // What was typed for the field shown so far is kept first.
  if (m_rtfAnnot && m_rtfAnnot != annot) HideRichTextEditor();
  else (void)CommitRichTextEditor();
  vl_float_rect r;
  annot->GetRect(r);
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  // An annotation that is not a form widget gets 10 points, an empty value and a read-only editor.
  const float fontSize = widget ? widget->GetFontSize() : 10;
  vl_widestring value;
  QString fieldName;
  if (pdf_formfield* field = control ? control->get_field() : nullptr) {
    // What the field's appearance draws, read by our own rich-text reader
    // into the editor's document.
    value = RF_RichTextValueNowSet(field);
    fieldName = Text(field->get_full_name());
  }
  QFont font(QStringLiteral("Helvetica"));
  // Qt wants a point size above zero, so 0 or 0.5 becomes 1. Fractions are cut off: 11.8 gives 11.
  font.setPointSize(std::max(1, static_cast<int>(fontSize)));
  m_rtfEdit->setFont(font);
  // The editor's pixels a point: its fonts are sized at its screen's
  // resolution (1.3325 on a 96 dpi screen), and the field must be too.
  const double k = m_rtfEdit->logicalDpiX() / 72.0;
  // The appearance's margin is 4 points; the editor's is in its pixels.
  m_rtfEdit->document()->setDocumentMargin(4 * k);
  // Laid out as the printed appearance is, not to the screen's pixel grid:
  // the view scales it, and hinted advances would grow with the zoom.
  m_rtfEdit->document()->setUseDesignMetrics(true);
  // The editor is the field, in its own unturned frame: the view's
  // transform turns and scales it onto the page. It takes its size before
  // the value, so that the value is laid out once.
  m_rtfProxy->resize(std::fabs(r.right - r.left) * k, std::fabs(r.top - r.bottom) * k);
  // Kept as the baseline: CommitRichTextEditor compares the edited text with it to see whether
  // anything really changed.
  m_rtfOpenedValue = Text(value);
  const bool readRich = RF_SetRichTextHtml(*m_rtfEdit->document(), m_rtfOpenedValue, fieldName);
  // Typing goes in while the field takes it as the text filler would let
  // it; a value shown as plain text (past the limits) or a handwritten one
  // is only shown: typing over it would lose what it holds.
  pdf_formfield* field = control ? control->get_field() : nullptr;
  CRF_Document* owner = annot->GetDocument();
  // The order of the tests matters: a field can be set only if there is a widget, so the last call
  // is not reached with a null widget.
  m_rtfEditable = readRich && field && !field->has_handwriting_value() &&
                  PFF_TextFieldTakesTyping(owner ? owner->GetReader() : nullptr, widget);
  m_rtfEdit->setReadOnly(!m_rtfEditable);
  m_rtfEdit->document()->setUndoRedoEnabled(m_rtfEditable);
  // Loading the value and the settings above may count as changes. With the flag cleared here, a
  // set flag later stands for typing, and CommitRichTextEditor returns at once without it.
  m_rtfEdit->document()->setModified(false);
  if (m_rtfEditable) {
    // The caret after the value; the value is shown from its start.
    QTextCursor end(m_rtfEdit->document());
    end.movePosition(QTextCursor::End);
    m_rtfEdit->setTextCursor(end);
  }
  // Setting the caret at the end can scroll a long text. The bars are switched off but still hold
  // an offset, which would hide the first lines.
  m_rtfEdit->verticalScrollBar()->setValue(0);
  m_rtfEdit->horizontalScrollBar()->setValue(0);
  // Set before PlaceRichTextEditor, which reads the page view and the annotation without checking
  // them.
  m_rtfPageView = pageView;
  m_rtfAnnot = annot;
  m_rtfAnnotAlive.Reset(annot);
  PlaceRichTextEditor();
  m_rtfView->raise();
  m_rtfView->show();
  if (m_rtfEditable) {
    // The keys go to the editor.
    m_rtfView->setFocus(Qt::MouseFocusReason);
    // The focus has three levels: the view in its window, the proxy in the scene, and the editor
    // inside the proxy. Keys reach the text only when all three agree.
    m_rtfScene->setFocusItem(m_rtfProxy, Qt::MouseFocusReason);
    m_rtfEdit->setFocus(Qt::MouseFocusReason);
  }
}

bool VellumPDFViewer::eventFilter(QObject* watched, QEvent* event) {
  // The event's kind first: the view is looked at only for keys, never
  // while it is being destroyed.
  const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
  if (keyEvent && m_rtfView && watched == m_rtfView) {
    auto* key = static_cast<QKeyEvent*>(event);
    // With Ctrl, Alt or Meta held the key is a shortcut and is left alone. Shift does not count,
    // since Shift+Tab arrives as Backtab.
    const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // A read-only overlay has no typing to cancel, so Escape passes through it.
    const bool escape = key->key() == Qt::Key_Escape && !chord && m_rtfEditable;
    const bool tab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !chord;
    if (escape || tab) {
      // Escape cancels the typing as it does in a text field, instead of
      // reaching the window's own key; Tab moves on as the canvas does.
      event->accept();
      // Qt sends a ShortcutOverride before the KeyPress of the same stroke. Accepting the first
      // keeps a shortcut from taking the key; acting only on the second keeps one stroke from
      // cancelling or tabbing twice.
      if (event->type() == QEvent::KeyPress) {
        if (escape) rtfEditorCancelled();
        else rtfEditorTabbed(key);
      }
      return true;
    }
  }
  // The wheel over the overlay scrolls the page under it, never the
  // field's text: the overlay then follows the page.
  if (event->type() == QEvent::Wheel && m_rtfView && watched == m_rtfView->viewport()) {
    QWidget* canvas = m_rtfView->parentWidget();
    if (!canvas) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // The position is relative to the overlay's viewport, while the canvas expects its own
    // coordinates. With the overlay at (100, 50), a wheel at (10, 5) is forwarded as (110, 55).
    const QPointF at = m_rtfView->viewport()->mapTo(canvas, wheel->position().toPoint());
    QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(canvas, &forwarded);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void VellumPDFViewer::HideRichTextEditor() {
  // Remembered to notice what happens during the commit. If a script opens the overlay for another
  // annotation, or a nested call has hidden it already, m_rtfAnnot differs afterwards and the rest
  // must not run.
  CRF_Annot* shown = m_rtfAnnot;
  (void)CommitRichTextEditor();
  // A script of the commit moved the focus on: the overlay is its now.
  if (m_rtfAnnot != shown) return;
  // The focus is checked before hide(), because hiding the view takes the focus from it and the
  // test would then fail.
  if (m_rtfView) {
    // The keys go back to the page.
    if (m_rtfView->hasFocus()) FocusCurrentCanvas();
    m_rtfView->hide();
  }
  m_rtfPageView = nullptr;
  m_rtfAnnot = nullptr;
  m_rtfAnnotAlive.Reset();
  m_rtfEditable = false;
  m_rtfOpenedValue.clear();
}

// Stores the overlay's text as the field's value. True means the field took a new value; false
// means that nothing was typed, the text came out the same, the overlay shows a field other than
// the one asked for, or the field refused. A null field accepts whichever is shown.
bool VellumPDFViewer::CommitRichTextEditor(pdf_formfield* only) {
  QTextDocument* edited = m_rtfEdit ? m_rtfEdit->document() : nullptr;
  // The observed pointer is used rather than m_rtfAnnot, so an annotation deleted in the meantime
  // ends the commit here.
  auto* widget = m_rtfAnnotAlive ? dynamic_cast<CRF_Widget*>(m_rtfAnnotAlive.Get()) : nullptr;
  if (!edited || !widget || !m_rtfEditable || !edited->isModified()) return false;
  if (only && widget->GetFormField() != only) return false;
  // Once: the scripts the commit runs may hide the overlay again.
  edited->setModified(false);
  const QString rich = RF_WriteRichText(RF_RichTextFromDocument(*edited));
  // Typed and taken back again: the field keeps its value as it stands.
  QTextDocument opened;
  // The opening value goes through the same reader and writer as the edited text, so markup that
  // is only spelled differently does not count as a change. The default font is copied so that it
  // cannot make the two results differ.
  opened.setDefaultFont(edited->defaultFont());
  (void)RF_SetRichTextHtml(opened, m_rtfOpenedValue, QString());
  if (rich == RF_WriteRichText(RF_RichTextFromDocument(opened))) return false;
  // Scripts run by CommitValue can delete the widget, so it is watched across the call.
  vlcore::ObservedPtr<CRF_Annot> alive(widget);
  if (!widget->CommitValue(RF_QStringToWideString(rich))) return false;  // locked meanwhile: nothing stored
  // The widget is gone but had accepted the value, so the commit still counts as done.
  if (!alive) return true;
  PFF_SetFormModified(widget);
  // What the field holds now is what a later commit compares with.
  if (m_rtfAnnot == alive.Get()) {
    // Read back from the field, since a script may have stored something other than what was
    // handed in. This is skipped if the overlay has been hidden or has moved to another annotation
    // during the commit.
    vl_widestring now;
    if (pdf_formfield* field = widget->GetFormField()) field->get_value(now, false);
    m_rtfOpenedValue = Text(now);
  }
  return true;
}

void VellumPDFViewer::rtfEditorCancelled() {
  CRF_Document* owner = m_rtfAnnotAlive ? m_rtfAnnotAlive->GetDocument() : nullptr;
  // The value the overlay was opened with stays; the field lets go of the
  // focus, as a text field does on Escape.
  if (m_rtfEdit) m_rtfEdit->document()->setModified(false);
  // With the modified flag cleared first, a commit set off by the change of focus returns before
  // it writes anything. If the annotation is gone there is no focus to drop, and the overlay is
  // simply hidden.
  if (owner) owner->SetFocusAnnot(nullptr);
  else HideRichTextEditor();
}

void VellumPDFViewer::rtfEditorTabbed(QKeyEvent* event) {
  QWidget* canvas = m_rtfView ? m_rtfView->parentWidget() : nullptr;
  if (!canvas || !event) return;
  // sendEvent delivers before it returns, so the copy can live on the stack.
  QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                      static_cast<ushort>(event->count()));
  QCoreApplication::sendEvent(canvas, &forwarded);
}

// Expects the page view and the annotation to be set and to exist; ShowRichTextEditor assigns them
// just before, and RepositionRichTextEditor checks them first.
void VellumPDFViewer::PlaceRichTextEditor() {
  vl_float_rect r;
  m_rtfAnnot->GetRect(r);
  const vl_matrix m = m_rtfPageView->GetPageMatrix();
  vl_float_rect box = r;
  m.transform_rect(box);
  const int left = RF_RoundHalfAway(box.left), right = RF_RoundHalfAway(box.right);
  // Page coordinates grow upwards and screen coordinates downwards, so the transformed top may be
  // the larger number; min and max put the two in order.
  const int top = RF_RoundHalfAway(std::min(box.top, box.bottom)), bottom = RF_RoundHalfAway(std::max(box.top, box.bottom));
  // A QRect built from two points includes both corners, so the far corner is one less than the
  // edge: edges at 100 and 250 give pixels 100 to 249, a width of 150.
  m_rtfView->setGeometry(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
  // The editor's point (u, v) from the field's top left is the page point
  // (left + u / k, top - v / k); the page matrix takes that to the screen,
  // turned as the page and the view are. Only the linear part matters: the
  // scene is exactly the field, held at the view's top left.
  const double k = m_rtfEdit->logicalDpiX() / 72.0;
  // At 96 dpi k is 1.3333. For an upright page at scale 2, m.a is 2 and m.d is -2, so both factors
  // are 1.5. A field 100 points wide is an editor about 133.3 pixels wide, which then shows at 200
  // pixels, the field's own width on the page.
  m_rtfView->setTransform(QTransform(m.a / k, m.b / k, -m.c / k, -m.d / k, 0, 0));
  // Set explicitly because the automatic scene rectangle grows with its items and never shrinks; a
  // small field shown after a large one would keep the larger extent.
  m_rtfView->setSceneRect(m_rtfProxy->geometry());
}

void VellumPDFViewer::RepositionRichTextEditor() {
  // The lookups that follow compare the page view's address without reading through it, so they
  // also work when the page view has been destroyed.
  if (!m_rtfPageView || !m_rtfAnnot || !m_rtfView) return;
  // The page view may have gone with its canvas.
  if (!(m_view && m_view->pageViews.contains(m_rtfPageView)) &&
      !(m_splitView && m_splitView->pageViews.contains(m_rtfPageView))) {
    HideRichTextEditor();
    return;
  }
  PlaceRichTextEditor();
}

// Sends the host a JSON description of the field. The signal comes straight from the mouse
// handler, so this works for a read-only overlay too.
void VellumPDFViewer::rtfEditorDoubleClicked() {
  if (!m_rtfPageView || !m_rtfAnnot || !m_reader) return;
  CRF_PageAnnotList* list = m_rtfPageView->GetPageAnnotList();
  CRF_Document* document = list ? list->GetDocument() : nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(m_rtfAnnot);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!control || !form) return;
  m_reader->RaiseHostEvent(QStringLiteral("richTextFieldDoubleClicked"),
                           QStringList{form->GetFieldJson(control->get_field())});
}

// ---- closing ------------------------------------------------------------------------------------

bool VellumPDFViewer::AnswerClosePrompt() {
  // True means that closing may go on, not that anything was saved. An unchanged document, a
  // hosted application, a reader with none of the edit permissions and a nonzero file status all
  // pass without a question.
  if (!m_document || !m_reader) return false;
  // What was typed into the overlay is part of what the question is about.
  (void)CommitRichTextEditor();
  // A document the host keeps is saved (or its change dropped) by the host.
  if (auto* reader = dynamic_cast<VellumReader*>(m_reader))
    if (IVellumDocumentKeeper* keeper = reader->KeeperOf(m_document)) return keeper->AnswerKeptClose(m_document);
  // A field that loses the focus may store its value and so change the document. This therefore
  // comes before the modified flag is read.
  if (m_document->GetCurrentAnnot()) m_document->SetFocusAnnot(nullptr);
  const bool subDocument = m_document->sourceDocument != nullptr;
  const bool noLocation = m_document->fileURL.is_empty();
  // A temporary copy with no URL exists nowhere else yet, so it raises the question even when
  // unmodified, unless it has been signed and saved or was opened from another document.
  const bool unsavedCopy = m_document->temporaryCopy && !m_document->signedAndSaved && !subDocument && noLocation;
  if (m_document->modified || m_document->needSave || unsavedCopy) {
    const QString title = QFileInfo(Text(m_document->path)).fileName();
    const QString message = m_document->temporaryCopy && !subDocument && noLocation
                                ? tr("Save file as a new file")
                                : tr("Do you want to save \"%1\" before closing?").arg(title);
    CRF_App* app = RF_GetApp();
    const bool hosted = app && app->hosted;
    // One of the four permissions is enough to be asked about saving.
    const bool editable = m_reader->editFormPermission || m_reader->editSignPermission ||
                          m_reader->editAnnotPermission || m_reader->markPermission;
    pdf_document* pdf = m_document->GetPDFDocument();
    const int status = pdf ? pdf->get_file_status() : 0;
    if (!hosted && editable && status == 0) {
      const int answer = RF_MessageBoxWarning(m_reader, tr("Prompt"), message,
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                              QMessageBox::Yes);
      if (answer == QMessageBox::Cancel) return false;
      if (answer == QMessageBox::Yes) {
        // The whole "or" expression is the condition: a document with a URL, or a temporary copy,
        // is saved through the reader, and only one with neither saves itself.
        const bool saved = !noLocation || m_document->temporaryCopy ? m_reader->SaveDocument(m_document) != 0
                                                                    : m_document->Save();
        if (!saved) {
          RF_MessageBoxWarning(m_reader, tr("Prompt"), tr("Save file failed!"), QMessageBox::Ok);
          // The document stays open after a failed save, so its changes are still there.
          return false;
        }
      } else if (answer != QMessageBox::No) {
        // Any other result is treated as Cancel, so that no change is dropped without a clear No.
        return false;
      }
    }
  }
  return true;
}

// Lets the question be asked ahead of the close itself. A yes is kept until QueryClose uses it or
// ForgetCloseAnswer drops it.
bool VellumPDFViewer::AnswerCloseFirst() {
  m_closeAnswered = AnswerClosePrompt();
  return m_closeAnswered;
}

// For a quit that is called off: a yes left standing would let a later close go through without a
// question.
void VellumPDFViewer::ForgetCloseAnswer() { m_closeAnswered = false; }

bool VellumPDFViewer::QueryClose() {
  if (!m_document || !m_reader) return false;
  // Answered already by a quit that asked every document first.
  const bool answered = m_closeAnswered;
  // The stored answer is good for one close only, so it is cleared before it is used.
  m_closeAnswered = false;
  if (!answered && !AnswerClosePrompt()) return false;
  // Runs while the canvases and their page views still exist, because hiding also commits and may
  // hand the focus back to a canvas.
  HideRichTextEditor();
  if (auto* thumbnails = qobject_cast<VellumThumbnailWidget*>(m_panels[2])) thumbnails->GetView()->ReleaseViewer();
  if (m_splitView) {
    m_splitView->DetachDocument();
    // The close may have started inside one of the canvas's own events, so deletion waits for the
    // event loop. The document is detached at once and does not wait with it.
    m_splitView->deleteLater();
    m_splitView = nullptr;
  }
  if (m_view) {
    m_view->DetachDocument();
    m_view->deleteLater();
    // From here on CurrentCanvas returns null, and the destructor has no canvas left to detach.
    m_view = nullptr;
  }
  if (m_document->frame == this) m_document->frame = nullptr;
  close();
  return true;
}
