// SIGTERM under the termination watch: the close runs from the event loop,
// once per signal, and the earlier handler is back afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <csignal>
#include <functional>

#include "app/startup/vl_termination.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

void SpinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(TerminationWatch, EachSigtermRunsTheCloseFromTheEventLoopAndTheOldHandlerReturns) {
  RF_EnsureTestApplication();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
  int closes = 0;
  {
    VL_TerminationWatch watch([&closes] { ++closes; });
    ASSERT_TRUE(watch.Installed());
    // A second watch while one is in force installs nothing.
    VL_TerminationWatch second([&closes] { closes += 100; });
    EXPECT_FALSE(second.Installed());

    ::raise(SIGTERM);
    SpinUntil([&closes] { return closes == 1; });
    EXPECT_EQ(closes, 1);
    ::raise(SIGTERM);
    SpinUntil([&closes] { return closes == 2; });
    EXPECT_EQ(closes, 2);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  // Ignored again: the process lives on.
  ::raise(SIGTERM);
  EXPECT_EQ(closes, 2);
  ::sigaction(SIGTERM, &before, nullptr);
}

}  // namespace
