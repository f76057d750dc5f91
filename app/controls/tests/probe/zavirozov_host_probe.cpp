// A program hosting the office-document control, as the browser client's
// bridge does, for the process tests: it opens the document of the URL
// given (argument 1) through the office program set in the settings, prints
// "copy <working copy>", and then answers the commands on its standard
// input, one a line ("close": the page's WebClose, printed as "closed true"
// or "closed false"), until it is killed or its input ends. What the page
// hears is printed too: "error <text>" (javascriptError) and
// "modified <true|false>" (isModifiedChanged).
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/controls/zavirozov.h"
#include "reader/framework/app/rf_app.h"

namespace {

void Print(const QByteArray& line) {
  std::printf("%s\n", line.constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication application(argc, argv);
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
  auto* control = new ZavIrozovActiveX();
  QObject::connect(control, &ZavIrozovActiveX::javascriptError,
                   [](const QString& text) { Print("error " + text.toUtf8()); });
  QObject::connect(control, &ZavIrozovActiveX::isModifiedChanged,
                   [](bool modified) { Print(modified ? "modified true" : "modified false"); });
  control->put_FileType(QStringLiteral(".docx"));
  if (!control->WebOpen(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "open refused\n");
    return 3;
  }
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (control->localFilePath().isEmpty()) return;
    Print("copy " + control->localFilePath().toLocal8Bit());
    poll.stop();
  });
  poll.start(20);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char block[256];
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(block, size_t(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "close") Print(control->WebClose() ? "closed true" : "closed false");
    }
  });
  const int code = application.exec();
  delete control;
  return code;
}
