// The rich value of a form field read as the rich-text format allows it:
// paragraphs (body, p) of runs (span, b, i; br as a line break) with the
// format's few style properties. Every other element, property, processing
// instruction, comment and declaration is dropped, and the toolkit's text
// document is built from the result through its cursor, never from markup,
// so a value can neither name a resource nor steer the toolkit's parser.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

class QTextDocument;

// The style of a run as its elements give it; unset fields keep the
// document's default.
struct RF_RichTextStyle {
  float pointSize = 0;  // 0: the default size
  int weight = 0;       // CSS weight 100..900; 0: the default
  int italic = -1;      // -1 the default, 0 upright, 1 italic
  int script = 0;       // 0 normal, 1 superscript, 2 subscript
  int underline = -1;   // -1 the default, 0 none, 1 underlined
  int strikeOut = -1;   // -1 the default, 0 none, 1 struck out
  int stretch = 0;      // percent; 0: the default
  QString family;       // empty: the default
  QColor color;         // invalid: the default
  int align = -1;       // paragraphs only: -1 the default, 0 left, 1 centre, 2 right, 3 justified
};

struct RF_RichTextRun {
  QString text;  // line breaks as U+2028
  RF_RichTextStyle style;
};

struct RF_RichTextParagraph {
  int align = -1;
  std::vector<RF_RichTextRun> runs;
};

struct RF_RichText {
  std::vector<RF_RichTextParagraph> paragraphs;
  // The deepest nesting of the allowed elements, counted up to one past the
  // limit the value was read with (reading stops there).
  int deepest = 0;
  // What was dropped, by kind; never the dropped text itself.
  int droppedElements = 0;
  int droppedInstructions = 0;
  int droppedComments = 0;
  int droppedDeclarations = 0;
  int droppedProperties = 0;

  bool Dropped() const {
    return droppedElements + droppedInstructions + droppedComments + droppedDeclarations + droppedProperties > 0;
  }
  // Paragraphs and line breaks as line ends, no-break spaces as spaces.
  QString PlainText() const;
  // "3 elements, 1 comment" for the log.
  QString DroppedSummary() const;
};

// Distinct font families, and distinct font sizes, one value may use;
// past them a run takes the field's font and the property counts as
// dropped.
constexpr int RF_kRichTextDistinctFonts = 64;

// Reads a rich value in one pass, linear in its length. Reading stops once
// the allowed elements nest deeper than `depthLimit` (then deepest is
// depthLimit + 1 and the result is partial). Relative font sizes go by
// `basePoints` where no element sets a size.
RF_RichText RF_ReadRichText(const QString& value, int depthLimit, float basePoints = 12);
// The character reference ("&lt;", "&#65;", "&#x42;"; lt, gt, amp, quot,
// apos and nbsp by name) at `at` of the text: the index past it with the
// character in `decoded`, or `at` when none stands there.
int RF_ReadCharacterReference(const QString& text, int at, char32_t& decoded);
// One paragraph per line of plain text, each run as it stands.
RF_RichText RF_PlainRichText(const QString& text);
// Replaces the document's content with the model, through a text cursor.
// A run's family is kept as the value names it (beside the installed
// family it resolves to), so that writing the document back keeps it.
void RF_FillTextDocument(QTextDocument& document, const RF_RichText& model);
// The document as the model: a paragraph a block with its alignment, a run
// a fragment with the properties the format carries (weight, italic,
// underline, strike-out, size, family, colour, script, stretch). Nothing
// else is kept: embedded objects go (counted as dropped elements), a tab
// becomes a space, other control characters go.
RF_RichText RF_RichTextFromDocument(const QTextDocument& document);
// The model written in the format the reader takes: a body of one p a
// paragraph (its alignment as text-align), each styled run a span whose
// style holds only the properties the run sets, line breaks as br, and
// every space the reader would collapse as a no-break space. Reading the
// result gives the model back, with those spaces as no-break spaces. An
// empty model, or one of empty paragraphs only, is the empty value.
QString RF_WriteRichText(const RF_RichText& model);
