/*
 * Offers the object dump as a reader tool. The module registers a factory under the tool's name,
 * and the factory finds the module again through the reader when a tool is made. In the tool, left
 * clicks mark a form widget, which OnDraw outlines, and a right click opens a menu whose choice
 * becomes the root for COV_DumpDocument. That function first gathers the masked fields, then
 * prints under the document's lock, and the text goes to the source panel.
 */
#include "reader/modules/ObjectView/ov_module.h"

#include <QAction>
#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QMutexLocker>
#include <QPainter>
#include <QPen>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/modules/Mark/mt_module.h"
#include "reader/modules/ObjectView/ov_dump.h"

namespace {

constexpr int kArrowCursor = 0;
// The source-text panel of the frame's right-hand side; 0 hides it.
constexpr int kSourcePanelMode = 3;

// Looks the module up by name on each call, and gives null if the document, the reader or the
// module is absent or the entry has another type.
COV_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<COV_Module*>(reader->modules.value(QByteArray(OV_MODULE_NAME), nullptr)) : nullptr;
}

IRF_ToolHandler* MakeTool(CRF_Document* document) {
  COV_Module* module = FindModule(document);
  return module ? new COV_ToolHandler(module->GetReader(), module) : nullptr;
}

CRF_Document* DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

// Every stream of an "AP" entry: the stream itself or a state dictionary's.
void AddAppearanceStreams(pdf_object_dictionary* widget, COV_DumpOptions& options) {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  if (!ap) return;
  for (const char* key : {"N", "R", "D"}) {
    pdf_object* entry = pdf_object_dictionary::get_element_value(ap, key);
    if (pdf_object_stream* stream = pdf_as_stream(entry)) {
      if (stream->objnum) options.maskedStreams.insert(stream->objnum);
    } else if (pdf_object_dictionary* states = pdf_as_dictionary(entry)) {
      for (int32_t position = pdf_object_dictionary::get_start_position(states); position != 0;) {
        vl_bytestring_view state;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(states, position, state, value);
        // State values may be references, so they are resolved before the stream test.
        pdf_object_stream* stateStream = pdf_as_stream(pdf_object::get_direct(value));
        if (stateStream && stateStream->objnum) options.maskedStreams.insert(stateStream->objnum);
      }
    }
  }
}

}  // namespace

IRF_Module* COV_Module::Create(CRF_Reader* reader) { return new COV_Module(reader); }

COV_Module::COV_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->toolFactories.insert(QByteArray(OV_TOOL_NAME), MakeTool);
}

COV_Module::~COV_Module() {
  // Removes the entry only while it is still this factory; one registered later under the same
  // name is left in place.
  if (reader && reader->toolFactories.value(QByteArray(OV_TOOL_NAME), nullptr) == MakeTool)
    reader->toolFactories.remove(QByteArray(OV_TOOL_NAME));
}

void COV_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(OV_MODULE_NAME); }

// Fills both sets for the fields the reader reports as masked. Without a reader, document or form
// the options stay unchanged.
void COV_CollectMasked(CRF_Reader* reader, CRF_Document* document, COV_DumpOptions& options) {
  CRF_InterForm* form = reader && document ? document->GetInterForm(0) : nullptr;
  pdf_interform* engineForm = form ? form->GetPDFInterForm() : nullptr;
  if (!engineForm) return;
  for (int32_t i = 0; i < engineForm->count_fields(); ++i) {
    pdf_formfield* field = engineForm->get_field(i);
    if (!field || !reader->IsMaskedField(field)) continue;
    // The value may sit on the field and on its parents' chain.
    for (pdf_object_dictionary* dict = field->get_field_dict(); dict;
         dict = pdf_object_dictionary::get_dict(dict, "Parent")) {
      // Ends the walk at a dictionary already in the set. Fields a.b and a.c share the parent a,
      // so the second walk stops there, and a "Parent" chain that loops ends too.
      if (!options.maskedValues.insert(dict).second) break;
    }
    for (int32_t c = 0; c < field->count_controls(); ++c) {
      pdf_formcontrol* control = field->get_control(c);
      pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
      if (!widget) continue;
      // A widget may be a dictionary separate from its field, so it is entered on its own; if the
      // two are the same, the insert changes nothing.
      options.maskedValues.insert(widget);
      AddAppearanceStreams(widget, options);
    }
  }
}

vl_widestring COV_DumpDocument(CRF_Reader* reader, CRF_Document* document, pdf_object* root) {
  pdf_document* engine = document ? document->GetPDFDocument() : nullptr;
  if (!engine) return vl_widestring();
  // Held from the gathering through the printing, because maskedValues keeps raw pointers into the
  // document's dictionaries.
  QMutexLocker locker(&document->lock);
  COV_DumpOptions options;
  COV_CollectMasked(reader, document, options);
  const std::u16string text = COV_Dump(root, engine, options);
  // The length must fit an int32_t. The default text limit is 64 << 20 = 67108864 characters, far
  // below 2^31 - 1, but a much larger limit would need a check here.
  return vl_widestring::construct(text.data(), static_cast<int32_t>(text.size()));
}

void COV_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(OV_TOOL_NAME); }

void COV_ToolHandler::Repaint(CRF_PageView* pageView) const {
  CRF_Document* document = DocumentOf(pageView);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Without a current document nothing is switched on. Otherwise field picking and the source panel
// are turned on, which OnDeactivate undoes, and any mark or pending menu from an earlier use is
// dropped.
void COV_ToolHandler::OnActivate() {
  if (!reader || !reader->GetCurrentDocument()) return;
  SetCursor(reader, kArrowCursor);
  reader->fieldPicking = 1;
  reader->SetRightPanelMode(kSourcePanelMode, 1);
  marked.Reset();
  menuPending = false;
}

void COV_ToolHandler::OnDeactivate() {
  if (!reader) return;
  reader->SetRightPanelMode(0, 1);
  reader->fieldPicking = 0;
}

// Marks the widget under the point if it is markable, and adds its field's full name to the
// reader's selection. On failure the earlier mark stays as it was.
bool COV_ToolHandler::MarkField(CRF_PageView* pageView, int x, int y) {
  CRF_Widget* widget = MT_PickWidget(pageView, x, y);
  if (!widget || !MT_IsMarkable(reader, widget)) return false;
  marked.Reset(widget);
  reader->selectedFields.append(widget->GetFormField()->get_full_name());
  Repaint(pageView);
  return true;
}

bool COV_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  return MarkField(pageView, x, y);
}

bool COV_ToolHandler::OnLButtonDblClk(CRF_PageView* pageView, uint32_t, int x, int y) {
  return MarkField(pageView, x, y);
}

bool COV_ToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Annot* annot = marked.Get();
  if (!annot || !pageView) return false;
  CRF_PageAnnotList* list = pageView->GetPageAnnotList();
  CRF_Annot* under = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  // The mark is cleared only when the button comes up over the marked widget; a release elsewhere
  // keeps it and reports the event as not handled.
  if (under != annot || !annot->IsWidget()) return false;
  marked.Reset();
  Repaint(pageView);
  return true;
}

// Prepares the menu that OnRButtonUp shows. While one is pending, further presses are swallowed.
bool COV_ToolHandler::OnRButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (menuPending) return true;
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  CRF_Annot* annot = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  menuPending = true;
  // A press on empty space leaves an earlier mark in place, so the menu can still offer "Current
  // annotation" for it.
  if (annot) marked.Reset(annot);
  if (CRF_Document* document = DocumentOf(pageView)) document->SetFocusAnnot(annot);
  return true;
}

bool COV_ToolHandler::OnRButtonUp(CRF_PageView* pageView, uint32_t, int, int) {
  if (!menuPending) return true;
  CRF_Document* document = DocumentOf(pageView);
  IOV_SourcePanel* panel = module ? module->FindPanel(document) : nullptr;
  if (!document || !panel || !reader) return false;
  // Cleared before the menu runs, so another release arriving from its event loop returns at the
  // first check.
  menuPending = false;
  Repaint(pageView);
  // exec spins the event loop: the document, page view or annotation may go.
  vlcore::ObservedPtr<CRF_Document> watchedDocument(document);
  vlcore::ObservedPtr<CRF_PageView> watchedView(pageView);
  QAction* chosen = nullptr;
  QAction* documentLevel = nullptr;
  QAction* pageLevel = nullptr;
  QAction* annotLevel = nullptr;
  QAction* allObjects = nullptr;
  {
    CMW_Menu menu(reader, RF_GetReaderWidget(reader));
    menu.setObjectName(QStringLiteral("FrameMenu"));
    documentLevel = menu.addAction(CMW_Menu::tr("Document level"));
    pageLevel = menu.addAction(CMW_Menu::tr("Page level"));
    if (marked.Get()) annotLevel = menu.addAction(CMW_Menu::tr("Current annotation"));
    menu.addSeparator();
    allObjects = menu.addAction(CMW_Menu::tr("All objects"));
    chosen = menu.exec(QCursor::pos());
    // A dismissed menu gives null. Without this test, null would match annotLevel whenever that
    // entry was not added.
    if (chosen && watchedDocument) {
      pdf_document* engine = document->GetPDFDocument();
      pdf_object* root = nullptr;
      // Tells a missing root from the deliberate null of "All objects". If the page is not found,
      // dump becomes false; otherwise the null root would print the whole file.
      bool dump = true;
      if (chosen == documentLevel) {
        root = engine ? engine->get_root() : nullptr;
        dump = root != nullptr;
      } else if (chosen == pageLevel) {
        // The page view is read through its observed pointer, as it may have been closed while the
        // menu was open.
        root = watchedView && engine ? engine->get_page(watchedView->GetPageIndex()) : nullptr;
        dump = root != nullptr;
      } else if (chosen == annotLevel) {
        root = marked.Get() ? marked.Get()->GetAnnotDict() : nullptr;
        dump = root != nullptr;
      } else if (chosen != allObjects) {
        dump = false;
      }
      // The panel may have gone with its frame while the menu ran.
      IOV_SourcePanel* current = module->FindPanel(document);
      if (dump && current) current->SetViewSourceText(COV_DumpDocument(reader, document, root));
    }
  }
  marked.Reset();
  // Takes back the focus given in OnRButtonDown, whether or not an entry was chosen.
  if (watchedDocument) document->SetFocusAnnot(nullptr);
  return true;
}

bool COV_ToolHandler::OnMouseMove(CRF_PageView*, uint32_t, int, int) {
  SetCursor(reader, kArrowCursor);
  return true;
}

void COV_ToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  CRF_Annot* annot = marked.Get();
  // Each page view asks for drawing; comparing the annotation lists limits the outline to the page
  // that holds the widget.
  if (!annot || !pageView || !painter || annot->GetPageAnnotList() != pageView->GetPageAnnotList()) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  const vl_rect box = pageView->PageToDeviceRect(rect);
  painter->save();
  QPen pen(QBrush(QColor(0, 0, 255, 255), Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // Grows the box by one pixel on every side: left 10 and right 50 give x = 9 and width 42, so the
  // outline runs from 9 to 51.
  painter->drawRect(box.left - 1, box.top - 1, box.right - box.left + 2, box.bottom - box.top + 2);
  painter->restore();
}
