// The widget frame around a document's views, as the reader core sees it:
// the document frame of the reader window and the template designer's frame
// implement it. The first four operations are abstract; the others answer
// 0, false or null or do nothing unless a frame overrides them. Slot order
// is declaration order.
#pragma once

#include <QString>

class QWidget;
class CRF_Annot;
class CRF_DocView;
class CRF_PageView;
class CRF_Reader;
class IRF_DocumentTip;
class pdf_formcontrol;

class CRF_PdfFrame {
 public:
  virtual ~CRF_PdfFrame() = default;
  virtual CRF_Reader* GetReader() = 0;                                 // 0
  // The view that has the user's attention, and the same as a widget.
  virtual CRF_DocView* GetCurrentDocView() = 0;                        // 1
  virtual QWidget* GetCurrentViewWidget() = 0;                         // 2
  // The path shown for the document.
  virtual QString GetFilePath() = 0;                                   // 3
  // The reader refreshes command and tool states.
  virtual void RefreshCommands() {}                                    // 4
  // The slider position of the frame's scroll bar.
  virtual int GetScrollBarPosition(bool) { return 0; }                 // 5
  virtual void SetScrollBarValue(bool, int) {}                         // 6
  // After the layout or the scroll position changed.
  virtual void UpdateScrollBars() {}                                   // 7
  // After the current page changed.
  virtual void OnPageChanged() {}                                      // 8
  virtual void SetFullScreen(bool) {}                                  // 9
  virtual bool IsFullScreen() { return false; }                        // 10
  virtual bool IsDocumentTipVisible() { return false; }                // 11
  virtual void ShowDocumentTip(bool) {}                                // 12
  virtual IRF_DocumentTip* GetDocumentTip() { return nullptr; }        // 13
  virtual bool IsNavigationPanelVisible() { return false; }            // 14
  virtual void ShowNavigationPanel(bool) {}                            // 15
  // The kind of the navigation panel shown: 0 none, 1 bookmarks,
  // 2 thumbnails, 3 attachments, 4 annotation attachments, 5 signatures.
  virtual int GetNavigationPanel() { return 0; }                       // 16
  virtual void SelectNavigationPanel(int) {}                           // 17
  // After signatures changed.
  virtual void RefreshSignaturePanel(int) {}                           // 18
  virtual void SetViewSourceText(const QString&) {}                    // 19
  virtual void* FrameQuery20() { return nullptr; }                     // 20
  // The text-field filler gives the control when a text field gains the
  // focus and null when it loses it.
  virtual void UpdateTermsPanel(pdf_formcontrol*) {}                   // 21
  // 22 to 24 serve the designer's field tree.
  virtual void FrameOperation22(void*) {}                              // 22
  virtual void FrameOperation23(void*, void*) {}                       // 23
  virtual void FrameOperation24() {}                                   // 24
  virtual void ShowRichTextEditor(CRF_PageView*, CRF_Annot*) {}        // 25
  virtual void HideRichTextEditor() {}                                 // 26
};
