/*
 * Puts a tool factory in the reader's registry and implements the tool it makes, which turns mouse
 * input on form widgets into a red frame and host events. A press picks and tests a widget and
 * stores it in the weak pointer `marked`; the release acts only if that same widget is still under
 * the point, so the press must come first. A double click marks, selects and reports in one step.
 * Refused input goes through one helper that clears the mark and the selection. Painting reads
 * `marked` alone, so setting or resetting it decides the next frame.
 */
#include "reader/modules/Mark/mt_module.h"

#include <QByteArray>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

constexpr int kHiddenFlags = 0x23;  // invisible, hidden, no view

// The module is looked up by name on each call, so a document that gets its handlers after the
// module has left the reader receives no tool. The cast also gives null when another type of
// module holds the name.
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* module = reader
                     ? dynamic_cast<CMT_Module*>(reader->modules.value(QByteArray(MT_MODULE_NAME), nullptr))
                     : nullptr;
  return module ? new CMT_ToolHandler(module->GetReader(), module) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

CRF_Document* DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

}  // namespace

CRF_Widget* MT_PickWidget(CRF_PageView* pageView, int x, int y) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  CRF_Annot* annot = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  // The mask is 1 + 2 + 32, so one set bit of the three is enough to refuse the widget.
  if (!annot || !annot->IsWidget() || (annot->GetFlags() & kHiddenFlags) != 0) return nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  if (!widget || !widget->GetFormField() || widget->GetFieldType() == pdf_formfield::type_push_button)
    return nullptr;
  return widget;
}

bool MT_IsMarkable(CRF_Reader* reader, CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!reader || !field || reader->IsMaskedField(field)) return false;
  const vl_widestring name = field->get_full_name();
  // A field without a full name is accepted here, before the two lookups that work by name.
  if (name.is_empty()) return true;
  return !reader->IsFrozenField(name) && !reader->IsExternalLockedField(name);
}

IRF_Module* CMT_Module::Create(CRF_Reader* reader) { return new CMT_Module(reader); }

CMT_Module::CMT_Module(CRF_Reader* owner) : reader(owner) {
  // Only the function is stored now; it looks for this module later, when a document asks for its
  // tools.
  if (reader) reader->toolFactories.insert(QByteArray(MT_TOOL_NAME), MakeTool);
}

CMT_Module::~CMT_Module() {
  // Only our own entry: a later module may have replaced it under the name.
  if (reader && reader->toolFactories.value(QByteArray(MT_TOOL_NAME), nullptr) == MakeTool)
    reader->toolFactories.remove(QByteArray(MT_TOOL_NAME));
}

void CMT_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(MT_MODULE_NAME); }

void CMT_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(MT_TOOL_NAME); }

void CMT_ToolHandler::OnActivate() {
  if (!reader || !reader->GetCurrentDocument()) return;
  SetCursor(reader, 0);
  reader->fieldPicking = 1;
  marked.Reset();
}

void CMT_ToolHandler::OnDeactivate() {
  if (reader) reader->fieldPicking = 0;
}

void CMT_ToolHandler::Refuse(CRF_PageView* pageView) {
  marked.Reset();
  if (CRF_Document* document = DocumentOf(pageView)) document->SelectAnnot(nullptr);
}

void CMT_ToolHandler::Repaint(CRF_PageView* pageView) {
  CRF_Document* document = DocumentOf(pageView);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Uses widget and reader unchecked, so callers must have tested both. Without an interactive form
// the event still goes out, with an empty description.
void CMT_ToolHandler::Report(CRF_Widget* widget, const char* event) {
  CRF_Document* document = widget->GetDocument();
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  const QString json = form ? form->GetFieldJson(widget->GetFormField()) : QString();
  reader->RaiseHostEvent(QString::fromLatin1(event), QStringList{json});
}

bool CMT_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Widget* widget = MT_PickWidget(pageView, x, y);
  if (!widget || !reader) {
    Refuse(pageView);
    return false;
  }
  // This comes before MT_IsMarkable, so masked, frozen and locked fields can be toggled too. The
  // mark is left as it was.
  if (reader->fieldMultiSelect) {
    const vl_widestring name = widget->GetFormField()->get_full_name();
    if (reader->IsSelectedField(name))
      reader->UnselectField(name);
    else
      reader->selectedFields.append(name);
    Repaint(pageView);
    return true;
  }
  if (!MT_IsMarkable(reader, widget)) {
    Refuse(pageView);
    return false;
  }
  marked.Reset(widget);
  Repaint(pageView);
  return true;
}

bool CMT_ToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Annot* annot = marked.Get();
  // Null when the press was refused or when the widget was removed between press and release.
  if (!annot) return false;
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  CRF_Annot* under = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  // Identity with the pressed widget is enough here, because the press already applied the picking
  // rules. Pressing one field and releasing on another gives a different pointer and is refused.
  auto* widget = under == annot && under->IsWidget() ? dynamic_cast<CRF_Widget*>(under) : nullptr;
  if (!widget) {
    Refuse(pageView);
    return false;
  }
  if (CRF_Document* document = widget->GetDocument()) document->SelectAnnot(widget);
  // Selecting tells the host, whose reply may remove the widget.
  if (marked.Get() != widget) return true;
  Report(widget, "markFieldClicked");
  Repaint(pageView);
  return true;
}

bool CMT_ToolHandler::OnLButtonDblClk(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Widget* widget = MT_PickWidget(pageView, x, y);
  if (!widget || !MT_IsMarkable(reader, widget)) {
    Refuse(pageView);
    return false;
  }
  // The mark is set before selecting, so that the weak pointer can show afterwards whether the
  // widget survived. The release that follows a double click also finds this mark and reports one
  // more click.
  marked.Reset(widget);
  if (CRF_Document* document = widget->GetDocument()) document->SelectAnnot(widget);
  // Compares addresses only; widget may already be freed at this point and must not be
  // dereferenced before the test passes.
  if (marked.Get() != widget) return true;
  Report(widget, "markFieldDoubleClicked");
  Repaint(pageView);
  return true;
}

bool CMT_ToolHandler::OnMouseMove(CRF_PageView*, uint32_t, int, int) {
  SetCursor(reader, 0);
  return true;
}

void CMT_ToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  CRF_Annot* annot = marked.Get();
  if (!annot || !pageView || !painter || annot->GetPageAnnotList() != pageView->GetPageAnnotList()) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  const vl_rect box = pageView->PageToDeviceRect(rect);
  // Saved and restored so that the pen and brush do not carry over into what the caller paints
  // next.
  painter->save();
  QPen pen(QBrush(QColor(255, 0, 0, 255), Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // For a box from 10 to 20, x is 9 and the width 12, so the lines run along 9 and 21. The 2-pixel
  // pen straddles them and covers 8..9 and 20..21, leaving the box itself unpainted.
  painter->drawRect(box.left - 1, box.top - 1, box.right - box.left + 2, box.bottom - box.top + 2);
  painter->restore();
}
