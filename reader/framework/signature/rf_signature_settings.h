// What a visible signature shows: seal image or handwriting, name lines, a
// date, the main and the review text, with font, sizes and colour. The
// signing dialogs edit it, the signing options carry it and each signature
// entry keeps a copy.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_widestring.h"

class vl_dib;

// A bitmap shared by every copy of a settings record.
using RF_SharedDib = std::shared_ptr<vl_dib>;
// Takes ownership of an engine-allocated bitmap (null stays null).
RF_SharedDib RF_ShareDib(vl_dib* dib);

class CRF_SignatureSettings {
 public:
  CRF_SignatureSettings();
  // Copies every field; strings and images are shared.
  void CopyFrom(const CRF_SignatureSettings& other);

  float scale = 1;
  uint32_t textColor = 0;  // 0x00BBGGRR
  vl_widestring fontName;  // U+5B8B U+4F53 by default
  float textFontSize = 10.5f;
  float dateFontSize = 10.5f;
  vl_widestring nameText;        // the certificate's common name
  vl_widestring secondNameText;  // its e-mail address
  RF_SharedDib sealImage;
  float sealResolutionX = 300, sealResolutionY = 300;
  vl_widestring text;  // the reason, shown without a handwriting image
  RF_SharedDib handwritingImage;
  float handwritingResolutionX = 300, handwritingResolutionY = 300;
  int32_t showDate = 1;
  pdf_datetime date;  // now
  int32_t sideBySide = 0;
  int32_t showReviewText = 0;
  vl_widestring reviewText;
};

// Turns a captured handwriting image into a signature image in place: a
// quarter turn clockwise, then light pixels (luminance above 128)
// transparent and every other pixel opaque black. False when the image is
// empty or no memory.
bool RF_PrepareHandwritingImage(vl_dib* image);
