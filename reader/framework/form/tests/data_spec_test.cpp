// Loading the data specification JSON in both layouts, its value rules and
// hostile input.
#include <gtest/gtest.h>

#include <string>

#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/tests/reader_fakes.h"

namespace {

// Feeds JSON text to the data specification loader and checks the fields, scripts and tables it
// leaves behind. One sample in the current layout is the starting point of each test; later loads
// into the same object then show what a second document merges, replaces, clears or leaves alone.
// Small helpers convert between plain literals and engine strings, and the fixture has to set up
// the engine before any such string is made.
vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}
bool Load(CRF_DataSpec& spec, const std::string& json) {
  return spec.LoadJson(QByteArray(json.data(), int(json.size())));
}

// Engine strings need the engine set up.
class DataSpecTest : public ReaderTestBase {};

// Valid entries are mixed with ones the loader must drop or reset: wrong JSON types, empty names,
// an empty item code and a repeated script name. The table list belongs to the older layout and
// must be ignored beside "data_check_list".
const char* kCurrent = R"({
  "data_check_list": [
    {"name": "AE/AETERM", "cn_name": "Term", "type": "text", "min": "1", "max": 9, "include_min": true,
     "include_max": 1, "allow_empty": 2, "length": "20",
     "code_list": [{"item_code": "Y", "item_title": "Yes"}, {"item_code": "", "item_title": "Lost"},
                   {"item_code": "N", "item_title": "No"}, 7]},
    {"name": "", "type": "skipped"}, "not an object",
    {"name": "VS/HEIGHT", "type": "float"}
  ],
  "data_spec_table_list": [{"name": "T", "data_specs": [{"name": "FROM_TABLE"}]}],
  "logical_script_list": [
    {"name": "AE/AETERM", "calc_script": "first();", "forbidden": 1},
    {"name": "AE/AETERM", "calc_script": "later();", "valid_script": "v();"},
    {"name": "", "calc_script": "nameless();"}
  ],
  "initialize_script": {"script": "init();"},
  "logical_control": {"script": "control();"},
  "logical_verify_list": [{"dvp_no": "D1", "script": "a();"}, {"dvp_no": 2, "script": "b();"},
                          {"dvp_no": "D3", "script": ""}]
})";

TEST_F(DataSpecTest, CurrentLayoutAndValueRules) {
  CRF_DataSpec spec;
  ASSERT_TRUE(Load(spec, kCurrent));
  // Four entries go in; the one with an empty name and the bare string are dropped, which leaves
  // two.
  EXPECT_EQ(spec.fields.size(), 2u);
  EXPECT_EQ(spec.FindField(W("FROM_TABLE")), nullptr);  // older layout ignored
  const CRF_DataSpecField* term = spec.FindField(W("AE/AETERM"));
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(U8(term->displayName), "Term");
  EXPECT_EQ(U8(term->minimum), "1");
  EXPECT_EQ(U8(term->maximum), "");  // a number is no text
  EXPECT_EQ(term->includeMin, 0);    // a boolean is no flag
  EXPECT_EQ(term->includeMax, 1);
  // The sample has 2 here, so a nonzero number is stored as 1.
  EXPECT_EQ(term->allowEmpty, 1);
  EXPECT_EQ(U8(term->length), "");  // not read from "data_check_list"
  EXPECT_TRUE(term->sourceJson.isEmpty());
  // Of the four list items the one with an empty code and the bare 7 are dropped. The title goes
  // with its code, so "No" moves up to index 1 beside "N" and "Lost" is gone.
  ASSERT_EQ(term->codes.size(), 2u);
  ASSERT_EQ(term->titles.size(), 2u);
  EXPECT_EQ(U8(term->codes[1]), "N");
  EXPECT_EQ(U8(term->titles[1]), "No");

  const CRF_DataSpecScript* script = spec.FindScript(W("AE/AETERM"));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(U8(script->calcScript), "later();");
  // The later script of the same name replaces the earlier one whole: the first had "forbidden" 1,
  // the second doesn't name it, so it is back to 0.
  EXPECT_EQ(script->forbidden, 0);
  EXPECT_EQ(spec.scripts.size(), 1u);
  EXPECT_EQ(U8(spec.initializeScript), "init();");
  EXPECT_EQ(U8(spec.logicalControlScript), "control();");
  ASSERT_EQ(spec.logicalVerifyList.size(), 2);
  EXPECT_EQ(spec.logicalVerifyList[0].value("dvp_no").toString(), "D1");
  // The number 2 is no text, so it reads as empty, yet the entry stays because it has a script.
  // "D3" has an empty script and is dropped, hence two entries out of three.
  EXPECT_EQ(spec.logicalVerifyList[1].value("dvp_no").toString(), "");
  EXPECT_EQ(spec.logicalVerifyList[1].value("script").toString(), "b();");

  EXPECT_TRUE(spec.SetScriptForbidden(W("AE/AETERM"), true));
  EXPECT_EQ(spec.FindScript(W("AE/AETERM"))->forbidden, 1);
  // An unknown name is refused.
  EXPECT_FALSE(spec.SetScriptForbidden(W("nobody"), true));
}

// Fields merge by name, while the scripts are replaced as a set, even those the second document
// doesn't mention.
TEST_F(DataSpecTest, SecondCurrentImportMergesFieldsAndReplacesScripts) {
  CRF_DataSpec spec;
  ASSERT_TRUE(Load(spec, kCurrent));
  ASSERT_TRUE(Load(spec, R"({"data_check_list": [{"name": "AE/AETERM", "type": "date",
      "code_list": [{"item_code": "Z", "item_title": "Zed"}]}],
      "logical_script_list": [{"name": "OTHER", "blur_script": "b();"}],
      "logical_control": {"script": "c2();"}})"));
  EXPECT_NE(spec.FindField(W("VS/HEIGHT")), nullptr);  // not named: kept
  const CRF_DataSpecField* term = spec.FindField(W("AE/AETERM"));
  EXPECT_EQ(U8(term->type), "date");
  // A field named again gets a new code list: "Y" and "N" are gone and only "Z" remains.
  ASSERT_EQ(term->codes.size(), 1u);
  EXPECT_EQ(U8(term->codes[0]), "Z");
  EXPECT_EQ(spec.FindScript(W("AE/AETERM")), nullptr);
  EXPECT_NE(spec.FindScript(W("OTHER")), nullptr);
  // The second document has no "initialize_script", and that empties the earlier one.
  EXPECT_TRUE(spec.initializeScript.is_empty());
  EXPECT_EQ(U8(spec.logicalControlScript), "c2();");
  EXPECT_TRUE(spec.logicalVerifyList.isEmpty());
}

// The current sample is loaded first so that there are fields to clear and document scripts to
// keep.
TEST_F(DataSpecTest, OlderLayoutClearsFieldsAndTablesAndIgnoresDocumentScripts) {
  CRF_DataSpec spec;
  ASSERT_TRUE(Load(spec, kCurrent));
  ASSERT_TRUE(Load(spec, R"({
    "data_spec_table_list": [
      {"name": "VS", "cn_name": "Vitals", "data_specs": [
        {"name": "VS/WEIGHT", "field_name": "WEIGHT", "length": "8", "default": "0",
         "code_list": [{"item_code": "1", "item_title": "one"}]},
        {"name": "VS/WEIGHT", "code_list": [{"item_code": "2", "item_title": "two"}]}]},
      {"name": "VS", "cn_name": "Again", "data_specs": []}],
    "initialize_script": {"script": "ignored();"},
    "ext_fields": {"extra": {"name": "EX/ONE", "table_name": "EX", "length": "3"}, "": {"name": "EX/NO"}}
  })"));
  EXPECT_EQ(spec.FindField(W("AE/AETERM")), nullptr);
  EXPECT_EQ(U8(spec.initializeScript), "init();");  // not replaced by this layout
  ASSERT_EQ(spec.tableNames.size(), 1u);
  // Two tables are called "VS"; they count as one, and the first title stays.
  EXPECT_EQ(U8(spec.tableTitles[CRF_DataSpec::KeyOf(W("VS"))]), "Vitals");
  // Both entries for "VS/WEIGHT" end up as one field, listed once in its table.
  EXPECT_EQ(spec.tableFields[CRF_DataSpec::KeyOf(W("VS"))].size(), 1u);
  const CRF_DataSpecField* weight = spec.FindField(W("VS/WEIGHT"));
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(U8(weight->tableName), "VS");
  EXPECT_TRUE(weight->fieldName.is_empty());  // the second entry rewrote the keys
  // One code from each entry makes two, unlike the current layout, where a second import replaces
  // the list.
  EXPECT_EQ(weight->codes.size(), 2u);      // but added its codes after the first's
  // The source is the object re-serialised indented.
  EXPECT_EQ(std::string(weight->sourceJson.constData()),
            "{\n\t\"code_list\" : \n\t[\n\t\t{\n\t\t\t\"item_code\" : \"2\",\n\t\t\t\"item_title\" : \"two\"\n"
            "\t\t}\n\t],\n\t\"name\" : \"VS/WEIGHT\"\n}");
  ASSERT_EQ(spec.extFields.size(), 1u);
  const CRF_DataSpecField* extra = spec.extFields[CRF_DataSpec::KeyOf(W("extra"))];
  // The same object is reached by its extra key and by its field name, not a copy.
  EXPECT_EQ(extra, spec.FindField(W("EX/ONE")));
  EXPECT_EQ(U8(extra->length), "3");
  // Its entry has an empty key, which drops the field as well.
  EXPECT_EQ(spec.FindField(W("EX/NO")), nullptr);
}

TEST_F(DataSpecTest, HostileTextFailsAndKeepsEarlierData) {
  CRF_DataSpec spec;
  ASSERT_TRUE(Load(spec, kCurrent));
  // Nesting this deep could exhaust the stack of a recursive parser. The second form puts it under
  // a known key, so that the root is an object and the depth is the only thing wrong.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepObject = "{\"data_check_list\": " + deep + "}";
  // "[]", "null" and "42" are valid JSON, but their root isn't an object, and that alone must
  // fail.
  const std::string cases[] = {"", "[]", "[{\"data_check_list\": []}]", "null", "42", "{\"a\": ", "not json",
                               deep, deepObject};
  for (const std::string& text : cases) {
    // Only the first 40 characters are shown, as the deep cases are 200000 characters or longer.
    EXPECT_FALSE(Load(spec, text)) << text.substr(0, 40);
    // All cases run on the same object, so data lost in one round would show up at once or in a
    // later one.
    EXPECT_EQ(spec.fields.size(), 2u);
    EXPECT_NE(spec.FindScript(W("AE/AETERM")), nullptr);
    EXPECT_EQ(U8(spec.initializeScript), "init();");
  }
  spec.Clear();
  EXPECT_TRUE(spec.fields.empty());
  EXPECT_TRUE(spec.scripts.empty());
  EXPECT_TRUE(spec.logicalVerifyList.isEmpty());
  EXPECT_TRUE(spec.initializeScript.is_empty());
}

}  // namespace
