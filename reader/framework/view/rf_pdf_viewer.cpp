/*
 * Draws the visible pages into the viewport bitmap in time-limited steps. A full pass starts in
 * Render: it settles which old picture can be kept, has the layout place the pages, cuts the
 * uncovered part of the visible pages into tiles and runs the first step through ContinueRender.
 * The caller repeats ContinueRender while it answers 1. Page renderers reach back into their
 * viewer for the viewport, the snapshot with its offset and the count of pending pages, so those
 * must be settled before StartRender runs. Finished pixels go from a tile's bitmap to the view
 * bitmap, which then becomes the next snapshot.
 */
#include "reader/framework/view/rf_pdf_viewer.h"

#include <ctime>

#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_image_render.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/framework/view/rf_pdf_viewer_panel_layout.h"

uint32_t RF_GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // The pause subtracts two of these values unsigned, so a span across the wrap still comes out
  // right: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
  return static_cast<uint32_t>(ms);
}

namespace {

bool Meets(const vl_rect& a, const vl_rect& b) {
  vl_rect common = a;
  common.intersect(b);
  return !common.is_empty();
}

// 0x00BBGGRR colour reference as opaque ARGB.
uint32_t OpaqueArgb(uint32_t colorRef) {
  // Red sits in the low byte of the reference but in the third byte of ARGB: 0x000000FF becomes
  // 0xFFFF0000.
  const uint32_t r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A 32-bit bitmap with a device over it; false when either cannot be made.
bool MakeBitmapDevice(int width, int height, std::unique_ptr<vl_dib>& bitmap,
                      std::unique_ptr<vl_render_device>& device) {
  bitmap = std::make_unique<vl_dib>();
  device = std::make_unique<vl_render_device>();
  // The product is taken in 64 bits so that it cannot overflow, and the limit keeps the pixel
  // data, at four bytes each, within INT32_MAX. Both out pointers are already set when this
  // answers false.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (INT32_MAX / 4)) return false;
  if (!bitmap->create(width, height, VL_DIB_ARGB)) return false;
  return device->attach(bitmap.get(), 0, 0, nullptr, false);
}

}  // namespace

// ---- tiles

CRF_RenderTile::~CRF_RenderTile() {
  // Stopping restores the device state the job saved.
  if (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.stop();
}

// ---- page renderer

CRF_PageRenderer::CRF_PageRenderer(CRF_PDFViewer* owner, int index) : pageIndex(index), viewer(owner) {}

CRF_PageRenderer::~CRF_PageRenderer() {
  ClearTiles();
  // The pages outlive their viewers; the content stays for the next holder
  // or the document's close.
  if (holdsContent && page) --page->content_holds;
}

void CRF_PageRenderer::HoldContent() {
  // A renderer counts once however many passes find its page visible; the flag also tells the
  // destructor whether there is a hold to give back.
  if (holdsContent || !Page()) return;
  ++page->content_holds;
  holdsContent = true;
}

void CRF_PageRenderer::ReleaseContent() {
  if (!holdsContent) return;
  holdsContent = false;
  // The annotation list refers to appearance forms parsed with the page.
  annotList.reset();
  ClearTiles();
  status = 0;
  // Another viewer of the same page may still draw from the parsed content, so nothing is released
  // while holds remain.
  if (!page || --page->content_holds > 0) return;
  if (viewer->provider && viewer->provider->KeepPageCache(pageIndex)) return;
  if (page->parse_state == 0) return;
  if (page->render_cache) page->render_cache->clear();
  page->release_content();
}

pdf_page* CRF_PageRenderer::Page() {
  // The page is asked for on first need and then remembered; while the provider answers null, the
  // next call asks again.
  if (!page && viewer->provider) page = viewer->provider->GetPageOfView(pageIndex);
  return page;
}

// A size from the provider is taken as given. Otherwise the page dictionary is loaded into a
// temporary page and its size multiplied by UserUnit, 1 when absent: 612 x 792 with a unit of 2
// gives 1224 x 1584. Without a provider, document or dictionary the size is 0 x 0.
void CRF_PageRenderer::UpdatePageSize() {
  float w = 0, h = 0;
  IRF_PDFViewerContentProvider* provider = viewer->provider;
  if (!provider || !provider->GetPageSize(pageIndex, w, h)) {
    w = h = 0;
    pdf_document* doc = provider ? provider->GetDocument() : nullptr;
    pdf_object_dictionary* dict = doc ? doc->get_page(pageIndex) : nullptr;
    if (dict) {
      pdf_page temporary;
      temporary.load(doc, dict);
      pdf_object* unit = temporary.get_page_attr("UserUnit");
      const float userUnit = unit ? pdf_object::get_number(unit) : 1.0f;
      w = temporary.width * userUnit;
      h = temporary.height * userUnit;
    }
  }
  width = w < 0 ? 0 : w;
  height = h < 0 ? 0 : h;
}

void CRF_PageRenderer::ComputePixelSize() {
  const int rotation = viewer->options.rotation;
  const bool turned = rotation == 1 || rotation == 3;
  // A quarter turn swaps the sides, and each resolution stays with its own side of the page. At 96
  // dpi, 612 x 792 points give 816 x 1056 pixels, or 1056 x 816 when turned. Fractions are cut
  // off.
  const int h = turned ? static_cast<int>(viewer->resolutionX * width / 72) : static_cast<int>(viewer->resolutionY * height / 72);
  const int w = turned ? static_cast<int>(viewer->resolutionY * height / 72) : static_cast<int>(viewer->resolutionX * width / 72);
  pixelHeight = h < 0 ? 0 : h;
  pixelWidth = w < 0 ? 0 : w;
}

void CRF_PageRenderer::ClearTiles() {
  tiles.clear();
  spareTileBitmap.reset();
}

void CRF_PageRenderer::StartRender() {
  vl_rect visiblePart = rect;
  visiblePart.intersect(viewer->viewport);
  // The first tile's buffer serves the next pass's tile of the same size;
  // it outlives the tile, whose renderer may still restore its device.
  std::unique_ptr<vl_dib> spare = tiles.empty() ? nullptr : std::move(tiles[0]->bitmap);
  ClearTiles();
  // ClearTiles also drops the spare, so the buffer can be handed back only after that call.
  spareTileBitmap = std::move(spare);
  status = 0;
  auto addTile = [this](const vl_rect& r) {
    if (r.is_empty()) return;
    auto tile = std::make_unique<CRF_RenderTile>();
    tile->rect = r;
    tiles.push_back(std::move(tile));
  };
  if (!viewer->snapshot) {
    addTile(visiblePart);
    return;
  }
  // The snapshot's place in layout coordinates; what it covers is not drawn again. When a viewport
  // of (0, 0, 800, 600) was reached by scrolling down 50, snapshotY is -50, the snapshot covers y
  // -50 to 550, and a page filling the viewport gets one tile for y 550 to 600.
  const vl_rect shot(viewer->viewport.left + viewer->snapshotX, viewer->viewport.top + viewer->snapshotY,
                     viewer->viewport.left + viewer->snapshotX + viewer->snapshot->width,
                     viewer->viewport.top + viewer->snapshotY + viewer->snapshot->height);
  vl_rect pieces[4];
  const int count = visiblePart.is_empty() ? 0 : visiblePart.subtract(shot, pieces);
  for (int i = 0; i < count; ++i) addTile(pieces[i]);
  // The snapshot already shows all of the visible part. The page is done at once, and the count
  // that Render raised just before this call is taken back, since ContinueRender skips pages with
  // status 2.
  if (tiles.empty()) {
    status = 2;
    --viewer->pendingPages;
  }
}

// Gives the tile its bitmap, background, context and job. True means that the job waits to be
// continued; on false RenderStep marks the tile as failed.
bool CRF_PageRenderer::StartTile(CRF_RenderTile& tile, int left, int top, int w, int h, int rotation,
                                 const pdf_render_options* options) {
  // Where the tile lies inside the page. The matrix below shifts the page back by this much, so
  // the tile's corner falls on pixel (0, 0) of its bitmap: a page at top -200 with a tile at top 0
  // has offsetY 200 and is drawn from y -200.
  const int offsetX = tile.rect.left - left, offsetY = tile.rect.top - top;
  if (spareTileBitmap && spareTileBitmap->width == tile.rect.width() &&
      spareTileBitmap->height == tile.rect.height()) {
    tile.bitmap = std::move(spareTileBitmap);
    tile.device = std::make_unique<vl_render_device>();
    if (!tile.device->attach(tile.bitmap.get(), 0, 0, nullptr, false)) return false;
  } else if (!MakeBitmapDevice(tile.rect.width(), tile.rect.height(), tile.bitmap, tile.device)) {
    return false;
  }
  // The first tile to get here has used the spare or found it the wrong size; either way later
  // tiles allocate their own.
  spareTileBitmap.reset();
  if (viewer->options.checkerBackground) {
    DrawCheckerboard(tile.device.get(), offsetX, offsetY);
  } else {
    const uint32_t back = viewer->options.paperColor && options ? options->back_color : 0xFFFFFF;
    tile.bitmap->clear(OpaqueArgb(back));
  }
  pdf_page* p = Page();
  if (!p) return false;
  tile.context = std::make_unique<pdf_render_context>(p);
  vl_matrix matrix;
  p->get_display_matrix(matrix, -offsetX, -offsetY, w, h, rotation);
  if (!tile.context->append_layer(p, &matrix)) return false;
  if (viewer->options.renderAnnots) {
    annotList = std::make_unique<pdf_annotlist>(p);
    annotList->display_annots(p, tile.context.get(), false, &matrix, true, options);
  }
  tile.renderer.start(tile.context.get(), tile.device.get(), options, false);
  return tile.renderer.state == pdf_progressive_renderer::state_to_be_continued;
}

int CRF_PageRenderer::RenderStep(vl_dib* viewBitmap, int left, int top, int w, int h, int rotation,
                                 const pdf_render_options* options) {
  // The tiles of this page share one budget, but each page arms its own, so a pass over three
  // pending pages can add up to 300 ms or more.
  pause.Arm(100);
  if (!Page()) {
    IRF_PDFViewerContentProvider* provider = viewer->provider;
    if (provider && provider->DrawPage(pageIndex, viewer->viewDevice.get())) return 2;
    // A page that cannot be loaded must not keep the paint loop waiting.
    return 2;
  }
  const vl_rect& vp = viewer->viewport;
  // Runs after a step whether or not the tile is finished, so the view shows partial progress.
  // Tiles use layout coordinates while the view bitmap starts at the viewport's corner, hence the
  // subtraction.
  auto copyOut = [&](CRF_RenderTile& tile) {
    if (!viewBitmap || !tile.bitmap || !tile.bitmap->get_buffer()) return;
    (void)viewBitmap->transfer_bitmap(tile.rect.left - vp.left, tile.rect.top - vp.top, tile.rect.width(),
                                      tile.rect.height(), tile.bitmap.get(), 0, 0);
  };
  for (auto& tilePtr : tiles) {
    CRF_RenderTile& tile = *tilePtr;
    switch (tile.renderer.state) {
      case pdf_progressive_renderer::state_ready:
        if (!StartTile(tile, left, top, w, h, rotation, options)) {
          // In later steps a failed tile falls into the default branch, so it is not started
          // again.
          tile.renderer.state = pdf_progressive_renderer::state_failed;
          break;
        }
        tile.renderer.continue_render(&pause);
        copyOut(tile);
        break;
      case pdf_progressive_renderer::state_to_be_continued:
        tile.renderer.continue_render(&pause);
        copyOut(tile);
        break;
      default:
        break;
    }
  }
  int result = 2;
  for (auto& tile : tiles) {
    const int32_t state = tile->renderer.state;
    if (state == pdf_progressive_renderer::state_done) continue;
    result = state == pdf_progressive_renderer::state_failed ? 3 : 1;
  }
  return result;
}

void CRF_PageRenderer::DrawCheckerboard(vl_render_device* device, int offsetX, int offsetY) {
  // The pattern must continue across tiles of one page, so it is shifted by the tile's offset.
  // With offsetX 23 the first column starts at -3; the loops run 10 pixels past the device so that
  // this shift leaves no gap at the right and bottom.
  vl_dib* tile = viewer->GetCheckerTile();
  if (!device || !tile) return;
  // C remainder: the sign follows the dividend, which anchors the pattern at
  // the page's top-left.
  for (int y = 0; y < device->height + 10; y += 10)
    for (int x = 0; x < device->width + 10; x += 10)
      device->set_dibits(tile, x - offsetX % 10, y - offsetY % 10);
}

bool CRF_PageRenderer::FindContentBox(vl_rect& box, float& pageX, float& pageY) {
  // A failed search is remembered as well and not repeated until contentComputed is cleared, which
  // happens when page sizes or options are set. The outputs are meaningful only when the answer is
  // true.
  if (contentComputed) {
    box = contentBox;
    pageX = contentX;
    pageY = contentY;
    return contentFound;
  }
  contentComputed = true;
  contentFound = false;
  pdf_page* p = Page();
  std::unique_ptr<vl_dib> bitmap;
  std::unique_ptr<vl_render_device> device;
  if (!p || !MakeBitmapDevice(pixelWidth, pixelHeight, bitmap, device)) return false;
  bitmap->clear(0xFFFFFFFF);
  if (p->parse_state == 0) p->parse_content();
  vl_matrix matrix;
  p->get_display_matrix(matrix, 0, 0, pixelWidth, pixelHeight, viewer->options.rotation);
  pdf_render_context context(p);
  if (!context.append_layer(p, &matrix)) return false;
  pdf_annotlist annots(p);
  annots.display_annots(p, &context, false, &matrix, true, &viewer->renderOptions);
  context.render(device.get(), nullptr, &viewer->renderOptions, nullptr);
  // The start values lie beyond any pixel. If no content is found, right stays below left, which
  // is the test for an empty page after the loops.
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int y = 0; y < pixelHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap->get_scanline(y));
    for (int x = 0; x < pixelWidth; ++x) {
      // Alpha is left out of the comparison, and anything painted pure white counts as empty
      // paper.
      if ((row[x] & 0xFFFFFF) == 0xFFFFFF) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < left) return false;
  // The box holds the content pixels (right and bottom exclusive), widened.
  contentBox = vl_rect(left - 2, top - 2, right + 1 + 2, bottom + 1 + 2);
  // The widened box is not clamped: content in pixel column 0 gives a left edge of -2, so this
  // corner may lie outside the page. The inverse matrix turns it into page points.
  float x = static_cast<float>(contentBox.left), y = static_cast<float>(contentBox.top);
  matrix.get_inverse().transform_point(x, y);
  contentX = x;
  contentY = y;
  contentFound = true;
  box = contentBox;
  pageX = contentX;
  pageY = contentY;
  return true;
}

// ---- viewer

CRF_PDFViewer::CRF_PDFViewer(IRF_PDFViewerContentProvider* contentProvider, int layoutKind, bool shortcut,
                             int threshold)
    : largeDocShortcut(shortcut), largeDocThreshold(threshold), provider(contentProvider) {
  pdf_document* doc = provider ? provider->GetDocument() : nullptr;
  pageCount = doc ? doc->get_page_count() : 0;
  renderOptions.back_color = 0xFFFFFF;
  // The layout receives the address of the options member, which SetOptions overwrites in place,
  // so that address stays valid as long as the viewer lives.
  if (layoutKind == 0)
    layout = std::make_unique<CRF_PDFViewerLayout>(this, &options, doc, pageCount);
  else if (layoutKind == 1)
    layout = std::make_unique<CRF_PDFViewerPanelLayout>(this, &options, doc, pageCount);
  InitPages();
}

CRF_PDFViewer::~CRF_PDFViewer() {
  viewBitmap.reset();
  viewDevice.reset();
  snapshot.reset();
  spareSnapshot.reset();
  checkerTile.reset();
  layout.reset();
  ClearPages();
}

// Destroying the renderers gives back their content holds. Renderers made afterwards by
// GetPageRenderer have size 0 until InitPages or UpdatePageSizes measures them.
void CRF_PDFViewer::ClearPages() { pages.clear(); }

// Makes the renderer on first request. The slots hold pointers, so a renderer keeps its address
// when the vector grows. Null comes back only for an index outside the document, which is why the
// page loops here use the result unchecked.
CRF_PageRenderer* CRF_PDFViewer::GetPageRenderer(int index) {
  if (index < 0 || index >= pageCount) return nullptr;
  if (pages.size() < static_cast<size_t>(pageCount)) pages.resize(pageCount);
  auto& slot = pages[index];
  if (!slot) slot = std::make_unique<CRF_PageRenderer>(this, index);
  return slot.get();
}

void CRF_PDFViewer::InitPages() {
  // For a long document the other pages borrow the size of page 0, which the loop measures first,
  // instead of being looked up one by one. A count equal to the threshold already qualifies.
  // UpdatePageSizes measures all pages without this shortcut.
  const bool shortcut = largeDocShortcut && pageCount >= largeDocThreshold;
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    if (shortcut && i != 0) {
      CRF_PageRenderer* first = GetPageRenderer(0);
      renderer->width = first->width;
      renderer->height = first->height;
    } else {
      renderer->UpdatePageSize();
    }
    renderer->contentComputed = false;
    renderer->ComputePixelSize();
  }
}

void CRF_PDFViewer::UpdatePageSizes() {
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    renderer->UpdatePageSize();
    renderer->contentComputed = false;
    renderer->ComputePixelSize();
  }
}

void CRF_PDFViewer::SetOptions(const CRF_PDFViewerOptions& newOptions) {
  options = newOptions;
  // The facing flag follows from the page layout, so a value set by the caller is overwritten.
  options.facing = options.pageLayout == 2 || options.pageLayout == 3;
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    // Rotation changes both the pixel size and the matrix used for the content search, so the
    // remembered box no longer fits. The point sizes do not depend on the options and are kept.
    renderer->contentComputed = false;
    renderer->ComputePixelSize();
  }
}

vl_dib* CRF_PDFViewer::GetCheckerTile() {
  if (!checkerTile) {
    auto tile = std::make_unique<vl_dib>();
    if (!tile->create(10, 10, VL_DIB_ARGB)) return nullptr;
    for (int y = 0; y < 10; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(tile->get_scanline(y));
      // Quadrants of 5 x 5 pixels: the top-left and bottom-right ones are light, the other two
      // grey, so repeated tiles join into a checkerboard.
      for (int x = 0; x < 10; ++x) row[x] = ((x < 5) == (y < 5)) ? 0xFFFCFCFCu : 0xFFCCCCCCu;
    }
    checkerTile = std::move(tile);
  }
  return checkerTile.get();
}

void CRF_PDFViewer::UpdateVisibility() {
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    // Hidden pages get their rectangle too, because Render compares it with the window of kept
    // content. The handler is told about all pages on every call, not just about changes.
    if (layout) layout->GetPageRect(renderer->rect, i);
    renderer->visible = Meets(renderer->rect, viewport);
    if (eventHandler) eventHandler->OnPageVisibilityChanged(renderer, renderer->visible);
  }
}

void CRF_PDFViewer::TakeSnapshot() {
  if (!snapshotPending) return;
  // Cleared before the copy, so a failed copy is not tried again. There is then no snapshot, and
  // the next Render draws everything.
  snapshotPending = false;
  if (!viewBitmap) return;
  std::unique_ptr<vl_dib> copy = std::move(spareSnapshot);
  if (!copy || copy->width != viewBitmap->width || copy->height != viewBitmap->height) {
    copy = std::make_unique<vl_dib>();
    if (!copy->create(viewBitmap->width, viewBitmap->height, VL_DIB_ARGB)) return;
  }
  if (copy->transfer_bitmap(0, 0, viewBitmap->width, viewBitmap->height, viewBitmap.get(), 0, 0))
    snapshot = std::move(copy);
}

void CRF_PDFViewer::Render() {
  // An empty viewport leaves before any flag is touched, so a scroll already noted still counts
  // for the next call.
  if (viewport.left >= viewport.right || viewport.top >= viewport.bottom) return;
  // The old picture is usable only if a scroll was noted, nobody asked to drop it, and there is a
  // finished one, either stored or still in the view bitmap.
  const bool keep = keepSnapshot && !dropSnapshot && (snapshot || snapshotPending);
  if (keep && snapshotPending && viewBitmap) {
    // The finished view becomes the snapshot as it is; the spare buffer
    // becomes the view.
    snapshotPending = false;
    std::unique_ptr<vl_dib> finished = std::move(viewBitmap);
    viewBitmap = std::move(spareSnapshot);
    snapshot = std::move(finished);
  }
  // From here on the view bitmap is overwritten and can no longer pass for a finished picture.
  snapshotPending = false;
  // A view bitmap of the same size is made anew in place: the pixels are
  // reset, the buffer is kept.
  if (!viewBitmap || viewBitmap->width != viewport.width() || viewBitmap->height != viewport.height()) {
    viewBitmap.reset();
    auto bitmap = std::make_unique<vl_dib>();
    if (!bitmap->create(viewport.width(), viewport.height(), VL_DIB_ARGB)) return;
    viewBitmap = std::move(bitmap);
  }
  viewBitmap->clear(0xFFFFFFFF);
  viewDevice = std::make_unique<vl_render_device>();
  if (!viewDevice->attach(viewBitmap.get(), 0, 0, nullptr, false)) return;
  if (eventHandler) eventHandler->OnBitmapCreated(viewBitmap.get());
  if (!keep) {
    // StartRender leaves out whatever the snapshot covers, so the snapshot must be gone before the
    // page loop for a full redraw. Its buffer is kept as the spare.
    if (snapshot) spareSnapshot = std::move(snapshot);
    snapshotX = snapshotY = 0;
  }
  // Both requests hold for one pass; another scroll must be noted to keep the snapshot again.
  keepSnapshot = dropSnapshot = false;
  pendingPages = 0;
  UpdateVisibility();
  currentPageReported = false;
  bool firstVisible = true;
  const int32_t screens = options.keptScreens < 0 ? 0 : options.keptScreens;
  // With 2 kept screens a viewport of (0, 0, 800, 600) gives the window (-1600, -1200, 2400,
  // 1800).
  const vl_rect window(viewport.left - screens * viewport.width(), viewport.top - screens * viewport.height(),
                       viewport.right + screens * viewport.width(), viewport.bottom + screens * viewport.height());
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    // Hidden pages inside the window are neither held nor released. They keep what they have, so
    // scrolling back a little does not parse them again.
    if (renderer->visible) renderer->HoldContent();
    else if (!Meets(renderer->rect, window)) renderer->ReleaseContent();
    if (renderer->visible) {
      if (firstVisible && layout) layout->SetFirstVisiblePage(i);
      firstVisible = false;
      // The first page in index order that the layout accepts as current is reported; later ones
      // are passed over.
      if (layout && layout->IsCurrentPage(i) && !currentPageReported) {
        layout->SetCurrentPage(i);
        currentPage = i;
        if (eventHandler) eventHandler->OnCurrentPageChanged(renderer);
        currentPageReported = true;
      }
      // Raised before StartRender, which lowers it again when the snapshot covers the page.
      ++pendingPages;
      renderer->StartRender();
    } else {
      // A page that left the view loses its partial tiles and starts over when it is next shown.
      renderer->ClearTiles();
      renderer->status = 0;
      if (renderer->page && renderer->page->render_cache && provider && !provider->KeepPageCache(i))
        renderer->page->render_cache->clear();
    }
  }
  if (eventHandler) eventHandler->OnPagesUpdated();
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    // The frame reaches 1 pixel beyond the page at the left and top and 3 at the right and bottom,
    // so it can show while the page itself does not: a page ending at y 598 above a viewport
    // starting at 600 has a frame down to 601.
    const vl_rect frame(renderer->rect.left - 1, renderer->rect.top - 1, renderer->rect.right + 3,
                        renderer->rect.bottom + 3);
    if (Meets(frame, viewport) && eventHandler) eventHandler->OnDrawPageFrame(viewBitmap.get(), renderer);
  }
  // Laid over the frames and before the new tiles. If a pass is interrupted by another scroll, the
  // older snapshot stays in use and its offsets add up: down 50 and then 30 puts it at y -80.
  if (snapshot)
    (void)viewBitmap->transfer_bitmap(snapshotX, snapshotY, snapshot->width, snapshot->height, snapshot.get(), 0, 0);
  ContinueRender();
}

// Gives each unfinished visible page one step. The answer 1 asks for another call; 0 means the
// pass is complete, and calling again after that would repeat the closing work, including
// OnRenderDone.
int CRF_PDFViewer::ContinueRender() {
  if (eventHandler) eventHandler->OnBeginDraw(viewBitmap.get());
  for (int i = 0; i < pageCount; ++i) {
    CRF_PageRenderer* renderer = GetPageRenderer(i);
    // A failed page counts as finished: it cannot get any further.
    if (!renderer->visible || renderer->status == 2 || renderer->status == 3) continue;
    if (provider) provider->PreparePage(i);
    renderer->status = renderer->RenderStep(viewBitmap.get(), renderer->rect.left, renderer->rect.top,
                                            renderer->rect.width(), renderer->rect.height(), options.rotation,
                                            &renderOptions);
    // Counted down once per page, since a status of 2 or 3 makes later calls skip it.
    if (renderer->status == 2 || renderer->status == 3) --pendingPages;
  }
  if (eventHandler) eventHandler->OnEndDraw(viewBitmap.get());
  if (pendingPages > 0) return 1;
  // The finished view is the snapshot from now on; the old one's buffer is
  // kept for reuse.
  if (snapshot) spareSnapshot = std::move(snapshot);
  // Only a mark is set here; the pixels stay in the view bitmap until TakeSnapshot copies them or
  // Render moves the whole bitmap. The offsets return to 0 because the new picture matches the
  // current viewport.
  snapshotPending = viewBitmap != nullptr;
  snapshotX = snapshotY = 0;
  if (eventHandler) eventHandler->OnRenderDone();
  return 0;
}
