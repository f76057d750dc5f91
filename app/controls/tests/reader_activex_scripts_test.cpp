// The reader control's dictionary, data-specification and script slots on
// the real reader window: the dictionary panel refilled, malformed texts
// refused without a change, the data-check merge, the logic-script fields,
// and embedded scripts written into a form, saved and read back with qpdf.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_dict_widget.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_action.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The length is passed along, so the conversion does not depend on a terminator and keeps an
// embedded null character.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// A form with the merged text field "calc", the text field "tri" with
// three kid widgets (the second with an activation action), and "plain".
std::string ScriptsForm() {
  TestForm form;
  form.AddField(0, "calc", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g)");
  form.AddField(0, "plain", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g)");
  // The parent's number is reserved before its body exists: each kid names it in /Parent, while
  // its own /Kids list needs the kids' numbers. The body is therefore set only after the loop.
  const int parent = form.pdf.Reserve();
  std::string kids;
  for (int i = 0; i < 3; ++i) {
    // Only the middle kid gets an activation action. The embedded-script test relies on this to
    // tell the two places a button-up script can go.
    const std::string action = i == 1 ? "/A << /S /JavaScript /JS (old;) >> " : "";
    // The rectangles are 100 wide with gaps of 10: kid 0 spans x 100 to 200, kid 1 210 to 310, kid
    // 2 320 to 420.
    const int kid = form.AddAnnot(0,
                                  "/Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [" +
                                      std::to_string(100 + 110 * i) + " 300 " + std::to_string(200 + 110 * i) +
                                      " 320] /F 4 " + action,
                                  false);
    kids += std::to_string(kid) + " 0 R ";
  }
  form.pdf.Set(parent, "<< /FT /Tx /T (tri) /DA (/Helv 10 Tf 0 g) /Kids [" + kids + "] >>");
  // The parent was made with Reserve and Set instead of AddField, so it is entered into the form's
  // field list by hand.
  form.fields.push_back(parent);
  return form.Build();
}

// Gives each test its own reader control with a freshly written copy of the form open in its
// window. The control owns the window; window and document are borrowed pointers that must not be
// used once control is reset.
class ReaderScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    control = std::make_unique<VellumReaderActiveX>();
    window = control->findChild<VellumReader*>();
    ASSERT_NE(window, nullptr);
    window->autoSave = 0;
    path = home.Path(QStringLiteral("scripts.pdf"));
    ASSERT_TRUE(WriteFile(path, ScriptsForm()));
    ASSERT_TRUE(window->OpenFile(path, 0));
    document = window->GetCurrentDocument();
    ASSERT_NE(document, nullptr);
  }
  void TearDown() override {
    control.reset();
    // No event loop runs between tests, so objects left to deleteLater would outlive this one.
    // Delivering their events here finishes them while the home directory, a member destroyed
    // after TearDown, still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Goes past the control to the engine's own form, so a test can look at what a setter left in
  // the document. Callers check the result for null.
  pdf_formfield* Field(const char* name) {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide(QString::fromLatin1(name)));
  }

  RF_TestHome home;
  std::unique_ptr<VellumReaderActiveX> control;
  VellumReader* window = nullptr;
  CRF_Document* document = nullptr;
  QString path;
};

// Flattens the tree into one string per top-level item, such as "sex:male,female" for sex with two
// children. Items and children keep the order of the tree, so a comparison checks the order too;
// an item without children ends in a bare colon.
QStringList TopItems(QTreeWidget* tree) {
  QStringList names;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    QStringList words;
    for (int k = 0; k < item->childCount(); ++k) words << item->child(k)->text(0);
    names << item->text(0) + QLatin1Char(':') + words.join(QLatin1Char(','));
  }
  return names;
}

TEST_F(ReaderScriptsTest, DictionariesFillTheSetAndTheOpenPanel) {
  VellumPDFViewer* frame = window->CurrentViewer();
  ASSERT_NE(frame, nullptr);
  // The panel is brought up before the import, so the checks below cover the refill of a panel
  // that already exists, not its first fill.
  frame->SelectRightPanel(1);
  auto* panel = frame->findChild<VellumDictWidget*>();
  ASSERT_NE(panel, nullptr);

  // Of the six elements, the one with an empty name, the one with an empty item and the bare
  // number 7 are passed over without failing the import. Three items under two names remain.
  EXPECT_TRUE(control->ImportDictData(QStringLiteral(
      R"([{"name": "sex", "item": "male"}, {"name": "sex", "item": "female"}, {"name": "", "item": "x"},
          {"name": "unit", "item": ""}, 7, {"name": "unit", "item": "kg"}])")));
  EXPECT_EQ(TopItems(panel->dictTreeWidget), QStringList({"sex:male,female", "unit:kg"}));
  {
    // The lists are read directly here and not through a getter, so the test takes the mutex
    // itself. The block releases it before the next call on the control. The count is by name:
    // male, female and kg make two lists.
    std::lock_guard<std::recursive_mutex> lock(window->dataSpec->mutex);
    EXPECT_EQ(window->dataSpec->optionLists.size(), 2u);
  }

  // Text that does not parse, or is no array, leaves set and panel.
  for (const char* bad : {"[{\"name\": \"a\", ", "{\"name\": \"a\", \"item\": \"b\"}", ""})
    EXPECT_FALSE(control->ImportDictData(QString::fromUtf8(bad))) << bad;
  EXPECT_EQ(TopItems(panel->dictTreeWidget), QStringList({"sex:male,female", "unit:kg"}));

  // Entries without "item": an empty set, and the panel empties at once.
  EXPECT_TRUE(control->ImportDictData(QStringLiteral(R"([{"name": "sex"}])")));
  // A successful import replaces the whole set and does not merge: unit is gone too, though this
  // text never mentions it.
  EXPECT_TRUE(TopItems(panel->dictTreeWidget).isEmpty());
}

TEST_F(ReaderScriptsTest, DataSpecificationTextsThatDoNotParseChangeNothing) {
  // A good specification goes in first, so that the refused texts have something they could
  // damage.
  ASSERT_TRUE(control->ImportDataSpec(QStringLiteral(
      R"({"data_check_list": [{"name": "AGE", "cn_name": "Age"}], "initialize_script": {"script": "init();"}})")));
  EXPECT_EQ(control->GetInitializeScript(), QStringLiteral("init();"));
  for (const char* bad : {"{\"data_check_list\": [", "[1, 2]", "not json", ""})
    EXPECT_FALSE(control->ImportDataSpec(QString::fromUtf8(bad))) << bad;
  // The script and the field come from different members of the text. Checking both shows that a
  // refused text changed neither part.
  EXPECT_EQ(control->GetInitializeScript(), QStringLiteral("init();"));
  const CRF_DataSpecField* age = window->dataSpec->FindField(Wide(QStringLiteral("AGE")));
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(Q(age->displayName), QStringLiteral("Age"));
}

TEST_F(ReaderScriptsTest, DataCheckListsMergeByName) {
  // The second code has an empty item_code. It is dropped together with its title, which is why
  // one code is expected below and titles[0] still belongs to codes[0].
  control->SetDataCheckList(QStringLiteral(
      R"([{"name": "A", "cn_name": "first", "min": "1", "include_min": 1, "allow_empty": true,
           "code_list": [{"item_code": "1", "item_title": "one"}, {"item_code": "", "item_title": "none"}]}])"));
  // This list names only B. A must survive it, since the setter merges by name and does not
  // replace the list.
  control->SetDataCheckList(QStringLiteral(R"([{"name": "B", "cn_name": "second"}])"));
  const CRF_DataSpecField* a = window->dataSpec->FindField(Wide(QStringLiteral("A")));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(window->dataSpec->FindField(Wide(QStringLiteral("B"))), nullptr);
  EXPECT_EQ(Q(a->displayName), QStringLiteral("first"));
  EXPECT_EQ(a->includeMin, 1);
  EXPECT_EQ(a->allowEmpty, 0);  // a JSON boolean reads as 0
  ASSERT_EQ(a->codes.size(), 1u);
  EXPECT_EQ(Q(a->titles[0]), QStringLiteral("one"));

  // Naming A again replaces that field as a whole. Members this text leaves out fall back to their
  // defaults: the minimum goes from "1" to empty and includeMin from 1 to 0.
  control->SetDataCheckList(QStringLiteral(
      R"([{"name": "A", "cn_name": "again", "code_list": [{"item_code": "2", "item_title": "two"},
                                                          {"item_code": "3", "item_title": "three"}]}])"));
  // Looked up again, because the setter may have put another object in place of the one the old
  // pointer named.
  a = window->dataSpec->FindField(Wide(QStringLiteral("A")));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Q(a->displayName), QStringLiteral("again"));
  EXPECT_EQ(Q(a->minimum), QString());
  EXPECT_EQ(a->includeMin, 0);
  // Two codes and not three: the new code list takes the place of the old one and is not appended
  // to it.
  ASSERT_EQ(a->codes.size(), 2u);
  EXPECT_EQ(Q(a->codes[0]), QStringLiteral("2"));
  EXPECT_EQ(Q(a->titles[1]), QStringLiteral("three"));
  EXPECT_NE(window->dataSpec->FindField(Wide(QStringLiteral("B"))), nullptr);

  // The second entry has no dvp_no and an empty script and is left out, so one of the two remains.
  control->SetLogicalVerifyScriptList(QStringLiteral(R"([{"dvp_no": "D1", "script": "x;"}, {"script": ""}])"));
  ASSERT_EQ(window->dataSpec->logicalVerifyList.size(), 1);
  EXPECT_EQ(window->dataSpec->logicalVerifyList[0].value("dvp_no").toString(), QStringLiteral("D1"));
  // An object parses but is no array, and here that empties the list. ImportDictData treats the
  // same kind of text differently: it refuses it and keeps what it had.
  control->SetLogicalVerifyScriptList(QStringLiteral("{}"));
  EXPECT_TRUE(window->dataSpec->logicalVerifyList.isEmpty());
}

TEST_F(ReaderScriptsTest, LogicScriptsReadForbiddenLeniently) {
  struct Case {
    const char* forbidden;
    int expected;
  };
  // Fractions are cut, not rounded (2.9 gives 2), a number in quotes is read as a number, and true
  // counts as 1. The data-check list differs: there a JSON true reads as 0.
  for (const Case& c : {Case{"2.9", 2}, Case{"\"7\"", 7}, Case{"true", 1}, Case{"false", 0}, Case{"null", 0}}) {
    // The value is pasted in without quotes, so each case keeps its own JSON type; the "7" case
    // brings its quotes along.
    control->SetLogicalScript(QStringLiteral("AGE"),
                              QStringLiteral(R"({"calc_script": "c;", "forbidden": %1})").arg(QLatin1String(c.forbidden)));
    const QJsonObject read = QJsonDocument::fromJson(control->GetLogicalScript(QStringLiteral("AGE")).toUtf8()).object();
    // The fallback of -1 tells a member that is missing or no whole number from a real 0, which
    // matters for the false and null cases.
    EXPECT_EQ(read.value("forbidden").toInt(-1), c.expected) << c.forbidden;
    // The text that was set has no name member; this one comes from the setter's first argument.
    EXPECT_EQ(read.value("name").toString(), QStringLiteral("AGE"));
    EXPECT_EQ(read.value("calc_script").toString(), QStringLiteral("c;"));
    // A script that was never set must still be present as an empty string. An absent member would
    // give "missing".
    EXPECT_EQ(read.value("blur_script").toString("missing"), QString());
  }
  LogTail log;
  // An empty text is logged like any other but does not remove the entry, which stays readable
  // afterwards.
  control->SetLogicalScript(QStringLiteral("AGE"), QString());
  EXPECT_EQ(log.With(QStringLiteral("SetLogicalScript(AGE, )")).size(), 1);
  EXPECT_FALSE(control->GetLogicalScript(QStringLiteral("AGE")).isEmpty());
  EXPECT_EQ(control->GetLogicalScript(QStringLiteral("none")), QString());

  control->SetLogicalControlScript(QStringLiteral("ctl;"));
  EXPECT_EQ(control->GetLogicalControlScript(), QStringLiteral("ctl;"));
  // Here an empty text does clear the script, unlike the named script above.
  control->SetLogicalControlScript(QString());
  EXPECT_EQ(control->GetLogicalControlScript(), QString());
}

// The three setters on the GUI thread while a worker reads the same data
// through the getters: run under ThreadSanitizer this shows the mutex.
TEST_F(ReaderScriptsTest, LogicScriptSettersAndGettersShareTheMutex) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread worker([&] {
    // The results are thrown away; what counts is that these reads overlap the writes below.
    while (!done) {
      (void)window->GetInitializeScript();
      (void)window->GetLogicalControlScript();
      (void)window->GetLogicalScript(Wide(QStringLiteral("X")));
      // Counts rounds of three reads. The main thread waits for ten of them before it sets done,
      // as a worker that starts late could otherwise leave without reading anything.
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) {
    control->SetInitializeScript(QStringLiteral("init %1;").arg(i));
    control->SetLogicalControlScript(QStringLiteral("control %1;").arg(i));
    control->SetLogicalScript(QStringLiteral("X"), QStringLiteral(R"({"calc_script": "c%1;"})").arg(i));
  }
  while (reads < 10) std::this_thread::yield();
  done = true;
  // The worker uses done and reads by reference, so it must end before they go out of scope.
  // Destroying a thread that is still joinable would also terminate the process, so no ASSERT,
  // which returns early, may stand between start and join.
  worker.join();
  EXPECT_EQ(control->GetInitializeScript(), QStringLiteral("init 199;"));
}

// qpdf's JSON of a file: object key ("obj:N 0 R", "trailer") to its value.
QJsonObject QpdfObjects(const QString& file) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), file});
  // A qpdf that cannot be started or takes longer than 30 seconds gives an empty object, which the
  // caller treats as a failure.
  if (!qpdf.waitForFinished(30000)) return QJsonObject();
  // The "qpdf" member is an array of two: a header about the file, then the map of objects that is
  // wanted here.
  const QJsonArray parts = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray();
  return parts.size() > 1 ? parts.at(1).toObject() : QJsonObject();
}
// Follows one reference: the string "7 0 R" leads to the "value" of "obj:7 0 R". Other values come
// back unchanged, so callers need not know whether an entry is direct or indirect. A reference to
// an object that is not there gives an undefined value.
QJsonValue Resolve(const QJsonObject& objects, const QJsonValue& value) {
  if (value.isString() && value.toString().endsWith(QLatin1String(" 0 R")))
    return objects.value(QStringLiteral("obj:") + value.toString()).toObject().value("value");
  return value;
}
// qpdf marks text strings with a "u:" prefix, so "u:calc" becomes "calc". Strings without it are
// returned as they are.
QString Text(const QJsonValue& value) {
  QString text = value.toString();
  return text.startsWith(QLatin1String("u:")) ? text.mid(2) : text;
}

TEST_F(ReaderScriptsTest, EmbeddedScriptsGoIntoFieldsAndWidgets) {
  control->SetEmbeddedScript(QStringLiteral("tri"), QStringLiteral("button_up_script"), QStringLiteral("up();"));
  pdf_formfield* tri = Field("tri");
  ASSERT_NE(tri, nullptr);
  ASSERT_EQ(tri->count_controls(), 3);
  for (int i = 0; i < 3; ++i) {
    pdf_formcontrol* widget = tri->get_control(i);
    // The middle widget already had an activation action, and the script replaces its "old;". The
    // other two have none and carry the script as the button-up entry of their additional actions.
    const vl_widestring script = i == 1 ? pdf_action(widget->get_action()).get_javascript()
                                        : pdf_action(pdf_aaction(widget->get_additional_action()).get_action(
                                                         pdf_aaction::button_up))
                                              .get_javascript();
    EXPECT_EQ(Q(script), QStringLiteral("up();")) << i;
  }
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("tri"), QStringLiteral("button_up_script")),
            QStringLiteral("up();"));
  control->SetEmbeddedScript(QStringLiteral("tri"), QStringLiteral("blur_script"), QStringLiteral("blur();"));
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("tri"), QStringLiteral("blur_script")),
            QStringLiteral("blur();"));
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("tri"), QStringLiteral("change_script")), QString());
  control->SetEmbeddedScript(QStringLiteral("plain"), QStringLiteral("valid_script"), QStringLiteral("v();"));
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("plain"), QStringLiteral("valid_script")),
            QStringLiteral("v();"));
  // An empty script removes the one set just before.
  control->SetEmbeddedScript(QStringLiteral("plain"), QStringLiteral("valid_script"), QString());
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("plain"), QStringLiteral("valid_script")), QString());
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("missing"), QStringLiteral("calc_script")), QString());
  {
    LogTail log;
    // A call without a field name is dropped before it is logged. It has its own LogTail, since
    // one sees only the lines written after it was made.
    control->SetEmbeddedScript(QString(), QStringLiteral("calc_script"), QStringLiteral("x;"));
    EXPECT_TRUE(log.With(QStringLiteral("SetEmbeddedScript(")).isEmpty());
  }

  LogTail log;
  control->SetEmbeddedScript(QStringLiteral("calc"), QStringLiteral("calc_script"), QStringLiteral("event.value=1;"));
  EXPECT_EQ(log.With(QStringLiteral("SetEmbeddedScript(calc, calc_script, event.value=1;)")).size(), 1);
  EXPECT_EQ(control->GetEmbeddedScript(QStringLiteral("calc"), QStringLiteral("calc_script")),
            QStringLiteral("event.value=1;"));

  // The checks that need no outside tool come first, so they run whether or not qpdf is there.
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = home.Path(QStringLiteral("saved.pdf"));
  ASSERT_TRUE(window->SaveAs(saved));
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
  const QJsonObject root = Resolve(objects, trailer.value("/Root")).toObject();
  const QJsonObject acroform = Resolve(objects, root.value("/AcroForm")).toObject();
  // /CO lists the fields with calculation scripts in the order they are calculated. Only calc was
  // given one; the blur and validation scripts on tri and plain must not add those fields.
  QStringList order;
  for (const QJsonValue& entry : acroform.value("/CO").toArray())
    order << Text(Resolve(objects, entry).toObject().value("/T"));
  EXPECT_EQ(order, QStringList{QStringLiteral("calc")});
}

}  // namespace
