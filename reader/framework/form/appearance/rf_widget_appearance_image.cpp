// Picture-field and handwriting appearances: a form XObject that draws one
// image XObject "IM0" placed by "cm".
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cmath>

#include "engine/base/vl_binary_buf.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/imaging/rf_image_convert.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/app/imaging/rf_image_data.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

// The embedded file of the file specification that is the field's own "V".
QByteArray EmbeddedFileBytes(pdf_formfield* field) {
  pdf_object* value = pdf_object_dictionary::get_element_value(field->get_field_dict(), "V");
  pdf_object_dictionary* spec = pdf_object::get_dict(value);
  // Follows "V" to "EF" to "F"; a missing link at any step makes the rest null and ends in an
  // empty array.
  pdf_object_dictionary* ef = spec ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(spec, "EF")) : nullptr;
  pdf_object_stream* file = ef ? pdf_as_stream(pdf_object_dictionary::get_element_value(ef, "F")) : nullptr;
  if (!file) return QByteArray();
  pdf_stream_acc data;
  data.load_all_data(file);
  // The size is cast to int below, so anything above INT32_MAX is refused first.
  if (!data.get_data() || data.get_size() == 0 || data.get_size() > static_cast<uint32_t>(INT32_MAX)) return QByteArray();
  // This constructor copies the bytes, so the result outlives data.
  return QByteArray(reinterpret_cast<const char*>(data.get_data()), static_cast<int>(data.get_size()));
}

// The picture, refused before decoding when its pixels would exceed the
// decoder's buffer limit.
QImage DecodePicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer);
  // The size is asked for before the picture is decoded. A format that cannot tell it gives an
  // invalid size and is refused.
  const QSize size = reader.size();
  // The cast makes the product 64-bit: 50000 by 50000 pixels at 4 bytes is 10,000,000,000, which
  // would overflow an int.
  if (!size.isValid() || static_cast<int64_t>(size.width()) * size.height() * 4 > kImageBufferLimit) return QImage();
  return reader.read();
}

// Dots per inch of the image's own resolution; 300 when it states none.
float Resolution(int dotsPerMetre, int unsetDotsPerMetre) {
  // 39.37008 is the number of inches in a metre, so 11811 dots per metre give about 300 dpi. A
  // picture whose real resolution equals the unset value is also treated as having none.
  const float dpi = dotsPerMetre == unsetDotsPerMetre ? 0.0f : static_cast<float>(dotsPerMetre) / 39.37008f;
  return dpi > 0 ? dpi : 300.0f;
}

// "q a 0 0 d e f cm /IM0 Do Q" into a new "AP" "N" form with "IM0".
void WriteImageForm(pdf_document* document, pdf_object_dictionary* widget, pdf_formcontrol* control,
                    pdf_object_stream* image, const float (&placement)[4], bool integerOffsets) {
  const vl_float_rect rect = control->get_rect();
  pdf_object_stream* form =
      RF_NewNormalForm(document, widget, rect.right - rect.left, rect.top - rect.bottom, control->get_rotation());
  // From here on the old "N" is gone, so a later early return leaves an empty form in its place.
  if (!form) return;
  pdf_object_dictionary* resources = pdf_new_dictionary();
  if (!resources || !pdf_object_dictionary::set_at(form->dict, "Resources", resources)) return;
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  if (!xobjects || !pdf_object_dictionary::set_at(resources, "XObject", xobjects)) return;
  // The image is referred to by its object number, so it must already be an indirect object of
  // this document.
  if (!pdf_object_dictionary::set_at_reference(xobjects, "IM0", document, image->objnum)) return;
  vl_binary_buf out;
  // PDF draws an image into the unit square, so a and d are the drawn width and height in points,
  // and e and f the lower left corner.
  out.append_view("q ");
  out.append_float(placement[0]);
  out.append_view(" 0 0 ");
  out.append_float(placement[1]);
  // Callers set this when the image fills the box from its corner; the offsets are then written as
  // plain zeros and placement[2] and [3] are not read.
  if (integerOffsets) {
    out.append_view(" 0 0");
  } else {
    out.append_byte(' ');
    out.append_float(placement[2]);
    out.append_byte(' ');
    out.append_float(placement[3]);
  }
  out.append_view(" cm /IM0 Do Q");
  (void)pdf_object_stream::set_data(form, out.data, static_cast<int32_t>(out.size), false);
}

bool Finite(const float (&v)[4]) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

void CRF_Widget::BuildPictureAppearance(bool changed) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!field || !pdf) return;
  QImage picture;
  if (IsPictureField()) picture = DecodePicture(EmbeddedFileBytes(field));
  // Anything that cannot be shown as a picture, including an empty field, is drawn as a text field
  // with its value.
  if (picture.isNull() || picture.width() < 1 || picture.height() < 1) {
    vl_widestring value;
    field->get_value(value, false);
    BuildTextFieldAppearance(value, changed);
    return;
  }
  // A fresh image carries Qt's default resolution, which Resolution compares with to tell whether
  // the picture states its own.
  const QImage unset(1, 1, QImage::Format_ARGB32);
  // Pixels become points: 600 pixels at 300 dpi are 2 inches, or 144 points.
  const float iw = static_cast<float>(picture.width()) / Resolution(picture.dotsPerMeterX(), unset.dotsPerMeterX()) * 72;
  const float ih = static_cast<float>(picture.height()) / Resolution(picture.dotsPerMeterY(), unset.dotsPerMeterY()) * 72;
  pdf_object_stream* image = RF_NewImageStream(pdf, picture);
  if (!image) return;

  const vl_float_rect rect = control->get_rect();
  const float W = rect.right - rect.left, H = rect.top - rect.bottom;
  int mode = GetImageAspect();
  // Without a valid mode the whole picture is fitted. One of 144 by 72 points in a 100 by 100
  // field compares 0.72 with 1.44 and takes mode 4: 100 wide, 50 high, raised by 25.
  if (mode < 1 || mode > 4) mode = ih / H > iw / W ? 3 : 4;
  float p[4] = {0, 0, 0, 0};  // a, d, e, f
  switch (mode) {
    // Natural size, centred. A picture larger than the field gets negative offsets and is clipped
    // by the form's "BBox".
    case 1: p[0] = iw, p[1] = ih, p[2] = (W - iw) * 0.5f, p[3] = (H - ih) * 0.5f; break;
    case 2: p[0] = W, p[1] = H; break;
    // Fills the height and centres across. When the field asks for this mode itself, a wide
    // picture can overrun the sides; the default case does the same with width and height
    // exchanged.
    case 3: p[0] = H * iw / ih, p[1] = H, p[2] = (W - p[0]) * 0.5f; break;
    default: p[0] = W, p[1] = W * ih / iw, p[3] = (H - p[1]) * 0.5f; break;
  }
  // A division can give an infinity or NaN, which cannot be written as a PDF number, so the
  // picture is stretched to the box instead.
  if (!Finite(p)) p[0] = W, p[1] = H, p[2] = p[3] = 0;
  WriteImageForm(pdf, GetAnnotDict(), control, image, p, mode == 2);
}

void CRF_Widget::BuildHandwritingAppearance() {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!field || !pdf || !field->has_handwriting_value()) return;
  pdf_object_stream* value = field->get_value_stream();
  if (!value) return;
  // A Base64 value is first turned into an image stream; any other format is drawn from the stored
  // stream itself.
  pdf_object_stream* image = field->get_handwriting_format() == vl_bytestring_view("Base64")
                                 ? RF_GetImageInfo(pdf, value)
                                 : value;
  // WriteImageForm refers to the image by number, so a stream without one cannot be used.
  if (!image || !image->objnum) return;

  const vl_float_rect rect = control->get_rect();
  const float W = rect.right - rect.left, H = rect.top - rect.bottom;
  float p[4] = {W, H, 0, 0};
  // A box with almost no width or height skips the scaling, whose divisions by W and H would be
  // meaningless.
  bool atBox = W <= 0.000001f || H <= 0.000001f;
  if (!atBox) {
    const float iw = static_cast<float>(pdf_object_dictionary::get_integer(image->dict, "Width"));
    const float ih = static_cast<float>(pdf_object_dictionary::get_integer(image->dict, "Height"));
    // A stream without a usable size is drawn at the box size.
    if (iw > 0 && ih > 0) {
      // The tighter side decides, so the whole image fits. 200 by 50 in a 100 by 100 box compares
      // 2 with 0.5 and is drawn 100 by 25, raised by 37.5. Only proportions matter here, not
      // resolution.
      if (iw / W > ih / H) {
        p[0] = W, p[1] = ih * W / iw;
      } else {
        p[0] = iw * H / ih, p[1] = H;
      }
      p[2] = (W - p[0]) * 0.5f;
      p[3] = (H - p[1]) * 0.5f;
      if (!Finite(p)) p[0] = W, p[1] = H, p[2] = p[3] = 0;
    } else {
      atBox = true;
    }
  }
  WriteImageForm(pdf, GetAnnotDict(), control, image, p, atBox);
}
