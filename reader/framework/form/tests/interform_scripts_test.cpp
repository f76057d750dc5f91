// Scripts by trigger from the data specification or the document, the
// embedded-script setters on shared dictionaries, and choice options from
// the specification's code lists.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_script_pass.h"
#include "reader/framework/form/tests/widget_test_support.h"

namespace {

vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  // The length is passed along, so a text with a zero byte inside is not cut short in the
  // comparison.
  return std::string(b.c_str(), size_t(b.get_length()));
}
// The start of a JavaScript action's body. The caller adds the script string and closes the
// dictionary.
const std::string kJs = "/S /JavaScript /JS ";

class InterFormScriptsTest : public WidgetTestBase {
 protected:
  // Hides the base method of the same name, which has to run first because it sets the document. A
  // failed open gives null, which the tests assert on before they use the form.
  CRF_InterForm* Open(TestForm& pdf, const char* name) {
    WidgetTestBase::Open(pdf, name);
    return document ? document->GetInterForm(1) : nullptr;
  }
  // Looks the field up afresh by full name on each call and gives null when the form has no such
  // field.
  static pdf_formfield* Field(CRF_InterForm* form, const char* name) {
    return form->GetEngineForm()->get_field(0, W(name));
  }
  // Passes on whether the specification was accepted, so a typing error in a test's JSON stops the
  // test instead of looking like a missing script.
  bool LoadSpec(const char* json) { return reader->dataSpec->LoadJson(QByteArray(json)); }
};

TEST_F(InterFormScriptsTest, ScriptLookupsBySwitchRecordAndName) {
  TestForm pdf;
  pdf.AddField(0, "full", "/FT /Tx /Tabula << /DSName (AE/AETERM) >> /AA << /C << " + kJs +
                              "(doc_calc();) >> /V << " + kJs + "(doc_valid();) >> /Bl << " + kJs +
                              "(doc_blur();) >> >>");
  // A push button keeps its button-up script in the activation action "A", not in "AA" like the
  // other triggers.
  pdf.AddField(0, "btn", "/FT /Btn /Ff 65536 /Tabula << /DSName (LB) >> /A << " + kJs + "(doc_up();) >>");
  CRF_InterForm* form = Open(pdf, "lookup.pdf");
  ASSERT_NE(form, nullptr);
  // These two values go into the qualified name: "AE/AETERM" with visit 2 and sequence 1 is looked
  // up as "AE/2/1/AETERM".
  reader->globalValues.insert(QStringLiteral("file_VISITNUM"), QStringLiteral("2"));
  reader->globalValues.insert(QStringLiteral("file_SequenceIndex"), QStringLiteral("1"));
  ASSERT_TRUE(LoadSpec(R"({"data_check_list": [], "logical_script_list": [
      {"name": "AE/2/1/AETERM", "calc_script": "qualified_calc();", "valid_script": "", "blur_script": "spec_blur();"},
      {"name": "AE/AETERM", "calc_script": "plain_calc();", "valid_script": "plain_valid();"},
      {"name": "LB", "button_up_script": "spec_up();", "forbidden": 1}]})"));
  pdf_formfield* full = Field(form, "full");
  pdf_formfield* btn = Field(form, "btn");
  ASSERT_NE(full, nullptr);
  ASSERT_NE(btn, nullptr);
  pdf_formcontrol* fullWidget = full->get_control(0);
  pdf_formcontrol* btnWidget = btn->get_control(0);

  struct Row {
    int system, embedded;
    const char *calc, *valid, *blur, *up;
  };
  // Records are not merged. Once the qualified record is found the plain one is not asked, so its
  // "plain_valid();" never appears: the validate script comes from the document, or is empty in
  // the third row, where document scripts are off.
  const Row rows[] = {
      // The qualified name comes before the plain one; its empty validate
      // script and the forbidden button record fall through to the document.
      {1, 1, "qualified_calc();", "doc_valid();", "spec_blur();", "doc_up();"},
      {0, 1, "doc_calc();", "doc_valid();", "doc_blur();", "doc_up();"},
      {1, 0, "qualified_calc();", "", "spec_blur();", ""},
      {0, 0, "", "", "", ""},
  };
  // The switches are changed between lookups on the same open form, so they must be read at each
  // lookup and not once at opening.
  for (const Row& r : rows) {
    reader->enableSystemJS = r.system;
    reader->enableEmbeddedJS = r.embedded;
    // Calculate and validate scripts are asked for by field, blur and button-up scripts by widget.
    EXPECT_EQ(U8(form->GetFieldScript(full, pdf_aaction::calculate)), r.calc) << r.system << r.embedded;
    EXPECT_EQ(U8(form->GetFieldScript(full, pdf_aaction::validate)), r.valid) << r.system << r.embedded;
    EXPECT_EQ(U8(form->GetControlScript(fullWidget, pdf_aaction::lose_focus)), r.blur) << r.system << r.embedded;
    EXPECT_EQ(U8(form->GetControlScript(btnWidget, pdf_aaction::button_up)), r.up) << r.system << r.embedded;
  }
  reader->enableSystemJS = 1;
  reader->enableEmbeddedJS = 1;
  // Without the visit the plain name is found; a full-name record wins over both.
  reader->globalValues.insert(QStringLiteral("file_VISITNUM"), QString());
  // The visit is set to an empty text, not removed. That alone drops the qualified name, although
  // the sequence index is still 1.
  EXPECT_EQ(U8(form->GetFieldScript(full, pdf_aaction::calculate)), "plain_calc();");
  ASSERT_TRUE(LoadSpec(R"({"data_check_list": [], "logical_script_list": [
      {"name": "AE/AETERM", "calc_script": "plain_calc();"}, {"name": "full", "calc_script": "by_name();"},
      {"name": "LB", "button_up_script": "spec_up();"}]})"));
  // "full" is the field's own full name, whereas the other records match the name in its private
  // dictionary.
  EXPECT_EQ(U8(form->GetFieldScript(full, pdf_aaction::calculate)), "by_name();");
  // The same record as before but without the forbidden mark, so its script now comes before the
  // document's "doc_up();".
  EXPECT_EQ(U8(form->GetControlScript(btnWidget, pdf_aaction::button_up)), "spec_up();");
  // These two functions read the document's own script and pass over the specification, even with
  // both switches on.
  EXPECT_EQ(U8(RF_GetControlEmbeddedScript(btn, pdf_aaction::button_up)), "doc_up();");
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(full, pdf_aaction::validate)), "doc_valid();");
}

TEST_F(InterFormScriptsTest, FieldSetterCopiesSharedDictionariesAndActions) {
  TestForm pdf;
  // The shared dictionary holds two scripts, so a write to one of them shows whether the other
  // came along into the copy.
  const int shared = pdf.pdf.Add("<< /V << " + kJs + "(shared_valid();) >> /K << " + kJs + "(shared_key();) >> >>");
  const int usedAction = pdf.pdf.Add("<< " + kJs + "(used();) >>");
  const std::string sharedRef = std::to_string(shared) + " 0 R";
  pdf.AddField(0, "a", "/FT /Tx /AA " + sharedRef);
  pdf.AddField(0, "b", "/FT /Tx /AA " + sharedRef);
  // c and d each have an "AA" of their own but point to one action, so here the action is shared
  // and not the dictionary around it.
  pdf.AddField(0, "c", "/FT /Tx /AA << /F " + std::to_string(usedAction) + " 0 R /K << " + kJs + "(own();) >> >>");
  pdf.AddField(0, "d", "/FT /Tx /AA << /F " + std::to_string(usedAction) + " 0 R >>");
  CRF_InterForm* form = Open(pdf, "setter.pdf");
  ASSERT_NE(form, nullptr);
  pdf_formfield* a = Field(form, "a");
  pdf_formfield* b = Field(form, "b");
  pdf_formfield* c = Field(form, "c");
  pdf_formfield* d = Field(form, "d");

  // a must get its own "AA" before the new script goes in; writing into the shared one would
  // change b's validate script as well.
  form->SetFieldEmbeddedScript(a, pdf_aaction::validate, W("new_valid();"));
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(a, pdf_aaction::validate)), "new_valid();");
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(a, pdf_aaction::key_stroke)), "shared_key();");  // copied along
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(b, pdf_aaction::validate)), "shared_valid();");
  // Comparing pointers shows that the two fields really hold separate dictionaries now, and not
  // just different texts.
  EXPECT_NE(a->get_additional_action(), b->get_additional_action());

  // An action another field uses is replaced, not rewritten.
  form->SetFieldEmbeddedScript(c, pdf_aaction::format, W("c_format();"));
  // c now has a new action under "F", while d still points to the old one and keeps its script.
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(c, pdf_aaction::format)), "c_format();");
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(d, pdf_aaction::format)), "used();");

  // Short scripts are strings, longer ones streams.
  const std::string longScript(65, 'x');
  // The lengths 4 and 65 lie on either side of the limit between a string and a stream.
  form->SetFieldEmbeddedScript(c, pdf_aaction::key_stroke, W("k();"));
  form->SetFieldEmbeddedScript(c, pdf_aaction::validate, W(longScript.c_str()));
  // Taken after the writes, because a setter can give the field a different dictionary, as it did
  // for a.
  pdf_object_dictionary* aa = c->get_additional_action();
  // Looks at the raw "JS" element, since reading the script through the action gives the same text
  // for a string and a stream.
  auto jsOf = [&](int trigger) {
    pdf_object_dictionary* action = pdf_aaction(aa).get_action(trigger).get_dict();
    return pdf_object_dictionary::get_element_value(action, vl_bytestring_view("JS"));
  };
  ASSERT_NE(jsOf(pdf_aaction::key_stroke), nullptr);
  EXPECT_EQ(jsOf(pdf_aaction::key_stroke)->type, pdf_type_string);
  ASSERT_NE(jsOf(pdf_aaction::validate), nullptr);
  EXPECT_EQ(jsOf(pdf_aaction::validate)->type, pdf_type_stream);
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(c, pdf_aaction::validate)), longScript);

  // An empty script removes only its key.
  form->SetFieldEmbeddedScript(c, pdf_aaction::key_stroke, vl_widestring());
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(c, pdf_aaction::key_stroke)), "");
  // Emptying the key stroke script must leave the rest of the "AA" in place, including the long
  // script stored as a stream.
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(c, pdf_aaction::validate)), longScript);

  // A calculate script puts the field into the calculation order once.
  pdf_interform* engine = form->GetEngineForm();
  // A negative position means that the field is not in the calculation order.
  EXPECT_LT(engine->find_field_in_calc_order(d), 0);
  form->SetFieldEmbeddedScript(d, pdf_aaction::calculate, W("sum();"));
  form->SetFieldEmbeddedScript(d, pdf_aaction::calculate, W("sum2();"));
  EXPECT_EQ(engine->find_field_in_calc_order(d), 0);
  // The result is the position of the newly added field. With d entered once c lands at 1; had the
  // second write entered d again, it would be 2.
  EXPECT_EQ(engine->add_to_calc_order(c), 1);  // "CO" held d once
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(d, pdf_aaction::calculate)), "sum2();");
}

TEST_F(InterFormScriptsTest, WidgetSettersOnButtonsAndOnEveryWidget) {
  TestForm pdf;
  pdf.AddField(0, "push", "/FT /Btn /Ff 65536 /A << " + kJs + "(click();) >>");
  // A field of three widgets: the first has neither "A" nor "AA".
  const int parent = pdf.pdf.Reserve();
  // The parent's number is reserved first because the widgets and the parent refer to each other:
  // the widgets need it now, and the parent's "Kids" needs theirs later.
  const std::string parentRef = " /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10]";
  const int k1 = pdf.AddAnnot(0, "/Subtype /Widget" + parentRef, false);
  // The second widget keeps its button-up script under "U" in "AA" and the third in "A", so the
  // setter meets both places as well as a widget with neither.
  const int k2 = pdf.AddAnnot(0, "/Subtype /Widget" + parentRef + " /AA << /U << " + kJs + "(u2();) >> >>", false);
  const int k3 = pdf.AddAnnot(0, "/Subtype /Widget" + parentRef + " /A << " + kJs + "(u3();) >>", false);
  pdf.pdf.Set(parent, "<< /T (multi) /FT /Btn /Ff 65536 /Kids [" + std::to_string(k1) + " 0 R " +
                          std::to_string(k2) + " 0 R " + std::to_string(k3) + " 0 R] >>");
  // The parent was put together by hand and not through AddField, so it has to be entered in the
  // field list here.
  pdf.fields.push_back(parent);
  CRF_InterForm* form = Open(pdf, "widgets.pdf");
  ASSERT_NE(form, nullptr);

  pdf_formcontrol* push = Field(form, "push")->get_control(0);
  // A blur script goes into the widget's "AA" and must leave the click script in "A" untouched.
  form->SetControlEmbeddedScript(push, pdf_aaction::lose_focus, W("blur();"));
  EXPECT_EQ(U8(form->GetControlScript(push, pdf_aaction::lose_focus)), "blur();");
  EXPECT_EQ(U8(pdf_action(push->get_action()).get_javascript()), "click();");
  form->SetControlEmbeddedScript(push, pdf_aaction::button_up, W("up();"));
  EXPECT_EQ(U8(pdf_action(push->get_action()).get_javascript()), "up();");
  // The button-up script replaced the one in "A". A second copy under "AA" would leave two scripts
  // for one trigger.
  EXPECT_EQ(pdf_aaction(push->get_additional_action()).get_action(pdf_aaction::button_up).get_dict(), nullptr);

  pdf_formfield* multi = Field(form, "multi");
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->count_controls(), 3);
  // Clearing has to reach both places, "U" on the second widget and "A" on the third, and do no
  // harm on the first, which has nothing to remove.
  form->SetFieldWidgetsScript(multi, pdf_aaction::button_up, vl_widestring());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(U8(form->GetControlScript(multi->get_control(i), pdf_aaction::button_up)), "") << i;
  // Now the setter has to create what is missing, since after the clearing no widget has a
  // button-up script left.
  form->SetFieldWidgetsScript(multi, pdf_aaction::button_up, W("all();"));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(U8(form->GetControlScript(multi->get_control(i), pdf_aaction::button_up)), "all();") << i;
}

TEST_F(InterFormScriptsTest, ChoiceOptionsFromCodeLists) {
  TestForm pdf;
  // Two options are pairs of code and title, and the third is a single text. "TI" 2 makes the
  // third option the first one shown.
  const std::string opt = "/Opt [[(e1) (One)] [(e2) (Two)] (three)] /TI 2 ";
  pdf.AddField(0, "nocodes", "/FT /Ch " + opt + "/V (e2) /Tabula << /DSName (NC) >>");
  pdf.AddField(0, "coded", "/FT /Ch " + opt + "/V (B) /Tabula << /DSName (CD) >>");
  // Its value Q is not among the codes A, B and C of the list it refers to.
  pdf.AddField(0, "stray", "/FT /Ch /V (Q) /Tabula << /DSName (CD) >>");
  pdf.AddField(0, "short", "/FT /Ch /Tabula << /DSName (SH) >>");
  pdf.AddField(0, "private", "/FT /Ch /Tabula << /DSName (none) /CodeList [<< /Code (p) /Title (Pee) >>] >>");
  CRF_InterForm* form = Open(pdf, "choice.pdf");
  ASSERT_NE(form, nullptr);
  // "NC" has a record without a code list, so that field keeps the options of the document. "CD"
  // has one, which takes the place of "Opt".
  ASSERT_TRUE(LoadSpec(R"({"data_check_list": [
      {"name": "NC", "type": "text"},
      {"name": "CD", "code_list": [{"item_code": "A", "item_title": "Alpha"}, {"item_code": "B", "item_title": "Beta"},
                                   {"item_code": "C", "item_title": "Gamma"}]}]})"));
  // Titles shorter than codes only arise from the model itself.
  CRF_DataSpecField* shortSpec = reader->dataSpec->GetOrCreateField(nullptr, W("SH"));
  // The option count follows the codes, so the second option exists although it has no title.
  shortSpec->codes = {W("x"), W("y")};
  shortSpec->titles = {W("Ex")};

  pdf_formfield* nocodes = Field(form, "nocodes");
  EXPECT_EQ(form->GetOptionCount(nocodes), 3);
  EXPECT_EQ(form->GetTopIndex(nocodes), 2);
  // The value is matched against the codes, not the titles: "e2" is the second code, so the index
  // is 1.
  EXPECT_EQ(form->GetSelectedIndex(nocodes), 1);
  EXPECT_EQ(U8(form->GetCodeListItem(nocodes, 0)), "One");
  EXPECT_EQ(U8(form->GetCodeListCode(nocodes, 0)), "e1");

  pdf_formfield* coded = Field(form, "coded");
  EXPECT_EQ(form->GetOptionCount(coded), 3);
  // The document's "TI" of 2 belongs to its own option list and is not applied to the
  // specification's.
  EXPECT_EQ(form->GetTopIndex(coded), 0);
  // The value B is the second of the codes A, B and C. The document's "Opt" has no such code, so
  // the index can come only from the specification.
  EXPECT_EQ(form->GetSelectedIndex(coded), 1);
  EXPECT_EQ(U8(form->GetCodeListItem(coded, 2)), "Gamma");
  // Three items have the indexes 0 to 2, so 3 is the first one past the end. It gives an empty
  // text, as does -1.
  EXPECT_EQ(U8(form->GetCodeListCode(coded, 3)), "");
  EXPECT_EQ(U8(form->GetCodeListItem(coded, 3)), "");
  EXPECT_EQ(U8(form->GetCodeListItem(coded, -1)), "");
  // A value that matches no code leaves nothing selected, which is reported as -1.
  EXPECT_EQ(form->GetSelectedIndex(Field(form, "stray")), -1);

  pdf_formfield* shortField = Field(form, "short");
  EXPECT_EQ(form->GetOptionCount(shortField), 2);
  // The index is valid for the codes but past the end of the titles, so the title is empty while
  // the code is still "y".
  EXPECT_EQ(U8(form->GetCodeListItem(shortField, 1)), "");
  EXPECT_EQ(U8(form->GetCodeListCode(shortField, 1)), "y");

  pdf_text_list codes, titles;
  codes.add(W("kept"));
  titles.add(W("Kept"));
  // No specification record matches this field, so the list in its private dictionary is used. Its
  // one item is added behind the entry the caller already had.
  form->GetCodeLists(Field(form, "private"), codes, titles);
  ASSERT_EQ(codes.get_size(), 2);
  EXPECT_EQ(U8(codes.get_at(1)), "p");
  EXPECT_EQ(U8(titles.get_at(1)), "Pee");
  form->GetCodeLists(coded, codes, titles);  // replaced by the specification's
  // The lists came in with two entries and leave with three. Appending would have given five.
  ASSERT_EQ(codes.get_size(), 3);
  EXPECT_EQ(U8(titles.get_at(0)), "Alpha");
}

}  // namespace

namespace {

// A form whose scripts share dictionaries and actions in every way the
// setters must respect: two fields with one "AA", two "AA"s with one
// action, two widgets of a field with one "AA", a merged field and widget.
void BuildSharingForm(TestForm& pdf) {
  const int sharedAA = pdf.pdf.Add("<< /V << " + kJs + "(shared_valid();) >> /K << " + kJs + "(shared_key();) >> >>");
  const int usedAction = pdf.pdf.Add("<< " + kJs + "(used();) >>");
  const std::string aaRef = std::to_string(sharedAA) + " 0 R";
  const std::string actionRef = std::to_string(usedAction) + " 0 R";
  pdf.AddField(0, "a", "/FT /Tx /AA " + aaRef);
  pdf.AddField(0, "b", "/FT /Tx /AA " + aaRef);
  // The "AA" dictionaries of c and d are written out directly and belong to one field each; just
  // the format action inside them is a common object.
  pdf.AddField(0, "c", "/FT /Tx /AA << /F " + actionRef + " /K << " + kJs + "(own();) >> >>");
  pdf.AddField(0, "d", "/FT /Tx /AA << /F " + actionRef + " >>");
  const int widgetAA = pdf.pdf.Add("<< /Bl << " + kJs + "(blur();) >> >>");
  const int parent = pdf.pdf.Reserve();
  // The two widgets carry no name of their own, so they count as widgets of "e" and not as
  // separate fields. Both point to the same "AA".
  const std::string kid = "/Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10] /AA " +
                          std::to_string(widgetAA) + " 0 R";
  const int k1 = pdf.AddAnnot(0, kid, false);
  const int k2 = pdf.AddAnnot(0, kid, false);
  pdf.pdf.Set(parent, "<< /T (e) /FT /Tx /Kids [" + std::to_string(k1) + " 0 R " + std::to_string(k2) + " 0 R] >>");
  pdf.fields.push_back(parent);
}

// Every user in the sharing walk's order: its scripts, and for its "AA" and
// each action the first user holding the same object (-1 for none before)
// and the object's number.
std::vector<std::string> Topology(CRF_InterForm* form) {
  pdf_interform* engine = form->GetEngineForm();
  // Each user is its "AA" dictionary, or null, together with the label that starts its line.
  std::vector<std::pair<pdf_object_dictionary*, std::string>> users;
  for (int32_t i = 0; i < engine->count_fields(); ++i) {
    // A field's own line comes before those of its widgets. Where field and widget are one
    // dictionary, the widget's line therefore points back to the line of its field.
    pdf_formfield* field = engine->get_field(i);
    users.push_back({field->get_additional_action(), U8(field->get_full_name())});
    for (int32_t c = 0; c < field->count_controls(); ++c)
      users.push_back({pdf_object_dictionary::get_dict(field->get_control(c)->get_widget(), vl_bytestring_view("AA")),
                       U8(field->get_full_name()) + "#" + std::to_string(c)});
  }
  std::vector<std::string> out;
  for (size_t u = 0; u < users.size(); ++u) {
    std::string line = users[u].second + ":";
    int firstAA = -1;
    // Setting v to u ends the search at the first match, so the index names the earliest user. A
    // user without an "AA" stays at -1, since null is not taken as shared with another null.
    for (size_t v = 0; v < u; ++v)
      if (users[u].first && users[v].first == users[u].first) firstAA = int(v), v = u;
    // Object numbers too: a needless copy shows as a new number.
    line += " aa=" + std::to_string(firstAA) + "#" + std::to_string(users[u].first ? users[u].first->objnum : 0);
    // These are the triggers that the sharing form and the write sequence use. A write to another
    // trigger would need its entry here to be compared.
    for (int trigger : {int(pdf_aaction::key_stroke), int(pdf_aaction::format), int(pdf_aaction::validate),
                        int(pdf_aaction::calculate), int(pdf_aaction::lose_focus)}) {
      pdf_object_dictionary* action = pdf_aaction(users[u].first).get_action(trigger).get_dict();
      int first = -1;
      // An action is compared with the earlier users' action for the same trigger, so sharing
      // across two different triggers does not show. Without an action the loop does not run and
      // the number printed is 0.
      for (size_t v = 0; v < u && action; ++v)
        if (pdf_aaction(users[v].first).get_action(trigger).get_dict() == action) first = int(v), v = u;
      line += " " + std::to_string(trigger) + "=" + U8(pdf_aaction(users[u].first).get_action(trigger).get_javascript()) +
              "@" + std::to_string(first) + "#" + std::to_string(action ? action->objnum : 0);
    }
    out.push_back(line);
  }
  return out;
}

void WriteSequence(CRF_InterForm* form) {
  // Fields are looked up by name for each write, so no pointer has to stay valid from one write to
  // the next.
  auto field = [form](const char* name) { return form->GetEngineForm()->get_field(0, W(name)); };
  for (int round = 0; round < 2; ++round) {  // the second round writes into what the first made
    const std::string n = std::to_string(round);
    // This first write separates a from the dictionary it shares with b. When b is written next, b
    // is the last user of the original, so the order of these two lines decides who gets the copy.
    form->SetFieldEmbeddedScript(field("a"), pdf_aaction::validate, W(("a_valid" + n + "();").c_str()));
    form->SetFieldEmbeddedScript(field("b"), pdf_aaction::key_stroke, W(("b_key" + n + "();").c_str()));
    // The same holds for the common format action: c is written first and gets a new one, and by
    // the time of d's format script further down, d alone uses the old one.
    form->SetFieldEmbeddedScript(field("c"), pdf_aaction::format, W(("c_format" + n + "();").c_str()));
    form->SetFieldEmbeddedScript(field("d"), pdf_aaction::calculate, W(("d_calc" + n + "();").c_str()));
    form->SetFieldEmbeddedScript(field("d"), pdf_aaction::format, W(("d_format" + n + "();").c_str()));
    // The second widget shares its "AA" with the first one, whose blur script must survive.
    form->SetControlEmbeddedScript(field("e")->get_control(1), pdf_aaction::lose_focus, W(("e1_blur" + n).c_str()));
    // Field a and its widget are one dictionary, so this blur script has to land in the same "AA"
    // as the validate script written through the field.
    form->SetControlEmbeddedScript(field("a")->get_control(0), pdf_aaction::lose_focus, W(("a_blur" + n).c_str()));
    // In the second round the key is already gone, so this also covers removing a script that is
    // not there.
    form->SetFieldEmbeddedScript(field("c"), pdf_aaction::key_stroke, vl_widestring());
  }
}

}  // namespace

// The same writes with and without a script pass leave the same scripts
// shared and copied in the same places.
TEST_F(InterFormScriptsTest, AScriptPassAnswersAsTheSharingWalk) {
  TestForm walked, counted;
  // Both forms are built by the same steps and so start with the same object numbers. The
  // comparison needs this, because the lines it compares contain those numbers.
  BuildSharingForm(walked);
  BuildSharingForm(counted);
  CRF_InterForm* reference = Open(walked, "walked.pdf");
  ASSERT_NE(reference, nullptr);
  WriteSequence(reference);
  // The result is reduced to plain strings before the second form is opened, so the comparison no
  // longer touches the first document.
  const std::vector<std::string> expected = Topology(reference);

  CRF_InterForm* form = Open(counted, "counted.pdf");
  ASSERT_NE(form, nullptr);
  {
    // The pass is active for as long as this object lives, so the block around it decides which
    // writes run under it.
    const CRF_ScriptPass pass(form->GetEngineForm());
    ASSERT_EQ(CRF_ScriptPass::Active(form->GetEngineForm()), &pass);
    {
      const CRF_ScriptPass inner(form->GetEngineForm());
      EXPECT_EQ(CRF_ScriptPass::Active(form->GetEngineForm()), &pass) << "the outer pass stays in charge";
    }
    // Runs after the inner pass has ended, so the outer one must still keep count correctly while
    // the writes copy dictionaries and actions.
    WriteSequence(form);
  }
  EXPECT_EQ(CRF_ScriptPass::Active(form->GetEngineForm()), nullptr);
  // Equal lines mean the same scripts, the same sharing and the same object numbers, so a copy
  // made needlessly or left out under the pass fails here.
  EXPECT_EQ(Topology(form), expected);
  // By hand: b keeps the validate script the two fields shared, and c and
  // d each end with a format action of their own.
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(Field(form, "b"), pdf_aaction::validate)), "shared_valid();");
  // The 1 at the end is the number of the second round, which overwrote the texts of round 0.
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(Field(form, "c"), pdf_aaction::format)), "c_format1();");
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(Field(form, "d"), pdf_aaction::format)), "d_format1();");
  // The first widget was never written to and still has the script from the dictionary that both
  // widgets used at the start.
  EXPECT_EQ(U8(form->GetControlScript(Field(form, "e")->get_control(0), pdf_aaction::lose_focus)), "blur();");
  EXPECT_EQ(U8(form->GetControlScript(Field(form, "e")->get_control(1), pdf_aaction::lose_focus)), "e1_blur1");
}

// A field deleted while a pass runs: the pass notices and counts the form
// again, so the remaining field's dictionary, no longer shared, is written
// in place as the walk would.
TEST_F(InterFormScriptsTest, AScriptPassCountsAgainAfterAFieldWentAway) {
  TestForm pdf;
  BuildSharingForm(pdf);
  CRF_InterForm* form = Open(pdf, "deleted.pdf");
  ASSERT_NE(form, nullptr);
  pdf_interform* engine = form->GetEngineForm();
  // Declared without a block of its own, so the pass stays active up to the end of the test,
  // through the deletion and the write.
  CRF_ScriptPass pass(engine);
  pdf_formfield* a = Field(form, "a");
  // Kept for two uses: to ask the pass about it, and to see at the end whether a still holds this
  // very object.
  pdf_object_dictionary* shared = a->get_additional_action();
  // The second argument names the user that is asking, so a's own use does not count. The other
  // user found here is b.
  EXPECT_TRUE(pass.IsAdditionalUsedElsewhere(shared, a->get_field_dict()));
  pdf_formfield* b = Field(form, "b");
  // The field is deleted through the engine, with no call to the pass, so the pass has to find out
  // by itself. The pointer b must not be used after this line.
  engine->delete_field(b);
  ASSERT_EQ(Field(form, "b"), nullptr);
  // The same question as before the deletion. A count kept from then would still include b and
  // answer true.
  EXPECT_FALSE(pass.IsAdditionalUsedElsewhere(shared, a->get_field_dict()));
  form->SetFieldEmbeddedScript(a, pdf_aaction::validate, W("alone();"));
  // The same pointer as before shows that the script was written into the existing dictionary; a
  // copy would have a different address.
  EXPECT_EQ(a->get_additional_action(), shared);
  EXPECT_EQ(U8(RF_GetFieldEmbeddedScript(a, pdf_aaction::validate)), "alone();");
}
