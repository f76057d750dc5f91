// Field values as the form reports them: value kinds and format parameters
// by format script, review values of the latest review signature, extra
// fields by name, and code titles.
#include <gtest/gtest.h>

#include "reader/framework/form/tests/form_events_support.h"

namespace {

class InterFormFormatTest : public FormEventsTestBase {};

// One field per row, all in one document. The outputs are filled with odd values before the call,
// so the table can tell an output that was set from one that was left alone.
TEST_F(InterFormFormatTest, ValueKindsByFieldTypeAndFormatScript) {
  struct Row {
    const char* name;
    std::string body;
    const char* kind;
    const char* pattern;  // "-" when the caller's stays
    int decimals;         // -7 when the caller's stays
    const char* value;
  };
  const auto f = [](const std::string& script) { return AA(Js("F", script)); };
  // A stream as a field value comes back in base64, so the bytes "abc" read "YWJj". Its HW entry
  // is what makes the handwriting output 1 for the "combo" row.
  const std::string hwStream = "<< /HW true /Length 3 >>\nstream\nabc\nendstream";
  TestForm pdf;
  // Added before the table is built, because the row bodies need the object numbers.
  const int stream = pdf.pdf.Add(hwStream);
  const std::string look = std::to_string(pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream")) + " 0 R";
  // The script counts when it starts with the format call: a leading blank or a statement before
  // it gives plain text. Zero decimals mean integer, two mean float. A date pattern with hours is
  // a datetime, and the out-of-range index 99 falls back to "m/d". On the choice field the number
  // script is ignored.
  const Row rows[] = {
      {"n0", "/FT /Tx /V (12) " + f("AFNumber_Format(0, 0, 0, 0, \"\", false);"), "integer", "-", 0, "12"},
      {"n2", "/FT /Tx " + f("AFNumber_Format(2, 0, 0, 0, \"\", false);"), "float", "-", 2, ""},
      {"p", "/FT /Tx " + f("AFPercent_Format(2, 0);"), "percent", "-", 2, ""},
      {"dex", "/FT /Tx " + f("AFDate_FormatEx(\"yyyy-mm-dd\");"), "date", "yyyy-mm-dd", -7, ""},
      {"dext", "/FT /Tx " + f("AFDate_FormatEx(\"yyyy-mm-dd HH:MM\");"), "datetime", "yyyy-mm-dd HH:MM", -7, ""},
      {"d12", "/FT /Tx " + f("AFDate_Format(12);"), "datetime", "m/d/yy h:MM tt", -7, ""},
      {"d99", "/FT /Tx " + f("AFDate_Format(99);"), "date", "m/d", -7, ""},
      {"t7", "/FT /Tx " + f("AFTime_Format(7);"), "time", "HH:MM", -7, ""},
      {"tex", "/FT /Tx " + f("AFTime_FormatEx(\"h:MM tt\");"), "time", "h:MM tt", -7, ""},
      {"blank", "/FT /Tx " + f(" AFNumber_Format(0);"), "text", "-", -7, ""},
      {"later", "/FT /Tx " + f("var x = 1; AFNumber_Format(0);"), "text", "-", -7, ""},
      {"combo", "/FT /Ch /Ff 131072 /Opt [(a)] " + f("AFNumber_Format(0);") + "/V " + std::to_string(stream) + " 0 R",
       "text", "-", -7, "YWJj"},
      {"cb", "/FT /Btn /V /Yes /AS /Yes /AP << /N << /Yes " + look + " /Off " + look + " >> >>", "text", "-", -7, "Yes"},
      {"sig", "/FT /Sig", "signature", "-", -7, ""},
      {"file", "/FT /Tx /Ff 1048576 /V (a.txt)", "file", "-", -7, "a.txt"},
      {"plain", "/FT /Tx /V (hello)", "text", "-", -7, "hello"},
  };
  for (const Row& row : rows) pdf.AddField(0, row.name, row.body);
  OpenForm(pdf);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl_bytestring kind = vl_bytestring::construct("preset");
    int handwriting = 9;
    vl_widestring pattern = W("-");
    int decimals = -7;
    const vl_widestring value = form->FormatFieldValueEx(Field(row.name), kind, handwriting, pattern, decimals);
    EXPECT_EQ(B(kind), row.kind);
    EXPECT_EQ(U8(pattern), row.pattern);
    EXPECT_EQ(decimals, row.decimals);
    EXPECT_EQ(U8(value), row.value);
    // The 9 set above must be overwritten in either case, with 1 for the handwritten stream and 0
    // for the others.
    EXPECT_EQ(handwriting, std::string(row.name) == "combo" ? 1 : 0);
    vl_bytestring plainKind;
    int plainHandwriting = 0;
    // The shorter call has to agree on value and kind; it just leaves out the pattern and the
    // decimals.
    EXPECT_EQ(U8(form->FormatFieldValue(Field(row.name), plainKind, plainHandwriting)), row.value);
    EXPECT_EQ(B(plainKind), row.kind);
  }
  vl_bytestring kind = vl_bytestring::construct("untouched");
  int handwriting = 3;
  // With no field nothing is written: kind and handwriting keep what the caller put there, unlike
  // the calls above, which set both.
  EXPECT_TRUE(form->FormatFieldValue(nullptr, kind, handwriting).is_empty());
  EXPECT_EQ(B(kind), "untouched");
  EXPECT_EQ(handwriting, 3);
}

// A signature whose field points to another field through REVIEW supplies that field's reported
// value. Its ReviewVal is used when there is one, otherwise its Reason.
TEST_F(InterFormFormatTest, LatestReviewSignatureGivesTheValue) {
  TestForm pdf;
  const int reviewed = pdf.AddField(0, "rv", "/FT /Tx /V (own)");
  const int early = pdf.pdf.Add("<< /Type /Sig /Reason (early reason) /Tabula << /ReviewVal (early) >> >>");
  const int late = pdf.pdf.Add("<< /Type /Sig /Reason (late reason) >>");
  const std::string review = "/Tabula << /REVIEW " + std::to_string(reviewed) + " 0 R >> ";
  const int sigLate = pdf.AddField(0, "s2", "/FT /Sig /V " + std::to_string(late) + " 0 R " + review);
  const int sigEarly = pdf.AddField(0, "s1", "/FT /Sig /V " + std::to_string(early) + " 0 R " + review);
  // Uses the same signature dictionary as "s1" but has no REVIEW entry, so it must be passed over
  // although it is in the list.
  const int other = pdf.AddField(0, "s3", "/FT /Sig /V " + std::to_string(early) + " 0 R");
  OpenForm(pdf);
  FakeSignatureModule* signatures = InstallSignatureModule();
  pdf_document* doc = document->GetPDFDocument();
  FakeSignatureEntry a(pdf_object::get_dict(doc->get_indirect_object(uint32_t(sigLate))));
  FakeSignatureEntry b(pdf_object::get_dict(doc->get_indirect_object(uint32_t(sigEarly))));
  FakeSignatureEntry c(pdf_object::get_dict(doc->get_indirect_object(uint32_t(other))));
  ASSERT_NE(a.dict, nullptr);

  vl_bytestring kind;
  int handwriting = 5;
  // No list: the field's own value.
  EXPECT_EQ(U8(form->FormatFieldValue(Field("rv"), kind, handwriting)), "own");
  signatures->lists[document] = {&b, &c, &a};
  // The result is the signature dictionary, the value of "s2", and not the dictionary of the field
  // that holds it.
  EXPECT_EQ(RF_GetLatestReviewSignature(document, Field("rv")),
            pdf_object::get_dict(doc->get_indirect_object(uint32_t(late))));
  handwriting = 5;
  // The late signature has no ReviewVal, so its reason is reported in place of the field's own
  // text "own".
  EXPECT_EQ(U8(form->FormatFieldValue(Field("rv"), kind, handwriting)), "late reason");
  EXPECT_EQ(handwriting, 0);
  // Only the earlier one: its review value.
  signatures->lists[document] = {&c, &b};
  // Here both texts exist, and "early" wins over "early reason".
  EXPECT_EQ(U8(form->FormatFieldValue(Field("rv"), kind, handwriting)), "early");
  // No signature's REVIEW entry points to "s1", so there is nothing to find for it.
  EXPECT_EQ(RF_GetLatestReviewSignature(document, Field("s1")), nullptr);
}

TEST_F(InterFormFormatTest, ExtraFieldsByNameAndCodeTitles) {
  TestForm pdf;
  pdf.AddField(0, "coded", "/FT /Tx /V (2) /Tabula << /CodeList [<< /Code (1) /Title (One) >> << /Code (2) /Title (Two) >>] >>");
  // md5("x.y") from md5sum.
  OpenForm(pdf,
           "<< /FieldStates << /b2d4cd2858ff3eb9db58bdbdaa906e21 << /Name (x.y) /Value (77) /HW true >> >> "
           "/ExtraFields [<< /Name (other) /FieldType (date) >> << /Name (x.y) /FieldType (integer) >>] >>");
  vl_bytestring kind = vl_bytestring::construct("preset");
  int handwriting = 0;
  // The form has no field "x.y". Its value and handwriting mark come from the state entry filed
  // under the hash of the name, its kind from the matching entry in ExtraFields; "other" stands
  // first there to show that the name decides.
  EXPECT_EQ(U8(form->GetFormattedValueByName(W("x.y"), kind, handwriting)), "77");
  EXPECT_EQ(B(kind), "integer");
  EXPECT_EQ(handwriting, 1);
  kind = vl_bytestring::construct("preset");
  handwriting = 4;
  // A name found nowhere gives an empty text and leaves both outputs as they were.
  EXPECT_TRUE(form->GetFormattedValueByName(W("ghost"), kind, handwriting).is_empty());
  EXPECT_EQ(B(kind), "preset");
  EXPECT_EQ(handwriting, 4);
  // A field by its name; the empty name is the form's first field.
  EXPECT_EQ(U8(form->GetFormattedValueByName(W("coded"), kind, handwriting)), "2");
  EXPECT_EQ(U8(form->GetFormattedValueOfName(vl_widestring(), handwriting)), "2");

  EXPECT_EQ(U8(RF_CodeToTitle(Field("coded"), W("2"))), "Two");
  EXPECT_EQ(U8(RF_CodeToTitle(Field("coded"), W("1"))), "One");
  // A code without an entry, or a missing field, gives the code itself back, so there is a text to
  // show in either case.
  EXPECT_EQ(U8(RF_CodeToTitle(Field("coded"), W("3"))), "3");
  EXPECT_EQ(U8(RF_CodeToTitle(nullptr, W("3"))), "3");
}

}  // namespace
