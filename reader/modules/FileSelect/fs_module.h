// The file-select module ("module_file_select"): one handler per reader in
// the reader's file-select slot, to which the widget handler hands every
// widget of a text field with the file-select flag. The user picks a file
// or a picture into the field (a data field spreads a CSV file over the
// fields its "FNS" names), opens the attached file, saves it elsewhere or
// cleans the field; the handler draws the widget's state decorations, a
// drawing the rich-text handler shares.
//
// Attachments are written into the private per-user temporary folder under
// a plain file name, handed to the desktop's file association (never run as
// programs) and removed when their document closes. An attachment opened
// for editing is watched: when its content changes it is embedded again.
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"

class QFileSystemWatcher;
class QObject;
class CRF_Document;
class CRF_Reader;
class CRF_Widget;
class pdf_formfield;
struct pdf_object_dictionary;

inline constexpr const char* FS_MODULE_NAME = "module_file_select";
// The largest file taken into a field (64 MiB).
inline constexpr qint64 FS_MAX_FILE_SIZE = 0x4000000;

class CFS_AnnotHandler;

class CFS_Module : public IRF_Module {
 public:
  // Makes the handler and puts it into the reader's file-select slot.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CFS_Module(CRF_Reader* reader);
  // Empties the slot and deletes the handler (its temporary files go).
  ~CFS_Module() override;
  CFS_Module(const CFS_Module&) = delete;
  CFS_Module& operator=(const CFS_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CFS_AnnotHandler* GetHandler() const { return handler.get(); }

 private:
  class CloseWatch;
  CRF_Reader* reader = nullptr;
  std::unique_ptr<CFS_AnnotHandler> handler;
  std::unique_ptr<CloseWatch> closeWatch;
};

class CFS_AnnotHandler : public IRF_AnnotHandler {
 public:
  explicit CFS_AnnotHandler(CRF_Reader* reader);
  ~CFS_AnnotHandler() override;
  CFS_AnnotHandler(const CFS_AnnotHandler&) = delete;
  CFS_AnnotHandler& operator=(const CFS_AnnotHandler&) = delete;

  void GetType(vl_bytestring& type) override;
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  bool OnKillFocus(CRF_Annot* annot) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  // Writes the field's attachment into the private temporary folder and
  // opens it: a PDF in the reader, anything but a program with the desktop.
  void OpenAttachment(CRF_Widget* widget);
  // Compares every attachment opened for editing with its last content and
  // embeds the changed ones again (the file watch and the window's return
  // to the front call it).
  void CheckOpenedAttachments();
  // Removes the temporary files of the document (all of them for null).
  void RemoveTemporaryFiles(CRF_Document* document);
  // The temporary files written and not removed yet.
  QStringList TemporaryFiles() const;

  bool pressed = false;
  bool busy = false;
  CRF_Annot* entered = nullptr;

 private:
  struct Opened {
    vlcore::ObservedPtr<CRF_Document> document;
    QString path;
    // The specification by object number (0: a direct "V" of the field).
    uint32_t specNumber = 0;
    vl_widestring fieldName;
    vl_widestring fileName;
    QByteArray digest;
    bool watched = false;
  };
  void Pick(CRF_Widget* widget);
  void ContextMenu(CRF_PageView* pageView, CRF_Widget* widget);
  void SaveAs(CRF_Widget* widget);
  void Clean(CRF_Widget* widget);
  pdf_object_dictionary* ResolveSpec(const Opened& opened);

  CRF_Reader* reader = nullptr;
  QList<Opened> opened;
  std::unique_ptr<QFileSystemWatcher> watcher;
  std::unique_ptr<QObject> context;
};

// The file-select drawing of a widget (also the rich-text handler's):
// appearance, highlight, focus frame (filled while pressed), selection
// frame, state tint or mask, state icon and mouse-over frame.
void CFS_DrawWidget(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix,
                    bool pressed);
// The enter and exit bodies shared with the rich-text handler: unless busy,
// remember (or forget) the widget, repaint the document view and run the
// enter (0) or exit (1) action with the event's modifier flags. False while
// busy.
bool CFS_EnterOrExit(CRF_PageView* pageView, CRF_Widget* widget, uint32_t flags, int trigger, bool& busy,
                     CRF_Annot*& entered);
// Runs the widget's additional action of the trigger with a fresh field
// event (modifier and shift from bits 0 and 1 of the flags), busy set meanwhile.
void CFS_RunTrigger(CRF_Widget* widget, int trigger, uint32_t flags, CRF_PageView* pageView, bool& busy);
// The name a stored attachment name may take on disk: its last component
// without separators, ".." or control characters; "attachment" when nothing
// is left.
QString CFS_SafeFileName(const vl_widestring& name);
// The CSV values of a file: lines joined with ",", tabs as commas, split at
// commas with empty parts kept. None when the file cannot be opened.
QStringList CFS_ReadCsvValues(const QString& path);
