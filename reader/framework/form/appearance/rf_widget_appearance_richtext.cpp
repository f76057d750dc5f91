// Rich-text appearances: the rich value read by our own reader
// (rf_rich_text.h), drawn by the toolkit into a one-page PDF of the
// widget's size, read back and copied into a form XObject with its
// resources imported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QTextDocument>
#include <QUuid>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>
#include <memory>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page_import.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_rich_text.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

constexpr int kDefaultMaxLength = 1 << 20;
constexpr int kDefaultMaxDepth = 256;

int LimitSetting(const char* key, int fallback) {
  const CRF_App* app = RF_GetApp();
  if (!app) return fallback;
  bool ok = false;
  const int value =
      QSettings(app->organisation, app->settingsApplication).value(QLatin1String(key), fallback).toInt(&ok);
  return ok && value > 0 ? value : fallback;
}

// The element name at the start of a tag's text ("p class=x" gives "p").
QStringView TagName(QStringView tag) {
  int end = 0;
  while (end < tag.size() && (tag[end].isLetterOrNumber() || tag[end] == QLatin1Char('-'))) ++end;
  return tag.left(end);
}

std::atomic<int> g_parses{0};
std::atomic<int> g_reuses{0};
// Guards the kept parse: rich text may be read off the GUI thread too.
QMutex g_keptLock;

// The document's defaults at the font size the appearance uses.
void PrepareDocument(QTextDocument& document, float fontSize) {
  QFont font(QStringLiteral("Helvetica"));
  // Whole points; below one point (automatic size) the toolkit's default stays.
  if (static_cast<int>(fontSize) >= 1) font.setPointSize(static_cast<int>(fontSize));
  font.setBold(false);
  font.setItalic(false);
  document.setDefaultFont(font);
}

struct KeptModel {
  QString html;
  int points = 0;
  bool valid = false;
  RF_RichText model;
};

KeptModel& Kept() {
  static KeptModel kept;
  return kept;
}

// The field as the log names it; never its value.
QByteArray LogName(const QString& fieldName) {
  return fieldName.isEmpty() ? QByteArrayLiteral("(unnamed)") : fieldName.toUtf8();
}

int Points(float fontSize) { return static_cast<int>(fontSize) >= 1 ? static_cast<int>(fontSize) : 0; }

void RemoveFile(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

QByteArray StreamBytes(const pdf_object_stream* stream) {
  pdf_stream_acc data;
  data.load_all_data(stream);
  if (!data.get_data() || data.get_size() == 0 || data.get_size() > static_cast<uint32_t>(INT32_MAX)) return QByteArray();
  return QByteArray(reinterpret_cast<const char*>(data.get_data()), static_cast<int>(data.get_size()));
}

bool EndsInSpace(const QByteArray& bytes) {
  if (bytes.isEmpty()) return true;
  const char c = bytes.back();
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Reads the value within the limits; false with the reason past them.
bool ReadWithinLimits(const QString& html, float fontSize, RF_RichText& model, QString* reason) {
  const int maxLength = LimitSetting("rich_text_max_length", kDefaultMaxLength);
  if (html.size() > maxLength) {
    if (reason) *reason = QStringLiteral("%1 characters, more than %2").arg(html.size()).arg(maxLength);
    return false;
  }
  const int maxDepth = LimitSetting("rich_text_max_depth", kDefaultMaxDepth);
  model = RF_ReadRichText(html, maxDepth, static_cast<float>(Points(fontSize) > 0 ? Points(fontSize) : 12));
  if (model.deepest > maxDepth) {
    if (reason) *reason = QStringLiteral("elements nested deeper than %1").arg(maxDepth);
    return false;
  }
  return true;
}

// The kept reading of this value at this size, if any; `take` hands it
// over, else it stays for the appearance that follows.
bool KeptReading(const QString& html, float fontSize, RF_RichText& model, bool take) {
  QMutexLocker locker(&g_keptLock);
  KeptModel& kept = Kept();
  if (!kept.valid || kept.points != Points(fontSize) || kept.html != html) return false;
  if (!take) {
    model = kept.model;
    return true;
  }
  model = std::move(kept.model);
  kept = KeptModel();
  return true;
}

// Reads the value, or gives false (and logs why, with `pastLimits` words)
// when it is past the limits. What the format does not allow is named by
// kind in the log, with the field; never the value.
bool ReadRichValue(const QString& html, float fontSize, const QString& fieldName, RF_RichText& model,
                   const char* pastLimits) {
  QString reason;
  if (!ReadWithinLimits(html, fontSize, model, &reason)) {
    RF_WriteLog(RF_LOG_MAIN, "Rich text of field %s %s: %s", LogName(fieldName).constData(), pastLimits,
                reason.toUtf8().constData());
    return false;
  }
  ++g_parses;
  if (model.Dropped())
    RF_WriteLog(RF_LOG_MAIN, "Rich text of field %s: dropped what rich text does not allow: %s",
                LogName(fieldName).constData(), model.DroppedSummary().toUtf8().constData());
  return true;
}

bool HasText(const RF_RichText& model) {
  for (const RF_RichTextParagraph& paragraph : model.paragraphs)
    if (!paragraph.runs.empty()) return true;
  return false;
}

// The document of a value: its reading within the limits, else its text.
void FillDocument(QTextDocument& document, const QString& html, float fontSize, const QString& fieldName) {
  RF_RichText model;
  if (KeptReading(html, fontSize, model, true) ||
      ReadRichValue(html, fontSize, fieldName, model, "shown as plain text"))
    RF_FillTextDocument(document, model);
  else
    RF_FillTextDocument(document, RF_PlainRichText(RF_HtmlTextWithoutToolkit(html)));
}

}  // namespace

bool RF_RichTextWithinLimits(const QString& html, QString* reason) {
  RF_RichText model;
  return ReadWithinLimits(html, 0, model, reason);
}

QString RF_HtmlTextWithoutToolkit(const QString& html) {
  QString out;
  out.reserve(html.size());
  static const char* const lineEnds[] = {"br", "/p", "/div", "/li", "/tr", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6"};
  static const char* const hidden[] = {"head", "style", "script", "title"};
  for (int i = 0; i < html.size(); ++i) {
    const QChar c = html[i];
    if (c == QLatin1Char('<')) {
      if (QStringView(html).mid(i).startsWith(QLatin1String("<!--"))) {
        const int close = html.indexOf(QLatin1String("-->"), i + 4);
        if (close < 0) break;
        i = close + 2;
        continue;
      }
      const int end = html.indexOf(QLatin1Char('>'), i + 1);
      if (end < 0) break;
      const QStringView tag = QStringView(html).mid(i + 1, end - i - 1);
      i = end;
      const bool closing = tag.startsWith(QLatin1Char('/'));
      const QStringView name = TagName(closing ? tag.mid(1) : tag);
      const QString key = (closing ? QStringLiteral("/") : QString()) + name.toString().toLower();
      for (const char* each : lineEnds)
        if (key == QLatin1String(each)) out += QLatin1Char('\n');
      if (closing) continue;
      for (const char* each : hidden) {
        if (name.compare(QLatin1String(each), Qt::CaseInsensitive) != 0) continue;
        const int close = html.indexOf(QStringLiteral("</") + QLatin1String(each), i + 1, Qt::CaseInsensitive);
        if (close < 0) return out.trimmed();
        const int after = html.indexOf(QLatin1Char('>'), close);
        if (after < 0) return out.trimmed();
        i = after;
        break;
      }
      continue;
    }
    if (c == QLatin1Char('&')) {
      char32_t decoded = 0;
      const int end = RF_ReadCharacterReference(html, i, decoded);
      if (end > i) {
        out += QString::fromUcs4(&decoded, 1);
        i = end - 1;
        continue;
      }
    }
    out += c;
  }
  return out.trimmed();
}

bool RF_SetRichTextHtml(QTextDocument& document, const QString& html, const QString& fieldName) {
  RF_RichText model;
  const float points = static_cast<float>(document.defaultFont().pointSize());
  if (ReadRichValue(html, points, fieldName, model, "shown as plain text")) {
    RF_FillTextDocument(document, model);
    return true;
  }
  // The value stays as stored; only what is shown is its text.
  RF_FillTextDocument(document, RF_PlainRichText(RF_HtmlTextWithoutToolkit(html)));
  return false;
}

RF_RichTextReuse::RF_RichTextReuse() { ++g_reuses; }

RF_RichTextReuse::~RF_RichTextReuse() {
  if (--g_reuses > 0) return;
  KeptModel dropped;
  {
    QMutexLocker locker(&g_keptLock);
    std::swap(dropped, Kept());
  }
}

int RF_RichTextParseCount() { return g_parses; }

QString RF_RichTextPlainText(const QString& html, float fontSize, const QString& fieldName) {
  RF_RichText model;
  if (!KeptReading(html, fontSize, model, false)) {
    if (!ReadRichValue(html, fontSize, fieldName, model, "read without layout")) return RF_HtmlTextWithoutToolkit(html);
    if (g_reuses > 0) {
      KeptModel fresh{html, Points(fontSize), true, model};
      QMutexLocker locker(&g_keptLock);
      std::swap(fresh, Kept());
    }
  }
  return HasText(model) ? model.PlainText() : QString();
}

QString RF_RenderHtmlToPdfFile(const QString& html, const vl_float_rect& rect, float fontSize,
                               const QString& fieldName) {
  QTextDocument document;
  PrepareDocument(document, fontSize);
  FillDocument(document, html, fontSize, fieldName);
  if (document.isEmpty()) return QString();

  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return QString();
  const QString name = QString::fromLatin1(
      QCryptographicHash::hash(QUuid::createUuid().toString().toUtf8(), QCryptographicHash::Md5).toHex());
  const QString path = folder + QLatin1Char('/') + name;
  QFile::remove(path);
  const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return QString();
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    RemoveFile(path);
    return QString();
  }
  const float width = std::fabs(rect.right - rect.left), height = std::fabs(rect.top - rect.bottom);
  {
    QPdfWriter writer(&file);
    // One device unit a point, and the fonts laid out for the writer, not
    // the screen: the text keeps the field's font size on the page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(QSizeF(writer.width(), writer.height()));
    QPainter painter;
    if (!painter.begin(&writer)) {
      file.close();
      RemoveFile(path);
      return QString();
    }
    // Only the page is drawn: what lies past the field is never seen.
    document.drawContents(&painter, QRectF(0, 0, writer.width(), writer.height()));
    painter.end();
  }
  file.close();
  return path;
}

bool RF_CopyPageContentToForm(pdf_object_stream* form, pdf_object_dictionary* page, pdf_document* target,
                              vl_map_ptr_to_ptr& map) {
  if (!form || !form->dict || !page || !target) return true;
  if (pdf_object_dictionary* resources =
          pdf_object::get_dict(pdf_object_dictionary::get_element_value(page, "Resources"))) {
    pdf_object* copy = pdf_object::clone(resources, false);
    if (copy && pdf_object_dictionary::set_at(form->dict, "Resources", copy))
      (void)pdf_page_importer::update_reference(copy, target, map);
  }
  pdf_object* contents = pdf_object_dictionary::get_element_value(page, "Contents");
  QByteArray data;
  bool any = false;
  if (pdf_object_stream* stream = pdf_as_stream(contents)) {
    data = StreamBytes(stream);
    any = true;
  } else if (pdf_object_array* parts = pdf_as_array(contents); parts && pdf_object_array::get_count(parts) > 0) {
    for (int32_t i = 0; i < pdf_object_array::get_count(parts); ++i) {
      pdf_object_stream* part = pdf_as_stream(pdf_object_array::get_element_value(parts, i));
      if (!part) continue;
      // A line end keeps the last token of one stream off the next one's first.
      if (!EndsInSpace(data)) data.append('\n');
      data.append(StreamBytes(part));
    }
    any = true;
  }
  if (!any) return true;
  if (!EndsInSpace(data)) data.append('\n');
  const QByteArray content = QByteArrayLiteral("/Tx BMC\n") + data + QByteArrayLiteral("EMC\n");
  (void)pdf_object_stream::set_data(form, reinterpret_cast<const uint8_t*>(content.constData()),
                                    static_cast<int32_t>(content.size()), false);
  return true;
}

pdf_object_stream* RF_CreateRichTextForm(pdf_document* document, CRF_Widget* widget, const vl_widestring& html) {
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  if (!document || !control) return nullptr;
  const vl_float_rect rect = control->get_rect();
  pdf_object_stream* form = RF_NewNormalForm(document, widget->GetAnnotDict(), rect.right - rect.left,
                                             rect.top - rect.bottom, control->get_rotation());
  if (!form || html.is_empty()) return form;
  pdf_formfield* field = control->get_field();
  const vl_widestring name = field ? field->get_full_name() : vl_widestring();
  const QString path = RF_RenderHtmlToPdfFile(
      QString::fromUtf16(reinterpret_cast<const ushort*>(html.c_str()), html.get_length()), rect,
      widget->GetFontSize(), QString::fromUtf16(name.c_str(), name.get_length()));
  if (path.isEmpty()) return form;
  vl_file_streamreader* reader = vl_file_streamreader_create(QFile::encodeName(path).constData());
  pdf_parser* parser = reader ? vl_new<pdf_parser>() : nullptr;
  if (parser) {
    // The parser owns the reader from here on, also when parsing fails.
    if (parser->start_parse(reader) == pdf_parse_success && parser->get_document()) {
      pdf_document* printed = parser->get_document();
      if (printed->get_page_count() > 0) {
        if (pdf_object_dictionary* page = printed->get_page(0)) {
          vl_map_ptr_to_ptr map(17);
          (void)RF_CopyPageContentToForm(form, page, document, map);
        }
      }
    }
    parser->close_parser(false);
    vl_delete(parser);
  } else if (reader) {
    reader->destroy(vl_destroy_free);
  }
  RemoveFile(path);
  return form;
}

namespace {

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

// Runs of white space as one space, none at the ends.
QString Collapsed(const QString& text) { return text.simplified(); }

// Plain text as a rich value that reads back as the same text.
QString PlainAsRichValue(const QString& text) {
  QString out;
  out.reserve(text.size() + 16);
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('&')) out += QLatin1String("&amp;");
    else if (c == QLatin1Char('<')) out += QLatin1String("&lt;");
    else if (c == QLatin1Char('>')) out += QLatin1String("&gt;");
    else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      out += QLatin1String("<br/>");
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

vl_widestring RF_RichTextValueNowSet(pdf_formfield* field, const vl_widestring* offered) {
  vl_widestring rich;
  if (!field) return rich;
  field->get_value(rich, false);
  // A text other than the stored rich value (a format script's) is what
  // the caller shows.
  return offered && !offered->is_empty() && *offered != rich ? *offered : rich;
}

pdf_formfield::set_result RF_SetRichAndPlainValue(pdf_formfield* field, const vl_widestring& rich,
                                                  const vl_widestring& plain) {
  pdf_object_dictionary* dict = field->get_field_dict();
  const bool hadRich = pdf_object_dictionary::key_exist(dict, "RV");
  const vl_widestring oldRich = hadRich ? pdf_object_dictionary::get_unicode_text(dict, "RV") : vl_widestring();
  field->set_rich_text_value(rich);
  const pdf_formfield::set_result result = field->set_value(plain, false, true, false);
  if (result == pdf_formfield::set_refused) {
    if (hadRich) field->set_rich_text_value(oldRich);
    else (void)pdf_object_dictionary::remove_at(dict, "RV");
  }
  return result;
}

bool RF_KeepRichValueInStep(pdf_formfield* field, float fontSize) {
  if (!field || field->get_kind() != pdf_formfield::kind_rich_text || field->has_handwriting_value()) return false;
  pdf_object_dictionary* dict = field->get_field_dict();
  pdf_object* richObject = pdf_formfield::get_inheritable_attr(dict, "RV", 0);
  if (!richObject) return false;
  // The rich value and its plain text are set together; a plain value that
  // is not the rich value's text was set alone (by a script, a
  // calculation), and the rich value follows it. No plain value at all: it
  // was cleared.
  pdf_object* plainObject = pdf_formfield::get_inheritable_attr(dict, "V", 0);
  const QString plain = plainObject ? ToQString(pdf_object::get_unicode_text(plainObject)) : QString();
  vl_widestring richValue;
  field->get_value(richValue, false);
  const QString rich = ToQString(richValue);
  const vl_widestring name = field->get_full_name();
  if (Collapsed(plain) == Collapsed(RF_RichTextPlainText(rich, fontSize, ToQString(name)))) return false;
  field->set_rich_text_value(RF_QStringToWideString(PlainAsRichValue(plain)));
  return true;
}

void CRF_Widget::SetNormalAppearance(const vl_widestring& value) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!field || !pdf) return;
  (void)RF_CreateRichTextForm(pdf, this, RF_RichTextValueNowSet(field, &value));
}
