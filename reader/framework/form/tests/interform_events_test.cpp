// The form's script events against a recording script world: names logged,
// scripts off, missing runtimes, suspension during a reset, verdicts and
// rewrites, the calculation walk with its records and field states, the
// first-change data checks, and the value-change script lookup.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

// The tests call the form's events directly and then read two logs: form->eventLog, which the form
// fills with event names, and world.log, which the recording script world fills with what it was
// asked to run. Clearing both before a step ties the entries that follow to that step.
class InterFormEventsTest : public FormEventsTestBase {
 protected:
  CRF_DataSpec& Spec() { return *reader->dataSpec; }
  // Initialize, logic-control and logic-verify scripts tagged by their kind.
  void SetDocumentScripts() {
    // The part of a script from its # on is what ends up in world.log, so "LogicalVerify -
    // RunLogic #init" tells both how a script was started and which one it was.
    Spec().initializeScript = W("#init");
    Spec().logicalControlScript = W("#control");
    Spec().logicalVerifyList = {QVariantMap{{QStringLiteral("dvp_no"), QStringLiteral("1")},
                                            {QStringLiteral("script"), QStringLiteral("#verify")}}};
  }
  int Records() const { return document->modifyRecords.GetCount(); }
  void LoadWidgets() { form->BuildTabOrder(); }
};

// Nine events run in three passes: everything on, scripts off, and scripts on with the name list
// off. Comparing the passes shows that scriptsOff silences both logs while eventLogEnabled
// silences the names alone.
TEST_F(InterFormEventsTest, EventsLogTheirNamesAndDoNothingWithScriptsOff) {
  TestForm pdf;
  // K, V and F are the keystroke, validate and format actions of a PDF field. The format script
  // has no # tag, so its log entries end after the method name; its effect shows in the "!" it
  // appends.
  pdf.AddField(0, "a", "/FT /Tx /V (1) " + AA(Js("K", "#k") + Js("V", "#v") + Js("F", "append=!")));
  OpenForm(pdf);
  SetDocumentScripts();
  Spec().NewScript(W("a"))->changeScript = W("#change");
  // Returns what OnFieldFormat made of "x", so a pass is judged by one string and the two logs.
  // OnCalculate gets no field, and OnInitialize takes none.
  const auto runAll = [&] {
    pdf_formfield* a = Field("a");
    vl_widestring value = W("1");
    form->OnKeyStrokeCommit(a, value);
    form->OnValidate(a, value);
    vl_widestring text;
    bool formatted = false;
    form->OnFormat(a, text, formatted);
    const vl_widestring shown = form->OnFieldFormat(a, W("x"));
    form->OnCalculate(nullptr);
    form->OnInitialize();
    form->OnLogicalControl(a);
    form->OnLogicalVerify(a);
    form->OnValueChange(a);
    return shown;
  };
  form->eventLog.clear();
  EXPECT_EQ(U8(runAll()), "x!");
  // An entry is the event name, a space and the field name. Without a field the name part is
  // empty, which is why "OnCalculate " and "OnInitialize " keep their trailing space.
  EXPECT_EQ(form->eventLog,
            (QStringList{"OnKeyStrokeCommit a", "OnValidate a", "OnFormat a", "OnFieldFormat a", "OnCalculate ",
                         "OnInitialize ", "OnLogicalControl a", "OnLogicalVerify a", "OnValueChange a"}));
  // Eight script runs for nine events: the field has no C action, so OnCalculate finds nothing to
  // run. A "-" stands where no field was given, and the initialize script runs under the
  // LogicalVerify kind.
  EXPECT_EQ(world.log, (QStringList{"Keystroke a RunEventScript #k", "Validate a RunEventScript #v",
                                    "Format a RunEventScript", "Format a RunEventScript",
                                    "LogicalVerify - RunLogic #init", "LogicalControl a RunLogicForQueries #control",
                                    "LogicalVerify a RunLogicListForQueries #verify",
                                    "Change a RunLogicForQueries #change"}));
  // Still zero after eight script runs, so this is a balance and not a total: a context opened for
  // a script has to be given back.
  EXPECT_EQ(world.contexts, 0);

  // With scripts off OnFieldFormat hands its input back unchanged, "x" and not "x!".
  form->scriptsOff = 1;
  form->eventLog.clear();
  world.log.clear();
  EXPECT_EQ(U8(runAll()), "x");
  EXPECT_TRUE(form->eventLog.isEmpty());
  EXPECT_TRUE(world.log.isEmpty());
  // A counter left above zero would make later calculations do nothing, as the last step of
  // CalculationWalk shows, so it has to be back at zero here too.
  EXPECT_EQ(form->eventCounter, 0);

  // Without the switch the events run as before and the list stays empty.
  form->scriptsOff = 0;
  form->eventLog.clear();
  world.log.clear();
  // The switch is static and therefore shared with the other tests of this program, which read the
  // event list. It is turned on again right after the run, before the results are looked at.
  CRF_InterForm::eventLogEnabled = false;
  EXPECT_EQ(U8(runAll()), "x!");
  CRF_InterForm::eventLogEnabled = true;
  EXPECT_TRUE(form->eventLog.isEmpty());
  EXPECT_EQ(world.log.size(), 8);
}

// The same events run against three broken script worlds. In each case they must return quietly,
// leave the values alone and bring the counter back to zero.
TEST_F(InterFormEventsTest, WithoutRuntimeTheEventsEndWithTheCounterRestored) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /V (1) " + AA(Js("F", "append=!") + Js("C", "value=2")));
  OpenForm(pdf);
  SetDocumentScripts();
  Spec().NewScript(W("a"))->changeScript = W("#change");
  enum Setup { kNoFactory, kRuntimeRefused, kContextRefused };
  // The order matters. A refused context needs a live runtime, a refused runtime needs a factory
  // to do the refusing, and the factory, once released, is not put back in this test, so that case
  // comes last.
  for (Setup setup : {kContextRefused, kRuntimeRefused, kNoFactory}) {
    SCOPED_TRACE(int(setup));
    world.refuseContext = setup == kContextRefused;
    world.refuseRuntime = setup == kRuntimeRefused;
    // An existing runtime would simply go on being used, so it is destroyed and its pointer
    // cleared; now the document has to ask the factory for a new one and is refused.
    if (setup == kRuntimeRefused && document->jsRuntime) {
      RF_GetApp()->scriptRuntimeFactory->DestroyRuntime(document->jsRuntime);
      document->jsRuntime = nullptr;
    }
    if (setup == kNoFactory) {
      // Runtimes are destroyed through the factory, so this call has to come before the factory is
      // released.
      RF_GetApp()->scriptRuntimeFactory->DestroyRuntime(document->jsRuntime);
      document->jsRuntime = nullptr;
      RF_GetApp()->scriptRuntimeFactory->Release();
      RF_GetApp()->scriptRuntimeFactory = nullptr;
    }
    pdf_formfield* a = Field("a");
    form->OnCalculate(nullptr);
    form->OnInitialize();
    form->OnLogicalControl(a);
    form->OnLogicalVerify(a);
    form->OnValueChange(a);
    // No "!" is appended: when the format script cannot run, the text passed in is the text shown.
    EXPECT_EQ(U8(form->OnFieldFormat(a, W("x"))), "x");
    EXPECT_EQ(form->eventCounter, 0);
    // The calculation would have stored 2, so a value of 1 proves that it did not run.
    EXPECT_EQ(U8(Value("a")), "1");
    EXPECT_TRUE(world.log.isEmpty());
  }
}

// A reset raises the counter, and while it is raised a value change runs the field's own
// keystroke, validate and format scripts but not the change, control, calculate and verify steps.
// The end of the reset makes up for the last three with one pass over the whole document.
TEST_F(InterFormEventsTest, FormResetSuspendsCaptureEventsUntilItEnds) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx " + AA(Js("K", "#k") + Js("V", "#v") + Js("F", "#f")));
  pdf.AddField(0, "b", "/FT /Tx /V (0) /Rect [300 100 400 120] " + AA(Js("C", "value=7;#calc")));
  OpenForm(pdf);
  SetDocumentScripts();
  Spec().NewScript(W("a"))->changeScript = W("#change");
  // Already 1, so no first recorded change can switch it on here and add further control and
  // verify runs to the log.
  reader->queryDisplay = 1;
  LoadWidgets();
  ASSERT_EQ(form->before_form_reset(form->GetPDFInterForm()), 1);
  world.log.clear();
  ASSERT_NE(Field("a")->set_value(W("x"), false, true, false), pdf_formfield::set_refused);
  EXPECT_EQ(world.log,
            (QStringList{"Keystroke a RunEventScript #k", "Validate a RunEventScript #v", "Format a RunEventScript #f"}));
  world.log.clear();
  ASSERT_EQ(form->after_form_reset(form->GetPDFInterForm()), 1);
  // The "-" entries belong to the document as a whole. "#change" does not appear: the value change
  // made during the reset is not replayed for its field afterwards.
  EXPECT_EQ(world.log, (QStringList{"LogicalVerify - RunLogic #init", "LogicalControl - RunLogicForQueries #control",
                                    "Calculate b RunLogicForText #calc",
                                    "LogicalVerify - RunLogicListForQueries #verify"}));
  // Field "b" began at 0; the 7 comes from the calculation that ran once the reset was over.
  EXPECT_EQ(U8(Value("b")), "7");
  EXPECT_EQ(form->eventCounter, 0);
}

TEST_F(InterFormEventsTest, OpenDatePartsAreShownAsStoredAndNotChecked) {
  TestForm pdf;
  // Both scripts betray themselves if they run: the format appends "!" and the keystroke script
  // refuses with rc=0. An unchanged text and an accepted value therefore mean that neither was
  // consulted.
  pdf.AddField(0, "d", "/FT /Tx /V (UK/UK/2020) " + AA(Js("F", "AFDate_Format(1);append=!") + Js("K", "rc=0")));
  OpenForm(pdf);
  vl_widestring text;
  // Starts out true so that the check below proves OnFormat wrote false into it.
  bool formatted = true;
  ASSERT_TRUE(form->OnFormat(Field("d"), text, formatted));
  EXPECT_EQ(U8(text), "UK/UK/2020");
  EXPECT_FALSE(formatted);
  EXPECT_EQ(U8(form->OnFieldFormat(Field("d"), W("01/UK/2020"))), "01/UK/2020");
  vl_widestring open = W("UK/12/2020");
  EXPECT_TRUE(form->OnKeyStrokeCommit(Field("d"), open));
  EXPECT_TRUE(world.log.isEmpty());
  // A complete date goes to the scripts.
  vl_widestring full = W("12/01/2020");
  // The same field now refuses, because "12/01/2020" has no open part and the keystroke script's
  // rc=0 counts. The format script likewise turns it into "12/01/2020!".
  EXPECT_FALSE(form->OnKeyStrokeCommit(Field("d"), full));
  EXPECT_EQ(U8(form->OnFieldFormat(Field("d"), full)), "12/01/2020!");
}

TEST_F(InterFormEventsTest, VerdictsVetoAndValidateRewrites) {
  TestForm pdf;
  pdf.AddField(0, "e", "/FT /Tx /V (old) " + AA(Js("V", "rc=0")));
  pdf.AddField(0, "g", "/FT /Tx " + AA(Js("V", "value=rewritten")));
  pdf.AddField(0, "k", "/FT /Tx /V (kept) " + AA(Js("K", "rc=0")));
  OpenForm(pdf);
  vl_widestring proposed = W("new");
  // -1 is the form's answer for a refused change. The next call takes the whole way through the
  // engine field, which turns that answer into set_refused and keeps the old value.
  EXPECT_EQ(form->before_value_change(Field("e"), proposed), -1);
  EXPECT_EQ(Field("e")->set_value(W("new"), false, true, false), pdf_formfield::set_refused);
  EXPECT_EQ(U8(Value("e")), "old");
  EXPECT_EQ(Field("k")->set_value(W("new"), false, true, false), pdf_formfield::set_refused);
  EXPECT_EQ(U8(Value("k")), "kept");
  // The validate script replaces the proposed text instead of refusing it, so "typed" goes in and
  // "rewritten" is what the field stores.
  ASSERT_NE(Field("g")->set_value(W("typed"), false, true, false), pdf_formfield::set_refused);
  EXPECT_EQ(U8(Value("g")), "rewritten");
}

// Each field stands for one outcome of a calculation: same result, refused by its own validate
// script, locked by a signature, failed script, rc=0, formatted result, and one field shown by two
// widgets. Just the last two may change, so records and states can be counted exactly.
TEST_F(InterFormEventsTest, CalculationWalk) {
  TestForm pdf;
  pdf.AddField(0, "same", "/FT /Tx /V (5) " + AA(Js("C", "value=5")));
  pdf.AddField(0, "rejected", "/FT /Tx /V (1) /Rect [100 200 200 220] " + AA(Js("C", "value=2") + Js("V", "rc=0")));
  pdf.AddField(0, "locked", "/FT /Tx /V (0) /Rect [100 300 200 320] " + AA(Js("C", "value=3")));
  pdf.AddField(0, "failed", "/FT /Tx /V (0) /Rect [100 400 200 420] " + AA(Js("C", "value=4;fail")));
  pdf.AddField(0, "refusedrc", "/FT /Tx /V (0) /Rect [100 500 200 520] " + AA(Js("C", "value=4;rc=0")));
  pdf.AddField(0, "formatted", "/FT /Tx /V (0) /Rect [300 500 400 520] " + AA(Js("C", "value=6") + Js("F", "append=%")));
  AddParent(pdf, "/FT /Tx /T (two) /V (0) " + AA(Js("C", "value=9;#two")), {"/Rect [300 100 400 120]", "/Rect [300 200 400 220]"});
  OpenForm(pdf);
  reader->queryDisplay = 1;
  FakeSignatureModule* signatures = InstallSignatureModule();
  // The document's signature list is empty, so the one thing that holds "locked" back is its name
  // in referenceLocked.
  signatures->lists[document] = {};
  signatures->referenceLocked = {QStringLiteral("locked")};

  // While the document opens (not ready yet) the results are shown and
  // neither recorded nor counted as the user's: noted as unconfirmed.
  form->OnCalculate(nullptr);
  EXPECT_EQ(U8(Value("two")), "9");
  EXPECT_EQ(U8(Value("formatted")), "6");
  EXPECT_EQ(Records(), 0);
  EXPECT_FALSE(document->unconfirmedObjects.empty());
  // A value the user sets in a field confirms that field only.
  const size_t unconfirmed = document->unconfirmedObjects.size();
  document->ready = 1;
  EXPECT_EQ(form->SetFieldValue(W("formatted"), W("7"), QString()), 1);
  ASSERT_EQ(Records(), 1);
  EXPECT_LT(document->unconfirmedObjects.size(), unconfirmed);
  EXPECT_FALSE(document->unconfirmedObjects.empty());  // "two" is still unconfirmed
  // Drops the record of the user's 7, so that the count further down covers the next calculation
  // alone.
  document->modifyRecords.Clear();
  for (const char* name : {"two", "formatted"}) {
    pdf_formfield* field = form->GetPDFInterForm()->get_field(0, W(name));
    ASSERT_NE(field, nullptr);
    // Both go back to 0 so that the next results are real changes, 0 to 9 and 0 to 6. Without this
    // "two" would still hold 9, behave like "same" and leave no record.
    field->set_value(W("0"), false, false, false);
  }
  world.log.clear();

  // Once it is ready, a calculation that changes a value is recorded.
  form->OnCalculate(nullptr);
  EXPECT_EQ(form->eventCounter, 0);
  // The field has two widgets but one calculate script, which must run once for the field and not
  // once per widget.
  EXPECT_EQ(world.log.filter(QStringLiteral("#two")).size(), 1);
  EXPECT_EQ(U8(Value("two")), "9");
  EXPECT_EQ(U8(Value("same")), "5");
  EXPECT_EQ(U8(Value("rejected")), "1");
  EXPECT_EQ(U8(Value("locked")), "0");
  EXPECT_EQ(U8(Value("failed")), "0");
  EXPECT_EQ(U8(Value("refusedrc")), "0");
  // Stored as calculated: the format's text is for the appearance only.
  EXPECT_EQ(U8(Value("formatted")), "6");
  // Records and states only for the two changed fields.
  ASSERT_EQ(Records(), 2);
  QStringList recorded;
  for (int i = 0; i < Records(); ++i) recorded << Q(document->modifyRecords.GetAt(i)->name);
  // Sorted because the test fixes which fields are recorded, not in what order.
  recorded.sort();
  EXPECT_EQ(recorded, (QStringList{"formatted", "two"}));
  for (const char* name : {"same", "rejected", "locked", "failed", "refusedrc"}) EXPECT_EQ(StateEntry(name), nullptr) << name;

  // Switched off: no script runs and the counter is back.
  world.log.clear();
  form->calculateEnabled = 0;
  form->OnCalculate(nullptr);
  EXPECT_TRUE(world.log.isEmpty());
  EXPECT_EQ(form->eventCounter, 0);
  // Inside another counted event nothing runs either.
  form->calculateEnabled = 1;
  // Raised by hand to look like a running event. The calculation must leave the 1 in place, since
  // it may lower only what it raised itself; the test then puts the counter back.
  form->eventCounter = 1;
  form->OnCalculate(nullptr);
  EXPECT_TRUE(world.log.isEmpty());
  EXPECT_EQ(form->eventCounter, 1);
  form->eventCounter = 0;
}

TEST_F(InterFormEventsTest, ChangedResultWritesRecordAndFieldStateThatPeersRead) {
  VL_REQUIRE_TOOL("qpdf");
  TestForm pdf;
  AddParent(pdf, "/T (a) /FT /Tx", {"/T (b) /Rect [100 100 200 120] " + AA(Js("C", "value=42"))});
  OpenForm(pdf, "");  // no information dictionary
  reader->queryDisplay = 1;
  reader->userId = W("u1");
  reader->userName = W("Nurse");
  // With false the call returns null instead of creating the dictionary. That it is found after
  // the calculation proves that recording the change created it.
  ASSERT_EQ(pdf_field_states::get_info(document->GetPDFDocument(), false), nullptr);
  document->ready = 1;  // a calculation after the document opened
  form->OnCalculate(nullptr);
  ASSERT_EQ(Records(), 1);
  const CRF_ModifyRecord* record = document->modifyRecords.GetAt(0);
  // The record carries the full name, the parent's "a" and the kid's "b" joined by a dot. The same
  // string is what the state key below is the md5 of.
  EXPECT_EQ(U8(record->name), "a.b");
  EXPECT_EQ(U8(record->old_value), "");
  EXPECT_EQ(U8(record->new_value), "42");

  // md5("a.b"), from md5sum.
  const char* key = "e32b629f658481c8aa169aa08acc0625";
  pdf_object_dictionary* info = pdf_field_states::get_info(document->GetPDFDocument(), false);
  ASSERT_NE(info, nullptr);
  pdf_object_dictionary* entry =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(info, "FieldStates"), key);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(entry, "Name")), "a.b");
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(entry, "Value")), "42");
  pdf_object* hw = pdf_object_dictionary::get_element_value(entry, "HW");
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->type, pdf_type_boolean);
  EXPECT_EQ(B(pdf_object_dictionary::get_string(entry, "LastModified")).rfind("D:", 0), 0u);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(entry, "Reason")), "");
  // An empty text could also come from a missing key, so the presence of "Reason" is checked as
  // well.
  EXPECT_NE(pdf_object_dictionary::get_element_value(entry, "Reason"), nullptr);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(entry, "UserID")), "u1");
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(entry, "UserName")), "Nurse");
  const QByteArray params = QByteArray::fromStdString(U8(pdf_object_dictionary::get_unicode_text(entry, "ValueParams")));
  EXPECT_TRUE(params.trimmed().startsWith('{')) << params.toStdString();

  const QString saved = Path(QStringLiteral("calculated.pdf"));
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  const QByteArray out = CheckedJson(saved);
  // In the JSON of the saved copy PDF names are strings with their slash, hence the quoted "/"
  // before the key.
  EXPECT_TRUE(out.contains(QByteArray("\"/FieldStates\"")));
  EXPECT_TRUE(out.contains(QByteArray("\"/") + key + "\""));
  EXPECT_TRUE(out.contains(QByteArray("\"/ValueParams\"")));
}

// A recorded change with queryDisplay at 0 turns it on and runs the document-wide logic checks,
// provided the document lock can be had at once. The second half holds the lock elsewhere to show
// the other case.
TEST_F(InterFormEventsTest, FirstRecordedCalculationStartsTheQueriesWhenTheLockIsFree) {
  TestForm pdf;
  pdf.AddField(0, "q", "/FT /Tx /V (0) " + AA(Js("C", "append=1")));
  OpenForm(pdf);
  SetDocumentScripts();
  document->ready = 1;
  reader->autoSave = 0;
  reader->queryDisplay = 0;
  form->eventLog.clear();
  form->OnCalculate(nullptr);
  EXPECT_EQ(reader->queryDisplay, 1);
  // Once for the document (the field's own run comes from its value change).
  EXPECT_EQ(form->eventLog.count(QStringLiteral("OnLogicalControl ")), 1);
  EXPECT_EQ(form->eventLog.count(QStringLiteral("OnLogicalVerify ")), 1);
  EXPECT_EQ(form->eventCounter, 0);

  // Held by another thread: the switch turns on, the checks wait.
  reader->queryDisplay = 0;
  form->eventLog.clear();
  // held reports that the other thread owns the lock, and done lets it go. Waiting for held first
  // makes certain that the recording step meets a taken lock.
  std::promise<void> held, done;
  std::thread holder([&] {
    document->lock.lock();
    held.set_value();
    done.get_future().wait();
    document->lock.unlock();
  });
  held.get_future().wait();
  // The walk would wait for the lock for its own scripts: the change it
  // records goes through the same recording step here.
  pdf_datetime now;
  now.set_now();
  // "01" is what the first calculation left in the field: its value 0 with "1" appended.
  const vl_widestring name = W("q"), before = W("01"), after = W("02");
  document->AddModifyRecord(nullptr, now, 1, 0, &name, &before, 0, 0, 0, &after, 0, 0, 0, vl_widestring());
  // Released only after the record was added. If adding it waited for the lock, the test would
  // hang here instead of finishing.
  done.set_value();
  holder.join();
  EXPECT_EQ(reader->queryDisplay, 1);
  EXPECT_TRUE(form->eventLog.filter(QStringLiteral("OnLogical")).isEmpty());
}

TEST_F(InterFormEventsTest, ValueChangeScriptLookupAndReport) {
  TestForm pdf;
  // The qualified name puts the form's visit and sequence between the two parts of DSName: T/I
  // with V1 and S1 becomes T/V1/S1/I.
  pdf.AddField(0, "vc", "/FT /Tx /V (1) /Tabula << /DSName (T/I) >>");
  OpenForm(pdf);
  form->attributesLoaded = 1;
  form->visitNum = W("V1");
  form->sequence = W("S1");
  struct Row {
    const char* keys;  // which records exist: f full name, q qualified, d DSName
    const char* forbidden;
    const char* expected;  // the tag that runs, or "" for none
  };
  // The full name wins over the qualified name, and that over DSName. The last row shows that a
  // forbidden record ends the search: "f" is found and forbidden, and "q" and "d" are not tried in
  // its place.
  const Row rows[] = {
      {"fqd", "", "#f"}, {"qd", "", "#q"}, {"d", "", "#d"}, {"", "", ""}, {"fqd", "f", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.keys) + "/" + row.forbidden);
    // Records of the previous row would otherwise still be found and hide a wrong lookup.
    Spec().ClearScripts();
    const std::pair<char, vl_widestring> names[] = {{'f', W("vc")}, {'q', W("T/V1/S1/I")}, {'d', W("T/I")}};
    for (const auto& [letter, key] : names) {
      if (!std::strchr(row.keys, letter)) continue;
      CRF_DataSpecScript* script = Spec().NewScript(key);
      script->changeScript = W((std::string("#") + letter).c_str());
      script->forbidden = std::strchr(row.forbidden, letter) ? 1 : 0;
    }
    world.log.clear();
    FakeLog().clear();
    form->OnValueChange(Field("vc"));
    if (*row.expected) {
      EXPECT_EQ(world.log, QStringList{QStringLiteral("Change vc RunLogicForQueries ") + row.expected});
      // A script that ran is followed by one report of the changed field; with no script to run
      // there is no report either.
      EXPECT_EQ(FakeLog().filter(QStringLiteral("fieldChanged")), QStringList{"fieldChanged vc"});
    } else {
      EXPECT_TRUE(world.log.isEmpty());
      EXPECT_TRUE(FakeLog().filter(QStringLiteral("fieldChanged")).isEmpty());
    }
  }
  // Logic verify switched off never runs, whatever else holds.
  SetDocumentScripts();
  reader->enableLogicalVerify = 0;
  world.log.clear();
  form->OnLogicalVerify(Field("vc"));
  form->OnLogicalVerify(nullptr);
  EXPECT_TRUE(world.log.isEmpty());
  // Capture not permitted: no data-capture event runs.
  reader->enableLogicalVerify = 1;
  // The scripts set above are still in place, so an empty log is due to the missing permission.
  // This comes last because the document stays without permissions.
  document->SetPermissionsQuietly(0);
  form->OnInitialize();
  form->OnLogicalControl(nullptr);
  EXPECT_TRUE(world.log.isEmpty());
}

}  // namespace
