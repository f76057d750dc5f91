// A form with a field of every type: appearances regenerated, saved, and
// checked by outside tools (structure, rendered pixels, values read back),
// and numbers written with a point under a comma locale.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_ppm.h"

namespace {

// Returns the status from std::system, where 0 means success. Output is discarded, so a command
// has to leave its results in a file. Callers put paths in single quotes to keep spaces intact.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Pixels {
  int w = 0, h = 0;
  // Three bytes per pixel, top row first. At() turns y 792 into row 0 and y 1 into row 791, so y
  // has to stay within 1 to 792.
  std::vector<uint8_t> rgb;
  // The pixel at page point (x, y) of a 612 x 792 page at 72 dpi.
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(792 - y) * w + x) * 3]; }
  // Pixels of the page rectangle darker than 80 in every channel.
  int Dark(int left, int bottom, int right, int top) const {
    int count = 0;
    // The right and top edges are excluded: Dark(53, 653, 67, 667) looks at 14 x 14 = 196 pixels.
    for (int y = bottom; y < top; ++y)
      for (int x = left; x < right; ++x) {
        const uint8_t* p = At(x, y);
        // Every channel must be below 80, so the list's selection blue with its 113 does not count
        // as dark, nor does the grey of a button.
        if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++count;
      }
    return count;
  }
};

class AppearanceOracleTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // A white background and a black border, so that dark pixels well inside a box can come only
    // from its content.
    const std::string white = "/MK << /BG [1] /BC [0] >> ";
    form.AddField(0, "text", "/FT /Tx /DA (/Helv 14 Tf 0 g) /V (HELLO) /Rect [50 700 250 730] " + white);
    form.AddField(0, "check", "/FT /Btn /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) /Rect [50 650 70 670] " + white);
    // Has neither /V nor /AS, which leaves it off, in contrast to the box before it.
    form.AddField(0, "uncheck", "/FT /Btn /DA (/ZaDb 0 Tf 0 g) /Rect [80 650 100 670] " + white);
    // The /Ff values choose the kind of field: 32768 is bit 16, a radio button; 65536 is bit 17, a
    // push button; 131072 is bit 18, a combo box. The list below has no /Ff and so stays a list
    // box.
    form.AddField(0, "radio", "/FT /Btn /Ff 32768 /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) /Rect [110 650 130 670] " + white);
    form.AddField(0, "combo", "/FT /Ch /Ff 131072 /DA (/Helv 12 Tf 0 g) /Opt [(one) (two)] /V (two) /I [1] "
                              "/Rect [50 600 250 620] " + white);
    // /I counts from 0, so [1] selects (b), the second row.
    form.AddField(0, "list", "/FT /Ch /DA (/Helv 12 Tf 0 g) /Opt [(a) (b) (c)] /V (b) /I [1] "
                             "/Rect [50 500 250 580] " + white);
    form.AddField(0, "push", "/FT /Btn /Ff 65536 /DA (/Helv 12 Tf 0 g) /MK << /CA (Press) /BG [0.8] /BC [0] >> "
                             "/Rect [300 700 400 730]");
    form.AddField(0, "sig", "/FT /Sig /Rect [300 600 400 650] /MK << /BG [0 0 1] /BC [0] >>");
    // Added ahead of the picture field because that field's /V refers to this stream by its object
    // number.
    const int png = form.pdf.Add(StreamObject("/Type /EmbeddedFile", PngBytes(60, 60, 11811, qRgb(255, 0, 0))));
    form.AddField(0, "picture", "/FT /Tx /Ff 1048576 /Tabula << /FI (Picture) /ASPECT (Scale) >> /Rect [300 500 360 560] "
                                "/V << /Type /Filespec /F (p.png) /EF << /F " + std::to_string(png) + " 0 R >> >>");
    Open(form, "every.pdf", true);
  }
  void RegenerateAll() {
    // These names must match the fields added in SetUp. ASSERT_NE returns from this helper alone,
    // so the calling test carries on after a missing widget.
    for (const char* name : {"text", "check", "uncheck", "radio", "combo", "list", "push", "sig", "picture"}) {
      CRF_Widget* widget = Widget(name);
      ASSERT_NE(widget, nullptr) << name;
      widget->ResetFieldAppearance(nullptr, true);
    }
  }
};

TEST_F(AppearanceOracleTest, OutsideToolsDrawAndReadTheRegeneratedForm) {
  RegenerateAll();
  const QString saved = Path(QStringLiteral("every-saved.pdf"));
  // The tools below read this saved copy, so the test covers the written file and not just the
  // appearances held in memory.
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  const std::string file = saved.toStdString();
  const std::string folder = Path(QString()).toStdString();

  // qpdf --check exits with 0 only when it finds neither errors nor warnings.
  if (vl_test::oracle_present("qpdf")) {
    EXPECT_EQ(Shell("qpdf --check '" + file + "'"), 0);
  }

  // Both commands render at 72 dpi, which makes one pixel one point, so the /Rect numbers from
  // SetUp can be used directly as pixel positions.
  std::vector<std::pair<std::string, std::string>> renderers;
  if (vl_test::oracle_present("pdftoppm"))
    renderers.push_back({"pdftoppm", "pdftoppm -r 72 -singlefile '" + file + "' '" + folder + "/poppler'"});
  if (vl_test::oracle_present("mutool"))
    renderers.push_back({"mutool", "mutool draw -q -r 72 -o '" + folder + "/mupdf.ppm' '" + file + "' 1"});
  for (const auto& [tool, command] : renderers) {
    ASSERT_EQ(Shell(command), 0) << tool;
    Pixels px;
    // pdftoppm is given a prefix and adds .ppm itself, while mutool is given the whole file name.
    const std::string out = folder + (tool == "pdftoppm" ? "/poppler.ppm" : "/mupdf.ppm");
    ASSERT_TRUE(vl_read_ppm(out, px.w, px.h, px.rgb)) << tool;
    ASSERT_EQ(px.w, 612) << tool;
    // Text: dark glyphs inside the white box, white in its right half.
    EXPECT_GT(px.Dark(55, 705, 150, 725), 40) << tool;
    // HELLO is about 3.28 em wide in Helvetica, some 46 points at size 14. Left-aligned from x 50
    // it ends near 100, far short of 180.
    EXPECT_EQ(px.Dark(180, 705, 245, 725), 0) << tool;
    // Checked boxes carry a mark; the unchecked one is only its frame.
    EXPECT_GT(px.Dark(53, 653, 67, 667), 10) << tool;
    EXPECT_GT(px.Dark(113, 653, 127, 667), 10) << tool;
    // The sampled area lies 3 points inside the box on each side, which keeps the black frame out
    // of the count.
    EXPECT_EQ(px.Dark(83, 653, 97, 667), 0) << tool;
    // The combo's label and its grey drop button at the right.
    EXPECT_GT(px.Dark(55, 603, 120, 617), 10) << tool;
    // The button is 13 units wide, so in a field ending at x 250 it starts at 237 or further left,
    // and x 240 falls on it. The tolerance accepts 161 to 221, which shuts out the white
    // background.
    const uint8_t* button = px.At(240, 610);
    EXPECT_NEAR(button[0], 191, 30) << tool;
    // The list's selected second row in dark blue (0, 51, 113).
    bool blue = false;
    // Scans down a column instead of testing one point, because the row height depends on the
    // font. At x 200 the short label is far to the left, so the bare fill is seen.
    for (int y = 540; y < 578 && !blue; ++y) {
      const uint8_t* p = px.At(200, y);
      blue = p[0] < 40 && std::abs(p[1] - 51) < 30 && std::abs(p[2] - 113) < 30;
    }
    EXPECT_TRUE(blue) << tool;
    // The push button's grey face and caption, the signature's blue, the red picture.
    EXPECT_NEAR(px.At(305, 705)[0], 204, 10) << tool;
    // The face is /BG 0.8, or 0.8 * 255 = 204. The caption is sought 20 points in from the left
    // and right edges, clear of the black border.
    EXPECT_GT(px.Dark(320, 705, 380, 725), 10) << tool;
    // mupdf leaves unsigned signature widgets undrawn; poppler draws them.
    if (tool == "pdftoppm") {
      const uint8_t* sig = px.At(350, 625);
      EXPECT_TRUE(sig[0] < 30 && sig[1] < 30 && sig[2] > 220) << int(sig[0]) << "," << int(sig[1]) << "," << int(sig[2]);
    }
    // The centre of the 60 x 60 picture field.
    const uint8_t* red = px.At(330, 530);
    EXPECT_TRUE(red[0] > 220 && red[1] < 30 && red[2] < 30) << tool;
  }

  const std::string pdflib = std::string(VL_TEST_SOURCE_DIR) + "/../../../../../.deps/npm/node_modules/pdf-lib";
  if (vl_test::oracle_present(vl_test::tool_installed("node") && std::filesystem::exists(pdflib), "node with pdf-lib")) {
    // The script is written to the test's folder, so it loads pdf-lib by full path. It puts its
    // answer in a file named by its second argument, because Shell discards output.
    const std::string script = folder + "/read.js";
    QFile js(QString::fromStdString(script));
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    js.write(("const { PDFDocument } = require('" + pdflib + "');\n"
              "const fs = require('fs');\n"
              "PDFDocument.load(fs.readFileSync(process.argv[2])).then((doc) => {\n"
              "  const form = doc.getForm();\n"
              "  const out = [form.getTextField('text').getText(), form.getCheckBox('check').isChecked(),\n"
              "               form.getCheckBox('uncheck').isChecked(), form.getDropdown('combo').getSelected()[0]];\n"
              "  fs.writeFileSync(process.argv[3], JSON.stringify(out));\n"
              "});\n").c_str());
    js.close();
    ASSERT_EQ(Shell("node '" + script + "' '" + file + "' '" + folder + "/values.json'"), 0);
    QFile values(QString::fromStdString(folder + "/values.json"));
    ASSERT_TRUE(values.open(QIODevice::ReadOnly));
    // Compared as one string: JSON.stringify adds no spaces, and the order is the one in the
    // script's out array.
    EXPECT_EQ(values.readAll().toStdString(), "[\"HELLO\",true,false,\"two\"]");
  }
}

// Qt sets the process locale from the environment; numbers keep their point.
TEST_F(AppearanceOracleTest, NumbersKeepAPointUnderACommaLocale) {
  const std::string folder = Path(QStringLiteral("locale")).toStdString();
  bool available = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (!available) {
    std::filesystem::create_directories(folder);
    // localedef can return a non-zero status for mere warnings and still write the locale, so an
    // existing LC_NUMERIC file is accepted as success too.
    if (Shell("localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8'") == 0 ||
        std::filesystem::exists(folder + "/de_DE.UTF-8/LC_NUMERIC")) {
      // glibc looks for locales in the LOCPATH folder, so the variable must be set before
      // setlocale is tried again.
      setenv("LOCPATH", folder.c_str(), 1);
      available = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
  }
  // Ends the trial of the locale before the requirement is checked, so the comma is not left in
  // force if the test stops there.
  std::setlocale(LC_NUMERIC, "C");
  VL_REQUIRE_ORACLE(available, "the de_DE locale (package locales)");
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  // What QCoreApplication does at start-up on Linux.
  std::setlocale(LC_ALL, "");
  // An LC_ALL variable in the environment would override LC_NUMERIC in the call above, so the
  // category is also set by name.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  char probe[16];
  // Shows that printf formatting really writes a comma at this point. Without this proof the
  // checks below could pass under an ordinary locale.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string comma = probe;
  RegenerateAll();
  std::vector<std::string> contents;
  for (const char* name : {"text", "combo", "list", "push", "sig", "picture"}) contents.push_back(Appearance(Widget(name)));
  // A check box keeps one stream per state, so the state name is needed as well; this takes the
  // "D" (down) appearance of its Yes state.
  contents.push_back(Appearance(Widget("check"), "D", "Yes"));
  // The locale belongs to the whole process, so it is put back before the results are checked and
  // before other tests run.
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_NUMERIC");
  unsetenv("LOCPATH");
  EXPECT_EQ(comma, "1,5") << "the comma locale was in force";
  for (const std::string& content : contents) {
    EXPECT_FALSE(content.empty());
    // None of the field texts contains a comma, so one found here would come from a number. The
    // point is required as well, since a stream of whole numbers would prove nothing.
    EXPECT_EQ(content.find(','), std::string::npos) << content;
    EXPECT_NE(content.find('.'), std::string::npos) << content;
  }
}

}  // namespace

// Names no single-byte character set holds whole: the reader's own text
// builder draws every character (a face that has them, as the engine's saved
// appearances find), and outside tools read them back from the saved file.
class NameAppearanceTest : public WidgetTestBase {};

TEST_F(NameAppearanceTest, EveryCharacterOfANameIsDrawnAndReadBack) {
  if (!vl_test::oracle_present("pdftotext")) return;
  // The last entry has its characters in WinAnsi at bytes 80, 96 and 89 hex, while their code
  // points lie above U+00FF, so byte and code point must not be confused.
  const char* const names[] = {"A\u20A3B", "\u0218tefan \u021Aurcan", "A\u011Fr\u0131", "Ng\u00F4 B\u1EA3o Ch\u00E2u",
                               "\u0141\u00F3d\u017A", "\u0416\u0430\u043D\u043D\u0430 \u0401\u043B\u043A\u0438\u043D\u0430",
                               "\u20AC \u2013 \u2030"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TestForm form;
    form.AddField(0, "name", "/FT /Tx /DA (/Helv 12 Tf 0 g) /Rect [50 700 350 730] /MK << /BG [1] >>");
    // Added before Build() so that the font is in the file, and its number can then be spliced
    // into the form dictionary below.
    const int helv = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string bytes = form.Build();
    const std::string acro = "<< /Fields [";
    // Gives the form a /DR font under the name Helv, which the field's /DA asks for.
    bytes.replace(bytes.find(acro), acro.size(), "<< /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> /Fields [");
    const QString path = Path(QStringLiteral("name.pdf"));
    ASSERT_TRUE(WriteFile(path, bytes));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    CRF_Widget* widget = Widget("name");
    ASSERT_NE(widget, nullptr);
    const vl_widestring value = vl_widestring::from_utf8(name, static_cast<int32_t>(std::strlen(name)));
    widget->ResetFieldAppearance(&value, true);
    const QString saved = Path(QStringLiteral("name-saved.pdf"));
    ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
    // Closed and cleared in each round, because the next name opens a document of its own.
    reader->CloseDocument(document);
    document = nullptr;
    // The widget box in pdftotext's top-left coordinates at 72 dpi.
    const std::string text = Path(QStringLiteral("name.txt")).toStdString();
    // pdftotext measures y down from the page top: 792 - 730 = 62. The box is 350 - 50 = 300 wide
    // and 730 - 700 = 30 high.
    ASSERT_EQ(Shell("pdftotext -enc UTF-8 -r 72 -x 50 -y 62 -W 300 -H 30 '" + saved.toStdString() + "' '" + text + "'"), 0);
    QFile out(QString::fromStdString(text));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // pdftotext guesses word gaps from glyph spacing: spaces are not compared.
    EXPECT_EQ(QString::fromUtf8(out.readAll()).remove(QRegularExpression(QStringLiteral("\\s"))).toStdString(),
              QString::fromUtf8(name).remove(QLatin1Char(' ')).toStdString());
  }
}

TEST_F(NameAppearanceTest, RedrawingTheSameNameAddsNoFontsToTheForm) {
  TestForm form;
  form.AddField(0, "name", "/FT /Tx /DA (/Helv 12 Tf 0 g) /Rect [50 700 350 730]");
  Open(form);
  CRF_Widget* widget = Widget("name");
  ASSERT_NE(widget, nullptr);
  // Walks from the document root on each call, so a /DR or /Font dictionary created between two
  // calls is found.
  auto drFonts = [&] {
    pdf_object_dictionary* acroform = pdf_object::get_dict(
        pdf_object_dictionary::get_element_value(document->GetPDFDocument()->get_root(), "AcroForm"));
    return pdf_object_dictionary::get_count(
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font"));
  };
  const vl_widestring first = vl_widestring::from_utf8("\u0218tefan \u20A3", -1);
  const vl_widestring second = vl_widestring::from_utf8("A\u011Fr\u0131", -1);
  // Each name is drawn once before counting, so that the fonts it needs are already in the form.
  widget->ResetFieldAppearance(&first, true);
  widget->ResetFieldAppearance(&second, true);
  const int32_t after = drFonts();
  // Without this the final comparison could hold as 0 == 0, with no font having been added at all.
  EXPECT_GT(after, 0);
  // Alternating the names makes each redraw change the text. If every redraw added one font, the
  // count would end 20 higher.
  for (int i = 0; i < 10; ++i) {
    widget->ResetFieldAppearance(&first, true);
    widget->ResetFieldAppearance(&second, true);
  }
  EXPECT_EQ(drFonts(), after);
}
