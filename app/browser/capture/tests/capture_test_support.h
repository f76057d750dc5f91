// Pictures and folders the capture tests share.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdlib>

QString TestRoot();

// A gradient picture: red = x / 2, green = y / 2, blue 0 (up to 510 pixels).
inline QImage GradientPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x / 2, y / 2, 0));
  return image;
}

inline bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

// The files in the capture folder right now.
inline QStringList CaptureFolderFiles(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
