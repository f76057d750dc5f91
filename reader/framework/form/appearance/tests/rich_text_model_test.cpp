// A rich value is read into paragraphs of styled runs with the elements and
// style properties the rich-text format allows; everything else is dropped
// and counted, and the toolkit's document is built from the model alone.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <string>

#include "reader/framework/form/appearance/rf_rich_text.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/tests/reader_test_home.h"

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

namespace {

// A run's style as it shows: unset and "off" alike, no-break spaces as
// spaces, so that a reading of the written value compares with the model.
std::string Looks(const RF_RichText& model) {
  std::string out;
  for (size_t i = 0; i < model.paragraphs.size(); ++i) {
    const RF_RichTextParagraph& paragraph = model.paragraphs[i];
    if (i > 0) out += "/";
    out += "[" + std::to_string(paragraph.align < 0 ? 0 : paragraph.align) + "]";
    for (const RF_RichTextRun& run : paragraph.runs) {
      const RF_RichTextStyle& s = run.style;
      QString text = run.text;
      text.replace(QChar(0x00a0), QLatin1Char(' '));
      out += "{" + text.toStdString() + "|" + std::to_string(s.pointSize) + "," + std::to_string(s.weight > 0 ? s.weight : 400) +
             "," + std::to_string(s.italic == 1) + "," + std::to_string(s.underline == 1) + "," +
             std::to_string(s.strikeOut == 1) + "," + std::to_string(s.script) + "," + std::to_string(s.stretch) + "," +
             s.family.toStdString() + "," + (s.color.isValid() ? s.color.name().toStdString() : std::string()) + "}";
    }
  }
  return out;
}

}  // namespace

// What the overlay's editor holds goes back as a rich value: read into the
// document, taken out of it and written, each kind of property survives a
// second reading; the written value says it in the format's own words.
TEST(RichTextModel, WritesTheDocumentBackAsARichValue) {
  // A family is looked up among the installed fonts.
  RF_EnsureTestApplication();
  struct Row {
    const char* name;
    const char* value;
    const char* written;  // in the written value
    const char* plain;    // the plain text of its reading
  };
  const Row rows[] = {
      {"plain", "plain words", "<p>plain words</p>", "plain words"},
      {"bold", "<b>bold</b>", "<span style=\"font-weight:700\">bold</span>", "bold"},
      {"light weight", "<span style=\"font-weight:300\">thin</span>", "font-weight:300", "thin"},
      {"italic", "<i>it</i>", "font-style:italic", "it"},
      {"upright inside italic", "<i>a<span style=\"font-style:normal\">b</span></i>", "font-style:normal", "ab"},
      {"underline", "<span style=\"text-decoration:underline\">u</span>", "text-decoration:underline", "u"},
      {"strike-out", "<span style=\"text-decoration:line-through\">s</span>", "text-decoration:line-through", "s"},
      {"both lines", "<span style=\"text-decoration:underline line-through\">w</span>",
       "text-decoration:underline line-through", "w"},
      {"size", "<span style=\"font-size:18pt\">big</span>", "font-size:18pt", "big"},
      {"fractional size", "<span style=\"font-size:10.5pt\">half</span>", "font-size:10.5pt", "half"},
      {"family as named", "<span style=\"font-family:NoSuchFamilyXyz\">f</span>", "font-family:'NoSuchFamilyXyz'", "f"},
      {"colour", "<span style=\"color:#ff0000\">red</span>", "color:#ff0000", "red"},
      {"named colour", "<span style=\"color:blue\">blue</span>", "color:#0000ff", "blue"},
      {"superscript", "x<span style=\"vertical-align:super\">2</span>", "vertical-align:super", "x2"},
      {"subscript", "H<span style=\"vertical-align:sub\">2</span>O", "vertical-align:sub", "H2O"},
      {"stretch", "<span style=\"font-stretch:condensed\">c</span>", "font-stretch:75%", "c"},
      {"centred", "<p style=\"text-align:center\">mid</p>", "<p style=\"text-align:center\">", "mid"},
      {"right", "<p style=\"text-align:right\">end</p>", "<p style=\"text-align:right\">", "end"},
      {"justified", "<p style=\"text-align:justify\">j</p>", "<p style=\"text-align:justify\">", "j"},
      {"left", "<p style=\"text-align:left\">l</p>", "<p style=\"text-align:left\">", "l"},
      {"paragraphs", "<p>one</p><p>two</p>", "<p>one</p><p>two</p>", "one\ntwo"},
      {"empty paragraph between", "<p>one</p><p></p><p>three</p>", "<p>one</p><p></p><p>three</p>", "one\n\nthree"},
      {"line break", "a<br/>b", "a<br/>b", "a\nb"},
      {"markup characters", "&lt;b&gt; &amp; 1 &lt; 2", "&lt;b&gt; &amp; 1 &lt; 2", "<b> & 1 < 2"},
      {"nested styles", "<p><b>bold <i>both</i></b> none</p>",
       "<span style=\"font-weight:700\">bold </span><span style=\"font-weight:700;font-style:italic\">both</span> none",
       "bold both none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTextDocument document;
    RF_FillTextDocument(document, RF_ReadRichText(QString::fromUtf8(row.value), 256));
    const RF_RichText taken = RF_RichTextFromDocument(document);
    const QString written = RF_WriteRichText(taken);
    EXPECT_TRUE(written.startsWith(QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\""))) << written.toStdString();
    EXPECT_TRUE(written.contains(QString::fromUtf8(row.written))) << written.toStdString();
    const RF_RichText again = RF_ReadRichText(written, 256);
    EXPECT_FALSE(again.Dropped()) << again.DroppedSummary().toStdString();
    EXPECT_EQ(Looks(again), Looks(taken)) << written.toStdString();
    EXPECT_EQ(again.PlainText().toStdString(), row.plain);
    // Written once more, the same value: nothing drifts from commit to commit.
    QTextDocument second;
    RF_FillTextDocument(second, again);
    EXPECT_EQ(RF_WriteRichText(RF_RichTextFromDocument(second)), written);
  }
}

// What the format cannot carry is left out of the written value: an
// embedded image (counted), a table's frame (its cells stay paragraphs),
// a tab (a space), control characters, quotes and separators in a family.
// A document without text is the empty value.
TEST(RichTextModel, WritingLeavesOutWhatTheFormatCannotCarry) {
  QTextDocument document;
  QTextCursor cursor(&document);
  cursor.insertText(QStringLiteral("a\tb\x01"));
  cursor.insertImage(QStringLiteral("file:///etc/passwd"));
  QTextCharFormat family;
  family.setFontFamily(QStringLiteral("Fo,o\"'; <x>"));
  cursor.insertText(QStringLiteral("c"), family);
  cursor.insertTable(1, 2);
  cursor.insertText(QStringLiteral("cell"));
  const RF_RichText taken = RF_RichTextFromDocument(document);
  EXPECT_EQ(taken.droppedElements, 1);
  const QString written = RF_WriteRichText(taken);
  EXPECT_FALSE(written.contains(QStringLiteral("passwd"))) << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("img"))) << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("table"))) << written.toStdString();
  EXPECT_FALSE(written.contains(QChar(0x01)));
  EXPECT_FALSE(written.contains(QChar(QChar::ObjectReplacementCharacter)));
  EXPECT_TRUE(written.contains(QStringLiteral("font-family:'Foo x'"))) << written.toStdString();
  const RF_RichText again = RF_ReadRichText(written, 256);
  EXPECT_FALSE(again.Dropped()) << again.DroppedSummary().toStdString();
  ASSERT_GE(again.paragraphs.size(), 2u);
  EXPECT_EQ(again.paragraphs[0].runs.back().style.family, QStringLiteral("Foo x"));
  EXPECT_TRUE(again.PlainText().startsWith(QStringLiteral("a bc\n"))) << again.PlainText().toStdString();
  EXPECT_TRUE(again.PlainText().contains(QStringLiteral("cell"))) << again.PlainText().toStdString();

  QTextDocument empty;
  EXPECT_EQ(RF_WriteRichText(RF_RichTextFromDocument(empty)), QString());
  QTextDocument lines;
  QTextCursor(&lines).insertText(QStringLiteral("\n\n"));
  EXPECT_EQ(RF_WriteRichText(RF_RichTextFromDocument(lines)), QString());
  EXPECT_EQ(RF_WriteRichText(RF_RichText()), QString());
}

// Spaces as the user types them: those the reader would collapse (at a
// line's start or end, after another space) are written as no-break
// spaces, so the text reads back with every space where it was typed.
TEST(RichTextModel, WritingKeepsEveryTypedSpace) {
  const struct {
    const char* typed;
    const char* written;  // the paragraph's content as written
    const char* plain;
  } rows[] = {
      {"one space", "<p>one space</p>", "one space"},
      {" leading", "<p>&#160;leading</p>", " leading"},
      {"trailing ", "<p>trailing&#160;</p>", "trailing "},
      {"two  inside", "<p>two &#160;inside</p>", "two  inside"},
      {"three   inside", "<p>three &#160;&#160;inside</p>", "three   inside"},
      {"a \u2028 b", "<p>a&#160;<br/>&#160;b</p>", "a \n b"},
      {" ", "<p>&#160;</p>", " "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    QTextDocument document;
    QTextCursor(&document).insertText(QString::fromUtf8(row.typed));
    const QString written = RF_WriteRichText(RF_RichTextFromDocument(document));
    EXPECT_TRUE(written.contains(QString::fromUtf8(row.written))) << written.toStdString();
    EXPECT_EQ(RF_ReadRichText(written, 256).PlainText().toStdString(), row.plain);
  }
}
