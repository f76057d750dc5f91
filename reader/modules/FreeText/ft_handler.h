// The "FreeText" annotation handler: one per document, dispatching every
// slot to the sub-handler of the annotation's intent (text box, typewriter,
// callout), which selects, moves and resizes with grips and a live preview,
// sets the cursor, draws the decorations and runs the in-place editor.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "reader/framework/rf_handlers.h"
#include "reader/modules/FreeText/ft_edit_handler.h"

class CFT_Module;
class CRF_Document;

inline constexpr const char* FT_HANDLER_TYPE = "FreeText";

// A device pixel.
struct FT_Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const FT_Point&, const FT_Point&) = default;
};

// Hit codes of a press: 0 none, 1 the whole annotation, 2 to 9 the grips
// (top-left, top-middle, top-right, right-middle, bottom-right,
// bottom-middle, bottom-left, left-middle), 10 a callout's start point, 11
// to 14 its knee above, below, left of and right of the box, 15 inside its box.
enum : int { FT_HIT_NONE = 0, FT_HIT_MOVE = 1, FT_HIT_GRIP = 2, FT_HIT_START = 10, FT_HIT_KNEE_ABOVE = 11,
             FT_HIT_KNEE_BELOW = 12, FT_HIT_KNEE_LEFT = 13, FT_HIT_KNEE_RIGHT = 14, FT_HIT_BOX = 15 };

class CFT_IntentHandler : public CFT_BaseAnnotHandler {
 public:
  using CFT_BaseAnnotHandler::CFT_BaseAnnotHandler;
  // The device box the annotation answers in, before the dispatcher's pixel.
  virtual vl_rect GetViewBBox(CRF_PageView* pageView, CRF_Annot* annot) = 0;
  virtual void Draw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) = 0;
  virtual void UpdateCursor(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) = 0;
  virtual int HitCode(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) = 0;
  virtual bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y);
  virtual void TrackDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point) = 0;
  virtual void ApplyDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point release) = 0;

  // The preview, device pixels (text box and typewriter).
  const vl_rect& GetPreview() const { return preview; }

 protected:
  vl_rect preview;
};

// Text box and typewriter: the frame with eight grips.
class CFT_TBAnnotHandler : public CFT_IntentHandler {
 public:
  CFT_TBAnnotHandler(CRF_Reader* reader, CFT_Module* module, CFT_AnnotHandler* owner, bool typewriter)
      : CFT_IntentHandler(reader, module, owner), typewriter(typewriter) {}
  vl_rect GetViewBBox(CRF_PageView* pageView, CRF_Annot* annot) override;
  void Draw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;
  void UpdateCursor(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  int HitCode(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  void TrackDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point) override;
  void ApplyDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point release) override;

 private:
  // The frame's device rectangle: "Rect" ("Rect" less "RD" when cloudy).
  vl_rect FrameDeviceRect(CRF_PageView* pageView, CRF_Annot* annot) const;
  vl_rect Dragged(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point) const;
  bool typewriter = false;
};

using CFT_TWAnnotHandler = CFT_TBAnnotHandler;

class CFT_COAnnotHandler : public CFT_IntentHandler {
 public:
  CFT_COAnnotHandler(CRF_Reader* reader, CFT_Module* module, CFT_AnnotHandler* owner, float kneeLength)
      : CFT_IntentHandler(reader, module, owner), kneeLength(kneeLength) {}
  vl_rect GetViewBBox(CRF_PageView* pageView, CRF_Annot* annot) override;
  void Draw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;
  void UpdateCursor(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  int HitCode(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  void TrackDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point) override;
  void ApplyDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point release) override;

  // The device rectangle inside which a part may go: 0 the box, 1 the start
  // point (candidate given), 2 the knee.
  vl_rect GetDragBounds(CRF_PageView* pageView, CRF_Annot* annot, int kind, FT_Point candidate) const;

 private:
  struct geometry {
    vl_float_rect box;  // "Rect" less "RD"
    vl_float_point start, knee, end;
    bool hasKnee = false;
    vl_float_rect rect;  // "Rect"
  };
  geometry Current(CRF_Annot* annot) const;
  // What a drag writes (page space); false when it changes nothing.
  bool Compute(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point,
               geometry& out) const;

  float kneeLength = 10;
  // The preview, device pixels.
  vl_rect previewBox;
  FT_Point previewStart, previewKnee, previewEnd;
};

class CFT_AnnotHandler : public IRF_AnnotHandler {
 public:
  // The factory the module registers for "FreeText"; none without the module.
  static IRF_AnnotHandler* Create(CRF_Document* document);
  CFT_AnnotHandler(CRF_Reader* reader, CFT_Module* module);
  ~CFT_AnnotHandler() override;
  CFT_AnnotHandler(const CFT_AnnotHandler&) = delete;
  CFT_AnnotHandler& operator=(const CFT_AnnotHandler&) = delete;

  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  // Commits an open editor: closing a document takes the focus away first,
  // so the typed text is kept.
  bool OnKillFocus(CRF_Annot* annot) override;
  void OnSelected(CRF_Annot* annot) override;
  void OnDeselected(CRF_Annot* annot) override;
  bool OnKeyDown(CRF_Annot* annot, uint32_t key, uint32_t code, uint32_t flags) override;
  bool OnChar(CRF_Annot* annot, uint32_t ch, uint32_t repeat, uint32_t flags) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  CFT_IntentHandler* SubHandler(CRF_Annot* annot) const;
  CFT_IntentHandler* GetSubHandler(int intent) const;
  CRF_Reader* GetReader() const { return reader; }
  int GetDragMode() const { return dragMode; }
  // A press on the annotation is held and the pointer moved since.
  bool IsDragging(CRF_Annot* annot) const;

 private:
  bool InActiveView(CRF_PageView* pageView, CRF_Annot* annot) const;
  bool IsCurrent(CRF_Annot* annot) const;

  CRF_Reader* reader = nullptr;
  CFT_Module* module = nullptr;
  std::unique_ptr<CFT_IntentHandler> textBox;
  std::unique_ptr<CFT_IntentHandler> callout;
  std::unique_ptr<CFT_IntentHandler> typewriter;
  bool buttonDown = false;
  bool moved = false;
  int dragMode = 0;
  FT_Point pressPoint;
  FT_Point lastPoint;
};

// Helpers shared by the handlers and the tools.
void FT_SetCursor(CRF_Reader* reader, int kind);
void FT_RepaintView(CRF_PageView* pageView);
CRF_Document* FT_DocumentOf(CRF_PageView* pageView);
// The page's device rectangle in the view; half-open containment.
vl_rect FT_PageDeviceRect(CRF_PageView* pageView);
bool FT_InsidePage(CRF_PageView* pageView, int x, int y);
vl_float_point FT_DeviceToPage(CRF_PageView* pageView, FT_Point point);
FT_Point FT_PageToDevice(CRF_PageView* pageView, vl_float_point point);
