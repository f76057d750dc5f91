// Picture fields, handwriting values and rich-text values as form XObjects.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdlib>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "q a 0 0 d e f cm /IM0 Do Q" read back as numbers.
struct Placement {
  // NAN marks a placement that could not be read. It is near no number, so the comparisons in the
  // tests fail instead of passing on a zero.
  double a = NAN, d = NAN, e = NAN, f = NAN;
};
Placement Parse(const std::string& content) {
  Placement p;
  double zero1 = 0, zero2 = 0;
  // If fewer than six numbers are read, a fresh Placement is returned, so a half-filled one never
  // reaches a test. The two middle numbers are read only to get past them.
  if (std::sscanf(content.c_str(), "q %lf %lf %lf %lf %lf %lf cm /IM0 Do Q", &p.a, &zero1, &zero2, &p.d, &p.e, &p.f) != 6)
    return Placement();
  return p;
}

// Fixture with one document of picture, handwriting and rich-text fields. Build sets a field's
// appearance, with a value or without, and returns the content of the normal stream; the tests
// compare that text and then look into the stream's resources. TMPDIR points into the test's own
// folder meanwhile, so files left by the printer can be counted.
class ImageAppearanceTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    // The rich-text printer's private folder lives under this test's own.
    temp = Path(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    savedTmp = qgetenv("TMPDIR");
    // Set before the document is opened and before a widget is built, so that temporary files made
    // from here on land in this folder.
    qputenv("TMPDIR", temp.toLocal8Bit());
    TestForm form;
    // 11811 pixels per metre times 0.0254 is 300 dpi. The next file has the same pixels with 0 for
    // the resolution.
    const int png = form.pdf.Add(StreamObject("/Type /EmbeddedFile", PngBytes(600, 300, 11811)));
    const int bare = form.pdf.Add(StreamObject("/Type /EmbeddedFile", PngBytes(600, 300, 0)));
    const int text = form.pdf.Add(StreamObject("/Type /EmbeddedFile", "not an image"));
    // Adds a picture field whose value is a file specification with the image embedded in it. The
    // extra entries carry the "ASPECT" mode, and "notimage" also gets a background there.
    auto picture = [&](const char* name, int file, const std::string& extra) {
      form.AddField(0, name, "/FT /Tx /Ff 1048576 /DA (/Helv 10 Tf) /Rect [0 0 100 100] " + extra +
                                 " /V << /Type /Filespec /F (p.png) /EF << /F " + std::to_string(file) + " 0 R >> >>");
    };
    picture("fit", png, "/Tabula << /FI (Picture) >>");
    picture("actual", png, "/Tabula << /FI (Picture) /ASPECT (Actual) >>");
    picture("scale", png, "/Tabula << /FI (Picture) /ASPECT (Scale) >>");
    picture("nodpi", bare, "/Tabula << /FI (Picture) /ASPECT (Actual) >>");
    // The white background makes the fallback recognisable: the test looks for its fill where the
    // image would have been.
    picture("notimage", text, "/Tabula << /FI (Picture) >> /MK << /BG [1] >>");
    // A box with unequal sides, so that a turn which mixes up width and height shows in the
    // numbers.
    form.AddField(0, "turned", "/FT /Tx /Ff 1048576 /Rect [0 0 100 50] /MK << /R 90 >> /Tabula << /FI (Picture) >> "
                               "/V << /Type /Filespec /EF << /F " + std::to_string(png) + " 0 R >> >>");
    // The value stream is an image in its own right. At 8 bits of grey it needs one byte per
    // pixel, 200 * 100 = 20000 bytes.
    const int sized = form.pdf.Add(StreamObject("/Type /XObject /Subtype /Image /HW true /HWFormat /Raw /Width 200 "
                                                "/Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                                std::string(200 * 100, '\x80')));
    // Neither "Width" nor "Height", so there is no ratio to work out a placement from.
    const int unsized = form.pdf.Add(StreamObject("/Type /XObject /Subtype /Image /HW true /HWFormat /Raw "
                                                  "/ColorSpace /DeviceGray /BitsPerComponent 8", "x"));
    const QByteArray dataUrl = "data:image/png;base64," + QByteArray::fromStdString(PngBytes(40, 20, 0)).toBase64();
    // The stream holds the text of a data URL, not pixels, so it cannot serve as the image the way
    // the raw one does.
    const int base64 = form.pdf.Add(StreamObject("/HW true /HWFormat /Base64", dataUrl.toStdString()));
    form.AddField(0, "hw", "/FT /Tx /Rect [0 0 100 100] /V " + std::to_string(sized) + " 0 R");
    form.AddField(0, "hwunsized", "/FT /Tx /Rect [0 0 100 100] /V " + std::to_string(unsized) + " 0 R");
    form.AddField(0, "hwbase64", "/FT /Tx /Rect [0 0 100 100] /V " + std::to_string(base64) + " 0 R");
    hwValue = sized;
    // The three sizes 9.5, 9 and 10 belong together: the test uses them to tell in which direction
    // 9.5 is taken to a whole number.
    form.AddField(0, "rich", "/FT /Tx /Ff 33554432 /DA (/Helv 9.5 Tf) /Rect [0 0 200 20]");
    form.AddField(0, "rich9", "/FT /Tx /Ff 33554432 /DA (/Helv 9 Tf) /Rect [0 0 200 20]");
    form.AddField(0, "rich10", "/FT /Tx /Ff 33554432 /DA (/Helv 10 Tf) /Rect [0 0 200 20]");
    form.AddField(0, "richturned", "/FT /Tx /Ff 33554432 /DA (/Helv 9 Tf) /Rect [0 0 200 20] /MK << /R 270 >>");
    Open(form, "images.pdf", true);
  }
  void TearDown() override {
    // Put back before the base class cleans up, so that later tests in the same process do not use
    // this test's folder.
    qputenv("TMPDIR", savedTmp);
    WidgetTestBase::TearDown();
  }
  // A null value means that none is passed to the rebuild. A missing widget gives an empty string,
  // as a blank field does, but it also records a failure.
  std::string Build(const char* name, const vl_widestring* value = nullptr) {
    CRF_Widget* widget = Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    if (!widget) return std::string();
    widget->ResetFieldAppearance(value, true);
    return Appearance(widget);
  }
  // Every file left in the private temporary folder.
  QStringList Leftovers() const { return QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden); }
  QString temp;
  QByteArray savedTmp;
  // Object number of the raw handwriting stream, kept to show that the appearance refers to that
  // very object.
  int hwValue = 0;
};

TEST_F(ImageAppearanceTest, PicturePlacementByAspect) {
  // 600 x 300 px at 300 dpi is 144 x 72 pt.
  struct Case {
    const char* name;
    double a, d, e, f;
  };
  // The box is 100 x 100. "fit" scales 144 x 72 by 100 / 144 to 100 x 50 and centres it at (100 -
  // 50) / 2 = 25. "actual" keeps the size and centres it too: (100 - 144) / 2 = -22 and (100 - 72)
  // / 2 = 14, so the image reaches past the box on the left and right.
  const Case cases[] = {
      {"fit", 100, 50, 0, 25},
      {"actual", 144, 72, -22, 14},
      {"nodpi", 144, 72, -22, 14},  // no resolution counts as 300 dpi
  };
  for (const Case& c : cases) {
    const std::string content = Build(c.name);
    const Placement p = Parse(content);
    EXPECT_NEAR(p.a, c.a, 0.01) << c.name << ": " << content;
    EXPECT_NEAR(p.d, c.d, 0.01) << c.name;
    EXPECT_NEAR(p.e, c.e, 0.01) << c.name;
    EXPECT_NEAR(p.f, c.f, 0.01) << c.name;
  }
  // "Scale" fills the box in both directions and gives up the ratio of the sides, so 2 : 1 becomes
  // 1 : 1.
  EXPECT_EQ(Build("scale"), "q 100.000000 0 0 100.000000 0 0 cm /IM0 Do Q");

  CRF_Widget* fit = Widget("fit");
  pdf_object_stream* form = AppearanceStream(fit, "N");
  ASSERT_NE(form, nullptr);
  pdf_object_stream* image = pdf_as_stream(pdf_object_dictionary::get_element_value(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(form->dict, "Resources"), "XObject"), "IM0"));
  ASSERT_NE(image, nullptr);
  // The image keeps its pixels; only the "cm" matrix scales it to the box.
  EXPECT_EQ(pdf_object_dictionary::get_integer(image->dict, "Width"), 600);
  EXPECT_EQ(pdf_object_dictionary::get_integer(image->dict, "Height"), 300);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(image->dict, "SMask"));

  // Bytes that do not decode as an image must not leave a reference to one. The field is drawn as
  // an ordinary one, starting with its background.
  const std::string fallback = Build("notimage");
  EXPECT_FALSE(Has(fallback, "/IM0")) << fallback;
  EXPECT_EQ(fallback.rfind("q\n1.000000 g\n0 0 100.000000 100.000000 re f\n", 0), 0u) << fallback;

  Build("turned");
  pdf_object_stream* turned = AppearanceStream(Widget("turned"), "N");
  ASSERT_NE(turned, nullptr);
  // The box keeps the width and height of "Rect"; the turn is left to the matrix.
  const vl_float_rect bbox = pdf_object_dictionary::get_rect(turned->dict, "BBox");
  EXPECT_FLOAT_EQ(bbox.right, 100);
  EXPECT_FLOAT_EQ(bbox.top, 50);
  // With the other entries 0, the matrix takes (x, y) to (100 - y, x), a quarter turn to the left.
  // The shift by the width, 100, brings the result back to positive x.
  const vl_matrix m = pdf_object_dictionary::get_matrix(turned->dict, "Matrix");
  EXPECT_FLOAT_EQ(m.b, 1);
  EXPECT_FLOAT_EQ(m.c, -1);
  EXPECT_FLOAT_EQ(m.e, 100);
}

TEST_F(ImageAppearanceTest, HandwritingFitsTheStreamOrTheBox) {
  // 200 x 100 in 100 x 100: full width, half height, centred vertically.
  EXPECT_EQ(Build("hw"), "q 100.000000 0 0 50.000000 0 25.000000 cm /IM0 Do Q");
  pdf_object_stream* form = AppearanceStream(Widget("hw"), "N");
  pdf_object* im0 = pdf_object_dictionary::get_element_value(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(form->dict, "Resources"), "XObject"), "IM0");
  ASSERT_NE(im0, nullptr);
  // Equal object numbers mean that the raw stream is used directly, without a copy.
  EXPECT_EQ(im0->objnum, static_cast<uint32_t>(hwValue)) << "the value stream is the image";

  // With no size to divide by, the image takes the whole box. A ratio worked out from zeros would
  // put "nan" or "inf" into the stream.
  const std::string unsized = Build("hwunsized");
  EXPECT_EQ(unsized, "q 100.000000 0 0 100.000000 0 0 cm /IM0 Do Q");
  EXPECT_FALSE(Has(unsized, "nan") || Has(unsized, "inf"));

  // Base64: a new JPEG image of 40 x 20 with its size, drawn 100 x 50.
  EXPECT_EQ(Build("hwbase64"), "q 100.000000 0 0 50.000000 0 25.000000 cm /IM0 Do Q");
  // Unlike the raw value, this one is decoded and written as a new image, which has the size that
  // the value stream lacks.
  pdf_object_stream* converted = pdf_as_stream(pdf_object_dictionary::get_element_value(
      pdf_object_dictionary::get_dict(
          pdf_object_dictionary::get_dict(AppearanceStream(Widget("hwbase64"), "N")->dict, "Resources"), "XObject"),
      "IM0"));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(converted->dict, "Width"), 40);
  // The data URL holds a PNG, yet the new image is stored as JPEG, as its filter shows.
  EXPECT_EQ(pdf_object_dictionary::get_string(converted->dict, "Filter"), vl_bytestring_view("DCTDecode"));
}

TEST_F(ImageAppearanceTest, RichTextPrintsIntoAFormWithImportedResources) {
  // No value yet: the content is empty, but the stream must still exist with its box and matrix.
  // With nothing drawn there is no need for resources.
  const std::string empty = Build("rich");
  pdf_object_stream* blank = AppearanceStream(Widget("rich"), "N");
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(pdf_object_dictionary::key_exist(blank->dict, "BBox"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(blank->dict, "Matrix"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(blank->dict, "Resources"));

  const vl_widestring html(u"<p>Hello <b>world</b></p>");
  const std::string printed = Build("rich", &html);
  EXPECT_EQ(printed.rfind("/Tx BMC\n", 0), 0u) << printed.substr(0, 40);
  // Guards the next line, where size() - 4 would wrap round for a shorter string.
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed.substr(printed.size() - 4), "EMC\n");
  pdf_object_stream* form = AppearanceStream(Widget("rich"), "N");
  // The printed page's fonts have to come along into the form's own resources, because the content
  // names them.
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(form->dict, "Resources");
  ASSERT_NE(resources, nullptr);
  EXPECT_NE(pdf_object_dictionary::get_dict(resources, "Font"), nullptr);
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(',')).toStdString();

  // 9.5 prints as 9 points: the same page as at 9, not as at 10.
  EXPECT_EQ(printed, Build("rich9", &html));
  // The counterpart to the line above: if the size had no effect on the output, the match with 9
  // points would prove nothing.
  EXPECT_NE(printed, Build("rich10", &html));

  Build("richturned", &html);
  pdf_object_stream* turned = AppearanceStream(Widget("richturned"), "N");
  const vl_float_rect bbox = pdf_object_dictionary::get_rect(turned->dict, "BBox");
  EXPECT_FLOAT_EQ(bbox.right, 200);
  EXPECT_FLOAT_EQ(bbox.top, 20);
  // With the other entries 0, (x, y) goes to (y, 20 - x), the opposite turn to the picture
  // field's. The shift is now the height, 20, and it acts on y.
  const vl_matrix m = pdf_object_dictionary::get_matrix(turned->dict, "Matrix");
  EXPECT_FLOAT_EQ(m.b, -1);
  EXPECT_FLOAT_EQ(m.c, 1);
  EXPECT_FLOAT_EQ(m.f, 20);

  // The saved file is whole: every imported reference resolves.
  const QString saved = Path(QStringLiteral("rich-saved.pdf"));
  // Zero would mean that the copy was not saved.
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  // This check runs only where the tool is installed; elsewhere the test ends with the saved copy.
  if (vl_test::oracle_present("qpdf")) {
    const std::string command = "qpdf --check '" + saved.toStdString() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

// Images are no part of a rich value: none is drawn, not even from a data:
// URL, and local files never enter.
TEST_F(ImageAppearanceTest, RichTextRefusesLocalResources) {
  // The file sits in the test's folder and is a valid image of 8 x 8. That size serves as its mark
  // when the images of the result are counted.
  QFile local(Path(QStringLiteral("local.png")));
  ASSERT_TRUE(local.open(QIODevice::WriteOnly));
  local.write(QByteArray::fromStdString(PngBytes(8, 8, 0)));
  local.close();
  const QByteArray dataUrl = "data:image/png;base64," + QByteArray::fromStdString(PngBytes(8, 8, 0)).toBase64();
  // Builds the field from the given HTML and returns how many images of 8 x 8 ended up in its
  // resources.
  auto images = [&](const QString& html) {
    const QString text = html;
    const vl_widestring value = Wide(text);
    Build("rich9", &value);
    pdf_object_stream* form = AppearanceStream(Widget("rich9"), "N");
    int count = 0;
    pdf_object_dictionary* xobjects = pdf_object_dictionary::get_dict(
        pdf_object_dictionary::get_dict(form ? form->dict : nullptr, "Resources"), "XObject");
    int32_t position = pdf_object_dictionary::get_start_position(xobjects);
    // The position is 0 when there is no further entry; get_next moves it on and hands back the
    // key and the value.
    while (position) {
      vl_bytestring_view key;
      pdf_object* value2 = nullptr;
      pdf_object_dictionary::get_next(xobjects, position, key, value2);
      // An entry may be a reference, so it is resolved before its type is tested.
      pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(value2));
      // The toolkit may draw its own missing-image sign; only an 8 x 8
      // image is the one the value named.
      if (stream && pdf_object_dictionary::get_string(stream->dict, "Subtype") == vl_bytestring_view("Image") &&
          pdf_object_dictionary::get_integer(stream->dict, "Width") == 8 &&
          pdf_object_dictionary::get_integer(stream->dict, "Height") == 8)
        ++count;
    }
    return count;
  };
  const QString file = QUrl::fromLocalFile(local.fileName()).toString();
  // The same picture by file URL, as a style sheet, by bare file name and, last, inside the value
  // itself. The data URL needs no file access, so it shows that images are left out as such.
  EXPECT_EQ(images(QStringLiteral("<p>x<img src=\"%1\" width=8 height=8></p>").arg(file)), 0);
  EXPECT_EQ(images(QStringLiteral("<p>x<img src=\"file:///etc/hostname\"></p>")), 0);
  EXPECT_EQ(images(QStringLiteral("<link rel=stylesheet href=\"%1\"><p>x</p>").arg(file)), 0);
  EXPECT_EQ(images(QStringLiteral("<p>x<img src=\"local.png\" width=8 height=8></p>")), 0);
  EXPECT_EQ(images(QStringLiteral("<p>x<img src=\"%1\" width=8 height=8></p>").arg(QString::fromLatin1(dataUrl))), 0);
  EXPECT_TRUE(Leftovers().isEmpty());

  // A box of no size: whatever the printer makes of it, no file stays.
  EXPECT_TRUE(QFileInfo(RF_GetPrivateTempDir()).permissions() ==
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
  // Empty HTML gives an empty path, which means that no file was made.
  const QString none = RF_RenderHtmlToPdfFile(QString(), vl_float_rect(0, 0, 0, 0), 9);
  EXPECT_TRUE(none.isEmpty());
  // Either result is accepted for a box of no size. A returned path belongs to the caller, so the
  // test removes that file, and what is then left in the folder would be a file the printer
  // forgot.
  const QString zero = RF_RenderHtmlToPdfFile(QStringLiteral("<p>x</p>"), vl_float_rect(0, 0, 0, 0), 9);
  if (!zero.isEmpty()) QFile::remove(zero);
  EXPECT_TRUE(Leftovers().isEmpty());
}

}  // namespace
