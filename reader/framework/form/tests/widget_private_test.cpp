// The widget's private field settings ("Tabula" of the field dictionary) and
// the field keys "PMD" and "Lock".
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/tests/widget_test_support.h"

namespace {

// Checks how widget setters and getters map to keys in the field dictionary and in its private
// "Tabula" dictionary. SetUp opens one form whose fields come in near-identical pairs, so that a
// differing answer points to one key, flag or spelling. The tests write through the widget and
// read the raw dictionary back, since a getter alone could hide a missing or wrongly spelled
// entry. The field "bare" starts without a private dictionary and shows which setters create one.
vl_widestring W(const char* text) { return vl_widestring::from_utf8(text); }

class WidgetPrivateTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // 1048576 is 0x100000, the file-select flag. The field "plain" carries the same "FI" without
    // the flag and must not count as a picture field.
    form.AddField(0, "pic", "/FT /Tx /Ff 1048576 /Tabula << /FI (Picture) /ASPECT (Height) >>");
    form.AddField(0, "lower", "/FT /Tx /Ff 1048576 /Tabula << /FI (picture) /ASPECT (height) >>");
    form.AddField(0, "data", "/FT /Tx /Ff 1048576 /Tabula << /FI (Data) /FNS (a;b) /TAB (next) /DSName (T/I) >>");
    form.AddField(0, "plain", "/FT /Tx /Tabula << /FI (Picture) /PMD 1 >>");
    form.AddField(0, "hw", "/FT /Tx /PMD null /Lock << /Type /SigFieldLock >> /Tabula << /HW true >>");
    form.AddField(0, "_tabula_params_", "/FT /Tx");
    form.AddField(0, "bare", "/FT /Tx");
    Open(form, "private.pdf");
  }
  // Null while the field has no private dictionary. Setters can create one, so the tests call this
  // again after each change instead of keeping the pointer.
  static pdf_object_dictionary* Private(CRF_Widget* widget) {
    return widget->GetFormControl()->get_field()->get_private_dict();
  }
  // Reads the stored bytes without text decoding, which is what the exact key values are compared
  // with.
  static std::string Bytes(CRF_Widget* widget, const char* key) {
    return pdf_object_dictionary::get_string(Private(widget), key).c_str();
  }
};

TEST_F(WidgetPrivateTest, FileKindAndAspectAreExactBytes) {
  struct Case {
    const char* name;
    bool picture;
    bool data;
    int aspect;
  };
  // "pic" and "lower" differ only in letter case, so the second row proves the comparison is
  // exact. The "data" row gives aspect 0 because it has no "ASPECT" entry.
  const Case cases[] = {
      {"pic", true, false, 3},
      {"lower", false, false, 0},  // case-sensitive
      {"data", false, true, 0},
      {"plain", false, false, 0},  // not a file-select field
      {"bare", false, false, 0},
  };
  for (const Case& c : cases) {
    CRF_Widget* widget = Widget(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->IsPictureField(), c.picture) << c.name;
    EXPECT_EQ(widget->IsDataField(), c.data) << c.name;
    EXPECT_EQ(widget->GetImageAspect(), c.aspect) << c.name;
  }

  CRF_Widget* bare = Widget("bare");
  // Kind 2 writes "Data" and 1 writes "Picture"; another number such as 7 removes the key. The
  // setter does not ask for the file-select flag, which this field lacks.
  bare->SetFileSelectKind(2);
  EXPECT_EQ(Bytes(bare, "FI"), "Data");
  bare->SetFileSelectKind(1);
  EXPECT_EQ(Bytes(bare, "FI"), "Picture");
  bare->SetFileSelectKind(7);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(Private(bare), "FI"));

  // Parallel to the numbers below. The values 5 and -1 are outside the range and are stored as
  // "Fit", just like 0.
  const char* written[] = {"Fit", "Actual", "Scale", "Height", "Width", "Fit", "Fit"};
  const int aspects[] = {0, 1, 2, 3, 4, 5, -1};
  for (int i = 0; i < 7; ++i) {
    bare->SetImageAspect(aspects[i]);
    EXPECT_EQ(Bytes(bare, "ASPECT"), written[i]) << aspects[i];
    // Only 1 to 4 survive the round trip: 3 is stored as "Height" and read as 3, while 5 is stored
    // as "Fit" and read as 0.
    EXPECT_EQ(bare->GetImageAspect(), aspects[i] >= 1 && aspects[i] <= 4 ? aspects[i] : 0) << aspects[i];
  }
}

TEST_F(WidgetPrivateTest, TextSettersRemoveOnEmptyExceptFns) {
  CRF_Widget* data = Widget("data");
  EXPECT_EQ(data->GetFNS(), W("a;b"));
  EXPECT_EQ(data->GetTabTarget(), W("next"));
  EXPECT_EQ(data->GetDSName(), W("T/I"));

  data->SetFNS(W(""));
  // The key has to exist with empty text. Checking the text alone would not tell an empty entry
  // from a missing one.
  ASSERT_TRUE(pdf_object_dictionary::key_exist(Private(data), "FNS"));
  EXPECT_EQ(Bytes(data, "FNS"), "");
  // The two escaped bytes are one accented letter in UTF-8, so this also covers text outside
  // ASCII.
  data->SetFNS(W("x;\xC3\xA9"));
  EXPECT_EQ(data->GetFNS(), W("x;\xC3\xA9"));

  data->SetDS(W("payload"));
  data->SetCodeName(W("sex"));
  EXPECT_EQ(pdf_private_dict::get_text(Private(data), "DS"), W("payload"));
  EXPECT_EQ(pdf_private_dict::get_text(Private(data), "CodeName"), W("sex"));
  // The four setters get a value first or find one from the file, so the missing keys afterwards
  // prove removal.
  data->SetTabTarget(W(""));
  data->SetDSName(W(""));
  data->SetDS(W(""));
  data->SetCodeName(W(""));
  for (const char* key : {"TAB", "DSName", "DS", "CodeName"})
    EXPECT_FALSE(pdf_object_dictionary::key_exist(Private(data), key)) << key;

  // Removing from a field without a private dictionary creates none; FNS does.
  CRF_Widget* bare = Widget("bare");
  bare->SetTabTarget(W(""));
  bare->SetDSName(W(""));
  bare->SetHandwritingField(false);
  EXPECT_EQ(Private(bare), nullptr);
  bare->SetFNS(W(""));
  ASSERT_NE(Private(bare), nullptr);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(Private(bare), "FNS"));
}

TEST_F(WidgetPrivateTest, CodeListNeedsListsOfOneLength) {
  CRF_Widget* widget = Widget("bare");
  pdf_text_list codes;
  pdf_text_list titles;
  for (const char* code : {"1", "2", "3"}) (void)codes.add(W(code));
  for (const char* title : {"one", "two", "three"}) (void)titles.add(W(title));
  widget->SetCodeList(codes, titles);
  pdf_object_array* list = pdf_object_dictionary::get_array(Private(widget), "CodeList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(pdf_object_array::get_count(list), 3);
  // Index 2 is the last pair, code "3" with title "three"; it shows that both lists were walked in
  // step to the end.
  EXPECT_EQ(pdf_private_dict::get_text(pdf_object_array::get_dict(list, 2), "Title"), W("three"));

  pdf_text_list two;
  (void)two.add(W("one"));
  (void)two.add(W("two"));
  // Three codes against two titles cannot be paired. The call does not keep the list written
  // before, it removes it.
  widget->SetCodeList(codes, two);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(Private(widget), "CodeList"));
}

TEST_F(WidgetPrivateTest, HandwritingPmdAndParams) {
  CRF_Widget* hw = Widget("hw");
  pdf_formfield* field = hw->GetFormControl()->get_field();
  EXPECT_TRUE(field->is_handwriting_field());
  EXPECT_TRUE(hw->HasPMD());  // present whatever its value
  EXPECT_FALSE(Widget("plain")->HasPMD());  // only the field's own key counts

  // Switching handwriting off touches two dictionaries: "HW" goes from the private one and "Lock"
  // from the field's own.
  hw->SetHandwritingField(false);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(Private(hw), "HW"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(field->get_field_dict(), "Lock"));
  hw->SetHandwritingField(true);
  EXPECT_TRUE(field->is_handwriting_field());

  // Both fields have the same entries and differ in name alone, so the name decides.
  EXPECT_TRUE(Widget("_tabula_params_")->IsParamsField());
  EXPECT_FALSE(Widget("bare")->IsParamsField());
}

}  // namespace
