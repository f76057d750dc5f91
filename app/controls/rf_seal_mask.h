// The seal mask of certificate making: the holder's name drawn as a one-bit
// 300 dpi image, its BMP bytes (what a signing request carries, at most
// RF_SEAL_MASK_MAX_BMP_BYTES), and the seal font-size table the makers offer.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// The limit the seal BMP is measured on: 4096 bytes pass, 4097 do not.
inline constexpr int RF_SEAL_MASK_MAX_BMP_BYTES = 4096;
// 300 dpi.
inline constexpr int RF_SEAL_MASK_DOTS_PER_METER = 11811;

// Clears both lists and fills them with the 32 entries in table order: the
// sixteen numeric sizes ("8" ... "72"), then the sixteen traditional names
// (translated) with their point sizes.
void RF_GetSealFontSizes(QStringList& names, QList<float>& sizes);

// The size of the first entry whose (translated) name equals `name`; false
// with `size` untouched when none does.
bool RF_LookupSealFontSize(const QString& name, float& size);

// The text in the font family at `pointSize` points on a 300 dpi raster,
// whatever the screen: a Mono image, colour index 0 white and 1 `ink`,
// RF_SEAL_MASK_DOTS_PER_METER on both axes. A null image for an empty text.
// Needs a QGuiApplication (fonts and the screen's logical DPI).
QImage RF_RenderSealMask(const QString& text, const QString& fontFamily, double pointSize,
                         const QColor& ink);

// The image's BMP file bytes; empty for a null image.
QByteArray RF_ImageToBmp(const QImage& image);
