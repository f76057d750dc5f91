// The form filler driven through its widget-filler operations on a page
// view of a form built here: dispatch, action sequences, check boxes,
// radio and push buttons, commits with real scripts, and undo.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <memory>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/rf_undo.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_button.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

// These are Qt::Key values, so Return and Tab differ from their ASCII codes 13 and 9, while Space
// is the same in both.
constexpr uint32_t kSpace = 0x20, kReturn = 0x01000004, kTab = 0x01000001;

// Check boxes with normal (blue on, green off) and down (red) appearances.
std::string CheckBox(FillerForm& form, const char* name, const char* rect, const std::string& extra = "",
                     bool withDown = true) {
  // Each Fill adds a finished stream object and returns its number, so the references written
  // below already have a target.
  const int on = form.Fill("0 0 1"), off = form.Fill("0 1 0");
  std::string ap = "/AP << /N << /Yes " + std::to_string(on) + " 0 R /Off " + std::to_string(off) + " 0 R >> ";
  // Both pressed states use the same red, so a pressed box reads red whether it is on or off.
  // Without /D the box has just its normal appearances to show.
  if (withDown) {
    const int down = form.Fill("1 0 0");
    ap += "/D << /Yes " + std::to_string(down) + " 0 R /Off " + std::to_string(down) + " 0 R >> ";
  }
  ap += ">>";
  // The box starts unchecked in both places that hold its state, the value /V and the appearance
  // state /AS. The extra entries come last and carry what differs between boxes, such as /H or
  // /AA.
  return std::string("/FT /Btn /T (") + name + ") /Rect " + rect + " /V /Off /AS /Off /DA (0 g /Helv 0 Tf) " + ap +
         " " + extra;
}

// Gives just the widget half of a radio button. Its field type, name, flags and value stand in the
// parent that FillerForm::Group writes, so this text is of no use to FillerForm::Field. The state
// names the "on" appearance, and it is also what the group's value becomes when this button is
// chosen.
std::string Radio(FillerForm& form, const char* state, const char* rect) {
  const int on = form.Fill("0 0 1"), off = form.Fill("0 1 0");
  return std::string("/Rect ") + rect + " /AS /Off /AP << /N << /" + state + " " + std::to_string(on) + " 0 R /Off " +
         std::to_string(off) + " 0 R >> >>";
}

// Opens one form for each test and lets its scripts act on the test. A script can do no more than
// call app.log, but the host callback hands that text to onLog while the script is still running,
// so focus changes and removals happen in the middle of the filler's own call.
class FillerButtonTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    form.Field(CheckBox(form, "cb", "[100 600 120 620]", "/H /P"));
    form.Field(CheckBox(form, "nodown", "[140 600 160 620]", "/H /P", false));
    // The keystroke script turns down each change, which makes a commit of this box fail before
    // anything is saved.
    form.Field(CheckBox(form, "refuse", "[180 600 200 620]", "/AA << /K " + JS("event.rc = false;") + " >>"));
    // Two scripts with different output show both that they ran and in which order: K prints
    // willCommit, V a bare letter.
    form.Field(CheckBox(form, "logged", "[220 600 240 620]",
                        "/AA << /K " + JS("app.log('K ' + event.willCommit);") + " /V " +
                            JS("app.log('V');") + " >>"));
    form.Field(CheckBox(form, "focuser", "[260 600 280 620]", "/AA << /Fo " + JS("app.log('focus cb');") + " >>"));
    form.Field(CheckBox(form, "vanish", "[300 600 320 620]", "/AA << /E " + JS("app.log('remove vanish');") + " >>"));
    // 49152 is 32768 + 16384, the PDF flags for a radio group and for one that a click can't turn
    // off. The kids' order fixes their index: Widget("grp", 0) is A and Widget("grp", 1) is B.
    form.Group("/FT /Btn /T (grp) /Ff 49152 /V /Off",
               {Radio(form, "A", "[100 500 120 520]"), Radio(form, "B", "[140 500 160 520]")});
    // 65536 is the PDF push button flag. Without it a /Btn field with no radio flag would be a
    // check box.
    form.Field("/FT /Btn /T (pb) /Ff 65536 /Rect [100 400 160 420]");
    form.Field("/FT /Btn /T (pbgone) /Ff 65536 /Rect [200 400 260 420] /AA << /U " +
               JS("app.log('remove pbgone');") + " >>");
    // 131072 is the PDF combo flag; the /Ch field below lacks it and is therefore a list box.
    form.Field("/FT /Ch /Ff 131072 /T (combo) /Rect [300 300 400 320] /Opt [(a) (b)]");
    form.Field("/FT /Ch /T (list) /Rect [300 200 400 260] /Opt [(a) (b)]");
    form.Field("/FT /Sig /T (sig) /Rect [300 100 400 160]");
    form.Field("/FT /Xx /T (odd) /Rect [450 100 500 160]");
    form.Field("/FT /Tx /T (total) /Rect [100 300 200 320] /DA (0 g /Helv 12 Tf) /AA << /C " +
               JS("event.value = 10;") + " >>");
    Open(form);
    reader->autoSave = 0;
    // The data-capture library the calculation frame calls.
    reader->formScript = W("var VIDODI = { result: { ret_val: true }, __reset: function () {} };");
    document->RunDocumentScripts();
    // The first word of a log line is the command and the second a field name: "focus cb" focuses
    // cb, and "remove vanish" takes that widget off page 0. Other lines, such as "K true", match
    // neither command and are just recorded.
    onLog = [this](const QString& text) {
      const QStringList words = text.split(QLatin1Char(' '));
      if (words.value(0) == QLatin1String("focus")) Focus(Widget(words.value(1).toLatin1().constData()));
      if (words.value(0) == QLatin1String("remove")) {
        // The widget is looked up before the removal and its pointer kept, so that a test can
        // count the removals.
        CRF_Widget* gone = Widget(words.value(1).toLatin1().constData());
        removed.append(gone);
        document->GetPageAnnotList(0)->RemoveAnnot(gone);
      }
    };
  }
  int UndoCount() const { return document->GetUndoStack().size(); }
  QList<CRF_Widget*> removed;
};

// The second argument of GetFieldFiller decides whether a missing filler is made. The test asks
// with true for each kind of field and then checks the class it gets.
TEST_F(FillerButtonTest, FieldFillersByFieldType) {
  CPFF_FormFiller* filler = Filler();
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(reader->formFiller, filler);
  EXPECT_NE(dynamic_cast<CPFF_PushButton*>(filler->GetFieldFiller(Widget("pb"), true)), nullptr);
  EXPECT_NE(dynamic_cast<CPFF_CheckBox*>(filler->GetFieldFiller(Widget("cb"), true)), nullptr);
  // The cast to CPFF_CheckBox alone would also pass for a class derived from it, so this rules out
  // that the box got a radio filler.
  EXPECT_EQ(dynamic_cast<CPFF_RadioButton*>(filler->GetFieldFiller(Widget("cb"), true)), nullptr);
  EXPECT_NE(dynamic_cast<CPFF_RadioButton*>(filler->GetFieldFiller(Widget("grp"), true)), nullptr);
  EXPECT_NE(filler->GetFieldFiller(Widget("total"), true), nullptr);
  // Signatures and unknown types never get one (combo and list boxes have
  // the choice fillers' tests).
  for (const char* name : {"sig", "odd"}) {
    ASSERT_NE(Widget(name), nullptr) << name;
    EXPECT_EQ(filler->GetFieldFiller(Widget(name), true), nullptr) << name;
  }
  // The same filler again, and FindFieldFiller never creates.
  EXPECT_EQ(filler->GetFieldFiller(Widget("cb"), true), filler->FindFieldFiller(Widget("cb")));
  // No line above asked for a filler of this box, so a non-null result would mean that the lookup
  // had made one.
  EXPECT_EQ(filler->FindFieldFiller(Widget("nodown")), nullptr);
  vl_bytestring name;
  filler->GetName(name);
  EXPECT_TRUE(name.view() == vl_bytestring_view("Form Filler"));
}

// Sends the same input as the other tests, but one level higher, through the document's widget
// handler. The click checks the box and the space unchecks it again, which gives two fieldClicked
// events; the tab between them adds none.
TEST_F(FillerButtonTest, TheWidgetHandlerForwardsToTheFiller) {
  CRF_WidgetHandler* handler = document->GetWidgetHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->formFiller, Filler());
  CRF_Widget* cb = Widget("cb");
  int x = 0, y = 0;
  Centre(cb, x, y);
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), cb, 0, x, y));
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), cb, 0, x, y));
  EXPECT_EQ(Value("cb"), QStringLiteral("Yes"));
  EXPECT_TRUE(handler->OnChar(cb, kTab, 0, 0));
  EXPECT_TRUE(handler->OnKeyDown(cb, kSpace, 0, 0));
  EXPECT_TRUE(handler->OnChar(cb, kSpace, 0, 0));
  // An unchecked box reads as an empty string here, not as "Off", although the form was written
  // with /V /Off.
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")).size(), 2);
}

TEST_F(FillerButtonTest, TabIsConsumedAndChangesNothing) {
  CRF_Widget* cb = Widget("cb");
  Focus(cb);
  EXPECT_TRUE(Filler()->OnChar(cb, kTab, 0));
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_EQ(UndoCount(), 0);
  // Keys reach only the document's focus widget.
  EXPECT_FALSE(Filler()->OnChar(Widget("nodown"), kTab, 0));
}

TEST_F(FillerButtonTest, SpaceTogglesAFocusedBoxOnce) {
  CRF_Widget* cb = Widget("cb");
  Focus(cb);
  // The key press is accepted but must not toggle; the character that follows does. If both
  // toggled, one stroke of the space bar would leave the box as it was.
  EXPECT_TRUE(Filler()->OnKeyDown(cb, kSpace, 0));
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_TRUE(Filler()->OnChar(cb, kSpace, 0));
  EXPECT_EQ(Value("cb"), QStringLiteral("Yes"));
  EXPECT_EQ(AppearanceState(cb), QByteArray("Yes"));
  // One stroke gives one undo item and one click report. A toggle that was committed twice would
  // show up in these counts.
  EXPECT_EQ(UndoCount(), 1);
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")), QStringList{QStringLiteral("fieldClicked cb")});
  EXPECT_FALSE(Events(QStringLiteral("isModifiedChanged")).isEmpty());
}

TEST_F(FillerButtonTest, ClicksToggleAndHoveringNever) {
  CRF_Widget* cb = Widget("cb");
  for (int i = 0; i < 2; ++i) {
    // Enter and exit must each repaint at least part of the view, hence two more. This counter
    // leaves out repaints of the whole view, which RecordingDocView counts apart.
    const int before = view->invalidations;
    Filler()->OnMouseEnter(pageView.get(), cb, 0);
    Filler()->OnMouseExit(pageView.get(), cb, 0);
    EXPECT_GE(view->invalidations, before + 2);
  }
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_EQ(UndoCount(), 0);
  Click(cb);
  EXPECT_EQ(Value("cb"), QStringLiteral("Yes"));
  Click(cb);
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_EQ(UndoCount(), 2);
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")).size(), 2);
  // A press that leaves an unfocused widget before its release toggles nothing.
  Focus(nullptr);
  int x = 0, y = 0;
  Centre(Widget("nodown"), x, y);
  CRF_Widget* other = Widget("nodown");
  // The calls go straight to the widget's own filler, not through the form filler as Click does,
  // so that the mouse can leave between press and release.
  CPFF_FormField* field = Filler()->GetFieldFiller(other, true);
  field->OnLeftButtonDown(pageView.get(), other, 0, x, y);
  field->OnMouseExit(pageView.get(), other, 0);
  field->OnLeftButtonUp(pageView.get(), other, 0, x, y);
  EXPECT_EQ(Value("nodown"), QString());
}

TEST_F(FillerButtonTest, PushHighlightingShowsTheDownAppearanceWhilePressed) {
  const vl_matrix matrix = pageView->GetPageMatrix();
  // The button filler's own drawing, without the field-state tints.
  auto colourAt = [&](CRF_Widget* widget) {
    auto device = std::make_unique<vl_render_device>();
    EXPECT_TRUE(device->create(612, 792, VL_DIB_RGB, 0, nullptr));
    device->target->clear(0xFFFFFFFF);
    Filler()->GetFieldFiller(widget, true)->Draw(pageView.get(), widget, device.get(), &matrix);
    int x = 0, y = 0;
    Centre(widget, x, y);
    return device->target->get_pixel(x, y) & 0xFFFFFF;
  };
  CRF_Widget* cb = Widget("cb");
  CRF_Widget* nodown = Widget("nodown");
  EXPECT_EQ(colourAt(cb), 0x00FF00u);  // Normal, off: green
  int x = 0, y = 0;
  Centre(cb, x, y);
  // There is no release, because the pressed look has to last until the pixel is read.
  Filler()->GetFieldFiller(cb, true)->OnLeftButtonDown(pageView.get(), cb, 0, x, y);
  EXPECT_EQ(colourAt(cb), 0xFF0000u);  // Down: red
  Centre(nodown, x, y);
  Filler()->GetFieldFiller(nodown, true)->OnLeftButtonDown(pageView.get(), nodown, 0, x, y);
  // This box is pressed as well but has no /D appearance, so its normal green must stay instead of
  // an empty area.
  EXPECT_EQ(colourAt(nodown), 0x00FF00u);
}

TEST_F(FillerButtonTest, ARefusedCommitSavesNothingAndPutsTheWindowBack) {
  CRF_Widget* refuse = Widget("refuse");
  // The click first changes the window, then the commit runs the keystroke script, which sets
  // event.rc to false. Value, undo stack and click report must all stay as they were.
  Click(refuse);
  EXPECT_EQ(Value("refuse"), QString());
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_TRUE(Events(QStringLiteral("fieldClicked")).isEmpty());
  // Passing false asks for the window that exists and makes none. A fresh window would take its
  // state from the field and prove nothing about the old one being put back.
  auto* window = dynamic_cast<CPDW_CheckBox*>(Filler()->GetFieldFiller(refuse, false)->GetWindow(pageView.get(), false));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->IsChecked());
  // Nothing is left to commit when the focus goes.
  Focus(nullptr);
  EXPECT_EQ(Value("refuse"), QString());
  EXPECT_TRUE(document->modifyRecords.GetCount() == 0);
}

TEST_F(FillerButtonTest, CommitRunsKeystrokeValidateSaveThenTheFormEvents) {
  CRF_Widget* logged = Widget("logged");
  CPFF_FormField* field = Filler()->GetFieldFiller(logged, true);
  CRF_InterForm* form = document->GetInterForm();
  // Unchanged: no script at all.
  ASSERT_NE(field->GetWindow(pageView.get(), true), nullptr);
  // Both logs are emptied so that events from opening the form and making the window don't count.
  form->eventLog.clear();
  host.clear();
  EXPECT_TRUE(field->CommitData(pageView.get(), 0));
  EXPECT_TRUE(Events(QStringLiteral("javascriptLog")).isEmpty());
  EXPECT_TRUE(form->eventLog.filter(QStringLiteral("OnCalculate")).isEmpty());
  EXPECT_EQ(Value("total"), QString());

  Click(logged);
  EXPECT_EQ(Value("logged"), QStringLiteral("Yes"));
  const QStringList logs = Events(QStringLiteral("javascriptLog"));
  EXPECT_EQ(logs, (QStringList{QStringLiteral("javascriptLog K true"), QStringLiteral("javascriptLog V")}));
  // The save came after both scripts, the form events after the save.
  const int validate = host.indexOf(QStringLiteral("javascriptLog V"));
  const int saved = host.indexOf(QStringLiteral("isModifiedChanged"));
  EXPECT_GT(saved, validate) << host.join(QLatin1Char('|')).toStdString();
  // Logic control, calculation and logic verify ran once each for the
  // commit, in that order.
  const QStringList order = form->eventLog.filter(
      QRegularExpression(QStringLiteral("^(OnLogicalControl|OnCalculate|OnLogicalVerify) logged$")));
  EXPECT_EQ(order, (QStringList{QStringLiteral("OnLogicalControl logged"), QStringLiteral("OnCalculate logged"),
                                QStringLiteral("OnLogicalVerify logged")}));
  // The calculation script of "total" ran.
  EXPECT_EQ(Value("total"), QStringLiteral("10"));
}

TEST_F(FillerButtonTest, FocusLossDestroysAButtonWindow) {
  CRF_Widget* cb = Widget("cb");
  Focus(cb);
  CPFF_FormField* field = Filler()->GetFieldFiller(cb, false);
  // Passing false shows that taking the focus made the filler already. The same object is asked
  // again after the focus goes: the filler stays, its window does not.
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->IsEditing());
  EXPECT_NE(field->GetWindow(pageView.get(), false), nullptr);
  Focus(nullptr);
  EXPECT_FALSE(field->IsEditing());
  EXPECT_EQ(field->GetWindow(pageView.get(), false), nullptr);
}

TEST_F(FillerButtonTest, AFocusActionThatMovesTheFocusRefusesIt) {
  CRF_Widget* focuser = Widget("focuser");
  // The /Fo script logs "focus cb", and onLog moves the focus to cb before OnSetFocus returns. The
  // call must then answer false, or its caller would go on as if focuser had the focus.
  EXPECT_FALSE(Filler()->OnSetFocus(focuser));
  EXPECT_EQ(document->GetCurrentAnnot(), Widget("cb"));
  // Without such an action the focus is taken.
  EXPECT_TRUE(Filler()->OnSetFocus(Widget("nodown")));
}

TEST_F(FillerButtonTest, AWidgetRemovedByItsScriptGetsNoFurtherCall) {
  CRF_Widget* vanish = Widget("vanish");
  // The /E script logs "remove vanish", so the widget leaves the page's list while OnMouseEnter is
  // still running. The filler has to check for this after the action and before it touches the
  // widget again.
  Filler()->OnMouseEnter(pageView.get(), vanish, 0);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_FALSE(CPFF_FormFiller::IsWidgetOnPageView(pageView.get(), vanish));
  // No per-widget filler was made for it after the action.
  EXPECT_EQ(Filler()->GetFieldFiller(vanish, false), nullptr);
}

TEST_F(FillerButtonTest, RadioSpaceChecksAndReports) {
  CRF_Widget* a = Widget("grp", 0);
  Focus(a);
  EXPECT_TRUE(Filler()->OnKeyDown(a, kSpace, 0));
  EXPECT_TRUE(Filler()->OnChar(a, kSpace, 0));
  // The value of the group is the state name of the chosen kid, while the click is reported under
  // the name of the group.
  EXPECT_EQ(Value("grp"), QStringLiteral("A"));
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")), QStringList{QStringLiteral("fieldClicked grp")});
  EXPECT_EQ(UndoCount(), 1);
}

TEST_F(FillerButtonTest, RadioClearMenuOnlyOnACheckedButton) {
  CRF_Widget* a = Widget("grp", 0);
  int x = 0, y = 0;
  Centre(a, x, y);
  // The menu's reply is set beforehand, so "Clear" would be carried out at once if a menu were
  // shown.
  system->answer = PFF_CMD_CLEAR_RADIO;
  EXPECT_TRUE(Filler()->OnRightButtonDown(pageView.get(), a, 0, x, y));
  // On an unchecked button the release is not handled and no menu is built, though the press
  // before it was accepted.
  EXPECT_FALSE(Filler()->OnRightButtonUp(pageView.get(), a, 0, x, y));
  EXPECT_EQ(system->menusShown, 0);
  Click(a);
  ASSERT_EQ(Value("grp"), QStringLiteral("A"));
  const int before = UndoCount();
  EXPECT_TRUE(Filler()->OnRightButtonDown(pageView.get(), a, 0, x, y));
  EXPECT_TRUE(Filler()->OnRightButtonUp(pageView.get(), a, 0, x, y));
  EXPECT_EQ(system->menusShown, 1);
  EXPECT_EQ(system->menusDestroyed, 1);
  // The entry is the command number and the label as MenuSystemHandler::AppendMenuItem joins them,
  // so this checks both.
  EXPECT_EQ(system->items, QStringList{QStringLiteral("32760 Clear")});
  EXPECT_EQ(Value("grp"), QString());
  // Clearing is a change of value like a click and can be undone, hence one more item.
  EXPECT_EQ(UndoCount(), before + 1);
  // Dismissing the menu changes nothing.
  Click(a);
  system->answer = 0;
  Filler()->OnRightButtonDown(pageView.get(), a, 0, x, y);
  EXPECT_TRUE(Filler()->OnRightButtonUp(pageView.get(), a, 0, x, y));
  EXPECT_EQ(Value("grp"), QStringLiteral("A"));
}

// Goes through the group's history none, A, B: two undos lead back to none and two redos to B
// again. Each step involves two widgets, so the appearance of both is checked along the way; the
// value alone would not show a button that was left drawn as on.
TEST_F(FillerButtonTest, RadioUndoRestoresThePreviousButton) {
  CRF_Widget* a = Widget("grp", 0);
  CRF_Widget* b = Widget("grp", 1);
  Click(a);
  Click(b);
  EXPECT_EQ(Value("grp"), QStringLiteral("B"));
  EXPECT_EQ(AppearanceState(a), QByteArray("Off"));
  document->Undo();
  EXPECT_EQ(Value("grp"), QStringLiteral("A"));
  EXPECT_EQ(AppearanceState(a), QByteArray("A"));
  EXPECT_EQ(AppearanceState(b), QByteArray("Off"));
  document->Undo();
  EXPECT_EQ(AppearanceState(a), QByteArray("Off"));
  EXPECT_EQ(AppearanceState(b), QByteArray("Off"));
  document->Redo();
  EXPECT_EQ(Value("grp"), QStringLiteral("A"));
  document->Redo();
  EXPECT_EQ(Value("grp"), QStringLiteral("B"));
}

TEST_F(FillerButtonTest, PushButtonReportsEveryClickAndReturn) {
  CRF_Widget* pb = Widget("pb");
  Click(pb);
  Click(pb);
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")).size(), 2);
  Focus(pb);
  // Return counts as a click: two clicks before it and this one make three.
  EXPECT_TRUE(Filler()->OnChar(pb, kReturn, 0));
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")).size(), 3);
  // Space goes only to the window.
  Filler()->OnChar(pb, kSpace, 0);
  EXPECT_EQ(Events(QStringLiteral("fieldClicked")).size(), 3);
}

TEST_F(FillerButtonTest, PushButtonRemovedByItsButtonUpScriptReportsNothing) {
  // The canvas runs posted scripts later; here at once, to remove the widget.
  view->runPosted = [](const PostedScript& posted) {
    auto* widget = static_cast<CRF_Widget*>(posted.widget);
    CRF_FieldEventData data;
    RF_GetActionHandler()->RunFieldJavaScript(widget->GetDocument(), widget->GetFormField(), posted.kind, data,
                                              W(posted.script.toUtf8().constData()));
  };
  CRF_Widget* gone = Widget("pbgone");
  Focus(gone);
  // False tells the caller that the widget did not survive its own action, and the click report is
  // left out for the same reason.
  EXPECT_FALSE(Filler()->OnChar(gone, kReturn, 0));
  ASSERT_EQ(removed.size(), 1);
  ASSERT_EQ(view->posted.size(), 1u);
  EXPECT_EQ(view->posted[0].kind, 3);
  EXPECT_TRUE(Events(QStringLiteral("fieldClicked")).isEmpty());
}

TEST_F(FillerButtonTest, UndoRestoresTheValueWithStateRecordAndModifiedMark) {
  CRF_Widget* cb = Widget("cb");
  Click(cb);
  ASSERT_EQ(Value("cb"), QStringLiteral("Yes"));
  pdf_object_dictionary* entry = pdf_field_states::find_entry(document->GetPDFDocument(), W("cb"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QStringLiteral("Yes"));
  const int records = document->modifyRecords.GetCount();
  ASSERT_GE(records, 1);
  // The marks left by the click are cleared, so that those found after the undo can come from
  // nothing but the undo.
  document->SetChanged(0, 0);
  document->modified = 0;
  host.clear();
  document->Undo();
  EXPECT_EQ(Value("cb"), QString());
  // The entry says the value is empty again; the pending record of the
  // field follows it.
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QString());
  // The undo must also change the number of pending records; one that restored the value alone
  // would leave the count as it was.
  EXPECT_NE(document->modifyRecords.GetCount(), records);
  EXPECT_TRUE(document->changed);
  EXPECT_FALSE(Events(QStringLiteral("isModifiedChanged")).isEmpty());
  EXPECT_EQ(document->GetRedoStack().size(), 1);
  EXPECT_EQ(document->GetRedoStack().first()->GetDescription(), W("cb"));
}

TEST_F(FillerButtonTest, UndoWhileEditingDiscardsTheUncommittedState) {
  CRF_Widget* cb = Widget("cb");
  Click(cb);  // Yes, one undo item
  CPFF_FormField* field = Filler()->GetFieldFiller(cb, false);
  ASSERT_NE(field, nullptr);
  Focus(cb);
  auto* window = dynamic_cast<CPDW_CheckBox*>(field->GetWindow(pageView.get(), true));
  ASSERT_NE(window, nullptr);
  // Changes the window alone, so the field still holds Yes and the undo stack still has its one
  // item.
  window->SetCheck(false);  // edited, not committed
  // The undo has to drop the window first and then take back the committed Yes. If it committed
  // the window on the way, a new item would be added and the stack would not end empty.
  document->Undo();
  EXPECT_EQ(field->GetWindow(pageView.get(), false), nullptr);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_EQ(Value("cb"), QString());
  EXPECT_EQ(UndoCount(), 0);
}

}  // namespace

namespace {

// Looks through qpdf's JSON, where a text string is written with the prefix "u:", so the name cb
// is stored as "u:cb". Kids of a group have no /T of their own and are passed over, so grp gives
// the parent that holds /V. An unknown name gives an empty object, whose entries read as empty
// strings.
QJsonObject FieldNamed(const QJsonObject& objects, const QString& name) {
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (dict.value(QStringLiteral("/T")).toString() == QStringLiteral("u:") + name) return dict;
  }
  return QJsonObject();
}

// Checks the result with a separate program instead of the engine that wrote it. One field of each
// button kind is used before the file is saved.
TEST_F(FillerButtonTest, SavedFilledFormPassesQpdf) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("md5sum");
  Click(Widget("cb"));
  Click(Widget("grp", 1));
  Click(Widget("pb"));
  ASSERT_EQ(Value("cb"), QStringLiteral("Yes"));
  ASSERT_EQ(Value("grp"), QStringLiteral("B"));
  const QString saved = Path(QStringLiteral("filled.pdf"));
  EXPECT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  const QJsonObject cb = FieldNamed(objects, QStringLiteral("cb"));
  EXPECT_EQ(cb.value(QStringLiteral("/V")).toString(), QStringLiteral("/Yes"));
  // The value and the appearance state are separate entries; were one of them not saved, another
  // viewer could draw the box unlike its value.
  EXPECT_EQ(cb.value(QStringLiteral("/AS")).toString(), QStringLiteral("/Yes"));
  EXPECT_EQ(FieldNamed(objects, QStringLiteral("grp")).value(QStringLiteral("/V")).toString(), QStringLiteral("/B"));
  // The FieldStates entry is keyed by the MD5 of the UTF-8 full name.
  const QJsonObject entry = QpdfFieldState(objects, QStringLiteral("cb"), Path(QStringLiteral("name.txt")));
  // The entry holds the value as a text string, "u:Yes", whereas /V above is a PDF name, "/Yes".
  EXPECT_EQ(entry.value(QStringLiteral("/Value")).toString(), QStringLiteral("u:Yes"));
}

}  // namespace
