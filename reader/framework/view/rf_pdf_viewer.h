// The page viewer: turns the visible pages of a document into the pixels of
// a viewport bitmap, page by page and tile by tile, through the engine's
// progressive renderer in bounded steps. After a scroll it keeps the last
// complete picture and draws only the strips the scroll uncovered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_pause.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

class IRF_PDFViewerContentProvider;
class IRF_PDFViewerLayout;
class CRF_PDFViewer;
class CRF_PageRenderer;
class pdf_annotlist;
class pdf_page;
class vl_dib;
class vl_render_device;

// Milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t RF_GetTickCount();

struct CRF_PDFViewerOptions {
  int32_t rotation = 0;      // quarter turns clockwise
  int32_t zoomMode = 4;      // 1 factor, 2 actual, 3 page, 4 width, 5 height, 6 rectangle, 7 content
  int32_t pageLayout = 1;    // 0 single, 1 continuous, 2 facing, 3 continuous facing
  int32_t columns = 2;
  int32_t paperColor = 0;
  int32_t spacingA = 8;
  int32_t spacingB = 8;
  int32_t fitGap = 8;
  int32_t checkerBackground = 0;
  int32_t facing = 0;
  int32_t reverseOrder = 0;
  double zoom = 1.0;
  double maxZoom = 64.0;
  double minZoom = 0.08;
  int32_t coverPage = 0;
  int32_t renderAnnots = 0;
  // Pages within this many viewport sizes of the visible area keep their
  // parsed content; pages farther away give it up (and parse it again when
  // they come back), so memory does not grow with the pages visited.
  int32_t keptScreens = 2;
};

class IRF_PDFViewerEventHandler {
 public:
  virtual void OnBeginDraw(vl_dib*) {}
  virtual void OnEndDraw(vl_dib*) {}
  virtual void OnBitmapCreated(vl_dib*) {}
  virtual void OnDrawPageFrame(vl_dib*, CRF_PageRenderer*) {}
  virtual void OnPageVisibilityChanged(CRF_PageRenderer*, bool) {}
  virtual void OnCurrentPageChanged(CRF_PageRenderer*) {}
  virtual void OnPagesUpdated() {}
  virtual void OnRenderDone() {}
  virtual void OnSpareNotice() {}
  virtual void OnViewFitted(int) {}
  virtual void OnPageFlipped(int) {}

 protected:
  ~IRF_PDFViewerEventHandler() = default;
};

// Stops a render step once its budget is spent. The tick source is
// injectable so the budget can be checked without waiting.
class CRF_PDFViewerPause : public vli_pause {
 public:
  using TickSource = uint32_t (*)();
  bool need_to_pause_now() override { return NeedToPauseNow(); }
  bool NeedToPauseNow() const { return static_cast<uint32_t>(ticks() - start) > budget; }
  void Arm(uint32_t milliseconds) {
    budget = milliseconds;
    start = ticks();
  }

  uint32_t budget = 100;
  uint32_t start = 0;
  TickSource ticks = &RF_GetTickCount;
};

// One rectangle of a page still to be drawn, with its own progressive job.
struct CRF_RenderTile {
  CRF_RenderTile() = default;
  ~CRF_RenderTile();
  CRF_RenderTile(const CRF_RenderTile&) = delete;
  CRF_RenderTile& operator=(const CRF_RenderTile&) = delete;

  std::unique_ptr<pdf_render_context> context;
  std::unique_ptr<vl_dib> bitmap;
  std::unique_ptr<vl_render_device> device;
  // Declared last so that it goes first: stopping restores the device.
  pdf_progressive_renderer renderer;  // state 0 new, 1 rendering, 2 done, 3 failed
  vl_rect rect;  // layout coordinates
};

class CRF_PageRenderer {
 public:
  CRF_PageRenderer(CRF_PDFViewer* owner, int index);
  ~CRF_PageRenderer();
  CRF_PageRenderer(const CRF_PageRenderer&) = delete;
  CRF_PageRenderer& operator=(const CRF_PageRenderer&) = delete;

  void UpdatePageSize();
  void StartRender();
  int RenderStep(vl_dib* viewBitmap, int left, int top, int width, int height, int rotation,
                 const pdf_render_options* options);
  void ClearTiles();
  void DrawCheckerboard(vl_render_device* device, int offsetX, int offsetY);
  bool FindContentBox(vl_rect& box, float& pageX, float& pageY);
  // The page's parsed content is held for this viewer while the page is in
  // its window (Page() loaded, counted in the page's content_holds).
  void HoldContent();
  // Lets the content go: the annotation list drawn with it goes, and the
  // last holder releases the page's parsed content unless the content
  // provider keeps it.
  void ReleaseContent();
  // Pixel size at zoom 1 in display orientation from the point size.
  void ComputePixelSize();

  int pixelHeight = 0;
  int pixelWidth = 0;
  float width = 0;
  float height = 0;
  pdf_page* page = nullptr;  // not owned
  CRF_PDFViewerPause pause;
  int pageIndex = 0;
  bool visible = false;
  CRF_PDFViewer* viewer = nullptr;
  vl_rect rect;
  std::vector<std::unique_ptr<CRF_RenderTile>> tiles;
  std::unique_ptr<vl_dib> spareTileBitmap;  // the last pass's tile buffer
  int status = 0;  // 0 not rendered, 1 rendering, 2 done, 3 failed
  std::unique_ptr<pdf_annotlist> annotList;
  vl_rect contentBox;
  float contentX = 0;
  float contentY = 0;
  bool contentComputed = false;
  bool contentFound = false;
  bool holdsContent = false;

 private:
  pdf_page* Page();
  bool StartTile(CRF_RenderTile& tile, int left, int top, int width, int height, int rotation,
                 const pdf_render_options* options);
};

class CRF_PDFViewer {
 public:
  // Layout kind 0 the page-canvas layout, 1 the thumbnail-panel layout,
  // anything else none.
  CRF_PDFViewer(IRF_PDFViewerContentProvider* provider, int layoutKind, bool largeDocShortcut, int threshold);
  ~CRF_PDFViewer();
  CRF_PDFViewer(const CRF_PDFViewer&) = delete;
  CRF_PDFViewer& operator=(const CRF_PDFViewer&) = delete;

  void SetOptions(const CRF_PDFViewerOptions& newOptions);
  void InitPages();
  void UpdatePageSizes();
  void Render();
  int ContinueRender();
  void UpdateVisibility();
  CRF_PageRenderer* GetPageRenderer(int index);
  vl_dib* GetCheckerTile();
  void ClearPages();

  IRF_PDFViewerLayout* GetLayout() const { return layout.get(); }
  vl_dib* GetViewBitmap() const { return viewBitmap.get(); }
  // The last finished view; taken from the view bitmap on first ask.
  vl_dib* GetSnapshot() {
    TakeSnapshot();
    return snapshot.get();
  }
  int GetPageCount() const { return pageCount; }
  // A layout scrolled by (dx, dy) pixels: the next Render keeps the
  // snapshot, moved with the content.
  void OnScrolled(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    snapshotX -= dx;
    snapshotY -= dy;
    keepSnapshot = true;
    dirty = true;
  }

  bool currentPageReported = false;
  std::unique_ptr<vl_dib> viewBitmap;
  std::unique_ptr<vl_render_device> viewDevice;
  pdf_render_options renderOptions;
  std::vector<std::unique_ptr<CRF_PageRenderer>> pages;
  int pageCount = 0;
  vl_rect viewport;
  int currentPage = 0;
  bool largeDocShortcut = false;
  int largeDocThreshold = 0;
  bool dirty = false;
  int pendingPages = 0;
  bool keepSnapshot = false;
  bool dropSnapshot = false;
  std::unique_ptr<vl_dib> snapshot;
  std::unique_ptr<vl_dib> spareSnapshot;  // a dropped snapshot's buffer, reused
  // A finished render leaves its view as the snapshot to be: copied only
  // when asked for, and handed over without a copy when the next paint
  // scrolls, so a jump to another page copies nothing.
  bool snapshotPending = false;
  void TakeSnapshot();
  int snapshotX = 0;
  int snapshotY = 0;
  CRF_PDFViewerOptions options;
  IRF_PDFViewerContentProvider* provider = nullptr;  // not owned
  IRF_PDFViewerEventHandler* eventHandler = nullptr;  // not owned
  int resolutionX = 96;
  int resolutionY = 96;
  std::unique_ptr<vl_dib> checkerTile;
  CRF_PDFViewerPause pause;

 private:
  std::unique_ptr<IRF_PDFViewerLayout> layout;
};
