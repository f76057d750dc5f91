// A rich value is read into paragraphs of styled runs with the elements and
// style properties the rich-text format allows; everything else is dropped
// and counted, and the toolkit's document is built from the model alone.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <string>

#include "reader/framework/form/appearance/rf_rich_text.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"

namespace {

// The model as "text|text" runs of "/"-joined paragraphs.
std::string Shape(const RF_RichText& model) {
  std::string out;
  for (size_t i = 0; i < model.paragraphs.size(); ++i) {
    if (i > 0) out += "/";
    for (size_t k = 0; k < model.paragraphs[i].runs.size(); ++k) {
      if (k > 0) out += "|";
      out += model.paragraphs[i].runs[k].text.toStdString();
    }
  }
  return out;
}

TEST(RichTextModel, KeepsTheAllowedElementsAndDropsTheRest) {
  struct Row {
    const char* value;
    const char* shape;
    int elements, instructions, comments, declarations, properties;
  };
  const Row rows[] = {
      // The prolog and body real producers write; white space collapses.
      {"<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" xfa:APIVersion=\"Acrobat:11\">\n"
       "  <p dir=\"ltr\">Hello <b>bold</b>  <i>italic</i></p>\n  <p>second</p></body>",
       "Hello |bold| |italic/second", 0, 0, 0, 0, 0},
      {"plain text", "plain text", 0, 0, 0, 0, 0},
      {"a<br>b<br/>c", "a\u2028b\u2028c", 0, 0, 0, 0, 0},
      {"&lt;b&gt; &amp; &#65;&#x42;&nbsp;&unknown;", "<b> & AB\u00a0&unknown;", 0, 0, 0, 0, 0},
      {"x<p>y</p>z", "x/y/z", 0, 0, 0, 0, 0},
      {"<p></p><p>b</p>", "/b", 0, 0, 0, 0, 0},
      {"<P>upper</P>", "upper", 0, 0, 0, 0, 0},
      {"<b>unclosed", "unclosed", 0, 0, 0, 0, 0},
      {"</b></p>stray", "stray", 0, 0, 0, 0, 0},
      {"a <![CDATA[<b>x</b>]]>", "a <b>x</b>", 0, 0, 0, 0, 0},
      // Dropped: the element, not its text, except for content that is no text.
      {"<table><tr><td>cell</td></tr></table>", "cell", 3, 0, 0, 0, 0},
      {"<p>x<img src=\"/dev/zero\"/>y</p>", "xy", 1, 0, 0, 0, 0},
      {"<style>p { color: red }</style><script>alert(1)</script><p>shown</p>", "shown", 2, 0, 0, 0, 0},
      {"<a href=\"file:///etc/passwd\">link</a><object data=x>o</object>", "linko", 2, 0, 0, 0, 0},
      {"<p>a<?php x ?>b<!-- c --><!DOCTYPE html>d</p>", "abd", 0, 1, 1, 1, 0},
      {"<p style=\"margin: 4px; background: url(file:///x); color: red\">c</p>", "c", 0, 0, 0, 0, 2},
      {"<span style='font-size: 12pt; line-height: 2'>s</span>", "s", 0, 0, 0, 0, 1},
      {"<style>never closed", "", 1, 0, 0, 0, 0},
      {"<p>cut <b", "cut", 0, 0, 0, 0, 0},
      {"", "", 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const RF_RichText model = RF_ReadRichText(QString::fromUtf8(row.value), 256);
    EXPECT_EQ(Shape(model), row.shape) << row.value;
    EXPECT_EQ(model.droppedElements, row.elements) << row.value;
    EXPECT_EQ(model.droppedInstructions, row.instructions) << row.value;
    EXPECT_EQ(model.droppedComments, row.comments) << row.value;
    EXPECT_EQ(model.droppedDeclarations, row.declarations) << row.value;
    EXPECT_EQ(model.droppedProperties, row.properties) << row.value;
    EXPECT_EQ(model.Dropped(), row.elements + row.instructions + row.comments + row.declarations + row.properties > 0)
        << row.value;
  }
}

TEST(RichTextModel, ReadsTheFormatsStyleProperties) {
  const RF_RichText model = RF_ReadRichText(
      QStringLiteral("<body style=\"font-size:10pt\"><p style=\"text-align:center\">"
                     "<span style=\"font-size:150%;color:#ff0000;font-weight:bold\">a</span>"
                     "<span style=\"font:italic 600 8pt 'Times New Roman', serif\">b</span>"
                     "<span style=\"vertical-align:super;text-decoration:underline line-through;font-stretch:condensed\">c</span>"
                     "<span style=\"color:rgb(0,128,255);font-family:Courier;font-style:italic;font-weight:300\">d</span>"
                     "<b><i>e</i></b><span style=\"font-size:2em;vertical-align:-2pt;color:teal\">f</span></p>"
                     "<p style=\"text-align:right\">r</p><p style=\"text-align:justify\">j</p></body>"),
      256);
  ASSERT_EQ(model.paragraphs.size(), 3u);
  EXPECT_EQ(model.paragraphs[0].align, 1);
  EXPECT_EQ(model.paragraphs[1].align, 2);
  EXPECT_EQ(model.paragraphs[2].align, 3);
  const auto& runs = model.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_FLOAT_EQ(runs[0].style.pointSize, 15);
  EXPECT_EQ(runs[0].style.color, QColor(255, 0, 0));
  EXPECT_EQ(runs[0].style.weight, 700);
  EXPECT_EQ(runs[1].style.italic, 1);
  EXPECT_EQ(runs[1].style.weight, 600);
  EXPECT_FLOAT_EQ(runs[1].style.pointSize, 8);
  EXPECT_EQ(runs[1].style.family, QStringLiteral("Times New Roman"));
  EXPECT_EQ(runs[2].style.script, 1);
  EXPECT_EQ(runs[2].style.underline, 1);
  EXPECT_EQ(runs[2].style.strikeOut, 1);
  EXPECT_EQ(runs[2].style.stretch, 75);
  EXPECT_EQ(runs[3].style.color, QColor(0, 128, 255));
  EXPECT_EQ(runs[3].style.family, QStringLiteral("Courier"));
  EXPECT_EQ(runs[3].style.italic, 1);
  EXPECT_EQ(runs[3].style.weight, 300);
  EXPECT_EQ(runs[4].style.weight, 700);
  EXPECT_EQ(runs[4].style.italic, 1);
  EXPECT_FLOAT_EQ(runs[5].style.pointSize, 20);
  EXPECT_EQ(runs[5].style.script, 2);
  EXPECT_EQ(runs[5].style.color, QColor(0, 128, 128));
  EXPECT_EQ(model.droppedProperties, 0);
  // Values the properties cannot take are dropped like unknown properties.
  const RF_RichText bad = RF_ReadRichText(
      QStringLiteral("<span style=\"color:url(x);font-size:huge;font-weight:heavy;text-align:middle\">x</span>"), 256);
  EXPECT_EQ(bad.droppedProperties, 4);
  EXPECT_FALSE(bad.paragraphs[0].runs[0].style.color.isValid());
  // Sizes stay within what a field can show.
  const RF_RichText huge = RF_ReadRichText(QStringLiteral("<span style=\"font-size:100000pt\">x</span>"), 256);
  EXPECT_FLOAT_EQ(huge.paragraphs[0].runs[0].style.pointSize, 1000);
}

// Text that only looks like markup is read in one pass, whatever its size:
// a run of '&' or of "<!" with no end (the test's time-out is the bound).
TEST(RichTextModel, ReadsRunsOfMarkupCharactersInOnePass) {
  const QString ampersands(1 << 20, QLatin1Char('&'));
  EXPECT_EQ(RF_ReadRichText(ampersands, 256).PlainText(), ampersands);
  EXPECT_EQ(RF_HtmlTextWithoutToolkit(ampersands), ampersands);
  const QString references = QStringLiteral("&amp").repeated(1 << 18);
  EXPECT_EQ(RF_ReadRichText(references, 256).PlainText(), references);
  const RF_RichText declarations = RF_ReadRichText(QStringLiteral("x<!").repeated(1 << 18), 256);
  EXPECT_EQ(declarations.PlainText(), QStringLiteral("x"));
  EXPECT_EQ(declarations.droppedDeclarations, 1);
}

// Depth counts the allowed elements only, up to one past the limit.
TEST(RichTextModel, CountsTheNestingOfAllowedElements) {
  struct Row {
    QString value;
    int deepest;
  };
  const Row rows[] = {
      {QStringLiteral("<span>").repeated(256) + QStringLiteral("x"), 256},
      {QStringLiteral("<span>").repeated(300) + QStringLiteral("x"), 257},
      {QStringLiteral("<span></span>").repeated(300), 1},
      {QStringLiteral("<table><tr><td>").repeated(80) + QStringLiteral("x"), 0},
      {QStringLiteral("<p>") + QStringLiteral("<?a?>").repeated(1000) + QStringLiteral("x</p>"), 1},
      {QStringLiteral("<b><i></b>").repeated(300), 2},
      {QStringLiteral("<p><span>").repeated(300), 2},  // a paragraph closes the one before
  };
  for (const Row& row : rows) EXPECT_EQ(RF_ReadRichText(row.value, 256).deepest, row.deepest) << row.value.left(40).toStdString();
}

// The document holds exactly the model: blocks, runs and their formats.
TEST(RichTextModel, FillsTheDocumentThroughItsCursor) {
  const RF_RichText model = RF_ReadRichText(
      QStringLiteral("<p style=\"text-align:right\">a<b>b</b><br/>c</p><p><span style=\"color:#00ff00;font-size:20pt\">"
                     "&lt;img src=x&gt;</span></p>"),
      256);
  QTextDocument document;
  RF_FillTextDocument(document, model);
  EXPECT_EQ(document.blockCount(), 2);
  EXPECT_EQ(document.toPlainText().toStdString(), "ab\nc\n<img src=x>");
  EXPECT_EQ(model.PlainText().toStdString(), "ab\nc\n<img src=x>");
  const QTextBlock first = document.firstBlock();
  EXPECT_EQ(int(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask), int(Qt::AlignRight));
  int fragments = 0;
  for (auto it = first.begin(); !it.atEnd(); ++it) ++fragments;
  EXPECT_EQ(fragments, 3);  // "a", "b" bold, "\u2028c"
  const QTextFragment last = document.lastBlock().begin().fragment();
  EXPECT_EQ(last.text(), QStringLiteral("<img src=x>"));
  EXPECT_EQ(last.charFormat().foreground().color(), QColor(0, 255, 0));
  EXPECT_DOUBLE_EQ(last.charFormat().fontPointSize(), 20);
  EXPECT_FALSE(last.charFormat().isImageFormat());
  // Filling again replaces what was there.
  RF_FillTextDocument(document, RF_PlainRichText(QStringLiteral("one\r\ntwo")));
  EXPECT_EQ(document.toPlainText().toStdString(), "one\ntwo");
  EXPECT_EQ(document.blockCount(), 2);
}

// Past 64 distinct families, or sizes, in one value a run takes the
// field's font and the property counts as dropped; a family or size
// already used stays allowed.
TEST(RichTextModel, KeepsAFewDistinctFontsPerValue) {
  struct Row {
    const char* name;
    const char* style;  // %1: the run's number
    int distinct;
    int dropped;
  };
  const Row rows[] = {
      {"64 families", "font-family:f%1", 64, 0},
      {"65 families", "font-family:f%1", 65, 1},
      {"70 sizes", "font-size:%1pt", 70, 6},
      {"64 sizes", "font-size:%1pt", 64, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QString value = QStringLiteral("<p>");
    for (int i = 0; i < row.distinct; ++i)
      value += QStringLiteral("<span style=\"%1\">x</span>").arg(QString::fromLatin1(row.style).arg(i + 1));
    // A family or size used before, again at the end.
    value += QStringLiteral("<span style=\"%1\">y</span></p>").arg(QString::fromLatin1(row.style).arg(1));
    const RF_RichText model = RF_ReadRichText(value, 256, 12);
    EXPECT_EQ(model.droppedProperties, row.dropped);
    ASSERT_EQ(model.paragraphs.size(), 1u);
    const std::vector<RF_RichTextRun>& runs = model.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), static_cast<size_t>(row.distinct + 1));
    const bool families = std::string(row.style).rfind("font-family", 0) == 0;
    for (int i = 0; i <= row.distinct; ++i) {
      const int number = i < row.distinct ? i + 1 : 1;
      const bool kept = number <= 64;
      if (families) {
        EXPECT_EQ(runs[i].style.family, kept ? QStringLiteral("f%1").arg(number) : QString()) << i;
      } else {
        EXPECT_EQ(runs[i].style.pointSize, kept ? float(number) : 0.0f) << i;
      }
    }
  }
}

}  // namespace
