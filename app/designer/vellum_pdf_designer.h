// The page frame of one open template in the designer window: the design
// view and the preview view with two shared scroll bars, a read-only source
// view of the field configuration, and the three side panels (field list,
// field properties, data specification). It answers its sub-window's close
// request (with the save question), imports and exports the field
// configuration and imports dictionaries from text files.
//
// The frame operations keep the reader's per-document frame order (reader,
// view, view widget, location, tool states, scroll position and bars, page
// change, full screen, selected control, select control, control text,
// replaced controls, signature-field command). The form designer module
// reaches the frame through its two hooks, which every frame sets to
// SelectControl and OnSignatureFieldActivated of the document's frame.
//
// The frame owns neither document; the reader does. GUI thread.
#pragma once

#include <QCursor>
#include <QList>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_DocView;
class CRF_FormConfig;
class CRF_Reader;
class CRF_Widget;
class GridwrightDesignView;
class QScrollBar;
class QStackedLayout;
class VellumFieldPropertyWidget;
class VellumFieldsWidget;
class VellumPdfDesigner;
class VellumSpecWidget;
class pdf_formcontrol;

// The read-only source view: F11 and Escape drive the reader's full screen.
class VellumSourceTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit VellumSourceTextEdit(VellumPdfDesigner* frame);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VellumPdfDesigner* frame = nullptr;
};

// The document's form configuration: loaded from the document when the
// form holds none; while designing (restricted mode) an empty one with the
// root "config" is made and kept. Null without document.
CRF_FormConfig* GW_EnsureFormConfig(CRF_Document* document);
// Editable in design: loaded, file status normal, and both the modify (0x08)
// and the annotate (0x20) permission bits.
bool GW_CanModify(CRF_Document* document);

class VellumPdfDesigner : public QWidget {
  Q_OBJECT

 public:
  explicit VellumPdfDesigner(CRF_Reader* reader);
  ~VellumPdfDesigner() override;

  // The frame showing a document (null when none does).
  static VellumPdfDesigner* FromDocument(CRF_Document* document);

  void SetDocument(CRF_Document* document);
  CRF_Document* GetDocument() const { return document; }
  // True: the frame closed itself; false: the sub-window must stay.
  bool QueryClose();
  bool ImportFieldConfig(const QString& path);
  bool ExportFieldConfig(const QString& path);
  bool ImportDictionaries(const QString& path);
  void ShowPreviewView(bool preview);
  // True while the preview view, not the design view, is shown.
  bool IsPreviewViewShown() const;
  // The widget of the document whose dictionary has the control's object number.
  static CRF_Widget* FindWidgetInDocument(CRF_Document* document, pdf_formcontrol* control);

  // ---- frame operations, in the reader's order
  CRF_Reader* GetReader() const { return reader; }
  CRF_DocView* GetDocView() const;
  QWidget* GetViewWidget() const;
  QString GetDocumentLocation() const;
  void UpdateToolStates();
  int GetScrollPos(bool vertical) const;
  void SetScrollPos(bool vertical, int value);
  void UpdateScrollBars();
  void OnPageChanged();
  void SetFullScreen(bool on);
  pdf_formcontrol* GetSelectedControl() const;
  void SelectControl(pdf_formcontrol* control);
  // The property panel loaded again for the template's selected widget, so
  // its editors follow whether the template may be changed now.
  void ReloadFieldPanel();
  void OnControlTextChanged(pdf_formcontrol* control);
  void OnControlsReplaced(const QList<pdf_formcontrol*>& oldControls, const QList<pdf_formcontrol*>& newControls);
  void OnSignatureFieldActivated();

  // ---- state the window reads and sets
  int PanelMode() const { return panelMode; }
  // 0 both side panels, 1 field properties only, 2 data specification only.
  void SetPanelMode(int mode);
  // The source view (true) or the pages (false).
  void ShowSource(bool source, const QString& text = QString());
  bool IsSourceShown() const;
  GridwrightDesignView* DesignView() const { return designView; }
  GridwrightDesignView* PreviewView() const { return previewView; }
  VellumFieldsWidget* FieldsWidget() const { return fieldsWidget; }
  VellumFieldPropertyWidget* PropertyWidget() const { return propertyWidget; }
  VellumSpecWidget* SpecWidget() const { return specWidget; }
  VellumSourceTextEdit* SourceEdit() const { return sourceEdit; }
  QScrollBar* HorizontalBar() const { return hBar; }
  QScrollBar* VerticalBar() const { return vBar; }

  // The preview copy while preview is on (set and cleared by the window).
  CRF_Document* previewDocument = nullptr;
  // Per-document designer data: the shown title, the downloaded file's MD5
  // and whether the document came as the server's own download.
  QString title;
  QString md5;
  bool fromUrl = false;

 public slots:
  void fieldTreeWidget_widgetClicked(pdf_formcontrol* control);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  QScrollBar* hBar = nullptr;
  QScrollBar* vBar = nullptr;
  GridwrightDesignView* designView = nullptr;
  GridwrightDesignView* previewView = nullptr;
  QStackedLayout* viewStack = nullptr;
  QStackedLayout* pageStack = nullptr;
  QWidget* viewContainer = nullptr;
  VellumSourceTextEdit* sourceEdit = nullptr;
  VellumFieldsWidget* fieldsWidget = nullptr;
  VellumFieldPropertyWidget* propertyWidget = nullptr;
  VellumSpecWidget* specWidget = nullptr;
  QWidget* rightSplitter = nullptr;
  int panelMode = 0;
};

// Reveals a widget in its document: selects it, then repaints the views
// when it is visible already, else scrolls its top left into view.
void GW_RevealWidget(CRF_Document* document, CRF_Widget* widget);
