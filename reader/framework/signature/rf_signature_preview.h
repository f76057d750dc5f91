// A live signature appearance window for one settings record: the signing
// dialogs show it, the widget appearance builder draws it into the signed
// widget, and the file N/A and void signatures measure with it. Its font
// map resolves names against the installed faces and the form's default
// resources.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/edit/vle_fontmap.h"

class CPDW_SignatureAppearance;
class QWidget;
class pdf_document;

// Whoever shows a preview.
class IRF_SignaturePreviewOwner {
 public:
  virtual ~IRF_SignaturePreviewOwner() = default;
  // The widget the appearance window uses as parent.
  virtual QWidget* GetWidget() = 0;
  virtual void RepaintPreview(const vl_float_rect& rect) = 0;
};

class CRF_SignatureFontMap : public CVLE_FontMap {
 public:
  // The document may be null: fonts then go into an own empty document.
  explicit CRF_SignatureFontMap(pdf_document* document);
  ~CRF_SignatureFontMap() override;

  // Standard names get character set 0; any other name the character set of
  // the last installed face of that name (-1 when none is installed).
  int32_t FindFontIndex(const vl_bytestring& name) override;
  pdf_document* GetDocument() override;
  int32_t GetLastCharset() const { return lastCharset; }

  // The character set the installed faces named so report last; -1 when
  // none has the name.
  static int32_t EnumFaceCharset(vl_bytestring_view name);

 private:
  pdf_document* document = nullptr;  // borrowed
  std::unique_ptr<pdf_document> ownDocument;
  int32_t lastCharset = -1;
};

class CRF_SignaturePreview {
 public:
  // ownsOwner non-zero: the preview deletes the owner.
  CRF_SignaturePreview(IRF_SignaturePreviewOwner* owner, uint32_t ownsOwner, pdf_document* document);
  ~CRF_SignaturePreview();
  CRF_SignaturePreview(const CRF_SignaturePreview&) = delete;
  CRF_SignaturePreview& operator=(const CRF_SignaturePreview&) = delete;

  // Mode 1: the advanced window, else the default one. The window's result.
  bool Create(int mode, const vl_widestring& fontName, const vl_float_rect& rect);
  void SetFontName(const vl_widestring& name, bool repaint);
  void SetText(const vl_widestring* text, bool repaint);
  void ApplySettings(const CRF_SignatureSettings* settings);
  // Grown (right and bottom edges) to what the appearance needs.
  vl_float_rect FitRect(const vl_float_rect& rect) const;

  CPDW_SignatureAppearance* GetWindow() const { return window.get(); }
  CRF_SignatureFontMap* GetFontMap() const { return fontMap.get(); }
  const CRF_SignatureSettings& GetSettings() const { return settings; }
  CRF_SignatureSettings& GetSettings() { return settings; }
  pdf_document* GetDocument() const { return document; }
  const vl_float_rect& GetRect() const { return rect; }
  // The preview rectangle the owner paints (left and bottom 0); the window
  // is moved by the caller.
  void SetRect(const vl_float_rect& rectangle) { rect = rectangle; }
  const vl_widestring& GetFontName() const { return fontName; }
  // How many font maps were made (a same-name font change makes none).
  int GetFontMapBuilds() const { return fontMapBuilds; }

 private:
  void MakeFontMap();
  void Repaint();

  vl_float_rect rect;
  IRF_SignaturePreviewOwner* owner = nullptr;
  uint32_t ownsOwner = 0;
  pdf_document* document = nullptr;
  vl_matrix matrix;
  CRF_SignatureSettings settings;
  vl_widestring fontName;
  int fontMapBuilds = 0;
  std::unique_ptr<CRF_SignatureFontMap> fontMap;
  std::unique_ptr<CPDW_SignatureAppearance> window;
};
