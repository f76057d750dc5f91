// Every script a user types is drawn: text in Latin, Greek, Chinese,
// Cyrillic and mixed runs is typed through the filler with key events into
// forms written the way LibreOffice (NeedAppearances, merged widget),
// pdf-lib (an embedded Identity-H DejaVu Sans as the DA font, named only by
// the widget's own stream) and a plain Helvetica form write them. The edit
// window is drawn while typing, the saved file is read back by pdftotext
// inside the widget and drawn by pdftoppm, and every character's box (from
// mutool's structured text) must hold ink.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>
#include <cstdio>
#include <ostream>
#include <string>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

enum class Producer { libreoffice, pdflib, helvetica };

const char* ProducerName(Producer producer) {
  switch (producer) {
    case Producer::libreoffice:
      return "LibreOffice";
    case Producer::pdflib:
      return "pdflib";
    case Producer::helvetica:
      return "Helvetica";
  }
  return "";
}

struct Script {
  const char* label;
  const char16_t* typed;
};

const Script kScripts[] = {
    {"Latin with accents", u"Fièvre Élodie Ngô"},
    {"Greek with tonos and final sigma", u"πυρετός άέίήύώ"},
    {"Chinese", u"发烧王小明"},
    {"Chinese then Greek", u"发烧 πυρετός"},
    {"Greek then Chinese", u"Παπαδόπουλος 王小明"},
    {"Cyrillic", u"Жанна Ёлкина"},
    {"Arabic digits", u"2024 0123456789"},
    // Beyond the basic plane (CJK Extension B, in personal names): HanaMinB
    // has it, written as an embedded composite font.
    {"Supplementary plane", u"\U00020BB7"},
    {"Chinese with a supplementary-plane character", u"王\U00020BB7明"},
    // The second one grows the embedded font while typing.
    {"Two supplementary-plane characters", u"\U00020BB7\U0002000B"},
};

const char* const kHanaMinB = "/usr/share/fonts/truetype/hanazono/HanaMinB.ttf";

bool Supplementary(const char16_t* text) {
  for (; *text; ++text)
    if (*text >= 0xD800 && *text <= 0xDBFF) return true;
  return false;
}

struct Row {
  Producer producer;
  Script script;
};

void PrintTo(const Row& row, std::ostream* out) { *out << ProducerName(row.producer) << ": " << row.script.label; }

// The field under test; "other" below takes the focus away.
constexpr int kLeft = 40, kBottom = 690, kRight = 400, kTop = 720;
const char* const kRect = "40 690 400 720";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kPdfLibFont = "DejaVuSans-4285";

std::string Hex4(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// DejaVu Sans embedded whole as pdf-lib writes a custom font: a Type0 font
// over Identity-H with CIDToGIDMap Identity, widths of every glyph, and a
// ToUnicode of the characters it was used for (Latin, Greek, Cyrillic).
// Empty when the font file or Qt's reading of it is missing.
std::string EmbeddedDejaVu(FillerForm& form, int& fontObject) {
  QFile file(QString::fromLatin1(kDejaVu));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray program = file.readAll();
  QRawFont raw(program, 1000);
  if (!raw.isValid()) return {};
  const double perEm = raw.unitsPerEm();
  raw.setPixelSize(perEm);
  // Glyph ids of the covered characters.
  QString covered;
  for (char32_t c = 0x20; c <= 0x24F; ++c)
    if (c < 0x7F || c >= 0xA0) covered += QChar(char16_t(c));
  for (char32_t c = 0x370; c <= 0x4FF; ++c) covered += QChar(char16_t(c));
  const QVector<quint32> glyphs = raw.glyphIndexesForString(covered);
  std::string bfchar;
  int inBlock = 0;
  std::string blocks;
  QSet<quint32> seen;
  for (int i = 0; i < covered.size(); ++i) {
    if (glyphs.value(i) == 0 || seen.contains(glyphs[i])) continue;
    seen.insert(glyphs[i]);
    bfchar += "<" + Hex4(glyphs[i]) + "> <" + Hex4(covered[i].unicode()) + ">\n";
    if (++inBlock == 100) {
      blocks += "100 beginbfchar\n" + bfchar + "endbfchar\n";
      bfchar.clear();
      inBlock = 0;
    }
  }
  if (inBlock) blocks += std::to_string(inBlock) + " beginbfchar\n" + bfchar + "endbfchar\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
      blocks + "endcmap CMapName currentdict /CMap defineresource pop end end";
  // Advances of every glyph, in thousandths of the em.
  std::string widths = "[0 [";
  const QByteArray maxp = raw.fontTable("maxp");
  const int count = maxp.size() >= 6 ? (uchar(maxp[4]) << 8 | uchar(maxp[5])) : 0;
  QVector<quint32> all(count);
  for (int g = 0; g < count; ++g) all[g] = quint32(g);
  const QVector<QPointF> advances = raw.advancesForGlyphIndexes(all);
  for (const QPointF& a : advances) widths += std::to_string(int(a.x() * 1000.0 / perEm + 0.5)) + " ";
  widths += "]]";
  const int fontFile = form.Stream("/Length1 " + std::to_string(program.size()),
                                   std::string(program.constData(), size_t(program.size())));
  const int descriptor = form.pdf.Add(std::string("<< /Type /FontDescriptor /FontName /") + kPdfLibFont +
                                      " /Flags 4 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928"
                                      " /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
                                      std::to_string(fontFile) + " 0 R >>");
  const int cid = form.pdf.Add(std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /") + kPdfLibFont +
                               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                               " /FontDescriptor " + std::to_string(descriptor) +
                               " 0 R /CIDToGIDMap /Identity /W " + widths + " >>");
  const int toUnicode = form.Stream("", cmap);
  fontObject = form.pdf.Add(std::string("<< /Type /Font /Subtype /Type0 /BaseFont /") + kPdfLibFont +
                            " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) +
                            " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  return kPdfLibFont;
}

// One empty text field of the producer and an "other" field.
class ScriptForm : public TextForm {
 public:
  explicit ScriptForm(Producer producer) {
    const std::string empty = "/Tx BMC EMC";
    const std::string box = "/Type /XObject /Subtype /Form /BBox [0 0 360 30]";
    switch (producer) {
      case Producer::libreoffice: {
        acroformEntries += " /NeedAppearances true";
        const int ap = Stream(box + " /Resources << /Font << /Helv " + std::to_string(font) + " 0 R >> >>", empty);
        Text("entry", kRect, "/MK << /BG [1 1 1] >> /AP << /N " + std::to_string(ap) + " 0 R >>");
        break;
      }
      case Producer::pdflib: {
        int embedded = 0;
        fontName = EmbeddedDejaVu(*this, embedded);
        if (fontName.empty()) return;
        const int ap =
            Stream(box + " /Resources << /Font << /" + fontName + " " + std::to_string(embedded) + " 0 R >> >>",
                   empty);
        Group("/FT /Tx /T (entry) /DA (0 g /" + fontName + " 12 Tf)",
              {"/Rect [" + std::string(kRect) + "] /F 4 /MK << /BG [1 1 1] >> /AP << /N " + std::to_string(ap) +
               " 0 R >>"});
        break;
      }
      case Producer::helvetica: {
        const int ap = Stream(box + " /Resources << /Font << /Helv " + std::to_string(font) + " 0 R >> >>", empty);
        Text("entry", kRect, "/AP << /N " + std::to_string(ap) + " 0 R >>");
        break;
      }
    }
    Text("other", "40 600 300 620", "/V (x)");
  }
  std::string fontName = "Helv";
};

QString Squeezed(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

bool Ink(QRgb pixel) { return qGray(pixel) < 160; }

// Inked pixels of the image inside the widget (two pixels in from its edges).
int InkInWidget(const QImage& image) {
  int ink = 0;
  for (int y = 792 - kTop + 2; y < 792 - kBottom - 2; ++y)
    for (int x = kLeft + 2; x < kRight - 2; ++x) ink += Ink(image.pixel(x, y)) ? 1 : 0;
  return ink;
}

struct CharBox {
  QString text;
  QRectF box;
  QString font;
};

// The characters mutool finds inside the widget, with their boxes (points,
// top-left origin).
QVector<CharBox> MutoolChars(const QByteArray& xml) {
  QVector<CharBox> chars;
  QXmlStreamReader reader(xml);
  QString font;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == QLatin1String("font")) font = reader.attributes().value(QLatin1String("name")).toString();
    if (reader.name() != QLatin1String("char")) continue;
    const QStringList quad = reader.attributes().value(QLatin1String("quad")).toString().split(QLatin1Char(' '));
    if (quad.size() != 8) continue;
    double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
    for (int i = 0; i < 8; i += 2) {
      l = std::min(l, quad[i].toDouble());
      r = std::max(r, quad[i].toDouble());
      t = std::min(t, quad[i + 1].toDouble());
      b = std::max(b, quad[i + 1].toDouble());
    }
    const QRectF box(QPointF(l, t), QPointF(r, b));
    if (box.center().x() > kLeft && box.center().x() < kRight && box.center().y() > 792 - kTop &&
        box.center().y() < 792 - kBottom)
      chars.push_back({reader.attributes().value(QLatin1String("c")).toString(), box, font});
  }
  return chars;
}

class TypedScriptTest : public TextFormTest, public ::testing::WithParamInterface<Row> {
 protected:
  // The page with its widgets as the reader draws them (a focused field
  // through its edit window).
  QImage RenderPage() {
    vl_dib bitmap;
    EXPECT_TRUE(bitmap.create(612, 792, VL_DIB_RGB));
    bitmap.clear(0xFFFFFFFF);
    vl_render_device device;
    EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
    const vl_matrix matrix = PageView()->GetPageMatrix();
    document->GetPageAnnotList(0)->DrawAnnots(PageView(), &device, &matrix);
    QImage image(612, 792, QImage::Format_RGB32);
    for (int y = 0; y < 792; ++y)
      for (int x = 0; x < 612; ++x) image.setPixel(x, y, bitmap.get_pixel(x, y) | 0xFF000000u);
    return image;
  }
};

TEST_P(TypedScriptTest, WhatIsTypedIsDrawnWhileTypingAndInTheSavedFile) {
  const Row& row = GetParam();
  ScriptForm form(row.producer);
  if (form.fields.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  if (Supplementary(row.script.typed)) VL_REQUIRE_ORACLE(QFile::exists(QString::fromUtf8(kHanaMinB)), "fonts-hanazono");
  OpenText(form);
  reader->autoSave = 0;
  CRF_Widget* entry = Widget("entry");
  ASSERT_NE(entry, nullptr);
  const QString typed = QString::fromUtf16(row.script.typed);

  ClickAt(entry);
  // The focused empty field: what the caret alone inks.
  const int caretInk = InkInWidget(RenderPage());
  // Typed one UTF-16 unit per key, as the platform delivers a pair.
  TypeText(entry, row.script.typed);
  ASSERT_NE(EditOf(entry), nullptr);
  EXPECT_EQ(Q(EditOf(entry)->GetText()), typed);
  const QImage typing = RenderPage();
  EXPECT_GT(InkInWidget(typing), caretInk + 20);

  ClickAt(Widget("other"));
  Focus(nullptr);
  EXPECT_EQ(Value("entry"), typed);
  // The committed appearance in the reader shows the same text in the same
  // faces as the edit window did: the two drawings differ in few pixels
  // (the caret, anti-aliasing), not by a change of face.
  const QImage committed = RenderPage();
  int differing = 0, inked = 0;
  for (int y = 792 - kTop + 2; y < 792 - kBottom - 2; ++y)
    for (int x = kLeft + 2; x < kRight - 2; ++x) {
      const bool a = Ink(typing.pixel(x, y)), b = Ink(committed.pixel(x, y));
      differing += a != b ? 1 : 0;
      inked += a || b ? 1 : 0;
    }
  EXPECT_LT(differing, inked / 5 + 30) << differing << " of " << inked;

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("saved.pdf"));
  // Saved in full: the reader has drawn every field, so other viewers
  // (pdftoppm here) are no longer asked to draw them with their own fonts.
  ASSERT_EQ(document->SaveCopyAs(W(saved.toUtf8().constData())), 1);
  int checked = -1;
  RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}, checked);
  EXPECT_EQ(checked, 0);
  if (qEnvironmentVariableIsSet("PFF_KEEP_SAVED")) QFile::copy(saved, qEnvironmentVariable("PFF_KEEP_SAVED"));

  if (vl_test::oracle_present("pdftotext")) {
    int code = -1;
    const QString text = QString::fromUtf8(
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-x"), QString::number(kLeft), QStringLiteral("-y"), QString::number(792 - kTop),
                 QStringLiteral("-W"), QString::number(kRight - kLeft), QStringLiteral("-H"),
                 QString::number(kTop - kBottom), saved, QStringLiteral("-")},
                code));
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Squeezed(text), Squeezed(typed));
  }

  if (vl_test::oracle_present("pdftoppm") && vl_test::oracle_present("mutool")) {
    int code = -1;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
             saved, Path(QStringLiteral("page"))},
            code);
    ASSERT_EQ(code, 0);
    const QImage page = QImage(Path(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(612, 792));
    const QByteArray xml = RunTool(QStringLiteral("mutool"),
                                   {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                    QStringLiteral("stext"), QStringLiteral("-o"), QStringLiteral("-"), saved,
                                    QStringLiteral("1")},
                                   code);
    ASSERT_EQ(code, 0);
    const QVector<CharBox> chars = MutoolChars(xml);
    QString found;
    for (const CharBox& c : chars) {
      found += c.text;
      if (c.text.trimmed().isEmpty()) continue;
      int ink = 0;
      const QRect box = c.box.toAlignedRect();
      for (int y = std::max(box.top(), 0); y <= std::min(box.bottom(), 791); ++y)
        for (int x = std::max(box.left(), 0); x <= std::min(box.right(), 611); ++x) ink += Ink(page.pixel(x, y)) ? 1 : 0;
      EXPECT_GT(ink, 0) << "no ink for " << c.text.toStdString();
      // What the embedded DA font has is drawn in it, not in a stand-in.
      if (row.producer == Producer::pdflib && c.text.at(0).unicode() < 0x500) {
        EXPECT_TRUE(c.font.contains(QLatin1String(kPdfLibFont))) << c.text.toStdString() << " in "
                                                                  << c.font.toStdString();
      }
    }
    EXPECT_EQ(Squeezed(found), Squeezed(typed));
  }
}

// A character no installed face shows (Malayalam here, where fontconfig
// finds no face for it) is drawn as the field font's missing glyph: the
// letters around it keep their places and ink, the value is stored whole,
// and the character is logged once however often it is drawn.
TEST_F(TypedScriptTest, ACharacterNoFaceShowsIsTheMissingGlyphAndLoggedOnce) {
  int code = -1;
  const QByteArray faces =
      RunTool(QStringLiteral("fc-list"), {QStringLiteral(":charset=0d05"), QStringLiteral("family")}, code);
  if (code != 0 || !faces.trimmed().isEmpty()) GTEST_SKIP() << "an installed face shows U+0D05: " << faces.constData();
  ScriptForm form(Producer::helvetica);
  OpenText(form);
  reader->autoSave = 0;
  CRF_Widget* entry = Widget("entry");
  ASSERT_NE(entry, nullptr);
  const QString typed = QString::fromUtf16(u"AB\u0D05CD");
  // Typed after a click, then again over the whole value after taking the
  // focus by keyboard (which selects all), committed with Enter.
  ClickAt(entry);
  TypeText(entry, u"AB\u0D05CD");
  EXPECT_GT(InkInWidget(RenderPage()), 0);
  ClickAt(Widget("other"));
  Focus(nullptr);
  Focus(entry);
  TypeText(entry, u"AB\u0D05CD");
  Filler()->OnChar(entry, pff_key::ret, 0);
  Focus(nullptr);
  EXPECT_EQ(Value("entry"), typed);

  QFile log(RF_GetLogDir() + QStringLiteral("/log.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("U+0D05")), 1);

  VL_REQUIRE_TOOL("mutool");
  VL_REQUIRE_TOOL("pdftoppm");
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_EQ(document->SaveCopyAs(W(saved.toUtf8().constData())), 1);
  if (qEnvironmentVariableIsSet("PFF_KEEP_SAVED")) QFile::copy(saved, qEnvironmentVariable("PFF_KEEP_SAVED"));
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), saved,
           Path(QStringLiteral("page"))},
          code);
  ASSERT_EQ(code, 0);
  const QImage page = QImage(Path(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
  const QVector<CharBox> chars = MutoolChars(RunTool(
      QStringLiteral("mutool"),
      {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("stext"),
       QStringLiteral("-o"), QStringLiteral("-"), saved, QStringLiteral("1")},
      code));
  // Five characters: the four letters and, between B and C, a glyph that
  // takes its own place (the font's missing glyph, code 0).
  ASSERT_EQ(chars.size(), 5);
  EXPECT_GT(chars[2].box.width(), 0.5);
  EXPECT_GE(chars[2].box.left() + 0.5, chars[1].box.right());
  QString letters;
  double previousRight = 0;
  for (const CharBox& c : chars) {
    if (!c.text.contains(QRegularExpression(QStringLiteral("^[A-D]$")))) continue;
    letters += c.text;
    int ink = 0;
    const QRect box = c.box.toAlignedRect();
    for (int y = std::max(box.top(), 0); y <= std::min(box.bottom(), 791); ++y)
      for (int x = std::max(box.left(), 0); x <= std::min(box.right(), 611); ++x) ink += Ink(page.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(ink, 0) << c.text.toStdString();
    EXPECT_GE(c.box.left() + 0.5, previousRight) << c.text.toStdString();
    previousRight = c.box.right();
  }
  EXPECT_EQ(letters, QStringLiteral("ABCD"));
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (Producer producer : {Producer::libreoffice, Producer::pdflib, Producer::helvetica})
    for (const Script& script : kScripts) rows.push_back({producer, script});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Forms, TypedScriptTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name = std::string(ProducerName(info.param.producer)) + "_" +
                                              info.param.script.label;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
