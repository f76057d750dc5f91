/*
 * Lays out a signature's texts, seal image and handwriting image inside a window rectangle and
 * writes the result as PDF content, used both for the screen and for a form object. Setters store
 * values and ask for a repaint; Content then runs Layout afresh, which tries Place at falling font
 * sizes until the texts fit, and emits images before text. The two derived classes supply the name
 * lines and the date format through GetLines. Image sources keep their own bitmap copy and
 * remember the image object made from it. A separate window shows one image with an opacity.
 * Resource names in the content must match the keys of the dictionaries built for it.
 */
#include "reader/framework/widgets/wnd/pdw_signature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

namespace {
constexpr float gap = 2.0f;  // between the image and the text column

// Writes the operands, each followed by a space, then the operator text as given, so callers
// include the line breaks in op. Zero, including negative zero, becomes a plain "0": {10, 0} with
// "cm\n" gives "10.000000 0 cm\n".
void append_numbers(std::string& out, std::initializer_list<float> values, const char* op) {
  char buf[48];
  for (float v : values) {
    std::snprintf(buf, sizeof(buf), v == 0 ? "0 " : "%f ", double(v));
    out += buf;
  }
  out += op;
}

// An image drawn scaled into rect.
void append_image(std::string& out, const vl_float_rect& r, const char* name) {
  // Written as negated comparisons so that a NaN edge is refused along with an empty or inverted
  // rectangle. Place relies on this: an image scaled to nothing simply leaves no output.
  if (!(r.right > r.left) || !(r.top > r.bottom)) return;
  out += "q\n";
  // A PDF image fills the unit square, so the matrix scales by width and height and then moves to
  // the lower left corner. A rectangle from (10, 20) to (110, 70) gives 100 0 0 50 10 20. The
  // surrounding q and Q keep this scale from reaching later content.
  append_numbers(out, {r.right - r.left, 0, 0, r.top - r.bottom, r.left, r.bottom}, "cm\n");
  out += "/";
  out += name;
  out += " Do\nQ\n";
}

// Scale that fits (w, h) into (max_w, max_h), never above 1.
float fit_scale(float w, float h, float max_w, float max_h) {
  // An image without a size gets scale 0, which also avoids dividing by zero below.
  if (!(w > 0) || !(h > 0)) return 0;
  // For 200 x 100 into 100 x 80 the candidates are 1, 0.5 and 0.8, so the result is 0.5. The outer
  // max turns negative room into 0 instead of a mirrored image.
  return std::max(0.0f, std::min({1.0f, max_w / w, max_h / h}));
}

std::u16string ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

void delete_dib(vl_dib* d) { vl_delete(d); }
}  // namespace

// ---- image source

CPDW_ImageSource::CPDW_ImageSource() = default;

// release() empties the holder before the bitmap goes to vl_delete, so the member's own
// destruction has nothing left to free.
CPDW_ImageSource::~CPDW_ImageSource() {
  if (bitmap_) delete_dib(bitmap_.release());
}

namespace {

// Byte comparison of two bitmaps of equal size and format. A bitmap with a palette counts as
// different even from itself, because palettes are not compared; the cost is only a newly made
// image object.
bool SamePixels(const vl_dib& a, const vl_dib& b) {
  if (a.width != b.width || a.height != b.height || a.get_format() != b.get_format() || a.palette || b.palette)
    return false;
  // Bytes of a row that carry pixels, rounded up; padding after them is left out since it may
  // differ between equal images. Five pixels at 24 bits are 120 bits, so 15 bytes.
  const size_t row = (static_cast<size_t>(a.width) * static_cast<size_t>(a.bpp) + 7) / 8;
  for (int32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.get_scanline(y), b.get_scanline(y), row) != 0) return false;
  return true;
}

}  // namespace

// Takes a private copy of the bitmap, so the caller keeps its own. Null, an empty size or a
// missing buffer clears the image. The resolution is stored before the pixel comparison, so the
// same picture at a new dpi changes its size while keeping its image object.
void CPDW_ImageSource::Set(const vl_dib* bitmap, float dpi_x, float dpi_y) {
  // A resolution that is zero, negative, NaN or infinite falls back to 72, where one pixel is one
  // point. GetSize divides by these values.
  dpi_x_ = dpi_x > 0 && std::isfinite(dpi_x) ? dpi_x : 72.0f;
  dpi_y_ = dpi_y > 0 && std::isfinite(dpi_y) ? dpi_y : 72.0f;
  vl_dib* copy = nullptr;
  if (bitmap && bitmap->width >= 1 && bitmap->height >= 1 && bitmap->get_buffer()) {
    const int32_t format = bitmap->get_format();
    // ARGB, RGB and 8-bit without a palette are cloned as they are; other formats, and 8-bit with
    // a palette, are converted to ARGB.
    const bool taken = format == VL_DIB_ARGB || format == VL_DIB_RGB || (format == VL_DIB_8BPP_RGB && !bitmap->palette);
    copy = taken ? bitmap->clone() : bitmap->clone_convert(VL_DIB_ARGB);
  }
  // The same pixels again keep their image object: the file gains no orphan.
  if (copy && bitmap_ && SamePixels(*copy, *bitmap_)) {
    delete_dib(copy);
    return;
  }
  if (bitmap_) delete_dib(bitmap_.release());
  // The remembered object shows the former pixels, so it must be forgotten together with the
  // bitmap. Otherwise GetImageObject could return the old picture when the new one has the same
  // width.
  made_in_ = nullptr;
  objnum_ = 0;
  bitmap_.reset(copy);
}

// Size in points: 300 pixels at 150 dpi are 300 * 72 / 150 = 144 points. This is the natural size
// that the layout may shrink but does not enlarge.
vl_float_point CPDW_ImageSource::GetSize() const {
  if (!bitmap_) return {};
  return {float(bitmap_->width) * 72.0f / dpi_x_, float(bitmap_->height) * 72.0f / dpi_y_};
}

// Returns the bitmap's image stream in the given document, adding it as an indirect object when
// needed. The number is remembered for one document at a time, so a request for another document
// makes a new object there. Null means no bitmap, no document or a failure, and objnum is then
// left as it was.
pdf_object_stream* CPDW_ImageSource::GetImageObject(pdf_document* document, uint32_t* objnum) {
  if (!bitmap_ || !document) return nullptr;
  if (made_in_ == document && objnum_) {
    // Checked again: the document may have dropped the object.
    pdf_object_stream* s = pdf_as_stream(document->get_indirect_object(objnum_));
    // The number alone proves nothing: it must still lead to a stream whose Width is that of the
    // bitmap before it is reused.
    if (s && s->dict && pdf_object_dictionary::get_integer(s->dict, "Width") == bitmap_->width) {
      if (objnum) *objnum = objnum_;
      return s;
    }
  }
  pdf_image image(document);
  image.set_image(bitmap_.get());
  if (!image.stream) return nullptr;
  const uint32_t number = document->add_indirect_object(image.stream);
  if (!number) return nullptr;
  pdf_object_stream* stream = image.stream;
  // Remembered only after the object has been added, so a failed attempt is tried again on the
  // next call.
  made_in_ = document;
  objnum_ = number;
  if (objnum) *objnum = number;
  return stream;
}

// ---- signature appearance

CPDW_SignatureAppearance::CPDW_SignatureAppearance() = default;

// The window is destroyed in the body, while this class's members still exist; the base destructor
// would run after they are gone.
CPDW_SignatureAppearance::~CPDW_SignatureAppearance() {
  if (IsValid()) Destroy();
}

// Normalizes the rectangle first, so swapped corners are accepted, and refuses a missing font map
// or an area without width or height before any state is touched. The font size comes from
// font_size_, so a SetFontSize made before Create takes effect here.
bool CPDW_SignatureAppearance::Create(const vl_float_rect& rect, CVLE_FontMap* font_map, const CPDW_Color& text_color,
                                      QWidget* parent) {
  vl_float_rect r = rect;
  r.normalize();
  if (!font_map || !(r.right > r.left) || !(r.top > r.bottom)) return false;
  PDW_CreateParam p;
  p.rect = r;
  p.font_map = font_map;
  p.text_color = text_color;
  p.host_widget = parent;
  p.font_size = font_size_;
  p.flags = pdw_flag::visible;
  font_map_ = font_map;
  CPDW_Wnd::Create(p);
  return IsValid();
}

// Setters end here. Since no layout is stored between draws, a repaint is enough to make a new
// value show.
void CPDW_SignatureAppearance::Changed() { InvalidateRect(nullptr); }

// The font map is held twice, here for measuring and in the creation parameters; both must change
// together. Null is ignored and the former map stays in use.
void CPDW_SignatureAppearance::SetFontMap(CVLE_FontMap* font_map) {
  if (!font_map) return;
  font_map_ = font_map;
  param_.font_map = font_map;
  Changed();
}

void CPDW_SignatureAppearance::SetText(const vl_widestring& text) {
  text_ = text;
  Changed();
}

void CPDW_SignatureAppearance::SetFontSize(float size) {
  // Layout counts down from this size in fixed steps. An infinite size would never get smaller,
  // and NaN or a size of zero or less cannot be laid out.
  if (!(size > 0) || !std::isfinite(size)) return;
  font_size_ = size;
  param_.font_size = size;
  Changed();
}

void CPDW_SignatureAppearance::SetTextColor(const CPDW_Color& color) {
  CPDW_Wnd::SetTextColor(color);
  Changed();
}

void CPDW_SignatureAppearance::SetDate(const pdf_datetime& date, bool show) {
  date_ = date;
  show_date_ = show;
  Changed();
}

void CPDW_SignatureAppearance::SetSideBySide(bool side_by_side) {
  side_by_side_ = side_by_side;
  Changed();
}

void CPDW_SignatureAppearance::SetShowReviewText(bool show) {
  show_review_ = show;
  Changed();
}

void CPDW_SignatureAppearance::SetReviewText(const vl_widestring& text) {
  review_ = text;
  Changed();
}

void CPDW_SignatureAppearance::SetHandwritingImage(const vl_dib* image, float dpi_x, float dpi_y) {
  handwriting_.Set(image, dpi_x, dpi_y);
  Changed();
}

void CPDW_SignatureAppearance::SetNameTexts(const vl_widestring& name, const vl_widestring& second_name) {
  name_ = name;
  second_name_ = second_name;
  Changed();
}

void CPDW_SignatureAppearance::SetSealImage(const vl_dib* image, float dpi_x, float dpi_y) {
  seal_.Set(image, dpi_x, dpi_y);
  Changed();
}

void CPDW_SignatureAppearance::Move(const vl_float_rect& rect, bool, bool) {
  // The layout is computed from the rectangle on every draw: a move resets
  // it; the old and the new area are repainted.
  CPDW_Wnd::Move(rect, true, true);
}

// Measures the text wrapped at the given width, starting from a rectangle without height. Empty
// text, a missing font map or no width gives a zero size, so callers can add up absent texts
// without special cases.
vl_float_point CPDW_SignatureAppearance::TextSize(const std::u16string& text, float width, float size) const {
  if (text.empty() || !font_map_ || !(width > 0) || !(size > 0)) return {};
  const vl_float_rect r = RF_MeasureEditText(font_map_, size, text.c_str(), vl_float_rect(0, width, 0, 0));
  return {r.right - r.left, r.top - r.bottom};
}

float CPDW_SignatureAppearance::WidestWord(const std::u16string& text, float size) const {
  // Wide enough that no word of a signature's texts wraps.
  constexpr float unbounded = 100000.0f;
  float widest = 0;
  // Splits at spaces, tabs and line breaks and measures each word alone. In "Ann  Lee" the word
  // ends fall at 3 and 8; the second space yields an empty piece, which is skipped. After the last
  // word, at goes past the end and stops the loop.
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of(u" \r\n\t", at), text.size());
    if (end > at) widest = std::max(widest, TextSize(text.substr(at, end - at), unbounded, size).x);
    at = end + 1;
  }
  return widest;
}

// Tries one font size with the given name lines. It fills l even when it returns false, which
// Layout uses for its last resort; the result says only whether the texts are whole, as images
// shrink instead of failing. Order from the top: image block, name lines, handwriting beside or
// below a seal, main text; the review text is at the bottom.
bool CPDW_SignatureAppearance::Place(float size, const std::u16string& lines, layout& l) const {
  l = layout();
  l.font_size = size;
  l.lines_text = lines;
  const vl_float_rect r = GetWindowRect();
  const float W = r.right - r.left, H = r.top - r.bottom;
  const bool hand = !handwriting_.IsEmpty();
  l.seal = !seal_.IsEmpty();
  // Without a seal the handwriting takes the seal's place.
  l.hand_block = !l.seal && hand;
  const vl_float_point block = l.seal ? seal_.GetSize() : l.hand_block ? handwriting_.GetSize() : vl_float_point{};
  // Handwriting stands in for the main text, so that text then needs no room; Content leaves it
  // out under the same condition.
  const std::u16string main = hand ? std::u16string() : PDW_ToU16(text_);
  const std::u16string review = show_review_ ? PDW_ToU16(review_) : std::u16string();

  // The review text takes the last line(s) over the whole width.
  const float review_need = TextSize(review, W, size).y;
  // Clipped to the window so that bottom cannot rise above top; the unclipped review_need is kept
  // for the fit test at the end.
  const float review_h = std::min(review_need, H);
  l.review = vl_float_rect(r.left, r.right, r.bottom, r.bottom + review_h);
  const float top = r.top, bottom = r.bottom + review_h;
  const float avail_h = std::max(0.0f, top - bottom);
  const bool has_column = !lines.empty() || !main.empty() || (l.seal && hand);

  float col_left = r.left, col_top = top;
  if (block.x > 0) {
    float s = 0;
    if (side_by_side_) {
      // With a column beside it the image gets at most half the width. A 300 x 100 image in a
      // window 200 wide with 60 of height left is scaled by min(1, 100/300, 0.6), so it is 100
      // wide and the column starts 102 from the left edge.
      s = fit_scale(block.x, block.y, has_column ? W / 2 : W, avail_h);
    } else {
      // Stacked: the column's text keeps its room below the image.
      const float text_h = TextSize(lines, W, size).y + TextSize(main, W, size).y;
      s = fit_scale(block.x, block.y, W, std::max(0.0f, avail_h - (has_column ? text_h : 0)));
    }
    const float iw = block.x * s, ih = block.y * s;
    l.image = vl_float_rect(r.left, r.left + iw, top - ih, top);
    // Side by side moves the column's left edge, stacked moves its top; the other edge stays at
    // the window's. The gap is added only for an image that has some width left.
    if (side_by_side_) col_left = r.left + iw + (iw > 0 ? gap : 0);
    else col_top = top - ih;
  }
  const float col_w = std::max(0.0f, r.right - col_left);
  // Measured again at the column's real width: a narrower column wraps more and needs more height.
  const float lines_need = TextSize(lines, col_w, size).y, main_need = TextSize(main, col_w, size).y;
  float y = col_top;
  const float lines_h = std::min(lines_need, std::max(0.0f, y - bottom));
  l.lines = vl_float_rect(col_left, r.right, y - lines_h, y);
  y -= lines_h;
  // Only with a seal does the handwriting sit in the column; without one it has already been
  // placed as the image block. It takes what the name lines leave and shrinks to nothing if no
  // height remains.
  if (l.seal && hand) {
    const vl_float_point hs = handwriting_.GetSize();
    const float s = fit_scale(hs.x, hs.y, col_w, std::max(0.0f, y - bottom));
    l.hand = vl_float_rect(col_left, col_left + hs.x * s, y - hs.y * s, y);
    y -= hs.y * s;
  }
  // The main text gets its own height, from the top of what is left.
  const float main_top = std::max(bottom, y);
  l.main = vl_float_rect(col_left, r.right, std::max(bottom, main_top - main_need), main_top);
  // A text is cut only when the window is shorter than it, or narrower
  // than one of its words (a hair of rounding allowed).
  constexpr float slack = 0.01f;
  // The height test alone is not enough: a column without width measures as zero height and would
  // seem to fit. Any non-empty text there fails here, since its widest word is wider than the
  // column.
  if (WidestWord(review, size) > W + slack || WidestWord(lines, size) > col_w + slack ||
      WidestWord(main, size) > col_w + slack)
    return false;
  // With col_top at 100 and bottom at 40 there is room for 60: lines of 24 and a main text of 30
  // fit, a main text of 40 does not.
  return review_need <= H + slack && lines_need + main_need <= (col_top - bottom) + slack;
}

CPDW_SignatureAppearance::layout CPDW_SignatureAppearance::Layout() const {
  // Every text is laid out whole inside the window: first the font gets
  // smaller (down to min_size), then the name lines go from the last (date,
  // then e-mail, then name) each at the largest size that fits; the main
  // text and the review text stay, at the smallest size at worst.
  constexpr float min_size = 6.0f, floor_size = 4.0f, step = 0.5f;
  std::vector<std::u16string> lines;
  const std::u16string all = GetLines();
  // Splits GetLines at its "\r\n" separators, stepping over both characters, and drops empty
  // lines. The separator must stay the one join_lines writes.
  for (size_t at = 0; at <= all.size();) {
    const size_t end = std::min(all.find(u"\r\n", at), all.size());
    if (end > at) lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  const auto joined = [&lines](size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
      if (!out.empty()) out += u"\r\n";
      out += lines[i];
    }
    return out;
  };
  layout l;
  // The count is lowered before the body runs, so two lines are tried as 2, 1 and 0 without the
  // unsigned value wrapping inside the loop. Each count starts again at the full font size, so
  // dropping a line can bring the larger text back.
  for (size_t count = lines.size() + 1; count-- > 0;) {
    const std::u16string text = joined(count);
    // The smaller floor is allowed only once all name lines are gone, so lines are dropped before
    // the text goes below min_size.
    const float lowest = count == 0 ? floor_size : min_size;
    // A size of 12 is tried as 12, 11.5 and so on down to 6. A font already below the floor, such
    // as 5 with lines present, is tried once at its own size. The small tolerance keeps rounding
    // from skipping the last step.
    for (float size = font_size_; size >= std::min(lowest, font_size_) - 0.001f; size -= step)
      if (Place(size, text, l)) return l;
  }
  // Nothing fits whole (a window lower than one line): the smallest size,
  // cut at the window's edge.
  (void)Place(std::min(floor_size, font_size_), std::u16string(), l);
  return l;
}

// Enlarges the rectangle for the contents at the full font size and natural image size. Left and
// top stay fixed and it never shrinks: only the right edge moves right and the bottom edge moves
// down. Without a font map the normalized rectangle is returned.
vl_float_rect CPDW_SignatureAppearance::FitRect(const vl_float_rect& rect) const {
  vl_float_rect out = rect;
  out.normalize();
  if (!font_map_) return out;
  const float W = out.right - out.left, H = out.top - out.bottom;
  // The image part and the text part, measured at the rectangle's width.
  const vl_float_point image = !seal_.IsEmpty() ? seal_.GetSize() : vl_float_point{};
  const bool hand = !handwriting_.IsEmpty();
  const vl_float_point lines = TextSize(GetLines(), W, font_size_);
  vl_float_point main = hand ? handwriting_.GetSize() : TextSize(PDW_ToU16(text_), W, font_size_);
  const vl_float_point review = show_review_ ? TextSize(PDW_ToU16(review_), W, font_size_) : vl_float_point{};
  const float text_w = std::max(lines.x, main.x), text_h = lines.y + main.y;
  float need_w = 0, need_h = 0;
  if (side_by_side_) {
    // A seal of 80 x 60 beside text of 100 x 40 needs 80 + 2 + 100 = 182 by 60; a review text 12
    // high makes that 72. In a rectangle of 150 x 100 only the right edge would then move.
    need_w = image.x + (image.x > 0 && text_w > 0 ? gap : 0) + text_w;
    need_h = std::max(image.y, text_h);
  } else {
    need_w = std::max(image.x, text_w);
    need_h = image.y + text_h;
  }
  need_h += review.y;
  if (need_w > W) out.right = out.left + need_w;
  if (need_h > H) out.bottom = out.top - need_h;
  return out;
}

// Runs the text through a temporary edit engine set to the given rectangle, wrapping and font
// size, and appends what it produces as a clipped text block. These are the conditions the text
// was measured for in Place.
void CPDW_SignatureAppearance::AppendText(std::string& out, const std::u16string& text, const vl_float_rect& r,
                                          float size) const {
  if (text.empty() || !font_map_ || !(size > 0) || !(r.right > r.left) || !(r.top > r.bottom)) return;
  pdf_vt* vt = vl_new<pdf_vt>();
  if (!vt) return;
  CVLE_Edit edit(vt, true);
  edit.SetFontMap(font_map_);
  edit.SetLayoutRect(r, false);
  edit.SetMultiLine(true, false);
  edit.SetAutoWrap(true, false);
  edit.SetFontSize(size, false);
  edit.Initialize();
  edit.SetText(text.c_str(), true);
  const vl_bytestring stream = CVLE_Edit::GetEditAppearanceStream(&edit, vl_float_point(), nullptr, true, 0);
  // Leaving before the first q keeps the output balanced when the engine yields nothing.
  if (stream.get_length() == 0) return;
  // Text stays inside its part of the rectangle.
  out += "q\n";
  // The rectangle becomes the clipping path and is not painted (W, then n). The clip can be undone
  // only by restoring the state, hence the q before it and the Q at the end.
  append_numbers(out, {r.left, r.bottom, r.right - r.left, r.top - r.bottom}, "re\nW\nn\n");
  out += "BT\n";
  // A transparent text color is replaced by black, so that the text still shows.
  const CPDW_Color color =
      param_.text_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0) : param_.text_color;
  PDW_AppendBytes(out, CPDW_CoreUtils::GetColorStream(color, true));
  PDW_AppendBytes(out, stream);
  out += "ET\nQ\n";
}

// Images come first so that the text lies over them. The two flags let the screen drawing take
// images and text separately, because their resources live in different documents, while a form
// takes both at once. An invalid window gives an empty string.
std::string CPDW_SignatureAppearance::Content(bool with_images, bool with_text) const {
  std::string out;
  if (!IsValid()) return out;
  const layout l = Layout();
  if (with_images) {
    if (l.seal) append_image(out, l.image, "Seal");
    // Set only when there is no seal, so this and the handwriting drawn below cannot both happen.
    if (l.hand_block) append_image(out, l.image, "Hand");
    if (l.seal && !handwriting_.IsEmpty()) append_image(out, l.hand, "Hand");
  }
  if (with_text) {
    AppendText(out, l.lines_text, l.lines, l.font_size);
    if (handwriting_.IsEmpty()) AppendText(out, PDW_ToU16(text_), l.main, l.font_size);
    if (show_review_) AppendText(out, PDW_ToU16(review_), l.review, l.font_size);
  }
  return out;
}

void CPDW_SignatureAppearance::GetThisAppearanceStream(std::string& out) const { out += Content(true, true); }

// Draws in two passes with the same matrix: images with resources built here, then text through
// DrawStream. The window matrix applies first and the caller's matrix after it.
void CPDW_SignatureAppearance::DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix) {
  if (!device || !IsValid()) return;
  vl_matrix m = GetWindowMatrix();
  if (user_matrix) m.concat(*user_matrix);
  // Images from a private document whose image objects are made once per
  // bitmap; the text in the font map's document.
  const std::string images = Content(true, false);
  if (!images.empty()) {
    // Created on the first draw that has an image and then kept, so the object numbers the image
    // sources remember stay usable on later draws.
    if (!scratch_) {
      scratch_ = std::make_unique<pdf_document>();
      if (!scratch_->create_new_doc()) {
        scratch_.reset();
        return;
      }
    }
    pdf_object_dictionary* resources = pdf_new_dictionary();
    pdf_object_dictionary* xobjects = pdf_new_dictionary();
    if (resources && xobjects && pdf_object_dictionary::set_at(resources, "XObject", xobjects)) {
      uint32_t number = 0;
      if (seal_.GetBitmap() && const_cast<CPDW_ImageSource&>(seal_).GetImageObject(scratch_.get(), &number))
        (void)pdf_object_dictionary::set_at_reference(xobjects, "Seal", scratch_.get(), number);
      if (handwriting_.GetBitmap() && handwriting_.GetImageObject(scratch_.get(), &number))
        (void)pdf_object_dictionary::set_at_reference(xobjects, "Hand", scratch_.get(), number);
      pdf_render_context context(scratch_.get(), resources, nullptr);
      context.draw_content(device, images.data(), int32_t(images.size()), &m);
    } else if (xobjects) {
      pdf_object::release(xobjects);
    }
    // An attached xobjects dictionary goes with resources; the image streams stay in the private
    // document for the next draw.
    if (resources) pdf_object::release(resources);
  }
  DrawStream(device, Content(false, true), m);
}

// Appends the same content as on the screen to a form, with the images added to the target
// document. Both outputs are cleared first, so after a failure or without an image they are null.
// The streams handed out are the document's own objects, not copies.
bool CPDW_SignatureAppearance::DrawToForm(pdf_form_xobject* form, pdf_document* document, const vl_matrix& matrix,
                                          pdf_object_stream** seal_out, pdf_object_stream** handwriting_out) {
  if (seal_out) *seal_out = nullptr;
  if (handwriting_out) *handwriting_out = nullptr;
  if (!form || !document || !IsValid() || !font_map_) return false;
  // The fonts are referred to by number: they must be the document's own.
  if (font_map_->GetDocument() != document) return false;
  pdf_object_dictionary* xobjects = FormResources(form, "XObject");
  if (!xobjects) return false;
  uint32_t number = 0;
  // Null without a seal; Content then writes no reference to that name either, so the missing
  // resource entry does no harm.
  if (pdf_object_stream* s = seal_.GetImageObject(document, &number)) {
    (void)pdf_object_dictionary::set_at_reference(xobjects, "Seal", document, number);
    if (seal_out) *seal_out = s;
  }
  if (pdf_object_stream* s = handwriting_.GetImageObject(document, &number)) {
    (void)pdf_object_dictionary::set_at_reference(xobjects, "Hand", document, number);
    if (handwriting_out) *handwriting_out = s;
  }
  return AppendToForm(form, document, Content(true, true), matrix);
}

// ---- the two layouts

namespace {
// Skips empty parts, so a missing name leaves no blank line: "Ann", "" and "x" give "Ann\r\nx".
// The order of the parts matters, since Layout drops lines from the end when room is short.
std::u16string join_lines(std::initializer_list<std::u16string> parts) {
  std::u16string out;
  for (const std::u16string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += u"\r\n";
    out += p;
  }
  return out;
}
}  // namespace

vl_bytestring CPDW_SignatureAppearanceDefault::GetClassName() const {
  return vl_bytestring(vl_bytestring_view("CPDW_SignatureAppearanceDefault"));
}

// Shows hours and minutes without seconds or a zone offset; 9 and 5 print as 09:05. The year is
// padded with spaces, unlike the other fields, which are padded with zeros.
vl_widestring CPDW_SignatureAppearanceDefault::GetDateText() const {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%4d-%02d-%02d %02d:%02d", int(date_.year), int(date_.month), int(date_.day),
                int(date_.hour), int(date_.minute));
  return PDW_FromU16(ascii(buf));
}

// The date stands last and is therefore the first line given up in a small window.
std::u16string CPDW_SignatureAppearanceDefault::GetLines() const {
  return join_lines({PDW_ToU16(name_), show_date_ ? PDW_ToU16(GetDateText()) : std::u16string()});
}

vl_bytestring CPDW_SignatureAppearanceAdvanced::GetClassName() const {
  return vl_bytestring(vl_bytestring_view("CPDW_SignatureAppearanceAdvanced"));
}

vl_widestring CPDW_SignatureAppearanceAdvanced::GetDateText() const {
  const int32_t offset = date_.offset_minutes();
  // The sign is printed on its own and the parts are taken from the absolute value. An offset of
  // -210 minutes gives "-03:30"; for -30 the hour part is 0, so the sign would otherwise be lost.
  const int32_t magnitude = std::abs(offset);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d", int(date_.year), int(date_.month),
                int(date_.day), int(date_.hour), int(date_.minute), int(date_.second), offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return PDW_FromU16(ascii(buf));
}

// Same scheme with the second name between name and date, so it is given up after the date but
// before the name.
std::u16string CPDW_SignatureAppearanceAdvanced::GetLines() const {
  return join_lines(
      {PDW_ToU16(name_), PDW_ToU16(second_name_), show_date_ ? PDW_ToU16(GetDateText()) : std::u16string()});
}

// ---- image window

CPDW_ImageEdit::CPDW_ImageEdit() = default;
CPDW_ImageEdit::~CPDW_ImageEdit() {
  if (IsValid()) Destroy();
}

vl_bytestring CPDW_ImageEdit::GetClassName() const { return vl_bytestring(vl_bytestring_view("CPDW_ImageEdit")); }

// The stored number is cleared even if the image source keeps its object for equal pixels; the
// next draw or GetAppearanceStream fills it in again.
void CPDW_ImageEdit::SetImage(const vl_dib* bitmap, float dpi_x, float dpi_y) {
  image_.Set(bitmap, dpi_x, dpi_y);
  image_objnum_ = 0;
  InvalidateRect(nullptr);
}

void CPDW_ImageEdit::SetOpacity(float opacity) {
  // NaN is tested separately because clamp would pass it through; it counts as fully opaque.
  opacity_ = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
  InvalidateRect(nullptr);
}

void CPDW_ImageEdit::GetThisAppearanceStream(std::string& out) const {
  if (image_.IsEmpty()) return;
  out += "q\n";
  // The state is named only below full opacity, the same condition under which both callers add E1
  // to their resources. It must come after q, so that the opacity ends with the closing Q, and
  // before the image it applies to.
  if (opacity_ < 1.0f) out += "/E1 gs\n";
  append_image(out, GetWindowRect(), "Im0");
  out += "Q\n";
}

// Builds a form XObject whose BBox is the window rectangle, the same coordinates the content uses,
// and adds it to the document. Each successful call adds a new form, while the image object is
// shared. Without an image the form is still made, with empty content. Null means that there is no
// document or window, or that a step failed.
pdf_object_stream* CPDW_ImageEdit::GetAppearanceStream() {
  pdf_document* document = param_.document;
  if (!document || !IsValid()) return nullptr;
  const vl_float_rect r = GetWindowRect();
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  pdf_object_array* bbox = pdf_new_array();
  pdf_object_dictionary* resources = pdf_new_dictionary();
  bool ok = bbox && resources && pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject")) &&
            pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Form"));
  if (ok) {
    for (float v : {r.left, r.bottom, r.right, r.top}) ok = ok && pdf_object_array::add_number(bbox, v);
    ok = ok && pdf_object_dictionary::set_at(dict, "BBox", bbox);
    // From here the array is reached through dict; clearing the pointer keeps the release below
    // from freeing it a second time. The same holds for resources, which is why it is looked up
    // again afterwards.
    bbox = nullptr;
    ok = ok && pdf_object_dictionary::set_at(dict, "Resources", resources);
    resources = nullptr;
  }
  if (bbox) pdf_object::release(bbox);
  if (resources) pdf_object::release(resources);
  pdf_object_dictionary* res = ok ? pdf_object_dictionary::get_dict(dict, "Resources") : nullptr;
  if (ok && !image_.IsEmpty()) {
    uint32_t number = 0;
    // Made once per bitmap.
    ok = image_.GetImageObject(document, &number) != nullptr;
    image_objnum_ = number;
    pdf_object_dictionary* xobjects = ok ? pdf_new_dictionary() : nullptr;
    ok = ok && xobjects && pdf_object_dictionary::set_at(res, "XObject", xobjects) &&
         pdf_object_dictionary::set_at_reference(xobjects, "Im0", document, number);
    if (ok && opacity_ < 1.0f) {
      pdf_object_dictionary* states = pdf_new_dictionary();
      pdf_object_dictionary* e1 = states ? pdf_new_dictionary() : nullptr;
      ok = e1 && pdf_object_dictionary::set_at(res, "ExtGState", states) &&
           pdf_object_dictionary::set_at(states, "E1", e1) && pdf_object_dictionary::set_at_name(e1, "Type", vl_bytestring("ExtGState"));
      // "ca" is the opacity for non-stroking painting, which is the one that applies to images.
      ok = ok && pdf_object_dictionary::set_at(e1, "ca", pdf_new_real(opacity_));
    }
  }
  if (!ok) {
    pdf_object::release(dict);
    return nullptr;
  }
  std::string content;
  GetThisAppearanceStream(content);
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  if (!stream) {
    pdf_object::release(dict);
    return nullptr;
  }
  // From here on the dictionary belongs to the stream, so later failures release only the stream,
  // whereas the failure above had to release the dictionary itself.
  dict->parent = stream;
  if (!pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(content.data()), int32_t(content.size()),
                                   false) ||
      !document->add_indirect_object(stream)) {
    pdf_object::release(stream);
    return nullptr;
  }
  return stream;
}

// Draws with the same content as the form, using resources made for this one call. The image
// object goes into the window's own document, so nothing is drawn without one.
void CPDW_ImageEdit::DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix) {
  pdf_document* document = param_.document;
  if (!device || !IsValid() || image_.IsEmpty() || !document) return;
  uint32_t number = 0;
  // The image object the appearance uses, made once per bitmap.
  if (!image_.GetImageObject(document, &number)) return;
  image_objnum_ = number;
  pdf_object_dictionary* resources = pdf_new_dictionary();
  if (!resources) return;
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  bool ok = xobjects && pdf_object_dictionary::set_at(resources, "XObject", xobjects) &&
            pdf_object_dictionary::set_at_reference(xobjects, "Im0", document, number);
  if (ok && opacity_ < 1.0f) {
    pdf_object_dictionary* states = pdf_new_dictionary();
    pdf_object_dictionary* e1 = pdf_new_dictionary();
    ok = states && e1 && pdf_object_dictionary::set_at(resources, "ExtGState", states) &&
         pdf_object_dictionary::set_at(states, "E1", e1) &&
         pdf_object_dictionary::set_at(e1, "ca", pdf_new_real(opacity_));
  }
  if (ok) {
    std::string content;
    GetThisAppearanceStream(content);
    vl_matrix m = GetWindowMatrix();
    if (user_matrix) m.concat(*user_matrix);
    pdf_render_context context(document, resources, nullptr);
    context.draw_content(device, content.data(), int32_t(content.size()), &m);
  }
  // Frees only the temporary dictionaries; the image object stays in the document and is found
  // again on the next draw.
  pdf_object::release(resources);
}
