/*
 * Shows a signature preview in a window that draws with fonts from a replaceable font map. The
 * preview keeps the settings, the map and the window; setters update the settings first and pass
 * them on if a window exists. The window gets only a raw pointer to the map, so the map is built
 * before the window and outlives it, and a font change hands over the new map before the old one
 * goes.
 */
#include "reader/framework/signature/rf_signature_preview.h"

#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_systemfont.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"

// ---- font map ---------------------------------------------------------------

CRF_SignatureFontMap::CRF_SignatureFontMap(pdf_document* doc) : CVLE_FontMap(doc), document(doc) {}

// Has to happen in this body: ownDocument is destroyed right after it, before the base destructor
// runs.
CRF_SignatureFontMap::~CRF_SignatureFontMap() {
  // The entries point into the own document's fonts.
  Clear();
}

int32_t CRF_SignatureFontMap::EnumFaceCharset(vl_bytestring_view name) {
  vl_font_manager* manager = vl_get_font_manager();
  auto* info = manager && manager->default_mapper
                   ? dynamic_cast<vl_win32_fontinfo*>(manager->default_mapper->get_system_font_info())
                   : nullptr;
  if (!info || name.is_empty()) return -1;
  int32_t charset = -1;
  // The scan goes on after a match, so the last face with this family or PostScript name decides;
  // -1 stays if none matches.
  for (int32_t i = 0; i < info->face_count(); ++i) {
    const vl_installed_face* face = info->face_at(i);
    if (!face || face->charset_count <= 0) continue;
    if (face->family.view() != name && face->postscript_name.view() != name) continue;
    // GDI answers a CJK face with its own script's set; the scanner lists
    // every code page a broad face covers, so take the CJK set in the order
    // Simplified Chinese, Traditional Chinese, Japanese, Korean, Johab.
    charset = face->charsets[face->charset_count - 1];
    // For charsets 0, 128, 134, 136 the fallback is the last one, 136, but this order picks 134.
    for (int32_t cjk : {134, 136, 128, 129, 130}) {
      if (face->has_charset(cjk)) {
        charset = cjk;
        break;
      }
    }
  }
  return charset;
}

// Adds a font on its first request and returns the same index afterwards. lastCharset changes only
// when a font is added, and is -1 for a name that is neither standard nor installed.
int32_t CRF_SignatureFontMap::FindFontIndex(const vl_bytestring& name) {
  if (name.is_empty()) return CVLE_FontMap::FindFontIndex(name);
  for (int32_t i = 0; i < GetFontCount(); ++i)
    if (GetFontName(i) == name) return i;
  if (IsStandardFont(name.view())) {
    lastCharset = charset_ansi;
    return AddFont(name, charset_ansi, 0);
  }
  lastCharset = EnumFaceCharset(name.view());
  return AddFont(name, lastCharset, 0);
}

// A document passed to the constructor wins and stays the caller's. Otherwise an own one is made
// on first use and kept only once its creation succeeded, so a failure returns null and the next
// call tries again.
pdf_document* CRF_SignatureFontMap::GetDocument() {
  if (document) return document;
  if (!ownDocument) {
    auto made = std::make_unique<pdf_document>();
    if (!made->create_new_doc()) return nullptr;
    ownDocument = std::move(made);
  }
  return ownDocument.get();
}

// ---- preview ----------------------------------------------------------------

namespace {

// The stored text colour is red in the low byte, then green, then blue.
CPDW_Color TextColor(uint32_t c) {
  // Example: 0x00FF8000 gives red 0, green 128/255 (about 0.5) and blue 1. The top byte is
  // ignored.
  return CPDW_Color(CPDW_Color::kind_rgb, float(c & 0xFF) / 255.f, float((c >> 8) & 0xFF) / 255.f,
                    float((c >> 16) & 0xFF) / 255.f);
}

}  // namespace

CRF_SignaturePreview::CRF_SignaturePreview(IRF_SignaturePreviewOwner* previewOwner, uint32_t owns, pdf_document* doc)
    : owner(previewOwner), ownsOwner(owns), document(doc) {}

// The window goes first, since it was given the map and the owner's widget; the owner is deleted
// last, and only if ownership was handed over.
CRF_SignaturePreview::~CRF_SignaturePreview() {
  if (window) window->Destroy();
  window.reset();
  fontMap.reset();
  if (ownsOwner) delete owner;
}

// Needs fontName set beforehand, because the lookup enters that font in the new map at once.
void CRF_SignaturePreview::MakeFontMap() {
  fontMap = std::make_unique<CRF_SignatureFontMap>(document);
  ++fontMapBuilds;
  (void)fontMap->FindFontIndex(fontName.to_local());
}

void CRF_SignaturePreview::Repaint() {
  if (owner) owner->RepaintPreview(rect);
}

// May be called again: the old window is torn down before its map. Mode 1 gives the advanced
// appearance, any other value the default one. Of the settings only the text colour is passed on
// here; the rest reach the window through the setters.
bool CRF_SignaturePreview::Create(int mode, const vl_widestring& name, const vl_float_rect& rectangle) {
  if (window) window->Destroy();
  window.reset();
  fontMap.reset();
  rect = rectangle;
  fontName = name;
  MakeFontMap();
  if (mode == 1) window = std::make_unique<CPDW_SignatureAppearanceAdvanced>();
  else window = std::make_unique<CPDW_SignatureAppearanceDefault>();
  window->SetFontSize(CPDW_SignatureAppearance::default_font_size);
  return window->Create(rect, fontMap.get(), TextColor(settings.textColor), owner ? owner->GetWidget() : nullptr);
}

void CRF_SignaturePreview::SetFontName(const vl_widestring& name, bool repaint) {
  // An unchanged name returns before the repaint, even if one was asked for.
  if (name == fontName) return;
  fontName = name;
  settings.fontName = name;
  // The window keeps drawing with the old map until it has the new one.
  std::unique_ptr<CRF_SignatureFontMap> old = std::move(fontMap);
  MakeFontMap();
  if (window) window->SetFontMap(fontMap.get());
  old.reset();
  if (repaint) Repaint();
}

void CRF_SignaturePreview::SetText(const vl_widestring* text, bool repaint) {
  settings.text = text ? *text : vl_widestring();
  if (window) window->SetText(settings.text);
  if (repaint) Repaint();
}

// Works without a window too: the settings are then stored and nothing is drawn. The copy matters
// because SetFontName writes settings.fontName, which would change the source if it is this
// preview's own record. SetFontName also has to see the old fontName to notice a change and
// rebuild the map.
void CRF_SignaturePreview::ApplySettings(const CRF_SignatureSettings* source) {
  if (!source) return;
  // The record may be our own: take a copy before changing anything.
  CRF_SignatureSettings s;
  s.CopyFrom(*source);
  SetFontName(s.fontName, false);
  settings.CopyFrom(s);
  if (!window) return;
  window->SetFontSize(s.textFontSize);
  window->SetTextColor(TextColor(s.textColor));
  Repaint();
  window->SetDate(s.date, s.showDate != 0);
  window->SetSideBySide(s.sideBySide != 0);
  window->SetShowReviewText(s.showReviewText != 0);
  window->SetReviewText(s.reviewText);
  // A handwriting image takes the place of the text, which is then stored in the settings but not
  // sent to the window.
  if (s.handwritingImage) window->SetHandwritingImage(s.handwritingImage.get(), s.handwritingResolutionX, s.handwritingResolutionY);
  else SetText(&s.text, false);
  window->SetNameTexts(s.nameText, s.secondNameText);
  window->SetSealImage(s.sealImage.get(), s.sealResolutionX, s.sealResolutionY);
  Repaint();
}

// Without a window there is no appearance to fit to, so the rectangle comes back unchanged.
vl_float_rect CRF_SignaturePreview::FitRect(const vl_float_rect& rectangle) const {
  if (!window) return rectangle;
  return window->FitRect(rectangle);
}
