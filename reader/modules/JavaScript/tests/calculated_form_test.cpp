// A calculated form as ordinary producers write them, without the host's
// script library: document-level helper functions, totals, an average and a
// body-mass index with a number format, and state kept on Field objects.
// The reader opens it, runs its document scripts as the page canvas does,
// and the values typed are committed through the form's notification, which
// runs the calculation walk.
#include <QFile>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/pdf_fixture.h"

namespace {

QByteArray Action(const char* trigger, const QByteArray& script) {
  return QByteArray("/") + trigger + " << /S /JavaScript /JS (" + script + ") >> ";
}

// Helpers the field scripts call, defined once for the document; the hint
// is state a document script leaves on a Field object for later scripts.
const QByteArray kHelpers =
    "function sumOf(names) { var s = 0; for (var i = 0; i < names.length; i++) {"
    " var v = getField(names[i]).value; if (v !== '') s += Number(v); } return s; }"
    " function filled(names) { var n = 0; for (var i = 0; i < names.length; i++)"
    " if (getField(names[i]).value !== '') n++; return n; }"
    " function bodyMassIndex(kg, cm) { if (!(kg > 0) || !(cm > 0)) return ''; var m = cm / 100;"
    " return kg / (m * m); }"
    " getField('weight').hint = 'kg';";

QByteArray CalculatedFormPdf() {
  FormFixture form(1);
  const QByteArray text = "/FT /Tx /DA (/Helv 10 Tf 0 g) ";
  form.Terminal(0, "[10 170 60 190]", text + "/T (v1)");
  form.Terminal(0, "[70 170 120 190]", text + "/T (v2)");
  form.Terminal(0, "[130 170 180 190]", text + "/T (v3)");
  form.Terminal(0, "[10 140 60 160]", text + "/T (weight)");
  form.Terminal(0, "[70 140 120 160]", text + "/T (height)");
  const QByteArray visits = "['v1', 'v2', 'v3']";
  form.Terminal(0, "[10 110 60 130]", text + "/T (total) /AA << " + Action("C", "event.value = sumOf(" + visits + ");") +
                                          ">>");
  form.Terminal(0, "[70 110 120 130]",
                text + "/T (average) /AA << " +
                    Action("C", "var n = filled(" + visits + "); event.value = n ? sumOf(" + visits + ") / n : '';") +
                    Action("F", "AFNumber_Format(2, 0, 0, 0, '', true);") + ">>");
  form.Terminal(0, "[130 110 180 130]",
                text + "/T (bmi) /AA << " +
                    Action("C", "event.value = bodyMassIndex(Number(getField('weight').value),"
                                " Number(getField('height').value));") +
                    Action("F", "AFNumber_Format(1, 0, 0, 0, '', true);") + ">>");
  // Reads what the document script left on another field's object, and
  // counts its own runs on its own object.
  form.Terminal(0, "[10 80 60 100]",
                text + "/T (unit) /AA << " +
                    Action("C", "var t = event.target; t.runs = (t.runs || 0) + 1;"
                                " event.value = getField('weight').hint;") +
                    ">>");
  const int script = form.objects.Add("<< /S /JavaScript /JS (" + kHelpers + ") >>");
  const int names = form.objects.Add("<< /Names [(helpers) " + QByteArray::number(script) + " 0 R] >>");
  form.catalogEntries = "/Names << /JavaScript " + QByteArray::number(names) + " 0 R >>";
  return form.Build();
}

class CalculatedFormTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    const QString file = home->Path(QStringLiteral("calculated.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CalculatedFormPdf());
    out.close();
    document = reader->OpenDocument(CJS_ToWide(file), 0);
    ASSERT_NE(document, nullptr);
    form = document->GetInterForm(1);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->GetPDFInterForm(), nullptr);
    document->RunDocumentScripts();
  }
  pdf_formfield* Field(const char* name) { return form->GetPDFInterForm()->get_field(0, CJS_ToWide(name)); }
  QString Value(const char* name) {
    vl_widestring value;
    Field(name)->get_value(value, false);
    return CJS_ToQString(value);
  }
  // What the widget shows: the stored value through the field's format.
  QString Shown(const char* name) {
    vl_widestring text;
    bool formatted = false;
    form->OnFormat(Field(name), text, formatted);
    return CJS_ToQString(text);
  }
  void Type(const char* name, const char* value) {
    SCOPED_TRACE(name);
    EXPECT_NE(Field(name)->set_value(CJS_ToWide(value), false, true, false), pdf_formfield::set_refused);
  }
  QStringList ScriptErrors() const {
    QStringList errors;
    for (const HostEvent& event : hostEvents)
      if (event.name == "javascriptError") errors << event.arguments.join('|');
    return errors;
  }

  CRF_Document* document = nullptr;
  CRF_InterForm* form = nullptr;
};

TEST_F(CalculatedFormTest, CalculationsRunWithoutTheHostLibrary) {
  ASSERT_EQ(Eval(RuntimeOf(document), "typeof VIDODI"), "undefined");
  Type("v1", "3");
  Type("v2", "4.5");
  Type("v3", "7");
  Type("weight", "72");
  Type("height", "178");
  // By hand: 3 + 4.5 + 7 = 14.5; 14.5 / 3 = 4.8333 shown as 4.83;
  // 72 / 1.78² = 72 / 3.1684 = 22.724 shown as 22.7.
  EXPECT_EQ(Value("total"), "14.5");
  EXPECT_EQ(Shown("average"), "4.83");
  EXPECT_EQ(Shown("bmi"), "22.7");
  EXPECT_EQ(Value("unit"), "kg");

  // An emptied visit leaves the sum and the count: 3 + 7 = 10 over 2 = 5.
  Type("v2", "");
  EXPECT_EQ(Value("total"), "10");
  EXPECT_EQ(Shown("average"), "5.00");
  // 72 / 1.6² = 72 / 2.56 = 28.125 shown as 28.1.
  Type("height", "160");
  EXPECT_EQ(Shown("bmi"), "28.1");

  // Every commit ran the walk; the count lives on the field's one object.
  EXPECT_EQ(Eval(RuntimeOf(document), "getField('unit').runs >= 7"), "true");
  EXPECT_EQ(ScriptErrors(), QStringList());
  EXPECT_FALSE(CapturedMessages().join('\n').contains("ReferenceError"));
}

}  // namespace
