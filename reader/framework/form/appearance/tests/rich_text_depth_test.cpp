// The nesting limit of rich text counts the allowed elements as our reader
// nests them: stray or quoted end tags cannot hide depth, and elements the
// format does not allow are dropped, so they never nest.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"
#include "reader/framework/form/rf_interform.h"

namespace {

QString Repeat(const char* piece, int times) { return QString::fromUtf8(piece).repeated(times); }

// Which values stay within the default limit (256 levels): an end tag with
// no open element of its name closes nothing, quoted attribute values are
// read whole, "<x/>" closes at once, and only body, p, span, b and i nest.
TEST(RichTextDepth, CountsTheAllowedElementsAsTheyNest) {
  struct Row {
    QString html;
    bool within;
    const char* what;
  };
  const Row rows[] = {
      {Repeat("<span>", 256) + "x", true, "256 levels"},
      {Repeat("<span>", 257) + "x", false, "257 levels"},
      {Repeat("<span></b>", 300), false, "stray end tags close nothing"},
      {Repeat("<span title=\"</span>\">", 300), false, "end tags inside quoted attributes"},
      {Repeat("<span title='>'>", 257), false, "a quoted '>' does not end the tag"},
      {Repeat("<span title=x'>", 257), false, "a quote inside a word is a letter"},
      {Repeat("<wbr>", 300) + Repeat("<embed>", 300) + Repeat("<table><tr><td>", 300) + Repeat("<div>", 300), true,
       "dropped elements do not nest"},
      {Repeat("<p>", 300) + Repeat("<body>", 257), false, "body nests"},
      {Repeat("<br>", 300) + Repeat("<hr>", 300) + Repeat("<meta>", 300) + Repeat("<img src=x>", 300), true,
       "void elements"},
      {Repeat("<span/>", 300) + Repeat("<b />", 300), true, "self-closed elements"},
      {Repeat("<p>x</p>", 300), true, "siblings"},
      {Repeat("<b><i></b>", 300), true, "an end tag closes the elements inside it"},
      {Repeat("<a><b></a>", 300), false, "a dropped element's end tag closes nothing"},
      {Repeat("<SPAN></span>", 300), true, "names match in any case"},
      {Repeat(Repeat("<span>", 200).toUtf8().constData(), 1) + Repeat("</span>", 200) + Repeat("<i>", 200) +
           Repeat("</i>", 200),
       true, "200 deep twice"},
      {Repeat("<!-- <span> -->", 300) + Repeat("<!DOCTYPE html><?x y?>", 300) + Repeat("<p><?a?>", 300), true,
       "comments, declarations and processing instructions"},
  };
  for (const Row& row : rows) EXPECT_EQ(RF_RichTextWithinLimits(row.html), row.within) << row.what;
}

class RichTextDepthHostTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    ASSERT_NE(StartApp(), nullptr);  // the log writes only with an application
    // The rich-text printer's private folder lives under this test's own.
    temp = Path(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toLocal8Bit());
    TestForm pdf;
    pdf.AddField(0, "rich", "/FT /Tx /Ff 33554432 /DA (/Helv 10 Tf) /Rect [0 0 300 40]");
    Open(pdf, "rich.pdf", true);
  }
  void TearDown() override {
    qputenv("TMPDIR", savedTmp);
    WidgetTestBase::TearDown();
  }
  QString temp;
  QByteArray savedTmp;
};

// 30,000 levels the old count saw as 100: 300 runs of 100 spans, each run
// followed by 100 end tags of an element never opened.
TEST_F(RichTextDepthHostTest, StrayEndTagsCannotStallAValueChange) {
  const QString html = Repeat((Repeat("<span>", 100) + Repeat("</b>", 100)).toUtf8().constData(), 300) +
                       QStringLiteral("<b>Zq7</b>");
  const vl_widestring value = Wide(html);
  CRF_InterForm* form = document->GetInterForm();
  QElapsedTimer timer;
  timer.start();
  EXPECT_NE(form->SetFieldValue(vl_widestring(u"rich"), value), 0);
  Widget("rich")->ResetFieldAppearance(&value, true);
  const qint64 ms = timer.elapsed();
  std::printf("[ timing ] 30,000 levels hidden by stray end tags: %lld ms\n", static_cast<long long>(ms));
  EXPECT_LT(ms, 10000);
  pdf_formfield* field = form->GetPDFInterForm()->get_field(0, vl_widestring(u"rich"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(field->get_field_dict(), "RV") == value);
  EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(field->get_field_dict(), "V") == vl_widestring(u"Zq7"));
  const std::string content = Appearance(Widget("rich"));
  EXPECT_TRUE(content.find("Tj") != std::string::npos || content.find("TJ") != std::string::npos);
  // Both readings say why, naming the field and the limit, never the value.
  QFile file(RF_GetLogDir() + QStringLiteral("/log.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray log = file.readAll();
  EXPECT_TRUE(log.contains("Rich text of field rich read without layout: elements nested deeper than 256")) << log.toStdString();
  EXPECT_TRUE(log.contains("Rich text of field rich shown as plain text: elements nested deeper than 256")) << log.toStdString();
  EXPECT_FALSE(log.contains("Zq7"));
}

}  // namespace
