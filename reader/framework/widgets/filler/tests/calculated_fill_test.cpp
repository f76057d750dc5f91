// A calculated form as ordinary producers write it (document-level helper
// functions, totals, an average and a body-mass index with number formats,
// no host script library), filled by typing into its fields through the
// filler, saved and read back.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

constexpr uint32_t kReturn = 0x01000004;

// Empty fields are skipped in both the sum and the count. Number() keeps the + an addition if a
// value arrives as text. The negated tests in bodyMassIndex also catch NaN, so a missing height
// gives '' and not a division by zero.
const char kHelpers[] =
    "function sumOf(names) { var s = 0; for (var i = 0; i < names.length; i++) {"
    " var v = getField(names[i]).value; if (v !== '') s += Number(v); } return s; }"
    " function filled(names) { var n = 0; for (var i = 0; i < names.length; i++)"
    " if (getField(names[i]).value !== '') n++; return n; }"
    " function bodyMassIndex(kg, cm) { if (!(kg > 0) || !(cm > 0)) return ''; var m = cm / 100;"
    " return kg / (m * m); }";

class CalculatedFillTest : public TextFormTest {
 protected:
  void SetUp() override {
    TextFormTest::SetUp();
    TextForm form;
    form.Text("v1", "50 700 150 720", "");
    form.Text("v2", "200 700 300 720", "");
    form.Text("weight", "50 650 150 670", "");
    form.Text("height", "200 650 300 670", "");
    // Shared by the total and the average, so both work on the same fields.
    const std::string visits = "['v1', 'v2']";
    // No format action here: the total shows and stores the plain number, "7.5" and not "7.50".
    form.Text("total", "50 600 150 620", "/AA << /C " + JS("event.value = sumOf(" + visits + ");") + " >>");
    // With no visit filled n is 0, and the script gives '' rather than 0 / 0. The first argument
    // of AFNumber_Format is the number of decimals.
    form.Text("average", "200 600 300 620",
              "/AA << /C " + JS("var n = filled(" + visits + "); event.value = n ? sumOf(" + visits + ") / n : '';") +
                  " /F " + JS("AFNumber_Format(2, 0, 0, 0, '', true);") + " >>");
    form.Text("bmi", "350 600 450 620",
              "/AA << /C " +
                  JS("event.value = bodyMassIndex(Number(getField('weight').value), "
                     "Number(getField('height').value));") +
                  " /F " + JS("AFNumber_Format(1, 0, 0, 0, '', true);") + " >>");
    // The helper action is added first because the name tree refers to it by the object number
    // returned here.
    const int helpers = form.pdf.Add(JS(kHelpers));
    const int names = form.pdf.Add("<< /Names [(helpers) " + std::to_string(helpers) + " 0 R] >>");
    form.catalogEntries = "/Names << /JavaScript " + std::to_string(names) + " 0 R >>";
    OpenText(form);
    reader->autoSave = 0;
    // As the page canvas does once the document shows.
    document->RunDocumentScripts();
  }
  // Typed into the empty field and committed with Return.
  void Enter(const char* name, const char16_t* text) {
    // Names the field in each failure below, as all calls share these lines. A failed ASSERT
    // leaves just this helper; the test itself goes on.
    SCOPED_TRACE(name);
    CRF_Widget* widget = Widget(name);
    ASSERT_NE(widget, nullptr);
    Focus(widget);
    TypeText(widget, text);
    // Typing alone stays in the edit window; Return commits the value, and the calculated fields
    // are checked after that.
    EXPECT_TRUE(Filler()->OnChar(widget, kReturn, 0));
  }
  // What the widget shows: the stored value through the field's format.
  QString Shown(const char* name) {
    CRF_InterForm* form = document->GetInterForm(0);
    pdf_formfield* field = form ? form->GetPDFInterForm()->get_field(0, W(name)) : nullptr;
    // A text of its own, since "" is an expected result for the body-mass index and a missing
    // field must not pass for it.
    if (!field) return QStringLiteral("(no field)");
    vl_widestring text;
    bool formatted = false;
    form->OnFormat(field, text, formatted);
    return Q(text);
  }
};

TEST_F(CalculatedFillTest, TypedValuesAreTotalledAveragedAndFormatted) {
  // v2 is still empty, so the average divides by one filled field: 3 / 1, shown as "3.00".
  Enter("v1", u"3");
  EXPECT_EQ(Value("total"), "3");
  EXPECT_EQ(Shown("average"), "3.00");
  Enter("v2", u"4.5");
  // By hand: 3 + 4.5 = 7.5; 7.5 / 2 = 3.75.
  EXPECT_EQ(Value("total"), "7.5");
  EXPECT_EQ(Shown("average"), "3.75");
  Enter("weight", u"72");
  // The height is empty: Number('') is 0, which fails the > 0 test, so the result is '' and not a
  // number.
  EXPECT_EQ(Shown("bmi"), "");
  Enter("height", u"178");
  // 72 / 1.78² = 72 / 3.1684 = 22.72, shown with one decimal.
  EXPECT_EQ(Shown("bmi"), "22.7");
  // A helper unknown to a calculation would be reported here, even if the values happened to
  // match.
  EXPECT_EQ(Events(QStringLiteral("javascriptError")), QStringList());

  // The checks that need qpdf come last, so those above run without it.
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("calculated-saved.pdf"));
  EXPECT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  // Looks through all objects for the dictionary with this /T. qpdf's JSON puts "u:" before text
  // strings, hence the prefix on names and values. Objects without a "value" dictionary give an
  // empty one and don't match.
  const auto valueOf = [&](const char* name) {
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
      if (dict.value(QStringLiteral("/T")).toString() == QStringLiteral("u:") + name)
        return dict.value(QStringLiteral("/V")).toString();
    }
    return QStringLiteral("(no field)");
  };
  // One typed and one calculated field: both must reach the file with their plain values.
  EXPECT_EQ(valueOf("v2"), "u:4.5");
  EXPECT_EQ(valueOf("total"), "u:7.5");
}

}  // namespace
