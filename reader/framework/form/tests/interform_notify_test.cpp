// The interactive form as the engine form's sink: which field types each
// notification acts on, the order of the steps after a change, rewritten
// values reaching the engine field, the reset and import counters, the
// cache across renames and the radio-button repairs.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/doc_test_support.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}

// Adds to the real form what the tests need to see and steer: a log entry when appearances are
// rebuilt, and a validate step that can rewrite or refuse a value on demand.
class RecordingForm : public CRF_InterForm {
 public:
  using CRF_InterForm::CRF_InterForm;
  void ResetFieldAppearances(pdf_formfield* field) override {
    // Notes how many field queries are left before the base class does its work, which shows
    // whether they were removed before the redraw. The entry is written here and not by the form's
    // own logging, so it appears with scripts off too.
    eventLog << QStringLiteral("reset queries=%1").arg(GetDocument()->fieldQueries.size());
    CRF_InterForm::ResetFieldAppearances(field);
  }
  bool OnValidate(pdf_formfield* field, vl_widestring& value) override {
    // The base call comes first so that the event is logged under its name; its verdict is
    // dropped, and refuse alone decides. With the default empty rewriteFrom just an empty value
    // matches, and it is replaced by an empty one.
    CRF_InterForm::OnValidate(field, value);
    if (U8(value) == rewriteFrom) value = W(rewriteTo.c_str());
    return !refuse;
  }
  std::string rewriteFrom, rewriteTo;
  bool refuse = false;
};

// Writes down the counter at the moment of the call, which reveals whether the form notifies
// before or after changing it.
struct RecordingListener : IRF_FormNotify {
  void OnBeforeFormReset(CRF_InterForm* form) override { log << QStringLiteral("begin %1").arg(form->eventCounter); }
  void OnAfterFormReset(CRF_InterForm* form) override { log << QStringLiteral("end %1").arg(form->eventCounter); }
  QStringList log;
};

class InterFormNotifyTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The form was built on a document that the reader owns, so it has to go before the reader
    // does.
    form.reset();
    reader.reset();
    ReaderTestBase::TearDown();
  }
  void Open(TestForm& pdf) {
    const QString path = Path(QStringLiteral("form.pdf"));
    ASSERT_TRUE(WriteFile(path, pdf.Build()));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    // A second form beside the one the document keeps for itself and returns from GetInterForm.
    // Tests that need widgets use the document's own form instead.
    form = std::make_unique<RecordingForm>(document);
    ASSERT_NE(form->GetPDFInterForm(), nullptr);
  }
  pdf_formfield* Field(const char* name) { return form->GetPDFInterForm()->get_field(0, W(name)); }

  std::unique_ptr<RecordingReader> reader;
  CRF_Document* document = nullptr;
  std::unique_ptr<RecordingForm> form;
};

// Asks all five notifications about each field type: 1 means the form acted on it and 0 that it
// does not concern this type. Text and combo boxes report values, list boxes selections, check
// boxes their checked status; push buttons and signatures report none of these.
TEST_F(InterFormNotifyTest, SlotsActOnTheirFieldTypes) {
  TestForm pdf;
  pdf.AddField(0, "text", "/FT /Tx");
  pdf.AddField(0, "combo", "/FT /Ch /Ff 131072 /Opt [(a) (b)]");
  pdf.AddField(0, "list", "/FT /Ch /Opt [(a) (b)]");
  pdf.AddField(0, "check", "/FT /Btn");
  pdf.AddField(0, "push", "/FT /Btn /Ff 65536");
  pdf.AddField(0, "sig", "/FT /Sig");
  Open(pdf);
  struct Row {
    const char* name;
    int beforeValue, afterValue, beforeSelection, afterSelection, afterChecked;
  };
  const Row rows[] = {
      {"text", 1, 1, 0, 0, 0},  {"combo", 1, 1, 0, 0, 0}, {"list", 0, 0, 1, 1, 0},
      {"check", 0, 0, 0, 0, 1}, {"push", 0, 0, 0, 0, 0},  {"sig", 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pdf_formfield* field = Field(r.name);
    ASSERT_NE(field, nullptr);
    vl_widestring value = W("a");
    EXPECT_EQ(form->before_value_change(field, value), r.beforeValue);
    EXPECT_EQ(form->after_value_change(field), r.afterValue);
    EXPECT_EQ(form->before_selection_change(field, value), r.beforeSelection);
    EXPECT_EQ(form->after_selection_change(field), r.afterSelection);
    EXPECT_EQ(form->after_checked_status_change(field, vl_bytestring()), r.afterChecked);
  }
  form->refuse = true;
  vl_widestring value = W("x");
  // The third answer: -1 is a veto, distinct from the 0 for a type the form ignores.
  EXPECT_EQ(form->before_value_change(Field("text"), value), -1);
}

TEST_F(InterFormNotifyTest, StepsAfterAChangeRunInOrderAndRewritesAreStored) {
  TestForm pdf;
  pdf.AddField(0, "weight", "/FT /Tx");
  pdf.AddField(0, "list", "/FT /Ch /Opt [(a) (b) (c)] /V (a) /I [0]");
  Open(pdf);
  // An open question on the field, which the change has to clear. "reset queries=0" below proves
  // that it was gone before the appearance was rebuilt.
  document->fieldQueries.insert(QStringLiteral("weight"), {QStringLiteral("why?")});
  form->rewriteFrom = "5";
  form->rewriteTo = "5.00";
  pdf_formfield* weight = Field("weight");
  // The engine passes "5" to the form, OnValidate turns it into "5.00", and the rewritten text has
  // to find its way back into the engine field.
  ASSERT_NE(weight->set_value(W("5"), false, true, false), pdf_formfield::set_refused);
  // The log was not cleared first, so this also shows that opening the form fired no event. The
  // order is the rule: accept the value, redraw, run the change script and control logic,
  // calculate, and verify last, when the calculated values are in.
  const QStringList expected = {"OnKeyStrokeCommit weight", "OnValidate weight", "reset queries=0",
                                "OnValueChange weight",     "OnLogicalControl weight", "OnCalculate weight",
                                "OnLogicalVerify weight"};
  EXPECT_EQ(form->eventLog, expected);
  vl_widestring stored;
  weight->get_value(stored, false);
  EXPECT_EQ(U8(stored), "5.00");

  // The selection path: the rewritten value picks its own option.
  form->eventLog.clear();
  form->rewriteFrom = "b";
  form->rewriteTo = "c";
  pdf_formfield* list = Field("list");
  // Asked for "b", rewritten to "c": the field must end up on the third option, not on the one
  // first chosen.
  ASSERT_NE(list->set_value(W("b"), false, true, false), pdf_formfield::set_refused);
  list->get_value(stored, false);
  EXPECT_EQ(U8(stored), "c");
  EXPECT_EQ(form->eventLog.value(0), QStringLiteral("OnKeyStrokeCommit list"));

  // Scripts off: the events run silently.
  form->eventLog.clear();
  form->scriptsOff = 1;
  ASSERT_NE(weight->set_value(W("6"), false, true, false), pdf_formfield::set_refused);
  // The one entry left is written by the test class itself. The value 6 passes unchanged, since
  // rewriteFrom is still "b".
  EXPECT_EQ(form->eventLog, QStringList{"reset queries=0"});
}

// Reset and import both raise the counter before and lower it after. The document-wide events
// follow once it is back at zero, as they would be held back otherwise.
TEST_F(InterFormNotifyTest, ResetAndImportRaiseAndLowerTheCounter) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  Open(pdf);
  RecordingListener listener;
  form->formNotify = &listener;
  EXPECT_EQ(form->before_form_reset(nullptr), 1);
  EXPECT_EQ(form->eventCounter, 1);
  EXPECT_EQ(form->after_form_reset(nullptr), 1);
  EXPECT_EQ(form->eventCounter, 0);
  // The listener hears of the start after the counter went up and of the end after it came down.
  EXPECT_EQ(listener.log, (QStringList{"begin 1", "end 0"}));
  EXPECT_EQ(form->eventLog,
            (QStringList{"OnInitialize ", "OnLogicalControl ", "OnCalculate ", "OnLogicalVerify "}));
  form->eventLog.clear();
  // Before an import the answer is 0, unlike the 1 before a reset, yet the counter goes up all the
  // same. Afterwards the events are those of a reset without OnInitialize.
  EXPECT_EQ(form->before_form_import_data(nullptr), 0);
  EXPECT_EQ(form->eventCounter, 1);
  EXPECT_EQ(form->after_form_import_data(nullptr), 1);
  EXPECT_EQ(form->eventCounter, 0);
  EXPECT_EQ(form->eventLog, (QStringList{"OnLogicalControl ", "OnCalculate ", "OnLogicalVerify "}));
}

TEST_F(InterFormNotifyTest, RenamedControlKeepsItsCachedWidget) {
  TestForm pdf;
  // Parent and kids refer to each other, so the parent's number is reserved before the kids are
  // written and its content is set once theirs are known.
  const int parent = pdf.pdf.Reserve();
  const int kidA = pdf.AddAnnot(0, "/Subtype /Widget /Rect [0 0 10 10] /Parent " + std::to_string(parent) + " 0 R", false);
  const int kidB = pdf.AddAnnot(0, "/Subtype /Widget /Rect [20 0 30 10] /Parent " + std::to_string(parent) + " 0 R", false);
  pdf.pdf.Set(parent, "<< /FT /Tx /T (pair) /Kids [" + std::to_string(kidA) + " 0 R " + std::to_string(kidB) + " 0 R] >>");
  pdf.fields.push_back(parent);
  Open(pdf);
  pdf_formfield* field = Field("pair");
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->count_controls(), 2);
  // One of two controls is renamed, so the field "pair" keeps the other and the renamed one has to
  // move to a field of its own.
  pdf_formcontrol* control = field->get_control(1);
  // The cache only keys pointers here; the widget object is never touched.
  int sentinel = 0;
  CRF_Widget* widget = reinterpret_cast<CRF_Widget*>(&sentinel);
  form->AddWidget(control, widget);
  pdf_formcontrol* before = control;
  vl_widestring name = W("moved");
  // The control is passed by reference and replaced by a new object. The check after it that the
  // pointer changed gives the test its point: a cache keyed by the old pointer would miss.
  ASSERT_TRUE(form->RenameControl(control, name));
  ASSERT_NE(control, before);
  EXPECT_EQ(form->GetWidget(control), widget);
  // Takes the fake pointer out of the cache again, so that the form does not meet it as a real
  // widget when it is destroyed.
  form->RemoveWidget(control);
}

// Two repairs in a row: the first gives the pressed appearance D the on state it lacks, the second
// cuts the normal appearance N down to one on state beside Off.
TEST_F(InterFormNotifyTest, RadioAppearanceRepairs) {
  TestForm pdf;
  const int onA = pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  const int onB = pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  const int off = pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  // N has Off, A and B while D has just Off. The on state is therefore missing from D and there is
  // one too many in N.
  pdf.AddField(0, "radio", "/FT /Btn /Ff 32768 /AP << /N << /Off " + ref(off) + " /A " + ref(onA) + " /B " + ref(onB) +
                               " >> /D << /Off " + ref(off) + " >> >>");
  pdf.AddField(0, "bare", "/FT /Btn /Ff 32768 /AP << /N << /Off " + ref(off) + " >> /D << /Off " + ref(off) + " >> >>");
  Open(pdf);
  form->CompleteRadioAppearanceStates();
  pdf_object_dictionary* widget = Field("radio")->get_control(0)->get_widget();
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  pdf_object_dictionary* down = pdf_object_dictionary::get_dict(ap, "D");
  // Read without following the reference, because the repair must share A's stream by reference
  // and not copy it.
  pdf_object* on = pdf_object_dictionary::get_element(down, "On");
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->type, pdf_type_reference);
  EXPECT_EQ(pdf_object::get_direct(on)->objnum, uint32_t(onA));
  pdf_object_dictionary* bareAp = pdf_object_dictionary::get_dict(Field("bare")->get_control(0)->get_widget(), "AP");
  // "bare" has no on state in N to borrow from, so D and N both keep their single Off entry.
  EXPECT_EQ(pdf_object_dictionary::get_count(pdf_object_dictionary::get_dict(bareAp, "D")), 1);
  EXPECT_EQ(pdf_object_dictionary::get_count(pdf_object_dictionary::get_dict(bareAp, "N")), 1);
  EXPECT_EQ(document->changed, 1);

  form->RemoveExtraRadioOnStates();
  pdf_object_dictionary* normal = pdf_object_dictionary::get_dict(ap, "N");
  EXPECT_TRUE(pdf_object_dictionary::key_exist(normal, "Off"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(normal, "A"));
  // A is the first on state and stays; B is removed from N.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(normal, "B"));
}

}  // namespace

namespace {

// Gives the widget search a suite name of its own; everything else comes from the notify fixture.
class InterFormWidgetTest : public InterFormNotifyTest {};

// Three kinds of widget: one that names no page but is listed on page 3, one listed on no page,
// and one added to page 1 in the normal way.
TEST_F(InterFormWidgetTest, WidgetsAreFoundOnTheirPageOrByASearchAndCached) {
  TestForm pdf(4);
  // No "P": only page 3's "Annots" lists it.
  const int lost = pdf.pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (lost) /Rect [0 0 10 10] >>");
  pdf.annots.push_back({lost, 3});
  pdf.fields.push_back(lost);
  const int nowhere = pdf.pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (nowhere) /Rect [0 0 10 10] >>");
  // Known to the form's field list but to no page, so a search through the pages has to end
  // without a result.
  pdf.fields.push_back(nowhere);
  pdf.AddField(1, "plain", "/FT /Tx");
  Open(pdf);
  // Uses the document's own form and not the test's, because loading a page's annotations fills
  // the cache of that one.
  CRF_InterForm* own = document->GetInterForm(1);
  pdf_interform* engine = own->GetPDFInterForm();
  pdf_formcontrol* lostControl = engine->get_field(0, W("lost"))->get_control(0);
  CRF_Widget* widget = own->GetWidget(lostControl);
  ASSERT_NE(widget, nullptr);
  // The widget belongs to the list the document made for page 3; finding its page must not have
  // loaded the annotation list of page 0 along the way.
  EXPECT_EQ(widget->GetPageAnnotList(), document->PeekPageAnnotList(3));
  EXPECT_EQ(document->PeekPageAnnotList(0), nullptr);  // no other page was loaded
  EXPECT_EQ(own->GetWidget(lostControl), widget);

  EXPECT_EQ(own->GetWidget(engine->get_field(0, W("nowhere"))->get_control(0)), nullptr);
  pdf_formcontrol* plain = engine->get_field(0, W("plain"))->get_control(0);
  ASSERT_NE(own->GetWidget(plain), nullptr);
  EXPECT_NE(document->PeekPageAnnotList(1), nullptr);
}

}  // namespace

namespace {

// Builds one document that mixes the ways a field tree can be written, and keeps the object number
// of each widget. Results are compared by these numbers, which do not depend on pointers.
class InterFormLookupTest : public InterFormNotifyTest {
 protected:
  // Field and widget in one dictionary (LibreOffice style), a parent with a
  // merged kid and a kid field of two pure widgets (pdf-lib style), two
  // top-level dictionaries of one name on two pages, and a signature field
  // locking "name".
  void Build() {
    TestForm pdf(2);
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    nameWidget = pdf.AddField(0, "name", "/FT /Tx");
    // Both numbers are needed before their dictionaries can be written, since kids name their
    // parent and parents list their kids.
    const int address = pdf.pdf.Reserve();
    const int city = pdf.pdf.Reserve();
    streetWidget = pdf.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (street) /Rect [0 0 10 10] /Parent " + ref(address), false);
    cityWidgets[0] = pdf.AddAnnot(0, "/Subtype /Widget /Rect [0 20 10 30] /Parent " + ref(city), false);
    cityWidgets[1] = pdf.AddAnnot(1, "/Subtype /Widget /Rect [0 20 10 30] /Parent " + ref(city), false);
    pdf.pdf.Set(city, "<< /FT /Tx /T (city) /Parent " + ref(address) + " /Kids [" + ref(cityWidgets[0]) + " " +
                          ref(cityWidgets[1]) + "] >>");
    pdf.pdf.Set(address, "<< /T (address) /Kids [" + ref(streetWidget) + " " + ref(city) + "] >>");
    pdf.fields.push_back(address);
    dupWidgets[0] = pdf.AddField(0, "dup", "/FT /Tx");
    dupWidgets[1] = pdf.AddField(1, "dup", "/FT /Tx");
    sigWidget = pdf.AddField(1, "sig", "/FT /Sig /Lock << /Action /Include /Fields [(name)] >>");
    Open(pdf);
    own = document->GetInterForm(1);
  }
  // Returns the object numbers of the widgets found, in order. The list can be given some entries
  // beforehand; these must still be in front afterwards and are compared by address, not looked
  // into.
  std::vector<int> WidgetsOf(const char* name, int already = 0) {
    QList<CRF_Widget*> list;
    int sentinel = 0;
    for (int i = 0; i < already; ++i) list.append(reinterpret_cast<CRF_Widget*>(&sentinel));
    own->GetWidgetsByName(W(name), list);
    std::vector<int> numbers;
    for (int i = 0; i < list.size(); ++i) {
      if (i < already) EXPECT_EQ(list.at(i), reinterpret_cast<CRF_Widget*>(&sentinel));
      else numbers.push_back(static_cast<int>(list.at(i)->GetAnnotDict()->objnum));
    }
    return numbers;
  }
  std::vector<std::string> Names() {
    // Starts with a stale entry so that the results show GetAllFieldNames replacing the list,
    // while GetWidgetsByName adds to it.
    QList<vl_widestring> names{W("left over")};
    own->GetAllFieldNames(names);
    std::vector<std::string> out;
    for (const vl_widestring& name : names) out.push_back(U8(name));
    return out;
  }
  // The document's own form: the widget handler fills its widget cache.
  CRF_InterForm* own = nullptr;
  int nameWidget = 0, streetWidget = 0, cityWidgets[2] = {}, dupWidgets[2] = {}, sigWidget = 0;
};

TEST_F(InterFormLookupTest, NamesAndWidgetsByName) {
  Build();
  // Names come in the order of the field tree. "address" has no line of its own because it only
  // groups its kids, and the two "dup" dictionaries count as one field.
  EXPECT_EQ(Names(), (std::vector<std::string>{"name", "address.street", "address.city", "dup", "sig"}));
  // A group name finds the widgets of everything below it, and the empty name those of the whole
  // form. Names match by whole parts between the dots, so "addr" does not find "address".
  struct Case {
    const char* name;
    std::vector<int> widgets;
  } cases[] = {
      {"name", {nameWidget}},
      {"address", {streetWidget, cityWidgets[0], cityWidgets[1]}},
      {"address.city", {cityWidgets[0], cityWidgets[1]}},
      {"dup", {dupWidgets[0], dupWidgets[1]}},
      {"", {nameWidget, streetWidget, cityWidgets[0], cityWidgets[1], dupWidgets[0], dupWidgets[1], sigWidget}},
      {"addr", {}},
      {"address.town", {}},
      {"nosuch", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WidgetsOf(c.name), c.widgets) << c.name;
    // Appended: what the list held stays in front.
    EXPECT_EQ(WidgetsOf(c.name, 2), c.widgets) << c.name;
  }
}

TEST_F(InterFormLookupTest, RenamedLockedFieldIsFoundUnderItsNewName) {
  Build();
  pdf_formcontrol* control = own->GetPDFInterForm()->get_field(0, W("name"))->get_control(0);
  vl_widestring renamed = W("patient");
  ASSERT_TRUE(own->RenameControl(control, renamed));
  // Renaming the control changes the field itself; the name written in the signature's lock list
  // is brought in line by this separate call.
  own->RenameLockedFieldName(W("name"), W("patient"));
  const std::vector<std::string> names = Names();
  // The new name has to be there once, with the old one gone. Its place in the list is left open,
  // which is why it is filtered out before the order is compared.
  EXPECT_EQ(std::count(names.begin(), names.end(), "patient"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "name"), 0);
  // The others keep their order.
  std::vector<std::string> others;
  for (const std::string& name : names)
    if (name != "patient") others.push_back(name);
  EXPECT_EQ(others, (std::vector<std::string>{"address.street", "address.city", "dup", "sig"}));
  // Still the same widget object, now reached through the new name.
  EXPECT_EQ(WidgetsOf("patient"), std::vector<int>{nameWidget});
  EXPECT_TRUE(WidgetsOf("name").empty());
  pdf_object_array* locked = pdf_object::get_array(pdf_object_dictionary::get_element_value(
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(own->GetPDFInterForm()->get_field(0, W("sig"))->get_field_dict(), "Lock")),
      "Fields"));
  // One entry, and it holds the new name: the old one was replaced in place and no second one
  // added.
  ASSERT_EQ(pdf_object_array::get_count(locked), 1);
  EXPECT_EQ(U8(pdf_object::get_unicode_text(pdf_object_array::get_element_value(locked, 0))), "patient");
}

// Even without fields there is a form to ask. The stale entry that Names puts in is cleared as
// well, and the empty name, which otherwise stands for the whole form, finds no widget.
TEST_F(InterFormLookupTest, FormWithoutFields) {
  TestForm pdf;
  Open(pdf);
  own = document->GetInterForm(1);
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(WidgetsOf("").empty());
}

}  // namespace
