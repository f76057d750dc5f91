// Signature appearance windows (a seal or handwriting image, name lines, a
// date, a main and a review text, stacked or side by side) drawn onto a
// device for the signing dialogs and into a form XObject for the signed
// document; and the image window that turns a bitmap into a form XObject
// appearance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/pdf_datetime.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

struct pdf_object_stream;

// A bitmap the window shows, with the image objects made from it: one in a
// private document for device drawing and one per target document for
// forms, each made once.
class CPDW_ImageSource {
 public:
  CPDW_ImageSource();
  ~CPDW_ImageSource();
  // Copies the bitmap (32-bit ARGB, 24-bit RGB and 8-bit gray are taken as
  // they are, others converted to ARGB); null or empty clears it.
  void Set(const vl_dib* bitmap, float dpi_x, float dpi_y);
  bool IsEmpty() const { return !bitmap_; }
  // Size in points: pixels x 72 / dpi (a dpi of 0 or below counts as 72).
  vl_float_point GetSize() const;
  // The image XObject in document (made on first use); null when empty.
  pdf_object_stream* GetImageObject(pdf_document* document, uint32_t* objnum = nullptr);
  const vl_dib* GetBitmap() const { return bitmap_.get(); }

 private:
  std::unique_ptr<vl_dib> bitmap_;
  float dpi_x_ = 72, dpi_y_ = 72;
  pdf_document* made_in_ = nullptr;
  uint32_t objnum_ = 0;
};

class CPDW_SignatureAppearance : public CPDW_Wnd {
 public:
  static constexpr float default_font_size = 10.5f;

  CPDW_SignatureAppearance();
  ~CPDW_SignatureAppearance() override;

  // False (and nothing is drawn) for an empty rectangle or a missing font
  // map.
  bool Create(const vl_float_rect& rect, CVLE_FontMap* font_map, const CPDW_Color& text_color, QWidget* parent);
  using CPDW_Wnd::Create;
  void SetFontMap(CVLE_FontMap* font_map);
  void SetText(const vl_widestring& text) override;
  vl_widestring GetText() const override { return text_; }
  void SetFontSize(float size);
  float GetFontSize() const { return font_size_; }
  void SetTextColor(const CPDW_Color& color);
  void SetDate(const pdf_datetime& date, bool show);
  void SetSideBySide(bool side_by_side);
  void SetShowReviewText(bool show);
  void SetReviewText(const vl_widestring& text);
  void SetHandwritingImage(const vl_dib* image, float dpi_x, float dpi_y);
  void SetNameTexts(const vl_widestring& name, const vl_widestring& second_name);
  void SetSealImage(const vl_dib* image, float dpi_x, float dpi_y);
  virtual vl_widestring GetDateText() const = 0;
  vl_float_point GetSealImageSize() const { return seal_.GetSize(); }
  vl_float_point GetHandwritingImageSize() const { return handwriting_.GetSize(); }
  // The rectangle grown (right and bottom edges only) to what the content
  // needs: images side by side with or above the text, then the review text.
  vl_float_rect FitRect(const vl_float_rect& rect) const;
  // A new rectangle resets the layout and repaints.
  void Move(const vl_float_rect& rect, bool reset, bool refresh) override;

  void DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix) override;
  void GetThisAppearanceStream(std::string& out) const override;
  // Appends the drawing to the form as page objects (matrix maps window
  // space to form space): image XObjects made in the document (a soft mask
  // for transparent pixels) and text in the font map's fonts. The out-values
  // receive the seal and handwriting image objects (null without them).
  bool DrawToForm(pdf_form_xobject* form, pdf_document* document, const vl_matrix& matrix,
                  pdf_object_stream** seal_out, pdf_object_stream** handwriting_out);
  using CPDW_Wnd::DrawToForm;

 protected:
  // The lines beside or below the image (name, date, ...).
  virtual std::u16string GetLines() const = 0;
  vl_widestring name_, second_name_;
  pdf_datetime date_;
  bool show_date_ = false;

 private:
  struct layout {
    bool seal = false;      // the image block shows the seal
    bool hand_block = false;  // the image block shows the handwriting
    vl_float_rect image;    // the image block
    vl_float_rect lines;    // the text lines
    vl_float_rect hand;     // handwriting under the lines (with a seal)
    vl_float_rect main;     // the main text (without handwriting)
    vl_float_rect review;
    float font_size = 0;    // the size every text is drawn at
    std::u16string lines_text;  // the name lines that fit
  };
  layout Layout() const;
  // The blocks at one font size with the given name lines; false when the
  // texts need more height than the window has.
  bool Place(float size, const std::u16string& lines, layout& l) const;
  vl_float_point TextSize(const std::u16string& text, float width, float size) const;
  // The width of the text's widest word (words end at blanks and line
  // breaks): lines break only between words, so a word must fit whole.
  float WidestWord(const std::u16string& text, float size) const;
  // The content with images named /Seal and /Hand.
  std::string Content(bool with_images, bool with_text) const;
  void AppendText(std::string& out, const std::u16string& text, const vl_float_rect& rect, float size) const;
  void Changed();

  CVLE_FontMap* font_map_ = nullptr;
  vl_widestring text_, review_;
  float font_size_ = default_font_size;
  bool side_by_side_ = false;
  bool show_review_ = false;
  CPDW_ImageSource seal_;
  CPDW_ImageSource handwriting_;
  std::unique_ptr<pdf_document> scratch_;  // image objects of device drawing
};

// Name and the short date "%4d-%02d-%02d %02d:%02d".
class CPDW_SignatureAppearanceDefault : public CPDW_SignatureAppearance {
 public:
  vl_bytestring GetClassName() const override;
  vl_widestring GetDateText() const override;

 protected:
  std::u16string GetLines() const override;
};

// Name, second name (e-mail) and the full date with its zone offset.
class CPDW_SignatureAppearanceAdvanced : public CPDW_SignatureAppearance {
 public:
  vl_bytestring GetClassName() const override;
  vl_widestring GetDateText() const override;

 protected:
  std::u16string GetLines() const override;
};

// A bitmap shown over the window's box as a form XObject of the document
// (creation parameters: document, rectangle, flags 0x24000000).
class CPDW_ImageEdit : public CPDW_Wnd {
 public:
  CPDW_ImageEdit();
  ~CPDW_ImageEdit() override;
  vl_bytestring GetClassName() const override;
  void SetImage(const vl_dib* bitmap, float dpi_x, float dpi_y);
  // Clamped to 0..1; NaN counts as 1.
  void SetOpacity(float opacity);
  float GetOpacity() const { return opacity_; }
  // The appearance: a new form XObject stream (indirect, in the creation
  // document) drawing the image over the box, with an ExtGState "ca" below
  // opacity 1. Null without document; an empty image gives an empty form.
  pdf_object_stream* GetAppearanceStream();
  void GetThisAppearanceStream(std::string& out) const override;
  void DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix) override;
  // The image object's number in the creation document (0 when none yet).
  uint32_t GetImageObjNum() const { return image_objnum_; }

 private:
  CPDW_ImageSource image_;
  float opacity_ = 1.0f;
  uint32_t image_objnum_ = 0;
};
