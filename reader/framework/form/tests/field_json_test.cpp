// Field descriptions, field states and export records: member sets by text
// and field kind, listing order, the reader's marks, and texts that jq
// reads as valid, sorted JSON.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "reader/framework/rf_reader.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// QString gives UTF-8 here, so expected texts can be written as plain literals and failures print
// readably.
std::string U(const QString& text) { return text.toStdString(); }

// A parse failure is reported with the offending text but does not stop the test; the caller goes
// on with whatever value came out.
Json::Value Parse(const QString& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text.toStdString(), value)) << text.toStdString();
  return value;
}

// The names come back sorted whatever their order in the text, so a comparison tests only which
// members exist. Byte order has to be checked on the raw text.
std::vector<std::string> Keys(const Json::Value& object) {
  std::vector<std::string> keys = object.getMemberNames();
  return keys;  // the library hands them sorted
}

// MD5 of a full name: the key of its "FieldStates" entry.
std::string StateKey(const std::string& name) {
  // The hash becomes 32 lower-case hex digits, which can follow the "/" of a PDF name without any
  // escaping, whatever characters the field name holds.
  return QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Md5).toHex().toStdString();
}

// Several tests share the form built here, so changing one of its fields can shift expected member
// sets, listing order and states at once.
class FieldJsonTest : public FormEventsTestBase {
 protected:
  void OpenFixture() {
    TestForm pdf(2);
    // Two codes equal the value "plain", so the display value shows which title wins. The bare 7
    // is not a dictionary and tests what a malformed code entry turns into.
    pdf.AddField(0, "text", "/FT /Tx /V (plain) /TU (Alternate) /Tabula << /DSName (DS.one) /CodeName (cn) "
                            "/CodeList [<< /Code (plain) /Title (First) >> << /Code (plain) /Title (Second) >> 7] >>");
    // 65536 is bit 17 of "Ff", the push-button flag. Such a button can be looked up by name but is
    // kept out of the lists and the states.
    pdf.AddField(0, "push", "/FT /Btn /Ff 65536");
    // Not a field type that PDF defines, so it must stay out of the field and export lists.
    pdf.AddField(0, "odd", "/FT /Zz");
    pdf.AddField(0, "sig", "/FT /Sig /V << /Type /Sig /Name (Dr. A) /M (D:20240102030405+08'00') >>");
    // Annotation flag 2 means hidden, which must make the field report itself as not visible.
    pdf.AddField(0, "hidden", "/FT /Tx /F 2 /Rect [0 300 50 320] /Tabula << /DSName (DS.h) >>");
    // The rectangle runs from x 10 to x 10: without width the field counts as not visible although
    // no flag hides it.
    pdf.AddField(0, "flat", "/FT /Tx /Rect [10 10 10 30]");
    // The options come in both forms, a plain string and an export/label pair. The value matches
    // neither, and the "C" action is a calculate script.
    pdf.AddField(0, "choice", "/FT /Ch /Opt [(a) [(e2) (Label)]] /V (nomatch) /AA << /C << /S /JavaScript /JS (1) >> >>");
    // Two widgets on two pages, one field; a parent with an inherited "Ff" 2.
    const int parent = pdf.pdf.Reserve();
    // Parent and widgets refer to each other, so the parent's number is reserved first and its
    // body set once the widgets have theirs. The page 1 widget comes first in "Kids", so taking
    // the first kid's place would give a different listing order from taking the earliest page.
    const int kidA = pdf.AddAnnot(1, "/Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [0 700 50 720]", false);
    const int kidB = pdf.AddAnnot(0, "/Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [0 10 50 30]", false);
    pdf.pdf.Set(parent, "<< /FT /Tx /Ff 2 /T (twice) /Kids [" + std::to_string(kidA) + " 0 R " + std::to_string(kidB) +
                            " 0 R] >>");
    // Only the parent goes into the form's field list; its widgets are reached through "Kids".
    pdf.fields.push_back(parent);
    pdf.AddAnnot(1, "/Subtype /Widget /FT /Tx /T (late) /Rect [0 750 50 770]", true);
    // In the form but on no page.
    pdf.fields.push_back(pdf.pdf.Add("<< /FT /Tx /T (orphan) /Subtype /Widget /Rect [0 0 10 10] >>"));
    // A partial name with two terminal fields.
    const int group = pdf.pdf.Reserve();
    // The group has no field type of its own, so its kids are the actual fields, named
    // "group.first" and "group.second".
    const int first = pdf.AddAnnot(0, "/Subtype /Widget /T (first) /FT /Tx /Parent " + std::to_string(group) +
                                          " 0 R /Rect [300 500 350 520]", false);
    const int second = pdf.AddAnnot(0, "/Subtype /Widget /T (second) /FT /Tx /Parent " + std::to_string(group) +
                                           " 0 R /Rect [300 400 350 420]", false);
    pdf.pdf.Set(group, "<< /T (group) /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) + " 0 R] >>");
    pdf.fields.push_back(group);
    // The extra fields cover the awkward names: one equal to a real field, one with no name and
    // two that are the same. The states are keyed by hash, and "text" gets value parameters while
    // its value stays in the field.
    const std::string info =
        "<< /ExtraFields [<< /Name (extra) /AltName (Extra alt) /DSName (DS.x) /FieldType /Tx "
        "/CodeList [<< /Code (c) /Title (t) >>] >> << /Name (text) /AltName (shadow) >> << /AltName (nameless) >> "
        "<< /Name (dup) /AltName (one) >> << /Name (dup) /AltName (two) >>] "
        "/FieldStates << /" + StateKey("extra") + " << /Value (xv) >> /" + StateKey("text") + " << /ValueParams (p=1) >> >> >>";
    OpenForm(pdf, info);
  }
};

// Which members each text holds, per field and per extra field.
TEST_F(FieldJsonTest, MemberSetsByTextAndKind) {
  OpenFixture();
  // The base set, for a single field's description. The sets for listings are derived from it;
  // those for states and exports are spelled out because they differ in many members.
  const std::vector<std::string> description = {
      "HW", "alt_name", "cn_name", "code_name", "codes", "control_type", "controls", "display_value", "ds_data",
      "ds_name", "embeded_codes", "ext", "hw", "name", "rtf", "sign_date", "term_category", "terms", "type", "value",
      "value_params", "visible"};
  // Takes the list by value, so the base set stays as it is, and sorts again because Keys()
  // returns sorted names.
  auto with = [](std::vector<std::string> keys, std::initializer_list<const char*> more) {
    for (const char* k : more) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // The key must be in the list: erase() on the end iterator is undefined behaviour.
  auto without = [](std::vector<std::string> keys, const char* gone) {
    keys.erase(std::find(keys.begin(), keys.end(), gone));
    return keys;
  };
  // Listed fields carry "calculate" on top of the description, and so does an extra field looked
  // up by name.
  const std::vector<std::string> listed = with(description, {"calculate"});
  // There is no "name" among these members, because in the states text the field's name is the key
  // of its object.
  const std::vector<std::string> stateField = {
      "HW", "allow_empty", "alt_name", "calculate", "cn_name", "control_type", "controls", "ds_name",
      "externalLocked", "frozen", "hw", "is_na", "locked", "masked", "na", "queried", "read_only", "rtf",
      "sign_date", "sign_user", "type", "user_checked", "value", "value_params", "visible", "void"};
  // Compared with a real field's state, an extra field gains "ext" and lacks "na" and "void".
  const std::vector<std::string> stateExtra = {
      "HW", "allow_empty", "alt_name", "calculate", "cn_name", "control_type", "controls", "ds_name", "ext",
      "externalLocked", "frozen", "hw", "is_na", "locked", "masked", "queried", "read_only", "rtf", "sign_date",
      "sign_user", "type", "user_checked", "value", "value_params", "visible"};
  const std::vector<std::string> exportField = {
      "HW", "allow_empty", "alt_name", "calculate", "cn_name", "display_value", "ds_name", "ext", "hw", "is_na",
      "locked", "na", "name", "read_only", "required", "rtf", "sign_date", "type", "user_checked", "value",
      "value_params", "visible", "void"};
  // An extra field is exported without "na", "user_checked" and "void".
  const std::vector<std::string> exportExtra = {
      "HW", "allow_empty", "alt_name", "calculate", "cn_name", "display_value", "ds_name", "ext", "hw", "is_na",
      "locked", "name", "read_only", "required", "rtf", "sign_date", "type", "value", "value_params", "visible"};

  const Json::Value fields = Parse(form->GetFieldsJson());
  const Json::Value states = Parse(form->GetFieldStates());
  const Json::Value exported = Parse(form->GetExportFieldsJson());
  // The name alone is ambiguous, since "text" is both a field and an extra field, so the "ext"
  // mark must match as well. A miss returns a null value, which the object check in the loop below
  // reports.
  auto find = [](const Json::Value& list, const char* name, bool ext) {
    for (const Json::Value& item : list)
      if (item["name"].asString() == name && item["ext"].asBool() == ext) return item;
    return Json::Value();
  };
  struct Case {
    const char* what;
    Json::Value object;
    std::vector<std::string> keys;
  };
  // The two extra-field cases differ on purpose: looked up by name the object has "embeded_codes",
  // in the list it does not.
  const Case cases[] = {
      {"field json", Parse(form->GetFieldJson(Field("text"))), description},
      {"info json, field", Parse(form->GetFieldInfoJson(W("text"))), description},
      {"info json, extra", Parse(form->GetFieldInfoJson(W("extra"))), listed},
      {"fields json, field", find(fields, "text", false), listed},
      {"fields json, extra", find(fields, "extra", true), without(listed, "embeded_codes")},
      {"states, field", states["sig"], stateField},
      {"states, extra", states["extra"], stateExtra},
      {"export, field", find(exported, "sig", false), exportField},
      {"export, extra", find(exported, "extra", true), exportExtra},
  };
  for (const Case& c : cases) {
    // Fatal, because the member comparisons after it mean nothing without an object. The case's
    // label tells which row failed.
    ASSERT_TRUE(c.object.isObject()) << c.what;
    EXPECT_EQ(Keys(c.object), c.keys) << c.what;
    // Both members carry the same text, in every kind of object.
    EXPECT_EQ(c.object["cn_name"], c.object["alt_name"]) << c.what;
  }
  // Byte order: "HW" leads every styled object.
  const std::string text = U(form->GetFieldJson(Field("text")));
  // rfind() with position 0 can match only at the start, so this is a prefix test. It also pins
  // the three-space indent and the spaces around the colon.
  EXPECT_EQ(text.rfind("{\n   \"HW\" : false,\n   \"alt_name\" : \"Alternate\",\n", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  // The member is present as an empty array rather than missing or null.
  EXPECT_EQ(Parse(form->GetFieldInfoJson(W("extra")))["embeded_codes"], Json::Value(Json::arrayValue));
}

TEST_F(FieldJsonTest, EmptyFormAndNoDocument) {
  TestForm pdf;
  // An extra field without a name is neither listed nor found by "".
  OpenForm(pdf, "<< /ExtraFields [<< /Name () /AltName (nameless) >> << /AltName (none) >>] >>");
  // With nothing to list, the texts are still valid JSON with a closing newline. A failed lookup
  // below gives an empty string instead, which is not JSON.
  EXPECT_EQ(U(form->GetFieldsJson()), "[]\n");
  EXPECT_EQ(U(form->GetFieldStates()), "{}\n");
  EXPECT_EQ(U(form->GetExportFieldsJson()), "[]\n");
  EXPECT_EQ(U(form->GetFieldInfoJson(vl_widestring())), "");
  EXPECT_EQ(U(form->GetFieldJson(nullptr)), "");
  // An interactive form without a document exports an empty string, unlike the "[]" of a document
  // without fields.
  CRF_InterForm detached(nullptr);
  EXPECT_EQ(U(detached.GetExportFieldsJson()), "");
}

TEST_F(FieldJsonTest, LookupsListingOrderAndValues) {
  OpenFixture();
  // On a form that has fields, an empty name finds the first one rather than nothing.
  EXPECT_EQ(Parse(form->GetFieldInfoJson(vl_widestring()))["name"].asString(), "text");
  // A partial name resolves to the first field below it.
  EXPECT_EQ(Parse(form->GetFieldInfoJson(W("group")))["name"].asString(), "group.first");
  // Found by name although the listings leave push buttons out.
  EXPECT_EQ(Parse(form->GetFieldInfoJson(W("push")))["control_type"].asInt(), 1);
  const Json::Value extra = Parse(form->GetFieldInfoJson(W("extra")));
  EXPECT_TRUE(extra["ext"].asBool());
  // This value is not in the extra field's own entry; it comes from the "FieldStates" dictionary,
  // under the hash of "extra".
  EXPECT_EQ(extra["value"].asString(), "xv");
  EXPECT_EQ(extra["cn_name"].asString(), "Extra alt");
  EXPECT_EQ(U(form->GetFieldInfoJson(W("nothing"))), "");
  // A field wins over an extra field of its name.
  EXPECT_FALSE(Parse(form->GetFieldInfoJson(W("text")))["ext"].asBool());

  // A "+" is put after the names of extra fields, so that the field "text" and the extra field
  // "text" stay apart in the comparisons.
  std::vector<std::string> listed;
  for (const Json::Value& item : Parse(form->GetFieldsJson()))
    listed.push_back(item["name"].asString() + (item["ext"].asBool() ? "+" : ""));
  // Page 0 top to bottom, then page 1; extra fields after, nameless skipped.
  const std::vector<std::string> expected = {"text", "sig", "hidden", "choice", "group.first", "group.second",
                                             "flat", "twice", "late", "extra+", "text+", "dup+", "dup+"};
  std::vector<std::string> exportedNames;
  for (const Json::Value& item : Parse(form->GetExportFieldsJson()))
    exportedNames.push_back(item["name"].asString() + (item["ext"].asBool() ? "+" : ""));
  // Same-row ties aside, the set and its order rules: checked by index.
  auto index = [](const std::vector<std::string>& list, const std::string& name) {
    // An absent name yields the size of the list. An index below the size therefore means present,
    // and one equal to it means absent.
    return std::find(list.begin(), list.end(), name) - list.begin();
  };
  for (const std::vector<std::string>* list : {&listed, &exportedNames}) {
    // The size check is needed beside the loop: "dup+" is expected twice, and looking for it by
    // name would also pass with a single entry.
    EXPECT_EQ(list->size(), expected.size());
    for (const std::string& name : expected) EXPECT_LT(index(*list, name), static_cast<long>(list->size())) << name;
    // Two widgets on two pages still make one entry.
    EXPECT_EQ(std::count(list->begin(), list->end(), "twice"), 1);
    // A push button, a field of unknown type and a field on no page are left out of both texts.
    EXPECT_EQ(index(*list, "push"), static_cast<long>(list->size()));
    EXPECT_EQ(index(*list, "odd"), static_cast<long>(list->size()));
    EXPECT_EQ(index(*list, "orphan"), static_cast<long>(list->size()));
    EXPECT_LT(index(*list, "twice"), index(*list, "extra+"));
    // Listed at its page-0 widget (bottom left), not at the page-1 one.
    EXPECT_LT(index(*list, "flat"), index(*list, "twice"));
    EXPECT_LT(index(*list, "twice"), index(*list, "late"));
  }

  const Json::Value text = Parse(form->GetFieldJson(Field("text")));
  // The first of the two codes that match the value supplies the title.
  EXPECT_EQ(text["display_value"].asString(), "First");
  EXPECT_EQ(text["value_params"].asString(), "p=1");
  // The entry that is no dictionary is kept as a code with empty text, so the positions of the
  // others do not shift.
  EXPECT_EQ(text["codes"].size(), 3u);
  EXPECT_EQ(text["codes"][2]["code"].asString(), "");
  const Json::Value choice = Parse(form->GetFieldJson(Field("choice")));
  // No option matches "nomatch", so the display value falls back to the value itself.
  EXPECT_EQ(choice["display_value"], choice["value"]);
  // A plain string option gives its text as the title, while a pair gives separate code and title.
  EXPECT_EQ(choice["embeded_codes"][0]["title"].asString(), "a");
  EXPECT_EQ(choice["embeded_codes"][1]["code"].asString(), "e2");
  EXPECT_EQ(choice["embeded_codes"][1]["title"].asString(), "Label");
  // The script's mark belongs to the listing, not to a single field's description. The index can
  // be used on the next line because the names were collected from the same text in the same
  // order.
  EXPECT_FALSE(choice.isMember("calculate"));
  EXPECT_TRUE(Parse(form->GetFieldsJson())[static_cast<Json::ArrayIndex>(index(listed, "choice"))]["calculate"].asBool());
  EXPECT_TRUE(Parse(form->GetFieldJson(Field("hidden")))["visible"].asBool() == false);
  EXPECT_FALSE(Parse(form->GetFieldJson(Field("flat")))["visible"].asBool());
}

// One widget has the hidden flag and its sibling has no "F" entry at all. A missing entry counts
// as no flags, and one viewable widget is enough to make the field visible. The hidden one comes
// first in "Kids", so looking only at the first widget would give the wrong answer.
TEST_F(FieldJsonTest, VisibleWithAHiddenAndAnUnflaggedWidget) {
  TestForm pdf;
  const int parent = pdf.pdf.Reserve();
  const int hidden = pdf.AddAnnot(0, "/Subtype /Widget /F 2 /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10]", false);
  const int shown = pdf.AddAnnot(0, "/Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [20 0 30 10]", false);
  pdf.pdf.Set(parent, "<< /FT /Tx /T (pair) /Kids [" + std::to_string(hidden) + " 0 R " + std::to_string(shown) + " 0 R] >>");
  pdf.fields.push_back(parent);
  OpenForm(pdf);
  EXPECT_TRUE(Parse(form->GetFieldJson(Field("pair")))["visible"].asBool());
}

TEST_F(FieldJsonTest, StatesMarksAndReplacement) {
  OpenFixture();
  FakeSignatureModule* signatures = InstallSignatureModule();
  // One of the locks this test uses comes from the signature module; it shows up as "locked" in
  // the export below.
  signatures->referenceLocked.insert(QStringLiteral("text"));
  signatures->lists[document] = {};
  Field("choice")->set_na(true, vl_widestring(), vl_widestring(), vl_widestring(), vl_bytestring());
  document->fieldQueryStates.insert(QStringLiteral("sig"), 1);
  // Masks are matched by data-set name or by field name: "DS.one" and "DS.h" are data-set names,
  // "dup" is the name of an extra field.
  reader->maskedFields.insert(QStringLiteral("DS.one"));
  reader->maskedFields.insert(QStringLiteral("dup"));
  reader->maskedFields.insert(QStringLiteral("DS.h"));

  Json::Value states = Parse(form->GetFieldStates());
  // The extra field of the name "text" replaced the field's state.
  EXPECT_TRUE(states["text"]["ext"].asBool());
  EXPECT_EQ(states["text"]["alt_name"].asString(), "shadow");
  // The states are an object keyed by name, so equal names overwrite each other and the last one
  // written stays.
  EXPECT_EQ(states["dup"]["alt_name"].asString(), "two") << "the later of two extra fields";
  // The same extra field reads false here and true in the export below; the two texts do not share
  // this rule.
  EXPECT_FALSE(states["extra"]["allow_empty"].asBool());
  EXPECT_TRUE(states["dup"]["masked"].asBool());
  EXPECT_FALSE(states["extra"]["masked"].asBool());
  EXPECT_TRUE(states["hidden"]["masked"].asBool()) << "by its data-set name";
  EXPECT_FALSE(states["flat"]["masked"].asBool());
  // Marking the field through set_na() sets both members, while an unmarked field has both as
  // false.
  EXPECT_TRUE(states["choice"]["is_na"].asBool());
  EXPECT_TRUE(states["choice"]["na"].asBool());
  EXPECT_FALSE(states["hidden"]["is_na"].asBool());
  EXPECT_FALSE(states["hidden"]["na"].asBool());
  EXPECT_TRUE(states["twice"].isMember("read_only"));
  EXPECT_EQ(states["sig"]["sign_user"].asString(), "Dr. A");
  // The PDF date is rewritten, not converted: 03:04:05 stays local time and the offset +08'00'
  // becomes +08:00.
  EXPECT_EQ(states["sig"]["sign_date"].asString(), "2024-01-02 03:04:05+08:00");
  EXPECT_EQ(states["hidden"]["sign_user"].asString(), "");
  EXPECT_TRUE(states["sig"]["queried"].asBool());
  EXPECT_TRUE(states["orphan"].isObject()) << "states list every field of the form";
  // Listing every field does not extend to push buttons.
  EXPECT_FALSE(states.isMember("push"));
  EXPECT_FALSE(states["sig"]["externalLocked"].asBool());
  // The names are passed as the text of a JSON array. The earlier states are a parsed snapshot, so
  // the change can only be seen by asking the form again.
  reader->SetExternalLockedFields(QStringLiteral("[\"sig\"]"));
  EXPECT_TRUE(Parse(form->GetFieldStates())["sig"]["externalLocked"].asBool());

  const Json::Value exported = Parse(form->GetExportFieldsJson());
  // The export is an array, so both extra fields named "dup" survive where the states kept just
  // one.
  int dups = 0;
  for (const Json::Value& item : exported) {
    const std::string name = item["name"].asString();
    if (name == "dup") ++dups;
    if (name == "extra") {
      EXPECT_TRUE(item["allow_empty"].asBool());
    }
    if (name == "twice") {
      // Flag 2 of "Ff" is the required bit, and it stands only on the parent of the two widgets.
      EXPECT_TRUE(item["required"].asBool()) << "inherited Ff";
    }
    // The extra field "text" is exported as well, so the "ext" mark is needed to pick the real
    // one, which carries the lock.
    if (name == "text" && !item["ext"].asBool()) {
      EXPECT_TRUE(item["locked"].asBool());
      EXPECT_EQ(item["display_value"].asString(), "First");
    }
  }
  EXPECT_EQ(dups, 2);
}

TEST_F(FieldJsonTest, HardTextsRoundTripAndJqAgrees) {
  TestForm pdf;
  // Quote, backslash, tab, a control character and U+1F600 (UTF-16BE).
  pdf.AddField(0, "q\\\"b\\\\s", "/FT /Tx /V <FEFF0022005C000900010041D83DDE00>");
  OpenForm(pdf);
  // One text from each producer, the single-field description included, goes through the same file
  // checks.
  const QString texts[] = {form->GetFieldsJson(), form->GetFieldStates(), form->GetExportFieldsJson(),
                           form->GetFieldJson(form->GetPDFInterForm()->get_field(0))};
  const Json::Value value = Parse(texts[0]);
  // The name passes through two layers of escaping. The PDF string holds q\"b\\s, which PDF reads
  // as q"b\s, and the JSON must give back exactly that.
  EXPECT_EQ(value[0]["name"].asString(), "q\"b\\s");
  // The literal is split after \x01 because the letter A is a hex digit and would otherwise join
  // the escape. The surrogate pair D83D DE00 must come out as one four-byte UTF-8 character.
  EXPECT_EQ(value[0]["value"].asString(), "\"\\\t\x01" "A\xF0\x9F\x98\x80");
  VL_REQUIRE_TOOL("jq");
  int i = 0;
  for (const QString& text : texts) {
    // Each text gets its own file, and the outputs of jq are placed beside it under the same stem.
    const QString file = Path(QStringLiteral("json%1.txt").arg(i++));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    // Closing flushes the buffer; jq, a separate process, could otherwise read a short file.
    out.close();
    const std::string path = file.toStdString();
    // Plain jq keeps the member order and -S sorts it at every level, so equal outputs prove the
    // text was sorted all the way down. The commands are joined by &&, so a text that jq cannot
    // parse fails the check too.
    EXPECT_EQ(std::system(("jq . '" + path + "' > '" + path + ".plain' && jq -S . '" + path + "' > '" + path +
                           ".sorted' && cmp -s '" + path + ".plain' '" + path + ".sorted'")
                              .c_str()),
              0)
        << text.toStdString();
  }
  // Styled texts indent by three spaces.
  EXPECT_NE(U(texts[1]).find("\n   \""), std::string::npos);
  // The first newline is also the last character, which leaves room for none inside the text.
  EXPECT_EQ(U(texts[2]).find('\n'), U(texts[2]).size() - 1) << "the export is one line";
}

}  // namespace

namespace {

// The module builds the document's signature list once for all texts and
// fields; a signature's lock shows as "locked".
TEST_F(FieldJsonTest, SignatureListIsBuiltOnce) {
  OpenFixture();
  FakeSignatureModule* signatures = InstallSignatureModule();
  // The module can build a list here, and none is registered beforehand, so the first text that
  // needs one has to trigger the build.
  signatures->buildGives = true;
  signatures->referenceLocked.insert(QStringLiteral("sig"));
  EXPECT_TRUE(Parse(form->GetFieldStates())["sig"]["locked"].asBool());
  // The lock belongs to the named field alone; having a signature list does not lock the others.
  EXPECT_FALSE(Parse(form->GetFieldStates())["hidden"]["locked"].asBool());
  (void)form->GetExportFieldsJson();
  (void)form->GetFieldsJson();
  // Four texts have been produced by now, the states twice, and they share the one build.
  EXPECT_EQ(signatures->builds, 1);
}

}  // namespace

namespace {

// A text over every field asks the module for the list and the reference
// lock once per field at most, whatever locks handwriting values hold; the
// "locked" states follow both kinds of lock.
TEST_F(FieldJsonTest, FieldStatesAskTheModuleOncePerField) {
  TestForm pdf;
  // Large enough that a query repeated for every pair of fields would go far past the limits
  // below.
  const int fields = 40;
  for (int i = 0; i < fields; ++i) pdf.AddField(0, "f" + std::to_string(i), "/FT /Tx /V (x)");
  // Each handwriting value carries a lock with action "Include", which covers just the fields it
  // names, f1 and f2. The reference lock added below covers f3, so the two kinds of lock can be
  // told apart.
  for (const char* name : {"hw1", "hw2"}) {
    const int stream = pdf.pdf.Add(HandwritingStream("xyz"));
    pdf.AddField(0, name, "/FT /Tx /V " + std::to_string(stream) +
                              " 0 R /Lock << /Type /SigFieldLock /Action /Include /Fields [(f1) (f2)] >>");
  }
  OpenForm(pdf);
  FakeSignatureModule* signatures = InstallSignatureModule();
  signatures->lists[document] = {};
  signatures->referenceLocked.insert(QStringLiteral("f3"));
  for (const bool exported : {false, true}) {
    SCOPED_TRACE(exported ? "export" : "states");
    // The counters are reset for each text so that the limits hold for the states and the export
    // separately.
    signatures->listQueries = 0;
    signatures->lockQueries = 0;
    const Json::Value parsed = Parse(exported ? form->GetExportFieldsJson() : form->GetFieldStates());
    // The export is an array and the states an object; collecting both into one map lets the same
    // checks serve both.
    std::map<std::string, bool> locked;
    if (exported) {
      for (const Json::Value& entry : parsed) locked[entry["name"].asString()] = entry["locked"].asBool();
    } else {
      for (const std::string& name : parsed.getMemberNames()) locked[name] = parsed[name]["locked"].asBool();
    }
    // The 40 plain fields and the two handwriting fields make 42 names. A missing or merged entry
    // must stop the test here, as the loop would pass over it.
    ASSERT_EQ(locked.size(), size_t(fields + 2));
    for (const auto& [name, isLocked] : locked)
      EXPECT_EQ(isLocked, name == "f1" || name == "f2" || name == "f3") << name;
    // One list query for the text and one per field's value; one lock
    // query per field.
    EXPECT_LE(signatures->listQueries, fields + 2 + 2);
    // An exact number, not a limit: 42 fields give 42 queries, although the handwriting locks
    // already cover f1 and f2.
    EXPECT_EQ(signatures->lockQueries, fields + 2);
  }
  // One name at a time answers the same.
  EXPECT_EQ(form->IsFieldSignatureLocked(W("f2")), 1);
  EXPECT_EQ(form->IsFieldSignatureLocked(W("f3")), 1);
  EXPECT_EQ(form->IsFieldSignatureLocked(W("f4")), 0);
}

}  // namespace

namespace {

// A broken string in the "FieldStates" dictionary or in the information
// dictionary (one that never closes, so a parse reads to the end of the
// file) is parsed once per document, not at every field's N/A, void,
// checked and value lookups: 300 fields open and export in the same order
// of time as an intact form, and read as having no recorded states.
TEST_F(FieldJsonTest, DamagedFieldStatesAreParsedOncePerDocument) {
  const int fields = 300;
  // Each case gives the two objects as text. The states' number is known only once that object is
  // added, hence the placeholder in the second one.
  struct damage_case {
    const char* label;
    const char* states;  // the "FieldStates" object's body
    const char* info;    // the information dictionary's body; %s: the states' number
  };
  // The intact case has to stay first, because its time is the measure for the others. In the last
  // case the open string swallows the "FieldStates" entry itself, so the dictionary is never
  // reached.
  const damage_case cases[] = {
      {"intact", "<< /none << /NA true >> >>", "<< /FieldStates %s 0 R >>"},
      {"broken string in FieldStates", "<< /none << /NA true /Value (never closed >> >>", "<< /FieldStates %s 0 R >>"},
      {"broken string in the information dictionary", "<< >>", "<< /Title (never closed /FieldStates %s 0 R >>"},
  };
  double intactSeconds = 0;
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.label);
    TestForm pdf;
    for (int i = 0; i < fields; ++i)
      pdf.AddField(0, "f" + std::to_string(i), "/FT /Tx /V (v" + std::to_string(i) + ")");
    const int states = pdf.pdf.Add(c.states);
    std::string info = c.info;
    // Each body must contain the placeholder: without it find() returns npos and replace() throws.
    info.replace(info.find("%s"), 2, std::to_string(states));
    // The broken object is followed by a large stream that every parse of
    // it runs over to the end of the file.
    const int infoNumber = pdf.pdf.Add(info);
    // 256 KiB make a single run to the end of the file cheap, while one run for each lookup of 300
    // fields adds up to seconds.
    const std::string padding(256 * 1024, 'x');
    pdf.pdf.Add("<< /Length " + std::to_string(padding.size()) + " >>\nstream\n" + padding + "\nendstream");
    std::string bytes = pdf.Build();
    // The information dictionary is hooked in by hand, behind the last root reference, which
    // belongs to the trailer. The objects come before it, so none of them moves and their recorded
    // offsets still hold.
    const std::string root = "/Root " + std::to_string(pdf.catalog) + " 0 R ";
    bytes.replace(bytes.rfind(root), root.size(), root + "/Info " + std::to_string(infoNumber) + " 0 R ");
    // The pointer difference is the index of the case, which gives every case its own file.
    const QString path = Path(QStringLiteral("states-%1.pdf").arg(&c - cases));
    ASSERT_TRUE(WriteFile(path, bytes));

    // The clock starts after the file is written, so only opening the document and producing the
    // three texts are measured.
    const auto started = std::chrono::steady_clock::now();
    // The altered bytes are opened through the reader directly, and the inherited document and
    // form members are set by hand for each case.
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm();
    ASSERT_NE(form, nullptr);
    const Json::Value stateText = Parse(form->GetFieldStates());
    const Json::Value exported = Parse(form->GetExportFieldsJson());
    const Json::Value described = Parse(form->GetFieldsJson());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // All three texts must still list every field; a damaged dictionary may cost recorded states
    // but no fields.
    ASSERT_EQ(stateText.size(), Json::ArrayIndex(fields));
    EXPECT_EQ(exported.size(), Json::ArrayIndex(fields));
    EXPECT_EQ(described.size(), Json::ArrayIndex(fields));
    for (const std::string& name : stateText.getMemberNames()) {
      EXPECT_FALSE(stateText[name]["is_na"].asBool()) << name;
      // Field "f17" has the value "v17" of its own, so a match shows that the value came from the
      // field and not from a recorded state.
      EXPECT_EQ(stateText[name]["value"].asString(), "v" + name.substr(1)) << name;
    }
    if (&c == cases) {
      // The intact time sets the limit for the damaged cases: 0.2 s would allow 0.7 s. The fixed
      // 0.1 s keeps a very short baseline from turning timer noise into a failure.
      intactSeconds = seconds;
    } else {
      // Parsed at every lookup, the damage cost seconds where the intact
      // form takes a fraction of one.
      EXPECT_LT(seconds, 3 * intactSeconds + 0.1) << "intact: " << intactSeconds << " s";
    }
  }
}

}  // namespace
