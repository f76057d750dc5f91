// The actions of a field's focus: a focus action that opens a box (which
// takes the focus away) runs once and the field then has the focus; a blur
// action of any kind runs once as the field is left (a script is posted to
// the document view, every other kind of action runs at once); a committed
// value is validated once.
#include <gtest/gtest.h>

#include <string>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"

namespace {

// The warnings the core raised, by text.
QStringList& Warnings() {
  static QStringList warnings;
  return warnings;
}

// Two text fields: "visit" with the additional actions given (none when
// empty), then "note"; the scripts' app.log texts are collected.
class FocusFormTest : public FillerTest {
 protected:
  void OpenVisitForm(const std::string& actions) {
    FillerForm form;
    form.Field("/FT /Tx /T (visit) /Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g)" +
               (actions.empty() ? std::string() : " /AA << " + actions + " >>"));
    form.Field("/FT /Tx /T (note) /Rect [100 500 300 530] /DA (/Helv 12 Tf 0 g)");
    Open(form);
    reader->autoSave = 0;
    onLog = [this](const QString& text) { logs << text.trimmed(); };
  }
  // Types the text into the focused widget and commits it with Return.
  void TypeAndCommit(CRF_Widget* widget, const std::u16string& text) {
    for (char16_t c : text) Filler()->OnChar(widget, c, 0);
    Filler()->OnChar(widget, pff_key::ret, 0);
  }
  QStringList logs;
};

struct BlurRow {
  const char* name;
  std::string blur;   // the field's Bl action, none when empty
  int warnings;       // "Open Url Failed" warnings once the field is left
  size_t posted;      // blur scripts posted to the view
};
void PrintTo(const BlurRow& row, std::ostream* os) { *os << row.name; }

class BlurActionTest : public FocusFormTest, public ::testing::WithParamInterface<BlurRow> {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    Warnings().clear();
    RF_CoreDialogs dialogs;
    dialogs.warning = [](CRF_Reader*, const QString&, const QString& text) { Warnings() << text; };
    RF_SetCoreDialogs(dialogs);
  }
  void TearDown() override {
    RF_SetCoreDialogs({});
    FillerTest::TearDown();
  }
};

TEST_P(BlurActionTest, RunsOnceWhenTheFieldIsLeft) {
  const BlurRow& row = GetParam();
  OpenVisitForm(row.blur.empty() ? std::string() : "/Bl " + row.blur);
  Focus(Widget("visit"));
  EXPECT_TRUE(Warnings().isEmpty());  // taking the focus runs no blur action
  Focus(Widget("note"));
  QStringList expected;
  for (int i = 0; i < row.warnings; ++i) expected << QStringLiteral("Open Url Failed");
  EXPECT_EQ(Warnings(), expected);
  ASSERT_EQ(view->posted.size(), row.posted);
  for (const PostedScript& posted : view->posted) {
    EXPECT_EQ(posted.widget, Widget("visit"));
    EXPECT_EQ(posted.kind, 5);
  }
  // The focus went where it was sent.
  EXPECT_EQ(document->GetCurrentAnnot(), Widget("note"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BlurActionTest,
    ::testing::Values(BlurRow{"refused_address", "<< /S /URI /URI (vellum-nowhere:visit) >>", 1, 0},
                      // Posted: the view runs it later.
                      BlurRow{"script", JS("app.alert\\(\"left\"\\);"), 0, 1}, BlurRow{"none", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

using CommitTest = FocusFormTest;

// The typed text runs the field's validate script once before it is
// stored (its alert would show twice otherwise); a later script's change
// of the value is validated too.
TEST_F(CommitTest, ACommittedValueIsValidatedOnce) {
  OpenVisitForm("/V " + JS("app.log\\(\"validate \" + event.value\\);"));
  QStringList& validated = logs;
  CRF_Widget* visit = Widget("visit");
  Focus(visit);
  TypeAndCommit(visit, u"Anna");
  EXPECT_EQ(Value("visit"), QStringLiteral("Anna"));
  EXPECT_EQ(validated, QStringList{QStringLiteral("validate Anna")});
  // Leaving the field with its value unchanged validates nothing.
  Focus(Widget("note"));
  EXPECT_EQ(validated, QStringList{QStringLiteral("validate Anna")});
  // A value set by another way than the filler is validated by the store.
  validated.clear();
  ASSERT_NE(visit->GetFormField(), nullptr);
  visit->GetFormField()->set_value(W("Bert"), false, true, false);
  EXPECT_EQ(validated, QStringList{QStringLiteral("validate Bert")});
}

// A script alert in the focus action takes the focus away while its box is
// shown: the field the user came to gets it back once the box is closed,
// without the action running again, and takes the keys.
TEST_F(CommitTest, AFocusActionsBoxGivesTheFocusBackWithoutRunningItAgain) {
  OpenVisitForm("/Fo " + JS("app.log\\(\"focus\"\\); app.alert\\(\"Check the visit date\"\\);"));
  QStringList& runs = logs;
  CRF_Widget* visit = Widget("visit");
  Focus(visit);
  EXPECT_EQ(runs, QStringList{QStringLiteral("focus")});
  EXPECT_EQ(document->GetCurrentAnnot(), visit);
  EXPECT_TRUE(visit->focused);
  TypeAndCommit(visit, u"Anna");
  EXPECT_EQ(Value("visit"), QStringLiteral("Anna"));
  // A new visit runs the action again.
  Focus(Widget("note"));
  Focus(visit);
  EXPECT_EQ(runs, QStringList({QStringLiteral("focus"), QStringLiteral("focus")}));
  EXPECT_EQ(document->GetCurrentAnnot(), visit);
}

}  // namespace
