#include "app/standalone/standalone_startup.h"

#include <QApplication>
#include <QFile>
#include <QTranslator>

void GW_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder) {
  // A file that does not load leaves its translator empty; it is installed
  // all the same.
  (void)toolkit.load(programFolder + QStringLiteral("/langs/zh_cn/qt_zh_CN.qm"));
  QCoreApplication::installTranslator(&toolkit);
  (void)program.load(programFolder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm"));
  QCoreApplication::installTranslator(&program);
}

void VL_ApplyStyleSheet(QApplication& application) {
  QFile styleSheet(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
  application.setStyleSheet(styleSheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(styleSheet.readAll())
                                                                 : QString());
}
