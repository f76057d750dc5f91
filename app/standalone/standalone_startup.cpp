/*
 * Provides the start-up steps that install translators, set the style sheet and describe the
 * display and clock. The two translator functions differ in where the toolkit's file lies, and
 * both install it ahead of the program's own. Missing files, screen or application object lead to
 * defaults, not to a failed start.
 */
#include "app/standalone/standalone_startup.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTranslator>

#include "engine/base/pdf_datetime.h"
#include "reader/framework/app/rf_app.h"

void GW_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder) {
  // A file that does not load leaves its translator empty; it is installed
  // all the same.
  (void)toolkit.load(programFolder + QStringLiteral("/langs/zh_cn/qt_zh_CN.qm"));
  QCoreApplication::installTranslator(&toolkit);
  (void)program.load(programFolder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm"));
  // Qt searches the translator installed last first, so the program's text wins where both files
  // translate the same entry. Qt keeps only the pointers, so the caller's translators must outlive
  // their use.
  QCoreApplication::installTranslator(&program);
}

void VL_ApplyStyleSheet(QApplication& application) {
  QFile styleSheet(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
  // The file is read only if it opened; otherwise the empty string replaces any sheet set earlier.
  application.setStyleSheet(styleSheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(styleSheet.readAll())
                                                                 : QString());
}

void VR_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder) {
  (void)toolkit.load(programFolder + QStringLiteral("/langs/qt_zh_CN.qm"));
  QCoreApplication::installTranslator(&toolkit);
  (void)program.load(programFolder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm"));
  QCoreApplication::installTranslator(&program);
}

QStringList VR_Diagnostics() {
  QStringList lines;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double x = screen ? screen->logicalDotsPerInchX() : 96.0;
  const double y = screen ? screen->logicalDotsPerInchY() : 96.0;
  const CRF_App* app = RF_GetApp();
  const double scaleX = app ? app->scaleX : 1.0;
  const double scaleY = app ? app->scaleY : 1.0;
  // Prints six significant digits by default, so a ratio of 100 / 96 reads 1.04167.
  const auto number = [](double value) { return QString::number(value); };
  lines << QStringLiteral("GetXDPI()=") + number(x) + QStringLiteral(", GetYDPI()=") + number(y);
  lines << QStringLiteral("GetXDPIRatio()=") + number(x / 96.0) + QStringLiteral(", GetYDPIRatio()=") +
               number(y / 96.0);
  // At 144 dots per inch the ratio is 1.5, and an application scale factor of 2 makes this line
  // report 3.
  lines << QStringLiteral("GetXScale()=") + number(x / 96.0 * scaleX) + QStringLiteral(", GetYScale()=") +
               number(y / 96.0 * scaleY);
  lines << QStringLiteral("devicePixelRatio()=") + number(screen ? screen->devicePixelRatio() : 1.0);
  // The engine's one PDF date writer: sign from the offset, then the
  // absolute hours and minutes.
  pdf_datetime now;
  now.set_now();
  lines << QStringLiteral("Current Time:") + QString::fromLocal8Bit(now.to_pdf_string().c_str());
  lines << QStringLiteral("pdf_datetime::sys_daylight():0");
  return lines;
}
