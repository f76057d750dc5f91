// The handler of signature widgets: which signature entry a widget
// annotation stands for, and clearing signatures from the widget's menu or
// after a form reset.
#pragma once

#include <QString>

#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"

class CRF_Annot;
class CRF_InterForm;
class CSG_Module;
class CSG_Signature;
class IRF_Module;
class QMenu;
class QWidget;
class vl_dib;

// The annotation made for each signature widget: a plain form widget.
class CSG_SignatureWidget : public CRF_Widget {
 public:
  using CRF_Widget::CRF_Widget;
};

// The properties dialog of a signature, installed by the dialog subsystem
// (tests install a scripted one); 1 when it ran.
using SG_PropertiesDialogHook = int (*)(CSG_Signature* entry, CSG_Module* module, QWidget* parent);
void SG_SetPropertiesDialogHook(SG_PropertiesDialogHook hook);
// Called with the context menu just before it runs (tests pick an entry).
void SG_SetContextMenuHook(void (*hook)(QMenu* menu));

class CSG_AnnotHandler : public IRF_AnnotHandler, public IRF_FormNotify {
 public:
  explicit CSG_AnnotHandler(CSG_Module* owner);
  ~CSG_AnnotHandler() override;
  CSG_AnnotHandler(const CSG_AnnotHandler&) = delete;
  CSG_AnnotHandler& operator=(const CSG_AnnotHandler&) = delete;

  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* pageList) override;
  void ReleaseAnnot(CRF_Annot* annot) override;
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  bool OnKillFocus(CRF_Annot* annot) override;
  // The key is taken; nothing happens.
  bool OnKeyDown(CRF_Annot*, uint32_t, uint32_t, uint32_t) override { return true; }
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  void OnBeforeFormReset(CRF_InterForm*) override {}
  void OnAfterFormReset(CRF_InterForm* form) override;

  // Verifies and shows the signature's properties, or the handler problem.
  void ShowSignatureProperties(CSG_Signature* entry);

  // The entry of a widget annotation in its document's signature list; the
  // list is built on demand through the module's document-event handler,
  // except for signed-version copies and the document being closed. Null
  // when any step finds nothing.
  static CSG_Signature* FindSignature(CRF_Annot* annot, IRF_Module* module);
  // "Clear Signature": the clearing dialog gives the reason; 1 when cleared,
  // 0 when the dialog was not accepted.
  static int ClearSignature(CSG_Signature* entry, IRF_Module* module);
  // After the form's fields were reset: every signature the user may clear,
  // newest first, without a prompt. The number cleared.
  static int OnAfterFormReset(CRF_InterForm* form, IRF_Module* module);
  // Clears one signature with records and the host event; a placeholder (or,
  // with `newlySigned`, a field signed since opening) goes with its entry.
  static void ClearWithRecords(CSG_Signature* entry, const QString& reason, bool newlySigned);

  CSG_Module* module = nullptr;
  // Per handler, not per widget: a press on one signature widget and a
  // release on another count as a click on the second.
  int buttonDown = 0;
  int actionRunning = 0;
  int reserved1 = 0;
  int reserved2 = 0;
  CRF_Annot* hoveredAnnot = nullptr;
  vl_dib* fieldBitmap = nullptr;    // owned, 32 x 15
  vl_dib* unknownBitmap = nullptr;  // owned
  vl_dib* invalidBitmap = nullptr;  // owned
  vl_dib* validBitmap = nullptr;    // owned, loaded but never drawn
  // Reader-wide drawing settings the reader does not carry yet (0x00BBGGRR).
  int enableHoverFrame = 0;
  uint32_t hoverColor = 0xFF0000;
  uint32_t permissionFieldColor = 0x4EADF0;
  // Set while the context menu runs: closing the document meanwhile waits.
  int menuRunning = 0;

 private:
  void RunTrigger(CRF_PageView* pageView, CRF_Annot* annot, int trigger, uint32_t flags);
  void Repaint(CRF_PageView* pageView, CRF_Annot* annot);
};
