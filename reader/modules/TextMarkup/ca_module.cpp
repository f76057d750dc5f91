/*
 * Lets the user mark text by dragging over it, and shows, selects and deletes the resulting
 * annotations. The module enters a factory for each tool and each subtype in the reader's tables.
 * A tool keeps the characters where the drag began and where it is now, and derives from them a
 * range of characters for each page. The release turns these ranges into quadrilaterals and
 * annotations, or places a caret at the last character; "tool_replace" does both and groups the
 * two. The handler works on the head of a group, so that grouped annotations are selected and
 * deleted together.
 */
#include "reader/modules/TextMarkup/ca_module.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_path_data.h"
#include "engine/font/pdf_font.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/pdf_pageobject.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/modules/TextMarkup/ca_annot.h"

namespace {

// One row for each tool: the name it is registered under, the subtype it creates and the subject
// text before translation. Subtypes may repeat, as "tool_replace" also makes a "StrikeOut".
struct ToolInfo {
  const char* tool;
  const char* subtype;
  const char* subject;
};

// "Strikeout" with a lower-case "o", against the subtype "StrikeOut".
constexpr ToolInfo kTools[] = {
    {"tool_underline", "Underline", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Underline")},
    {"tool_highlight", "Highlight", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Highlight")},
    {"tool_squiggly", "Squiggly", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Squiggly")},
    {"tool_strikeout", "StrikeOut", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Strikeout")},
    {"tool_caret", "Caret", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Caret")},
    {"tool_replace", "StrikeOut", QT_TRANSLATE_NOOP("CCA_ToolHandler", "Strikeout")},
};
// The position is the Index of MakeHandler, so the order has to match kHandlerFactories.
constexpr const char* kSubtypes[] = {"Underline", "Highlight", "Squiggly", "StrikeOut", "Caret"};

constexpr int kArrowCursor = 0;
constexpr int kIBeamCursor = 4;
// Pages are at most 14,400 units wide; a million is far off any page.
constexpr float kMaxCoordinate = 1e6f;

const ToolInfo* InfoOf(const std::string& tool) {
  for (const ToolInfo& info : kTools)
    if (tool == info.tool) return &info;
  return nullptr;
}

// The factories receive only the document, so the module is looked up by name through its reader.
// The result is null without a reader, or when the entry is missing or of another class.
CCA_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CCA_Module*>(reader->modules.value(QByteArray(CA_MODULE_NAME), nullptr)) : nullptr;
}

// The tables hold plain function pointers, which carry no data, so the row number is built into
// the function: MakeTool<2> makes "tool_squiggly".
template <int Index>
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CCA_Module* module = FindModule(document);
  return module ? new CCA_ToolHandler(module->GetReader(), module, kTools[Index].tool) : nullptr;
}

template <int Index>
IRF_AnnotHandler* MakeHandler(CRF_Document* document) {
  CCA_Module* module = FindModule(document);
  return module ? new CCA_AnnotHandler(module, kSubtypes[Index]) : nullptr;
}

// Entry i belongs to row i of kTools. A new tool needs both a row and a factory at the same
// position, since the constructor and destructor walk the two tables together.
constexpr RF_ToolFactory kToolFactories[] = {MakeTool<0>, MakeTool<1>, MakeTool<2>,
                                             MakeTool<3>, MakeTool<4>, MakeTool<5>};
constexpr RF_AnnotHandlerFactory kHandlerFactories[] = {MakeHandler<0>, MakeHandler<1>, MakeHandler<2>,
                                                        MakeHandler<3>, MakeHandler<4>};

vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// The context must be the one given to QT_TRANSLATE_NOOP in kTools, or no translation is found.
QString Translated(const char* text) { return QCoreApplication::translate("CCA_ToolHandler", text); }

CRF_Document* DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

// Goes from device to page coordinates through the inverse of the page matrix. The page view must
// not be null.
void PagePoint(CRF_PageView* pageView, int x, int y, float& px, float& py) {
  px = static_cast<float>(x);
  py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
}

// A page without text gives 0, so a range up to the last character ends at -1 and ComputeSelection
// adds nothing.
int CharCount(CRF_Document* document, int page) {
  CRF_TextPage* text = document ? CA_GetTextPage(document->GetPageAnnotList(page)) : nullptr;
  return text ? text->CountChars() : 0;
}

float Sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

float Clamp1(double v) { return static_cast<float>(std::clamp(v, -1.0, 1.0)); }

// Whole part of x * 10000, divided by 10000.
float CutToFourDecimals(double v) { return static_cast<float>(std::trunc(v * 10000) / 10000); }

void SetDates(CRF_Annot* annot) {
  pdf_datetime now;
  now.set_now();
  annot->SetCreationDate(now);
  annot->SetModifiedDate(now);
}

// Even-odd test of the polygon of four points in the given order.
bool InsidePolygon(const float (&xs)[4], const float (&ys)[4], float x, float y) {
  // Counts the sides that a ray from the point towards larger x crosses. In the square from (0, 0)
  // to (10, 10) the point (5, 5) meets only the right side, which is one crossing and so inside.
  int crossings = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // First end point: the larger y.
    float x1 = xs[i], y1 = ys[i], x2 = xs[j], y2 = ys[j];
    if (y2 > y1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const float dx = x2 - x1, dy = y2 - y1;
    // Two corners in the same place make no side.
    if (std::fabs(dx) < 0.0001f && std::fabs(dy) < 0.0001f) continue;
    if (y > y1 && y > y2) continue;
    if (y < y1 && y < y2) continue;
    if (x > x1 && x > x2) continue;
    if (std::fabs(dx) >= 0.0001f) {
      // The height of the side at the point's x tells on which side of a slanted edge the point
      // lies. Edges to its left are skipped.
      const float yi = y1 + (x - x1) * dy / dx;
      if (dx > 0 && y > yi) continue;
      if (dx < 0 && y < yi) continue;
    }
    // A corner belongs to two sides; leaving out the upper end keeps it from being counted twice.
    // It also drops level sides, so (5, 0) in the square counts as inside and (5, 10) does not.
    if (y == y1) continue;
    ++crossings;
  }
  return crossings % 2 == 1;
}

// The view must also be the document's own current one, so the frame is not drawn in another view
// of the same document.
bool HeadIsSelected(CRF_PageView* pageView, CRF_Annot* head) {
  CRF_Document* document = head ? head->GetDocument() : nullptr;
  return document && head->selected && document->GetCurrentAnnot() == head && pageView &&
         pageView->GetDocView() == document->GetDocView();
}

// Grows the path by one point; false means that the path could not be enlarged, and the outline is
// given up.
bool AppendDevicePoint(vl_path_data& path, CRF_PageView* pageView, float x, float y, int32_t flags) {
  int dx = 0, dy = 0;
  pageView->PageToDevicePoint(x, y, dx, dy);
  const int32_t at = path.point_count;
  if (!path.set_point_count(at + 1)) return false;
  path.points[at] = {static_cast<float>(dx), static_cast<float>(dy), flags};
  return true;
}

// The outline of each quadrilateral (P0 P1 P3 P2, closed), else of "Rect".
bool BuildOutline(vl_path_data& path, CRF_PageView* pageView, CRF_Annot* annot) {
  pdf_object_array* quads = pdf_object_dictionary::get_array(annot->GetAnnotDict(), "QuadPoints");
  if (!quads) {
    vl_float_rect rect;
    annot->GetRect(rect);
    const vl_rect box = pageView->PageToDeviceRect(rect);
    return path.append_rect(static_cast<float>(box.left), static_cast<float>(box.top),
                            static_cast<float>(box.right), static_cast<float>(box.bottom));
  }
  const int count = pdf_object_array::get_count(quads) / 8;
  for (int i = 0; i < count; ++i) {
    auto at = [quads, i](int k) { return pdf_object_array::get_number(quads, 8 * i + k); };
    // "QuadPoints" stores two pairs of corners, so the third and fourth change places to go round
    // the outline.
    const int order[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
      const int p = order[k];
      const int32_t flags = k == 0 ? VL_PT_MOVETO : VL_PT_LINETO;
      if (!AppendDevicePoint(path, pageView, at(2 * p), at(2 * p + 1), flags)) return false;
    }
    // Repeats the first corner with the close flag, so each quadrilateral takes five points.
    if (!AppendDevicePoint(path, pageView, at(0), at(1), VL_PT_LINETO | VL_PT_CLOSE)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- module

IRF_Module* CCA_Module::Create(CRF_Reader* reader) { return new CCA_Module(reader); }

// The reader's tables receive only functions, not the module itself. Without a reader nothing is
// registered.
CCA_Module::CCA_Module(CRF_Reader* owner) : reader(owner) {
  if (!reader) return;
  for (size_t i = 0; i < std::size(kTools); ++i) reader->toolFactories.insert(QByteArray(kTools[i].tool), kToolFactories[i]);
  for (size_t i = 0; i < std::size(kSubtypes); ++i)
    reader->annotHandlerFactories.insert(QByteArray(kSubtypes[i]), kHandlerFactories[i]);
}

// An entry is removed only while it still holds this module's factory, so one that has since been
// replaced stays in place.
CCA_Module::~CCA_Module() {
  if (!reader) return;
  for (size_t i = 0; i < std::size(kTools); ++i) {
    const QByteArray name(kTools[i].tool);
    if (reader->toolFactories.value(name, nullptr) == kToolFactories[i]) reader->toolFactories.remove(name);
  }
  for (size_t i = 0; i < std::size(kSubtypes); ++i) {
    const QByteArray name(kSubtypes[i]);
    if (reader->annotHandlerFactories.value(name, nullptr) == kHandlerFactories[i])
      reader->annotHandlerFactories.remove(name);
  }
}

void CCA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(CA_MODULE_NAME); }

// Builds the text model of a page on first use and keeps it in the list; later calls return the
// same object. Callers borrow it and must not delete it. Null means that there is no list or no
// page.
CRF_TextPage* CA_GetTextPage(CRF_PageAnnotList* list) {
  if (!list) return nullptr;
  if (list->textPage) return list->textPage;
  pdf_page* page = list->GetPage();
  if (!page) return nullptr;
  // The text model reads the page's objects, so the content has to be parsed before it is made.
  if (page->parse_state == 0) page->parse_content();
  // The list owns the model (it deletes it with the page).
  auto text = std::make_unique<CRF_TextPage>(page, 0);
  list->textPage = text.release();
  return list->textPage;
}

// Gives the run's a, b, c and d as parts between -1 and 1, cut to four decimals. The upright
// direction is written first and stays whenever the run has no usable matrix.
void CA_GetRunDirection(const pdf_pageobject_text* run, float direction[4]) {
  direction[0] = 1;
  direction[1] = 0;
  direction[2] = 0;
  direction[3] = 1;
  const pdf_textstate_data* state = run ? run->text_state.get() : nullptr;
  if (!state) return;
  // The text state keeps a, c, b, d.
  double a = state->matrix[0], b = state->matrix[2], c = state->matrix[1], d = state->matrix[3];
  const double size = state->font_size;
  // Parts beyond 1 mean that the matrix also carries a scale, which is divided out. With a and d
  // of 12 and a font size of 1 the divisor is 12 and the result is 1, 0, 0, 1.
  if (std::fabs(a) > 1 || std::fabs(b) > 1 || std::fabs(c) > 1 || std::fabs(d) > 1) {
    const double divisor = std::fabs(std::sqrt(c * c + d * d) * size);
    // The negated test catches a NaN divisor as well as zero.
    if (!(divisor > 0) || !std::isfinite(divisor)) return;
    a /= divisor;
    b /= divisor;
    c /= divisor;
    d /= divisor;
  }
  // Rounding can leave a part just beyond 1; the square roots below and the
  // caret's arc sines need [-1, 1].
  a = Clamp1(a);
  b = Clamp1(b);
  c = Clamp1(c);
  d = Clamp1(d);
  pdf_font* font = state->font;
  // An upright vertical run, 1, 0, 0, 1, becomes 0, -1, 1, 0: its characters follow each other
  // down the page.
  if (font && font->get_type() == PDF_FONT_CID && font->is_vertical()) {
    // A turn by 270 degrees: cos(acos(a) + 3/2 pi) and its siblings.
    const double ta = std::sqrt(1 - a * a), tb = -std::sqrt(1 - b * b);
    const double tc = std::sqrt(1 - c * c), td = std::sqrt(1 - d * d);
    a = ta;
    b = tb;
    c = tc;
    d = td;
  }
  const double values[4] = {a, b, c, d};
  for (double v : values)
    if (!std::isfinite(v)) return;
  // Cut, not rounded: 0.70710678 becomes 0.7071.
  for (int i = 0; i < 4; ++i) direction[i] = CutToFourDecimals(values[i]);
}

// Gives the caret's rectangle for the box of one character, with separate sizes for text running
// up, down or level. For the level cases the rotation decides from which edge it is measured.
vl_float_rect CA_GetCaretRect(const float direction[4], vl_float_rect box, int rotation) {
  box.normalize();
  const double b = Clamp1(direction[1]), c = Clamp1(direction[2]);
  const double asb = std::asin(b), asc = std::asin(c);
  // The sine of 0.7953982 is about 0.714, so text counts as running down when b is at most -0.714
  // and c at least 0.714, and as running up with the signs exchanged. Anything between is treated
  // as level.
  const bool down = asb >= -2.3461945 && asb <= -0.7953982 && asc >= 0.7953982 && asc <= 2.3461945;
  const bool up = !down && asb >= 0.7953982 && asb <= 2.3461945 && asc >= -2.3461945 && asc <= -0.7953982;
  // Whole units serve only for the sizes; the positions keep the box's own fractions.
  const double w = std::trunc(box.right) - std::trunc(box.left);
  const double hh = std::trunc(box.top) - std::trunc(box.bottom);
  const double q = std::max(std::fabs(w), std::fabs(hh));
  const double h = std::fabs(hh);
  double left = box.left, right = box.right, bottom = box.bottom, top = box.top;
  // A box from x 100 to 110 and y 200 to 220 has q 20 and gives x 112.5 to 117.5 and y 194.9 to
  // 205.1.
  if (up) {
    return vl_float_rect(static_cast<float>(left + 0.625 * q), static_cast<float>(right + 0.375 * q),
                         static_cast<float>(bottom - 0.255 * q), static_cast<float>(bottom + 0.255 * q));
  }
  if (down) {
    return vl_float_rect(static_cast<float>(left - 0.375 * q), static_cast<float>(right - 0.625 * q),
                         static_cast<float>(bottom - 0.255 * q), static_cast<float>(bottom + 0.255 * q));
  }
  // A box without width would leave the caret only its right half, so the left edge moves out by
  // the same 0.275 h that is added on the right.
  if (box.right - box.left == 0) left = right - 0.275 * h;
  if (rotation == 180) {
    // Each branch computes the one edge from the old value of the other, so the two statements
    // cannot change places. For the box from y 200 to 220, h is 20 and this branch gives y 187.5
    // to 204.
    top = bottom - 0.625 * h + 0.825 * h;
    bottom = bottom - 0.625 * h;
  } else {
    // The same box gives y 191 to 207.5 here, again 0.825 h high.
    bottom = top - 0.625 * h - 0.825 * h;
    top = top - 0.625 * h;
  }
  return vl_float_rect(static_cast<float>(left), static_cast<float>(right + 0.275 * h), static_cast<float>(bottom),
                       static_cast<float>(top));
}

// ---------------------------------------------------------------- tools

CCA_ToolHandler::CCA_ToolHandler(CRF_Reader* owner, CCA_Module* markupModule, const char* name)
    : reader(owner), module(markupModule), toolName(name) {
  CRF_App* app = RF_GetApp();
  ReadDefaults(app ? app->GetPreferences() : nullptr);
  // Entered in the reader's list so that OnPreferencesChanged reaches the tool. The destructor
  // takes it out again, or the reader would call a tool that is gone.
  if (reader) reader->appEventHandlers.append(this);
}

CCA_ToolHandler::~CCA_ToolHandler() {
  selection.clear();
  if (reader) reader->UnregisterAppEventHandler(this);
}

// Only the highlight tool has preferences of its own; the others share the common colour and
// opacity. Without preferences the built-in values stand.
void CCA_ToolHandler::ReadDefaults(CRF_Preferences* preferences) {
  const bool highlight = toolName == "tool_highlight";
  // Packed 0x00BBGGRR: yellow for highlights, red for the rest.
  color = highlight ? 0x00FFFF : 0x0000FF;
  opacity = 1;
  if (!preferences) return;
  color = preferences->GetColor(highlight ? "app.annot.highlight.color" : "app.annot.common.color", color);
  opacity = preferences->GetFloat(highlight ? "app.annot.highlight.opacity" : "app.annot.common.opacity", 1.0f);
  // Has to come before the clamp, which lets NaN through.
  if (!std::isfinite(opacity)) opacity = 1;
  opacity = std::clamp(opacity, 0.0f, 1.0f);
}

void CCA_ToolHandler::OnPreferencesChanged(CRF_Preferences* preferences) { ReadDefaults(preferences); }

void CCA_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(toolName.c_str()); }

void CCA_ToolHandler::OnActivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(1);
  SetCursor(reader, kArrowCursor);
  dragView.Reset();
  dragging = false;
  anchor = current = CCA_CharInfo();
  anchorPage = currentPage = -1;
}

// Ends a drag without creating anything: OnLButtonUp ignores a release once dragging is false.
void CCA_ToolHandler::OnDeactivate() {
  selection.clear();
  dragging = false;
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(0);
}

void CCA_ToolHandler::Repaint(CRF_PageView* pageView) const {
  CRF_Document* document = DocumentOf(pageView);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Finds the character at a device point. With beside set, a point next to the text takes a
// neighbouring character, so a drag can start or end in a margin. On false the info is left
// untouched. The run in it is borrowed from the page.
bool CCA_ToolHandler::CharAt(CRF_PageView* pageView, int x, int y, CCA_CharInfo& info, bool beside) const {
  CRF_TextPage* text = pageView ? CA_GetTextPage(pageView->GetPageAnnotList()) : nullptr;
  if (!text) return false;
  float px = 0, py = 0;
  PagePoint(pageView, x, y, px, py);
  CRF_TextCaret caret;
  const bool hit = text->GetCaretAtPoint(px, py, caret) && caret.char_index >= 0;
  if (!hit && (!beside || !text->GetCaretBesidePoint(px, py, caret) || caret.char_index < 0)) return false;
  info.index = caret.char_index;
  info.leading = caret.leading;
  info.run = caret.text_object;
  vl_array<vl_float_rect> rects;
  info.box = caret.box;
  // The box of the character itself is preferred; the caret's box stands in when the range has no
  // rectangle.
  if (text->GetCharRangeRects(caret.char_index, 1, rects) > 0 && rects.get_size() > 0) info.box = rects[0];
  info.box.normalize();
  return true;
}

bool CCA_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !pageView->GetDocView()) return false;
  selection.clear();
  CCA_CharInfo info;
  // With no character at or beside the point no drag begins, but the press is still taken and
  // clears the old selection.
  if (CharAt(pageView, x, y, info, true)) {
    anchor = current = info;
    anchorPage = currentPage = pageView->GetPageIndex();
    dragging = true;
    dragView.Reset(pageView);
  }
  Repaint(pageView);
  return true;
}

bool CCA_ToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView) return true;
  CCA_CharInfo info;
  const bool overChar = CharAt(pageView, x, y, info, false);
  int cursor = overChar ? kIBeamCursor : kArrowCursor;
  auto entry = selection.find(pageView->GetPageIndex());
  CRF_TextPage* text = CA_GetTextPage(pageView->GetPageAnnotList());
  if (entry != selection.end() && text) {
    vl_array<vl_float_rect> rects;
    // Ranges include their last character, so the count is last minus first plus one.
    text->GetCharRangeRects(entry->second.first, entry->second.last - entry->second.first + 1, rects);
    for (int32_t i = 0; i < rects.get_size(); ++i) {
      const vl_rect box = pageView->PageToDeviceRect(rects[i]);
      // Over text that is already selected the arrow is shown instead of the text cursor.
      if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) cursor = kArrowCursor;
    }
  }
  SetCursor(reader, cursor);
  if (dragging) {
    dragView.Reset(pageView);
    // A character directly under the pointer is already in info; only a drag also looks beside the
    // point.
    if (overChar || CharAt(pageView, x, y, info, true)) {
      current = info;
      currentPage = pageView->GetPageIndex();
      ComputeSelection();
      Repaint(pageView);
    }
  }
  return true;
}

// A leading mark places an end before its character, otherwise it lies behind it. From 5 leading
// to 9 not leading the range is 5 to 9; from 5 not leading to 9 leading it is 6 to 8. Both
// directions of dragging give the same range.
void CCA_ToolHandler::ComputeSelection() {
  selection.clear();
  CRF_Document* document = DocumentOf(dragView.Get());
  if (!document || anchor.index < 0 || current.index < 0) return;
  auto add = [this](int page, int first, int last) {
    // Ends that meet between two characters leave nothing: from 5 not leading to 6 leading would
    // be 6 to 5.
    if (first >= 0 && first <= last) selection[page] = CRF_TextRange{first, last};
  };
  const int a = anchor.index, c = current.index;
  const bool fa = anchor.leading != 0, fc = current.leading != 0;
  const int pa = anchorPage, pc = currentPage;
  if (pa != pc) {
    // From the earlier page's character to the later page's one.
    const int firstPage = std::min(pa, pc), lastPage = std::max(pa, pc);
    const int startIndex = pa < pc ? a : c;
    const bool startLeading = pa < pc ? fa : fc;
    const int endIndex = pa < pc ? c : a;
    const bool endLeading = pa < pc ? fc : fa;
    // The first page is taken from the start to its last character, the pages between as a whole,
    // and the last page up to the end point.
    add(firstPage, startIndex + (startLeading ? 0 : 1), CharCount(document, firstPage) - 1);
    for (int page = firstPage + 1; page < lastPage; ++page) add(page, 0, CharCount(document, page) - 1);
    add(lastPage, 0, endIndex - (endLeading ? 1 : 0));
  } else if (a < c) {
    add(pa, a + (fa ? 0 : 1), c - (fc ? 1 : 0));
  } else if (c < a) {
    add(pa, c + (fc ? 0 : 1), a - (fa ? 1 : 0));
  } else if (fa != fc) {
    // Both ends are on one character but on different sides of it, so that character is selected.
    // On the same side nothing is.
    add(pa, a, a);
  }
}

bool CCA_ToolHandler::OnLButtonDblClk(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !pageView->GetDocView()) return false;
  dragging = false;
  selection.clear();
  CRF_Document* document = DocumentOf(pageView);
  IRF_ToolHandler* currentTool = document ? document->GetCurrentToolHandler() : nullptr;
  vl_bytestring currentName;
  if (currentTool) currentTool->GetName(currentName);
  // For replacing, a double click just clears the selection and selects no word.
  if (currentName == "tool_replace") {
    Repaint(pageView);
    return true;
  }
  CCA_CharInfo info;
  CRF_TextPage* text = CA_GetTextPage(pageView->GetPageAnnotList());
  if (text && CharAt(pageView, x, y, info, false)) {
    int32_t first = 0, last = 0;
    if (text->GetWordRange(info.index, first, last)) selection[pageView->GetPageIndex()] = CRF_TextRange{first, last};
    anchor = current = info;
    anchorPage = currentPage = pageView->GetPageIndex();
    // The word is marked like a running drag, so the release that follows creates the annotation.
    dragging = true;
    dragView.Reset(pageView);
  }
  Repaint(pageView);
  return true;
}

// Makes one annotation for all the pieces on a page. The result is null when the tool name is
// unknown, when no piece is usable or when the list gives no CCA_Annot.
CRF_Annot* CCA_ToolHandler::CreateMarkup(const char* subtype, CRF_PageAnnotList* list,
                                         const vl_array<CRF_TextQuad>& quads) {
  const ToolInfo* info = InfoOf(toolName);
  if (!list || !info) return nullptr;
  // Runs under overflowing or absurd matrices give points that are not
  // finite, or far beyond any page (readers reject such numbers): those
  // pieces are left out.
  vl_array<CRF_TextQuad> finite;
  for (int32_t i = 0; i < quads.get_size(); ++i)
    if (std::all_of(quads[i].points, quads[i].points + 8,
                    [](float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }))
      (void)finite.add(quads[i]);
  if (finite.get_size() == 0) return nullptr;
  auto* annot = dynamic_cast<CCA_Annot*>(list->CreateAnnot(subtype, vl_float_rect()));
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return annot;
  SetDates(annot);
  annot->SetSubject(Wide(Translated(std::string(subtype) == "StrikeOut" ? "Strikeout" : info->subject)));
  annot->SetAuthor();
  pdf_object_array* points = pdf_new_array();
  vl_float_rect bounds;
  bool any = false;
  for (int32_t i = 0; points && i < finite.get_size(); ++i) {
    const float* q = finite[i].points;
    // Text-page order start-descent, end-descent, end-ascent, start-ascent;
    // "QuadPoints" wants start-ascent, end-ascent, start-descent, end-descent.
    const int order[4] = {3, 2, 0, 1};
    for (int p : order) {
      const float x = q[2 * p], y = q[2 * p + 1];
      pdf_object_array::add_number(points, x);
      pdf_object_array::add_number(points, y);
      // The first point starts the bounds; starting from zero would stretch "Rect" to the page's
      // origin.
      if (!any) {
        bounds = vl_float_rect(x, x, y, y);
        any = true;
      }
      bounds.left = std::min(bounds.left, x);
      bounds.right = std::max(bounds.right, x);
      bounds.bottom = std::min(bounds.bottom, y);
      bounds.top = std::max(bounds.top, y);
    }
  }
  // From here on the dictionary owns the array.
  if (points) pdf_object_dictionary::set_at(dict, "QuadPoints", points);
  pdf_object_dictionary::set_at_rect(dict, "Rect", bounds);
  annot->SetBorderColor(color);
  pdf_object_dictionary::set_at_number(dict, "CA", opacity);
  // Bit 3 of "F" is the print flag, so the annotation also appears on paper.
  pdf_object_dictionary::set_at_integer(dict, "F", 4);
  // Named with its class, so the base version runs even if a derived class overrides it.
  annot->CRF_MarkupAnnot::SetBorderWidth(1);
  // Comes last because the drawing is built from the points, "Rect", colour and opacity set above.
  annot->ResetAppearance();
  return annot;
}

// Places a caret at the character where the drag ended. Its box has to pass the same limits as the
// points of a markup, and an unusable one creates nothing.
CRF_Annot* CCA_ToolHandler::PlaceCaret(CRF_PageAnnotList* list, const float direction[4]) {
  if (!list || current.index < 0) return nullptr;
  vl_float_rect box = current.box;
  box.normalize();
  const float edges[4] = {box.left, box.right, box.bottom, box.top};
  for (float v : edges)
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return nullptr;
  auto* annot = dynamic_cast<CCA_Annot*>(list->CreateAnnot("Caret", box));
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return annot;
  SetDates(annot);
  const QString caretText = Translated("Caret");
  annot->SetSubject(Wide(caretText));
  // Stored as the text's bytes; the writer escapes bytes beyond ASCII as #xx.
  const QByteArray utf8 = caretText.toUtf8();
  pdf_object_dictionary::set_at_name(dict, "IT", vl_bytestring::construct(utf8.constData(), utf8.size()));
  annot->SetAuthor();
  annot->SetBorderColor(color);
  pdf_object_dictionary::set_at_number(dict, "CA", opacity);
  pdf_object_dictionary::set_at_integer(dict, "F", 4);
  int rotation = 0;
  if (pdf_page* page = list->GetPage(); page && page->dictionary)
    rotation = pdf_object_dictionary::get_integer(page->dictionary, "Rotate");
  if (CRF_DocView* view = list->GetDocument() ? list->GetDocument()->GetDocView() : nullptr)
    rotation += 90 * view->GetRotation();
  // Brings the sum of page and view rotation into 0 to 359: 450 becomes 90 and -90 becomes 270.
  // The extra 360 is needed because the remainder of a negative number is negative.
  rotation = ((rotation % 360) + 360) % 360;
  const vl_float_rect rect = CA_GetCaretRect(direction, box, rotation);
  pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  // Written even though it is all zero, because BuildContent draws a caret only when "RD" is
  // present.
  pdf_object_dictionary::set_at_rect(dict, "RD", vl_float_rect());
  const vl_float_rect rd = annot->GetRectDifferences();
  // Only the signs are kept, so the matrix turns the caret without scaling it. It has to be set
  // before ResetAppearance, which writes it into the form.
  annot->caretMatrix = vl_matrix(Sign(direction[0]), Sign(direction[1]), Sign(direction[2]), Sign(direction[3]),
                                 rd.right, rd.top);
  annot->ResetAppearance();
  return annot;
}

bool CCA_ToolHandler::CreateMarkups(CRF_PageView* releaseView) {
  const ToolInfo* info = InfoOf(toolName);
  CRF_Document* document = DocumentOf(releaseView);
  if (!info || !document) return false;
  const bool replace = toolName == "tool_replace";
  bool created = false;
  // Pages ascending; a replace drag groups its strike-out on the page of
  // the release (the caret's page), so "IRT" stays on the page.
  for (const auto& [page, range] : selection) {
    CRF_PageAnnotList* list = document->GetPageAnnotList(page);
    CRF_TextPage* text = CA_GetTextPage(list);
    vl_array<CRF_TextQuad> quads;
    // A page whose range gives no quadrilaterals is passed over and the others still get theirs.
    if (!text || text->GetCharRangeQuads(range.first, range.last - range.first + 1, quads) == 0) continue;
    // Only the release page of a replace drag goes on to get a caret; its other pages get plain
    // strike-outs.
    if (!replace || page != currentPage) {
      if (CreateMarkup(info->subtype, list, quads)) created = true;
      continue;
    }
    CRF_Annot* strikeOut = CreateMarkup("StrikeOut", list, quads);
    if (!strikeOut) continue;
    created = true;
    pdf_object_dictionary::set_at_name(strikeOut->GetAnnotDict(), "IT", vl_bytestring::construct("StrikeOutTextEdit"));
    float direction[4] = {1, 0, 0, 1};
    if (current.run) {
      CA_GetRunDirection(current.run, direction);
    } else {
      // Without a run the direction comes from the corners of the last piece: start and end at the
      // descent, then end and start at the ascent.
      const float* q = quads[quads.get_size() - 1].points;
      const float q1x = q[0], q1y = q[1], q2x = q[2], q2y = q[3], q3x = q[4], q3y = q[5], q4x = q[6], q4y = q[7];
      const float upright[4] = {1, 0, 0, 1}, left[4] = {0, 1, -1, 0}, flipped[4] = {-1, 0, 0, -1},
                  right[4] = {0, -1, 1, 0};
      const float* chosen = upright;
      // Corners (0, 0), (50, 0), (50, 10) run to larger x and rise to larger y, so they are
      // upright. The other cases test the same two relations turned by quarter turns, and upright
      // stays when none fits.
      if (q2x > q1x && q3y > q2y)
        chosen = upright;
      else if (q1x > q4x && q2y > q1y)
        chosen = left;
      else if (q4x > q3x && q1y > q4y)
        chosen = flipped;
      else if (q2x < q3x && q3y < q4y)
        chosen = right;
      std::copy(chosen, chosen + 4, direction);
    }
    CRF_Annot* caret = PlaceCaret(list, direction);
    // If no caret could be made, the strike-out remains as a markup of its own.
    if (!caret) continue;
    pdf_object_dictionary::set_at_name(caret->GetAnnotDict(), "IT", vl_bytestring::construct("Replace"));
    strikeOut->JoinGroup(caret);
  }
  return created;
}

bool CCA_ToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  // A release without a drag is left to others.
  if (!dragging) return false;
  dragging = false;
  // A release away from the last move's char ends the range there, as a
  // last move there would (a double click's word stays as it is).
  CCA_CharInfo info;
  if (pageView && pageView == dragView.Get() && CharAt(pageView, x, y, info, true) &&
      (info.index != current.index || info.leading != current.leading)) {
    current = info;
    currentPage = pageView->GetPageIndex();
    ComputeSelection();
  }
  // Nothing selected, as after a plain click, creates nothing, not even with the caret tool.
  if (selection.empty()) return true;
  CRF_PageView* view = dragView.Get() ? dragView.Get() : pageView;
  CRF_Document* document = DocumentOf(view);
  bool created = false;
  if (document) {
    // The document's lock is held while annotations are added and let go before the document is
    // marked as modified and repainted.
    QMutexLocker locker(&document->lock);
    if (toolName == "tool_caret") {
      float direction[4] = {1, 0, 0, 1};
      // The caret tool uses only the last character; the selected range matters just by not being
      // empty.
      if (current.run) CA_GetRunDirection(current.run, direction);
      created = PlaceCaret(document->GetPageAnnotList(currentPage), direction) != nullptr;
    } else {
      created = CreateMarkups(view);
    }
  }
  if (created && document) document->SetModified();
  anchor = current;
  anchorPage = currentPage;
  selection.clear();
  Repaint(view);
  return true;
}

void CCA_ToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!pageView || !painter || selection.empty()) return;
  const auto entry = selection.find(pageView->GetPageIndex());
  if (entry == selection.end()) return;
  CRF_TextPage* text = CA_GetTextPage(pageView->GetPageAnnotList());
  if (!text) return;
  vl_array<vl_float_rect> rects;
  text->GetCharRangeRects(entry->second.first, entry->second.last - entry->second.first + 1, rects);
  QPainterPath path;
  for (int32_t i = 0; i < rects.get_size(); ++i) {
    vl_float_rect r = rects[i];
    r.normalize();
    // The rectangles stay in page units, where bottom is the smaller y; the transform set below
    // turns them to the screen.
    path.addRect(QRectF(r.left, r.bottom, r.right - r.left, r.top - r.bottom));
  }
  painter->save();
  const vl_matrix m = pageView->GetPageMatrix();
  // Replaces the painter's transform instead of adding to it, so save and restore have to enclose
  // it.
  painter->setTransform(QTransform(m.a, m.b, m.c, m.d, m.e, m.f));
  painter->fillPath(path, QColor(0, 128, 255, 128));
  painter->restore();
}

// ---------------------------------------------------------------- handler

CRF_Annot* CA_GroupHead(CRF_Annot* annot) {
  // An annotation outside any group is its own head, and one whose group has no head stands for
  // itself, so only a null argument gives null.
  if (!annot || !annot->IsInGroup()) return annot;
  CRF_Annot* head = annot->GetGroupHead();
  return head ? head : annot;
}

// Takes page coordinates. With "QuadPoints" only the quadrilaterals count, so the gap between two
// marked lines inside "Rect" is no hit; without them all of "Rect" counts, edges included.
bool CA_HitsAnnot(CRF_Annot* annot, float x, float y) {
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return false;
  pdf_object_array* quads = pdf_object_dictionary::get_array(dict, "QuadPoints");
  if (!quads) {
    vl_float_rect rect;
    annot->GetRect(rect);
    return x >= rect.left && x <= rect.right && y >= rect.bottom && y <= rect.top;
  }
  const int count = pdf_object_array::get_count(quads) / 8;
  for (int i = 0; i < count; ++i) {
    auto at = [quads, i](int k) { return pdf_object_array::get_number(quads, 8 * i + k); };
    // The last two corners are exchanged to go round the outline, as InsidePolygon joins the
    // points in the given order.
    const float xs[4] = {at(0), at(2), at(6), at(4)};
    const float ys[4] = {at(1), at(3), at(7), at(5)};
    if (InsidePolygon(xs, ys, x, y)) return true;
  }
  return false;
}

void CCA_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(subtype.c_str()); }

// The class matters: CreateMarkup and PlaceCaret cast what the list creates to CCA_Annot.
CRF_Annot* CCA_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CCA_Annot(annot, list) : nullptr;
}

bool CCA_AnnotHandler::CanAnswer(CRF_Annot* annot) {
  if (!annot) return false;
  vl_bytestring type;
  annot->GetSubtype(type);
  bool known = false;
  for (const char* name : kSubtypes) known = known || type == name;
  return known && RF_SharedCanAnswer(annot);
}

// The box covers the whole group, so that a repaint reaches every member.
void CCA_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  CRF_Annot* head = CA_GroupHead(annot);
  vl_float_rect rect;
  head->GetRect(rect);
  if (head->IsInGroup()) {
    QList<CRF_Annot*> members;
    head->GetGroupMembers(members);
    for (CRF_Annot* member : members) {
      vl_float_rect part;
      member->GetRect(part);
      rect.left = std::min(rect.left, part.left);
      rect.right = std::max(rect.right, part.right);
      rect.bottom = std::min(rect.bottom, part.bottom);
      rect.top = std::max(rect.top, part.top);
    }
  }
  box = pageView->PageToDeviceRect(rect);
  // The margin is added after the conversion and so stays three pixels at any zoom: 10 to 50
  // becomes 7 to 53.
  box.left -= 3;
  box.top -= 3;
  box.right += 3;
  box.bottom += 3;
}

// A hit on one member counts for the whole group, so a click on the struck text of a replacement
// also reaches its caret.
bool CCA_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  if (!pageView || !annot) return false;
  float px = 0, py = 0;
  pageView->DeviceToPagePoint(x, y, px, py);
  CRF_Annot* head = CA_GroupHead(annot);
  if (head->IsInGroup()) {
    QList<CRF_Annot*> members;
    head->GetGroupMembers(members);
    for (CRF_Annot* member : members)
      if (CA_HitsAnnot(member, px, py)) return true;
  }
  return CA_HitsAnnot(head, px, py);
}

bool CCA_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Annot* head = CA_GroupHead(annot);
  CRF_Document* document = head ? head->GetDocument() : nullptr;
  if (!document) return true;
  // A head that is already selected in this view is left alone.
  if (!HeadIsSelected(pageView, head)) document->SelectAnnot(head);
  return true;
}

bool CCA_AnnotHandler::OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Annot* head = CA_GroupHead(annot);
  CRF_Document* document = head ? head->GetDocument() : nullptr;
  if (!document) return true;
  // Passing null takes the selection away, so a double click switches it.
  document->SelectAnnot(HeadIsSelected(pageView, head) ? nullptr : head);
  return true;
}

bool CCA_AnnotHandler::OnMouseMove(CRF_PageView*, CRF_Annot*, uint32_t, int, int) {
  SetCursor(module ? module->GetReader() : nullptr, kArrowCursor);
  return true;
}

bool CCA_AnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Annot* head = CA_GroupHead(annot);
  CRF_Document* document = head ? head->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader) return true;
  if (!head->selected) document->SelectAnnot(head);
  // exec spins the event loop: the annotation, its document or the page
  // view may be gone when it returns.
  vlcore::ObservedPtr<CRF_Annot> watched(head);
  vlcore::ObservedPtr<CRF_Document> watchedDocument(document);
  vlcore::ObservedPtr<CRF_PageView> watchedView(pageView);
  bool chosen = false;
  {
    CMW_Menu menu(reader, RF_GetReaderWidget(reader));
    menu.setObjectName(QStringLiteral("FrameMenu"));
    QAction* remove = menu.addAction(CMW_Menu::tr("Delete"));
    chosen = remove && menu.exec(QCursor::pos()) == remove;
  }
  // The watched pointers are tested before head or document is used again.
  if (!chosen || !watched || !watchedDocument) return true;
  CRF_PageAnnotList* list = head->GetPageAnnotList();
  // The annotation may still exist and yet have left its page's list, in which case there is
  // nothing to delete.
  if (!list || !list->GetAnnots().contains(head)) return true;
  // The group state and name are read now because the annotation cannot be asked after its
  // removal. Listeners get the "RT" entry for a group and the subtype for a single annotation.
  const bool grouped = head->IsInGroup();
  vl_bytestring name;
  if (grouped)
    name = pdf_object_dictionary::get_string(head->GetAnnotDict(), "RT");
  else
    head->GetSubtype(name);
  CRF_PageView* view = watchedView.Get();
  QMutexLocker locker(&document->lock);
  // Sent before the removal, while listeners can still read the annotation.
  reader->NotifyAnnotWillDelete(view, head);
  // Members go first, each looked up in the list again, since the list changes with every removal.
  if (grouped && watched) {
    QList<CRF_Annot*> members;
    head->GetGroupMembers(members);
    for (CRF_Annot* member : members)
      if (list->GetAnnots().contains(member)) list->RemoveAnnot(member);
  }
  // A listener may have removed it already.
  if (watched && list->GetAnnots().contains(head)) list->RemoveAnnot(head);
  document->SetModified();
  // The annotation is gone by now, so only its name is passed on. The view is null if it vanished
  // while the menu was open.
  reader->NotifyAnnotDeleted(view, name);
  if (CRF_DocView* docView = document->GetDocView()) docView->Invalidate(nullptr);
  return true;
}

// The frame is drawn only while selected, so a change of selection needs a repaint.
void CCA_AnnotHandler::OnSelected(CRF_Annot* annot) {
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

void CCA_AnnotHandler::OnDeselected(CRF_Annot* annot) {
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

void CCA_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot) return;
  // The appearance is drawn first so that the frame lies on top of it.
  annot->DrawAppearance(device, matrix, 0, nullptr);
  CRF_Annot* head = CA_GroupHead(annot);
  if (!device || !pageView || !HeadIsSelected(pageView, head)) return;
  // Each member outlines itself while its group's head is selected, so the
  // whole group shows framed once.
  vl_path_data path;
  // "QuadPoints" with fewer than eight numbers gives an empty path, and no frame is drawn.
  if (!BuildOutline(path, pageView, annot) || path.point_count == 0) return;
  pdf_graphic_state_data state;
  state.line_width = 1;
  state.miter_limit = 10;
  state.dash_array = static_cast<float*>(vl_alloc_array(2, sizeof(float)));
  if (!state.dash_array) return;
  // Dashes and gaps are each three units long. The path is already in device coordinates, so they
  // look the same at any zoom.
  state.dash_array[0] = 3;
  state.dash_array[1] = 3;
  state.dash_count = 2;
  state.dash_phase = 3;
  device->draw_path(&path, nullptr, &state, 0, 0xFFFF0000u, 0);
}
