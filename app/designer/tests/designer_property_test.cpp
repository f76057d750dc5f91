// The field property panel: its editors, the rows each kind shows, what a
// loaded field shows, and what each finished edit writes.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/designer/field_editors.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using Panel = VellumFieldPropertyWidget;

// The length is passed along with the pointer, so the conversion does not stop at a terminator
// inside the text.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const char16_t* text) { return vl_widestring(text); }

// A PDF rectangle lists the lower left corner first and then the upper right one, with y growing
// upwards.
std::string Rect(int left, int bottom, int right, int top) {
  return "/Rect [" + std::to_string(left) + " " + std::to_string(bottom) + " " + std::to_string(right) + " " +
         std::to_string(top) + "]";
}

// One field per row of the page, 40 units apart.
TemplateField Field(const std::string& entries, int row, int page = 0) {
  // Row 0 lies at y 740 to 760 and row 3 at 620 to 640. A field is 200 wide and 20 high, so 20
  // units stay free between neighbours. Two fields given the same row and page would cover each
  // other.
  return {page, entries + " " + Rect(100, 740 - row * 40, 300, 760 - row * 40), {}, {}};
}

// Reads the Text role of the palette, so a colour is seen here only when the editor sets it
// through its palette.
QColor TextColour(QWidget* widget) { return widget->palette().color(QPalette::Text); }

// ---- editors

class EditorTest : public ::testing::Test {
 protected:
  // The application has to exist before the first QWidget is made. The second line edit is there
  // to take the focus away from the editor under test, because the editors report when they are
  // left.
  void SetUp() override {
    RF_EnsureTestApplication();
    host = std::make_unique<QWidget>();
    layout = new QVBoxLayout(host.get());
    other = new QLineEdit(host.get());
    layout->addWidget(other);
  }
  // The host is the parent and deletes the editor, so the returned pointer holds until the fixture
  // goes. A test that calls this in a loop gathers several editors in the same layout.
  template <class Editor>
  Editor* Add() {
    auto* editor = new Editor(host.get());
    layout->addWidget(editor);
    return editor;
  }
  // Focus events reach a widget only in an active window, so this has to run before Enter and
  // Leave. The ASSERT ends only this helper; the calling test goes on after a failure.
  void Show() {
    host->show();
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  }
  // Focus into the editor, then out to the other line.
  static void Enter(QWidget* editor) {
    editor->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
  }
  // A second call in a row moves nothing, as the other line already has the focus, and so the
  // editor gets no further focus-out.
  void Leave() {
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
  }

  // Owns the layout, the other line and the added editors through Qt's parent links. The raw
  // pointers below must not be deleted by hand.
  std::unique_ptr<QWidget> host;
  QVBoxLayout* layout = nullptr;
  QLineEdit* other = nullptr;
};

// The text is reported when editing ends, not at each key: two typed letters give one report, and
// leaving an untouched editor gives none.
TEST_F(EditorTest, LineEditReportsOnceWhenLeftWithAChangedText) {
  struct Case {
    const char* name;
    const char* typed;
    bool pressReturn;
    int reports;
  };
  const Case cases[] = {{"tab through", "", false, 0}, {"type and leave", "ab", false, 1},
                        {"type and Return", "ab", true, 1}};
  for (const Case& c : cases) {
    // A new editor and a new spy for each case, so that text and reports of an earlier case cannot
    // count in a later one.
    auto* edit = Add<FieldLineEdit>();
    Show();
    QSignalSpy spy(edit, &FieldLineEdit::FieldTextChanged);
    Enter(edit);
    if (*c.typed) QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    if (c.pressReturn) QTest::keyClick(edit, Qt::Key_Return);
    // Return gives up the focus by itself, while in the other cases the editor still has it at
    // this point.
    EXPECT_EQ(edit->hasFocus(), !c.pressReturn) << c.name;
    // The first call ends the edit in the cases without Return. The second, and both after Return,
    // must add no report.
    Leave();
    Leave();
    ASSERT_EQ(spy.count(), c.reports) << c.name;
    if (c.reports) {
      // Argument 1 of the signal carries the text; the other editor signals in these tests are
      // read the same way.
      EXPECT_EQ(spy.at(0).at(1).toString(), QString::fromLatin1(c.typed)) << c.name;
    }
  }
}

// Unlike in the line edit, Return is part of the text here. The focus stays and the one report,
// with both lines in it, comes only when the editor is left.
TEST_F(EditorTest, ReturnInATextEditBreaksTheLineAndReportsNothing) {
  auto* edit = Add<FieldTextEdit>();
  Show();
  QSignalSpy spy(edit, &FieldTextEdit::FieldTextChanged);
  Enter(edit);
  QTest::keyClicks(edit, QStringLiteral("a"));
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, QStringLiteral("b"));
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(spy.count(), 0);
  Leave();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("a\nb"));
}

TEST_F(EditorTest, ComboColoursUnknownTextRedAndIgnoresTheWheel) {
  auto* combo = Add<FieldCombox>();
  combo->setEditable(true);
  combo->addItems({QStringLiteral("dog"), QStringLiteral("cat")});
  Show();
  // The match heeds case, so "Dog" is unknown although "dog" is an item. Empty text counts as no
  // error and stays black.
  const struct {
    const char* text;
    QColor colour;
  } rows[] = {{"Dog", Qt::red}, {"cat", Qt::black}, {"", Qt::black}};
  for (const auto& row : rows) {
    combo->setEditText(QString::fromLatin1(row.text));
    // Called directly, so that the check does not depend on which signal would start the
    // recolouring.
    combo->Recolour();
    EXPECT_EQ(TextColour(combo), row.colour) << row.text;
  }
  QSignalSpy spy(combo, &FieldCombox::FieldTextChanged);
  // The spy is already listening here. The single report expected at the end therefore also shows
  // that neither this index change nor the wheel reports anything.
  combo->setCurrentIndex(0);
  // A delta of -120 is one notch down, which would move a plain QComboBox from item 0 to item 1.
  // Starting at the first item leaves room for that move, so an ignored wheel can be told from one
  // at the end of the list.
  QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(combo, &wheel);
  EXPECT_EQ(combo->currentIndex(), 0);
  // Typed and left: one report with the new text; Return also ends the edit.
  Enter(combo);
  // The line still holds "dog" from index 0. Selecting it makes the typed keys replace it instead
  // of adding to it.
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("cat"));
  QTest::keyClick(combo, Qt::Key_Return);
  Leave();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("cat"));
}

TEST_F(EditorTest, CheckComboJoinsInListOrderAndChecksWhatTheTextNames) {
  auto* combo = Add<FieldCheckCombox>();
  combo->setEditable(true);
  QList<QCheckBox*> boxes;
  for (const char* name : {"apple", "pear", "plum"}) boxes.append(combo->AddEntry(QString::fromLatin1(name)));
  Show();
  // The last box is checked before the first, yet the text reads "apple;plum": the order comes
  // from the list and not from the clicks.
  boxes[2]->setChecked(true);
  boxes[0]->setChecked(true);
  EXPECT_EQ(combo->LineEditor()->text(), QStringLiteral("apple;plum"));
  EXPECT_EQ(TextColour(combo->LineEditor()), QColor(Qt::black));

  const struct {
    const char* typed;
    std::array<bool, 3> checked;
    // One known name is enough for black: "pear;fig" checks pear and passes over fig. Only a text
    // without a known name, such as "fig;kiwi", turns red, and it also clears the pear box left
    // from the row before.
    QColor colour;
  } rows[] = {{"pear;fig", {false, true, false}, Qt::black}, {"fig;kiwi", {false, false, false}, Qt::red}};
  for (const auto& row : rows) {
    combo->LineEditor()->setText(QString::fromLatin1(row.typed));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(boxes[i]->isChecked(), row.checked[i]) << row.typed << " " << i;
    // Setting the states joins nothing: the typed text stays.
    EXPECT_EQ(combo->LineEditor()->text(), QString::fromLatin1(row.typed));
    EXPECT_EQ(TextColour(combo->LineEditor()), row.colour) << row.typed;
  }
  // Every focus-out reports, changed or not.
  QSignalSpy spy(combo, &FieldCheckCombox::FieldTextChanged);
  Enter(combo);
  Leave();
  Enter(combo);
  Leave();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(1).toString(), QStringLiteral("fig;kiwi"));
  QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // The typed text names no item, so the index is compared with its value just before the wheel
  // and not with a fixed number.
  const int before = combo->currentIndex();
  QApplication::sendEvent(combo, &wheel);
  EXPECT_EQ(combo->currentIndex(), before);
}

// ---- the panel on templates

class PropertyTest : public DesignerTest {
 protected:
  // Makes a window only when there is none, so a test can call MakeWindow first, prepare the
  // window and keep it. The form classes are in place before the template opens. When opening
  // fails, document and panel are both null, which is why the tests assert the result.
  CRF_Document* Open(const std::vector<TemplateField>& fields, int pages = 1) {
    if (!window) MakeWindow();
    window->formClasses = formClasses;
    window->formClassesFetched = 1;
    document = OpenTemplate(QStringLiteral("form.pdf"), BuildTemplate(pages, fields));
    panel = document ? Frame(document)->PropertyWidget() : nullptr;
    return document;
  }
  pdf_formfield* FieldOf(const char16_t* name) {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, W(name));
  }
  // A name without a field gives null here, while Dict and direct uses of FieldOf dereference the
  // result and need a name that exists.
  pdf_formcontrol* ControlOf(const char16_t* name, int index = 0) {
    pdf_formfield* field = FieldOf(name);
    return field ? field->get_control(index) : nullptr;
  }
  // Goes through the frame, so the panel loads the field by way of a selection. The ASSERTs end
  // only this helper, so a test continues with the previous selection when the name is wrong.
  void Select(const char16_t* name) {
    pdf_formcontrol* control = ControlOf(name);
    ASSERT_NE(control, nullptr) << Q(W(name)).toStdString();
    Frame(document)->SelectControl(control);
    ASSERT_NE(panel->SelectedWidget(), nullptr);
  }
  const Panel::Editors& E() const { return panel->GetEditors(); }
  pdf_object_dictionary* Dict(const char16_t* name) { return FieldOf(name)->get_field_dict(); }
  // Saves through the window, lets qpdf check the file and returns its JSON dump. Failures are
  // only EXPECTs, so the text can come back empty; the callers must require the tool first and
  // check that they found their field.
  QString SavedJson() {
    const QString path = home.Path(QStringLiteral("saved.pdf"));
    EXPECT_EQ(window->SaveAs(path), 1);
    QByteArray json;
    EXPECT_EQ(RunQpdf({QStringLiteral("--check"), path}), 0);
    EXPECT_EQ(RunQpdf({QStringLiteral("--json"), path}, &json), 0);
    return QString::fromUtf8(json);
  }
  // The order matters: index 1 of the form type editor has to pick "Log". The two classes have
  // opposite flags, so that mixed-up flags would show in the written parameters.
  QList<QVariantMap> formClasses = {
      {{"name", "Visit"}, {"type", "visit"}, {"support_period", true}, {"support_sequence", false}},
      {{"name", "Log"}, {"type", "log"}, {"support_period", false}, {"support_sequence", true}}};
  // Both are set by Open and null before it.
  CRF_Document* document = nullptr;
  Panel* panel = nullptr;
};

// Gives a check box an on state named Yes next to Off, with Off as the current state.
const std::string kCheckBoxAp = "/AP << /N << /Yes 0 0 R /Off 0 0 R >> >> /AS /Off";

// The kind does not come from /FT alone. The parameter field is a plain /Tx told apart by its
// name, the handwriting field by /HW, and the others by /Ff bits: 65536 push button, 131072 combo
// box, 1048576 file select, 33554432 rich text.
TEST_F(PropertyTest, RowsFollowTheKindOfTheField) {
  ASSERT_NE(Open({Field("/FT /Tx /T (_tabula_params_)", 0), Field("/FT /Btn /Ff 65536 /T (push)", 1),
                  Field("/FT /Sig /T (sig)", 2), Field("/FT /Btn /T (check) " + kCheckBoxAp, 3),
                  Field("/FT /Ch /Ff 131072 /T (combo) /Opt [(a) (b)]", 4), Field("/FT /Ch /T (list) /Opt [(a)]", 5),
                  Field("/FT /Tx /T (text)", 6), Field("/FT /Tx /T (hw) /Tabula << /HW true >>", 7),
                  Field("/FT /Tx /Ff 1048576 /T (file)", 8), Field("/FT /Tx /Ff 33554432 /T (rich)", 9)}),
            nullptr);
  // The row keys compared below. 18, 19 and 20 are left out, so nothing is said about those rows.
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23};
  struct Case {
    const char16_t* field;
    std::vector<int> shown;
  };
  // Handwriting shows the same rows as a signature although it is a text field, and rich text the
  // same rows as plain text.
  const Case cases[] = {
      {u"_tabula_params_", {0, 1, 2, 5, 7, 8, 9}},
      {u"push", {0, 1, 2, 4, 5, 7, 15}},
      {u"sig", {0, 1, 2, 4, 5, 7, 16, 23}},
      {u"check", {0, 1, 2, 4, 5, 7, 10, 11, 12, 15}},
      {u"combo", {0, 1, 2, 4, 5, 7, 10, 11, 12, 15}},
      {u"list", {0, 1, 2, 4, 5, 7, 10, 11, 12, 15}},
      {u"text", {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17}},
      {u"rich", {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17}},
      {u"hw", {0, 1, 2, 4, 5, 7, 16, 23}},
      {u"file", {0, 1, 2, 4, 5, 7, 15, 21, 22}},
  };
  // Every order of selection gives the same rows: each case follows another.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < std::size(cases); ++i) {
      // The second pass runs backwards, so a row left over from the previous kind would show in
      // one direction at least. It starts with "file", the last case of the first pass, which also
      // selects one field twice in a row.
      const Case& c = cases[pass ? std::size(cases) - 1 - i : i];
      Select(c.field);
      QStringList wrong;
      for (int key : all) {
        const bool shown = std::find(c.shown.begin(), c.shown.end(), key) != c.shown.end();
        // Hidden and expected, or visible and not expected, are both wrong. The keys are gathered
        // first, so one failure message names all the wrong rows of a field.
        if (panel->IsRowHidden(key) == shown) wrong.append(QString::number(key));
      }
      EXPECT_TRUE(wrong.isEmpty()) << Q(W(c.field)).toStdString() << ": " << wrong.join(',').toStdString();
    }
  // Nothing selected: the table is disabled and every editor empty.
  Frame(document)->SelectControl(nullptr);
  EXPECT_FALSE(panel->Table()->isEnabled());
  EXPECT_TRUE(E().exportName->text().isEmpty());
  EXPECT_TRUE(E().type->text().isEmpty());
  EXPECT_EQ(panel->SelectedWidget(), nullptr);
}

TEST_F(PropertyTest, LoadedValuesShowAsTheFieldHoldsThem) {
  ASSERT_NE(
      Open({Field("/FT /Tx /T (turned) /MK << /R 90 >> /DA (/Helv 12 Tf 0 g) /MaxLen 0", 0, 1),
            Field("/FT /Tx /T (upright) /DA (/Helv 10.5 Tf 0 g) /MaxLen 8 /TU (Weight)", 0, 2),
            Field("/FT /Btn /T (offcheck) /DV /Off " + kCheckBoxAp, 1, 1),
            Field("/FT /Btn /T (lowcheck) /DV (off) " + kCheckBoxAp, 2, 1),
            Field("/FT /Tx /T (price) /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> "
                  "/C << /S /JavaScript /JS (event.value = 1;) >> >>",
                  3, 1),
            Field("/FT /Tx /T (other) /AA << /C << /S /JavaScript /JS (event.value = 2;) >> >>", 4, 1),
            Field("/FT /Tx /Ff 1048576 /T (file)", 5, 1)},
           3),
      nullptr);
  // Page rotations: page 2 by 90, page 3 by 270.
  CRF_InterForm* form = document->GetInterForm(1);
  // Written straight into the page dictionaries, and before the fields are selected, since the
  // panel reads the rotation while it loads a field.
  for (const auto& [name, rotate] : {std::pair{u"turned", 90}, std::pair{u"upright", 270}}) {
    CRF_Widget* widget = form->GetWidget(ControlOf(name));
    ASSERT_NE(widget, nullptr);
    (void)pdf_object_dictionary::set_at_integer(widget->GetPage()->dictionary, "Rotate", rotate);
  }
  // The config entry of "upright" has an empty export name.
  CRF_FormConfig* config = form->GetFormConfig();
  ASSERT_NE(config, nullptr);
  // An empty export name has to fall back to the field name, just as for "turned", which gets no
  // entry here.
  config->AddField(W(u"upright"))->set_attribute_w("exportName", vl_widestring_view(u""));

  Select(u"turned");
  // The shown angle is that of the field against its page: 90 on a page turned by 90 gives 0. For
  // "upright" below, 0 on a page turned by 270 gives 90 after wrapping at 360, and an angle other
  // than 0 is red.
  EXPECT_EQ(E().orientation->currentText(), QStringLiteral("0 degrees"));
  EXPECT_EQ(TextColour(E().orientation), QColor(Qt::black));
  EXPECT_EQ(E().fontSize->text(), QStringLiteral("12"));
  // /MaxLen 0 means no limit and shows as empty, not as "0".
  EXPECT_EQ(E().fieldLength->text(), QString());
  EXPECT_EQ(E().exportName->text(), QStringLiteral("turned"));

  Select(u"upright");
  EXPECT_EQ(E().orientation->currentText(), QStringLiteral("90 degrees"));
  EXPECT_EQ(TextColour(E().orientation), QColor(Qt::red));
  EXPECT_EQ(E().fontSize->text(), QStringLiteral("10.5"));
  EXPECT_EQ(E().fieldLength->text(), QStringLiteral("8"));
  EXPECT_EQ(E().alternateName->text(), QStringLiteral("Weight"));
  EXPECT_EQ(E().exportName->text(), QStringLiteral("upright"));
  EXPECT_EQ(E().type->text(), QStringLiteral("Text"));

  Select(u"offcheck");
  // The name /Off is the unchecked state and shows as no default, while the string (off) of the
  // next field is shown as text.
  EXPECT_EQ(E().defaultValue->toPlainText(), QString());
  Select(u"lowcheck");
  EXPECT_EQ(E().defaultValue->toPlainText(), QStringLiteral("off"));

  // The script kind chosen stays for the next field.
  Select(u"price");
  // The field is a /Tx like "upright", but its number format script with two decimals makes the
  // panel call it Float.
  EXPECT_EQ(E().type->text(), QStringLiteral("Float"));
  // Index 0 is the calculation script, the /C entry of /AA.
  E().scriptKind->setCurrentIndex(0);
  EXPECT_EQ(E().script->toPlainText(), QStringLiteral("event.value = 1;"));
  Select(u"other");
  EXPECT_EQ(E().scriptKind->currentIndex(), 0);
  EXPECT_EQ(E().script->toPlainText(), QStringLiteral("event.value = 2;"));
  Select(u"file");
  EXPECT_EQ(E().type->text(), QStringLiteral("File"));
  // None of the selections above, nor the change of script kind, may mark the document.
  EXPECT_EQ(document->modified, 0);
}


// The value dictionary of the object whose "/T" is the name, in qpdf's JSON.
QJsonObject QpdfField(const QString& json, const QString& name) {
  // The "qpdf" array holds a header at index 0 and the map of objects at index 1. Unreadable JSON
  // turns into empty values step by step, so the loop finds nothing and the result is an empty
  // object.
  const QJsonArray sections = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("qpdf")).toArray();
  const QJsonObject objects = sections.at(1).toObject();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    // Streams have no "value" entry and become empty objects here, which match no name.
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    // The dump marks text strings with a leading "u:", so expected strings need that prefix as
    // well. The first match wins, which requires names that are unique in the file.
    if (value.value(QStringLiteral("/T")).toString() == QStringLiteral("u:") + name) return value;
  }
  return QJsonObject();
}

// The saved bytes with the file identifier (new at every save) blanked.
// Selecting fields only shows them: a lock with an action the panel does not
// know and a form type that matches no class stay as they are.
TEST_F(PropertyTest, SelectingEveryFieldWritesNothing) {
  ASSERT_NE(Open({Field("/FT /Tx /T (_tabula_params_) /DV ({\"type\":\"nomatch\",\"fill_rule\":\"x\"})", 0),
                  Field("/FT /Sig /T (sig) /Lock << /Type /SigFieldLock /Action /Weird /Fields [(a)] >>", 1),
                  Field("/FT /Sig /T (sig2) /Lock << /Type /SigFieldLock /Action /Include /Fields [(a)] >>", 2),
                  Field("/FT /Btn /T (check) /DV /Off " + kCheckBoxAp, 3),
                  Field("/FT /Ch /Ff 131072 /T (combo) /Opt [(a) (b)] /V (b)", 4),
                  Field("/FT /Tx /T (text) /Ff 1 /MaxLen 4 /TU (T) /F 32", 5),
                  Field("/FT /Tx /T (hw) /Tabula << /HW true >> /MK << /R 180 >>", 6),
                  Field("/FT /Tx /Ff 1048576 /T (file) /Tabula << /FI (Picture) /ASPECT (Height) >>", 7),
                  Field("/FT /Btn /Ff 65536 /T (push)", 8)}),
            nullptr);
  // Work the first paint starts (appearances drawn on demand) comes before
  // the reference save, however slow the machine.
  (void)window->grab();
  QCoreApplication::processEvents();
  // The result of this save is dropped. The reference is the second save, so whatever changes only
  // the first time a document is saved cannot show up as a difference.
  SavedForComparison(window.get(), home.Path(QStringLiteral("first.pdf")));
  const QByteArray before = SavedForComparison(window.get(), home.Path(QStringLiteral("before.pdf")));
  const int modifiedBefore = document->modified;
  // Two fields come again at the end, so they are also loaded after fields of other kinds.
  for (const char16_t* name : {u"_tabula_params_", u"sig", u"sig2", u"check", u"combo", u"text", u"hw", u"file",
                               u"push", u"sig", u"_tabula_params_"})
    Select(name);
  Select(u"sig");
  // An action the panel does not know is shown like no lock at all. The check for "/Weird" below
  // proves that this display is not written back.
  EXPECT_EQ(E().lockAction->currentIndex(), 0);
  EXPECT_EQ(document->modified, modifiedBefore);
  const QByteArray after = SavedForComparison(window.get(), home.Path(QStringLiteral("after.pdf")));
  // Without this, two failed saves would compare as equal. The comparison itself uses EXPECT_TRUE
  // to keep whole files out of the failure message.
  EXPECT_FALSE(before.isEmpty());
  EXPECT_TRUE(before == after);
  VL_REQUIRE_TOOL("qpdf");
  QByteArray json;
  ASSERT_EQ(RunQpdf({QStringLiteral("--json"), home.Path(QStringLiteral("after.pdf"))}, &json), 0);
  EXPECT_TRUE(json.contains("/Weird"));
  EXPECT_TRUE(json.contains("nomatch"));
}

TEST_F(PropertyTest, TextFieldEditsReachTheSavedFile) {
  ASSERT_NE(Open({Field("/FT /Tx /T (name) /TU (Name) /DA (/Helv 10 Tf 0 g)", 0)}), nullptr);
  Select(u"name");
  // The same alternate name writes nothing.
  panel->on_altName_TextChanged(E().alternateName, QStringLiteral("Name"));
  EXPECT_EQ(document->modified, 0);
  panel->on_altName_TextChanged(E().alternateName, QStringLiteral("Full name"));
  EXPECT_EQ(document->modified, 1);

  // Font sizes outside a plain number from 0 to 1000 bring the shown value back.
  for (const char* bad : {"abc", "-5", "1e3", "1001"}) {
    // The bad text is put into the editor first. Otherwise it would still show "10" and the check
    // for the restored value would prove nothing.
    E().fontSize->setText(QString::fromLatin1(bad));
    panel->on_fontSize_TextChanged(E().fontSize, QString::fromLatin1(bad));
    EXPECT_EQ(E().fontSize->text(), QStringLiteral("10")) << bad;
    EXPECT_EQ(QByteArray(ControlOf(u"name")->get_default_appearance().c_str()), QByteArray("/Helv 10 Tf 0 g")) << bad;
  }
  panel->on_fontSize_TextChanged(E().fontSize, QStringLiteral("14"));
  EXPECT_FLOAT_EQ(panel->SelectedWidget()->GetFontSize(), 14.0f);

  // Leading digits count and the rest is dropped, so "12abc" gives 12, and text without leading
  // digits gives 0. The last row leaves 7, which the saved file must hold.
  const struct {
    const char* text;
    int maxLen;
  } lengths[] = {{"12abc", 12}, {"x", 0}, {"7", 7}};
  for (const auto& row : lengths) {
    panel->on_maxLen_TextChanged(E().fieldLength, QString::fromLatin1(row.text));
    EXPECT_EQ(FieldOf(u"name")->get_max_len(), row.maxLen) << row.text;
  }
  panel->on_readOnlyCheckBox_stateChanged(Qt::Checked);
  panel->on_combCheckBox_stateChanged(Qt::Checked);
  panel->on_tab_TextChanged(E().tab, QStringLiteral("next"));
  panel->on_defaultValue_TextChanged(E().defaultValue, QStringLiteral("Smith"));

  VL_REQUIRE_TOOL("qpdf");
  const QJsonObject field = QpdfField(SavedJson(), QStringLiteral("name"));
  ASSERT_FALSE(field.isEmpty());
  EXPECT_EQ(field.value(QStringLiteral("/TU")).toString(), QStringLiteral("u:Full name"));
  EXPECT_EQ(field.value(QStringLiteral("/MaxLen")).toInt(), 7);
  // Read-only is bit 1 with value 1 and comb is bit 25 with value 0x1000000, together 0x1000001.
  // The second change must keep the bit set by the first.
  EXPECT_EQ(field.value(QStringLiteral("/Ff")).toInt(), 0x1000001);
  EXPECT_TRUE(field.value(QStringLiteral("/DA")).toString().contains(QStringLiteral("/Helv 14 Tf")))
      << field.value(QStringLiteral("/DA")).toString().toStdString();
  EXPECT_EQ(field.value(QStringLiteral("/DV")).toString(), QStringLiteral("u:Smith"));
  EXPECT_EQ(field.value(QStringLiteral("/Tabula")).toObject().value(QStringLiteral("/TAB")).toString(),
            QStringLiteral("u:next"));
}

TEST_F(PropertyTest, HiddenFlagsKeepInvisibleAndNoView) {
  ASSERT_NE(Open({Field("/FT /Tx /T (noview) /F 32", 0), Field("/FT /Tx /T (invisible) /F 1", 1)}), nullptr);
  Select(u"noview");
  EXPECT_TRUE(E().hidden->isChecked());
  // The box stands for several annotation flags at once. Unchecking it cannot clear NoView, so the
  // value stays 32, yet the document is marked as changed.
  E().hidden->setChecked(false);
  EXPECT_EQ(panel->SelectedWidget()->GetFlags(), 32);
  EXPECT_EQ(document->modified, 1);
  // Selecting another field and coming back reloads the box from the flags, and as 32 still hides
  // the field, it is checked again.
  Select(u"invisible");
  Select(u"noview");
  EXPECT_TRUE(E().hidden->isChecked());

  document->SetChanged(0, 0);
  Select(u"invisible");
  E().hidden->setChecked(false);
  E().hidden->setChecked(true);
  // Unchecking took nothing it could (1 stays); checking found it hidden.
  EXPECT_EQ(panel->SelectedWidget()->GetFlags(), 1);
}

TEST_F(PropertyTest, DefaultValueMovesTheOptionValueChoice) {
  // The data specification has to be in the window before the template opens; Open then keeps this
  // window instead of making a new one.
  MakeWindow();
  ASSERT_TRUE(window->dataSpec->LoadJson(
      R"({"data_spec_table_list":[{"name":"DM","data_specs":[{"name":"DM/COLOR","type":"text",
          "code_list":[{"item_code":"r","item_title":"Red"},{"item_code":"g","item_title":"Green"}]}]}]})"));
  ASSERT_NE(Open({Field("/FT /Ch /Ff 131072 /T (color) /V (r) /Opt [(r) (g)] /Tabula << /DSName (DM/COLOR) >>", 0)}),
            nullptr);
  Select(u"color");
  ASSERT_EQ(E().optionValue->count(), 2);
  EXPECT_EQ(E().optionValue->itemText(1), QStringLiteral("g Green"));
  // The index follows the code in front of the title, and a value that is no code gives -1. "r"
  // comes last, so that choosing index 1 afterwards is a real change.
  const struct {
    const char* value;
    int index;
  } rows[] = {{"g", 1}, {"zz", -1}, {"r", 0}};
  for (const auto& row : rows) {
    panel->on_defaultValue_TextChanged(E().defaultValue, QString::fromLatin1(row.value));
    EXPECT_EQ(E().optionValue->currentIndex(), row.index) << row.value;
  }
  // Choosing the second code selects the second option.
  E().optionValue->setCurrentIndex(1);
  panel->on_optionValueComboBox_textChanged(E().optionValue, E().optionValue->currentText());
  EXPECT_TRUE(FieldOf(u"color")->is_item_selected(1));
  EXPECT_FALSE(FieldOf(u"color")->is_item_selected(0));
}

TEST_F(PropertyTest, LockChoicesAndTextWriteTheLock) {
  ASSERT_NE(Open({Field("/FT /Sig /T (sig) /Lock << /Type /SigFieldLock /Action /Include /Fields [(A) (B) (C)] >>",
                        0)}),
            nullptr);
  // Reads the lock from the field dictionary and not from the panel. Without a lock it returns
  // "none" and leaves the names as they were, so names mean something only after another result.
  auto lock = [this](QStringList* names) {
    vl_bytestring action;
    pdf_text_list list;
    if (!pdf_sigfield(Dict(u"sig")).get_lock(action, list)) return QString("none");
    names->clear();
    for (int32_t i = 0; i < list.get_size(); ++i) names->append(Q(list.get_at(i)));
    return QString::fromLatin1(action.c_str());
  };
  Select(u"sig");
  EXPECT_EQ(E().lockAction->currentIndex(), 1);
  EXPECT_EQ(E().lockFields->toPlainText(), QStringLiteral("A;B;C"));
  EXPECT_TRUE(E().pickButton->isEnabled());
  QStringList names;

  // The choices are 0 for no lock, 1 Include, 2 Exclude and 3 All. "All" needs no names, so the
  // /Fields key itself must go, the text is emptied and picking is switched off.
  E().lockAction->setCurrentIndex(3);
  EXPECT_EQ(lock(&names), QStringLiteral("All"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(
      pdf_object::get_dict(pdf_object_dictionary::get_element(Dict(u"sig"), "Lock")), "Fields"));
  EXPECT_TRUE(E().lockFields->toPlainText().isEmpty());
  EXPECT_FALSE(E().pickButton->isEnabled());

  E().lockAction->setCurrentIndex(2);
  EXPECT_EQ(lock(&names), QStringLiteral("Exclude"));
  // The text is split at each semicolon and empty parts are kept: "A;;B" becomes three names with
  // an empty one in the middle. The action chosen before must survive the edit.
  panel->on_signatureLockTextEdit_textChanged(E().lockFields, QStringLiteral("A;;B"));
  EXPECT_EQ(lock(&names), QStringLiteral("Exclude"));
  EXPECT_EQ(names, (QStringList{"A", "", "B"}));

  E().lockAction->setCurrentIndex(0);
  EXPECT_EQ(lock(&names), QStringLiteral("none"));
  // The mark is a flag and not a counter, so it is still 1 after several writes.
  EXPECT_EQ(document->modified, 1);
}

TEST_F(PropertyTest, FieldPickCollectsTheClickedFields) {
  ASSERT_NE(Open({Field("/FT /Sig /T (sig) /Lock << /Type /SigFieldLock /Action /Include /Fields [(A) (B)] >>", 0),
                  Field("/FT /Tx /T (A)", 1), Field("/FT /Tx /T (B)", 2), Field("/FT /Sig /T (free)", 3)}),
            nullptr);
  Select(u"sig");
  // Starting a pick takes over the names already in the lock, so A and B are selected before
  // anything is clicked.
  E().pickButton->click();
  EXPECT_EQ(window->fieldMultiSelect, 1);
  EXPECT_TRUE(E().pickButton->isChecked());
  EXPECT_TRUE(window->IsSelectedField(W(u"A")));
  EXPECT_TRUE(window->IsSelectedField(W(u"B")));
  // A click on B's widget while picking takes B out again.
  auto* designer = dynamic_cast<CPFD_FormDesigner*>(window->formDesigner);
  ASSERT_NE(designer, nullptr);
  CRF_Widget* b = document->GetInterForm(1)->GetWidget(ControlOf(u"B"));
  // Calls the designer's mouse handler directly with the widget that was hit, so the position of
  // the click plays no part.
  designer->OnLeftButtonDown(nullptr, b, 0, 0, 0);
  EXPECT_FALSE(window->IsSelectedField(W(u"B")));
  // Selecting another field ends the pick and writes what was picked.
  Select(u"free");
  EXPECT_EQ(window->fieldMultiSelect, 0);
  EXPECT_TRUE(window->selectedFields.isEmpty());
  vl_bytestring action;
  pdf_text_list list;
  ASSERT_TRUE(pdf_sigfield(Dict(u"sig")).get_lock(action, list));
  EXPECT_EQ(QByteArray(action.c_str()), QByteArray("Include"));
  ASSERT_EQ(list.get_size(), 1);
  EXPECT_EQ(Q(list.get_at(0)), QStringLiteral("A"));

  // Ctrl+Q on "Lock nothing" makes an empty "Include" lock and starts a pick.
  EXPECT_EQ(E().lockAction->currentIndex(), 0);
  EXPECT_TRUE(panel->handleShortcut(Qt::Key_Q, Qt::ControlModifier));
  // A list of its own, so that the "A" read from the first lock cannot be counted here.
  pdf_text_list freeNames;
  ASSERT_TRUE(pdf_sigfield(Dict(u"free")).get_lock(action, freeNames));
  EXPECT_EQ(QByteArray(action.c_str()), QByteArray("Include"));
  EXPECT_EQ(freeNames.get_size(), 0);
  EXPECT_EQ(window->fieldMultiSelect, 1);
  EXPECT_TRUE(E().pickButton->isChecked());
  // The pick button again ends it; nothing was picked, nothing changes.
  E().pickButton->click();
  EXPECT_EQ(window->fieldMultiSelect, 0);
  EXPECT_FALSE(E().pickButton->isChecked());
  // Text fields are not served by the shortcut.
  Select(u"A");
  EXPECT_FALSE(panel->handleShortcut(Qt::Key_Q, Qt::ControlModifier));
}

TEST_F(PropertyTest, HandwritingOffDropsTheLockAndItsRow) {
  ASSERT_NE(Open({Field("/FT /Tx /T (hw) /Tabula << /HW true >> /Lock << /Type /SigFieldLock /Action /All >>", 0)}),
            nullptr);
  Select(u"hw");
  EXPECT_FALSE(panel->IsRowHidden(Panel::kSignatureLock));
  EXPECT_EQ(E().lockAction->currentIndex(), 3);
  // The lock belongs to handwriting only, so it leaves the dictionary together with the flag. The
  // field is an ordinary text field again, and the length row replaces the lock row at once,
  // without a new selection.
  E().handwriting->setChecked(false);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(Dict(u"hw"), "Lock"));
  EXPECT_TRUE(panel->IsRowHidden(Panel::kSignatureLock));
  EXPECT_FALSE(panel->IsRowHidden(Panel::kFieldLength));
  EXPECT_EQ(document->modified, 1);
}

TEST_F(PropertyTest, FormTypeAndFillRuleRewriteTheParameters) {
  ASSERT_NE(Open({Field("/FT /Tx /T (_tabula_params_) /DV ({\"fill_rule\":\"r1\"})", 0)}), nullptr);
  Select(u"_tabula_params_");
  EXPECT_EQ(E().fillRule->toPlainText(), QStringLiteral("r1"));
  // Index 1 is "Log". Its type and flags are merged into the JSON kept in the default value: the
  // flags are written as 0 and 1, the keys come out in alphabetical order, and the fill rule
  // already there stays.
  E().formType->setCurrentIndex(1);
  EXPECT_EQ(fieldDefaultText(FieldOf(u"_tabula_params_")),
            QStringLiteral("{\"fill_rule\":\"r1\",\"support_period\":0,\"support_sequence\":1,\"type\":\"log\"}"));
  // The reverse case: a new fill rule must leave the class entries alone.
  panel->on_fillRule_TextChanged(E().fillRule, QStringLiteral("r2"));
  EXPECT_EQ(fieldDefaultText(FieldOf(u"_tabula_params_")),
            QStringLiteral("{\"fill_rule\":\"r2\",\"support_period\":0,\"support_sequence\":1,\"type\":\"log\"}"));
  Select(u"_tabula_params_");
  EXPECT_EQ(E().formType->currentIndex(), 1);
}

TEST_F(PropertyTest, ConfigEditorsCreateTheFieldEntry) {
  ASSERT_NE(Open({Field("/FT /Tx /T (name)", 0)}), nullptr);
  CRF_FormConfig* config = document->GetInterForm(1)->GetFormConfig();
  Select(u"name");
  // Selecting a field does not create its configuration entry; only a report from an editor does.
  ASSERT_EQ(config->FindField(W(u"name")), nullptr);
  // A report without a change (Terms report at every focus-out) still makes
  // the entry; nothing is marked.
  panel->saveFieldConfig(E().terms, QString());
  ASSERT_NE(config->FindField(W(u"name")), nullptr);
  EXPECT_EQ(document->modified, 0);
  // The editor passed in decides where the text goes: this one writes the "fillUrl" attribute of
  // the entry, while the terms below are read back from the form field.
  panel->saveFieldConfig(E().fillUrl, QStringLiteral("http://x/fill"));
  EXPECT_EQ(Q(config->GetFieldAttribute(W(u"name"), "fillUrl")), QStringLiteral("http://x/fill"));
  panel->saveFieldConfig(E().terms, QStringLiteral("t1"));
  vl_widestring terms;
  FieldOf(u"name")->get_term_category(terms);
  EXPECT_EQ(Q(terms), QStringLiteral("t1"));
  EXPECT_EQ(document->modified, 1);
  // The element is matched whole, with nothing but the name and the address, so it also shows that
  // the terms are not stored as an attribute of the entry.
  EXPECT_NE(QByteArray::fromStdString(config->Serialize()).indexOf("<field name=\"name\" fillUrl=\"http://x/fill\"/>"),
            -1)
      << config->Serialize();
}

}  // namespace
