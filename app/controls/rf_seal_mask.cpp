#include "app/controls/rf_seal_mask.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

struct SealFontSize {
  const char* name;  // translatable for the traditional names
  float size;
};

// The traditional names are marked for translation; lookups compare the
// translated text, which is what the windows show.
const SealFontSize kTraditional[] = {
    {QT_TRANSLATE_NOOP("RF_SealMask", "Chuhao"), 42.0f},  {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaochu"), 36.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Yihao"), 26.0f},   {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaoyi"), 24.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Erhao"), 22.0f},   {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaoer"), 18.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Sanhao"), 16.0f},  {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaosan"), 15.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Sihao"), 14.0f},   {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaosi"), 12.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Wuhao"), 10.5f},   {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaowu"), 9.0f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Liuhao"), 7.5f},   {QT_TRANSLATE_NOOP("RF_SealMask", "Xiaoliu"), 6.5f},
    {QT_TRANSLATE_NOOP("RF_SealMask", "Qihao"), 5.5f},    {QT_TRANSLATE_NOOP("RF_SealMask", "Bahao"), 5.0f},
};
const int kNumeric[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

}  // namespace

void RF_GetSealFontSizes(QStringList& names, QList<float>& sizes) {
  names.clear();
  sizes.clear();
  for (int size : kNumeric) {
    names.append(QString::number(size));
    sizes.append(static_cast<float>(size));
  }
  for (const SealFontSize& entry : kTraditional) {
    names.append(QCoreApplication::translate("RF_SealMask", entry.name));
    sizes.append(entry.size);
  }
}

bool RF_LookupSealFontSize(const QString& name, float& size) {
  QStringList names;
  QList<float> sizes;
  RF_GetSealFontSizes(names, sizes);
  const int at = names.indexOf(name);
  if (at < 0) return false;
  size = sizes.at(at);
  return true;
}

QImage RF_RenderSealMask(const QString& text, const QString& fontFamily, double pointSize,
                         const QColor& ink) {
  if (text.isEmpty()) return QImage();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  // A font of this point size on the screen covers as many pixels as the
  // requested size does at 300 dpi.
  const float inches = static_cast<float>((300.0 / dpi) * pointSize / 72.0);
  QFont font(fontFamily);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  // Qt ignores a size below one point (and warns): the smallest it takes.
  font.setPointSize(std::max(1, static_cast<int>(inches * 72.0f)));

  const QRectF bounds = QFontMetricsF(font).boundingRect(text);
  const int width = static_cast<int>(bounds.width());
  const int height = static_cast<int>(bounds.height());
  if (width <= 0 || height <= 0) return QImage();
  QImage rgb(width, height, QImage::Format_RGB888);
  {
    QPainter painter(&rgb);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.fillRect(rgb.rect(), Qt::white);
    painter.setFont(font);
    painter.drawText(0, static_cast<int>(-bounds.top()), text);
  }
  rgb.setDotsPerMeterX(RF_SEAL_MASK_DOTS_PER_METER);
  rgb.setDotsPerMeterY(RF_SEAL_MASK_DOTS_PER_METER);
  QImage mask = rgb.convertToFormat(QImage::Format_Mono);
  // Qt's conversion chooses the table order; the mask's is fixed: white
  // first, then the ink.
  if (mask.colorCount() == 2 && qGray(mask.color(0)) < qGray(mask.color(1))) {
    mask.invertPixels();
    const QRgb first = mask.color(0);
    mask.setColor(0, mask.color(1));
    mask.setColor(1, first);
  }
  mask.setColor(0, qRgb(255, 255, 255));
  mask.setColor(1, ink.rgba());
  mask.setDotsPerMeterX(RF_SEAL_MASK_DOTS_PER_METER);
  mask.setDotsPerMeterY(RF_SEAL_MASK_DOTS_PER_METER);
  return mask;
}

QByteArray RF_ImageToBmp(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return {};
  return bytes;
}
