// The program ended by SIGTERM while dialogs run their own event loops: the
// time tip over a download's Save dialog, the first-start settings dialog
// (before the main loop runs), the crash-report question.
#include <gtest/gtest.h>

#include "app/browser/tests/nested_boxes_shutdown.h"
#include "app/browser/tests/program_terminate.h"

TEST(CorvidShutdown, TerminatedWhileTheTimeTipIsOverASaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QStringLiteral(CORVID_PROGRAM), QStringLiteral("Corvid"));
}

// The last argument selects the variant in which the start page's Save dialog lies under the tip.
TEST(CorvidShutdown, TerminatedWhileTheTimeTipIsOverTheStartPagesSaveDialogItEndsCleanly) {
  ExpectCleanEndOnTerminateOverNestedBoxes(QStringLiteral(CORVID_PROGRAM), QStringLiteral("Corvid"), true);
}

// The parameter is the object name of the button clicked in the first-start dialog, so both ways
// of leaving it are covered.
class CorvidFirstStartShutdown : public ::testing::TestWithParam<const char*> {};

TEST_P(CorvidFirstStartShutdown, TerminatedInTheFirstStartDialogItEndsCleanlyAndStartsAgain) {
  ExpectCleanEndOnTerminateInTheFirstStartDialog(QStringLiteral(CORVID_PROGRAM), QStringLiteral("Corvid"), GetParam());
}

// The button names also serve as test names, which GoogleTest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ThenTheUserClicks, CorvidFirstStartShutdown, ::testing::Values("cancelButton", "okButton"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The parameter tells whether the question is already on screen when the terminate request comes;
// the report has to survive either way.
class CorvidCrashQuestionShutdown : public ::testing::TestWithParam<bool> {};

TEST_P(CorvidCrashQuestionShutdown, TerminatedDuringTheQuestionTheReportStaysAndIsAskedAgain) {
  ExpectTheCrashReportKeptOnTerminateDuringTheQuestion(QStringLiteral(CORVID_PROGRAM), QStringLiteral("Corvid"),
                                                       GetParam());
}

INSTANTIATE_TEST_SUITE_P(Question, CorvidCrashQuestionShutdown, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Spelled out so that a failing case can be read from its name: true
                           // gives "Shown", false "NotYetShown".
                           return std::string(info.param ? "Shown" : "NotYetShown");
                         });
