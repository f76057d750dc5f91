// Rich values of the allowed grammar that cost a text layout the most: many
// distinct fonts, and allowed elements up to the 1 MiB limit. The reader's
// probe tests and the rich-text bench build the same values.
#pragma once

#include <QString>

namespace vl_rich_text_values {

// One paragraph of `count` runs "x", each with its own style: the style's
// %1 is base + the run's number x step (three decimals for a step below 1).
inline QString distinct_fonts(int count, const char* style, double base = 0, double step = 1) {
  QString value = QStringLiteral("<p>");
  value.reserve(count * 48);
  for (int i = 0; i < count; ++i)
    value += QStringLiteral("<span style=\"") + QString::fromLatin1(style).arg(base + i * step, 0, 'f', step < 1 ? 3 : 0) +
             QStringLiteral("\">x</span>");
  return value + QStringLiteral("</p>");
}

// Allowed elements and properties only, just under 1 MiB.
inline QString allowed_mib() {
  const QString paragraph = QStringLiteral(
      "<p style=\"text-align:center\"><span style=\"font-weight:bold;color:#336699\">Abc def </span>"
      "<i>ghi</i> jkl<br/>mno</p>");
  QString value = QStringLiteral("<body>");
  while (value.size() + paragraph.size() + 7 <= (1 << 20)) value += paragraph;
  return value + QStringLiteral("</body>");
}

}  // namespace vl_rich_text_values
