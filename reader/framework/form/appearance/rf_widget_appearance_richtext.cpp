// Rich-text appearances: the HTML value printed by the toolkit into a
// one-page PDF of the widget's size, read back and copied into a form
// XObject with its resources imported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QTextDocument>
#include <QUrl>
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
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

// The value is outside input: only images and style sheets carried inside it
// as data: URLs are loaded; no file or network resource is ever read.
class SealedTextDocument : public QTextDocument {
 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return QVariant();
    const QString text = name.toString(QUrl::FullyEncoded);
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) return QVariant();
    const QString header = text.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
    const QByteArray bytes =
        header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive) ? QByteArray::fromBase64(payload) : payload;
    if (type == QTextDocument::ImageResource) {
      QImage image;
      if (!image.loadFromData(bytes)) return QVariant();
      return image;
    }
    if (type == QTextDocument::StyleSheetResource) return QString::fromUtf8(bytes);
    return QVariant();
  }
};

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

// The elements the toolkit never gives children; every other name, unknown
// ones included, nests.
bool IsVoidElement(QStringView name) {
  static const char* const names[] = {"br", "hr", "img", "meta"};
  for (const char* each : names)
    if (name.compare(QLatin1String(each), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The element name at the start of a tag's text ("p class=x" gives "p").
QStringView TagName(QStringView tag) {
  int end = 0;
  while (end < tag.size() && (tag[end].isLetterOrNumber() || tag[end] == QLatin1Char('-'))) ++end;
  return tag.left(end);
}

bool IsSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// A word of a tag as the toolkit's parser reads it: quoted (to the matching
// quote or the end, '>' and '<' included) or up to white space, '>', '<',
// '=' or "/>". Reading the same words keeps quoted text (an end tag inside
// an attribute) out of the count exactly where the toolkit keeps it out.
QStringView TagWord(QStringView html, int& i) {
  const int n = int(html.size());
  if (i < n && (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\''))) {
    const QChar quote = html[i];
    const int start = ++i;
    const int close = int(html.indexOf(quote, start));
    i = close < 0 ? n : close + 1;
    return html.mid(start, (close < 0 ? n : close) - start);
  }
  const int start = i;
  while (i < n) {
    const QChar c = html[i];
    if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('=') || IsSpace(c) ||
        (c == QLatin1Char('/') && i + 1 < n && html[i + 1] == QLatin1Char('>')))
      break;
    ++i;
  }
  return html.mid(start, i - start);
}

void SkipSpace(QStringView html, int& i) {
  while (i < html.size() && IsSpace(html[i])) ++i;
}

// The deepest nesting of elements, counted up to just past the limit, in
// one pass that reads tags as the toolkit does: every '<' that starts no
// comment, declaration or end tag opens an element, whatever its name; an
// end tag closes the nearest open element of its name and those inside it,
// and one without an open element of its name closes nothing (so stray or
// quoted end tags cannot hide depth); "<x/>" and the void elements open
// none. The open names are searched at most `limit` deep: linear in the text.
int NestingDepth(const QString& text, int limit) {
  const QStringView html(text);
  const int n = int(html.size());
  std::vector<QStringView> open;
  int deepest = 0;
  int i = 0;
  while (i < n) {
    const int lt = int(html.indexOf(QLatin1Char('<'), i));
    if (lt < 0) break;
    i = lt + 1;
    if (html.mid(lt).startsWith(QLatin1String("<!--"))) {
      const int close = int(html.indexOf(QLatin1String("-->"), lt + 4));
      i = close < 0 ? n : close + 3;
      continue;
    }
    if (i < n && (html[i] == QLatin1Char('!') || html[i] == QLatin1Char('?'))) {
      const int close = int(html.indexOf(QLatin1Char('>'), i));
      i = close < 0 ? n : close + 1;
      continue;
    }
    if (i < n && html[i] == QLatin1Char('/')) {
      ++i;
      const QStringView name = TagWord(html, i).trimmed();
      const int close = int(html.indexOf(QLatin1Char('>'), i));
      i = close < 0 ? n : close + 1;
      for (size_t k = open.size(); k > 0; --k)
        if (open[k - 1].compare(name, Qt::CaseInsensitive) == 0) {
          open.resize(k - 1);
          break;
        }
      continue;
    }
    const QStringView name = TagWord(html, i);
    while (i < n) {
      SkipSpace(html, i);
      if (i >= n || html[i] == QLatin1Char('>') || html[i] == QLatin1Char('/')) break;
      if (TagWord(html, i).isEmpty()) break;
      SkipSpace(html, i);
      if (i < n && html[i] == QLatin1Char('=')) {
        ++i;
        SkipSpace(html, i);
        (void)TagWord(html, i);
      }
    }
    // What is left up to '>' ends the tag; a '/' there closes it at once.
    bool selfClosed = false;
    for (; i < n && html[i] != QLatin1Char('>'); ++i)
      if (html[i] == QLatin1Char('/')) selfClosed = true;
    if (i < n) ++i;
    if (selfClosed || IsVoidElement(name)) continue;
    open.push_back(name);
    deepest = std::max(deepest, int(open.size()));
    if (deepest > limit) break;
  }
  return deepest;
}

std::atomic<int> g_parses{0};
std::atomic<int> g_reuses{0};
// Guards the kept parse: rich text may be read off the GUI thread too.
QMutex g_keptLock;

// The toolkit's view of the HTML at the font size the appearance uses.
void PrepareDocument(QTextDocument& document, float fontSize) {
  QFont font(QStringLiteral("Helvetica"));
  // Whole points; below one point (automatic size) the toolkit's default stays.
  if (static_cast<int>(fontSize) >= 1) font.setPointSize(static_cast<int>(fontSize));
  font.setBold(false);
  font.setItalic(false);
  document.setDefaultFont(font);
}

struct KeptParse {
  QString html;
  int points = 0;
  std::unique_ptr<QTextDocument> document;
};

KeptParse& Kept() {
  static KeptParse kept;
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

}  // namespace

bool RF_RichTextWithinLimits(const QString& html, QString* reason) {
  const int maxLength = LimitSetting("rich_text_max_length", kDefaultMaxLength);
  if (html.size() > maxLength) {
    if (reason) *reason = QStringLiteral("%1 characters, more than %2").arg(html.size()).arg(maxLength);
    return false;
  }
  const int maxDepth = LimitSetting("rich_text_max_depth", kDefaultMaxDepth);
  if (NestingDepth(html, maxDepth) > maxDepth) {
    if (reason) *reason = QStringLiteral("elements nested deeper than %1").arg(maxDepth);
    return false;
  }
  return true;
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
      const int semi = html.indexOf(QLatin1Char(';'), i + 1);
      if (semi > i + 1 && semi - i <= 10) {
        const QStringView entity = QStringView(html).mid(i + 1, semi - i - 1);
        static const struct {
          const char* name;
          char16_t value;
        } named[] = {{"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00a0'}};
        char32_t decoded = 0;
        if (entity.startsWith(QLatin1Char('#'))) {
          bool ok = false;
          const bool hex = entity.size() > 1 && (entity[1] == QLatin1Char('x') || entity[1] == QLatin1Char('X'));
          const uint value = entity.mid(hex ? 2 : 1).toString().toUInt(&ok, hex ? 16 : 10);
          if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) decoded = value;
        } else {
          for (const auto& each : named)
            if (entity == QLatin1String(each.name)) decoded = each.value;
        }
        if (decoded) {
          out += QString::fromUcs4(&decoded, 1);
          i = semi;
          continue;
        }
      }
    }
    out += c;
  }
  return out.trimmed();
}

bool RF_SetRichTextHtml(QTextDocument& document, const QString& html, const QString& fieldName) {
  QString reason;
  if (RF_RichTextWithinLimits(html, &reason)) {
    ++g_parses;
    document.setHtml(html);
    return true;
  }
  // The value stays as stored; only what is shown is its text.
  RF_WriteLog(RF_LOG_MAIN, "Rich text of field %s shown as plain text: %s", LogName(fieldName).constData(),
              reason.toUtf8().constData());
  document.setPlainText(RF_HtmlTextWithoutToolkit(html));
  return false;
}

RF_RichTextReuse::RF_RichTextReuse() { ++g_reuses; }

RF_RichTextReuse::~RF_RichTextReuse() {
  if (--g_reuses > 0) return;
  KeptParse dropped;
  {
    QMutexLocker locker(&g_keptLock);
    std::swap(dropped, Kept());
  }
}

int RF_RichTextParseCount() { return g_parses; }

QString RF_RichTextPlainText(const QString& html, float fontSize, const QString& fieldName) {
  QString reason;
  if (!RF_RichTextWithinLimits(html, &reason)) {
    RF_WriteLog(RF_LOG_MAIN, "Rich text of field %s read without layout: %s", LogName(fieldName).constData(),
                reason.toUtf8().constData());
    return RF_HtmlTextWithoutToolkit(html);
  }
  auto document = std::make_unique<SealedTextDocument>();
  PrepareDocument(*document, fontSize);
  ++g_parses;
  document->setHtml(html);
  const QString text = document->isEmpty() ? QString() : document->toPlainText();
  if (g_reuses > 0) {
    KeptParse fresh{html, Points(fontSize), std::move(document)};
    QMutexLocker locker(&g_keptLock);
    std::swap(fresh, Kept());
  }
  return text;
}

QString RF_RenderHtmlToPdfFile(const QString& html, const vl_float_rect& rect, float fontSize,
                               const QString& fieldName) {
  std::unique_ptr<QTextDocument> parsed;
  {
    QMutexLocker locker(&g_keptLock);
    KeptParse& kept = Kept();
    if (kept.document && kept.points == Points(fontSize) && kept.html == html) {
      parsed = std::move(kept.document);
      kept.html.clear();
    }
  }
  if (!parsed) {
    parsed = std::make_unique<SealedTextDocument>();
    PrepareDocument(*parsed, fontSize);
    RF_SetRichTextHtml(*parsed, html, fieldName);
  }
  QTextDocument& document = *parsed;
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
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    document.setPageSize(QSizeF(writer.width(), writer.height()));
    QPainter painter;
    if (!painter.begin(&writer)) {
      file.close();
      RemoveFile(path);
      return QString();
    }
    document.drawContents(&painter);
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

void CRF_Widget::SetNormalAppearance(const vl_widestring& value) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!field || !pdf) return;
  vl_widestring html = value;
  if (html.is_empty()) field->get_value(html, false);
  (void)RF_CreateRichTextForm(pdf, this, html);
}
