// The program ended by SIGTERM while dialogs of its window run their own
// event loops: the time tip over a download's Save dialog.
#include <gtest/gtest.h>

#include "app/browser/tests/nested_boxes_shutdown.h"

TEST(CorvidShutdown, TerminatedWhileTheTimeTipIsOverASaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QStringLiteral(CORVID_PROGRAM), QStringLiteral("Corvid"));
}
