/*
 * Runs one in-place editing session per handler: BeginEdit builds an editor window over an
 * annotation, pointer and key events go to that window while it is open, and CommitEdit or
 * CancelEdit closes it. Pointer events arrive in device coordinates, are turned into page space
 * for the check against the content, and then into the text frame for the window. The editor and
 * the observed annotation are set and cleared together; GetEditor gives null once the annotation
 * has died, so the input methods start from it.
 */
#include "reader/modules/FreeText/ft_edit_handler.h"

#include "engine/base/pdf_datetime.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/FreeText/ft_model.h"

namespace {

constexpr uint32_t kEscape = 0x1000000;
constexpr uint32_t kControl = 2;

// Maps a device point back through the page matrix. When the determinant is zero the default
// matrix is used, so no inverse is taken of a singular one.
vl_float_point PagePoint(CRF_PageView* pageView, int x, int y) {
  vl_float_point p{static_cast<float>(x), static_cast<float>(y)};
  const vl_matrix m = pageView->GetPageMatrix();
  const vl_matrix inverse = m.a * m.d - m.b * m.c == 0 ? vl_matrix() : m.get_inverse();
  inverse.transform_point(p.x, p.y);
  return p;
}

// The edges do not count: with left 10 and right 20, x = 10 and x = 20 both miss. Page space has y
// upward, so top is the larger value.
bool StrictlyInside(const vl_float_rect& r, const vl_float_point& p) {
  return p.x > r.left && p.x < r.right && p.y > r.bottom && p.y < r.top;
}

}  // namespace

CFT_BaseAnnotHandler::~CFT_BaseAnnotHandler() {
  editor.reset();
  editAnnot.Reset();
}

void CFT_BaseAnnotHandler::RepaintEditorView() {
  CRF_PageView* pageView = editor ? editor->GetPageView() : nullptr;
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (view) view->Invalidate(nullptr);
}

void CFT_BaseAnnotHandler::OnContentChanged(CPDW_Edit*, const vl_float_rect&) { RepaintEditorView(); }

// Drops an open session without writing, so a caller that wants its text must end it first. A
// failed build leaves no session at all, while null arguments leave the earlier one as it was.
bool CFT_BaseAnnotHandler::BeginEdit(CRF_PageView* pageView, CRF_Annot* annot, int, bool visible) {
  if (!pageView || !annot) return false;
  CancelEdit();
  auto opened = std::make_unique<CFT_Edit>(pageView, annot);
  if (!opened->Build(true) || !opened->GetWindow()) return false;
  editor = std::move(opened);
  editAnnot.Reset(annot);
  CPDW_Edit* window = editor->GetWindow();
  window->SetVisible(visible);
  // After the text is set, so the initial text raises no notification.
  window->SetEditNotify(this);
  window->SetFocus();
  return true;
}

// GetEditor is also null when the editor outlived its annotation; there is nothing to write to
// then, and CancelEdit just frees the editor.
void CFT_BaseAnnotHandler::EndEdit(CRF_Document* document) {
  CFT_Edit* open = GetEditor();
  if (!open) {
    CancelEdit();
    return;
  }
  CommitEdit(open->GetPageView(), open->GetAnnot(), document ? document : open->GetAnnot()->GetDocument());
}

void CFT_BaseAnnotHandler::CommitEdit(CRF_PageView* pageView, CRF_Annot* annot, CRF_Document* document) {
  CFT_Edit* open = GetEditor();
  if (!open || open->GetAnnot() != annot) return;
  CPDW_Edit* window = open->GetWindow();
  window->KillFocus();
  const vl_widestring text = window->GetText();
  vl_widestring contents;
  annot->GetContents(contents);
  // The editor goes first: a repaint during the regeneration finds none.
  std::unique_ptr<CFT_Edit> closing = std::move(editor);
  editAnnot.Reset();
  closing->GetWindow()->SetEditNotify(nullptr);
  // Unchanged text still gets a fresh appearance, but the modified date and the document's
  // modified mark stay as they were.
  if (!(text == contents)) {
    annot->SetContents(text);
    pdf_datetime now;
    now.set_now();
    annot->SetModifiedDate(now);
    FT_GenerateAppearance(annot, true);
    if (document) document->SetModified();
  } else {
    FT_GenerateAppearance(annot, true);
  }
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view && document) view = document->GetDocView();
  if (view) view->Invalidate(nullptr);
  closing.reset();
}

void CFT_BaseAnnotHandler::CancelEdit() {
  if (editor && editor->GetWindow()) {
    editor->GetWindow()->SetEditNotify(nullptr);
    // The focus is taken away only while the annotation lives, and after the notification is
    // detached, so nothing reaches OnContentChanged during the teardown.
    if (editAnnot.Get()) editor->GetWindow()->KillFocus();
  }
  editor.reset();
  editAnnot.Reset();
}

// Without a matching editor a release counts as handled and a press does not. Presses must hit the
// content; releases are not checked, so a selection dragged out of the text still gets its end.
bool CFT_BaseAnnotHandler::ForwardButton(button kind, CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags,
                                         int x, int y) {
  const bool up = kind == button::lup || kind == button::rup;
  CFT_Edit* open = GetEditor();
  if (!open || !pageView || open->GetPageView() != pageView || open->GetAnnot() != annot) return up;
  vl_float_point p = PagePoint(pageView, x, y);
  if ((kind == button::ldown || kind == button::ldbl || kind == button::rdown || kind == button::rdbl) &&
      !StrictlyInside(open->GetContentRect(), p))
    return false;
  // From here p is in the text frame; the content check above needs it in page space.
  open->GetInverseTextMatrix().transform_point(p.x, p.y);
  CPDW_Edit* window = open->GetWindow();
  switch (kind) {
    case button::ldown: return window->OnLButtonDown(p, flags);
    case button::lup: return window->OnLButtonUp(p, flags);
    case button::ldbl: return window->OnLButtonDblClk(p, flags);
    case button::rdown:
      window->OnRButtonDown(p, flags);
      return true;
    case button::rup: return window->OnRButtonUp(p, flags);
    case button::rdbl: return window->OnRButtonDblClk(p, flags);
  }
  return false;
}

bool CFT_BaseAnnotHandler::OnEditLButtonDown(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::ldown, v, a, f, x, y);
}
bool CFT_BaseAnnotHandler::OnEditLButtonUp(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::lup, v, a, f, x, y);
}
bool CFT_BaseAnnotHandler::OnEditLButtonDblClk(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::ldbl, v, a, f, x, y);
}
bool CFT_BaseAnnotHandler::OnEditRButtonDown(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::rdown, v, a, f, x, y);
}
bool CFT_BaseAnnotHandler::OnEditRButtonUp(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::rup, v, a, f, x, y);
}
bool CFT_BaseAnnotHandler::OnEditRButtonDblClk(CRF_PageView* v, CRF_Annot* a, uint32_t f, int x, int y) {
  return ForwardButton(button::rdbl, v, a, f, x, y);
}

bool CFT_BaseAnnotHandler::OnEditMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  CFT_Edit* open = GetEditor();
  if (!open || !pageView || open->GetPageView() != pageView || open->GetAnnot() != annot) return false;
  const vl_float_point p = PagePoint(pageView, x, y);
  // While the window holds the mouse capture, moves outside the content pass too, so a drag
  // selection can go on beyond the edge.
  if (!open->GetWindow()->IsCaptureMouse() && !StrictlyInside(open->GetContentRect(), p)) return false;
  return open->OnMouseMove(p, flags);
}

bool CFT_BaseAnnotHandler::OnEditKeyDown(CRF_Annot*, uint32_t key, uint32_t flags) {
  CFT_Edit* open = GetEditor();
  return open ? open->GetWindow()->OnKeyDown(static_cast<int32_t>(key), flags) : false;
}

bool CFT_BaseAnnotHandler::OnEditChar(CRF_Annot*, uint32_t ch, uint32_t flags) {
  CFT_Edit* open = GetEditor();
  if (!open) return false;
  if (ch == kEscape || (ch == 10 && (flags & kControl))) {
    // Fetched before the focus changes: that call can destroy the editor behind open, so open is
    // not used after it and GetEditor is asked again.
    CRF_Document* document = open->GetAnnot()->GetDocument();
    // Taking the focus away commits through the handler's kill focus; an
    // annotation the document never focused is committed here.
    if (document) document->SetFocusAnnot(nullptr);
    if (GetEditor()) EndEdit(document);
    return true;
  }
  return open->GetWindow()->OnChar(static_cast<int32_t>(ch), flags);
}
