#include "reader/modules/LineArrow/la_module.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/LineArrow/la_line_annot.h"

namespace {

CPA_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CPA_Module*>(reader->modules.value(QByteArray(LA_MODULE_NAME), nullptr)) : nullptr;
}

IRF_AnnotHandler* MakeLineHandler(CRF_Document* document) {
  CPA_Module* module = FindModule(document);
  return module ? new CPA_LineAnnotHandler(module) : nullptr;
}

template <bool Arrow>
IRF_ToolHandler* MakeLineTool(CRF_Document* document) {
  CPA_Module* module = FindModule(document);
  return module ? new CPA_LineToolHandler(module->GetReader(), module, Arrow) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

CRF_Document* DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

void Repaint(CRF_PageView* pageView) {
  CRF_Document* document = DocumentOf(pageView);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

vl_float_point PagePoint(CRF_PageView* pageView, int x, int y) {
  float px = static_cast<float>(x), py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
  return {px, py};
}

// The leading decimal integer of the text; 0 without digits.
int LeadingInteger(const vl_bytestring& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  for (; *p >= '0' && *p <= '9' && value < 100000; ++p) value = value * 10 + (*p - '0');
  return static_cast<int>(negative ? -value : value);
}

constexpr const char* kColorKey = "app.annot.common.color";
constexpr const char* kOpacityKey = "app.annot.common.opacity";
constexpr const char* kWidthKey = "app.annot.common.linewidth";
constexpr float kMinimumLength = 1.0f / 72;

}  // namespace

IRF_Module* CPA_Module::Create(CRF_Reader* reader) { return new CPA_Module(reader); }

CPA_Module::CPA_Module(CRF_Reader* owner) : reader(owner) {
  if (!reader) return;
  reader->toolFactories.insert(QByteArray(LA_LINE_TOOL), MakeLineTool<false>);
  reader->toolFactories.insert(QByteArray(LA_ARROW_TOOL), MakeLineTool<true>);
  reader->annotHandlerFactories.insert(QByteArray(LA_LINE_TYPE), MakeLineHandler);
}

CPA_Module::~CPA_Module() {
  // Only our own entry: a later module may have replaced it under the name.
  if (reader && reader->annotHandlerFactories.value(QByteArray(LA_LINE_TYPE), nullptr) == MakeLineHandler)
    reader->annotHandlerFactories.remove(QByteArray(LA_LINE_TYPE));
  if (reader && reader->toolFactories.value(QByteArray(LA_LINE_TOOL), nullptr) == MakeLineTool<false>)
    reader->toolFactories.remove(QByteArray(LA_LINE_TOOL));
  if (reader && reader->toolFactories.value(QByteArray(LA_ARROW_TOOL), nullptr) == MakeLineTool<true>)
    reader->toolFactories.remove(QByteArray(LA_ARROW_TOOL));
}

void CPA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(LA_MODULE_NAME); }

void CPA_LineAnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(LA_LINE_TYPE); }

CRF_Annot* CPA_LineAnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CPA_LineAnnot(annot, list) : nullptr;
}

bool CPA_LineAnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }

void CPA_ReadLineSettings(CRF_Preferences* preferences, CPA_LineSettings& settings) {
  settings = CPA_LineSettings{0x0000FF, 1, 1};
  if (!preferences) return;
  settings.color = preferences->GetColor(kColorKey, 0x0000FF);
  settings.opacity = preferences->GetFloat(kOpacityKey, 1.0f);
  if (preferences->GetNode(kWidthKey, false))
    settings.lineWidth = static_cast<float>(LeadingInteger(preferences->GetString(kWidthKey, u"").to_utf8()));
}

CPA_LineToolHandler::CPA_LineToolHandler(CRF_Reader* owner, CPA_Module* lineModule, bool isArrow)
    : reader(owner), module(lineModule), arrow(isArrow) {
  CRF_App* app = RF_GetApp();
  CPA_ReadLineSettings(app ? app->GetPreferences() : nullptr, settings);
  if (reader) reader->appEventHandlers.append(this);
}

CPA_LineToolHandler::~CPA_LineToolHandler() {
  if (reader) reader->UnregisterAppEventHandler(this);
}

void CPA_LineToolHandler::GetName(vl_bytestring& name) {
  name = vl_bytestring::construct(arrow ? LA_ARROW_TOOL : LA_LINE_TOOL);
}

void CPA_LineToolHandler::OnPreferencesChanged(CRF_Preferences* preferences) {
  CPA_ReadLineSettings(preferences, settings);
}

void CPA_LineToolHandler::OnActivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(1);
  SetCursor(reader, 7);
  drawing = false;
  press = current = vl_float_point();
}

void CPA_LineToolHandler::OnDeactivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(0);
}

bool CPA_LineToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView) return false;
  drawing = true;
  press = current = PagePoint(pageView, x, y);
  return true;
}

bool CPA_LineToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  SetCursor(reader, 7);
  if (drawing && pageView) {
    current = PagePoint(pageView, x, y);
    Repaint(pageView);
  }
  return true;
}

bool CPA_LineToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!drawing || !pageView) return false;
  const vl_float_point release = PagePoint(pageView, x, y);
  current = release;
  if (std::fabs(release.x - press.x) < kMinimumLength && std::fabs(release.y - press.y) < kMinimumLength) {
    drawing = false;
    press = release;
    Repaint(pageView);
    return true;
  }
  CPA_LineAnnot::Create(pageView->GetPageAnnotList(), release, press, arrow, settings);
  if (CRF_Document* document = DocumentOf(pageView)) document->SetModified();
  drawing = false;
  press = release;
  if (CRF_Document* active = reader ? reader->GetCurrentDocument() : nullptr) active->SetCurrentToolHandler(nullptr);
  return true;
}

void CPA_LineToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!pageView || !painter) return;
  CRF_Document* document = DocumentOf(pageView);
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  painter->save();
  if (view) {
    vl_rect page;
    view->GetPageDeviceRect(page, pageView->GetPageIndex());
    painter->setClipRect(page.left, page.top, page.right - page.left, page.bottom - page.top, Qt::ReplaceClip);
  }
  const vl_matrix m = pageView->GetPageMatrix();
  painter->setWorldTransform(QTransform(m.a, m.b, m.c, m.d, m.e, m.f));
  QColor colour(settings.color & 0xFF, (settings.color >> 8) & 0xFF, (settings.color >> 16) & 0xFF, 255);
  colour.setAlphaF(std::clamp(static_cast<double>(settings.opacity), 0.0, 1.0));
  painter->setPen(QPen(QBrush(colour, Qt::SolidPattern), settings.lineWidth, Qt::SolidLine, Qt::SquareCap,
                       Qt::BevelJoin));
  painter->drawLine(QPointF(std::trunc(press.x), std::trunc(press.y)), QPointF(std::trunc(current.x), std::trunc(current.y)));
  painter->restore();
}
