// The field and state texts are written without a value tree: every byte
// must equal what the JSON library writes from the same value (its styled
// layout, sorted keys, escapes), and jq must read the same data from both.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QFile>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/export/rf_field_json.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

std::string U(const QString& text) { return text.toStdString(); }

std::string LibraryStyled(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

// The library's text after reading ours back: equal only when ours already
// has its layout, key order and escapes.
std::string Restyled(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << text;
  return LibraryStyled(value);
}

constexpr uint64_t kAll = ~0ull;

class FieldJsonTextTest : public FormEventsTestBase {
 protected:
  // Names and values with quotes, backslashes, control characters,
  // characters beyond the basic plane, empty texts, code lists and options,
  // and extra fields (two of one name, one named like a field).
  void OpenHardForm() {
    TestForm pdf(2);
    pdf.AddField(0, "q\\\"b\\\\s", "/FT /Tx /V <FEFF0022005C000900010041D83DDE00> /TU <FEFF001F007FD834DD1E>");
    pdf.AddField(0, "empty", "/FT /Tx /V () /TU ()");
    pdf.AddField(0, "coded", "/FT /Tx /V (c\\\\1) /Tabula << /DSName (D\\tS) /CodeName (n) "
                             "/CodeList [<< /Code (c\\\\1) /Title <FEFF00E9D83DDE00> >> << /Code () /Title () >>] >>");
    pdf.AddField(1, "choice", "/FT /Ch /Opt [(a) [(e\\n2) (L\\\"b)]] /V (a)");
    pdf.AddField(1, "na", "/FT /Tx /V (x)");
    pdf.AddField(1, "void", "/FT /Tx /V (y)");
    pdf.AddField(1, "\\376\\377\\000N\\000a\\000m\\000e\\330\\001\\334\\067", "/FT /Tx /V <FEFF0010>");
    OpenForm(pdf, "<< /ExtraFields [<< /Name (extra\\\\x) /AltName <FEFF0007D83DDE00> /DSName (X) /FieldType /Tx "
                  "/CodeList [<< /Code (k) /Title (t\\\") >>] >> << /Name (dup) /AltName (one) >> "
                  "<< /Name (dup) /AltName (two) >> << /Name (empty) /AltName (shadow) >>] >>");
    Field("na")->set_na(true, vl_widestring(), vl_widestring(), vl_widestring(), vl_bytestring());
    Field("void")->set_void(true, vl_widestring(), vl_widestring(), vl_widestring(), vl_bytestring());
  }
  RF_FieldValue ValueOf(pdf_formfield* field) {
    RF_FieldValue value;
    value.value = form->FormatFieldValue(field, value.kind, value.handwriting);
    return value;
  }
};

// Texts straight from a UTF-8 string, against the library's quoting of the
// same bytes: every control character, DEL, the plane boundaries, cut-off
// and malformed sequences, a NUL inside.
TEST(JsonQuotedText, MatchesTheLibrary) {
  std::vector<std::string> cases = {"", "plain", "q\"b\\s/", "\xC3\xA9", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80",
                                    "\xF4\x8F\xBF\xBF", "\xE2\x82", "\xC3", "\xED\xA0\x80", "\xC0\x80", "\x80z",
                                    "\xFF", std::string("a\0b", 3), "\x7F"};
  for (int c = 1; c < 0x20; ++c) cases.push_back(std::string(1, char(c)) + "x");
  for (const std::string& text : cases) {
    std::string ours;
    RF_AppendQuotedJson(ours, text.data(), text.size());
    EXPECT_EQ(ours + "\n", LibraryStyled(Json::Value(text))) << "bytes of size " << text.size();
  }
}

// Each field and extra field with every member: the text equals the
// library's text of the value the same description builds.
TEST_F(FieldJsonTextTest, DescriptionsMatchTheLibrary) {
  OpenHardForm();
  pdf_interform* engine = form->GetPDFInterForm();
  Json::Value expected(Json::arrayValue);
  std::vector<RF_JsonMembers> ours;
  for (int32_t i = 0; i < engine->count_fields(); ++i) {
    pdf_formfield* field = engine->get_field(i);
    const RF_FieldValue value = ValueOf(field);
    Json::Value item(Json::objectValue);
    RF_DescribeField(field, value, &RF_CodeToTitle, kAll, item);
    expected.append(item);
    ours.emplace_back();
    RF_DescribeField(field, value, &RF_CodeToTitle, kAll, ours.back());
  }
  for (int32_t i = 0; i < engine->count_extra_fields(); ++i) {
    pdf_object_dictionary* entry = engine->get_extra_field(i);
    RF_FieldValue value;
    value.value = form->GetFormattedValueByName(pdf_extra_field(entry).get_name(), value.kind, value.handwriting);
    Json::Value item(Json::objectValue);
    RF_DescribeExtraField(entry, value, kAll, item);
    expected.append(item);
    ours.emplace_back();
    RF_DescribeExtraField(entry, value, kAll, ours.back());
  }
  ASSERT_GE(expected.size(), 10u);
  EXPECT_EQ(RF_StyledJson(ours), LibraryStyled(expected));

  // Keyed by name, a later entry of a name replacing the earlier one.
  std::map<std::string, RF_JsonMembers> keyed;
  Json::Value object(Json::objectValue);
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
    const std::string name = expected[i]["name"].asString();
    object[name] = expected[i];
    keyed[name] = std::move(ours[i]);
  }
  EXPECT_EQ(RF_StyledJson(keyed), LibraryStyled(object));

  EXPECT_EQ(RF_StyledJson(std::vector<RF_JsonMembers>()), LibraryStyled(Json::Value(Json::arrayValue)));
  EXPECT_EQ(RF_StyledJson(std::map<std::string, RF_JsonMembers>()), LibraryStyled(Json::Value(Json::objectValue)));
  RF_JsonMembers lone;
  lone.SetEmptyList("list");
  lone.Set("n", int32_t(-12));
  lone.Set("b", true);
  Json::Value loneValue(Json::objectValue);
  loneValue["list"] = Json::Value(Json::arrayValue);
  loneValue["n"] = -12;
  loneValue["b"] = true;
  Json::Value loneList(Json::arrayValue);
  loneList.append(loneValue);
  EXPECT_EQ(RF_StyledJson(std::vector<RF_JsonMembers>(1, lone)), LibraryStyled(loneList));
}

// A coded list box carries both a private code list and options, each
// list written in full from its own entries whatever the other's length.
// The expected members are the styled layout worked out by hand: a field
// object at depth 1 puts its members 6 spaces in, each pair object 9, the
// pair's members 12.
struct CodedListRow {
  const char* field;
  const char* codeList;
  const char* options;
  const char* codes;
  const char* embeded;
};

const CodedListRow kCodedLists[] = {
    {"fiveCodesOneOption",
     "[<< /Code (1) /Title (Mild) >> << /Code (2) /Title (Moderate) >> << /Code (3) /Title (Severe) >> "
     "<< /Code (4) /Title (Life-threatening) >> << /Code (5) /Title (Death) >>]",
     "[[(1) (Grade 1)]]",
     R"(      "codes" : [
         {
            "code" : "1",
            "title" : "Mild"
         },
         {
            "code" : "2",
            "title" : "Moderate"
         },
         {
            "code" : "3",
            "title" : "Severe"
         },
         {
            "code" : "4",
            "title" : "Life-threatening"
         },
         {
            "code" : "5",
            "title" : "Death"
         }
      ],
)",
     R"(      "embeded_codes" : [
         {
            "code" : "1",
            "title" : "Grade 1"
         }
      ],
)"},
    {"oneCodeFiveOptions", "[<< /Code (Y) /Title (Yes) >>]", "[(a) [(b) (Bee)] (c) [(d) (Dee)] (e)]",
     R"(      "codes" : [
         {
            "code" : "Y",
            "title" : "Yes"
         }
      ],
)",
     R"(      "embeded_codes" : [
         {
            "code" : "a",
            "title" : "a"
         },
         {
            "code" : "b",
            "title" : "Bee"
         },
         {
            "code" : "c",
            "title" : "c"
         },
         {
            "code" : "d",
            "title" : "Dee"
         },
         {
            "code" : "e",
            "title" : "e"
         }
      ],
)"},
    {"equalCounts", "[<< /Code (M) /Title (Male) >> << /Code (F) /Title (Female) >>]", "[[(M) (m)] [(F) (f)]]",
     R"(      "codes" : [
         {
            "code" : "M",
            "title" : "Male"
         },
         {
            "code" : "F",
            "title" : "Female"
         }
      ],
)",
     R"(      "embeded_codes" : [
         {
            "code" : "M",
            "title" : "m"
         },
         {
            "code" : "F",
            "title" : "f"
         }
      ],
)"},
};

// The member of `key` in the described object, from its line to the line
// that closes its list.
std::string ListMember(const std::string& object, const char* key) {
  const std::string opening = std::string("      \"") + key + "\" : [";
  const size_t begin = object.find(opening);
  if (begin == std::string::npos) return "missing " + opening;
  const size_t end = object.find("\n      ]", begin);
  if (end == std::string::npos) return "unclosed " + opening;
  const size_t lineEnd = object.find('\n', end + 1);
  return object.substr(begin, (lineEnd == std::string::npos ? object.size() : lineEnd + 1) - begin);
}

TEST_F(FieldJsonTextTest, CodeListAndOptionsOfOneFieldAreBothWrittenInFull) {
  TestForm pdf(int(std::size(kCodedLists)));
  for (size_t i = 0; i < std::size(kCodedLists); ++i) {
    const CodedListRow& row = kCodedLists[i];
    pdf.AddField(int(i), row.field,
                 std::string("/FT /Ch /V () /Opt ") + row.options + " /Tabula << /CodeList " + row.codeList + " >>");
  }
  OpenForm(pdf);
  // One described object per field, in page order.
  const std::string all = U(form->GetFieldsJson());
  std::vector<std::string> objects;
  for (size_t at = all.find("\n   {"); at != std::string::npos;) {
    const size_t next = all.find("\n   {", at + 1);
    objects.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(objects.size(), std::size(kCodedLists)) << all;
  for (size_t i = 0; i < std::size(kCodedLists); ++i) {
    const CodedListRow& row = kCodedLists[i];
    SCOPED_TRACE(row.field);
    ASSERT_NE(objects[i].find(std::string("\"name\" : \"") + row.field + "\""), std::string::npos) << objects[i];
    EXPECT_EQ(ListMember(objects[i], "codes"), row.codes);
    EXPECT_EQ(ListMember(objects[i], "embeded_codes"), row.embeded);
    // The description through the value tree holds the same lists.
    Json::Value single;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(U(form->GetFieldJson(Field(row.field))), single));
    Json::Value listed;
    ASSERT_TRUE(reader.parse(objects[i].substr(0, objects[i].rfind('}') + 1), listed)) << objects[i];
    EXPECT_EQ(single["codes"], listed["codes"]);
    EXPECT_EQ(single["embeded_codes"], listed["embeded_codes"]);
  }
}

// The whole texts: the library reads them back to the same bytes, N/A and
// void come out, the later "dup" wins, and jq sees the same data in ours and
// in the library's text.
TEST_F(FieldJsonTextTest, WholeTextsMatchTheLibraryAndJq) {
  OpenHardForm();
  const std::string fields = U(form->GetFieldsJson());
  const std::string states = U(form->GetFieldStates());
  EXPECT_EQ(fields, Restyled(fields));
  EXPECT_EQ(states, Restyled(states));
  Json::Value parsed;
  Json::Reader reader;
  ASSERT_TRUE(reader.parse(states, parsed));
  EXPECT_TRUE(parsed["na"]["na"].asBool());
  EXPECT_TRUE(parsed["na"]["is_na"].asBool());
  EXPECT_TRUE(parsed["void"]["void"].asBool());
  EXPECT_EQ(parsed["dup"]["alt_name"].asString(), "two");
  EXPECT_TRUE(parsed["empty"]["ext"].asBool()) << "the extra field replaced the field";
  EXPECT_EQ(parsed["Name\xF0\x90\x90\xB7"]["value"].asString(), "\x10");

  VL_REQUIRE_TOOL("jq");
  int i = 0;
  for (const std::string& text : {fields, states}) {
    const std::string base = U(Path(QStringLiteral("text%1").arg(i++)));
    QFile ours(QString::fromStdString(base + ".ours")), library(QString::fromStdString(base + ".library"));
    ASSERT_TRUE(ours.open(QIODevice::WriteOnly) && library.open(QIODevice::WriteOnly));
    ours.write(text.data(), qint64(text.size()));
    const std::string restyled = Restyled(text);
    library.write(restyled.data(), qint64(restyled.size()));
    ours.close();
    library.close();
    EXPECT_EQ(std::system(("jq -S . '" + base + ".ours' > '" + base + ".a' && jq -S . '" + base + ".library' > '" +
                           base + ".b' && jq . '" + base + ".ours' > '" + base + ".c' && cmp -s '" + base + ".a' '" +
                           base + ".b' && cmp -s '" + base + ".a' '" + base + ".c'")
                              .c_str()),
              0)
        << text;
  }
}

}  // namespace
