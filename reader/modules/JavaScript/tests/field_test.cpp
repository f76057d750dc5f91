// The Field object over real forms built here: binding, readers, writers,
// put-off changes, the clinical members and the methods.
#include "engine/pdf/pdf_creator.h"
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <set>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_field_internal.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/pdf_fixture.h"
#include "tests/support/vl_oracle_tool.h"

// Failure messages show the texts.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A signature module that locks the names it is given.
class LockingSignatureModule : public IRF_Module, public IRF_SignatureStatus {
 public:
  // The same text as the key under which the tests insert the module into reader->modules.
  void GetName(vl_bytestring& name) override { name = vl_bytestring("module_signature"); }
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &entries; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  // Looks the name up in the set at each call, so a test can lock or release a field between two
  // scripts by changing locked.
  int IsFieldSignatureLocked(CRF_Document*, const vl_widestring& name) override {
    return locked.count(CJS_ToQString(name)) ? 1 : 0;
  }
  QList<IRF_SignatureEntry*> entries;
  std::set<QString> locked;
};

// The form most tests read: text fields, a three-widget field over pages 1
// and 3, check boxes, choices, a branch and a push button.
QByteArray FieldFormPdf() {
  // Three pages, and the first argument of each Terminal() is the page counted from 0. Many tests
  // share this form, so a changed value, flag or order here shows up in expectations far below.
  FormFixture form(3);
  form.Terminal(0, "[10.7 20.2 110.9 40.5]", "/FT /Tx /T (t1) /F 36 /Q 1 /DA (0 0 1 rg /Helv 12 Tf) /V (abc) /TU (First)");
  form.Terminal(0, "[10 50 100 70]",
                "/FT /Tx /T (t2) /DA (/Helv 10 Tf) /V (3) /AA << /F << /S /JavaScript /JS (event.value = \"X\" + "
                "event.value) >> >>");
  form.Terminal(0, "[10 80 100 100]", "/FT /Tx /T (t3) /F 6 /DA (/Helv 10 Tf) /MaxLen 5");
  form.Parent("/FT /Tx /T (multi) /DA (/Helv 10 Tf)",
              {{0, "[10 110 50 130]", "/F 4"}, {0, "[60 110 100 130]", "/F 4"}, {2, "[10 10 50 30]", "/F 4"}});
  form.Terminal(1, "[10 10 30 30]",
                "/FT /Btn /T (cb) /MK << /CA (l) >> /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) " + form.CheckAppearance("Yes"));
  form.Parent("/FT /Btn /T (cb2) /V /Off /DA (/ZaDb 0 Tf 0 g)",
              {{1, "[40 10 60 30]", "/AS /Off " + form.CheckAppearance("A")},
               {1, "[70 10 90 30]", "/AS /Off " + form.CheckAppearance("B")}});
  form.Terminal(1, "[10 40 100 60]", "/FT /Ch /Ff 393216 /T (combo) /DA (/Helv 10 Tf) /Opt [(a) (b) (c)] /V (b)");
  // The first option has an export value and a label, the other two one text for both. This is how
  // the tests tell getItemAt(0), "ex", from getItemAt(0, false), "Label X".
  form.Terminal(1, "[10 70 100 110]", "/FT /Ch /T (list) /DA (/Helv 10 Tf) /Opt [[(ex) (Label X)] (y) (z)]");
  form.Terminal(1, "[10 120 100 160]", "/FT /Ch /Ff 2097152 /T (mlist) /DA (/Helv 10 Tf) /Opt [(p) (q) (r)]");
  // A choice field with no /Opt at all, for the question what getItemAt() answers on an empty
  // list.
  form.Terminal(1, "[110 120 190 160]", "/FT /Ch /T (bare) /DA (/Helv 10 Tf)");
  // The children are given as z, a1, a, which is not their sorted order, so the getArray() check
  // can see that the result is sorted by name.
  form.Branch("br", {{2, "[10 40 50 60]", "/FT /Tx /T (z) /DA (/Helv 10 Tf)"},
                     {2, "[10 70 50 90]", "/FT /Tx /T (a1) /DA (/Helv 10 Tf)"},
                     {2, "[10 100 50 120]", "/FT /Tx /T (a) /DA (/Helv 10 Tf)"}});
  form.Terminal(2, "[60 130 160 170]",
                "/FT /Btn /Ff 65536 /T (pb) /DA (/Helv 10 Tf) /MK << /CA (cap) /AC (down) /RC (roll) /TP 1 >>");
  return form.Build();
}

class FieldTest : public ScriptTest {
 protected:
  CRF_Document* Open(const QByteArray& bytes) {
    // The count is taken before NewDocument() adds its entry, so a second document opened in the
    // same test gets a file name of its own.
    const QString file = home->Path(QStringLiteral("form%1.pdf").arg(documents.size()));
    CRF_Document* document = NewDocument();
    EXPECT_TRUE(LoadFixture(document, file, bytes));
    return document;
  }
  QString Run(CRF_Document* document, const QString& expression) {
    return RunConsole(RuntimeOf(document), expression);
  }
  // Statements, run as one console event.
  QString Exec(CRF_Document* document, const QString& statements) {
    // The function lets a test use several statements and return. call(this) passes the Document
    // on, so this.getField() works inside as it does at the top level.
    return RunConsole(RuntimeOf(document), "(function() { " + statements + " }).call(this)");
  }
  // A Field object bound to the name (the "name.N" form included) as a
  // global variable of the document's scripts.
  void Expose(CRF_Document* document, const char* variable, const char* name) {
    CJS_Runtime* runtime = RuntimeOf(document);
    WithFieldObject(document, runtime, name, [&](CJS_Field* field) {
      ASSERT_NE(field, nullptr);
      // Bound to the document's own Document object, whose queue it shares.
      field->BindToField(runtime->GetDocumentObject(), CJS_ToWide(name));
      // Puts the bound object among the script globals. Tests can then use bindings such as
      // "list.x" or "multi.3" for which getField() itself would give undefined.
      runtime->PutObjectProperty(runtime->GetContext()->Global(), variable, field->GetScriptObject());
    });
  }
  // The native field, for checking what is really stored without going through the script readers
  // under test.
  pdf_formfield* Field(CRF_Document* document, const char* name) {
    return CJS_Field::FirstFieldByName(document, CJS_ToWide(name));
  }
  int Records(CRF_Document* document) { return document->modifyRecords.GetCount(); }
  size_t QueuedChanges(CRF_Document* document) {
    CJS_Runtime* runtime = RuntimeOf(document);
    CJS_RuntimeScope scope(runtime);
    CJS_Document* native = runtime->GetDocumentObject();
    // 99 stands for a missing Document object. The tests expect 0 or 1, so that case fails visibly
    // and is not taken for an empty queue.
    return native ? native->GetDelayedChangeCount() : 99;
  }
  // Reads the flags from the widget's own dictionary. Each widget of a field has its own, which is
  // how the tests see whether a change reached one widget or all of them.
  int Flags(CRF_Document* document, const char* name, int control = 0) {
    pdf_formfield* field = Field(document, name);
    return pdf_object_dictionary::get_integer(field->get_control(control)->get_widget(), "F");
  }
};

TEST_F(FieldTest, BindingFindsNamesAndWidgetIndices) {
  CRF_Document* document = Open(FieldFormPdf());
  auto* module = new LockingSignatureModule;
  module->locked = {"t3"};
  reader->modules.insert("module_signature", module);
  WithFieldObject(document, RuntimeOf(document), "t1", [&](CJS_Field* field) {
    ASSERT_NE(field, nullptr);
    // index is -1 when the name carries no widget number and -2 when the number was negative.
    // bound tells whether a field was found; name is what the object keeps afterwards.
    struct Case {
      const char* given;
      bool bound;
      const char* name;
      int index;
      bool canSet;
    };
    // Empty name parts drop out, so "br..a" finds br.a, and blanks around a number are ignored, so
    // "list. 0 " is widget 0. "list.x" is no number and finds nothing. The empty name binds, while
    // an unknown one does not.
    const Case cases[] = {
        {"br..a", true, "br.a", -1, true},  {"multi.2", true, "multi", 2, true}, {"list. 0 ", true, "list", 0, true},
        {"list.x", false, "", -1, true},    {"list.-3", true, "list", -2, true}, {"t3", true, "t3", -1, false},
        {"t3.0", true, "t3", 0, false},     {"", true, "", -1, true},           {"nothing", false, "", -1, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.given);
      // One object goes through all cases, so each binding also has to clear what the last one
      // left: "t3" must bring the index back from -2 to -1, and the empty name must end the lock
      // that "t3.0" met.
      EXPECT_EQ(field->BindToField(field->GetDocumentObject(), CJS_ToWide(c.given)), c.bound);
      EXPECT_EQ(CJS_ToQString(field->GetName()), QString::fromLatin1(c.name));
      EXPECT_EQ(field->GetWidgetIndex(), c.index);
      EXPECT_EQ(field->CanSet(), c.canSet);
    }
  });

  // Readers of an unbound or out-of-range object answer undefined.
  Expose(document, "unbound", "list.x");
  Expose(document, "negative", "list.-3");
  Expose(document, "lockedWidget", "t3.0");
  // join() turns undefined into nothing, so four undefined values leave only the three bars. The
  // typeof check that follows tells undefined from an empty string.
  EXPECT_EQ(Run(document, "[unbound.value, unbound.type, negative.display, negative.rect].join('|')"), "|||");
  EXPECT_EQ(Run(document, "typeof negative.rect"), "undefined");
  // The type belongs to the field, not to a widget, so an object with an impossible widget index
  // still answers it.
  EXPECT_EQ(Run(document, "negative.type"), "listbox");
  // A locked field ignores value assignments, also through one widget.
  EXPECT_EQ(Run(document, "(lockedWidget.value = 'x', this.getField('t3').value = 'y', this.getField('t3').value)"),
            "");
}

// One Field object per field and runtime: getField, getArray and
// event.target give the same object, and what a script keeps on it stays.
TEST_F(FieldTest, OneObjectPerFieldAndRuntime) {
  CRF_Document* document = Open(FieldFormPdf());
  CJS_Runtime* runtime = RuntimeOf(document);
  // The rows compare with ===, so equal looking copies would not pass. A widget index the field
  // does not have, 3 of three widgets or a negative one, gives undefined from getField() instead
  // of an object.
  const std::pair<const char*, const char*> cases[] = {
      {"getField('t1') === getField('t1')", "true"},
      {"getField('br..a') === getField('br.a')", "true"},
      {"getField('br').getArray()[0] === getField('br.a')", "true"},
      {"getField('t1').doc === event.target.doc", "true"},
      {"getField('t1') === getField('t2')", "false"},
      // Widget N of a field: its own object, kept as well.
      {"getField('multi.2') === getField('multi.2')", "true"},
      {"getField('multi.2') === getField('multi')", "false"},
      {"getField('multi.2').value", ""},
      {"typeof getField('multi.3')", "undefined"},
      {"typeof getField('multi.-2')", "undefined"},
      {"typeof getField('nothing.0')", "undefined"},
      {"typeof getField('t1.0')", "object"},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(Run(document, expression), QString::fromLatin1(expected)) << expression;

  // A property survives a full collection of the heap.
  Run(document, "getField('t1').mark = 5");
  {
    CJS_RuntimeScope scope(runtime);
    // Asks V8 for a full collection. No script variable holds the object at this point, so if the
    // runtime did not keep it, the next getField() would make a new one without mark.
    runtime->GetIsolate()->LowMemoryNotification();
  }
  EXPECT_EQ(Run(document, "getField('t1').mark"), "5");

  // event.target of a field event is that object, in every event.
  pdf_formfield* t1 = Field(document, "t1");
  // Runs the expression inside a real Focus event on t1. The result goes through the global
  // variable result and is read after the release, because RunEventScript() returns no script
  // value.
  const auto underFocus = [&](const QString& script) {
    QMutexLocker locker(&document->lock);
    IRF_JSContext* context = runtime->NewEventContext();
    vl_widestring value;
    context->SetFieldFocusEvent(false, false, t1, value);
    vl_widestring error;
    context->RunEventScript(CJS_ToWide("result = String(" + script + ")"), error);
    runtime->ReleaseEventContext(context);
    EXPECT_TRUE(error.is_empty()) << CJS_ToQString(error).toStdString();
    return Eval(runtime, QStringLiteral("result"));
  };
  // && gives its last operand when the first is true, so "5" proves both things: the target is the
  // kept object, and it still has its property. seen carries the object over to the next event.
  EXPECT_EQ(underFocus("(seen = event.target, event.target === getField('t1') && event.target.mark)"), "5");
  EXPECT_EQ(underFocus("seen === event.target && event.target.doc === getField('t2').doc"), "true");

  // Widget N through getField changes that widget and the field's value.
  Run(document, "getField('multi.1').display = display.hidden");
  // 6 is what display.hidden writes and 4 is what the fixture gave each widget, so only widget 1
  // has changed.
  EXPECT_EQ(Flags(document, "multi", 1), 6);
  EXPECT_EQ(Flags(document, "multi", 0), 4);
  Run(document, "getField('multi.1').value = 'w'");
  vl_widestring multiValue;
  Field(document, "multi")->get_value(multiValue, false);
  // Unlike display, the value has no part for a single widget: setting it through multi.1 sets it
  // for the whole field.
  EXPECT_EQ(CJS_ToQString(multiValue), "w");
}

// A kept object asks for the signature lock at every write: a field signed
// after a script took its object is not changed through it.
TEST_F(FieldTest, KeptObjectsObeyALockThatCameLater) {
  CRF_Document* document = Open(FieldFormPdf());
  auto* module = new LockingSignatureModule;
  reader->modules.insert("module_signature", module);
  // Both objects are taken before the lock exists. The closing 0 just gives the expression a plain
  // result.
  Run(document, "(whole = getField('multi'), widget = getField('multi.0'), 0)");
  module->locked = {"multi"};
  Run(document, "whole.value = 'x'");
  Run(document, "widget.value = 'y'");
  Run(document, "widget.display = display.hidden");
  Run(document, "whole.lineWidth = 3");
  vl_widestring value;
  Field(document, "multi")->get_value(value, false);
  EXPECT_EQ(CJS_ToQString(value), "");
  EXPECT_EQ(Flags(document, "multi", 0), 4);
  // None of the four writes left a record. A refused write must not appear as a change of the
  // document either.
  EXPECT_EQ(Records(document), 0);
  module->locked.clear();
  // The same kept object writes again once the name is released, so neither the lock nor its
  // absence is remembered in the object.
  Run(document, "widget.value = 'y'");
  Field(document, "multi")->get_value(value, false);
  EXPECT_EQ(CJS_ToQString(value), "y");
}

// The object goes with its field: the name then finds nothing, and the
// runtime keeps nothing for it.
TEST_F(FieldTest, KeptObjectGoesWithItsField) {
  FormFixture fixture(1);
  fixture.Terminal(0, "[10 10 100 30]", "/FT /Tx /T (kept) /DA (/Helv 10 Tf)");
  // Given no widget, unlike kept. The second field is there so that the number of kept objects
  // falls from 2 to 1, which shows that only the deleted field's object goes.
  fixture.Field("/FT /Tx /T (gone) /V (1)");
  CRF_Document* document = Open(fixture.Build());
  CJS_Runtime* runtime = RuntimeOf(document);
  EXPECT_EQ(Run(document, "(g = getField('gone'), g.mark = 7, getField('gone') === g && getField('gone').mark)"), "7");
  Run(document, "getField('kept')");
  // gone and kept, one entry each, although gone was asked for several times.
  EXPECT_EQ(runtime->GetFieldObjects().GetCount(), 2u);
  pdf_interform* form = CJS_FieldPdfForm(document);
  pdf_formfield* gone = Field(document, "gone");
  ASSERT_NE(gone, nullptr);
  form->delete_field(gone);
  EXPECT_EQ(Run(document, "typeof getField('gone')"), "undefined");
  EXPECT_EQ(runtime->GetFieldObjects().GetCount(), 1u);
  // The script's own reference stays a valid object that finds no field.
  EXPECT_EQ(Run(document, "typeof g.value + ' ' + g.mark"), "undefined 7");
}

TEST_F(FieldTest, WritersChangeNothingWithoutFillPermission) {
  CRF_Document* document = Open(FieldFormPdf());
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~(0x8u | 0x20u | 0x100u));
  // The assignment is dropped without an exception, so the second half of the expression runs and
  // reads the old value.
  EXPECT_EQ(Run(document, "(this.getField('t1').value = 'changed', this.getField('t1').value)"), "abc");
  EXPECT_EQ(Run(document, "(this.getField('t1').display = display.hidden, this.getField('t1').display)"), "3");
  EXPECT_EQ(Records(document), 0);
}

TEST_F(FieldTest, Readers) {
  CRF_Document* document = Open(FieldFormPdf());
  // rect cuts 10.7 20.2 110.9 40.5 to whole numbers and orders them left, top, right, bottom:
  // 10,40,110,20. t2 stores 3, and its format script puts "X" in front. A list without a selection
  // answers -1. Widget 1 of cb2 gives only its own export value B, and index 5 has none.
  const std::pair<const char*, const char*> cases[] = {
      {"f('t1').display", "3"},
      {"f('t2').display", "2"},
      {"f('t3').display", "1"},
      {"f('t3').hidden", "true"},
      {"f('t1').print", "true"},
      {"f('t1').rect", "10,40,110,20"},
      {"f('multi').page", "0,0,2"},
      {"f('list').currentValueIndices", "-1"},
      {"f('combo').currentValueIndices", "1"},
      {"f('cb').style", "circle"},
      {"f('cb2').style", "check"},
      {"f('t1').textColor", "RGB,0,0,1"},
      {"f('t2').textColor", "T"},
      {"f('combo').alignment", "undefined"},
      {"f('t1').alignment", "center"},
      {"f('t2').value", "X3"},
      {"typeof f('t2').value", "string"},
      {"f('t1').value", "abc"},
      {"f('t1').type + f('cb').type + f('combo').type + f('list').type + f('pb').type", "textcheckboxcomboboxlistboxbutton"},
      {"f('t1').userName", "First"},
      {"f('t3').charLimit", "5"},
      {"f('combo').numItems", "3"},
      {"f('combo').editable", "true"},
      {"f('mlist').multipleSelection", "true"},
      {"f('t1').textSize", "12"},
      {"f('t1').textFont", "Helvetica"},
      {"f('cb2').exportValues", "A,B"},
      {"second.exportValues", "B"},
      {"fifth.exportValues", "undefined"},
      {"f('pb').highlight", "invert"},
      {"f('pb').buttonPosition", "1"},
      {"f('pb').buttonScaleHow", "false"},
      {"f('pb').buttonAlignX", "50"},
      {"f('br').name", "br"},
      {"f('t1').required", "false"},
      {"f('t1').richValue", "undefined"},
      {"f('t1').doc.getField('t2').name", "t2"},
      {"f('t1').delay", "false"},
  };
  // f becomes a global that the rows below use. bind(this) fixes the Document as this, since f is
  // later called as a plain function.
  EXPECT_EQ(Run(document, "(f = function(n) { return this.getField(n); }.bind(this), 'ok')"), "ok");
  Expose(document, "second", "cb2.1");
  Expose(document, "fifth", "cb2.5");
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Run(document, expression), expected) << expression;
  // Refusals come back as text that starts with "throw:". name and page are refused with different
  // messages, and in both cases the exception keeps 'set' from being the result.
  EXPECT_EQ(Run(document, "f('t1').defaultStyle"), "throw:Field.defaultStyle: Operation not supported.");
  EXPECT_EQ(Run(document, "(f('t1').name = 'x', 'set')"), "throw:Field.name: Operation not supported.");
  EXPECT_EQ(Run(document, "(f('t1').page = 1, 'set')"), "throw:Field.page: Cannot assign to readonly property.");
}

TEST_F(FieldTest, PageOfAFieldWithoutWidgets) {
  FormFixture form(1);
  form.Field("/FT /Tx /T (orphan)");
  form.Terminal(0, "[0 0 10 10]", "/FT /Tx /T (other)");
  CRF_Document* document = Open(form.Build());
  // With no widget there is no page to name, so the reader answers -1 and not an empty list.
  EXPECT_EQ(Run(document, "this.getField('orphan').page"), "-1");
}

TEST_F(FieldTest, ValueWriterStoresOnceWithOneRecord) {
  CRF_Document* document = Open(FieldFormPdf());
  // A text field takes the first element of an array and ignores the rest, so 'second' appears
  // nowhere.
  EXPECT_EQ(Run(document, "(this.getField('t1').value = ['new', 'second'], this.getField('t1').value)"), "new");
  EXPECT_EQ(Records(document), 1);
  // The same displayed text again: nothing recorded.
  EXPECT_EQ(Run(document, "(this.getField('t1').value = 'new', this.getField('t1').value)"), "new");
  EXPECT_EQ(Records(document), 1);
  // The value is stored as the script gives it; its format step's text is
  // only shown.
  Run(document, "this.getField('t2').value = 5");
  vl_widestring stored;
  Field(document, "t2")->get_value(stored, false);
  // The field holds "5", while a script reading value would get the formatted text, as the reader
  // test gets "X3" for a stored 3. Storing the formatted text would add another X with each round
  // of reading and writing.
  EXPECT_EQ(CJS_ToQString(stored), "5");
  EXPECT_EQ(Records(document), 2);
  // Every widget's appearance was rebuilt with the value.
  Run(document, "this.getField('multi').value = 'shared'");
  pdf_formfield* multi = Field(document, "multi");
  for (int i = 0; i < 3; ++i) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(multi->get_control(i)->get_widget(), "AP");
    EXPECT_NE(pdf_object_dictionary::get_element_value(ap, "N"), nullptr) << i;
  }
  // Three widgets were redrawn, yet there is one record, because the change is recorded for the
  // field and not for each widget.
  EXPECT_EQ(Records(document), 3);
  EXPECT_TRUE(document->IsModified());
  // A check box takes its export value.
  EXPECT_EQ(Run(document, "(this.getField('cb').value = 'Yes', this.getField('cb').isBoxChecked(0))"), "true");
  EXPECT_EQ(Run(document, "this.getField('cb').value"), "Yes");
  EXPECT_EQ(Records(document), 4);
}

TEST_F(FieldTest, AppearanceWriters) {
  CRF_Document* document = Open(FieldFormPdf());
  // Reads the rectangle of the first widget from the native control, unrounded, since the script's
  // rect reader cuts to whole numbers.
  auto rect = [&](const char* name) {
    const vl_float_rect r = Field(document, name)->get_control(0)->get_rect();
    return QStringLiteral("%1 %2 %3 %4").arg(r.left).arg(r.bottom).arg(r.right).arg(r.top);
  };
  Run(document, "this.getField('t2').rect = [100, 200, 50, 150]");
  // The script gives the corners in any order; 100,200,50,150 is stored as left 50, bottom 150,
  // right 100, top 200.
  EXPECT_EQ(rect("t2"), "50 150 100 200");
  // Clipped to the page box.
  Run(document, "this.getField('t2').rect = [150, 180, 250, 260]");
  EXPECT_EQ(rect("t2"), "150 180 200 200");
  Run(document, "this.getField('t2').rect = [300, 300, 400, 400]");
  // This rectangle lies wholly outside the 200 by 200 page. Clipping would leave nothing, so the
  // old one stays. The list of three numbers below is ignored in the same way.
  EXPECT_EQ(rect("t2"), "150 180 200 200");
  Run(document, "this.getField('t2').rect = [1, 2, 3]");
  EXPECT_EQ(rect("t2"), "150 180 200 200");

  EXPECT_EQ(Run(document, "this.getField('t1').borderStyle"), "solid");
  Exec(document, "this.getField('t1').borderStyle = 'Solid'; this.getField('t1').borderStyle = 'Dashed'");
  // The style names are compared with their case: 'Dashed' is unknown and changes nothing, while
  // 'dashed' works just below.
  EXPECT_EQ(Run(document, "this.getField('t1').borderStyle"), "solid");
  Run(document, "this.getField('t1').borderStyle = 'dashed'");
  EXPECT_EQ(Run(document, "this.getField('t1').borderStyle"), "dashed");

  struct DisplayCase {
    int code;
    int flags;
  };
  // The order of the cases matters. Code 7 is unknown and must leave the 36 that code 3 wrote just
  // before, so with another neighbour its expected flags would differ. The last case leaves 4,
  // from which the next checks start.
  for (const DisplayCase& c : {DisplayCase{1, 6}, DisplayCase{2, 0}, DisplayCase{3, 36}, DisplayCase{7, 36},
                               DisplayCase{0, 4}}) {
    Run(document, QStringLiteral("this.getField('t2').display = %1").arg(c.code));
    EXPECT_EQ(Flags(document, "t2"), c.flags) << c.code;
  }
  Run(document, "this.getField('t2').hidden = true");
  // From 4, hidden adds 2 and gives 6; print = false then takes the 4 away and leaves 2. Each
  // property changes its own part of the flags and keeps the rest.
  EXPECT_EQ(Flags(document, "t2"), 6);
  Run(document, "this.getField('t2').print = false");
  EXPECT_EQ(Flags(document, "t2"), 2);

  // A widget index past the controls changes nothing.
  Expose(document, "past", "multi.3");
  Expose(document, "one", "multi.1");
  Run(document, "past.display = display.hidden");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Flags(document, "multi", i), 4);
  Run(document, "one.display = display.hidden");
  EXPECT_EQ(Flags(document, "multi", 1), 6);
  EXPECT_EQ(Flags(document, "multi", 0), 4);

  // readonly writes the flag and no record.
  Run(document, "this.getField('t1').readonly = true");
  EXPECT_TRUE(Field(document, "t1")->is_read_only());
  EXPECT_EQ(Run(document, "this.getField('t1').readonly"), "true");
  // No writer in this test after the rectangles and styles is meant to be judged by records except
  // readonly, which is checked on a document that must still count none.
  EXPECT_EQ(Records(document), 0);
}

TEST_F(FieldTest, DelayQueuesChangesPerNameAndWidget) {
  CRF_Document* document = Open(FieldFormPdf());
  // g stands for widget 0 and f for the whole field. They share the name but not the index, so
  // each has its own delay and its own entries in the Document's queue.
  Expose(document, "g", "multi.0");
  Exec(document,
       "f = this.getField('multi'); f.delay = true; f.display = display.hidden; f.display = display.noView;"
       "g.delay = true; g.display = display.noPrint;");
  // Nothing is applied while delay is on; the three assignments only wait in the queue.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Flags(document, "multi", i), 4);
  Run(document, "f.delay = false");
  // Both changes in order: hidden, then no view.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Flags(document, "multi", i), 36);
  // The other widget index's record stays queued.
  EXPECT_EQ(QueuedChanges(document), 1u);
  Run(document, "g.delay = false");
  // Widget 0 had 36 from f's changes. The queued noPrint is applied on top of that now, not on the
  // flags of the time when it was queued, and leaves 0.
  EXPECT_EQ(Flags(document, "multi", 0), 0);
  EXPECT_EQ(QueuedChanges(document), 0u);

  Exec(document, "t = this.getField('t1'); t.delay = true; t.value = 'later'");
  // A reader does not look into the queue: until the delay ends, the script gets the old value
  // back even after its own assignment.
  EXPECT_EQ(Run(document, "t.value"), "abc");
  Run(document, "t.delay = false");
  EXPECT_EQ(Run(document, "t.value"), "later");
}

TEST_F(FieldTest, CurrentValueIndicesSelectByMode) {
  CRF_Document* document = Open(FieldFormPdf());
  // A list with single selection ends with index 2, the first one given.
  EXPECT_EQ(Run(document, "(this.getField('list').currentValueIndices = [2, 0], "
                          "this.getField('list').currentValueIndices)"),
            "2");
  // Here both indices are selected. sort() makes the comparison independent of the order in which
  // the reader lists them.
  EXPECT_EQ(Run(document, "(this.getField('mlist').currentValueIndices = [2, 0], "
                          "this.getField('mlist').currentValueIndices.sort())"),
            "0,2");
  // A text that is no index is not ignored: it clears the selection, and the reader then answers
  // -1.
  EXPECT_EQ(Run(document, "(this.getField('mlist').currentValueIndices = 'x', "
                          "this.getField('mlist').currentValueIndices)"),
            "-1");
}

TEST_F(FieldTest, ClinicalMembers) {
  CRF_Document* document = Open(FieldFormPdf());
  EXPECT_EQ(Run(document, "this.getField('t1').setNA(true)"),
            "throw:Field.setNA: Incorrect number of parameters passed to function.");
  Expose(document, "unbound", "list.x");
  // The same single argument throws on t1 but not here, so the search for the field comes before
  // the count of the arguments.
  EXPECT_EQ(Run(document, "unbound.setNA(true)"), "undefined");
  EXPECT_EQ(Run(document, "this.getField('t1').setTips()"),
            "throw:Field.setTips: Incorrect number of parameters passed to function.");
  document->fieldQueries["t1"] = QStringList{"old query"};
  Run(document, "this.getField('t1').setTips('')");
  // An empty tip leaves the present queries alone. A tip with text replaces the list, as the next
  // check shows, and is not appended to it.
  EXPECT_EQ(document->fieldQueries.value("t1"), QStringList{"old query"});
  Run(document, "this.getField('t1').setTips('t')");
  EXPECT_EQ(document->fieldQueries.value("t1"), QStringList{"t"});

  // A field with no such name answers an empty text, and an object without a field answers
  // undefined, so a script can tell the two apart.
  EXPECT_EQ(Run(document, "this.getField('t1').getDSName()"), "");
  EXPECT_EQ(Run(document, "unbound.getDSName()"), "undefined");
  EXPECT_EQ(Run(document, "this.getField('t1').allowEmpty"), "false");
  Run(document, "this.getField('t1').allowEmpty = true");
  EXPECT_EQ(Run(document, "this.getField('t1').allowEmpty"), "true");
  EXPECT_EQ(Run(document, "this.getField('t1').locked"), "false");
  EXPECT_EQ(Records(document), 0);
}

TEST_F(FieldTest, ClinicalWritersObeyLocksAndPermissions) {
  CRF_Document* document = Open(FieldFormPdf());
  auto* module = new LockingSignatureModule;
  module->locked = {"t1"};
  reader->modules.insert("module_signature", module);
  EXPECT_EQ(Run(document, "this.getField('t1').locked"), "true");
  // Assigning false does not unlock the field: the answer comes from the signature module, whose
  // set still names t1.
  Run(document, "this.getField('t1').locked = false");
  EXPECT_EQ(Run(document, "this.getField('t1').locked"), "true");
  Expose(document, "widget", "t1.0");
  // Tries each way to write, including one through a single widget. The native checks below then
  // show that none got past the lock.
  for (const char* script : {"this.getField('t1').NA = true", "this.getField('t1').setNA(true, 'r')",
                             "widget.NA = true", "this.getField('t1').allowEmpty = true"})
    Run(document, script);
  EXPECT_FALSE(Field(document, "t1")->is_na());
  EXPECT_FALSE(Field(document, "t1")->is_allow_empty());

  module->locked.clear();
  // The lock is lifted first, so from here on only the missing permission can stop the writes to
  // t2.
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~(0x8u | 0x20u | 0x100u));
  Exec(document, "this.getField('t2').NA = true; this.getField('t2').setNA(true, 'r'); "
                 "this.getField('t2').allowEmpty = true");
  EXPECT_FALSE(Field(document, "t2")->is_na());
  EXPECT_FALSE(Field(document, "t2")->is_allow_empty());
  EXPECT_EQ(Records(document), 0);
}

TEST_F(FieldTest, SetNAWritesOneRecordPerChange) {
  CRF_Document* document = Open(FieldFormPdf());
  // t1 is N/A already (stored without a record).
  Field(document, "t1")->set_na(true, CJS_ToWide("earlier"), vl_widestring(), vl_widestring(), vl_bytestring());
  EXPECT_EQ(Run(document, "this.getField('t1').NA"), "true");
  Run(document, "this.getField('t1').setNA(true, 'r')");
  // t1 is N/A already, so asking for it again is no change and leaves no record, although the
  // reason text differs. Only the step back to false counts.
  EXPECT_EQ(Records(document), 0);
  Run(document, "this.getField('t1').setNA(false, '')");
  EXPECT_FALSE(Field(document, "t1")->is_na());
  EXPECT_EQ(Records(document), 1);
  // NA true writes the same kind of change.
  Run(document, "this.getField('t2').NA = true");
  EXPECT_TRUE(Field(document, "t2")->is_na());
  EXPECT_EQ(Records(document), 2);
}

TEST_F(FieldTest, CodeListItemsOfAComboBox) {
  FormFixture form(1);
  form.Terminal(0, "[10 10 100 30]",
                "/FT /Ch /Ff 131072 /T (visit) /Opt [[(e1) (One)] [(e2) (Two)] [(e3) (Three)]] "
                "/Tabula << /DSName (VS/VISIT) >>");
  CRF_Document* document = Open(form.Build());
  // The name matches the /DSName of the field, which is how the combo box finds its list of three
  // codes for its three options.
  ASSERT_TRUE(reader->dataSpec->LoadJson(
      "{\"data_check_list\":[{\"name\":\"VS/VISIT\",\"code_list\":[{\"item_code\":\"C1\",\"item_title\":\"T1\"},"
      "{\"item_code\":\"C2\",\"item_title\":\"T2\"},{\"item_code\":\"C3\",\"item_title\":\"T3\"}]}]}"));
  EXPECT_EQ(Run(document, "this.getField('visit').getDSName()"), "VS/VISIT");
  EXPECT_EQ(Run(document, "[0, 1, 2].map(function(i) { return this.getField('visit').getItemAt(i); }, this)"),
            "C1,C2,C3");
  // With false the answer is the field's own label, "Two", and not the title "T2" from the code
  // list. Only the export side is replaced by the codes.
  EXPECT_EQ(Run(document, "this.getField('visit').getItemAt(1, false)"), "Two");
}

TEST_F(FieldTest, Methods) {
  CRF_Document* document = Open(FieldFormPdf());
  // getItemAt() without an index, or with one past the end, gives the last option. isBoxChecked()
  // without a widget number gives undefined instead of assuming widget 0. Caption faces run from 0
  // to 2: face 3 is undefined for a caption but throws for an icon.
  const std::pair<const char*, const char*> cases[] = {
      {"this.getField('pb').buttonGetCaption()", "cap"},
      {"this.getField('pb').buttonGetCaption(1)", "down"},
      {"this.getField('pb').buttonGetCaption(2)", "roll"},
      {"this.getField('pb').buttonGetCaption(3)", "undefined"},
      {"this.getField('pb').buttonGetIcon(3)", "throw:Field.buttonGetIcon: Incorrect parameter value."},
      {"this.getField('pb').buttonGetIcon() instanceof Object", "true"},
      {"this.getField('br').getArray().map(function(f) { return f.name; })", "br.a,br.a1,br.z"},
      {"this.getField('bare').getItemAt()", "undefined"},
      {"this.getField('list').getItemAt()", "z"},
      {"this.getField('list').getItemAt(3)", "z"},
      {"this.getField('list').getItemAt(0)", "ex"},
      {"this.getField('list').getItemAt(0, false)", "Label X"},
      {"this.getField('cb').isBoxChecked()", "undefined"},
      {"this.getField('cb').isBoxChecked(0)", "false"},
      {"this.getField('cb').defaultIsChecked(0)", "true"},
      {"this.getField('cb').checkThisBox()", "throw:Field.checkThisBox: Incorrect number of parameters passed to function."},
      {"this.getField('pb').buttonSetCaption('x')", "throw:Field.buttonSetCaption: Operation not supported."},
      {"this.getField('pb').setAction('MouseUp', 'x')", "undefined"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Run(document, expression), expected) << expression;

  // cb2 has two widgets, so index 5 names none, and neither box may change.
  Run(document, "this.getField('cb2').checkThisBox(5)");
  EXPECT_FALSE(Field(document, "cb2")->get_control(0)->is_checked());
  EXPECT_FALSE(Field(document, "cb2")->get_control(1)->is_checked());
  Run(document, "this.getField('cb2').checkThisBox(1)");
  EXPECT_FALSE(Field(document, "cb2")->get_control(0)->is_checked());
  EXPECT_TRUE(Field(document, "cb2")->get_control(1)->is_checked());
  EXPECT_EQ(Run(document, "this.getField('cb2').isBoxChecked(1)"), "true");
}

// ChooseRecorded() carries no state of its own, so the path it answers with travels through this
// variable.
QString g_chosenFile;
QString ChooseRecorded(CRF_Reader*, const QString&, const QString&) { return g_chosenFile; }


// Replaces the file dialog for the length of a block and takes the replacement out even when an
// ASSERT leaves the test early. The destructor sets null and not the previous chooser, so two of
// these must not be nested.
class FileChooserScope {
 public:
  explicit FileChooserScope(const QString& file) {
    g_chosenFile = file;
    CJS_SetFileChooser(ChooseRecorded);
  }
  ~FileChooserScope() { CJS_SetFileChooser(nullptr); }
};

TEST_F(FieldTest, ImportedIconIsCentredImageXObject) {
  CRF_Document* document = Open(FieldFormPdf());
  const QString imagePath = home->Path("icon.png");
  // The odd width is deliberate: half of 101 is 50.5, and the matrix check below expects the whole
  // number -50.
  QImage image(101, 50, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 0));
  ASSERT_TRUE(image.save(imagePath));
  FileChooserScope chooser(imagePath);
  EXPECT_EQ(Run(document, "this.getField('pb').buttonImportIcon()"), "undefined");
  pdf_formcontrol* control = Field(document, "pb")->get_control(0);
  pdf_object_stream* icon = control->get_mk_icon("I");
  ASSERT_NE(icon, nullptr);
  // A number other than 0 means that the icon is an indirect object of the file, as PDF requires
  // of streams.
  EXPECT_NE(icon->objnum, 0u);
  pdf_object_dictionary* dict = icon->dict;
  EXPECT_EQ(QByteArray(pdf_object_dictionary::get_string(dict, "Name").c_str()), "IMG");
  const vl_float_rect box = pdf_object_dictionary::get_rect(dict, "BBox");
  EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(box.left).arg(box.bottom).arg(box.right).arg(box.top), "0 0 101 50");
  pdf_object_array* matrix = pdf_object_dictionary::get_array(dict, "Matrix");
  ASSERT_EQ(pdf_object_array::get_count(matrix), 6);
  QStringList numbers;
  for (int i = 0; i < 6; ++i) numbers << QString::number(pdf_object_array::get_integer(matrix, i));
  EXPECT_EQ(numbers.join(' '), "1 0 0 1 -50 -25");
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(dict, "Resources");
  EXPECT_NE(pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(resources, "XObject"), "Img"),
            nullptr);
  pdf_object_array* procSet = pdf_object_dictionary::get_array(resources, "ProcSet");
  ASSERT_EQ(pdf_object_array::get_count(procSet), 2);
  EXPECT_EQ(QByteArray(pdf_object_array::get_string(procSet, 0).c_str()), "PDF");
  EXPECT_EQ(QByteArray(pdf_object_array::get_string(procSet, 1).c_str()), "ImageC");
  // An image fills the unit square in PDF, so the cm line stretches it to 101 by 50, the size that
  // BBox gives. q and Q keep that scaling inside the icon.
  EXPECT_EQ(FixtureStreamText(icon), "q\n101 0 0 50 0 0 cm\n/Img Do\nQ");

  const QString saved = home->Path("saved.pdf");
  ASSERT_EQ(document->SaveCopyAs(CJS_ToWide(saved)), 1);
  // This and the next check need a tool from outside. Where it is missing that part is skipped,
  // and the checks on the objects above still count.
  if (vl_test::oracle_present("qpdf")) {
    int code = -1;
    RunTool("qpdf", {"--check", saved}, &code);
    EXPECT_EQ(code, 0);
  }
  if (vl_test::oracle_present("pdftoppm")) {
    // Page 3 at 72 dpi: the button spans x 60..160, y 130..170. The icon's
    // matrix moves the image half its size down and left, so the fitted
    // image covers the button's lower left: x 61..110, y 131..150.
    const QString prefix = home->Path("page");
    int code = -1;
    RunTool("pdftoppm", {"-png", "-r", "72", "-f", "3", "-l", "3", "-singlefile", saved, prefix}, &code);
    ASSERT_EQ(code, 0);
    QImage page(prefix + ".png");
    ASSERT_FALSE(page.isNull());
    // Picture rows count from the top and PDF coordinates from the bottom, so y 138 is row 200 -
    // 138 = 62. The point (80, 138) lies inside the image; (140, 160) lies on the button but
    // beyond the image and must be white.
    const QColor centre = page.pixelColor(80, 200 - 138);
    const QColor outside = page.pixelColor(140, 200 - 160);
    EXPECT_EQ(outside, QColor(Qt::white));
    // Limits instead of exact red, to leave room for how the renderer smooths and converts
    // colours.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);
  }
}

TEST_F(FieldTest, ImportOfAnUnreadableFileLeavesTheButton) {
  CRF_Document* document = Open(FieldFormPdf());
  const QString bogus = home->Path("bogus.png");
  QFile file(bogus);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  file.close();
  // A file that exists but holds no image and a file that does not exist end alike: false, and no
  // icon on the button.
  for (const QString& path : {bogus, home->Path("missing.png")}) {
    FileChooserScope chooser(path);
    EXPECT_EQ(Run(document, "this.getField('pb').buttonImportIcon()"), "false");
    EXPECT_EQ(Field(document, "pb")->get_control(0)->get_mk_icon("I"), nullptr);
  }
  // A null path means that the user chose nothing, and that gives undefined, not the false of a
  // failed import. The braces are needed: with round brackets this line would declare a function.
  FileChooserScope cancelled{QString()};
  EXPECT_EQ(Run(document, "this.getField('pb').buttonImportIcon()"), "undefined");
}

TEST_F(FieldTest, FileChosenForSubmissionIsEmbedded) {
  FormFixture form(1);
  form.Terminal(0, "[10 10 100 30]", "/FT /Tx /Ff 1048576 /T (upload) /DA (/Helv 10 Tf)");
  CRF_Document* document = Open(form.Build());
  const QString chosen = home->Path("lab-results.txt");
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("haemoglobin 13.5\n");
  file.close();
  {
    FileChooserScope chooser(chosen);
    Run(document, "this.getField('upload').browseForFileToSubmit()");
  }
  // V may hold a reference to an object elsewhere in the file, so it is followed before the type
  // is looked at.
  pdf_object* value = pdf_object::get_direct(
      pdf_object_dictionary::get_element(Field(document, "upload")->get_field_dict(), "V"));
  ASSERT_NE(value, nullptr);
  // A dictionary and not a string: the field holds a description of the file, not just its path.
  EXPECT_EQ(value->type, pdf_type_dictionary);
  const QString saved = home->Path("with-file.pdf");
  ASSERT_EQ(document->SaveCopyAs(CJS_ToWide(saved)), 1);
  if (vl_test::oracle_present("pdfdetach")) {
    const QByteArray listing = RunTool("pdfdetach", {"-list", saved});
    EXPECT_TRUE(listing.contains("lab-results.txt")) << listing.toStdString();
  }
}

// A view that records what it is asked to focus.
class RecordingView : public CRF_DocView {
 public:
  // Overrides the view's focus request and writes it down as "name:index", so a test can compare
  // name and widget in one text.
  void FocusFieldWidget(const vl_widestring& name, int index) override {
    focused << CJS_ToQString(name) + ":" + QString::number(index);
  }
  QStringList focused;
};

TEST_F(FieldTest, SetFocusAsksTheCurrentView) {
  CRF_Document* document = Open(FieldFormPdf());
  // With no view there is nothing to focus, and the call ends quietly with undefined.
  EXPECT_EQ(Run(document, "this.getField('t1').setFocus()"), "undefined");
  RecordingView view;
  // Points to a local object, so the pointer is set back to null before the test ends and the view
  // goes out of scope.
  document->docView = &view;
  Run(document, "this.getField('multi').setFocus()");
  Expose(document, "unbound", "list.x");
  Run(document, "unbound.setFocus()");
  // An object for the whole field asks for widget 0. The unbound object adds no entry, so the list
  // has exactly one.
  EXPECT_EQ(view.focused, QStringList{"multi:0"});
  document->docView = nullptr;
}

}  // namespace

namespace {

// A document script that stores hostile nesting in a rich-text field: the
// value stays as given and the change ends at once (the appearance shows
// the text instead of laying out the nesting).
TEST_F(FieldTest, DeeplyNestedRichTextFromAScriptIsKeptAndEndsQuickly) {
  FormFixture fixture(1);
  fixture.Terminal(0, "[10 10 210 30]", "/FT /Tx /Ff 33554432 /T (rich) /DA (/Helv 10 Tf)");
  CRF_Document* document = Open(fixture.Build());
  ASSERT_NE(document, nullptr);
  // The page is shown: the field has its widget, whose appearance is the
  // rich text's.
  ASSERT_NE(CJS_FieldForm(document)->GetWidget(Field(document, "rich")->get_control(0)), nullptr);
  for (const int depth : {100000, 30000}) {
    SCOPED_TRACE(depth);
    // One p and depth - 1 spans make exactly depth levels. arg() fills both places marked %1, so
    // the opening and closing tags always match in number.
    const QString script = QStringLiteral(
                               "var html = '<p>' + '<span>'.repeat(%1) + 'deep' + '</span>'.repeat(%1) + '</p>';"
                               " this.getField('rich').value = html; return this.getField('rich').value === html;")
                               .arg(depth - 1);
    QElapsedTimer timer;
    timer.start();
    // The script itself compares what it reads back with what it wrote, so the long text need not
    // come out of the engine; only "true" or "false" does.
    EXPECT_EQ(Exec(document, script), "true");
    // Unbounded, the toolkit took minutes; bounded, well under a second.
    // The bound leaves room for loaded and sanitizer runs.
    EXPECT_LT(timer.elapsed(), 10000);
    // Built a second time in C++ and compared with the V entry in the dictionary. This shows that
    // the stored text is whole, apart from what the script's reader says.
    const QString expected = QStringLiteral("<p>") + QStringLiteral("<span>").repeated(depth - 1) +
                             QStringLiteral("deep") + QStringLiteral("</span>").repeated(depth - 1) +
                             QStringLiteral("</p>");
    pdf_object* v = pdf_object_dictionary::get_element_value(Field(document, "rich")->get_field_dict(), "V");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(pdf_object::get_unicode_text(v) == CJS_ToWide(expected));
  }
}

}  // namespace
