/*
 * Turns the type and format text of a specification item into scripts, field flags and an
 * appearance font, and writes them to a widget. GW_ScriptsForType builds the scripts as plain text
 * without touching a document, and GW_ApplyTypeScripts then stores them with the flags. The font
 * takes a separate path: GW_FormFont searches the form once, remembers the outcome, and gives the
 * same resource name and size to each widget passed to Apply.
 */
#include "app/designer/gw_spec_apply.h"

#include <cstring>

#include "engine/font/pdf_font_adder.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"

namespace {

// Single bits of a PDF text field's /Ff entry, so they can be set and cleared independently of the
// field's other flags.
constexpr uint32_t kFileSelect = 0x100000;
constexpr uint32_t kDoNotSpellCheck = 0x400000;
constexpr uint32_t kDoNotScroll = 0x800000;
constexpr uint32_t kComb = 0x1000000;

}  // namespace

QString GW_JsStringLiteral(const QString& text) {
  QString out;
  // Two extra characters cover the quotes; the string still grows by itself when characters are
  // escaped.
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '"': out += QLatin1String("\\\""); break;
      case '\'': out += QLatin1String("\\'"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case 0x2028: out += QLatin1String("\\u2028"); break;
      case 0x2029: out += QLatin1String("\\u2029"); break;
      default: out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

int GW_FormatDecimals(const QString& format) {
  const QString trimmed = format.trimmed();
  if (trimmed.isEmpty()) return 2;
  // Counts ASCII digits alone, since isDigit also accepts the digits of other scripts. "3.75"
  // stops at the point and gives 3.
  int digits = 0;
  while (digits < trimmed.size() && trimmed.at(digits).isDigit() && trimmed.at(digits).unicode() < 128) ++digits;
  bool ok = false;
  // No leading digit leaves an empty string, and a number too large for int fails as well; both
  // end as 0.
  const int value = trimmed.left(digits).toInt(&ok);
  return ok ? value : 0;
}

GW_TypeScripts GW_ScriptsForType(const QString& type, const QString& format) {
  GW_TypeScripts out;
  // Falls back only on an empty format. A format of blanks is kept as the pattern, while
  // GW_FormatDecimals trims it and answers 2.
  auto pattern = [&format](const char* fallback) {
    return GW_JsStringLiteral(format.isEmpty() ? QString::fromLatin1(fallback) : format);
  };
  out.flags = GW_FlagRule::Number;
  if (type == QLatin1String("integer")) {
    out.format = QStringLiteral("AFNumber_Format(0, 1, 0, 0, \"\", false);");
    out.keystroke = QStringLiteral("AFNumber_Keystroke(0, 1, 0, 0, \"\", false);");
  } else if (type == QLatin1String("float")) {
    const int d = GW_FormatDecimals(format);
    // With format "3" this becomes AFNumber_Format(3, 1, 0, 0, "", false); and the keystroke
    // script gets the same number of decimals.
    out.format = QStringLiteral("AFNumber_Format(%1, 1, 0, 0, \"\", false);").arg(d);
    out.keystroke = QStringLiteral("AFNumber_Keystroke(%1, 1, 0, 0, \"\", false);").arg(d);
  } else if (type == QLatin1String("percent")) {
    const int d = GW_FormatDecimals(format);
    out.format = QStringLiteral("AFPercent_Format(%1, 1);").arg(d);
    out.keystroke = QStringLiteral("AFPercent_Keystroke(%1, 1);").arg(d);
  } else if (type == QLatin1String("date")) {
    const QString text = pattern("yyyy-mm-dd");
    out.format = QStringLiteral("AFDate_FormatEx(") + text + QStringLiteral(");");
    out.keystroke = QStringLiteral("AFDate_KeystrokeEx(") + text + QStringLiteral(");");
  } else if (type == QLatin1String("time")) {
    const QString text = pattern("HH:MM:ss");
    out.format = QStringLiteral("AFTime_FormatEx(") + text + QStringLiteral(");");
    out.keystroke = QStringLiteral("AFTime_Keystroke(") + text + QStringLiteral(");");
  } else if (type == QLatin1String("datetime")) {
    const QString text = pattern("yyyy-mm-dd HH:MM:ss");
    out.format = QStringLiteral("AFDate_FormatEx(") + text + QStringLiteral(");");
    out.keystroke = QStringLiteral("AFDate_KeystrokeEx(") + text + QStringLiteral(");");
  } else if (type == QLatin1String("file")) {
    // Both scripts stay empty here and for plain text, so a field that was a number or date before
    // loses its old actions.
    out.flags = GW_FlagRule::File;
  } else {
    out.flags = GW_FlagRule::Text;
  }
  return out;
}

void GW_ApplyTypeScripts(CRF_Widget* widget, const GW_TypeScripts& scripts) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return;
  widget->SetFormatScript(RF_QStringToWideString(scripts.format));
  widget->SetKeystrokeScript(RF_QStringToWideString(scripts.keystroke));
  uint32_t flags = field->get_field_flags();
  switch (scripts.flags) {
    case GW_FlagRule::Number:
      flags &= ~(kDoNotScroll | kDoNotSpellCheck | kFileSelect);
      break;
    case GW_FlagRule::File:
      flags = (flags & ~kDoNotScroll) | kDoNotSpellCheck | kFileSelect;
      break;
    case GW_FlagRule::Text:
      flags &= ~kFileSelect;
      // A comb field flagged 0x1000000 becomes 0x1C00000; without the comb bit, both text bits are
      // cleared.
      flags = (flags & kComb) ? flags | kDoNotScroll | kDoNotSpellCheck : flags & ~(kDoNotScroll | kDoNotSpellCheck);
      break;
  }
  // Writes only a change (an unchanged field keeps its dictionary as it is).
  field->set_field_flags(flags);
}

bool GW_FormFont::Resolve() {
  if (resolved) return found;
  // Set before the work, so a failed search is remembered too and the next widget does not repeat
  // it.
  resolved = true;
  size = RF_GetDefaultFontSize();
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetEngineForm() : nullptr;
  if (!engine) return false;
  const vl_widestring preference = RF_GetDefaultFontName();
  const vl_widestring face =
      postscript ? vl_get_font_postscript_name(preference) : vl_get_system_font_face_name(preference);
  pdf_font* font = nullptr;
  // A font without a resource name counts as not found, because the widget refers to the font by
  // that name.
  if (engine->get_form_font(face.to_utf8(), font, resourceName) && !resourceName.is_empty()) {
    found = true;
    return true;
  }
  pdf_logfont_w logfont;
  logfont.charset = static_cast<uint8_t>(GetNativeCharset());
  // Cuts the name at 31 UTF-16 units; the copy below counts bytes, hence the factor of the unit
  // size.
  const int32_t length = std::min<int32_t>(face.get_length(), 31);
  std::memcpy(logfont.face_name, face.c_str(), sizeof(char16_t) * static_cast<size_t>(length));
  font = pdf_document_fonts::add_windows_font(document->GetPDFDocument(), logfont);
  if (!font) {
    // The face is not installed (or not in this code page, as "宋体" on a
    // Western system): the engine's stand-in for the face's script. One
    // already in "DR" is reused, so a second run adds nothing.
    const int32_t charset = vl_get_charset_of_unicode(face.get_length() ? face.c_str()[0] : 0, 1);
    if (charset == 0 || charset == GetNativeCharset()) return false;
    font = pdf_interform::find_form_font_by_charset(engine->get_acroform(), document->GetPDFDocument(), charset,
                                                    resourceName);
    if (font && !resourceName.is_empty()) {
      found = true;
      return true;
    }
    font = pdf_interform::add_native_font(charset, document->GetPDFDocument());
  }
  if (!font) return false;
  // Success needs both the new form entry and the name it was given.
  found = engine->add_form_font(font, resourceName) && !resourceName.is_empty();
  return found;
}

void GW_FormFont::Apply(CRF_Widget* widget) {
  // Resolve must run first, as it fills in the resource name and the size written below.
  if (!widget || !Resolve()) return;
  widget->SetFontName(resourceName);
  widget->SetFontSize(size);
}
