// The template designer's main window: a Qt main window and a reader at
// once. Every open template shows in a frameless MDI sub-window whose widget
// is its page frame (VellumPdfDesigner). The window keeps its 32 actions'
// states in step with the current frame, opens templates from files and
// URLs, saves them to files, under new names or back to the server, and runs
// the configuration, dictionary and settings commands.
//
// While designing the reader is in restricted mode with the pending-edit
// flag set and the four edit permissions clear, so form filling stays off
// and whether a document may change depends on the document alone.
// GUI thread.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>

#include "reader/framework/rf_reader.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMimeData;
class QToolButton;
class VellumPdfDesigner;

// A sub-window that asks its page frame before it closes.
class GridwrightMdiSubWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  using QMdiSubWindow::QMdiSubWindow;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// The form scripts' month and minute letters (mm, MM) as Qt's (MM, mm).
QString ConvertDateFormatLetters(const QString& format);

class Gridwright : public QMainWindow, public CRF_Reader {
  Q_OBJECT

 public:
  explicit Gridwright(QWidget* parent = nullptr);
  ~Gridwright() override;

  // ---- state of the action set
  // open 1: a frame is current; 0: none is.
  void UpdateActions(int open);
  VellumPdfDesigner* CurrentFrame() const { return currentFrame; }
  // The sub-window showing the frame or the document (null when none).
  GridwrightMdiSubWindow* SubWindowOf(VellumPdfDesigner* frame) const;
  GridwrightMdiSubWindow* SubWindowOfDocument(CRF_Document* document) const;
  QAction* Action(const QString& objectName) const;
  QLineEdit* PageEdit() const { return pageEdit; }
  QLabel* PageCountLabel() const { return pageCountLabel; }
  QMdiArea* MdiArea() const { return mdiArea; }
  // The page frame shows the design view's page (zero-based) and the count.
  void ShowPageNumbers(int page, int count);

  // ---- reader window slots
  bool IsToolVisible(const QString&) override { return false; }
  bool SetToolVisible(const QString&, bool) override { return false; }
  int OpenFile(const QString& path, int passwordHandler) override;
  int OpenURL(const QString& url) override;
  void OnURLOpened(const QString& localFile, const QString& url, int fromUrl, const QString& name,
                   const QString& saveUrl, int, int) override;
  // Saving under a new name: the save dialog, then the working file moves there.
  int SaveDocument(CRF_Document* document) override;
  int SaveCurrentDocument() override;
  int SaveURL(const QString& url, const QString&, int) override;
  int SaveAs(const QString& path) override;
  int CloseDocumentWindow(CRF_Document* document) override;
  int ActivateFrameWindow(void* frame) override;
  int ActivateDocumentWindow(CRF_Document* document) override;
  void OnDocModifiedStateChanged(CRF_Document* document, bool modified) override;
  void SetFullScreen(bool fullScreen) override;
  void UpdateToolState() override;
  void UpdateUIState() override;
  bool PostCommand(const QString& command) override;

  // ---- document operations
  bool OpenUrlWithSaveUrl(const QString& url, const QString& saveUrl);
  // scroll: a scroll position was passed (no "documentReady" then).
  int OpenUrlDocument(const QString& localFile, const QString& url, bool fromUrl, const QString& name,
                      const QString& saveUrl, const QString& md5, const QString& text, bool scroll = false);
  QString GetFieldJson(const QString& fieldName);
  // Design (false) or preview (true): the preview shows an in-memory copy
  // of the current document with sample values in its empty fields. The
  // preview belongs to the frame that was current when it began: leaving
  // it (by any path: the property, Save, Open, closing that frame or making
  // another one current) switches that frame back to its design view, and
  // every change is told by previewModeChanged.
  void SetPreviewMode(bool on);
  bool IsPreviewMode() const { return restricted == 0; }
  // The frame whose preview is shown (null in design state).
  VellumPdfDesigner* PreviewFrame() const;
  // Gives every field a generic name by kind and reading order and strips
  // its study binding.
  void ConfuseFields();
  // Converts the current document's fields to the data specification.
  void SyncFieldsByDataSpec();
  // Loads the specification, then converts; false for empty text or text
  // that does not load (the old specification stays).
  bool ImportDataSpec(const QString& json);
  // A drop: the first URL as a local file, opened when its suffix is "pdf"
  // in any case; true when it opened.
  bool OpenDropped(const QMimeData* data);

  // Host-given data: the cookie of transfers, the document-parameter JSON
  // (its "title" names URL documents) and the title map applied to it.
  QString cookie;
  QString documentParams;
  QMap<QString, QString> titleMap;
  // 0 field names, 1 field types as labels.
  int fieldLabelMode = 0;
  // 1 sub-window view, 0 tabbed view.
  int mdiViewMode = 1;
  // Set after a document was opened from a URL.
  int scriptSuppressed = 0;

 signals:
  // The preview began (true) or ended (false).
  void previewModeChanged(bool on);

 public slots:
  void subWindowActivated(QMdiSubWindow* window);
  void on_pageNumberEdit_returnPressed();
  void on_actionOpen_triggered();
  void on_actionSave_triggered();
  void on_actionSaveAs_triggered();
  void on_actionClose_triggered();
  void on_actionPrint_triggered();
  void on_actionProperties_triggered();
  void on_actionFullScreen_triggered();
  void on_actionFirstPage_triggered();
  void on_actionPreviousPage_triggered();
  void on_actionNextPage_triggered();
  void on_actionLastPage_triggered();
  void on_actionZoomOut_triggered();
  void on_actionZoomIn_triggered();
  void on_actionActualSize_toggled(bool checked);
  void on_actionFitWidth_toggled(bool checked);
  void on_actionFitHeight_toggled(bool checked);
  void on_actionFitPage_toggled(bool checked);
  void on_actionAbout_triggered();
  void on_actionImport_triggered();
  void on_actionExport_triggered();
  void on_actionAddDict_triggered();
  void on_actionViewSource_toggled(bool checked);
  void on_actionFieldReplace_triggered();
  void on_actionTools_toggled(bool checked);
  void on_actionFieldSetting_toggled(bool checked);
  void on_actionDataSpec_toggled(bool checked);
  void on_actionFieldSelect_triggered();
  void on_actionFieldLabelName_toggled(bool checked);
  void on_actionFieldLabelType_toggled(bool checked);
  void on_actionSetting_triggered();
  void urlOpenSuccess(const QString& localFile, const QString& url, bool fromUrl, const QString& fileName,
                      const QString& saveUrl);
  void urlOpenFailed(const QString& url, int code, const QString& message);
  void urlOpenCanceled(const QString& url);
  void urlSaveSuccess(const QString& url, const QString& echo, bool flag);
  void urlSaveFailed(const QString& url, const QString& echo, bool flag, int code, const QString& message);
  void urlSaveCanceled(const QString& url, const QString& echo, bool flag);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void BuildForm();
  void BuildToolBar();
  // Shows a newly opened document in a new sub-window and makes it current.
  void ShowDocument(CRF_Document* document, const QString& title);
  void MakeCurrent(VellumPdfDesigner* frame);
  void ApplyZoomAction(QAction* action, int mode, bool checked);
  void ApplyPanelAction(QAction* action, int mode, bool checked);
  void ApplyLabelAction(QAction* action, int mode, bool checked);
  // The current frame's document (null without frame).
  CRF_Document* CurrentDocument() const;
  // Saving of a temporary document under a new name, shared by Save and
  // by the close question.
  int SaveUnderNewName(CRF_Document* document, VellumPdfDesigner* frame);
  // A transfer failure: the host event when hosted, else a box.
  void ReportTransferFailure(const QString& boxTitle, const QString& hostedText, const QString& message);

  QMap<QString, QAction*> actions;
  QAction* freeZoomAction = nullptr;
  QToolButton* fitButton = nullptr;
  QToolButton* labelButton = nullptr;
  QToolButton* panelButton = nullptr;
  QLineEdit* pageEdit = nullptr;
  QLabel* pageCountLabel = nullptr;
  QMdiArea* mdiArea = nullptr;
  VellumPdfDesigner* currentFrame = nullptr;
  QPointer<VellumPdfDesigner> previewFrame;
  QRecursiveMutex openLock;
};
