// The project-management programs ended by SIGTERM while the time tip is
// open over a download's Save dialog, in the first-start settings dialog or
// during the crash-report question end as the main client does.
#include <gtest/gtest.h>

#include "app/browser/tests/nested_boxes_shutdown.h"
#include "app/browser/tests/program_terminate.h"

namespace {

// The name serves twice: as the suffix of the test's name, where GoogleTest takes only letters,
// digits and underscores, and as the second argument of the shared check. It must differ from row
// to row within a suite.
struct ShutdownRow {
  const char* name;
  const char* path;
};

class ProjectShutdown : public ::testing::TestWithParam<ShutdownRow> {};

TEST_P(ProjectShutdown, TerminatedWhileTheTimeTipIsOverASaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QString::fromLocal8Bit(GetParam().path),
                                           QString::fromLatin1(GetParam().name));
}

// Differs from the test above only in the last argument, true, which the other call leaves out.
TEST_P(ProjectShutdown, TerminatedWhileTheTimeTipIsOverTheStartPagesSaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QString::fromLocal8Bit(GetParam().path),
                                           QString::fromLatin1(GetParam().name), true);
}

// Two rows for two test bodies make four tests, with names ending in /Pallas or /Castor.
INSTANTIATE_TEST_SUITE_P(Programs, ProjectShutdown,
                         ::testing::Values(ShutdownRow{"Pallas", PALLAS_PROGRAM}, ShutdownRow{"Castor", CASTOR_PROGRAM}),
                         [](const ::testing::TestParamInfo<ShutdownRow>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct FirstStartRow {
  const char* name;
  const char* path;
  const char* button;  // what the user clicks after the signal
};

class ProjectFirstStartShutdown : public ::testing::TestWithParam<FirstStartRow> {};

TEST_P(ProjectFirstStartShutdown, TerminatedInTheFirstStartDialogItEndsCleanlyAndStartsAgain) {
  ExpectCleanEndOnTerminateInTheFirstStartDialog(QString::fromLocal8Bit(GetParam().path),
                                                 QString::fromLatin1(GetParam().name), GetParam().button);
}

// Pallas has a row for each button, Castor one for okButton only.
INSTANTIATE_TEST_SUITE_P(Programs, ProjectFirstStartShutdown,
                         ::testing::Values(FirstStartRow{"Pallas", PALLAS_PROGRAM, "cancelButton"},
                                           FirstStartRow{"Pallas", PALLAS_PROGRAM, "okButton"},
                                           FirstStartRow{"Castor", CASTOR_PROGRAM, "okButton"}),
                         [](const ::testing::TestParamInfo<FirstStartRow>& info) {
                           // The program name alone would give the two Pallas rows the same test
                           // name, which GoogleTest refuses. With the button added they become
                           // Pallas_cancelButton and Pallas_okButton.
                           return std::string(info.param.name) + "_" + info.param.button;
                         });

// One program needs no parameter row. QStringLiteral can take the path because the macro is a
// string literal at compile time.
TEST(ProjectCrashQuestionShutdown, TerminatedDuringPallassQuestionTheReportStaysAndIsAskedAgain) {
  ExpectTheCrashReportKeptOnTerminateDuringTheQuestion(QStringLiteral(PALLAS_PROGRAM), QStringLiteral("Pallas"), true);
}

}  // namespace
