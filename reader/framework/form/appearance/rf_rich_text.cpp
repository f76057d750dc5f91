// A reader of rich values of its own: one pass over the text, a stack of
// the few allowed elements, and nothing the toolkit's HTML reader would do
// (resources, tables, style sheets, unknown elements that stay open).
#include "reader/framework/form/appearance/rf_rich_text.h"

#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QStringView>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The values index both the name table in ElementOf and the open_ counters, so a new element needs
// its name at the same position there.
enum Element { kBody, kParagraph, kSpan, kBold, kItalic, kElementCount };

// Stands for a line break inside a run's text. The reader also keeps it in last_ to mean "at the
// start of a line".
constexpr char16_t kLineBreak = 0x2028;
constexpr int kMaxFamilyLength = 128;
constexpr float kMinPoints = 1, kMaxPoints = 1000;
// The family a run's value names, kept in its character format.
constexpr int kRequestedFamily = QTextFormat::UserProperty + 1;

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':') ||
         c == QLatin1Char('.');
}

bool Is(QStringView a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// The local part of a name ("xhtml:p" gives "p").
QStringView LocalName(QStringView name) {
  // The last colon counts, so a name with several prefixes still gives its final part.
  const int colon = int(name.lastIndexOf(QLatin1Char(':')));
  return colon < 0 ? name : name.mid(colon + 1);
}

int ElementOf(QStringView name) {
  static const char* const names[kElementCount] = {"body", "p", "span", "b", "i"};
  for (int i = 0; i < kElementCount; ++i)
    if (Is(name, names[i])) return i;
  return -1;
}

// Elements whose content is no text of the value.
bool HidesContent(QStringView name) {
  return Is(name, "head") || Is(name, "style") || Is(name, "script") || Is(name, "title");
}

// Gives a weight from 100 to 900, or 0 when the value cannot be read. An unset parent counts as
// 400, so "bolder" gives 700 there, and from 700 it stops at 900.
int WeightOf(QStringView value, int parent) {
  if (Is(value, "normal")) return 400;
  if (Is(value, "bold")) return 700;
  const int base = parent > 0 ? parent : 400;
  if (Is(value, "bolder")) return std::min(900, base + 300);
  if (Is(value, "lighter")) return std::max(100, base - 300);
  bool ok = false;
  const int number = value.toString().toInt(&ok);
  if (!ok || number < 1 || number > 1000) return 0;
  // Rounds to the nearest hundred: 449 gives 400, 450 gives 500. The clamp lifts 30, which would
  // round to 0 and look unreadable, to 100.
  return std::clamp((number + 50) / 100 * 100, 100, 900);
}

int QtWeight(int css) {
  static const int weights[] = {QFont::Thin,   QFont::ExtraLight, QFont::Light,     QFont::Normal, QFont::Medium,
                                QFont::DemiBold, QFont::Bold,     QFont::ExtraBold, QFont::Black};
  // 700 becomes position 6, Bold. The clamp keeps a value outside the nine steps within the table.
  return weights[std::clamp(css / 100, 1, 9) - 1];
}

// A length in points; relative units go by the parent's size. 0 when unread.
float PointsOf(QStringView value, float parent) {
  int end = 0;
  // Takes digits and dots, with a sign only in front, and leaves the rest as the unit. "1.2em"
  // splits into 1.2 and "em", which with a parent of 10 points gives 12.
  while (end < value.size() && (value[end].isDigit() || value[end] == QLatin1Char('.') ||
                                (end == 0 && (value[end] == QLatin1Char('-') || value[end] == QLatin1Char('+')))))
    ++end;
  bool ok = false;
  const double number = value.left(end).toString().toDouble(&ok);
  if (!ok || !std::isfinite(number)) return 0;
  const QStringView unit = value.mid(end).trimmed();
  double points = 0;
  if (unit.isEmpty() || Is(unit, "pt")) points = number;
  else if (Is(unit, "px")) points = number * 0.75;
  else if (Is(unit, "in")) points = number * 72;
  else if (Is(unit, "cm")) points = number * 72 / 2.54;
  else if (Is(unit, "mm")) points = number * 72 / 25.4;
  else if (Is(unit, "pc")) points = number * 12;
  else if (Is(unit, "em")) points = number * parent;
  else if (unit == QLatin1String("%")) points = number * parent / 100;
  else return 0;
  return static_cast<float>(points);
}

float FontSizeOf(QStringView value, float parent) {
  const float points = PointsOf(value, parent);
  // Zero and negative sizes are refused, not clamped: "-3pt" gives 0, which callers take as
  // unreadable, while 0.5pt is raised to 1 and 5000pt lowered to 1000.
  if (points <= 0) return 0;
  return std::clamp(points, kMinPoints, kMaxPoints);
}

// Gives the width in percent, or 0 when the value is neither a known word nor a percentage from 50
// to 200. Fractions are cut off, so "87.5%" gives 87.
int StretchOf(QStringView value) {
  static const struct {
    const char* name;
    int percent;
  } names[] = {{"ultra-condensed", 50}, {"extra-condensed", 62}, {"condensed", 75},      {"semi-condensed", 87},
               {"normal", 100},         {"semi-expanded", 112},  {"expanded", 125},      {"extra-expanded", 150},
               {"ultra-expanded", 200}};
  for (const auto& each : names)
    if (Is(value, each.name)) return each.percent;
  if (value.endsWith(QLatin1Char('%'))) {
    bool ok = false;
    const double percent = value.chopped(1).toString().toDouble(&ok);
    if (ok && percent >= 50 && percent <= 200) return static_cast<int>(percent);
  }
  return 0;
}

// An invalid colour is the answer for whatever cannot be read; ApplyProperty then leaves the style
// as it was.
QColor ColorOf(QStringView value) {
  if (value.startsWith(QLatin1Char('#'))) {
    const QStringView hex = value.mid(1);
    // QColor itself takes more '#' forms than these two, so the length is checked before it sees
    // the text.
    if (hex.size() != 3 && hex.size() != 6) return QColor();
    for (const QChar c : hex)
      if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return QColor();
    return QColor(value.toString());
  }
  if (value.startsWith(QLatin1String("rgb("), Qt::CaseInsensitive) && value.endsWith(QLatin1Char(')'))) {
    // Cuts the four characters "rgb(" and the closing bracket: of the 12 characters in
    // "rgb(255,0,0)" the 7 in the middle remain.
    const QStringList parts = value.mid(4, value.size() - 5).toString().split(QLatin1Char(','));
    if (parts.size() != 3) return QColor();
    int channels[3];
    for (int i = 0; i < 3; ++i) {
      QString part = parts[i].trimmed();
      const bool percent = part.endsWith(QLatin1Char('%'));
      if (percent) part.chop(1);
      bool ok = false;
      const double number = part.toDouble(&ok);
      if (!ok || !std::isfinite(number)) return QColor();
      // 100% becomes 255 and 300 is held to 255. Infinite numbers and NaN were refused above, as
      // they have no meaningful rounding.
      channels[i] = std::clamp(static_cast<int>(std::lround(percent ? number * 2.55 : number)), 0, 255);
    }
    return QColor(channels[0], channels[1], channels[2]);
  }
  for (const QChar c : value)
    if (!c.isLetter()) return QColor();
  // "transparent" is a name QColor knows, but here it counts as no colour, so the run keeps the
  // one it inherited.
  if (value.isEmpty() || value.size() > 32 || Is(value, "transparent")) return QColor();
  const QString name = value.toString();
  return QColor::isValidColor(name) ? QColor(name) : QColor();
}

// Takes the first name of a list without its quotes: 'Arial', sans-serif gives Arial. The result
// may be empty, which callers treat as no family.
QString FamilyOf(QStringView value) {
  QStringView first = value;
  const int comma = int(value.indexOf(QLatin1Char(',')));
  if (comma >= 0) first = value.left(comma);
  first = first.trimmed();
  if (first.size() >= 2 && (first.front() == QLatin1Char('"') || first.front() == QLatin1Char('\'')) &&
      first.back() == first.front())
    first = first.mid(1, first.size() - 2).trimmed();
  return first.left(kMaxFamilyLength).toString();
}

// One declaration of a style attribute; false when the format does not
// allow it or its value cannot be read.
bool ApplyProperty(QStringView name, QStringView value, RF_RichTextStyle& style, float parentPoints) {
  // "!important" is ten characters long; the space before it goes with the trim.
  if (value.endsWith(QLatin1String("!important"), Qt::CaseInsensitive)) value = value.chopped(10).trimmed();
  if (Is(name, "text-align")) {
    if (Is(value, "left") || Is(value, "start")) style.align = 0;
    else if (Is(value, "center")) style.align = 1;
    else if (Is(value, "right") || Is(value, "end")) style.align = 2;
    else if (Is(value, "justify")) style.align = 3;
    else return false;
    return true;
  }
  if (Is(name, "vertical-align")) {
    if (Is(value, "super") || Is(value, "top") || Is(value, "text-top")) style.script = 1;
    else if (Is(value, "sub") || Is(value, "bottom") || Is(value, "text-bottom")) style.script = 2;
    else if (Is(value, "baseline") || Is(value, "middle")) style.script = 0;
    else {
      const float raise = PointsOf(value, parentPoints);
      // Only the direction of a length is kept: "2pt" raises the text, "-20%" lowers it. A value
      // that cannot be read counts as 0 and puts the text on the baseline.
      style.script = raise > 0 ? 1 : raise < 0 ? 2 : 0;
    }
    return true;
  }
  if (Is(name, "font-size")) {
    const float points = FontSizeOf(value, parentPoints);
    if (points <= 0) return false;
    style.pointSize = points;
    return true;
  }
  if (Is(name, "font-style")) {
    if (Is(value, "italic") || Is(value, "oblique")) style.italic = 1;
    else if (Is(value, "normal")) style.italic = 0;
    else return false;
    return true;
  }
  if (Is(name, "font-weight")) {
    // style.weight is still the inherited weight or the one <b> has set, so "bolder" inside a <b>
    // tag goes from 700 to 900.
    const int weight = WeightOf(value, style.weight);
    if (!weight) return false;
    style.weight = weight;
    return true;
  }
  if (Is(name, "font-family")) {
    const QString family = FamilyOf(value);
    if (family.isEmpty()) return false;
    style.family = family;
    return true;
  }
  if (Is(name, "color")) {
    const QColor color = ColorOf(value);
    if (!color.isValid()) return false;
    style.color = color;
    return true;
  }
  if (Is(name, "text-decoration")) {
    bool any = false;
    // Words are applied in order and unknown ones, such as a line style, are skipped. One known
    // word is enough to accept the declaration.
    for (const QStringView word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (Is(word, "underline")) style.underline = 1, any = true;
      else if (Is(word, "line-through")) style.strikeOut = 1, any = true;
      else if (Is(word, "none")) style.underline = 0, style.strikeOut = 0, any = true;
    }
    return any;
  }
  if (Is(name, "font-stretch")) {
    const int stretch = StretchOf(value);
    if (!stretch) return false;
    style.stretch = stretch;
    return true;
  }
  if (Is(name, "font")) {
    // [style] [weight] [stretch] size[/line height] family
    const QList<QStringView> words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int i = 0;
    // Works on a copy, so a shorthand without a readable size changes nothing, not even the italic
    // or weight read before it.
    RF_RichTextStyle next = style;
    for (; i < words.size(); ++i) {
      const QStringView word = words[i];
      // A bare number is the weight only when the size still follows.
      const bool weightNumber = word.front().isDigit() && i + 1 < words.size() && words[i + 1].front().isDigit();
      if (Is(word, "italic") || Is(word, "oblique")) next.italic = 1;
      else if (Is(word, "normal")) continue;
      else if ((Is(word, "bold") || Is(word, "bolder") || Is(word, "lighter") || weightNumber) &&
               WeightOf(word, next.weight))
        next.weight = WeightOf(word, next.weight);
      else if (StretchOf(word)) next.stretch = StretchOf(word);
      else break;
    }
    if (i >= words.size()) return false;
    QStringView size = words[i];
    const int slash = int(size.indexOf(QLatin1Char('/')));
    // A line height after the slash is ignored.
    if (slash >= 0) size = size.left(slash);
    const float points = FontSizeOf(size, parentPoints);
    if (points <= 0) return false;
    next.pointSize = points;
    if (i + 1 < words.size()) {
      // Cut from the value itself, not from the single word, so that "12pt Times New Roman" keeps
      // its whole family. The words are views into value, which makes the pointer difference an
      // offset into it.
      const QStringView rest = value.mid(words[i + 1].data() - value.data());
      const QString family = FamilyOf(rest);
      if (!family.isEmpty()) next.family = family;
    }
    style = next;
    return true;
  }
  return false;
}

class Reader {
 public:
  // Keeps a reference to the text, which must outlive the reader. A base size that is not positive
  // becomes 12 points.
  Reader(const QString& value, int depthLimit, float basePoints)
      : text_(value), n_(int(value.size())), limit_(depthLimit), basePoints_(basePoints > 0 ? basePoints : 12) {}

  // Each handler returns the position after what it has read, which lies beyond i, so the loop
  // moves on even through broken markup. The result is moved out, so one reader serves one call.
  RF_RichText Read() {
    int i = 0;
    while (i < n_ && !stopped_) {
      const QChar c = text_[i];
      if (c == QLatin1Char('<')) i = Markup(i);
      else if (c == QLatin1Char('&')) i = Reference(i);
      else {
        Add(c.unicode());
        ++i;
      }
    }
    EndParagraph();
    return std::move(out_);
  }

 private:
  // An open element with its full style, parent values included. The serial differs for each
  // element opened, so two neighbouring <b> tags do not share a run.
  struct Frame {
    int element;
    int serial;
    RF_RichTextStyle style;
  };

  const RF_RichTextStyle& Current() const { return stack_.empty() ? base_ : stack_.back().style; }
  int CurrentSerial() const { return stack_.empty() ? 0 : stack_.back().serial; }

  RF_RichTextParagraph& Paragraph() {
    // A paragraph is made when something needs it, not when the one before ends. This way white
    // space after the last end tag leaves no empty paragraph behind.
    if (out_.paragraphs.empty() || closed_) {
      EndParagraph();
      out_.paragraphs.emplace_back();
      out_.paragraphs.back().align = Current().align;
      closed_ = false;
      // Marks a line start, so Add drops the spaces that follow.
      last_ = kLineBreak;
    }
    return out_.paragraphs.back();
  }

  // Drops the space a paragraph or line would end in.
  void TrimTrailingSpace() {
    if (out_.paragraphs.empty() || last_ != ' ') return;
    auto& runs = out_.paragraphs.back().runs;
    if (runs.empty()) return;
    runs.back().text.chop(1);
    if (runs.back().text.isEmpty()) {
      runs.pop_back();
      // Needed when a run before the removed one remains: text of the same element would otherwise
      // match the old serial and join that earlier run with its different style.
      runSerial_ = -1;
    }
    // Taken from what is left, so that a later space is judged by the character now last, or by a
    // line start when no run remains.
    last_ = runs.empty() ? kLineBreak : runs.back().text.back().unicode();
  }

  void EndParagraph() { TrimTrailingSpace(); }

  void Append(char16_t c) {
    RF_RichTextParagraph& paragraph = Paragraph();
    // Text that follows a closed child element starts a new run too: "a<b>b</b>c" gives three
    // runs, since the serial changes twice.
    if (paragraph.runs.empty() || runSerial_ != CurrentSerial()) {
      paragraph.runs.push_back({QString(), Current()});
      runSerial_ = CurrentSerial();
    }
    paragraph.runs.back().text.append(QChar(c));
    last_ = c;
  }

  // White space collapses to one space, none at a line's start.
  void Add(char16_t c) {
    if (IsSpace(c)) {
      // Checked before Append could make a paragraph, so white space between block tags creates
      // none. In a line, "a", a newline, two spaces and "b" become "a b".
      if (out_.paragraphs.empty() || closed_ || last_ == ' ' || last_ == kLineBreak) return;
      Append(' ');
      return;
    }
    Append(c);
  }

  void AddCode(char32_t code) {
    if (code < 0x10000) {
      // Goes through Add, so a space written as a reference collapses like any other. The halves
      // of a pair below are never white space and can skip that step.
      Add(static_cast<char16_t>(code));
      return;
    }
    const QString pair = QString::fromUcs4(&code, 1);
    for (const QChar c : pair) Append(c.unicode());
  }

  int Reference(int i) {
    char32_t decoded = 0;
    const int end = RF_ReadCharacterReference(text_, i, decoded);
    if (end > i) {
      AddCode(decoded);
      return end;
    }
    // What does not read as a reference stays text: the '&' is kept and reading goes on right
    // after it.
    Add('&');
    return i + 1;
  }

  // Past the end of what starts at `from`, or the text's end.
  int After(int from, QLatin1String end) const {
    const int at = int(text_.indexOf(end, from));
    // Without the end mark the rest of the value is skipped.
    return at < 0 ? n_ : at + int(end.size());
  }

  int Markup(int i) {
    const QStringView rest = QStringView(text_).mid(i);
    // The comment and CDATA tests must come before the plain "<!" test further down, which would
    // match both.
    if (rest.startsWith(QLatin1String("<!--"))) {
      ++out_.droppedComments;
      return After(i + 4, QLatin1String("-->"));
    }
    if (rest.startsWith(QLatin1String("<![CDATA["))) {
      const int close = int(text_.indexOf(QLatin1String("]]>"), i + 9));
      const int end = close < 0 ? n_ : close;
      // Inside CDATA neither tags nor references are read, but white space still collapses because
      // each character goes through Add.
      for (int k = i + 9; k < end; ++k) Add(text_[k].unicode());
      return close < 0 ? n_ : close + 3;
    }
    if (rest.startsWith(QLatin1String("<?"))) {
      // The XML declaration before anything else is the value's prolog.
      if (!(rest.startsWith(QLatin1String("<?xml")) && out_.paragraphs.empty() && stack_.empty()))
        ++out_.droppedInstructions;
      return After(i + 2, QLatin1String(">"));
    }
    if (rest.startsWith(QLatin1String("<!"))) {
      ++out_.droppedDeclarations;
      return After(i + 2, QLatin1String(">"));
    }
    if (rest.startsWith(QLatin1String("</"))) {
      int k = i + 2;
      while (k < n_ && IsNameChar(text_[k])) ++k;
      const QStringView name = LocalName(QStringView(text_).mid(i + 2, k - i - 2));
      const int end = After(k, QLatin1String(">"));
      // An unknown name gives -1, which Close ignores.
      Close(ElementOf(name));
      return end;
    }
    // A '<' with no letter after it is text, so "a < b" keeps its sign.
    if (i + 1 >= n_ || !text_[i + 1].isLetter()) {
      Add('<');
      return i + 1;
    }
    int k = i + 1;
    while (k < n_ && IsNameChar(text_[k])) ++k;
    const QStringView name = LocalName(QStringView(text_).mid(i + 1, k - i - 1));
    QStringView style;
    bool selfClosed = false;
    // Attributes up to the tag's '>', quoted values read whole.
    while (k < n_ && text_[k] != QLatin1Char('>')) {
      if (IsSpace(text_[k].unicode())) {
        ++k;
        continue;
      }
      if (text_[k] == QLatin1Char('/')) {
        // The slash closes the element only directly before '>'; anywhere else it is skipped.
        selfClosed = k + 1 < n_ && text_[k + 1] == QLatin1Char('>');
        ++k;
        continue;
      }
      const int start = k;
      while (k < n_ && !IsSpace(text_[k].unicode()) && text_[k] != QLatin1Char('=') && text_[k] != QLatin1Char('>') &&
             !(text_[k] == QLatin1Char('/') && k + 1 < n_ && text_[k + 1] == QLatin1Char('>')))
        ++k;
      const QStringView attribute = QStringView(text_).mid(start, k - start);
      while (k < n_ && IsSpace(text_[k].unicode())) ++k;
      // An attribute without a value. The loop goes on from the next character, which was not
      // consumed.
      if (k >= n_ || text_[k] != QLatin1Char('=')) continue;
      ++k;
      while (k < n_ && IsSpace(text_[k].unicode())) ++k;
      QStringView value;
      if (k < n_ && (text_[k] == QLatin1Char('"') || text_[k] == QLatin1Char('\''))) {
        const QChar quote = text_[k];
        const int close = int(text_.indexOf(quote, k + 1));
        // An unclosed quote takes the rest of the text as the value, and the tag then ends as one
        // cut off.
        const int end = close < 0 ? n_ : close;
        value = QStringView(text_).mid(k + 1, end - k - 1);
        k = close < 0 ? n_ : close + 1;
      } else {
        const int begin = k;
        while (k < n_ && !IsSpace(text_[k].unicode()) && text_[k] != QLatin1Char('>')) ++k;
        value = QStringView(text_).mid(begin, k - begin);
      }
      // The prefix does not matter, and with several style attributes the last one counts.
      if (Is(LocalName(attribute), "style")) style = value;
    }
    if (k >= n_) return n_;  // a tag cut off at the end holds nothing
    ++k;
    if (Is(name, "br")) {
      // The space before a break would end the line, so it goes. The break then sits in last_ and
      // swallows the spaces after it.
      TrimTrailingSpace();
      Append(kLineBreak);
      return k;
    }
    const int element = ElementOf(name);
    if (element < 0) {
      // Only the tags of an unknown element are dropped. Its text stays and takes the style of the
      // element around it, as nothing is pushed on the stack.
      ++out_.droppedElements;
      if (HidesContent(name) && !selfClosed) {
        // To the element's end tag: its content is no text of the value.
        for (int at = int(text_.indexOf(QLatin1String("</"), k)); at >= 0;
             at = int(text_.indexOf(QLatin1String("</"), at + 2))) {
          int e = at + 2;
          while (e < n_ && IsNameChar(text_[e])) ++e;
          if (LocalName(QStringView(text_).mid(at + 2, e - at - 2)).compare(name, Qt::CaseInsensitive) == 0)
            return After(e, QLatin1String(">"));
        }
        // Without its end tag the hidden element runs to the end of the value.
        return n_;
      }
      return k;
    }
    Open(element, style);
    if (selfClosed) Close(element);
    return k;
  }

  void Open(int element, QStringView declarations) {
    // Paragraphs do not nest. The open one must close before the frame below copies the current
    // style, or the new paragraph would inherit from its predecessor.
    if (element == kParagraph && open_[kParagraph] > 0) Close(kParagraph);
    // Inheritance is this copy: a child starts with all its parent's values and changes only what
    // it declares.
    Frame frame{element, ++serials_, Current()};
    RF_RichTextStyle& style = frame.style;
    const float parentPoints = style.pointSize > 0 ? style.pointSize : basePoints_;
    // Set before the declarations are read, so a style attribute can override the tag: <b
    // style="font-weight:normal"> ends up at 400.
    if (element == kBold) style.weight = 700;
    if (element == kItalic) style.italic = 1;
    // Declarations split at ';' outside quotes and brackets.
    int start = 0, depth = 0;
    QChar quote;
    for (int k = 0; k <= declarations.size(); ++k) {
      // One step past the end a ';' is assumed, which brings out a last declaration written
      // without one.
      const QChar c = k < declarations.size() ? declarations[k] : QLatin1Char(';');
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
        continue;
      }
      if (c == QLatin1Char('"') || c == QLatin1Char('\'')) quote = c;
      else if (c == QLatin1Char('(')) ++depth;
      else if (c == QLatin1Char(')')) depth = std::max(0, depth - 1);
      // A ';' inside brackets does not split, but the assumed one at the end does, so an unclosed
      // bracket still gives its declaration to ApplyProperty.
      if (c != QLatin1Char(';') || (depth > 0 && k < declarations.size())) continue;
      const QStringView declaration = declarations.mid(start, k - start).trimmed();
      start = k + 1;
      if (declaration.isEmpty()) continue;
      const int colon = int(declaration.indexOf(QLatin1Char(':')));
      // Kept to tell whether this declaration changed the family or the size; inherited values are
      // not checked again.
      const QString familyBefore = style.family;
      const float sizeBefore = style.pointSize;
      // The tests run left to right, and the variety check needs the style as ApplyProperty left
      // it. A declaration that fails counts once, whichever test refused it; one without a name
      // before the colon fails at once.
      if (colon <= 0 ||
          !ApplyProperty(declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed(), style, parentPoints) ||
          !WithinFontVariety(style, familyBefore, sizeBefore))
        ++out_.droppedProperties;
    }
    stack_.push_back(std::move(frame));
    ++open_[element];
    out_.deepest = std::max(out_.deepest, int(stack_.size()));
    if (out_.deepest > limit_) {
      // Ends the loop in Read. The text read so far is kept, and deepest is then one above the
      // limit, which tells the caller that reading stopped early.
      stopped_ = true;
      return;
    }
    if (element == kParagraph) {
      // A paragraph starts on its own line, unless nothing came before.
      if (!out_.paragraphs.empty() && (!out_.paragraphs.back().runs.empty() || paragraphOpened_)) closed_ = true;
      Paragraph().align = Current().align;
      paragraphOpened_ = true;
    }
  }

  // Every distinct family or size costs the layout a font lookup: past a
  // few in one value, a new one takes the field's font instead. False
  // when the declaration's family or size was dropped so.
  bool WithinFontVariety(RF_RichTextStyle& style, const QString& familyBefore, float sizeBefore) {
    bool kept = true;
    // A name accepted before passes without using up the limit. An empty family needs no lookup
    // and passes too.
    if (style.family != familyBefore && !style.family.isEmpty() && !families_.contains(style.family)) {
      if (families_.size() < RF_kRichTextDistinctFonts) {
        families_.insert(style.family);
      } else {
        // The family is cleared, not put back to the inherited one. The size below is handled
        // alike, with 0 as its unset value, and a "font" shorthand can lose either one alone.
        style.family.clear();
        kept = false;
      }
    }
    if (style.pointSize != sizeBefore && style.pointSize > 0 && !sizes_.contains(style.pointSize)) {
      if (sizes_.size() < RF_kRichTextDistinctFonts) {
        sizes_.insert(style.pointSize);
      } else {
        style.pointSize = 0;
        kept = false;
      }
    }
    return kept;
  }

  // Closes the nearest open element of this kind and those inside it; an
  // end tag of an element that is not open closes nothing.
  void Close(int element) {
    // Without the count, a stray end tag would pop the whole stack in search of its element.
    if (element < 0 || open_[element] == 0) return;
    // In <p><b>x</p> the <b> is popped first and then the paragraph, so its bold does not reach
    // the next one.
    while (!stack_.empty()) {
      const int top = stack_.back().element;
      stack_.pop_back();
      --open_[top];
      if (top == element) break;
    }
    if (element == kParagraph || element == kBody) {
      EndParagraph();
      // Text that follows goes into a new paragraph, made once there is some. Closing a body right
      // after its last paragraph thus adds nothing.
      if (!out_.paragraphs.empty()) closed_ = true;
    }
  }

  const QString& text_;
  const int n_;
  const int limit_;
  const float basePoints_;
  RF_RichText out_;
  RF_RichTextStyle base_;
  std::vector<Frame> stack_;
  // How many frames of each element are on the stack; Open and Close change both together.
  std::array<int, kElementCount> open_{};
  QSet<QString> families_;
  QSet<float> sizes_;
  // Counted up before use, so the first element gets 1 and 0 is left for text outside all
  // elements.
  int serials_ = 0;
  // The serial of the element that the last run belongs to; -1 matches none and forces a new run.
  int runSerial_ = -1;
  // The last character kept in the current paragraph, or the line break mark at the start of a
  // line.
  char16_t last_ = kLineBreak;
  bool closed_ = false;
  bool paragraphOpened_ = false;
  bool stopped_ = false;
};

// The installed family a requested one resolves to, looked up once per
// name: the layout then asks only for families it already knows. The
// cache is bounded; a name past it takes the field's font (empty).
QString ResolvedFamily(const QString& family) {
  constexpr int kCachedFamilies = 512;
  static QMutex lock;
  static QHash<QString, QString> resolved;
  // The cache is shared by all callers, so the lock covers both the search and the insertion.
  QMutexLocker locker(&lock);
  const auto found = resolved.constFind(family);
  if (found != resolved.constEnd()) return found.value();
  if (resolved.size() >= kCachedFamilies) return QString();
  const QString installed = QFontInfo(QFont(family)).family();
  resolved.insert(family, installed);
  return installed;
}

// Sets only what the style states. Zero, negative and empty values leave the property out, so the
// document's default font applies there and StyleOf reads the same values back as unset.
QTextCharFormat CharFormat(const RF_RichTextStyle& style) {
  QTextCharFormat format;
  if (style.pointSize > 0) format.setFontPointSize(style.pointSize);
  if (style.weight > 0) format.setFontWeight(QtWeight(style.weight));
  if (style.italic >= 0) format.setFontItalic(style.italic == 1);
  if (style.underline >= 0) format.setFontUnderline(style.underline == 1);
  if (style.strikeOut >= 0) format.setFontStrikeOut(style.strikeOut == 1);
  if (style.stretch > 0) format.setFontStretch(style.stretch);
  if (!style.family.isEmpty()) {
    const QString family = ResolvedFamily(style.family);
    if (!family.isEmpty()) format.setFontFamily(family);
    // The name asked for is kept beside the installed one, even when none was found. StyleOf
    // returns it, so saving does not replace the value's family with a substitute from this
    // machine.
    format.setProperty(kRequestedFamily, style.family);
  }
  if (style.color.isValid()) format.setForeground(style.color);
  if (style.script == 1) format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  else if (style.script == 2) format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  return format;
}

// The CSS weight of a toolkit weight: the nearest of the nine.
int CssWeight(int qt) {
  static const int weights[] = {QFont::Thin,   QFont::ExtraLight, QFont::Light,     QFont::Normal, QFont::Medium,
                                QFont::DemiBold, QFont::Bold,     QFont::ExtraBold, QFont::Black};
  int best = 0;
  for (int i = 1; i < 9; ++i)
    if (std::abs(weights[i] - qt) < std::abs(weights[best] - qt)) best = i;
  return (best + 1) * 100;
}

// The way back from CharFormat: a property the format does not hold stays unset in the style.
// Sizes are held to the reader's range, and a stretch outside 50 to 200 is left out, since the
// reader would refuse it.
RF_RichTextStyle StyleOf(const QTextCharFormat& format) {
  RF_RichTextStyle style;
  if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
    style.pointSize = std::clamp(static_cast<float>(format.fontPointSize()), kMinPoints, kMaxPoints);
  if (format.hasProperty(QTextFormat::FontWeight)) style.weight = CssWeight(format.fontWeight());
  if (format.hasProperty(QTextFormat::FontItalic)) style.italic = format.fontItalic() ? 1 : 0;
  if (format.hasProperty(QTextFormat::FontUnderline) || format.hasProperty(QTextFormat::TextUnderlineStyle))
    style.underline = format.fontUnderline() ? 1 : 0;
  if (format.hasProperty(QTextFormat::FontStrikeOut)) style.strikeOut = format.fontStrikeOut() ? 1 : 0;
  if (format.hasProperty(QTextFormat::FontStretch) && format.fontStretch() >= 50 && format.fontStretch() <= 200)
    style.stretch = format.fontStretch();
  // Preferred over the format's own family, which may be the substitute that CharFormat has put
  // in.
  const QString requested = format.property(kRequestedFamily).toString();
  style.family = !requested.isEmpty() ? requested
                 : format.hasProperty(QTextFormat::FontFamily) ? format.fontFamily().left(kMaxFamilyLength)
                                                               : QString();
  if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
    style.color = format.foreground().color().toRgb();
  if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) style.script = 1;
  else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) style.script = 2;
  return style;
}

// Compares each value exactly, unset ones included: a run that states "not italic" differs from
// one that says nothing.
bool SameStyle(const RF_RichTextStyle& a, const RF_RichTextStyle& b) {
  return a.pointSize == b.pointSize && a.weight == b.weight && a.italic == b.italic && a.script == b.script &&
         a.underline == b.underline && a.strikeOut == b.strikeOut && a.stretch == b.stretch && a.family == b.family &&
         a.color == b.color;
}

// A family as a style value can hold it: no quote, comma, semicolon or
// markup character (the reader takes the first of a list and no escapes).
QString SafeFamily(const QString& family) {
  QString out;
  for (const QChar c : family)
    if (c.unicode() >= 0x20 && !QStringView(u"\"',;<>&").contains(c)) out += c;
  return out.trimmed();
}

// Writes the style in forms ApplyProperty can read, and leaves out what is unset. The parts are
// joined with ';', one reason why SafeFamily removes that character from names.
QString StyleText(const RF_RichTextStyle& style) {
  QStringList parts;
  if (style.pointSize > 0) parts << QStringLiteral("font-size:%1pt").arg(double(style.pointSize), 0, 'g', 6);
  if (style.weight > 0) parts << QStringLiteral("font-weight:%1").arg(style.weight);
  if (style.italic >= 0) parts << (style.italic ? QStringLiteral("font-style:italic") : QStringLiteral("font-style:normal"));
  // Both lines share one property, so they are written together. "none" is used only when neither
  // is on and at least one is stated as off, because it switches off both.
  if (style.underline == 1 || style.strikeOut == 1) {
    QString decoration = QStringLiteral("text-decoration:");
    if (style.underline == 1) decoration += QStringLiteral("underline");
    if (style.strikeOut == 1) decoration += style.underline == 1 ? QStringLiteral(" line-through") : QStringLiteral("line-through");
    parts << decoration;
  } else if (style.underline == 0 || style.strikeOut == 0) {
    parts << QStringLiteral("text-decoration:none");
  }
  if (style.stretch > 0) parts << QStringLiteral("font-stretch:%1%").arg(style.stretch);
  // A name made up only of unsafe characters comes back empty and is then not written.
  const QString family = SafeFamily(style.family);
  if (!family.isEmpty()) parts << QStringLiteral("font-family:'%1'").arg(family);
  // Gives '#' and six digits, a form that ColorOf reads; any alpha is lost.
  if (style.color.isValid()) parts << QStringLiteral("color:") + style.color.name(QColor::HexRgb);
  if (style.script == 1) parts << QStringLiteral("vertical-align:super");
  else if (style.script == 2) parts << QStringLiteral("vertical-align:sub");
  return parts.join(QLatin1Char(';'));
}

Qt::Alignment AlignmentOf(int align) {
  switch (align) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    case 3: return Qt::AlignJustify;
    // An unset alignment ends up here as well as 0.
    default: return Qt::AlignLeft;
  }
}

}  // namespace

int RF_ReadCharacterReference(const QString& text, int at, char32_t& decoded) {
  // A reference is short: the ';' is looked for in the next ten characters
  // only, so a run of '&' stays linear.
  const int last = std::min(int(text.size()) - 1, at + 10);
  int semi = at + 1;
  while (semi <= last && text[semi] != QLatin1Char(';')) ++semi;
  // Returning the start position means "no reference here"; "&;" and an '&' without a near ';'
  // both end so.
  if (semi > last || semi == at + 1) return at;
  const QStringView entity = QStringView(text).mid(at + 1, semi - at - 1);
  static const struct {
    const char* name;
    char16_t value;
  } named[] = {{"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00a0'}};
  decoded = 0;
  if (entity.startsWith(QLatin1Char('#'))) {
    bool ok = false;
    const bool hex = entity.size() > 1 && (entity[1] == QLatin1Char('x') || entity[1] == QLatin1Char('X'));
    // For "&#x41;" the digits "41" are read as hexadecimal and give 'A', and the return value is
    // six past the start.
    const uint value = entity.mid(hex ? 2 : 1).toString().toUInt(&ok, hex ? 16 : 10);
    // Zero, surrogate halves and numbers above 0x10FFFF are refused, and decoded stays 0, the mark
    // for an unread reference.
    if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) decoded = value;
  } else {
    for (const auto& each : named)
      if (entity == QLatin1String(each.name)) decoded = each.value;
  }
  return decoded ? semi + 1 : at;
}

QString RF_RichText::PlainText() const {
  QString out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += QLatin1Char('\n');
    for (const RF_RichTextRun& run : paragraphs[i].runs) out += run.text;
  }
  // Line breaks and paragraph ends both come out as newlines, so the plain text does not tell them
  // apart. No-break spaces become plain ones, which also undoes the "&#160;" that RF_WriteRichText
  // puts in.
  for (QChar& c : out) {
    if (c == QChar(kLineBreak)) c = QLatin1Char('\n');
    else if (c == QChar(0x00a0)) c = QLatin1Char(' ');
  }
  return out;
}

QString RF_RichText::DroppedSummary() const {
  QStringList parts;
  const auto part = [&parts](int count, const char* one, const char* many) {
    // Kinds with a count of zero are left out: one element and two comments give "1 element, 2
    // comments", and nothing dropped gives an empty text.
    if (count > 0) parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
  };
  part(droppedElements, "element", "elements");
  part(droppedProperties, "style property", "style properties");
  part(droppedInstructions, "processing instruction", "processing instructions");
  part(droppedComments, "comment", "comments");
  part(droppedDeclarations, "declaration", "declarations");
  return parts.join(QStringLiteral(", "));
}

RF_RichText RF_ReadRichText(const QString& value, int depthLimit, float basePoints) {
  return Reader(value, depthLimit, basePoints).Read();
}

RF_RichText RF_PlainRichText(const QString& text) {
  RF_RichText model;
  for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    RF_RichTextParagraph paragraph;
    QStringView shown = line;
    // The split is at '\n', so a line ending in "\r\n" still has its '\r' here.
    if (shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
    // A blank line keeps its paragraph but gets no run.
    if (!shown.isEmpty()) paragraph.runs.push_back({shown.toString(), RF_RichTextStyle()});
    model.paragraphs.push_back(std::move(paragraph));
  }
  return model;
}

RF_RichText RF_RichTextFromDocument(const QTextDocument& document) {
  RF_RichText model;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    RF_RichTextParagraph paragraph;
    const QTextBlockFormat blockFormat = block.blockFormat();
    // A block that states no alignment leaves the paragraph at its default instead of fixing it to
    // the left.
    if (blockFormat.hasProperty(QTextFormat::BlockAlignment)) {
      const Qt::Alignment align = blockFormat.alignment() & Qt::AlignHorizontal_Mask;
      paragraph.align = align & Qt::AlignHCenter ? 1 : align & (Qt::AlignRight | Qt::AlignTrailing) ? 2
                        : align & Qt::AlignJustify ? 3 : 0;
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QString text;
      for (const QChar c : fragment.text()) {
        // An embedded object such as an image has this character as its text; it cannot be
        // written, so it counts as a dropped element. Other control characters fall out below
        // without being counted.
        if (c == QChar::ObjectReplacementCharacter) ++model.droppedElements;
        else if (c == QLatin1Char('\t')) text += QLatin1Char(' ');
        else if (c == QChar::LineSeparator || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
                 c == QChar::ParagraphSeparator)
          text += QChar(kLineBreak);
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7f) text += c;
      }
      if (text.isEmpty()) continue;
      const RF_RichTextStyle style = StyleOf(fragment.charFormat());
      // Fragments can differ in properties the model does not hold; those whose styles match here
      // become one run, which keeps the written value short.
      if (!paragraph.runs.empty() && SameStyle(paragraph.runs.back().style, style)) paragraph.runs.back().text += text;
      else paragraph.runs.push_back({text, style});
    }
    model.paragraphs.push_back(std::move(paragraph));
  }
  return model;
}

QString RF_WriteRichText(const RF_RichText& model) {
  bool any = false;
  for (const RF_RichTextParagraph& paragraph : model.paragraphs)
    for (const RF_RichTextRun& run : paragraph.runs) any = any || !run.text.isEmpty();
  // A model without any text gives an empty string, not a body of empty paragraphs.
  if (!any) return QString();
  QString out = QStringLiteral(
      "<body xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
      "xfa:spec=\"2.0.2\">");
  for (const RF_RichTextParagraph& paragraph : model.paragraphs) {
    static const char* const aligns[] = {"left", "center", "right", "justify"};
    out += paragraph.align >= 0 && paragraph.align <= 3
               ? QStringLiteral("<p style=\"text-align:%1\">").arg(QLatin1String(aligns[paragraph.align]))
               : QStringLiteral("<p>");
    // The paragraph's text whole: whether the reader keeps a space depends
    // on its neighbours, also across runs.
    QString whole;
    for (const RF_RichTextRun& run : paragraph.runs) whole += run.text;
    // The position in the whole paragraph text. It moves with every character of every run, so
    // whole[at] is the character being written.
    int at = 0;
    for (const RF_RichTextRun& run : paragraph.runs) {
      const QString style = StyleText(run.style);
      if (!style.isEmpty()) out += QStringLiteral("<span style=\"") + style + QStringLiteral("\">");
      for (int i = 0; i < run.text.size(); ++i, ++at) {
        const QChar c = run.text[i];
        if (c == QLatin1Char('&')) out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<')) out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>')) out += QLatin1String("&gt;");
        else if (c == QChar(kLineBreak)) out += QLatin1String("<br/>");
        else if (IsSpace(c.unicode())) {
          // Kept by the reader only between two other characters on a line.
          const bool kept = at > 0 && !IsSpace(whole[at - 1].unicode()) && whole[at - 1] != QChar(kLineBreak) &&
                            at + 1 < whole.size() && whole[at + 1] != QChar(kLineBreak);
          out += kept ? QStringLiteral(" ") : QStringLiteral("&#160;");
        } else {
          out += c;
        }
      }
      if (!style.isEmpty()) out += QStringLiteral("</span>");
    }
    out += QStringLiteral("</p>");
  }
  out += QStringLiteral("</body>");
  return out;
}

void RF_FillTextDocument(QTextDocument& document, const RF_RichText& model) {
  // Turned off before the clear and not turned on again here, so filling the document leaves no
  // undo steps.
  document.setUndoRedoEnabled(false);
  document.clear();
  QTextCursor cursor(&document);
  // Groups the insertions into one change of the document, which ends with endEditBlock below.
  cursor.beginEditBlock();
  bool first = true;
  for (const RF_RichTextParagraph& paragraph : model.paragraphs) {
    QTextBlockFormat block;
    if (paragraph.align >= 0) block.setAlignment(AlignmentOf(paragraph.align));
    // A cleared document still has one empty block. The first paragraph uses it; inserting a block
    // would leave a blank line at the top.
    if (first) cursor.setBlockFormat(block);
    else cursor.insertBlock(block, QTextCharFormat());
    first = false;
    for (const RF_RichTextRun& run : paragraph.runs) {
      // Paragraph separators inside a run stay text, never a new block.
      QString text = run.text;
      for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
          c = QChar(kLineBreak);
      cursor.insertText(text, CharFormat(run.style));
    }
  }
  cursor.endEditBlock();
}
