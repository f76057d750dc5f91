// The host's script data and field sets, the action handler's chains and
// single actions, and the document-level scripts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "doc_test_support.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// The length is passed along, so the conversion neither looks for a terminator nor stops at an
// embedded null.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Records every event set-up and script; a hook may act during a run.
struct RecordingContext : IRF_JSContext {
  // Accepts every text as valid script, so the tests can use plain words such as "once" or "delete
  // me" as scripts and find them again in the log.
  bool CheckScriptSyntax(const vl_widestring&, vl_widestring&) override { return true; }
  bool RunEventScript(const vl_widestring& script, vl_widestring&) override {
    // The script is logged before the hook runs, so whatever the hook causes to be logged comes
    // after the script's own entry.
    FakeLog() << "run " + Q(script);
    if (onRun) onRun(script);
    return true;
  }
  bool RunLogicForFlag(const vl_widestring&, vl_widestring&, bool&) override { return false; }
  bool RunLogicForText(const vl_widestring&, vl_widestring&, vl_widestring&) override { return false; }
  bool RunLogic(const vl_widestring&, vl_widestring&) override { return false; }
  bool RunLogicForQueries(const vl_widestring&, vl_widestring&) override { return false; }
  bool RunLogicListForQueries(const std::vector<QVariantMap>&, vl_widestring&) override { return false; }
  // Answers true whatever sasAnswer holds. When a lookup fails in a test, it is because the reader
  // rejected the content of the answer, not because this call failed.
  bool GetSASValue(const vl_widestring& name, vl_widestring& value) override {
    FakeLog() << "sas " + Q(name);
    value = Wide(sasAnswer);
    return true;
  }
  void SetAppInitEvent() override { FakeLog() << "app init"; }
  // The name follows a fixed prefix, so an event without a name is logged as "doc event " with the
  // trailing space. The expected lists below rely on that space.
  void SetDocOpenEvent(CRF_Document*, const vl_widestring& name) override { FakeLog() << "doc event " + Q(name); }
  void SetDocWillPrintEvent(CRF_Document*) override {}
  void SetDocDidPrintEvent(CRF_Document*) override {}
  void SetDocWillSaveEvent(CRF_Document*) override {}
  void SetDocDidSaveEvent(CRF_Document*) override {}
  void SetDocWillCloseEvent(CRF_Document*) override {}
  void SetFieldLogicalControlEvent(CRF_Document*, pdf_formfield*) override {}
  void SetFieldLogicalVerifyEvent(CRF_Document*, pdf_formfield*) override {}
  void SetPageOpenEvent(CRF_Document*) override {}
  void SetPageCloseEvent(CRF_Document*) override {}
  void SetPageInViewEvent(CRF_Document*) override {}
  void SetPageOutViewEvent(CRF_Document*) override {}
  void SetFieldMouseDownEvent(bool, bool, pdf_formfield*) override { FakeLog() << "down event"; }
  void SetFieldMouseEnterEvent(bool, bool, pdf_formfield*) override { FakeLog() << "enter event"; }
  void SetFieldMouseExitEvent(bool, bool, pdf_formfield*) override { FakeLog() << "exit event"; }
  void SetFieldMouseUpEvent(bool, bool, pdf_formfield*, vl_widestring&) override { FakeLog() << "up event"; }
  void SetFieldFocusEvent(bool, bool, pdf_formfield*, vl_widestring&) override { FakeLog() << "focus event"; }
  void SetFieldBlurEvent(bool, bool, pdf_formfield*, vl_widestring&) override { FakeLog() << "blur event"; }
  void SetFieldChangeEvent(pdf_formfield*, vl_widestring&) override {}
  void SetFieldCalculateEvent(pdf_formfield*, pdf_formfield*, vl_widestring&, bool&) override {}
  void SetFieldFormatEvent(pdf_formfield*, vl_widestring&) override {}
  void SetFieldKeystrokeEvent(vl_widestring&, const vl_widestring&, bool, bool, int&, int&, bool, pdf_formfield*,
                              vl_widestring&, bool, bool, bool&) override {
    FakeLog() << "keystroke event";
  }
  // Keeps the address of the caller's flag so that a hook can later write the return code, as a
  // real validate script would. The pointer is good only while the caller's event data lives, so
  // write through it only during that run.
  void SetFieldValidateEvent(vl_widestring&, const vl_widestring&, bool, bool, bool, pdf_formfield*, vl_widestring&,
                             bool& rc) override {
    FakeLog() << "validate event";
    returnCode = &rc;
  }
  void SetScreenFocusEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenBlurEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOpenEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenCloseEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseDownEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseUpEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseEnterEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseExitEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenInViewEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOutViewEvent(bool, bool, CRF_Annot*) override {}
  void SetBookmarkMouseUpEvent(pdf_bookmark*) override { FakeLog() << "bookmark event"; }
  void SetLinkMouseUpEvent(CRF_Document*) override { FakeLog() << "link event"; }
  void SetMenuExecEvent(CRF_Document*, const vl_widestring&) override {}
  void SetBatchExecEvent(CRF_Document*) override {}
  void SetConsoleExecEvent() override {}
  void SetExternalExecEvent() override {}
  std::function<void(const vl_widestring&)> onRun;
  QString sasAnswer;
  // Null until the first validate event, so hooks test it before writing.
  bool* returnCode = nullptr;
};

// Hands the same shared context to every event, which lets a test set one hook or answer and see
// it used by whichever runtime the code under test asks. Releasing does nothing because the
// factory owns the context.
struct RecordingRuntime : IRF_JSRuntime {
  explicit RecordingRuntime(CRF_Document* doc, RecordingContext* shared) : document(doc), context(shared) {}
  IRF_JSContext* NewEventContext() override { return context; }
  void ReleaseEventContext(IRF_JSContext*) override {}
  IRF_JSContext* GetCurrentEventContext() override { return context; }
  CRF_Document* GetDocument() override { return document; }
  CRF_Document* document;
  RecordingContext* context;
};

// Holds the one context by value, and its runtimes keep a plain pointer to it. The factory must
// therefore outlive every runtime it has created.
struct RecordingFactory : IRF_JSRuntimeFactory {
  IRF_JSRuntime* CreateRuntime(CRF_Document* document) override { return new RecordingRuntime(document, &context); }
  void DestroyRuntime(IRF_JSRuntime* runtime) override { delete runtime; }
  // Nothing to free: the factory is a member of the test fixture and dies with it.
  void Release() override {}
  RecordingContext context;
};

struct ActionReader : RecordingReader {
  // Logs the request instead of opening anything, so an action can name a file that does not
  // exist.
  int OpenFile(const QString& path, int flag) override {
    FakeLog() << QStringLiteral("open file %1 %2").arg(path).arg(flag);
    return openResult;
  }
  int OpenURL(const QString& url) override {
    FakeLog() << "open url " + url;
    return 1;
  }
  void SetFullScreen(bool on) override { FakeLog() << QStringLiteral("full screen %1").arg(on); }
  int openResult = 1;
};

// Logs navigation instead of moving a page. A destination is identified by its element count: [0
// /Fit] logs 2 and [0 /XYZ 0 0 0] logs 5.
struct NavigatingView : CRF_DocView {
  bool GoToDestination(pdf_object_array* dest) override {
    FakeLog() << QStringLiteral("go to destination of %1").arg(pdf_object_array::get_count(dest));
    return true;
  }
  void GoToFirstPage() override { FakeLog() << "first page"; }
  void Invalidate(const vl_rect*) override { FakeLog() << "invalidate"; }
};

// Global because RecordingOpener is a free function and has no fixture to write to. It outlives
// each test, so SetUp empties it.
QStringList g_opened;
bool RecordingOpener(const QUrl& url) {
  g_opened << url.toString();
  return true;
}

// Answers the next modal message box with OK and notes its title and text.
void AnswerNextBox(QStringList& seen, int tries = 400) {
  // Call this before the action that shows the box: a modal box blocks its caller, and only the
  // event loop it runs can fire this timer. Each miss starts a new timer 1 ms later, so the
  // default of 400 gives at most 401 looks before it gives up. The list is held by reference and
  // must outlive the pending timer.
  QTimer::singleShot(1, [&seen, tries]() {
    // The cast gives null both when no modal widget is up and when the modal widget is something
    // else; either way the next timer looks again.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (tries > 0) AnswerNextBox(seen, tries - 1);
      return;
    }
    // The texts are read before done() closes the box and lets the blocked caller go on. An entry
    // looks like "Prompt|Open File Failed".
    seen << box->windowTitle() + QLatin1Char('|') + box->text();
    box->done(QMessageBox::Ok);
  });
}

class HostDataTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    // Set before any document is opened, so that scripts run during or after opening reach the
    // recording context. The base SetUp has to come first, as the application is used here.
    RF_GetApp()->scriptRuntimeFactory = &factory;
    reader = std::make_unique<ActionReader>();
    g_opened.clear();
    RF_SetSystemOpener(&RecordingOpener);
  }
  void TearDown() override {
    // The view is a member of the fixture, not of the document, so the link is cut before the
    // reader is torn down.
    if (document) document->docView = nullptr;
    // The reader goes while the factory is still registered, so anything that needs the factory
    // during teardown still finds it.
    reader.reset();
    RF_SetSystemOpener(nullptr);
    if (RF_GetApp()) RF_GetApp()->scriptRuntimeFactory = nullptr;
    ReaderTestBase::TearDown();
  }
  // Builds the form, writes it to disk and opens it through the reader, as a host would. Every
  // call uses the same file name, so a second call in one test overwrites the first file, and the
  // document and view members then refer to the newer document. Returns null if opening fails,
  // hence the ASSERT_NE around the calls.
  CRF_Document* Open(TestForm& form, const std::string& catalogExtra = std::string()) {
    const QString path = Path(QStringLiteral("host.pdf"));
    EXPECT_TRUE(WriteFile(path, form.Build(catalogExtra)));
    document = reader->OpenDocument(Wide(path), 0);
    if (!document) return nullptr;
    // Reader calls that work on the current document go by this index, for example the repaint
    // after a change of selection.
    reader->currentDocument = reader->documents.indexOf(document);
    document->docView = &view;
    view.document = document;
    // Starts without page views, so repaints do not show up in the log unless a test adds a page
    // itself.
    document->pageViews.clear();
    return document;
  }
  // Takes the number that form.pdf.Add or Reserve returned while the form was being built. It
  // reads from the opened document, so Open must have succeeded first.
  pdf_object_dictionary* Object(int number) {
    return pdf_as_dictionary(document->GetPDFDocument()->get_indirect_object(static_cast<uint32_t>(number)));
  }
  // Declared before the reader, so it is destroyed after it.
  RecordingFactory factory;
  std::unique_ptr<ActionReader> reader;
  NavigatingView view;
  CRF_Document* document = nullptr;
};

// ---- script data --------------------------------------------------------------------

TEST_F(HostDataTest, GlobalDataBecomesValueTextsAndOneScriptCall) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // Drops whatever opening the document has logged, so that only the calls under test are
  // compared.
  FakeLog().clear();
  // Covers each JSON kind. The array "f" and the object "g" have no value text and are left out of
  // the map, yet the script call still carries them. The null "d" stays in the map as an empty
  // text.
  reader->SetGlobalData(QStringLiteral(R"({"a": 1, "b": 2.5, "c": true, "d": null, "e": "x", "f": [1], "g": {"h": 1}, "r": 0.1234567})"));
  // Numbers keep every digit sent (a six-digit cut would fill fields with
  // another number).
  EXPECT_EQ(reader->globalValues,
            (QMap<QString, QString>{{"a", "1"}, {"b", "2.5"}, {"c", "true"}, {"d", ""}, {"e", "x"}, {"r", "0.1234567"}}));
  // Asserted rather than expected, because first() on an empty list is not allowed.
  ASSERT_EQ(FakeLog().size(), 1);
  // The call carries the JSON library's own text of the same data.
  EXPECT_EQ(FakeLog().first(),
            QStringLiteral(R"(run VIDODI.__setGlobalData({"a":1,"b":2.5,"c":true,"d":null,"e":"x","f":[1],"g":{"h":1},"r":0.1234567}))"));
  vl_widestring value;
  EXPECT_TRUE(reader->GetGlobalValue(Wide("e"), value));
  EXPECT_EQ(Q(value), QStringLiteral("x"));
}

TEST_F(HostDataTest, GlobalNumbersKeepEveryDigit) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // The values sit where a shorter path would lose digits: "id" does not fit in 32 bits, "big" is
  // 2^64 - 1, which a double would round up to 2^64, and "dose" cut to six digits would read
  // 1.23457e+06. Exponents come back with a sign and at least two digits, so 1e-9 reads "1e-09".
  reader->SetGlobalData(QStringLiteral(
      R"({"visit": 12, "id": 12345678901, "big": 18446744073709551615, "weight": 72.53125, "dose": 1234567.5, "neg": -0.000125, "tiny": 1e-9, "huge": 1e22})"));
  EXPECT_EQ(reader->globalValues,
            (QMap<QString, QString>{{"visit", "12"},
                                    {"id", "12345678901"},
                                    {"big", "18446744073709551615"},
                                    {"weight", "72.53125"},
                                    {"dose", "1234567.5"},
                                    {"neg", "-0.000125"},
                                    {"tiny", "1e-09"},
                                    {"huge", "1e+22"}}));
}

TEST_F(HostDataTest, TextThatIsNotJsonIsNeverSplicedIntoScript) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  FakeLog().clear();
  // The first text begins with a complete object, so parsing only a prefix would wrongly accept
  // it. Pasted as it stands, the second would turn one call into two: VIDODI.__setSubjectList(1);
  // evil().
  for (const char* text : {R"({"a": 1}); evil(")", "1); evil(", "not json"}) {
    reader->SetGlobalData(QString::fromLatin1(text));
    reader->SetSubjectList(QString::fromLatin1(text));
    reader->SetSASData(QString::fromLatin1(text));
  }
  EXPECT_TRUE(FakeLog().isEmpty());
  // The valid-looking start {"a": 1} must not leave a value behind either.
  EXPECT_TRUE(reader->globalValues.isEmpty());
  // The texts are kept for the host to read back.
  EXPECT_EQ(reader->sasData, QStringLiteral("not json"));
  // The spaces around the names are gone in the call, which shows that the script gets the parsed
  // data written out again and not the host's own text.
  reader->SetSubjectList(QStringLiteral(R"([ "S01" , "S02" ])"));
  EXPECT_EQ(FakeLog(), QStringList({R"(run VIDODI.__setSubjectList(["S01","S02"]))"}));
}

TEST_F(HostDataTest, ApplyRunsTheThreeCallsInOrderAlsoWhenEmpty) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // Only the SAS data is set, so the other two calls show what empty data looks like: a call with
  // no argument.
  reader->SetSASData(QStringLiteral("{\"v\": 2}"));
  FakeLog().clear();
  reader->ApplyGlobalData();
  EXPECT_EQ(FakeLog(), QStringList({"run VIDODI.__setGlobalData()", "run VIDODI.__setSubjectList()",
                                    R"(run VIDODI.__setSASData({"v":2}))"}));
}

TEST_F(HostDataTest, GlobalValuesWithASlashAskTheScriptsSasData) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  vl_widestring value;
  FakeLog().clear();
  // A name without a slash is looked up in the global data only; the empty log shows that the
  // script was not asked.
  EXPECT_FALSE(reader->GetGlobalValue(Wide("plain"), value));
  EXPECT_TRUE(FakeLog().isEmpty());
  factory.context.sasAnswer = QStringLiteral(R"({"status": "NORMAL", "value": "42"})");
  // The whole name, slash included, goes to the script, and the result is the "value" member of
  // the JSON it answers.
  EXPECT_TRUE(reader->GetGlobalValue(Wide("DM/AGE"), value));
  EXPECT_EQ(Q(value), QStringLiteral("42"));
  EXPECT_EQ(FakeLog(), QStringList({"sas DM/AGE"}));
  // The same value with another status is refused, so the status decides and not the presence of a
  // value.
  factory.context.sasAnswer = QStringLiteral(R"({"status": "MISSING", "value": "42"})");
  EXPECT_FALSE(reader->GetGlobalValue(Wide("DM/AGE"), value));
  // An answer that is not JSON counts as not found.
  factory.context.sasAnswer = QStringLiteral("garbage");
  EXPECT_FALSE(reader->GetGlobalValue(Wide("DM/AGE"), value));
}

// ---- field sets ------------------------------------------------------------------------

TEST_F(HostDataTest, MaskingFollowsDataSetNamesAndReviewedFields) {
  TestForm form;
  // The data set name differs from the field name on purpose: the mask entry "AGE" matches
  // /DSName, not "visit.age".
  form.AddField(0, "visit.age", "/FT /Tx /Tabula << /DSName (AGE) >>");
  form.AddField(0, "weight", "/FT /Tx");
  // A review signature names the field it reviews by its full name and is masked along with it.
  // The next field reviews "weight", which is not masked, and so stays visible.
  form.AddField(0, "review", "/FT /Sig /Tabula << /REVIEW (visit.age) >>");
  form.AddField(0, "other", "/FT /Sig /Tabula << /REVIEW (weight) >>");
  ASSERT_NE(Open(form), nullptr);
  pdf_interform* pdfForm = document->GetInterForm()->GetPDFInterForm();
  auto field = [&](const char* name) { return pdfForm->get_field(0, Wide(name)); };
  EXPECT_FALSE(reader->IsMaskedField(field("visit.age")));
  reader->maskedFields = {QStringLiteral("AGE")};
  EXPECT_TRUE(reader->IsMaskedField(field("visit.age")));
  EXPECT_FALSE(reader->IsMaskedField(field("weight")));
  EXPECT_TRUE(reader->IsMaskedField(field("review")));
  EXPECT_FALSE(reader->IsMaskedField(field("other")));
  EXPECT_FALSE(reader->IsMaskedField(nullptr));
  EXPECT_EQ(reader->GetMaskFields(), QStringLiteral("[ \"AGE\" ]\n"));
}

TEST_F(HostDataTest, NameSetsKeepOnlyNonEmptyStringsAndReadBackStyled) {
  // Entries that are empty or not strings are dropped one by one; the rest of the list still
  // counts.
  reader->SetFrozenFields(QStringLiteral(R"(["A", "", 3, "B"])"));
  EXPECT_EQ(reader->frozenFields, (QSet<QString>{"A", "B"}));
  EXPECT_TRUE(reader->IsFrozenField(Wide("A")));
  EXPECT_FALSE(reader->IsFrozenField(Wide("")));
  // An empty text empties the set, and an empty set reads back as an empty text.
  reader->SetFrozenFields(QString());
  EXPECT_EQ(reader->GetFrozenFields(), QString());  // not "[]"
  // Valid JSON of the wrong shape gives an empty set: the key "A" of an object is not taken for a
  // name.
  reader->SetExternalLockedFields(QStringLiteral(R"({"A": 1})"));
  EXPECT_TRUE(reader->externalLockedFields.isEmpty());
  reader->SetExternalLockedFields(QStringLiteral(R"(["L"])"));
  EXPECT_TRUE(reader->IsExternalLockedField(Wide("L")));

  // Long names break the styled array over lines, indented by three.
  const QString a(40, QLatin1Char('a'));
  const QString b(40, QLatin1Char('b'));
  // With three quoted names of 40 characters the array is too long for one line, unlike the short
  // [ "AGE" ] form. The first name is sent twice and comes back twice, in the order sent.
  reader->SetSelectedFields(QStringLiteral("[\"%1\", \"%2\", \"%1\"]").arg(a, b));
  EXPECT_EQ(reader->GetSelectedFields(), QStringLiteral("[\n   \"%1\",\n   \"%2\",\n   \"%1\"\n]\n").arg(a, b));
}

TEST_F(HostDataTest, SelectedFieldsKeepDuplicatesAndRepaintTheCurrentDocument) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // Lives on the stack while the document outlives this test body, so it must be taken out of
  // pageViews again before the end.
  CRF_PageView page(&view, document->GetPageAnnotList(0), 0);
  document->pageViews = {&page};
  FakeLog().clear();
  reader->SetSelectedFields(QStringLiteral(R"(["F", "F"])"));
  EXPECT_EQ(reader->selectedFields.size(), 2);
  EXPECT_TRUE(reader->IsSelectedField(Wide("F")));
  // Removes one entry only. The list held "F" twice, so one is left and the field still counts as
  // selected.
  reader->UnselectField(Wide("F"));
  EXPECT_EQ(reader->selectedFields.size(), 1);
  EXPECT_TRUE(reader->IsSelectedField(Wide("F")));
  // One repaint for setting the list and one for the removal.
  EXPECT_EQ(FakeLog(), QStringList({"invalidate", "invalidate"}));
  reader->ClearSelectedFields();
  EXPECT_FALSE(reader->IsSelectedField(Wide("F")));
  document->pageViews.clear();
}

TEST_F(HostDataTest, PermissionsAreByRoleAndCaseSensitive) {
  // An empty list asks for no role, so "open" is free to everyone, just like a field that is not
  // listed. The empty role under "signed" is dropped, and "bad" is ignored because its value is
  // not an array.
  reader->SetFieldPermissions(QStringLiteral(R"({"open": [], "signed": ["PI", ""], "bad": "PI", "": ["x"]})"));
  EXPECT_TRUE(reader->HasFieldPermission(Wide("open")));
  EXPECT_TRUE(reader->HasFieldPermission(Wide("unlisted")));
  EXPECT_FALSE(reader->HasFieldPermission(Wide("signed")));  // no roles
  reader->roles = QStringList{QStringLiteral("pi")};
  EXPECT_FALSE(reader->HasFieldPermission(Wide("signed")));
  // One matching role is enough; the other roles do not matter.
  reader->roles = QStringList{QStringLiteral("CRA"), QStringLiteral("PI")};
  EXPECT_TRUE(reader->HasFieldPermission(Wide("signed")));
  EXPECT_FALSE(reader->fieldPermissions.contains(QStringLiteral("bad")));
  EXPECT_EQ(reader->fieldPermissions.value(QStringLiteral("signed")), QStringList({"PI"}));
}

TEST_F(HostDataTest, PermissionsThatCannotBeReadRefuseEverySigning) {
  reader->roles = QStringList{QStringLiteral("PI")};
  // The second and fourth texts are valid JSON but not an object. They refuse signing just like
  // broken text, even for a field that no list mentions and that would otherwise be open.
  for (const char* text : {"not json", "[\"PI\"]", "{\"open\": [", "3"}) {
    reader->SetFieldPermissions(QString::fromUtf8(text));
    EXPECT_FALSE(reader->HasFieldPermission(Wide("unlisted"))) << text;
    EXPECT_EQ(reader->permissionText, QString::fromUtf8(text));
  }
  // Empty text means no restrictions, not unreadable ones, so it lifts the refusal.
  reader->SetFieldPermissions(QString());
  EXPECT_TRUE(reader->HasFieldPermission(Wide("unlisted")));
  reader->SetFieldPermissions(QStringLiteral("not json"));
  reader->ClearFieldPermissions();
  EXPECT_TRUE(reader->HasFieldPermission(Wide("unlisted")));
  // The refusal is brought back before each way out, so that ClearFieldPermissions and Reset are
  // each shown to lift it on their own.
  reader->SetFieldPermissions(QStringLiteral("not json"));
  reader->Reset();
  EXPECT_TRUE(reader->HasFieldPermission(Wide("unlisted")));
}

TEST_F(HostDataTest, ResetKeepsMarksAndScriptData) {
  // Inserted out of order to show that GetMarks lists the names sorted.
  reader->marks.insert(QStringLiteral("zeta"), QString());
  reader->marks.insert(QStringLiteral("alpha"), QString());
  reader->SetGlobalData(QStringLiteral(R"({"a": 1})"));
  reader->SetFrozenFields(QStringLiteral(R"(["A"])"));
  reader->SetSelectedFields(QStringLiteral(R"(["A"])"));
  reader->SetFieldPermissions(QStringLiteral(R"({"A": ["PI"]})"));
  reader->maskedFields = {QStringLiteral("M")};
  reader->Reset();
  EXPECT_TRUE(reader->frozenFields.isEmpty());
  EXPECT_TRUE(reader->selectedFields.isEmpty());
  EXPECT_TRUE(reader->fieldPermissions.isEmpty());
  EXPECT_TRUE(reader->maskedFields.isEmpty());
  EXPECT_EQ(reader->globalValues.value(QStringLiteral("a")), QStringLiteral("1"));
  EXPECT_EQ(reader->GetMarks(), QStringLiteral("[ \"alpha\", \"zeta\" ]\n"));
  // Marks survive Reset, so they need this call of their own to go away.
  reader->ClearMarks();
  EXPECT_EQ(reader->GetMarks(), QString());
}

// ---- action chains --------------------------------------------------------------------------

TEST_F(HostDataTest, ChainsBreakCyclesSkipNavigationAndStopWhenAFieldGoes) {
  TestForm form;
  // The number is reserved first because the action's /Next has to refer to the action itself.
  const int self = form.pdf.Reserve();
  form.pdf.Set(self, "<< /S /JavaScript /JS (once) /Next " + std::to_string(self) + " 0 R >>");
  const int script = form.pdf.Add("<< /S /JavaScript /JS (after goto) >>");
  const int gotoThenScript = form.pdf.Add("<< /S /GoTo /D [0 /Fit] /Next " + std::to_string(script) + " 0 R >>");
  const int second = form.pdf.Add("<< /S /JavaScript /JS (second) >>");
  const int deleting = form.pdf.Add("<< /S /JavaScript /JS (delete me) /Next " + std::to_string(second) + " 0 R >>");
  const int validate = form.pdf.Add("<< /S /JavaScript /JS (validate) >>");
  form.AddField(0, "f", "/FT /Tx");
  ASSERT_NE(Open(form), nullptr);
  CRF_ActionHandler* handler = RF_GetActionHandler();
  ASSERT_NE(handler, nullptr);

  FakeLog().clear();
  RF_VisitedActions visited;
  // After running once, the chain comes back to an action already in the visited set and stops
  // there, answering false. Without the set it would never end.
  EXPECT_FALSE(handler->DoDocumentAction(pdf_action(Object(self)), document, &view, visited));
  EXPECT_EQ(FakeLog(), QStringList({"doc event ", "run once"}));

  FakeLog().clear();
  // The set belongs to the caller and keeps what the last chain added, so it is emptied before an
  // unrelated chain.
  visited.clear();
  // The view would log a destination if the GoTo were carried out. Only the script appears, so the
  // jump is passed over while its /Next is still followed.
  EXPECT_TRUE(handler->DoDocumentAction(pdf_action(Object(gotoThenScript)), document, &view, visited));
  EXPECT_EQ(FakeLog(), QStringList({"doc event ", "run after goto"}));

  pdf_interform* pdfForm = document->GetInterForm()->GetPDFInterForm();
  pdf_formfield* field = pdfForm->get_field(0, Wide("f"));
  // Deletes the field while its own script is running, so the handler comes back from the script
  // holding a pointer that must not be used any more.
  factory.context.onRun = [&](const vl_widestring& text) {
    if (Q(text) == QLatin1String("delete me")) pdfForm->delete_field(field);
  };
  CRF_FieldEventData data;
  FakeLog().clear();
  // The chain ends after the first script because its field is gone: "second" never reaches the
  // log and the call answers false.
  EXPECT_FALSE(handler->DoFieldAction(pdf_action(Object(deleting)), 12, document, &view, field, data));
  EXPECT_EQ(FakeLog(), QStringList({"keystroke event", "run delete me"}));
  // The hook refers to the deleted field and its form, so it is removed before the next part runs
  // scripts.
  factory.context.onRun = nullptr;

  // Validate: the script sees the event's return code; the call answers false.
  TestForm other;
  other.AddField(0, "v", "/FT /Tx");
  ASSERT_NE(Open(other), nullptr);
  pdf_formfield* v = document->GetInterForm()->GetPDFInterForm()->get_field(0, Wide("v"));
  // Stands in for a script that rejects the value: it writes false through the flag that the
  // validate event handed over.
  factory.context.onRun = [&](const vl_widestring&) {
    if (factory.context.returnCode) *factory.context.returnCode = false;
  };
  CRF_FieldEventData validation;
  FakeLog().clear();
  EXPECT_FALSE(handler->RunFieldJavaScript(document, v, 14, validation, Wide("check()")));
  EXPECT_EQ(FakeLog(), QStringList({"validate event", "run check()"}));
  EXPECT_FALSE(validation.rc);
  factory.context.onRun = nullptr;
  (void)validate;
}

TEST_F(HostDataTest, SkippedDocumentScriptsNeverRun) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  CRF_ActionHandler* handler = RF_GetActionHandler();
  FakeLog().clear();
  // These are matched by name and dropped before any event is set up, so not even a "doc event"
  // entry appears. The same script text under the name "init" does run below.
  for (const char* name : {"!ADBE::0100_VersChkStrings", "!ADBE::0100_VersChkVars", "!ADBE::0200_VersChkCode_XFACheck"})
    handler->RunDocumentScript(document, Wide(name), Wide("x()"));
  EXPECT_TRUE(FakeLog().isEmpty());
  handler->RunDocumentScript(document, Wide("init"), Wide("x()"));
  EXPECT_EQ(FakeLog(), QStringList({"doc event init", "run x()"}));
}

// ---- single actions --------------------------------------------------------------------------

TEST_F(HostDataTest, LaunchAndUriOpenSafely) {
  TestForm form;
  const QString folder = Path(QString());
  const QString notes = Path(QStringLiteral("notes.txt"));
  const QString script = Path(QStringLiteral("run.txt"));
  ASSERT_TRUE(WriteFile(notes, "plain notes"));
  // The name looks like plain text but the content starts with "#!", so a check of the extension
  // alone would let it through.
  ASSERT_TRUE(WriteFile(script, "#!/bin/sh\necho hi\n"));
  // The upper-case extension shows that PDF names are matched without regard to case. The file is
  // never written, as the recording reader only logs the request.
  const int launchPdf = form.pdf.Add("<< /S /Launch /F (" + Path("OTHER.PDF").toStdString() + ") >>");
  const int launchDoc = form.pdf.Add("<< /S /Launch /F (" + notes.toStdString() + ") >>");
  const int launchScript = form.pdf.Add("<< /S /Launch /F (" + script.toStdString() + ") >>");
  const int launchExe = form.pdf.Add("<< /S /Launch /F (tool.exe) >>");
  const int uriPdf = form.pdf.Add("<< /S /URI /URI (https://example.test/form.Pdf) >>");
  const int uriWeb = form.pdf.Add("<< /S /URI /URI (https://example.test/page) >>");
  const int uriMail = form.pdf.Add("<< /S /URI /URI (mailto:site@example.test) >>");
  const int uriScheme = form.pdf.Add("<< /S /URI /URI (ms-settings:privacy) >>");
  const int uriFile = form.pdf.Add("<< /S /URI /URI (file://" + notes.toStdString() + ") >>");
  const int uriProgram = form.pdf.Add("<< /S /URI /URI (file://" + script.toStdString() + ") >>");
  ASSERT_NE(Open(form), nullptr);
  CRF_ActionHandler* handler = RF_GetActionHandler();
  QStringList boxes;
  // Empties all three records before each action, so every check below sees one action only.
  // ExecuteAction is expected to answer true even for a refused target; the refusal shows in the
  // message box instead.
  auto run = [&](int number) {
    FakeLog().clear();
    g_opened.clear();
    boxes.clear();
    EXPECT_TRUE(handler->ExecuteAction(pdf_action(Object(number)), document, &view));
  };
  run(launchPdf);
  EXPECT_EQ(FakeLog().join(QLatin1Char(';')).toStdString(), ("open file " + Path("OTHER.PDF") + " 0").toStdString());
  run(launchDoc);
  EXPECT_EQ(g_opened, QStringList({QUrl::fromLocalFile(notes).toString()}));
  for (int refused : {launchScript, launchExe}) {
    // Armed first, since run() does not return until the box is answered.
    AnswerNextBox(boxes);
    run(refused);
    EXPECT_TRUE(g_opened.isEmpty());
    EXPECT_EQ(boxes, QStringList({"Prompt|Open File Failed"}));
  }
  // An address ending in .pdf, in any mix of case, goes to the reader's own OpenURL; the page
  // without that ending goes to the system opener.
  run(uriPdf);
  EXPECT_EQ(FakeLog(), QStringList({"open url https://example.test/form.Pdf"}));
  run(uriWeb);
  EXPECT_EQ(g_opened, QStringList({"https://example.test/page"}));
  run(uriMail);
  EXPECT_EQ(g_opened, QStringList({"mailto:site@example.test"}));
  run(uriFile);
  EXPECT_EQ(g_opened, QStringList({QUrl::fromLocalFile(notes).toString()}));
  // A scheme that is not accepted and a file address leading to a script are both refused. The
  // plain notes file passes through the same kind of file address above.
  for (int refused : {uriScheme, uriProgram}) {
    AnswerNextBox(boxes);
    run(refused);
    EXPECT_TRUE(g_opened.isEmpty());
    EXPECT_EQ(boxes, QStringList({"Prompt|Open Url Failed"}));
  }
  // Neither path needs to exist, so the extension is what marks these two as programs.
  EXPECT_TRUE(RF_IsProgramFile(QStringLiteral("/x/setup.AppImage")));
  EXPECT_TRUE(RF_IsProgramFile(QStringLiteral("/x/start.desktop")));
  EXPECT_FALSE(RF_IsProgramFile(notes));
}

TEST_F(HostDataTest, NamedActionsNavigateOrLeaveFullScreen) {
  TestForm form;
  // Quit leaves full screen, logged as 0 for off, and does not close anything.
  const int quit = form.pdf.Add("<< /S /Named /N /Quit >>");
  const int first = form.pdf.Add("<< /S /Named /N /FirstPage >>");
  // Not one of the built-in names, so it is looked up among the catalog's /Dests. The name
  // "nowhere" is not found there either, and its action answers false without navigating.
  const int chapter = form.pdf.Add("<< /S /Named /N /chapter >>");
  const int unknown = form.pdf.Add("<< /S /Named /N /nowhere >>");
  ASSERT_NE(Open(form, "/Dests << /chapter [0 /XYZ 0 0 0] >>"), nullptr);
  CRF_ActionHandler* handler = RF_GetActionHandler();
  FakeLog().clear();
  EXPECT_TRUE(handler->ExecuteAction(pdf_action(Object(quit)), document, &view));
  EXPECT_EQ(FakeLog(), QStringList({"full screen 0"}));
  FakeLog().clear();
  EXPECT_TRUE(handler->ExecuteAction(pdf_action(Object(first)), document, &view));
  EXPECT_TRUE(handler->ExecuteAction(pdf_action(Object(chapter)), document, &view));
  EXPECT_FALSE(handler->ExecuteAction(pdf_action(Object(unknown)), document, &view));
  EXPECT_EQ(FakeLog(), QStringList({"first page", "go to destination of 5"}));
}

TEST_F(HostDataTest, TheApplicationOwnsOneActionHandler) {
  CRF_ActionHandler* handler = RF_GetActionHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->app, RF_GetApp());
  // The form action and media handlers are optional and stay null until someone sets them.
  EXPECT_EQ(handler->formActionHandler, nullptr);
  EXPECT_EQ(handler->mediaHandler, nullptr);
  EXPECT_EQ(RF_GetActionHandler(), handler);
  EXPECT_EQ(RF_GetApp()->GetActionHandler(), handler);
}

// ---- document scripts ----------------------------------------------------------------------------

TEST_F(HostDataTest, DocumentScriptsRunInTreeOrderThenTheFormScript) {
  TestForm form;
  const int a = form.pdf.Add("<< /S /JavaScript /JS (one) >>");
  const int b = form.pdf.Add("<< /S /JavaScript /JS (two) >>");
  const int c = form.pdf.Add("<< /S /JavaScript /JS (three) >>");
  // The entry "bad" holds a number where an action belongs. It is skipped without an event, and
  // the entry after it still runs.
  const int tree = form.pdf.Add("<< /Names [(a) " + std::to_string(a) + " 0 R (b) " + std::to_string(b) +
                                " 0 R (bad) 5 (c) " + std::to_string(c) + " 0 R] >>");
  ASSERT_NE(Open(form, "/Names << /JavaScript " + std::to_string(tree) + " 0 R >>"), nullptr);
  // The form script comes from the reader, not from the PDF. It runs after the whole name tree,
  // under the event name "mw_form".
  reader->formScript = Wide("form()");
  FakeLog().clear();
  document->RunDocumentScripts();
  EXPECT_EQ(FakeLog(), QStringList({"doc event a", "run one", "doc event b", "run two", "doc event c", "run three",
                                    "doc event mw_form", "run form()"}));
}

TEST_F(HostDataTest, OpenAndDidSaveActions) {
  TestForm form;
  // An open action may be a bare destination array instead of an action dictionary; this one has
  // two elements, hence "destination of 2".
  ASSERT_NE(Open(form, "/OpenAction [0 /Fit]"), nullptr);
  FakeLog().clear();
  EXPECT_EQ(document->RunOpenAction(), 1);
  EXPECT_EQ(FakeLog(), QStringList({"go to destination of 2"}));
  EXPECT_EQ(document->RunDidSaveAction(), 0);  // no "AA"

  TestForm plain;
  ASSERT_NE(Open(plain), nullptr);
  FakeLog().clear();
  // Having no open action still answers 1; what makes the call answer 0 is the lack of a view, as
  // the next check shows.
  EXPECT_EQ(document->RunOpenAction(), 1);
  EXPECT_TRUE(FakeLog().isEmpty());
  document->docView = nullptr;
  EXPECT_EQ(document->RunOpenAction(), 0);

  TestForm saving;
  // Both save actions are present, so the log shows that only /DS runs after saving and /WS is
  // left alone.
  ASSERT_NE(Open(saving, "/OpenAction << /S /JavaScript /JS (opened) >> /AA << /DS << /S /JavaScript /JS (saved) >> /WS << /S /JavaScript /JS (will) >> >>"), nullptr);
  FakeLog().clear();
  EXPECT_EQ(document->RunOpenAction(), 1);
  EXPECT_EQ(document->RunDidSaveAction(), 1);
  EXPECT_EQ(FakeLog(), QStringList({"doc event ", "run opened", "doc event ", "run saved"}));
}

}  // namespace
