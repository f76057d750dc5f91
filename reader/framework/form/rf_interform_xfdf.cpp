// The XFDF writers of the interactive form: the XFDF document of the form's
// field values and the XFDF transition field list. Each builds its whole
// text first and writes it in one atomic replace, so a failure never leaves
// half a file.
#include "reader/framework/form/rf_interform.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_xfdf_names.h"

namespace {

constexpr uint32_t kFlagRequired = 2;
constexpr uint32_t kFlagNoExport = 4;
constexpr uint32_t kFlagFileSelect = 1u << 20;

void AppendUtf8(QByteArray& out, uint32_t code) {
  if (code < 0x80) {
    out.append(char(code));
  } else if (code < 0x800) {
    out.append(char(0xC0 | (code >> 6)));
    out.append(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.append(char(0xE0 | (code >> 12)));
    out.append(char(0x80 | ((code >> 6) & 0x3F)));
    out.append(char(0x80 | (code & 0x3F)));
  } else {
    out.append(char(0xF0 | (code >> 18)));
    out.append(char(0x80 | ((code >> 12) & 0x3F)));
    out.append(char(0x80 | ((code >> 6) & 0x3F)));
    out.append(char(0x80 | (code & 0x3F)));
  }
}

// The text as UTF-8 for element content or a double-quoted attribute.
// Characters no XML 1.0 document may hold (controls other than tab, line
// feed and carriage return, lone surrogates, U+FFFE and U+FFFF) are left
// out, since one of them would make the whole document unreadable; a
// carriage return is a character reference so that neither line-end nor
// attribute normalisation turns it into something else.
void AppendEscaped(QByteArray& out, const vl_widestring& text) {
  const char16_t* data = text.c_str();
  const int32_t length = text.get_length();
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code = data[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 < length && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(data[i + 1]) - 0xDC00);
        ++i;
        AppendUtf8(out, code);
      }
      continue;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) continue;
    if (code == 0xFFFE || code == 0xFFFF) continue;
    switch (code) {
      case '&': out.append("&amp;"); continue;
      case '<': out.append("&lt;"); continue;
      case '>': out.append("&gt;"); continue;
      case '"': out.append("&quot;"); continue;
      case '\r': out.append("&#13;"); continue;
      case '\t':
      case '\n': out.append(char(code)); continue;
      default: break;
    }
    if (code < 0x20) continue;
    AppendUtf8(out, code);
  }
}

QByteArray HexUpper(const vl_bytestring& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  QByteArray out;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.c_str());
  for (int32_t i = 0; i < bytes.get_length(); ++i) {
    out.append(digits[data[i] >> 4]);
    out.append(digits[data[i] & 0x0F]);
  }
  return out;
}

// A field both writers carry: not a push button, not NoExport, not a file
// selection, and not Required while empty. value: its current value.
bool IsExported(const pdf_formfield* field, vl_widestring& value) {
  if (!field || field->get_kind() == pdf_formfield::kind_push_button) return false;
  const uint32_t flags = field->get_field_flags();
  if (flags & (kFlagNoExport | kFlagFileSelect)) return false;
  field->get_value(value, false);
  return !((flags & kFlagRequired) && value.is_empty());
}

// The transition list's element name format of a field kind; null for the
// kinds the format has no name for.
const char* TransitionFormat(int32_t kind) {
  switch (kind) {
    case pdf_formfield::kind_radio_button: return "RadioButton%d";
    case pdf_formfield::kind_check_box: return "CheckBox%d";
    case pdf_formfield::kind_text: return "TextField%d";
    case pdf_formfield::kind_list_box: return "ListBox%d";
    case pdf_formfield::kind_combo_box: return "ComboBox%d";
    default: return nullptr;
  }
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

}  // namespace

int CRF_InterForm::ExportToXFDF(const vl_widestring& path) {
  pdf_interform* engineForm = GetPDFInterForm();
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (path.is_empty() || !engineForm || !pdfDocument || document->documentMode == 1) return 0;

  QByteArray text(kDeclaration);
  text.append("<xfdf xmlns=\"");
  text.append(kXfdfNamespace);
  text.append("\" xml:space=\"preserve\">\n");

  const QString target = ToQString(path);
  const QString fileName = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
  text.append("<f href=\"");
  AppendEscaped(text, RF_QStringToWideString(fileName));
  text.append("\"/>\n");

  text.append("<fields>\n");
  const int32_t count = engineForm->count_fields();
  for (int32_t i = 0; i < count; ++i) {
    const pdf_formfield* field = engineForm->get_field(i);
    vl_widestring value;
    if (!IsExported(field, value)) continue;
    text.append("<field name=\"");
    AppendEscaped(text, field->get_full_name());
    text.append("\"><value>");
    AppendEscaped(text, value);
    text.append("</value></field>\n");
  }
  text.append("</fields>\n");

  text.append("<ids original=\"");
  text.append(HexUpper(pdfDocument->get_file_id1()));
  text.append("\" modified=\"");
  text.append(HexUpper(pdfDocument->get_file_id2()));
  text.append("\"/>\n");
  text.append("</xfdf>");
  return RF_WriteFileAtomically(target, text) ? 1 : 0;
}

int CRF_InterForm::ExportXFDFTransitionFields(const vl_widestring& path) {
  pdf_interform* engineForm = GetPDFInterForm();
  if (path.is_empty() || !engineForm || !document || document->documentMode == 1 || document->documentMode == 2)
    return 0;

  QByteArray text(kDeclaration);
  text.append("<fields xmlns:xfdf=\"");
  text.append(kXfdfTransitionNamespace);
  text.append("\">\n");
  const int32_t count = engineForm->count_fields();
  for (int32_t i = 0; i < count; ++i) {
    const pdf_formfield* field = engineForm->get_field(i);
    vl_widestring value;
    if (!IsExported(field, value)) continue;
    // A kind without a name format would give an element without a name,
    // which no parser reads: such fields stay out of the list.
    const char* format = TransitionFormat(field->get_kind());
    if (!format) continue;
    char name[32];
    std::snprintf(name, sizeof name, format, int(i));
    text.append('<');
    text.append(name);
    text.append(" xfdf:original=\"");
    AppendEscaped(text, field->get_full_name());
    text.append("\">");
    AppendEscaped(text, value);
    text.append("</");
    text.append(name);
    text.append(">\n");
  }
  text.append("</fields>\n");
  return RF_WriteFileAtomically(ToQString(path), text) ? 1 : 0;
}
