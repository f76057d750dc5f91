// The data-specification panel and the conversion of a template's fields to
// the data specification.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/designer/gw_spec_apply.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Q passes the length explicitly, so the conversion doesn't depend on a terminator. W goes through
// UTF-8. Every comparison of engine text with Qt text in these tests passes through this pair.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return vl_widestring::from_utf8(text.toUtf8().constData()); }

// Each row sits 30 units below the one before and is 20 high, so the widgets of one page never
// overlap: row 0 spans 740 to 760, row 14 spans 320 to 340.
std::string Rect(int row) {
  return "/Rect [100 " + std::to_string(740 - row * 30) + " 300 " + std::to_string(760 - row * 30) + "]";
}
TemplateField Field(const std::string& entries, int row) { return {0, entries + " " + Rect(row), {}, {}}; }
// Ties a field to an item independently of the field's own name. The leading space lets the result
// be appended directly to other dictionary entries.
std::string Bound(const char* item) { return std::string(" /Tabula << /DSName (") + item + ") >>"; }

// Seven types, a code list, a one-code list and a system-variable table.
const char* const kSpec = R"({"data_spec_table_list":[
 {"name":"DM","cn_name":"Demographics","data_specs":[
  {"name":"DM/AGE","cn_name":"Age","type":"integer","length":"3","field_name":"AGE"},
  {"name":"DM/WEIGHT","cn_name":"Weight","type":"float","format":"3"},
  {"name":"DM/HEIGHT","cn_name":"Height","type":"float","format":"  "},
  {"name":"DM/SCORE","cn_name":"Score","type":"float","format":"x2"},
  {"name":"DM/RATIO","cn_name":"Ratio","type":"percent"},
  {"name":"DM/BIRTH","cn_name":"Birth","type":"date"},
  {"name":"DM/CLOCK","cn_name":"Clock","type":"time"},
  {"name":"DM/WHEN","cn_name":"When","type":"datetime","format":"yyyy\"x"},
  {"name":"DM/SCAN","cn_name":"Scan","type":"file"},
  {"name":"DM/NOTE","cn_name":"Note","type":"text","default":"none"},
  {"name":"DM/SEX","cn_name":"Sex","type":"text","code":"SEX",
   "code_list":[{"item_code":"M","item_title":"Male"},{"item_code":"F","item_title":"Female"}]},
  {"name":"DM/YES","cn_name":"Agree","type":"text","code_list":[{"item_code":"Y","item_title":"Yes"}]}]},
 {"name":"_SYS_VAR_","cn_name":"System","data_specs":[{"name":"site","cn_name":"Site","type":"text"}]}]})";

// The on state is called Yes and the box starts in Off. The conversion test relies on that name
// differing from the code "Y" that the field must export afterwards.
const std::string kCheckAp = " /AP << /N << /Yes 0 0 R /Off 0 0 R >> >> /AS /Off";

// Shared fixture: Open builds a one-page template in a new window, and the helpers then look up
// fields, scripts and tree entries by name on each call. Nothing is cached except the document
// pointer, so a lookup after a rename shows the new state.
class DataSpecTest : public DesignerTest {
 protected:
  // The specification and the form classes are set before the template is opened. A null spec
  // skips the loading; a spec that fails to load is reported here and not later as a puzzling
  // mismatch.
  CRF_Document* Open(const std::vector<TemplateField>& fields, const char* spec = kSpec) {
    MakeWindow();
    if (spec) {
      EXPECT_TRUE(window->dataSpec->LoadJson(QByteArray(spec)));
    }
    // The last test expects this entry as the default of the parameters field: true becomes 1,
    // false becomes 0, and the name is left out.
    window->formClasses = {{{"name", "Visit"}, {"type", "visit"}, {"support_period", true},
                            {"support_sequence", false}}};
    window->formClassesFetched = 1;
    document = OpenTemplate(QStringLiteral("spec.pdf"), BuildTemplate(1, fields));
    return document;
  }
  // Returns null when no field has that full name. The rename tests use this to show that an old
  // name is gone, for example "a" after it has joined "DM/SEX".
  pdf_formfield* FieldOf(const QString& name) {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, W(name));
  }
  // A missing field gives null, but the index is handed on as it is, so it must be that of a
  // control the field has.
  CRF_Widget* WidgetOf(const QString& name, int index = 0) {
    pdf_formfield* field = FieldOf(name);
    return field ? document->GetInterForm(1)->GetWidget(field->get_control(index)) : nullptr;
  }
  QString Script(const QString& name, int trigger) { return Q(RF_GetFieldEmbeddedScript(FieldOf(name), trigger)); }
  // The field must exist, since the lookup is dereferenced at once. Tests that can't be sure of a
  // name check FieldOf first.
  QString Private(const QString& name, const char* key) {
    return Q(pdf_private_dict::get_text(FieldOf(name)->get_private_dict(), key));
  }
  // Two saves a second apart differ only in what every save stamps.
  QByteArray Saved(const QString& file) { return SavedForComparison(window.get(), home.Path(file)); }
  VellumSpecWidget* Panel() { return Frame(document)->SpecWidget(); }
  // Only rows without children count, so a table's own row is never returned: "DM" gives null
  // while its items are listed. Names are compared exactly, and the first match in tree order
  // wins.
  QTreeWidgetItem* Entry(const QString& name) {
    for (QTreeWidgetItemIterator it(Panel()->Tree()); *it; ++it)
      if ((*it)->text(0) == name && (*it)->childCount() == 0) return *it;
    return nullptr;
  }
  // Null until Open has run and replaced by each further Open. Tests that loop over cases destroy
  // the window at the end of a turn, so the pointer must not be used between that and the next
  // Open.
  CRF_Document* document = nullptr;
};

// Converts one field for each interesting type and start state, then checks the result three
// times: in memory, against a second conversion, and in the saved file as qpdf reads it.
TEST_F(DataSpecTest, ConversionWritesTheScriptsAndFlagsOfEachType) {
  // The start flags are chosen to be changed. "scan" carries only the no-scroll bit 0x800000,
  // "plain" carries 0x400000 and 0x800000, and "comb" carries both plus the comb bit 0x1000000.
  // "DM/NOTE" has no binding and can match only by its name, while "unbound" matches nothing.
  ASSERT_NE(Open({Field("/FT /Tx /T (age)" + Bound("DM/AGE"), 0), Field("/FT /Tx /T (weight)" + Bound("DM/WEIGHT"), 1),
                  Field("/FT /Tx /T (height)" + Bound("DM/HEIGHT"), 2), Field("/FT /Tx /T (score)" + Bound("DM/SCORE"), 3),
                  Field("/FT /Tx /T (ratio)" + Bound("DM/RATIO"), 4), Field("/FT /Tx /T (birth)" + Bound("DM/BIRTH"), 5),
                  Field("/FT /Tx /T (clock)" + Bound("DM/CLOCK"), 6),
                  Field("/FT /Tx /T (scan) /Ff 8388608" + Bound("DM/SCAN"), 7),
                  Field("/FT /Tx /T (comb) /Ff 29360128 /MaxLen 4" + Bound("DM/NOTE"), 8),
                  Field("/FT /Tx /T (plain) /Ff 12582912 /DV (keep)" + Bound("DM/NOTE"), 9),
                  Field("/FT /Tx /T (_tabula_params_)" + Bound("DM/NOTE"), 10),
                  Field("/FT /Ch /Ff 131072 /T (sex) /Opt [(x)]" + Bound("DM/SEX"), 11),
                  Field("/FT /Btn /T (agree)" + kCheckAp + Bound("DM/YES"), 12),
                  Field("/FT /Tx /T (DM/NOTE)", 13), Field("/FT /Tx /T (unbound) /Ff 4194304", 14)}),
            nullptr);
  window->SyncFieldsByDataSpec();
  struct Row {
    const char* field;
    const char* format;
    const char* keystroke;
    uint32_t flags;
  };
  // The number of decimals comes from the item's format: "3" gives 3, a blank one falls back to 2,
  // and "x2", which is no number, gives 0. An integer has 0 decimals and a percentage without
  // format has 2. On flags, "scan" loses 0x800000 and gains file selection and 0x400000, "comb"
  // keeps all three bits, and "plain" ends with none.
  const Row rows[] = {
      {"age", "AFNumber_Format(0, 1, 0, 0, \"\", false);", "AFNumber_Keystroke(0, 1, 0, 0, \"\", false);", 0},
      {"weight", "AFNumber_Format(3, 1, 0, 0, \"\", false);", "AFNumber_Keystroke(3, 1, 0, 0, \"\", false);", 0},
      {"height", "AFNumber_Format(2, 1, 0, 0, \"\", false);", "AFNumber_Keystroke(2, 1, 0, 0, \"\", false);", 0},
      {"score", "AFNumber_Format(0, 1, 0, 0, \"\", false);", "AFNumber_Keystroke(0, 1, 0, 0, \"\", false);", 0},
      {"ratio", "AFPercent_Format(2, 1);", "AFPercent_Keystroke(2, 1);", 0},
      {"birth", "AFDate_FormatEx(\"yyyy-mm-dd\");", "AFDate_KeystrokeEx(\"yyyy-mm-dd\");", 0},
      {"clock", "AFTime_FormatEx(\"HH:MM:ss\");", "AFTime_Keystroke(\"HH:MM:ss\");", 0},
      {"scan", "", "", 0x100000 | 0x400000},
      {"comb", "", "", 0x1000000 | 0x800000 | 0x400000},
      {"plain", "", "", 0},
  };
  for (const Row& row : rows) {
    const QString name = QString::fromLatin1(row.field);
    EXPECT_EQ(Script(name, pdf_aaction::format), QString::fromLatin1(row.format)) << row.field;
    EXPECT_EQ(Script(name, pdf_aaction::key_stroke), QString::fromLatin1(row.keystroke)) << row.field;
    EXPECT_EQ(FieldOf(name)->get_field_flags(), row.flags) << row.field;
  }
  // The specification holds the length as the string "3"; the field must receive it as a number.
  EXPECT_EQ(FieldOf(QStringLiteral("age"))->get_max_len(), 3);
  EXPECT_EQ(Q(FieldOf(QStringLiteral("age"))->get_alternate_name()), QStringLiteral("Age"));
  // Defaults: an empty one takes the item's, an existing one stays, and the
  // parameters field never gets one.
  EXPECT_EQ(Q(WidgetOf(QStringLiteral("comb"))->GetDefaultValue()), QStringLiteral("none"));
  // The bound item's default is "none", so this would read "none" if the conversion overwrote a
  // default that was already there.
  EXPECT_EQ(Q(WidgetOf(QStringLiteral("plain"))->GetDefaultValue()), QStringLiteral("keep"));
  EXPECT_TRUE(WidgetOf(QStringLiteral("_tabula_params_"))->GetDefaultValue().is_empty());
  // Bound by its full name; "DSName" becomes the item's.
  EXPECT_EQ(Private(QStringLiteral("DM/NOTE"), "DSName"), QStringLiteral("DM/NOTE"));
  // This field started without a private dictionary, so both entries can only come from the match
  // by name.
  EXPECT_FALSE(Private(QStringLiteral("DM/NOTE"), "DS").isEmpty());
  // The combo's options are the code list; the one-code check box takes the code.
  pdf_formfield* sex = FieldOf(QStringLiteral("sex"));
  // The template gave this combo the single option "x". A count of two shows that the code list
  // replaces the old options and isn't appended to them, which would give three.
  ASSERT_EQ(sex->count_options(), 2);
  // Index 0 of an option is the exported code and index 1 the title shown to the user.
  EXPECT_EQ(Q(sex->get_option_text(1, 0)), QStringLiteral("F"));
  EXPECT_EQ(Q(sex->get_option_text(1, 1)), QStringLiteral("Female"));
  EXPECT_EQ(Private(QStringLiteral("sex"), "CodeName"), QStringLiteral("SEX"));
  // The code list pairs the code "Y" with the title "Yes", and the appearance state was also
  // called Yes, so only the code itself passes here.
  EXPECT_EQ(Q(FieldOf(QStringLiteral("agree"))->get_control(0)->get_export_value()), QStringLiteral("Y"));
  // A field without item is left alone.
  EXPECT_EQ(FieldOf(QStringLiteral("unbound"))->get_field_flags(), 0x400000u);
  EXPECT_EQ(document->modified, 1);

  // A second run changes nothing more.
  const QByteArray once = Saved(QStringLiteral("once.pdf"));
  // Converting must be repeatable, because the same document can be synchronized any number of
  // times. A step that appended options or scripts would show up as a difference between the two
  // saves.
  window->SyncFieldsByDataSpec();
  const QByteArray twice = Saved(QStringLiteral("twice.pdf"));
  EXPECT_TRUE(once == twice);

  VL_REQUIRE_TOOL("qpdf");
  const QString path = home.Path(QStringLiteral("twice.pdf"));
  EXPECT_EQ(RunQpdf({QStringLiteral("--check"), path}), 0);
  QByteArray json;
  ASSERT_EQ(RunQpdf({QStringLiteral("--json"), path}, &json), 0);
  // In qpdf's JSON the "qpdf" array holds a header at index 0 and the map of all objects at index
  // 1.
  const QJsonObject objects =
      QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  QJsonObject age, sexField, acroform;
  // Objects are found by content, since their numbers depend on the save. A stream has no "value"
  // entry, so it yields an empty object here and matches nothing. Text strings carry the prefix
  // "u:", which is why the names are compared with it.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (value.value(QStringLiteral("/T")).toString() == QStringLiteral("u:age")) age = value;
    if (value.value(QStringLiteral("/T")).toString() == QStringLiteral("u:sex")) sexField = value;
    if (value.contains(QStringLiteral("/Fields"))) acroform = value;
  }
  EXPECT_EQ(age.value(QStringLiteral("/MaxLen")).toInt(), 3);
  EXPECT_EQ(age.value(QStringLiteral("/TU")).toString(), QStringLiteral("u:Age"));
  // The additional actions may be written in place, which reads as an object, or as a reference,
  // which qpdf prints as a string such as "12 0 R". Both are valid.
  EXPECT_TRUE(age.value(QStringLiteral("/AA")).isObject() || age.value(QStringLiteral("/AA")).isString());
  EXPECT_EQ(age.value(QStringLiteral("/Tabula")).toObject().value(QStringLiteral("/DSName")).toString(),
            QStringLiteral("u:DM/AGE"));
  // Each option must be saved as a pair of code and title, in the order of the code list.
  const QJsonArray options = sexField.value(QStringLiteral("/Opt")).toArray();
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options.at(0).toArray().at(0).toString(), QStringLiteral("u:M"));
  EXPECT_EQ(options.at(0).toArray().at(1).toString(), QStringLiteral("u:Male"));
  EXPECT_TRUE(sexField.value(QStringLiteral("/Tabula")).toObject().contains(QStringLiteral("/CodeList")));
  // The preference font at its size, as a resource of the form.
  const QString da = age.value(QStringLiteral("/DA")).toString();
  EXPECT_TRUE(da.contains(QStringLiteral(" 10 Tf"))) << da.toStdString();
  EXPECT_FALSE(da.startsWith(QStringLiteral("u:/Helv"))) << da.toStdString();
}

// Covers the cases in which nothing may change: no matching item, broken JSON and empty text. The
// valid import at the end proves that the same field does convert once an item matches.
TEST_F(DataSpecTest, SpecificationWithoutMatchLeavesTheDocumentUnmarked) {
  ASSERT_NE(Open({Field("/FT /Tx /T (free)", 0)}), nullptr);
  window->SyncFieldsByDataSpec();
  EXPECT_EQ(document->modified, 0);
  // Text that does not load keeps the old specification and converts nothing.
  EXPECT_FALSE(window->ImportDataSpec(QStringLiteral("{\"data_spec_table_list\": [")));
  EXPECT_FALSE(window->ImportDataSpec(QString()));
  // An item of the old specification serves as the probe: it must survive both failed imports.
  EXPECT_NE(window->dataSpec->FindField(W(QStringLiteral("DM/AGE"))), nullptr);
  EXPECT_EQ(document->modified, 0);
  // A valid one loads and converts.
  EXPECT_TRUE(window->ImportDataSpec(QStringLiteral(
      R"({"data_spec_table_list":[{"name":"T","data_specs":[{"name":"free","type":"integer"}]}]})")));
  // A successful import replaces the specification and doesn't merge with it, so the old item is
  // gone. "free" has no binding and is matched by its full name.
  EXPECT_EQ(window->dataSpec->FindField(W(QStringLiteral("DM/AGE"))), nullptr);
  EXPECT_EQ(Script(QStringLiteral("free"), pdf_aaction::format), QStringLiteral("AFNumber_Format(0, 1, 0, 0, \"\", false);"));
  EXPECT_EQ(document->modified, 1);
}

// A format with a quote or a backslash stays a string: the saved action
// parses as JavaScript and hands the format over literally.
TEST_F(DataSpecTest, FormatsWithQuotesGiveValidScripts) {
  // The third row needs the backslash and the quote escaped together. If only the quote were
  // escaped, the text's own backslash would pair with the added one, the string would end early
  // and the rest would run as code. The fourth row covers line breaks, including U+2028, which
  // older JavaScript doesn't allow inside a string literal.
  const struct {
    const char* format;
    const char* literal;
  } rows[] = {{"yyyy-mm-dd", "\"yyyy-mm-dd\""},
              {"yyyy\"x", "\"yyyy\\\"x\""},
              {"a\\\");app.alert(1);//", "\"a\\\\\\\");app.alert(1);//\""},
              {"line\nbreak\u2028", "\"line\\nbreak\\u2028\""}};
  for (const auto& row : rows) {
    const GW_TypeScripts scripts = GW_ScriptsForType(QStringLiteral("date"), QString::fromUtf8(row.format));
    EXPECT_EQ(scripts.format, QStringLiteral("AFDate_FormatEx(") + QString::fromUtf8(row.literal) + QStringLiteral(");"));
  }
  // Repeats the quote case through the whole path, from the item's format over the conversion and
  // the saved file to a real JavaScript engine.
  ASSERT_NE(Open({Field("/FT /Tx /T (when)" + Bound("DM/WHEN"), 0)}), nullptr);
  window->SyncFieldsByDataSpec();
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("node");
  const QString path = home.Path(QStringLiteral("when.pdf"));
  ASSERT_EQ(window->SaveAs(path), 1);
  QByteArray json;
  ASSERT_EQ(RunQpdf({QStringLiteral("--json"), path}, &json), 0);
  const QJsonObject objects =
      QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  // Gathers the scripts from action dictionaries that are objects of their own. The first two
  // characters are qpdf's "u:" prefix and not part of the script.
  QStringList scripts;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    const QString js = value.value(QStringLiteral("/JS")).toString();
    if (js.startsWith(QStringLiteral("u:"))) scripts.append(js.mid(2));
  }
  // One format and one keystroke action are expected. Without this check, an empty list would let
  // the loop below pass without testing anything.
  ASSERT_EQ(scripts.size(), 2);
  for (const QString& script : scripts) {
    // Each turn overwrites the same file. It has to be closed before node starts, or buffered text
    // might not be on disk yet.
    const QString file = home.Path(QStringLiteral("action.js"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(script.toUtf8());
    out.close();
    // With --check node only parses the file, so the Acrobat functions needn't exist for this
    // step.
    QProcess check;
    check.start(QStringLiteral("node"), {QStringLiteral("--check"), file});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << script.toStdString();
    QProcess run;
    // Now the script runs with both Acrobat functions replaced by one that prints its argument.
    // The output must be the raw format, yyyy"x, which shows that the escaping is undone exactly
    // once.
    run.start(QStringLiteral("node"),
              {QStringLiteral("-e"), QStringLiteral("const AFDate_FormatEx = f => process.stdout.write(f);"
                                                    "const AFDate_KeystrokeEx = AFDate_FormatEx;") +
                                         script});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()), QStringLiteral("yyyy\"x")) << script.toStdString();
  }
}

// ---- the panel

QString TreeText(QTreeWidget* tree) {
  // Flattens the tree into one line, with items indented by two spaces, such as "DM|  DM/CLOCK".
  // Hidden rows would still be listed, so a row that a search filters out must really be absent
  // from the tree.
  QStringList lines;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* table = tree->topLevelItem(i);
    lines.append(table->text(0));
    for (int k = 0; k < table->childCount(); ++k) lines.append(QStringLiteral("  ") + table->child(k)->text(0));
  }
  return lines.join(QLatin1Char('|'));
}

TEST_F(DataSpecTest, SearchMatchesTablesItemsAndChineseNames) {
  ASSERT_NE(Open({Field("/FT /Tx /T (x)", 0)}), nullptr);
  // Matching ignores case and accepts part of a name. "_sys" matches only the table, and its item
  // stays visible with it. "agree" is found through the item's cn_name, but the cn_name of a table
  // isn't searched, so the last two rows leave the tree empty.
  const struct {
    const char* search;
    const char* tree;
  } rows[] = {{"clock", "DM|  DM/CLOCK"},
              {"SITE", "_SYS_VAR_|  site"},
              {"_sys", "_SYS_VAR_|  site"},
              {"agree", "DM|  DM/YES"},
              {"System", ""},
              {"Demographics", ""}};
  for (const auto& row : rows) {
    Panel()->SearchEdit()->setText(QString::fromLatin1(row.search));
    // The slot is called directly in place of a key press.
    Panel()->on_fieldSearchLineEdit_returnPressed();
    EXPECT_EQ(TreeText(Panel()->Tree()), QString::fromLatin1(row.tree)) << row.search;
  }
  // An empty search brings back the full specification: two tables, the first with its twelve
  // items.
  Panel()->SearchEdit()->clear();
  Panel()->on_fieldSearchLineEdit_returnPressed();
  EXPECT_EQ(Panel()->Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(Panel()->Tree()->topLevelItem(0)->childCount(), 12);
}

// A pick of the field-select tool: the widget's filler.
class PickedField : public CPFF_FormField {
 public:
  using CPFF_FormField::CPFF_FormField;
  // The filler only has to stand for a picked widget, so it never creates an edit window.
  CPDW_Wnd* CreateWindow(const PDW_CreateParam&, CRF_PageView*) override { return nullptr; }
};

// Supplies nothing but the tool's name. The tests combine it with fieldSelectMode and the pending
// fillers to put the document into the state of a multiple selection.
class FakeFieldSelectTool : public IRF_ToolHandler {
 public:
  void GetName(vl_bytestring& name) override { name = vl_bytestring(vl_bytestring_view("tool_field_select")); }
};

// Checks how the field name is built from item and extension, and that the binding always keeps
// the plain item name.
TEST_F(DataSpecTest, DoubleClickNamesTheFieldsFromTheItem) {
  struct Case {
    const char* extension;
    bool tool;
    const char* item;
    QStringList names;
  };
  // With the tool, a number at the end of the extension is where counting starts: "_3" gives _3,
  // _4, _5. Without a number, counting starts at 1 and is appended, so "_x" gives _x1, _x2, _x3.
  // For a single focused widget nothing is counted: "_3" is appended as it is, while "V1", without
  // an underscore, becomes a path part in "DM/V1/AGE".
  const Case cases[] = {
      {"_3", true, "DM/AGE", {"DM/AGE_3", "DM/AGE_4", "DM/AGE_5"}},
      {"_x", true, "DM/AGE", {"DM/AGE_x1", "DM/AGE_x2", "DM/AGE_x3"}},
      {"", true, "DM/AGE", {"DM/AGE1", "DM/AGE2", "DM/AGE3"}},
      {"_3", false, "DM/AGE", {"DM/AGE_3"}},
      {"V1", false, "DM/AGE", {"DM/V1/AGE"}},
      {"", false, "DM/AGE", {"DM/AGE"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Open({Field("/FT /Tx /T (a)", 0), Field("/FT /Tx /T (b)", 1), Field("/FT /Tx /T (c)", 2)}), nullptr);
    FakeFieldSelectTool tool;
    // Owns the fillers, while the document's pending list holds only raw pointers to them. The
    // vector must therefore outlive every use of that list.
    std::vector<std::unique_ptr<PickedField>> fillers;
    if (c.tool) {
      document->SetCurrentToolHandler(&tool);
      document->fieldSelectMode = 1;
      for (const char* name : {"a", "b", "c"}) {
        fillers.push_back(std::make_unique<PickedField>(window.get(), WidgetOf(QString::fromLatin1(name))));
        document->pendingFormFillers.append(fillers.back().get());
      }
    } else {
      document->SelectAnnot(WidgetOf(QStringLiteral("a")));
    }
    Panel()->ExtensionEdit()->setText(QString::fromLatin1(c.extension));
    QTreeWidgetItem* entry = Entry(QString::fromLatin1(c.item));
    ASSERT_NE(entry, nullptr);
    Panel()->on_specTreeWidget_itemDoubleClicked(entry, 0);
    for (const QString& name : c.names) {
      EXPECT_NE(FieldOf(name), nullptr) << c.extension << " " << name.toStdString();
      // Private dereferences the field, so a missing name is reported by the check above and
      // skipped here without a crash.
      if (FieldOf(name)) {
        EXPECT_EQ(Private(name, "DSName"), QString::fromLatin1(c.item)) << name.toStdString();
      }
    }
    EXPECT_EQ(document->modified, 1) << c.extension;
    // The double click uses up the selection, so a second one wouldn't rename the same widgets
    // again.
    EXPECT_TRUE(document->pendingFormFillers.isEmpty());
    // The tool and the fillers are local to this turn. The document has to let go of them before
    // they are destroyed, and the window goes before the next case opens its own.
    document->SetCurrentToolHandler(nullptr);
    document->pendingFormFillers.clear();
    window.reset();
  }
}

// A signature lock names fields by full name: a name given from the data
// specification rewrites the lock, on the focused widget as with the tool.
TEST_F(DataSpecTest, SignatureLocksFollowANameFromTheItem) {
  struct Case {
    const char* what;
    bool tool;
    QStringList locked;
  };
  // With one focused widget only "a" is renamed and "b" stays in the lock. With the tool both are
  // renamed and numbered from 1. "keep" is never picked and must come through unchanged in both
  // cases.
  const Case cases[] = {
      {"focused widget", false, {"DM/AGE", "b", "keep"}},
      {"field-select tool", true, {"DM/AGE1", "DM/AGE2", "keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Open({Field("/FT /Tx /T (a)", 0), Field("/FT /Tx /T (b)", 1), Field("/FT /Tx /T (keep)", 2),
                    Field("/FT /Sig /T (sig) /Lock << /Type /SigFieldLock /Action /Include /Fields [(a) (b) (keep)] >>",
                          3)}),
              nullptr);
    FakeFieldSelectTool tool;
    std::vector<std::unique_ptr<PickedField>> fillers;
    if (c.tool) {
      document->SetCurrentToolHandler(&tool);
      document->fieldSelectMode = 1;
      for (const char* name : {"a", "b"}) {
        fillers.push_back(std::make_unique<PickedField>(window.get(), WidgetOf(QString::fromLatin1(name))));
        document->pendingFormFillers.append(fillers.back().get());
      }
    } else {
      document->SelectAnnot(WidgetOf(QStringLiteral("a")));
    }
    Panel()->ExtensionEdit()->clear();
    Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/AGE")), 0);
    // Confirms that the renames took place, so that the lock is compared with names of existing
    // fields.
    for (const QString& name : c.locked) EXPECT_NE(FieldOf(name), nullptr) << name.toStdString();

    pdf_formfield* signature = FieldOf(QStringLiteral("sig"));
    ASSERT_NE(signature, nullptr);
    vl_bytestring action;
    pdf_text_list names;
    // Reads the lock back from the signature's own dictionary. The comparison below covers the
    // order too, so each name must be replaced in its place.
    ASSERT_TRUE(pdf_sigfield(signature->get_field_dict()).get_lock(action, names));
    QStringList locked;
    for (int32_t i = 0; i < names.get_size(); ++i) locked.append(Q(names.get_at(i)));
    EXPECT_EQ(locked, c.locked);
    document->SetCurrentToolHandler(nullptr);
    document->pendingFormFillers.clear();
    window.reset();
  }
}

// Two fields of one name share a single field object, so a rename may join only fields of the same
// kind. The focused widget and the tool are tested in turn.
TEST_F(DataSpecTest, RenamingOntoAnotherKindIsRefused) {
  ASSERT_NE(Open({Field("/FT /Tx /T (a)", 0), Field("/FT /Btn /T (DM/NOTE)" + kCheckAp, 1),
                  Field("/FT /Tx /T (DM/SEX)", 2), Field("/FT /Tx /T (b)", 3)}),
            nullptr);
  // Onto a check box: refused with the message, nothing changes.
  document->SelectAnnot(WidgetOf(QStringLiteral("a")));
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/NOTE")), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Tips"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("Field name exist and type mismatch"));
  EXPECT_NE(FieldOf(QStringLiteral("a")), nullptr);
  EXPECT_TRUE(Private(QStringLiteral("a"), "DSName").isEmpty());
  // A refused rename must not leave half of its work behind: no new name, no binding and no
  // modified mark.
  EXPECT_EQ(document->modified, 0);
  // Onto a text field: joins it.
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/SEX")), 0);
  EXPECT_EQ(FieldOf(QStringLiteral("a")), nullptr);
  // The widget is still focused after the refusal. Joining moves its control into the existing
  // field, which then has two, and the old field disappears.
  EXPECT_EQ(FieldOf(QStringLiteral("DM/SEX"))->count_controls(), 2);

  // With the tool: the mismatching control is skipped and named once.
  boxes.clear();
  // An empty extension makes the tool count from 1, so the name tried for "b" is exactly
  // "DM/NOTE1".
  Panel()->ExtensionEdit()->clear();
  FakeFieldSelectTool tool;
  document->SetCurrentToolHandler(&tool);
  document->fieldSelectMode = 1;
  // "b" would become DM/NOTE1, and DM/NOTE1 is made a check box first.
  CRF_Widget* check = WidgetOf(QStringLiteral("DM/NOTE"));
  pdf_formcontrol* control = check->GetFormControl();
  vl_widestring checkName(u"DM/NOTE1");
  // Moves the check box to the name that "b" is about to ask for, which sets up the conflict.
  ASSERT_TRUE(document->GetInterForm(1)->RenameControl(control, checkName));
  PickedField filler(window.get(), WidgetOf(QStringLiteral("b")));
  document->pendingFormFillers.append(&filler);
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/NOTE")), 0);
  ASSERT_EQ(boxes.size(), 1u);
  // With several picks one message has to say which were skipped, so the old field name follows
  // the text.
  EXPECT_EQ(boxes[0].text, QStringLiteral("Field name exist and type mismatch: b"));
  EXPECT_NE(FieldOf(QStringLiteral("b")), nullptr);
  EXPECT_EQ(FieldOf(QStringLiteral("DM/NOTE1"))->get_kind(), pdf_formfield::kind_check_box);
  document->SetCurrentToolHandler(nullptr);
}

// Follows the double click on different kinds of field: text fields get the full conversion, while
// push buttons and signatures get just a part of it.
TEST_F(DataSpecTest, ItemPropertiesByKindOnTheFocusedField) {
  ASSERT_NE(Open({Field("/FT /Tx /T (t1)", 0), Field("/FT /Btn /Ff 65536 /T (push)", 1), Field("/FT /Sig /T (sig)", 2),
                  Field("/FT /Tx /T (t2)", 3), Field("/FT /Tx /T (params)", 4)}),
            nullptr);
  // An item name without "/" makes the field read-only; with "/" it stays.
  document->SelectAnnot(WidgetOf(QStringLiteral("t1")));
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("site")), 0);
  EXPECT_TRUE(FieldOf(QStringLiteral("site"))->is_read_only());
  document->SelectAnnot(WidgetOf(QStringLiteral("t2")));
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/WEIGHT")), 0);
  EXPECT_FALSE(FieldOf(QStringLiteral("DM/WEIGHT"))->is_read_only());
  EXPECT_EQ(Script(QStringLiteral("DM/WEIGHT"), pdf_aaction::format),
            QStringLiteral("AFNumber_Format(3, 1, 0, 0, \"\", false);"));

  // Push buttons and signatures: binding, tool tip and read-only rule only.
  for (const char* name : {"push", "sig"}) {
    // A separate extension for each field gives "DM/AGE_push" and "DM/AGE_sig". With a shared name
    // the signature would run into the push button, a field of another kind, and be refused.
    Panel()->ExtensionEdit()->setText(QStringLiteral("_") + QString::fromLatin1(name));
    document->SelectAnnot(WidgetOf(QString::fromLatin1(name)));
    Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("DM/AGE")), 0);
    const QString renamed = QStringLiteral("DM/AGE_") + QString::fromLatin1(name);
    ASSERT_NE(FieldOf(renamed), nullptr) << name;
    EXPECT_EQ(Private(renamed, "DSName"), QStringLiteral("DM/AGE")) << name;
    EXPECT_FALSE(Private(renamed, "DS").isEmpty()) << name;
    EXPECT_EQ(Q(FieldOf(renamed)->get_alternate_name()), QStringLiteral("Age")) << name;
    // The item is an integer of length 3, so a text field would get a number script and a maximum
    // length of 3. Neither may appear on these kinds.
    EXPECT_TRUE(Script(renamed, pdf_aaction::format).isEmpty()) << name;
    EXPECT_EQ(FieldOf(renamed)->get_max_len(), 0) << name;
  }

  // The parameters field gets the first form class as its default.
  window->dataSpec->LoadJson(
      R"({"data_spec_table_list":[{"name":"P","data_specs":[{"name":"_tabula_params_","type":"text"}]}]})");
  // The JSON was loaded straight into the specification, so the panel has to rebuild its tree
  // before the new item can be found there.
  Panel()->LoadSpecification();
  // The loop above left "_sig" in the extension, which would otherwise become part of the new
  // name.
  Panel()->ExtensionEdit()->clear();
  document->SelectAnnot(WidgetOf(QStringLiteral("params")));
  Panel()->on_specTreeWidget_itemDoubleClicked(Entry(QStringLiteral("_tabula_params_")), 0);
  // The default is compact JSON with its keys in alphabetical order, and the comparison is on the
  // exact text.
  EXPECT_EQ(Q(WidgetOf(QStringLiteral("_tabula_params_"))->GetDefaultValue()),
            QStringLiteral("{\"support_period\":1,\"support_sequence\":0,\"type\":\"visit\"}"));
}

}  // namespace
