// A second program for the single-instance tests.
//   rf_singleton_peer [args...]          knock; exit -1 when secondary, 0 when it
//                                        became the first instance (then it quits)
//   rf_singleton_peer --serve            become the first instance, print
//                                        "listening" and run until killed
//   rf_singleton_peer --big N            knock with a last argument of N 'x'
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/framework/network/rf_singleton_application.h"

int main(int argc, char** argv) {
  const bool serve = argc > 1 && std::strcmp(argv[1], "--serve") == 0;
  std::string big;
  std::vector<char*> args(argv, argv + argc);
  if (argc > 2 && std::strcmp(argv[1], "--big") == 0) {
    big.assign(static_cast<size_t>(std::atoi(argv[2])), 'x');
    args.push_back(big.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  // Kept to the end: tearing the offscreen platform down leaks inside Qt.
  static SingletonApplication* app = new SingletonApplication(count, args.data());
  if (!app->InitLocalServer()) return 2;
  if (app->IsSecondary()) return -1;
  if (!serve) return 0;
  std::printf("listening\n");
  std::fflush(stdout);
  return app->exec();
}
