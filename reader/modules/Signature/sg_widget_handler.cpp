// The handler of signature widgets: drawing with status marks and field
// states, pointer, focus and key events, the signed field's context menu,
// and clearing after a form reset.
#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// Both hooks stay null until the setters below are called, and each use tests for that.
SG_PropertiesDialogHook g_propertiesDialog = nullptr;
void (*g_menuHook)(QMenu*) = nullptr;

QString Tr(const char* text) { return QCoreApplication::translate("CSG_AnnotHandler", text); }

constexpr uint32_t kSignedVersionTint = 0x804EB8CA;
constexpr uint32_t kPressedTint = 0x96003200;
constexpr uint32_t kFfReadOnly = 0x1;
constexpr int kHandCursor = 7;
// These numbers are handed straight to the widget's GetAAction and RunTriggerAction, so they can't
// be renumbered here alone.
enum Trigger : int { kEnter = 0, kExit = 1, kDown = 2, kUp = 3, kFocus = 4, kBlur = 5 };

// Returns a bitmap the caller has to release with vl_delete, or null if the picture is missing or
// memory runs out. A width of 0 keeps the picture's own size; height counts only together with a
// width.
vl_dib* LoadBitmap(const char* name, int width = 0, int height = 0) {
  QImage image(QStringLiteral(":/VellumReader/Resources/signature/") + QString::fromLatin1(name));
  if (image.isNull()) return nullptr;
  // The row copy below counts on four bytes per pixel, whatever format the file has.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (width > 0) image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  vl_dib* bitmap = vl_new<vl_dib>();
  if (!bitmap) return nullptr;
  if (!bitmap->create(image.width(), image.height(), VL_DIB_ARGB)) {
    vl_delete(bitmap);
    return nullptr;
  }
  // Copied row by row, because the two images may pad their rows differently.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap->get_scanline(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  return bitmap;
}

QString ToQ(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString ToQ(const vl_bytestring& text) { return QString::fromLatin1(text.c_str(), text.get_length()); }

// A dynamic_cast of null gives null, so callers may pass a null annotation, or one of another
// type, and test the result.
CRF_Widget* AsWidget(CRF_Annot* annot) { return dynamic_cast<CRF_Widget*>(annot); }

pdf_formfield* FieldOf(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  return widget ? widget->GetFormField() : nullptr;
}

// An empty name stands for no annotation, no widget or no field. Callers test for it before they
// ask the reader about rules by name.
vl_widestring FullNameOf(CRF_Annot* annot) {
  pdf_formfield* field = FieldOf(annot);
  return field ? field->get_full_name() : vl_widestring();
}

// True also promises that the entry, its dictionary and the dictionary's value are not null;
// OnRButtonUp uses the dictionary on the strength of this without another check.
bool IsSignedEntry(CSG_Signature* entry) {
  CSG_SignatureDict* dict = entry ? entry->GetSignatureDict() : nullptr;
  return dict && dict->value && dict->HasSignature();
}

// A document opened to show one signature's signed revision.
bool IsSignedVersion(CRF_Document* document) { return document && document->sourceDocument && document->signature; }

bool IsReadOnly(pdf_formfield* field) { return field && (field->get_field_flags() & kFfReadOnly) != 0; }

bool IsSingleFieldReview(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  return widget && widget->IsSingleFieldReview();
}

vl_rect RoundedRect(vl_float_rect rect, const vl_matrix& matrix) {
  matrix.transform_rect(rect);
  vl_rect out(RF_RoundHalfAway(std::min(rect.left, rect.right)), RF_RoundHalfAway(std::min(rect.bottom, rect.top)),
              RF_RoundHalfAway(std::max(rect.left, rect.right)), RF_RoundHalfAway(std::max(rect.bottom, rect.top)));
  return out;
}

// The widget rectangle, for single-field reviews the inner one, in device pixels.
vl_rect DeviceRect(CRF_Annot* annot, const vl_matrix& matrix) {
  vl_float_rect rect;
  if (IsSingleFieldReview(annot))
    annot->GetInnerRect(rect);
  else
    annot->GetRect(rect);
  return RoundedRect(rect, matrix);
}

// Skips empty rectangles, so callers need not check a field that shrinks to nothing at a small
// zoom.
void Fill(vl_render_device* device, const vl_rect& rect, uint32_t argb) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  device->fill_rect(rect, argb);
}

void DrawIcon(vl_render_device* device, const vl_dib* icon, int left, int top) {
  if (icon) device->set_dibits(icon, left, top, 0);
}

// Device-space rectangle stroke (no matrix) or page-space through the matrix.
void Stroke(vl_render_device* device, float left, float top, float right, float bottom, const vl_matrix* matrix,
            uint32_t argb, bool dashed) {
  vl_path_data path;
  if (!path.append_rect(left, top, right, bottom)) return;
  pdf_graphic_state_data state;
  state.line_width = 2.0f;
  state.miter_limit = 10.0f;
  if (dashed) {
    state.dash_array = static_cast<float*>(vl_alloc_array(2, sizeof(float)));
    // Without memory for the pattern dash_count keeps its default, and the outline is still drawn.
    if (state.dash_array) {
      state.dash_array[0] = 1.0f;
      state.dash_array[1] = 1.0f;
      state.dash_count = 2;
    }
  }
  device->draw_path(&path, matrix, &state, 0, argb, 0);
}

}  // namespace

void SG_SetPropertiesDialogHook(SG_PropertiesDialogHook hook) { g_propertiesDialog = hook; }
void SG_SetContextMenuHook(void (*hook)(QMenu* menu)) { g_menuHook = hook; }

// A picture that can't be loaded leaves a null pointer, which DrawIcon and the destructor both
// accept. The field picture is scaled to 32 by 15, the others keep their size.
CSG_AnnotHandler::CSG_AnnotHandler(CSG_Module* owner) : module(owner) {
  fieldBitmap = LoadBitmap("signature_field.png", 32, 15);
  unknownBitmap = LoadBitmap("signature_unknown.png");
  invalidBitmap = LoadBitmap("signature_invalid.png");
  validBitmap = LoadBitmap("signature_valid.png");
}

CSG_AnnotHandler::~CSG_AnnotHandler() {
  for (vl_dib* bitmap : {fieldBitmap, unknownBitmap, invalidBitmap, validBitmap})
    if (bitmap) vl_delete(bitmap);
}

void CSG_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring("Signature"); }

CRF_Annot* CSG_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* pageList) {
  CRF_Document* document = pageList ? pageList->GetDocument() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  // Registers for form notifications only if nobody has yet, so creating further widgets doesn't
  // replace an earlier receiver.
  if (form && !form->formNotify) form->formNotify = this;
  // The widget is created even if there is no form. ReleaseAnnot is its counterpart and deletes
  // it.
  return new CSG_SignatureWidget(annot, pageList, form);
}

// The signature entry is found through the annotation's dictionary, so it has to be removed before
// the annotation itself is deleted.
void CSG_AnnotHandler::ReleaseAnnot(CRF_Annot* annot) {
  if (!annot) return;
  // Drops the hover pointer first, so that OnDraw and OnMouseExit never compare against a deleted
  // annotation.
  if (hoveredAnnot == annot) hoveredAnnot = nullptr;
  CRF_Document* document = annot->GetDocument();
  CSG_EventHandler* events = module ? module->eventHandler : nullptr;
  if (document && events) {
    CSG_SignatureList* list = events->GetSignatureList(document);
    // A missing list is built on demand, but not for a document that shows a signed version, nor
    // for the one being closed, where this would bring back a list during the teardown.
    if (!list && !document->signature && document != events->closingDocument) {
      events->OnDocOpened(document);
      list = events->GetSignatureList(document);
    }
    // RemoveEntry hands the entry back, and it is deleted here.
    if (CSG_Signature* entry = list ? list->Find(annot->GetAnnotDict()) : nullptr) delete list->RemoveEntry(entry);
  }
  delete annot;
}

bool CSG_AnnotHandler::CanAnswer(CRF_Annot* annot) {
  if (!annot) return false;
  CRF_Document* document = annot->GetDocument();
  if (IsSignedVersion(document)) return false;
  // Tests the bits 0x01, 0x02 and 0x20 together: one of them is enough to refuse, while a flag
  // value of 0x04 passes.
  if (annot->GetFlags() & 0x23) return false;
  CRF_Reader* reader = annot->GetReader();
  // The rules below are kept by the reader; without one, nothing more can refuse.
  if (!reader) return true;
  const vl_widestring name = FullNameOf(annot);
  // Asked by field and not by name, so a masked field without a name is refused too.
  if (reader->IsMaskedField(FieldOf(annot))) return false;
  if (!name.is_empty() && (reader->IsFrozenField(name) || reader->IsExternalLockedField(name))) return false;
  return true;
}

void CSG_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = RoundedRect(rect, pageView->GetPageMatrix());
  // The margin of 5 pixels leaves room for the frames OnDraw strokes around the field: edges at
  // 100 and 200 become 95 and 205.
  box.left -= 5;
  box.top -= 5;
  box.right += 5;
  box.bottom += 5;
}

bool CSG_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  vl_rect box;
  GetViewBBox(box, pageView, annot);
  // Right and bottom edges are outside. The code below uses both pointers unchecked and depends on
  // this test rejecting the default box that GetViewBBox leaves for a null view or annotation.
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
  // An ordinary field also answers in its margin; a single-field review answers only within its
  // inner rectangle.
  if (!IsSingleFieldReview(annot)) return true;
  vl_float_rect inner;
  annot->GetInnerRect(inner);
  const vl_rect r = RoundedRect(inner, pageView->GetPageMatrix());
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Repaints the whole page view, taking the annotation's own view if none is given. With neither,
// nothing happens.
void CSG_AnnotHandler::Repaint(CRF_PageView* pageView, CRF_Annot* annot) {
  if (!pageView && annot) pageView = annot->GetPageView();
  if (pageView) pageView->Repaint();
}

void CSG_AnnotHandler::RunTrigger(CRF_PageView* pageView, CRF_Annot* annot, int trigger, uint32_t flags) {
  CRF_Widget* widget = AsWidget(annot);
  // Leaves before actionRunning is set if the widget has no action for this trigger.
  if (!widget || !widget->GetAAction(trigger)) return;
  // While this is set, OnMouseEnter and OnMouseExit do nothing, so pointer changes caused by the
  // action can't start another one inside it.
  actionRunning = 1;
  CRF_FieldEventData data;
  data.shift = (flags & 0x1) != 0;
  data.modifier = (flags & 0x2) != 0;
  widget->RunTriggerAction(trigger, data, pageView);
  actionRunning = 0;
}

bool CSG_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int, int) {
  // A further press while one is pending is taken but changes nothing.
  if (buttonDown) return true;
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document || IsSignedVersion(document)) return false;
  CSG_Signature* entry = FindSignature(annot, module);
  if (!entry) return false;
  // An unsigned field must be open to signing: not read-only, not marked void or not applicable,
  // and in a document that allows changes. A signed field skips these tests, because releasing the
  // button on it signs nothing.
  if (!IsSignedEntry(entry)) {
    pdf_formfield* field = FieldOf(annot);
    if (IsReadOnly(field) || (field && (field->is_na() || field->is_void())) || !document->IsChangeAllowed())
      return false;
  }
  // Set before the repaint or focus change below, because OnDraw reads it to tint the pressed
  // field.
  buttonDown = 1;
  if (annot->focused)
    Repaint(pageView, annot);
  else
    document->SetFocusAnnot(annot);
  RunTrigger(pageView, annot, kDown, flags);
  return true;
}

bool CSG_AnnotHandler::OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int, int) {
  // A release without a press taken by this handler is not its business.
  if (!buttonDown) return false;
  // Cleared before the repaint, so the pressed tint disappears.
  buttonDown = 0;
  Repaint(pageView, annot);
  CSG_Signature* entry = annot ? FindSignature(annot, module) : nullptr;
  if (!entry) return false;
  // On a signed field a click ends by giving up the focus. Only an unsigned one goes on to its
  // action and then to signing.
  if (IsSignedEntry(entry)) {
    if (CRF_Document* document = annot->GetDocument()) document->SetFocusAnnot(nullptr);
    return true;
  }
  RunTrigger(pageView, annot, kUp, flags);
  if (module) module->SignField(pageView, entry);
  return true;
}

bool CSG_AnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  if (buttonDown) return true;
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document || IsSignedVersion(document)) return false;
  CSG_Signature* entry = FindSignature(annot, module);
  // The context menu exists for signed fields only, so a right press on an unsigned one is left to
  // others.
  if (!entry || !IsSignedEntry(entry)) return false;
  buttonDown = 1;
  if (annot->focused)
    Repaint(pageView, annot);
  else
    document->SetFocusAnnot(annot);
  return true;
}

bool CSG_AnnotHandler::OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  if (!buttonDown) return true;
  buttonDown = 0;
  Repaint(pageView, annot);
  CSG_Signature* entry = annot ? FindSignature(annot, module) : nullptr;
  if (!entry || !IsSignedEntry(entry)) return true;
  CRF_Document* document = annot->GetDocument();
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader) return true;
  CSG_SignatureDict* dict = entry->GetSignatureDict();
  // Verifies only if no result is stored yet, while ShowSignatureProperties calls Verify each
  // time.
  if (!dict->result) dict->Verify(module, 0);

  CMW_Menu menu(reader);
  menu.setObjectName(QStringLiteral("FrameMenu"));
  QAction* properties = nullptr;
  // Stays null while verification is switched off, and then the menu has no such entry.
  if (reader->enableSignatureVerify) properties = menu.addAction(Tr("Show Signature Properties"));
  QAction* signedVersion = menu.addAction(Tr("View Signed Version"));
  menu.addSeparator();
  QAction* clear = menu.addAction(Tr("Clear Signature"));
  clear->setVisible(dict->CanClear());
  // The hook sees the complete menu before it opens.
  if (g_menuHook) g_menuHook(&menu);

  // The menu runs its own event loop: a close of the document meanwhile
  // waits until the chosen command is done.
  reader->HoldDocumentClose();
  // An entry triggered while the menu is up counts as chosen too (keyboard
  // and accessibility activation go through the action).
  QAction* chosen = nullptr;
  QObject::connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction* action) { chosen = action; });
  // If exec returns null, the action recorded by the signal above is kept.
  if (QAction* picked = menu.exec(QCursor::pos())) chosen = picked;
  // The test of chosen comes first because properties may be null: a dismissed menu would
  // otherwise match it and open the properties.
  if (chosen && chosen == properties) {
    ShowSignatureProperties(entry);
  } else if (chosen && chosen == signedVersion) {
    CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(document);
    pdf_object_dictionary* fieldDict = entry->GetFieldDict();
    // An object number of 0 means there is no numbered field dictionary to search for, and the
    // command then does nothing.
    const uint32_t fieldNumber = fieldDict ? fieldDict->objnum : 0;
    const uint32_t valueNumber = dict->value ? dict->value->objnum : 0;
    if (revisions && fieldNumber != 0) {
      const int index = revisions->FindRevision(fieldNumber, valueNumber);
      // The index is not trusted by itself: the view opens only if the list has a revision there.
      if (revisions->GetAt(index)) reader->OpenSignedVersionView(document, entry);
    }
  } else if (chosen && chosen == clear) {
    ClearSignature(entry, module);
  }
  // Balances HoldDocumentClose above. Each path through the commands has to reach this line.
  reader->ReleaseDocumentClose();
  return true;
}

bool CSG_AnnotHandler::OnMouseMove(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  CSG_Signature* entry = annot ? FindSignature(annot, module) : nullptr;
  if (!entry) return false;
  // The same tests as for a left press, except read-only: such a field still gets the hand cursor.
  if (!IsSignedEntry(entry)) {
    pdf_formfield* field = FieldOf(annot);
    CRF_Document* document = annot->GetDocument();
    if ((field && (field->is_na() || field->is_void())) || !document || !document->IsChangeAllowed()) return false;
  }
  CRF_Reader* reader = annot->GetReader();
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kHandCursor);
  return true;
}

bool CSG_AnnotHandler::OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  if (actionRunning) return false;
  hoveredAnnot = annot;
  Repaint(pageView, annot);
  RunTrigger(pageView, annot, kEnter, flags);
  return true;
}

bool CSG_AnnotHandler::OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  if (actionRunning) return false;
  // Cleared only if it still points here, since the next annotation may have reported its enter
  // before this exit.
  if (hoveredAnnot == annot) hoveredAnnot = nullptr;
  Repaint(pageView, annot);
  RunTrigger(pageView, annot, kExit, flags);
  return true;
}

namespace {

CRF_PageView* PageViewOf(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  CRF_PageAnnotList* page = annot ? annot->GetPageAnnotList() : nullptr;
  if (!document || !page) return nullptr;
  // The page list's own view is preferred. Otherwise the page's index is searched for, and an
  // index left at -1 gives null.
  if (CRF_PageView* view = page->GetPageView()) return view;
  CRF_DocView* docView = document->GetDocView();
  int index = -1;
  for (int i = 0; i < document->GetPageCount() && index < 0; ++i)
    if (document->PeekPageAnnotList(i) == page) index = i;
  return docView && index >= 0 ? docView->GetPageView(index) : nullptr;
}

}  // namespace

// Without a page view the repaint is left out, but the focus action still runs. OnKillFocus undoes
// SetToolActive.
bool CSG_AnnotHandler::OnSetFocus(CRF_Annot* annot) {
  CRF_PageView* pageView = PageViewOf(annot);
  if (pageView) pageView->Repaint();
  RunTrigger(pageView, annot, kFocus, 0);
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->SetToolActive(1);
  return true;
}

bool CSG_AnnotHandler::OnKillFocus(CRF_Annot* annot) {
  CRF_PageView* pageView = PageViewOf(annot);
  if (pageView) pageView->Repaint();
  RunTrigger(pageView, annot, kBlur, 0);
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->SetToolActive(0);
  return true;
}

// Paints in layers, so the order of the blocks matters: appearance, signed or unsigned look, focus
// and selection frames, state colours, state icons and finally the hover frame.
void CSG_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot || !device || !matrix) return;
  CSG_Signature* entry = FindSignature(annot, module);
  if (!entry) return;
  CRF_Widget* widget = AsWidget(annot);
  CRF_Document* document = annot->GetDocument();
  CRF_Reader* reader = annot->GetReader();
  if (!widget || !document || !reader) return;
  widget->DrawAppearance(device, matrix, 0, nullptr);

  pdf_formfield* field = widget->GetFormField();
  const vl_widestring name = field ? field->get_full_name() : vl_widestring();
  const bool masked = reader->IsMaskedField(field);
  const bool locked = !name.is_empty() && reader->IsExternalLockedField(name);
  const bool frozen = !name.is_empty() && reader->IsFrozenField(name);
  const bool isVoid = field && field->is_void();
  const bool na = field && field->is_na();
  // Fields the reader lists in its field-permission set.
  const bool permitted = !name.is_empty() && reader->fieldPermissions.contains(ToQ(name));
  // Set only while a signed version is shown: the signature whose revision the user is looking at.
  auto* shown = IsSignedVersion(document) ? dynamic_cast<CSG_Signature*>(document->signature) : nullptr;
  const vl_rect r = DeviceRect(annot, *matrix);

  if (IsSignedEntry(entry)) {
    // One fill at most: the signature being shown wins over the permission colour, which wins over
    // the general highlight.
    if (shown && shown->fullName == name)
      Fill(device, r, kSignedVersionTint);
    else if (permitted)
      Fill(device, r, RF_OpaqueArgb(permissionFieldColor));
    else if (reader->enableSignatureHighlight)
      Fill(device, r, RF_OpaqueArgb(reader->signatureHighlightColor));
    // A signature not yet verified has no result and gets no mark. The mark starts 32 pixels left
    // of the right edge: with the edge at 200 it is drawn at 168.
    if (const CSG_VerifyResult* result = entry->GetSignatureDict()->result.get()) {
      const int level = result->GetOverlayLevel();
      if (level != 3) DrawIcon(device, level == 6 ? invalidBitmap : unknownBitmap, r.right - 32, r.top);
    }
  } else {
    // In a signed version, fields locked by the shown signature are tinted and get no field
    // picture.
    if (shown && shown->IsFieldLocked(name)) {
      Fill(device, r, kSignedVersionTint);
    } else {
      if (permitted) {
        // The normal highlight is left to fields that can still be signed; the picture below is
        // drawn in either case.
        Fill(device, r, RF_OpaqueArgb(permissionFieldColor));
      } else if (document->GetPDFDocument() && document->GetPDFDocument()->get_file_status() == 0 &&
                 reader->enableHighlight && !IsReadOnly(field) && !na && !isVoid && !frozen && !locked) {
        widget->DrawFieldHighlight(device, pageView);
      }
      DrawIcon(device, fieldBitmap, r.left, r.top);
    }
  }

  if (annot->focused && document->GetCurrentAnnot() == annot) {
    if (buttonDown) Fill(device, r, kPressedTint);
    // The focus frame lies one pixel outside the field and is already in device pixels, hence no
    // matrix. The selection frame below uses page coordinates and needs it.
    Stroke(device, float(r.left - 1), float(r.top - 1), float(r.right + 1), float(r.bottom + 1), nullptr,
           0xFF000000, true);
  }
  vl_float_rect pageRect;
  annot->GetRect(pageRect);
  // The selection is drawn only in the document's main view; a call without a page view is let
  // through.
  if (annot->selected && document->GetCurrentAnnot() == annot &&
      (!pageView || pageView->GetDocView() == document->GetDocView()))
    Stroke(device, pageRect.left, pageRect.top, pageRect.right, pageRect.bottom, matrix, 0xFFFF0000, false);

  // The first state that holds decides the fill: masked, locked, frozen, void, not applicable.
  if (masked) {
    if (reader->maskTile)
      device->stretch_dibits(reader->maskTile, r.left, r.top, r.width(), r.height());
    else
      Fill(device, r, RF_OpaqueArgb(reader->maskColor));
  } else if (locked) {
    Fill(device, r, RF_OpaqueArgb(reader->frozenHighlightColor));
  } else if (frozen) {
    Fill(device, r, RF_OpaqueArgb(reader->frozenHighlightColor));
  } else if (isVoid) {
    Fill(device, r, RF_OpaqueArgb(reader->naHighlightColor));
  } else if (na) {
    Fill(device, r, RF_OpaqueArgb(reader->naHighlightColor));
  }
  // A separate chain that doesn't ask for masked, so a field both masked and locked gets the mask
  // and the lock icon on top.
  if (locked)
    DrawIcon(device, reader->lockedIcon, r.left, r.top);
  else if (frozen)
    DrawIcon(device, reader->frozenIcon, r.left, r.top);
  else if (isVoid)
    DrawIcon(device, reader->voidIcon, r.left, r.top);
  else if (na)
    DrawIcon(device, reader->naIcon, r.left, r.top);

  // Either hover record is enough, the document's or this handler's own.
  if (enableHoverFrame && (document->hoverAnnot == annot || hoveredAnnot == annot))
    Stroke(device, pageRect.left, pageRect.top, pageRect.right, pageRect.bottom, matrix, RF_OpaqueArgb(hoverColor),
           false);
}

void CSG_AnnotHandler::OnAfterFormReset(CRF_InterForm* form) { OnAfterFormReset(form, module); }

void CSG_AnnotHandler::ShowSignatureProperties(CSG_Signature* entry) {
  CSG_SignatureDict* dict = entry ? entry->GetSignatureDict() : nullptr;
  CRF_Document* document = entry ? entry->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!dict || !reader) return;
  // Verifies again even if a result is stored, so the dialog shows the present state.
  const int status = dict->Verify(module, 1);
  // A status above 8 ends here without a message.
  if (status > 8) return;
  if (status == 3) {
    const QString filter = ToQ(pdf_object_dictionary::get_string(dict->value, "Filter"));
    const QString subFilter = ToQ(pdf_object_dictionary::get_string(dict->value, "SubFilter"));
    // A stored result means the format is what can't be handled; without one the handler itself is
    // reported missing. Both names go into one arg call, so a "%2" inside the filter name is not
    // replaced.
    QString text = dict->result ? Tr("The '%1' signature handler could not support '%2' format")
                                      .arg(filter, subFilter)
                                : Tr("The '%1' signature handler could not be found.").arg(filter);
    // Adds the result's own sentence about the format on a new line, if it has one.
    if (const QString format = dict->result ? dict->result->GetFormatText() : QString(); !format.isEmpty())
      text += QStringLiteral("\n") + format;
    if (SG_GetDialogHooks().warning) SG_GetDialogHooks().warning(reader, Tr("Prompt"), text);
    return;
  }
  if (g_propertiesDialog) g_propertiesDialog(entry, module, RF_GetHostWindow(reader));
}
