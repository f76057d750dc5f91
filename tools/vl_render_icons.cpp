// Build-time generator of the programs' pictures: draws SVG files (an icon
// theme's, by their standard names, and our own) into PNG files of fixed
// pixel sizes and writes the resource file that lists them, so the programs
// carry their pictures and need no theme at run time.
//
//   vl_render_icons LIST THEME_DIR OWN_DIR OUT_DIR BASE_QRC QRC PREFIX
//
// QRC is BASE_QRC (the pictures kept as files) with every path made
// absolute and the drawn pictures added under PREFIX, so the one resource
// keeps its name and its initialiser.
// Each line of LIST (blank lines and lines starting with "#" are skipped):
//   <resource name> <width>x<height> theme:<path below THEME_DIR> | own:<path below OWN_DIR>
// A picture is drawn at the SVG's own size, centred, when that fits (an
// icon designed for 22 pixels stays sharp on a 24-pixel button), and
// scaled down to fit, keeping its proportions, when it does not.
// Exit 0: all written; 1: a bad line, an SVG that does not load or a file
// that cannot be written, named on the standard error.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "vl_render_icons: %s\n", qPrintable(message));
  return 1;
}

QImage Draw(QSvgRenderer& svg, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSizeF size = svg.defaultSize();
  if (size.isEmpty()) size = QSizeF(width, height);
  if (size.width() > width || size.height() > height) size.scale(width, height, Qt::KeepAspectRatio);
  // Whole-pixel placement keeps the designer's pixel grid.
  const QRectF target(qRound((width - size.width()) / 2), qRound((height - size.height()) / 2), size.width(),
                      size.height());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  svg.render(&painter, target);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The base resource file's entries, its paths made absolute: false when it
// cannot be read or is no resource file.
bool CopyBase(const QString& path, const QString& prefix, const QString& drawn, QTextStream& out, bool& merged) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QDir base = QFileInfo(path).absoluteDir();
  QXmlStreamReader xml(&file);
  QString alias;
  bool open = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("qresource")) {
      const QString own = xml.attributes().value(QLatin1String("prefix")).toString();
      out << "  <qresource prefix=\"" << own.toHtmlEscaped() << "\">\n";
      if (own == prefix && !merged) {
        out << drawn;
        merged = true;
      }
      open = true;
    } else if (xml.isEndElement() && xml.name() == QLatin1String("qresource")) {
      out << "  </qresource>\n";
      open = false;
    } else if (xml.isStartElement() && xml.name() == QLatin1String("file") && open) {
      alias = xml.attributes().value(QLatin1String("alias")).toString();
      const QString name = xml.readElementText().trimmed();
      if (alias.isEmpty()) alias = name;
      out << "    <file alias=\"" << alias.toHtmlEscaped() << "\">" << base.absoluteFilePath(name).toHtmlEscaped()
          << "</file>\n";
    }
  }
  return !xml.hasError();
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 8)
    return Fail(QStringLiteral("usage: vl_render_icons LIST THEME_DIR OWN_DIR OUT_DIR BASE_QRC QRC PREFIX"));
  const QString listPath = args[1];
  const QDir themeDir(args[2]), ownDir(args[3]), outDir(args[4]);
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return Fail(listPath + QStringLiteral(": cannot be read"));

  static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(\\d{1,4})x(\\d{1,4})\\s+(theme|own):(\\S+)$"));
  const QString prefix = args[7];
  QString drawn;
  QTextStream out(&drawn);
  int number = 0;
  QTextStream in(&list);
  while (!in.atEnd()) {
    const QString text = in.readLine().trimmed();
    ++number;
    if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
    const QRegularExpressionMatch m = line.match(text);
    const QString where = listPath + QLatin1Char(':') + QString::number(number);
    if (!m.hasMatch()) return Fail(where + QStringLiteral(": not \"name WxH theme:path|own:path\""));
    const QString name = m.captured(1);
    const int width = m.captured(2).toInt(), height = m.captured(3).toInt();
    if (name.contains(QLatin1String("..")) || QDir::isAbsolutePath(name) || width < 1 || height < 1)
      return Fail(where + QStringLiteral(": bad name or size"));
    const QString source = (m.captured(4) == QLatin1String("theme") ? themeDir : ownDir).filePath(m.captured(5));
    QSvgRenderer svg(source);
    if (!svg.isValid()) return Fail(where + QStringLiteral(": ") + source + QStringLiteral(" is no SVG picture"));
    const QString target = outDir.filePath(name);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return Fail(target + QStringLiteral(": no folder"));
    QSaveFile png(target);
    if (!png.open(QIODevice::WriteOnly) || !Draw(svg, width, height).save(&png, "PNG") || !png.commit())
      return Fail(target + QStringLiteral(": cannot be written"));
    out << "    <file alias=\"" << name.toHtmlEscaped() << "\">"
        << QFileInfo(target).absoluteFilePath().toHtmlEscaped() << "</file>\n";
  }
  out.flush();
  QString qrc;
  QTextStream whole(&qrc);
  whole << "<RCC>\n";
  bool merged = false;
  if (!CopyBase(args[5], prefix, drawn, whole, merged)) return Fail(args[5] + QStringLiteral(": no resource file"));
  if (!merged) whole << "  <qresource prefix=\"" << prefix.toHtmlEscaped() << "\">\n" << drawn << "  </qresource>\n";
  whole << "</RCC>\n";
  whole.flush();
  const QByteArray bytes = qrc.toUtf8();
  QSaveFile file(args[6]);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return Fail(args[6] + QStringLiteral(": cannot be written"));
  return 0;
}
