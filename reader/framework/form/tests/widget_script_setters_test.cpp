// The widget's script setters: field entries, the calculation order kept
// when a calculate script is emptied, every widget for mouse up, and the
// calculation the designer parses through the form's lookup.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/tests/widget_test_support.h"

namespace {

// Opens small forms and checks what the widget's script setters leave in the field, in the
// calculation order and in sibling widgets. Scripts are set through a widget and read back through
// the form or the field, so a setter that updated only the widget would fail. The first test also
// replaces the open document halfway, after which the earlier pointers no longer describe the
// current form. The second uses one button field with two widgets.
vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }
// Passes the length explicitly, so the result does not depend on a terminating zero.
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}

// Has no SetUp of its own: each test writes the form it needs and opens it itself.
class WidgetScriptSettersTest : public WidgetTestBase {};

TEST_F(WidgetScriptSettersTest, FieldEntriesAndCalculationOrder) {
  TestForm pdf;
  pdf.AddField(0, "noaa", "/FT /Tx");
  pdf.AddField(0, "withaa", "/FT /Tx /AA << /K << /S /JavaScript /JS (k();) >> >>");
  Open(pdf);
  CRF_Widget* noaa = Widget("noaa");
  CRF_Widget* withaa = Widget("withaa");
  ASSERT_NE(noaa, nullptr);
  ASSERT_NE(withaa, nullptr);
  pdf_formfield* noaaField = noaa->GetFormControl()->get_field();
  pdf_formfield* withaaField = withaa->GetFormControl()->get_field();
  pdf_interform* engine = document->GetInterForm()->GetEngineForm();

  noaa->SetFormatScript(W("AFDate_FormatEx(\"yyyy-mm-dd\");"));
  // The pattern is not stored separately; it is taken from the format script that was just set.
  EXPECT_EQ(U8(noaa->GetFormatPattern()), "yyyy-mm-dd");
  noaa->SetValidateScript(W("v();"));
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(noaaField, pdf_aaction::validate)), "v();");
  withaa->SetKeystrokeScript(vl_widestring());
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(withaaField, pdf_aaction::key_stroke)), "");

  // Empty calculate script: a field with "AA" joins the order, one without stays out.
  withaa->SetCalculateScript(vl_widestring());
  // 0 is the first place in the order. The field joins although its new script is empty, because
  // it already had an "AA" entry.
  EXPECT_EQ(engine->find_field_in_calc_order(withaaField), 0);
  TestForm bare;
  bare.AddField(0, "bare", "/FT /Tx");
  // From here "document" is the second file. "engine" belongs to the first one, which is why the
  // order is fetched anew below.
  Open(bare, "bare.pdf");
  CRF_Widget* bareWidget = Widget("bare");
  bareWidget->SetCalculateScript(vl_widestring());
  // A negative result means the field is not in the order.
  EXPECT_LT(document->GetInterForm()->GetEngineForm()->find_field_in_calc_order(
                bareWidget->GetFormControl()->get_field()), 0);
  EXPECT_EQ(bareWidget->GetFormControl()->get_field()->get_additional_action(), nullptr);

  // The designer's parse goes through the form's lookup: the data
  // specification's calculate script counts.
  bareWidget->SetCalculateScript(W("AFSimple_Calculate(\"SUM\", [\"x\"]);"));
  // The field's own script sums "x", while this one averages "p" and "q". The expected 3 with two
  // operands can therefore only come from the data specification; the field's script would give 1
  // and "x".
  ASSERT_TRUE(reader->dataSpec->LoadJson(QByteArray(R"({"data_check_list": [], "logical_script_list": [
      {"name": "bare", "calc_script": "AFSimple_Calculate(\"AVG\", [\"p\", \"q\"]);"}]})")));
  bareWidget->ParseSimpleCalculation();
  EXPECT_EQ(bareWidget->simpleCalcOperation, 3);
  EXPECT_EQ(bareWidget->simpleCalcOperands, (QStringList{"p", "q"}));
}

TEST_F(WidgetScriptSettersTest, ClickAndBlurReachEveryWidget) {
  TestForm pdf;
  // Parent and kids refer to each other by number, so the parent's number is reserved first and
  // its content is set once both kids exist.
  const int parent = pdf.pdf.Reserve();
  const std::string parentRef = " /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10]";
  const int k1 = pdf.AddAnnot(0, "/Subtype /Widget" + parentRef, false);
  const int k2 = pdf.AddAnnot(0, "/Subtype /Widget" + parentRef + " /AA << /U << /S /JavaScript /JS (u2();) >> >>",
                              false);
  pdf.pdf.Set(parent, "<< /T (pair) /FT /Btn /Ff 65536 /Kids [" + std::to_string(k1) + " 0 R " +
                          std::to_string(k2) + " 0 R] >>");
  // Only the parent is listed as a field of the form; the two widgets are reached through its
  // "Kids".
  pdf.fields.push_back(parent);
  Open(pdf);
  pdf_formfield* field = document->GetInterForm()->GetEngineForm()->get_field(0, W("pair"));
  ASSERT_NE(field, nullptr);
  CRF_Widget* first = document->GetInterForm()->GetWidget(field->get_control(0));
  ASSERT_NE(first, nullptr);
  CRF_InterForm* form = document->GetInterForm();
  // The first widget has neither "A" nor "AA": the second is still cleared.
  first->SetClickScript(vl_widestring());
  EXPECT_EQ(U8(form->GetControlScript(field->get_control(1), pdf_aaction::button_up)), "");
  // Set once and through one widget; the loop then finds the same script on both controls.
  first->SetBlurScript(W("b();"));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(U8(form->GetControlScript(field->get_control(i), pdf_aaction::lose_focus)), "b();") << i;
}

}  // namespace
