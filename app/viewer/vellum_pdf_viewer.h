// The document frame: one open document inside one sub-window of the reader
// window. Around the page canvas it holds the tip bar on top, the navigation
// bar and the switchable navigation panels on the left, the frame's own
// scroll bars, a right-hand panel (dictionary, terms or view source), the
// split view's second canvas, full screen, a read-only rich-text overlay
// over rich-text fields and the save-before-close prompt. It implements
// CRF_PdfFrame and reaches the reader only through CRF_Reader operations.
//
// Panels of other parts plug in through one factory per kind; a kind
// without a factory shows an empty placeholder under its caption.
#pragma once

#include <QList>
#include <QPointer>
#include <QGraphicsView>
#include <QTextEdit>
#include <QWidget>

#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_pdf_frame.h"

class QGraphicsProxyWidget;
class QKeyEvent;
class QMimeData;
class pdf_formfield;
class QGraphicsScene;
class QGraphicsView;
class QPlainTextEdit;
class QScrollBar;
class QSplitter;
class QStackedWidget;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class VellumNavigateBar;
class VellumPDFView;
class vellumDocumentTip;
struct CRF_PDFViewerOptions;

// What the frame needs of the signature panel: clear its tree, and load
// (document, flag, verify).
class IVellumSignaturePanel {
 public:
  virtual ~IVellumSignaturePanel() = default;
  virtual void ClearSignatureTree() = 0;
  virtual void LoadSignatures(CRF_Document* document, int flag, int verify) = 0;
};

class VellumPDFViewer;
// Makes the navigation panel of a kind (1 bookmarks, 2 thumbnails, 3
// attachments, 4 annotation attachments, 5 signatures, whose widget also
// implements IVellumSignaturePanel) with the frame as parent.
using VellumPanelFactory = QWidget* (*)(int kind, VellumPDFViewer* frame, CRF_Reader* reader, CRF_Document* document);
void VellumSetNavigationPanelFactory(int kind, VellumPanelFactory factory);
// The right panels of kinds 1 (dictionary) and 2 (terms).
void VellumSetRightPanelFactory(int kind, VellumPanelFactory factory);

// The rich-text overlay's editor; a double click is reported, not passed
// on. A paste brings plain text only.
class VellumTextEdit : public QTextEdit {
  Q_OBJECT

 public:
  using QTextEdit::QTextEdit;

 signals:
  void rtfEditorDoubleClicked();

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The shown text is a document's: it names no resource that is loaded.
  QVariant loadResource(int type, const QUrl& name) override;
};

class VellumPDFViewer : public QWidget, public CRF_PdfFrame {
  Q_OBJECT

 public:
  VellumPDFViewer();
  ~VellumPDFViewer() override;

  void SetDocument(CRF_Reader* reader, CRF_Document* document, const CRF_PDFViewerOptions* params);
  void OnActivated();
  // True when the frame released its canvases and closed itself.
  bool QueryClose();
  // The save prompt of QueryClose alone (a Yes saves); false when the close
  // is refused. AnswerCloseFirst keeps the answer for the next QueryClose,
  // so a quit can ask every document before any window closes;
  // ForgetCloseAnswer drops it when the quit is cancelled.
  bool AnswerClosePrompt();
  bool AnswerCloseFirst();
  void ForgetCloseAnswer();
  int SetSplitView(bool split);
  void SelectRightPanel(int kind);
  // Clears the dictionary panel's trees and loads them again, when the
  // panel exists.
  void RefreshDictionaryPanel();
  void UpdateSplitterSizes();
  // The three pane sizes for a splitter width and the visible side panels.
  static QList<int> SplitterSizes(int width, bool navigationVisible, bool rightVisible);
  void RepositionRichTextEditor();

  // ---- CRF_PdfFrame
  CRF_Reader* GetReader() override { return m_reader; }
  CRF_DocView* GetCurrentDocView() override;
  QWidget* GetCurrentViewWidget() override;
  QString GetFilePath() override;
  void RefreshCommands() override;
  int GetScrollBarPosition(bool vertical) override;
  void SetScrollBarValue(bool vertical, int value) override;
  void UpdateScrollBars() override;
  void OnPageChanged() override;
  void SetFullScreen(bool on) override;
  bool IsFullScreen() override { return m_fullScreen; }
  bool IsDocumentTipVisible() override;
  void ShowDocumentTip(bool show) override;
  IRF_DocumentTip* GetDocumentTip() override;
  bool IsNavigationPanelVisible() override;
  void ShowNavigationPanel(bool show) override;
  int GetNavigationPanel() override { return m_navigationKind; }
  void SelectNavigationPanel(int kind) override;
  void RefreshSignaturePanel(int flag) override;
  void SetViewSourceText(const QString& text) override;
  void UpdateTermsPanel(pdf_formcontrol* control) override;
  void ShowRichTextEditor(CRF_PageView* pageView, CRF_Annot* annot) override;
  // Commits what was typed, then hides the overlay.
  void HideRichTextEditor() override;
  // What was typed into the overlay becomes the field's value, through the
  // field's one commit (its scripts, its record, its appearance); the
  // overlay stays. True when the value changed. Every way the document is
  // saved, closed or printed, and a script's reading of the field, comes
  // through here first. With `only`, nothing is committed for another field.
  bool CommitRichTextEditor(pdf_formfield* only = nullptr);
  // Whether the shown overlay takes typing.
  bool IsRichTextEditable() const { return m_rtfEditable; }

  // ---- parts, for the panels and the tests
  VellumNavigateBar* GetNavigateBar() const { return m_navigateBar; }
  vellumDocumentTip* GetTipBar() const { return m_documentTip; }
  VellumPDFView* GetView() const { return m_view; }
  VellumPDFView* GetSplitView() const { return m_splitView; }
  // The split view's canvas when it is the document's active view, else
  // the main canvas.
  VellumPDFView* CurrentCanvas() const;
  QSplitter* GetMainSplitter() const { return m_mainSplitter; }
  QSplitter* GetViewSplitter() const { return m_viewSplitter; }
  QScrollBar* GetHorizontalScrollBar() const { return m_hScrollBar; }
  QScrollBar* GetVerticalScrollBar() const { return m_vScrollBar; }
  QStackedWidget* GetNavigationStack() const { return m_navigationStack; }
  QStackedWidget* GetRightStack() const { return m_rightStack; }
  QWidget* GetNavigationPanelWidget(int kind) const;
  int GetRightPanelKind() const { return m_rightPanelKind; }
  QPlainTextEdit* GetViewSourceEdit() const { return m_viewSourceEdit; }
  QGraphicsView* GetRichTextView() const { return m_rtfView; }
  VellumTextEdit* GetRichTextEdit() const { return m_rtfEdit; }
  QGraphicsProxyWidget* GetRichTextProxy() const { return m_rtfProxy; }

 public slots:
  void splitterMoved(int, int) {}
  void ExitFullScreen();
  void insertDictToForm(QString text);
  void on_Navigate_Bookmark_clicked() { NavigateTo(1); }
  void on_Navigate_Thumbnail_clicked() { NavigateTo(2); }
  void on_Navigate_Attachment_clicked() { NavigateTo(3); }
  void on_Navigate_AnnotAttachment_clicked() { NavigateTo(4); }
  void on_Navigate_Signature_clicked() { NavigateTo(5); }
  void on_Navigate_Hide_clicked(bool checked);
  void on_SignatureClicked();
  void on_HighlightFieldClicked();
  void on_BackMainFileClicked();
  void on_HideAnnotsClicked();
  void rtfEditorDoubleClicked();
  // Escape in the overlay: the value it was opened with stays.
  void rtfEditorCancelled();
  // Tab in the overlay moves on as it does on the page.
  void rtfEditorTabbed(QKeyEvent* event);

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void NavigateTo(int kind);
  QWidget* MakeNavigationPanel(int kind);
  void FocusCurrentCanvas();

  CRF_Reader* m_reader = nullptr;
  CRF_Document* m_document = nullptr;
  // Null once the document died before the frame.
  vlcore::ObservedPtr<CRF_Document> m_documentAlive;
  VellumNavigateBar* m_navigateBar = nullptr;
  QSplitter* m_mainSplitter = nullptr;
  QStackedWidget* m_navigationStack = nullptr;
  QWidget* m_panels[6] = {};  // by kind; 0 unused
  int m_navigationKind = 0;
  QScrollBar* m_hScrollBar = nullptr;
  QScrollBar* m_vScrollBar = nullptr;
  QSplitter* m_viewSplitter = nullptr;
  QList<int> m_splitSizes;
  VellumPDFView* m_view = nullptr;
  VellumPDFView* m_splitView = nullptr;
  vellumDocumentTip* m_documentTip = nullptr;
  bool m_fullScreen = false;
  bool m_closeAnswered = false;
  bool m_savedPanelVisible = false;
  bool m_savedTipVisible = false;
  QStackedWidget* m_rightStack = nullptr;
  QWidget* m_dictPanel = nullptr;
  QWidget* m_termsPanel = nullptr;
  QPlainTextEdit* m_viewSourceEdit = nullptr;
  int m_rightPanelKind = 0;
  QGraphicsScene* m_rtfScene = nullptr;
  QPointer<QGraphicsView> m_rtfView;  // a child of the main canvas
  VellumTextEdit* m_rtfEdit = nullptr;
  QGraphicsProxyWidget* m_rtfProxy = nullptr;
  CRF_PageView* m_rtfPageView = nullptr;
  CRF_Annot* m_rtfAnnot = nullptr;
  vlcore::ObservedPtr<CRF_Annot> m_rtfAnnotAlive;  // null once the annotation died
  bool m_rtfEditable = false;
  QString m_rtfOpenedValue;  // what the overlay was opened with
  // Lays the shown overlay over its field at the page view's zoom and turn.
  void PlaceRichTextEditor();
  bool eventFilter(QObject* watched, QEvent* event) override;
};
