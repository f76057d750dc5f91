#include "reader/modules/FreeText/ft_edit.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/FreeText/ft_model.h"

namespace {

vl_matrix Rotation(int rotation) {
  switch (rotation) {
    case 90: return vl_matrix(0, 1, -1, 0, 0, 0);
    case 180: return vl_matrix(-1, 0, 0, -1, 0, 0);
    case 270: return vl_matrix(0, -1, 1, 0, 0, 0);
    default: return vl_matrix();
  }
}

vl_matrix SafeInverse(const vl_matrix& m) {
  if (m.a * m.d - m.b * m.c == 0) return vl_matrix();
  return m.get_inverse();
}

vl_float_rect MapRect(const vl_matrix& m, vl_float_rect r) {
  m.transform_rect(r);
  r.normalize();
  return r;
}

// The larger side of the page's "MediaBox" ([0 0 612 792] when absent).
float PageExtent(CRF_Annot* annot) {
  pdf_page* page = annot ? annot->GetPage() : nullptr;
  pdf_object_array* media = page ? pdf_as_array(page->get_page_attr("MediaBox")) : nullptr;
  if (pdf_object_array::get_count(media) < 4) return 792;
  vl_float_rect box = pdf_object_array::get_rect(media);
  box.normalize();
  return std::max(box.right - box.left, box.top - box.bottom);
}

// Every object number the "AP" entry of an annotation dictionary refers to,
// counted against objnum.
int CountReferences(pdf_object_dictionary* annotDict, uint32_t objnum) {
  pdf_object_dictionary* ap = pdf_as_dictionary(pdf_object_dictionary::get_element_value(annotDict, "AP"));
  if (!ap) return 0;
  int count = 0;
  int32_t position = pdf_object_dictionary::get_start_position(ap);
  while (position) {
    vl_bytestring_view key;
    pdf_object* entry = nullptr;
    pdf_object_dictionary::get_next(ap, position, key, entry);
    if (!entry) continue;
    if (entry->type == pdf_type_reference) {
      if (static_cast<pdf_object_reference*>(entry)->ref_objnum == objnum) ++count;
      continue;
    }
    if (pdf_object_dictionary* states = pdf_as_dictionary(entry)) {
      int32_t inner = pdf_object_dictionary::get_start_position(states);
      while (inner) {
        vl_bytestring_view state;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(states, inner, state, value);
        if (value && value->type == pdf_type_reference &&
            static_cast<pdf_object_reference*>(value)->ref_objnum == objnum)
          ++count;
      }
    }
  }
  return count;
}

}  // namespace

void FT_UnshareNormalAppearance(CRF_Annot* annot) {
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* ap = pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict, "AP"));
  pdf_object* entry = ap ? pdf_object_dictionary::get_element(ap, "N") : nullptr;
  if (!pdf || !entry || entry->type != pdf_type_reference) return;
  const uint32_t objnum = static_cast<pdf_object_reference*>(entry)->ref_objnum;
  if (!pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"))) return;
  int references = 0;
  for (int32_t i = 0; i < pdf->get_page_count() && references < 2; ++i) {
    pdf_object_array* annots = pdf_object_dictionary::get_array(pdf->get_page(i), "Annots");
    for (int32_t j = 0; j < pdf_object_array::get_count(annots) && references < 2; ++j)
      references += CountReferences(pdf_object_array::get_dict(annots, j), objnum);
  }
  if (references < 2) return;
  pdf_object_dictionary* streamDict = pdf_new_dictionary();
  pdf_object_stream* stream = streamDict ? pdf_new_stream(nullptr, 0, streamDict) : nullptr;
  if (!stream) {
    pdf_object::destroy(streamDict);
    return;
  }
  streamDict->parent = stream;
  pdf_object_dictionary::set_at_name(streamDict, "Type", vl_bytestring::construct("XObject"));
  pdf_object_dictionary::set_at_name(streamDict, "Subtype", vl_bytestring::construct("Form"));
  uint32_t number = 0;
  {
    vl_lock_guard guard(pdf->get_lock());
    number = pdf->add_indirect_object(stream);
  }
  if (number == 0) {
    pdf_object::destroy(stream);
    return;
  }
  pdf_object_dictionary::set_at_reference(ap, "N", pdf, number);
}

CFT_Edit::CFT_Edit(CRF_Annot* target, bool refit) : annot(target) { Build(refit); }

CFT_Edit::CFT_Edit(CRF_PageView* view, CRF_Annot* target) : pageView(view), annot(target) {}

CFT_Edit::~CFT_Edit() {
  if (window) {
    window->SetEditNotify(nullptr);
    if (window->IsValid()) window->Destroy();
    window.reset();
  }
  fontMap.reset();
}

bool CFT_Edit::Build(bool refit) {
  if (window || !annot) return false;
  CRF_Document* document = annot->GetDocument();
  if (!document || !document->GetPDFDocument()) return false;
  intent = FT_GetIntent(annot.Get());
  rotation = ((FT_GetRotate(annot.Get()) % 360) + 360) % 360;
  quadding = FT_GetAlignment(annot.Get());
  textRect = FT_GetTextRect(annot.Get());

  FT_UnshareNormalAppearance(annot.Get());
  CRF_InterForm* interForm = document->GetInterForm();
  pdf_interform* form = interForm ? interForm->GetEngineForm() : nullptr;
  fontMap = std::make_unique<CRF_FontMap>(form, annot->GetAnnotDict(), vl_bytestring_view("N"));
  fontMap->Initialize();

  PDW_CreateParam param;
  param.rect = GetWindowRect(refit);
  param.provider = this;
  CRF_Reader* reader = document->GetReader();
  param.system_handler = reader ? reader->GetSystemHandler() : nullptr;
  param.font_map = fontMap.get();
  const uint32_t text = FT_GetTextColor(annot.Get());
  param.text_color = CPDW_Color(CPDW_Color::kind_rgb, static_cast<float>(text & 0xFF) / 255.0f,
                                static_cast<float>((text >> 8) & 0xFF) / 255.0f,
                                static_cast<float>((text >> 16) & 0xFF) / 255.0f);
  param.font_size = FT_GetFontSize(annot.Get());
  uint32_t flags = 0x4000421;
  if (refit) flags |= pdw_edit_style::autoscroll;
  flags |= quadding == 1 ? pdw_edit_style::center : quadding == 2 ? pdw_edit_style::right : pdw_edit_style::left;
  if (pageView) {
    CRF_DocView* docView = pageView->GetDocView();
    param.host_widget = docView ? docView->GetWidget() : nullptr;
    flags |= pdw_edit_style::undo | pdw_edit_style::spellcheck;
    param.focus_handler = this;
  }
  param.flags = flags;
  window = std::make_unique<CPDW_Edit>();
  window->Create(param);
  if (CVLE_Edit* engine = window->GetEdit()) {
    engine->SetCharSpace(FT_GetCharSpacing(annot.Get()), false);
    engine->SetHorzScale(FT_GetHorzScale(annot.Get()), false);
    engine->SetLineLeading(FT_GetLeading(annot.Get()), false);
  }
  vl_widestring contents;
  annot->GetContents(contents);
  window->SetText(contents);
  return true;
}

vl_float_point CFT_Edit::GetTextAnchor() const {
  const vl_float_rect& t = textRect;
  if (quadding < 0 || quadding > 2) return {};
  const float midX = (t.left + t.right) / 2, midY = (t.bottom + t.top) / 2;
  switch (rotation) {
    case 0: return quadding == 0 ? vl_float_point{t.left, t.top} : quadding == 1 ? vl_float_point{midX, t.top}
                                                                                : vl_float_point{t.right, t.top};
    case 90: return quadding == 0 ? vl_float_point{t.left, t.bottom} : quadding == 1 ? vl_float_point{t.left, midY}
                                                                                    : vl_float_point{t.left, t.top};
    case 180: return quadding == 0 ? vl_float_point{t.right, t.bottom}
                     : quadding == 1 ? vl_float_point{midX, t.bottom}
                                     : vl_float_point{t.left, t.bottom};
    case 270: return quadding == 0 ? vl_float_point{t.right, t.top} : quadding == 1 ? vl_float_point{t.right, midY}
                                                                                   : vl_float_point{t.right, t.bottom};
    default: return {};
  }
}

vl_matrix CFT_Edit::GetTextMatrix() const {
  vl_matrix m = Rotation(rotation);
  const vl_float_point anchor = GetTextAnchor();
  m.e = anchor.x;
  m.f = anchor.y;
  return m;
}

vl_matrix CFT_Edit::GetInverseTextMatrix() const { return SafeInverse(GetTextMatrix()); }

vl_float_rect CFT_Edit::GetWindowRect(bool refit) const {
  const bool across = rotation == 90 || rotation == 270;
  const float L = across ? textRect.top - textRect.bottom : textRect.right - textRect.left;
  const float H = across ? textRect.right - textRect.left : textRect.top - textRect.bottom;
  const auto xRange = [&](float length, float& left, float& right) {
    if (quadding == 1) {
      left = -length / 2;
      right = length / 2;
    } else if (quadding == 2) {
      left = -length;
      right = 0;
    } else {
      left = 0;
      right = length;
    }
  };
  vl_float_rect r;
  if (!refit) {
    xRange(L, r.left, r.right);
    r.bottom = -H;
    r.top = 0;
    return r;
  }
  const float S = PageExtent(annot.Get());
  const vl_float_rect page = MapRect(GetInverseTextMatrix(), FT_GetPageBox(annot.Get()));
  if (intent == FT_INTENT_TYPEWRITER) {
    if (quadding == 1) {
      const float half = std::max(0.0f, std::min(-page.left, page.right));
      r.left = -half;
      r.right = half;
    } else if (quadding == 2) {
      r.left = -S;
      r.right = 0;
    } else {
      r.left = 0;
      r.right = S;
    }
    r.bottom = -S;
    r.top = 0;
    return FT_FitRectInBox(r, true, page);
  }
  xRange(L, r.left, r.right);
  r.bottom = -S;
  r.top = 0;
  r = FT_FitRectInBox(r, true, page);
  r.bottom += static_cast<float>(FT_GetBorderWidth(annot.Get())) + FT_GetRD(annot.Get()).bottom;
  return r;
}

vl_float_rect CFT_Edit::GetContentRect() const {
  CVLE_Edit* engine = window ? window->GetEdit() : nullptr;
  if (!engine) return vl_float_rect();
  vl_float_rect c = engine->GetContentRect();
  c.normalize();
  const vl_float_rect w = window->GetWindowRect();
  if (intent == FT_INTENT_TYPEWRITER) {
    c.right = c.right - c.left < 1 ? c.left + 1 : c.right + 1;
    if (c.top - c.bottom < 10) c.bottom = c.top - 10;
  } else {
    c.left = w.left;
    c.right = w.right - w.left < 1 ? w.left + 1 : w.right + 1;
    const float minimum = textRect.top - textRect.bottom;
    if (rotation == 90 || rotation == 270) {
      if (c.right - c.left < minimum) c.left = c.right - minimum;
    } else if (c.top - c.bottom < minimum) {
      c.bottom = c.top - minimum;
    }
  }
  return MapRect(GetTextMatrix(), c);
}

vl_float_rect CFT_Edit::GetWindowPageRect() const {
  return window ? MapRect(GetTextMatrix(), window->GetWindowRect()) : vl_float_rect();
}

bool CFT_Edit::OnMouseMove(const vl_float_point& pagePoint, uint32_t flags) {
  if (!window) return false;
  vl_float_point p = pagePoint;
  GetInverseTextMatrix().transform_point(p.x, p.y);
  return window->OnMouseMove(p, flags);
}

void CFT_Edit::Draw(vl_render_device* device, const vl_matrix& matrix) {
  if (!device || !window || !window->IsValid() || !window->IsVisible()) return;
  vl_matrix m = GetTextMatrix();
  m.concat(matrix);
  std::string content;
  window->GetAppearanceStream(content);
  window->DrawStream(device, content, m);
  window->DrawDeviceOverlay(device, m);
}

vl_bytestring CFT_Edit::GetTextRuns() const {
  CVLE_Edit* engine = window ? window->GetEdit() : nullptr;
  return engine ? CVLE_Edit::GetEditAppearanceStream(engine, vl_float_point(), nullptr, true, 0) : vl_bytestring();
}

vl_matrix CFT_Edit::GetWindowMatrix(void*) {
  vl_matrix m = GetTextMatrix();
  if (pageView) m.concat(pageView->GetPageMatrix());
  return m;
}

vl_widestring CFT_Edit::GetPopupMenuText(int32_t id) {
  static const char* const kTexts[] = {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Delete", "Clear", "&Select All"};
  if (id < pdw_menu::undo || id > pdw_menu::select_all) return vl_widestring();
  const QString text = QObject::tr(kTexts[id - pdw_menu::undo]);
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

bool CFT_Edit::CanUndo(CPDW_Wnd* target) {
  auto* edit = dynamic_cast<CPDW_Edit*>(target);
  return edit && edit->CanUndo();
}

bool CFT_Edit::CanRedo(CPDW_Wnd* target) {
  auto* edit = dynamic_cast<CPDW_Edit*>(target);
  return edit && edit->CanRedo();
}

void CFT_Edit::Undo(CPDW_Wnd* target) {
  auto* edit = dynamic_cast<CPDW_Edit*>(target);
  if (edit && edit->CanUndo()) edit->GetEdit()->Undo();
}

void CFT_Edit::Redo(CPDW_Wnd* target) {
  auto* edit = dynamic_cast<CPDW_Edit*>(target);
  if (edit && edit->CanRedo()) edit->GetEdit()->Redo();
}

namespace {

IRF_InputMethod* InputMethodOf(CRF_Annot* annot) {
  CRF_Reader* reader = annot ? annot->GetReader() : nullptr;
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  return view ? view->GetInputMethod() : nullptr;
}

}  // namespace

void CFT_Edit::OnSetFocus(CPDW_Wnd* target) {
  if (!pageView || !target) return;
  IRF_InputMethod* inputMethod = InputMethodOf(annot.Get());
  if (!inputMethod) return;
  vl_float_rect r = target->GetWindowRect();
  target->GetWindowMatrix().transform_rect(r);
  r.normalize();
  inputMethod->EnterInputStatusAt(vl_rect(static_cast<int32_t>(r.left + 0.5f), static_cast<int32_t>(r.bottom + 0.5f),
                                          static_cast<int32_t>(r.right + 0.5f), static_cast<int32_t>(r.top + 0.5f)));
}

void CFT_Edit::OnKillFocus(CPDW_Wnd*) {
  if (!pageView) return;
  if (IRF_InputMethod* inputMethod = InputMethodOf(annot.Get())) inputMethod->ExitInputStatus();
}
