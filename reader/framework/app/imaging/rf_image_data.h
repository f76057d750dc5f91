// Decoding image text: a data URL ("data:<MIME type>;base64,<payload>") or
// bare Base64 of a PNG or JPEG image, into a 32-bit ARGB engine bitmap with
// the image's resolution in dots per inch.
//
// Decoded images are outside input: damaged, truncated or oversized data
// gives no bitmap, never a crash, and the buffer limits are checked before
// anything is allocated. The engine context with its codec modules must be
// running.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/graphics/vl_dib.h"

// Codec numbers of the progressive decoder.
inline constexpr int32_t kImageCodecJpeg = 2;
inline constexpr int32_t kImageCodecPng = 3;

// Largest pixel buffer a decoded image may have (pitch x height).
inline constexpr int64_t kImageBufferLimit = 0x40000000;

// Appends every piece between separators, then the rest after the last one:
// the list always ends with the trailing piece ("" gives one empty piece,
// "a," gives "a" and "").
void SplitString(vl_bytestring_view text, char separator, std::vector<vl_bytestring>& pieces);

// The payload and MIME type of image text: without a "," the whole text is
// the payload and the type "image/png"; otherwise the payload is the second
// piece and the type lies between the first ":" and the first ";" of the
// first piece when the ":" comes first (else "image/png").
struct RF_ImageText {
  vl_bytestring mime_type;
  vl_bytestring payload;
};
RF_ImageText RF_SplitImageText(vl_bytestring_view text);

// True for exactly "image/jpg" and "image/jpeg".
bool RF_IsJpegMimeType(vl_bytestring_view mime_type);

// The bitmap of image text (JPEG for a JPEG MIME type, else PNG), or none.
// The resolutions are set only on success.
vl_dib_holder DecodeImageDataUrl(vl_bytestring_view text, float* horizontal_dpi, float* vertical_dpi);

// The bitmap of `length` bytes of PNG or JPEG data, or none when the data is
// not an image of `codec`, is damaged or truncated, or exceeds the buffer
// limits. Every pixel is opaque white before the image is drawn over it
// (transparent pixels stay composited over white).
vl_dib_holder DecodeImageBytes(const uint8_t* bytes, int32_t length, int32_t codec, float* horizontal_dpi,
                               float* vertical_dpi);
