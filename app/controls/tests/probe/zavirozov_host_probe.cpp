// A program hosting the office-document control, for the crash test: it
// opens the document of the URL given (argument 1) through the office
// program set in the settings, prints "copy <working copy>" and runs until
// it is killed.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "app/controls/zavirozov.h"
#include "reader/framework/app/rf_app.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication application(argc, argv);
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
  auto* control = new ZavIrozovActiveX();
  control->put_FileType(QStringLiteral(".docx"));
  if (!control->WebOpen(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "open refused\n");
    return 3;
  }
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (control->localFilePath().isEmpty()) return;
    std::printf("copy %s\n", control->localFilePath().toLocal8Bit().constData());
    std::fflush(stdout);
    poll.stop();
  });
  poll.start(20);
  return application.exec();
}
