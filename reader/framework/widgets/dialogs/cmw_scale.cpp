/*
 * Turns design lengths into pixels. CMW_ScaleLength does the arithmetic alone, and the axis
 * functions feed it the screen's DPI and the application's factor as they are at the time of the
 * call.
 */
#include "reader/framework/widgets/dialogs/cmw_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "reader/framework/app/rf_app.h"

int CMW_ScaleLength(double length, double dpi, double factor, CMW_Rounding rounding) {
  const double value = length * (dpi / 96.0) * factor;
  const double nearest = std::round(value);
  // The snap comes before the rounding mode is looked at, so it serves both. Otherwise 220 at 144
  // DPI and factor 1.25 is 412.5, which gives 412 with Trunc and 413 with HalfAway.
  if (std::fabs(value - nearest) < 1e-6) return static_cast<int>(nearest);
  return static_cast<int>(rounding == CMW_Rounding::Trunc ? std::trunc(value) : nearest);
}

namespace {

double ScreenDpi(bool horizontal) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // 96 is the design DPI, so without a screen the DPI part of the factor is 1.
  if (!screen) return 96.0;
  return horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
}

}  // namespace

double CMW_FactorX() {
  const CRF_App* app = RF_GetApp();
  return ScreenDpi(true) / 96.0 * (app ? app->scaleX : 1.0);
}

double CMW_FactorY() {
  const CRF_App* app = RF_GetApp();
  return ScreenDpi(false) / 96.0 * (app ? app->scaleY : 1.0);
}

int CMW_ScaleX(double length, CMW_Rounding rounding) {
  const CRF_App* app = RF_GetApp();
  return CMW_ScaleLength(length, ScreenDpi(true), app ? app->scaleX : 1.0, rounding);
}

int CMW_ScaleY(double length, CMW_Rounding rounding) {
  const CRF_App* app = RF_GetApp();
  return CMW_ScaleLength(length, ScreenDpi(false), app ? app->scaleY : 1.0, rounding);
}

QSize CMW_ScaleSize(double width, double height, CMW_Rounding rounding) {
  return QSize(CMW_ScaleX(width, rounding), CMW_ScaleY(height, rounding));
}
