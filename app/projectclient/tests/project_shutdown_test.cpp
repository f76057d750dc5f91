// The project-management programs ended by SIGTERM while the time tip is
// open over a download's Save dialog end as the main client does.
#include <gtest/gtest.h>

#include "app/browser/tests/nested_boxes_shutdown.h"

namespace {

struct ShutdownRow {
  const char* name;
  const char* path;
};

class ProjectShutdown : public ::testing::TestWithParam<ShutdownRow> {};

TEST_P(ProjectShutdown, TerminatedWhileTheTimeTipIsOverASaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QString::fromLocal8Bit(GetParam().path),
                                           QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProjectShutdown,
                         ::testing::Values(ShutdownRow{"Pallas", PALLAS_PROGRAM}, ShutdownRow{"Castor", CASTOR_PROGRAM}),
                         [](const ::testing::TestParamInfo<ShutdownRow>& info) { return std::string(info.param.name); });

}  // namespace
