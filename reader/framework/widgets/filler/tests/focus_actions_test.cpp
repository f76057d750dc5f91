// The actions a field runs as it is left: a blur action of any kind runs
// once; a script is posted to the document view, every other kind of action
// runs at once.
#include <gtest/gtest.h>

#include <string>

#include "reader/framework/rf_system_handler.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"

namespace {

// The warnings the core raised, by text.
QStringList& Warnings() {
  static QStringList warnings;
  return warnings;
}

struct BlurRow {
  const char* name;
  std::string blur;   // the field's Bl action, none when empty
  int warnings;       // "Open Url Failed" warnings once the field is left
  size_t posted;      // blur scripts posted to the view
};
void PrintTo(const BlurRow& row, std::ostream* os) { *os << row.name; }

class BlurActionTest : public FillerTest, public ::testing::WithParamInterface<BlurRow> {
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
  FillerForm form;
  form.Field("/FT /Tx /T (visit) /Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g)" +
             (row.blur.empty() ? std::string() : " /AA << /Bl " + row.blur + " >>"));
  form.Field("/FT /Tx /T (note) /Rect [100 500 300 530] /DA (/Helv 12 Tf 0 g)");
  Open(form);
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

}  // namespace
