// A rebuilt rich-text appearance as an outside reader draws the saved file:
// the text at the field's font size, and the value now set.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

constexpr int kDpi = 144;

// The rows of ink (darker than mid grey) inside the box (page points,
// y up), in pixels of the rendering at kDpi; -1 when there is none.
struct InkRows {
  int top = -1;
  int bottom = -1;
};

InkRows Ink(const QImage& page, double left, double bottom, double right, double top, double pageHeight) {
  const double scale = kDpi / 72.0;
  InkRows rows;
  const int x0 = static_cast<int>(left * scale) + 1, x1 = static_cast<int>(right * scale) - 1;
  const int y0 = static_cast<int>((pageHeight - top) * scale) + 1, y1 = static_cast<int>((pageHeight - bottom) * scale) - 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (qGray(page.pixel(x, y)) < 128) {
        if (rows.top < 0) rows.top = y;
        rows.bottom = y;
        break;
      }
  return rows;
}

class RichTextAppearanceTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    ASSERT_NE(StartApp(), nullptr);
    temp = Path(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toLocal8Bit());
  }
  void TearDown() override {
    qputenv("TMPDIR", savedTmp);
    WidgetTestBase::TearDown();
  }
  QString temp;
  QByteArray savedTmp;
};

// A script sets the plain value of a field whose rich value is bold italic
// "xyz": the saved appearance draws "typed", its glyphs (ascender of "t"
// and "d" to descender of "y" and "p", about 0.93 to 1 em in the sans
// fonts the system gives for Helvetica) as tall as the field's font size.
TEST_F(RichTextAppearanceTest, RebuiltAppearanceIsDrawnAtTheFieldsSizeFromTheValueNowSet) {
  VL_REQUIRE_TOOL("pdftoppm");
  VL_REQUIRE_TOOL("pdftotext");
  struct Row {
    const char* name;
    int points;
    double bottom, top;
  };
  const Row rows[] = {{"rt16", 16, 600, 640}, {"rt9", 9, 500, 530}, {"rt30", 30, 380, 440}};
  TestForm pdf;
  for (const Row& row : rows)
    pdf.AddField(0, row.name,
                 "/FT /Tx /Ff 33554432 /DA (/Helv " + std::to_string(row.points) + " Tf 0 g) /Rect [100 " +
                     std::to_string(static_cast<int>(row.bottom)) + " 400 " + std::to_string(static_cast<int>(row.top)) +
                     "] /RV (<p><b><i>xyz</i></b></p>) /V (xyz)");
  // A field whose plain value still is its rich value's text keeps the rich value.
  pdf.AddField(0, "kept", "/FT /Tx /Ff 33554432 /DA (/Helv 12 Tf 0 g) /Rect [100 200 400 240] "
                          "/RV (<p>Hello <b>rich</b></p>) /V (Hello rich)");
  Open(pdf, "fault.pdf", true);
  for (const Row& row : rows) {
    pdf_formfield* field = Widget(row.name)->GetFormControl()->get_field();
    ASSERT_NE(field, nullptr);
    // What the script's value setter does: the plain value, then the widgets.
    (void)field->set_value(vl_widestring(u"typed"), false, true, false);
    Widget(row.name)->ResetFieldAppearance(nullptr, true);
  }
  Widget("kept")->ResetFieldAppearance(nullptr, true);
  const QString saved = Path(QStringLiteral("fault-saved.pdf"));
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);

  QProcess text;
  text.start(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(30000));
  const QString words = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_EQ(words.count(QStringLiteral("typed")), 3) << words.toStdString();
  EXPECT_FALSE(words.contains(QStringLiteral("xyz"))) << words.toStdString();
  EXPECT_TRUE(words.contains(QStringLiteral("Hello rich"))) << words.toStdString();

  QProcess render;
  const QString base = Path(QStringLiteral("fault"));
  render.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                QStringLiteral("-singlefile"), saved, base});
  ASSERT_TRUE(render.waitForFinished(30000));
  ASSERT_EQ(render.exitCode(), 0);
  const QImage page(base + QStringLiteral(".png"));
  ASSERT_FALSE(page.isNull());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InkRows ink = Ink(page, 100, row.bottom, 400, row.top, 792);
    ASSERT_GE(ink.top, 0);
    const double height = (ink.bottom - ink.top + 1) * 72.0 / kDpi;
    EXPECT_NEAR(height, row.points, row.points * 0.10);
  }
}

}  // namespace
