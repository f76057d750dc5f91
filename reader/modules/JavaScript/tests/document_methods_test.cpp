// The Document object's field, form, mail, page-word, icon, annotation and
// destination methods over documents built here.
#include "engine/pdf/pdf_creator.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/pdf_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

// Takes the place of a mail client: each call is recorded and nothing is sent, so tests can
// compare what would have gone out.
class MailReader : public RF_TestReader {
 public:
  int SendMail(const QString& attachment, const QString& to, const QString& cc, const QString& bcc,
               const QString& subject, const QString& message) override {
    attachments << attachment;
    // Empty parts keep their place between the bars, in the order to, cc, bcc, subject, message. A
    // mail with nothing filled in therefore reads "||||".
    mails << QStringList{to, cc, bcc, subject, message}.join('|');
    // The file exists while the mail client has it.
    attachmentExisted << (!attachment.isEmpty() && QFileInfo::exists(attachment));
    return 1;
  }
  QStringList mails;
  QStringList attachments;
  QList<bool> attachmentExisted;
};

// Records where the view was told to go, which lets the destination tests run without a real
// window.
class RecordingView : public CRF_DocView {
 public:
  bool GoToDestination(pdf_object_array* destination) override {
    // In a PDF destination array element 0 is the page and element 1 the kind of fit, so [page
    // /XYZ 0 200 0] is recorded as "XYZ".
    destinations << QByteArray(pdf_object_array::get_string(destination, 1).c_str());
    return true;
  }
  QList<QByteArray> destinations;
};

// Writes both reset notices into one list, so a test can check their order as well as their
// number.
class ResetNotify : public IRF_FormNotify {
 public:
  void OnBeforeFormReset(CRF_InterForm*) override { steps << "before"; }
  void OnAfterFormReset(CRF_InterForm*) override { steps << "after"; }
  QStringList steps;
};


// Fields a.x and a.y (values 1 and 2, defaults 0), total, and b.
QByteArray SumFormPdf() {
  // The fields are spread over two pages, with the a branch on the first and total and b on the
  // second, so work that covers only one page shows up in the tests.
  FormFixture form(2);
  // The stored values are 2 for a.x and 3 for a.y, both with default 0. That makes the sum 5 and
  // lets a reset be told from an untouched field.
  form.Branch("a", {{0, "[10 10 50 30]", "/FT /Tx /T (x) /V (2) /DV (0) /DA (/Helv 10 Tf)"},
                    {0, "[10 40 50 60]", "/FT /Tx /T (y) /V (3) /DV (0) /DA (/Helv 10 Tf)"}});
  // This field has no stored value, so it reads as empty until its calculation script has run. The
  // backslashes keep the script's parentheses as plain characters inside the PDF string that holds
  // it.
  form.Terminal(1, "[10 10 100 30]",
                "/FT /Tx /T (total) /DA (/Helv 10 Tf) /AA << /C << /S /JavaScript /JS (event.value = "
                "Number\\(this.getField\\(\"a.x\"\\).value\\) + Number\\(this.getField\\(\"a.y\"\\).value\\)) >> >>");
  // Value and default differ on purpose: "keep" shows that a reset of other fields passed this one
  // by, "gone" that a full reset reached it.
  form.Terminal(1, "[10 40 100 60]", "/FT /Tx /T (b) /V (keep) /DV (gone) /DA (/Helv 10 Tf)");
  return form.Build();
}

// Opens PDFs built in memory, runs expressions on their runtimes and reads field values straight
// from the form, so a script's effect is checked without going through script again.
class DocumentMethodsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    auto mail = std::make_unique<MailReader>();
    // The plain pointer is taken before ownership moves to the fixture's reader; it is valid only
    // as long as that reader lives.
    mailReader = mail.get();
    reader = std::move(mail);
  }
  CRF_Document* Open(const QByteArray& bytes) {
    // The name uses the number of documents before the new one is made, so the first file of a
    // test is doc0.pdf. WordCountsAgreeWithPdftotext relies on that name.
    const QString file = home->Path(QStringLiteral("doc%1.pdf").arg(documents.size()));
    CRF_Document* document = NewDocument();
    // A failed load is reported here, but the document is returned all the same, so later checks
    // in the test may fail as a consequence.
    EXPECT_TRUE(LoadFixture(document, file, bytes));
    return document;
  }
  QString Run(CRF_Document* document, const QString& expression) { return RunConsole(RuntimeOf(document), expression); }
  QString Value(CRF_Document* document, const char* name) {
    vl_widestring text;
    // The name must belong to an existing field, as the lookup result is used directly.
    CJS_Field::FirstFieldByName(document, CJS_ToWide(name))->get_value(text, false);
    return CJS_ToQString(text);
  }
  // Runs the script under a field event of the kind; "throw:" and the text
  // when it threw.
  template <typename SetEvent>
  QString RunUnder(CRF_Document* document, SetEvent setEvent, const QString& script) {
    CJS_Runtime* runtime = RuntimeOf(document);
    // The document's lock is held from before the event context is made until the function
    // returns, reading the result included.
    QMutexLocker locker(&document->lock);
    IRF_JSContext* context = runtime->NewEventContext();
    // The caller sets the kind of event before the script runs; that choice decides whether
    // methods such as submitForm see a user gesture.
    setEvent(context);
    vl_widestring error;
    // The assignment has no var, so the outcome lands in a global that can still be read once the
    // event context is released. String() turns a call without a return value into the text
    // "undefined".
    context->RunEventScript(CJS_ToWide("try { result = String(" + script + ") } catch (e) { result = 'throw:' + e }"),
                            error);
    runtime->ReleaseEventContext(context);
    return Eval(runtime, QStringLiteral("result"));
  }
  MailReader* mailReader = nullptr;
};

// Positions count only the end fields, in the order a.x, a.y, total, b. The branch a can be found
// by name but has no position of its own, so numFields is 4 and index 4 is already past the end.
TEST_F(DocumentMethodsTest, FieldsByNameAndPosition) {
  CRF_Document* document = Open(SumFormPdf());
  const std::pair<const char*, const char*> cases[] = {
      {"typeof getField('unknown')", "undefined"},
      {"getField('').name", ""},
      {"getField('a').getArray().length", "2"},
      {"getField('a.x').value", "2"},
      {"getNthFieldName(0)", "a.x"},
      {"getNthFieldName(3)", "b"},
      {"typeof getNthFieldName(-1)", "undefined"},
      {"typeof getNthFieldName(numFields)", "undefined"},
      {"getNthFieldName()", "throw:Document.getNthFieldName: Incorrect number of parameters passed to function."},
      {"getField()", "throw:Document.getField: Incorrect number of parameters passed to function."},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Run(document, expression), expected) << expression;
  EXPECT_EQ(Run(document, "numFields"), "4");
}

TEST_F(DocumentMethodsTest, CalculateNowRunsTheCalculationScripts) {
  CRF_Document* document = Open(SumFormPdf());
  // The host's script library, whose result object the calculation frame reads.
  ASSERT_EQ(Eval(RuntimeOf(document), "var VIDODI = { result: null, __reset: function() { this.result = {}; } }; 0"),
            "0");
  // With calculate switched off, even an explicit calculateNow must leave total empty. The same
  // call after switching it on gives 2 + 3 = 5, so the setting alone makes the difference.
  Run(document, "calculate = false");
  Run(document, "calculateNow()");
  EXPECT_EQ(Value(document, "total"), "");
  Run(document, "calculate = true");
  Run(document, "calculateNow()");
  EXPECT_EQ(Value(document, "total"), "5");
  // Three permission bits are cleared together, so this shows the refusal when none of them is
  // granted, not which one alone would be enough.
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~(0x8u | 0x20u | 0x100u));
  EXPECT_EQ(Run(document, "calculateNow()"), "throw:Document.calculateNow: Permission denied.");
}

TEST_F(DocumentMethodsTest, ResetFormResetsNamedFieldsOnceBetweenTheNotices) {
  CRF_Document* document = Open(SumFormPdf());
  ResetNotify notify;
  // The form holds a pointer to a local object, so it has to be taken off again before the test
  // ends.
  document->GetInterForm(1)->formNotify = &notify;
  // Both marks are cleared so that a later IsModified can only come from the resets below.
  document->modified = 0;
  document->needSave = 0;
  // A name that matches nothing changes nothing, the mark included.
  Run(document, "resetForm(['nothing'])");
  // No notice goes out either, which means the names are matched before the reset is announced.
  EXPECT_TRUE(notify.steps.isEmpty());
  EXPECT_FALSE(document->IsModified());

  // Entries from before this point are dropped, so the commits counted below come from this one
  // reset.
  document->GetInterForm(1)->eventLog.clear();
  // The name a stands for a branch and is given twice. It must spread to a.x and a.y, and the
  // repetition must not reset them a second time.
  Run(document, "resetForm(['a', 'a'])");
  EXPECT_EQ(notify.steps, (QStringList{"before", "after"}));
  EXPECT_EQ(Value(document, "a.x"), "0");
  EXPECT_EQ(Value(document, "a.y"), "0");
  EXPECT_EQ(Value(document, "b"), "keep");
  EXPECT_TRUE(document->IsModified());
  // In form order, each field once: one committed change per field.
  QStringList commits;
  // Other events are logged as well; only the commits of fields below a are kept for the
  // comparison.
  for (const QString& entry : document->GetInterForm(1)->eventLog)
    if (entry.startsWith("OnKeyStrokeCommit a.")) commits << entry;
  EXPECT_EQ(commits, (QStringList{"OnKeyStrokeCommit a.x", "OnKeyStrokeCommit a.y"}));

  notify.steps.clear();
  // Without arguments the reset takes in the whole form, so b now changes from "keep" to its
  // default "gone".
  Run(document, "resetForm()");
  EXPECT_EQ(notify.steps, (QStringList{"before", "after"}));
  EXPECT_EQ(Value(document, "b"), "gone");
  // The document outlives this function, so the pointer to the local notify object must not stay
  // behind in the form.
  document->GetInterForm(1)->formNotify = nullptr;
}

TEST_F(DocumentMethodsTest, RemoveFieldTakesWidgetsOffTheirPages) {
  CRF_Document* document = Open(SumFormPdf());
  EXPECT_EQ(Run(document, "removeField()"),
            "throw:Document.removeField: Incorrect number of parameters passed to function.");
  // An empty name takes in the whole form, as the check below for empty annotation lists on both
  // pages shows.
  Run(document, "removeField('')");
  EXPECT_TRUE(document->IsModified());
  const QString saved = home->Path("removed.pdf");
  // The check reads a saved copy with a separate tool, so it covers what is written to the file
  // and not just the state in memory.
  ASSERT_EQ(document->SaveCopyAs(CJS_ToWide(saved)), 1);
  if (vl_test::oracle_present("qpdf")) {
    // Starting from -1 keeps a run that never sets an exit code from passing as success.
    int code = -1;
    RunTool("qpdf", {"--check", saved}, &code);
    EXPECT_EQ(code, 0);
    const QJsonObject json = QJsonDocument::fromJson(RunTool("qpdf", {"--json", saved})).object();
    const QJsonArray pages = json.value("pages").toArray();
    ASSERT_EQ(pages.size(), 2);
    for (const QJsonValue& page : pages) EXPECT_TRUE(page.toObject().value("annotations").toArray().isEmpty());
    // The field dictionaries stay: the catalog's form still lists a, total and b.
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    // A reference appears in this JSON as a string and is looked up in the map, while a value
    // written in place is returned as it is. The form or its field list may be stored either way.
    auto resolve = [&](const QJsonValue& value) {
      return value.isString() ? objects.value("obj:" + value.toString()).toObject().value("value") : value;
    };
    const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
    const QJsonObject catalog = resolve(trailer.value("/Root")).toObject();
    const QJsonObject acroForm = resolve(catalog.value("/AcroForm")).toObject();
    // Only top-level entries count: a.x and a.y hang below a, so the four end fields make three
    // entries.
    EXPECT_EQ(resolve(acroForm.value("/Fields")).toArray().size(), 3);
  }
}

// The same call is made under different events, so only the kind of event decides. Calculation and
// validation can run without the user doing anything and are refused; releasing the mouse button
// on a field counts as a gesture.
TEST_F(DocumentMethodsTest, SubmitFormNeedsAUserGesture) {
  CRF_Document* document = Open(SumFormPdf());
  pdf_formfield* total = CJS_Field::FirstFieldByName(document, CJS_ToWide("total"));
  vl_widestring value;
  bool rc = true;
  EXPECT_EQ(RunUnder(document, [&](IRF_JSContext* c) { c->SetFieldCalculateEvent(nullptr, total, value, rc); },
                     "submitForm('http://127.0.0.1/')"),
            "throw:Document.submitForm: User gesture required.");
  vl_widestring change, changeEx;
  EXPECT_EQ(RunUnder(document,
                     [&](IRF_JSContext* c) {
                       c->SetFieldValidateEvent(change, changeEx, false, false, false, total, value, rc);
                     },
                     "submitForm('http://127.0.0.1/')"),
            "throw:Document.submitForm: User gesture required.");
  // "undefined" is the normal outcome here: the call returned without throwing.
  EXPECT_EQ(RunUnder(document, [&](IRF_JSContext* c) { c->SetFieldMouseUpEvent(false, false, total, value); },
                     "submitForm('http://127.0.0.1/')"),
            "undefined");
  // The gesture is present this time, so the error that comes back is the one about the missing
  // argument.
  EXPECT_EQ(RunUnder(document, [&](IRF_JSContext* c) { c->SetFieldMouseUpEvent(false, false, total, value); },
                     "submitForm()"),
            "throw:Document.submitForm: Incorrect number of parameters passed to function.");
  // Without any event context: refused, nothing dereferenced.
  EXPECT_EQ(Eval(RuntimeOf(document), "try { submitForm('http://127.0.0.1/') } catch (e) { e }"),
            "Document.submitForm: User gesture required.");
}

TEST_F(DocumentMethodsTest, MailAlwaysShowsTheWindow) {
  CRF_Document* document = Open(SumFormPdf());
  Run(document, "mailDoc()");
  // Turning the window off in the arguments does not hold the mail back: it reaches SendMail like
  // the first one, and that call has no parameter for hiding the window.
  Run(document, "mailDoc({bUI: false, cTo: 'site@example.org', cSubject: 'Visit'})");
  // The second entry holds only an address and a subject: cc and bcc are empty between the bars,
  // and the message is empty after the last one.
  EXPECT_EQ(mailReader->mails, (QStringList{"||||", "site@example.org|||Visit|"}));
  EXPECT_EQ(mailReader->attachments, (QStringList{"", ""}));

  // Without the extraction bit: refused, and no file was made.
  const QString privateFolder = RF_GetPrivateTempDir();
  ASSERT_FALSE(privateFolder.isEmpty());
  // The folder is listed afresh on each call, so the list from before and the one from after the
  // refused call can be compared.
  auto fdfFiles = [&] { return QDir(privateFolder).entryList({"*.FDF"}, QDir::Files); };
  const QStringList before = fdfFiles();
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~0x200u);
  EXPECT_EQ(Run(document, "mailForm(false, 'to@example.org')"), "throw:Document.mailForm: Permission denied.");
  EXPECT_EQ(fdfFiles(), before);
  // The two mails from the start of the test are still the only ones, so the refused call never
  // reached the reader.
  EXPECT_EQ(mailReader->mails.size(), 2);
}

TEST_F(DocumentMethodsTest, MailedFormDataStaysPrivateAndGoesWithTheDocument) {
  CRF_Document* document = Open(SumFormPdf());
  Run(document, "mailForm(false, 'to@example.org')");
  ASSERT_EQ(mailReader->attachments.size(), 1);
  // The path is copied out now because the file is to be looked for again after the document is
  // gone.
  const QString path = mailReader->attachments.first();
  // This was noted while SendMail was running, the moment at which a mail client would need the
  // file.
  EXPECT_TRUE(mailReader->attachmentExisted.first());
  EXPECT_TRUE(path.endsWith(".FDF"));
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(RF_GetPrivateTempDir()).absoluteFilePath());
  // The mask covers read, write and execute for the group and for others, so the folder must be
  // open to its owner alone.
  EXPECT_EQ(QFileInfo(RF_GetPrivateTempDir()).permissions() & 0x0077, 0);
  EXPECT_EQ(mailReader->mails.first(), "to@example.org||||");
  // Destroying the document must delete the mailed file too. The document pointer may not be used
  // after this line.
  documents.clear();
  EXPECT_FALSE(QFileInfo::exists(path));
}

// One Helvetica page "ab cd" / "ef", one page of CJK characters through a
// Type0 font with a ToUnicode map, and a page with a sentence.
QByteArray WordsPdf() {
  PdfObjects pdf;
  // The catalog and the page tree get their numbers first because the pages must name their parent
  // before the list of pages is known. Set fills in both at the end.
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int helv = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // This map is what turns the codes of the second font into text: 1 to 3 become three CJK
  // characters and 4 becomes the letter a.
  const int toUnicode = pdf.AddStream(
      "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
          "4 beginbfchar <0001> <4E2D> <0002> <6587> <0003> <5B57> <0004> <0061> endbfchar\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end");
  const int descriptor = pdf.Add(
      "<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
      "/Descent -200 /CapHeight 700 /StemV 80 >>");
  const int cid = pdf.Add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor " + QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity >>");
  // Identity-H reads the string two bytes at a time, so <000100020003> is the three codes 1, 2 and
  // 3.
  const int type0 = pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H /DescendantFonts [" +
                            QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
  const QByteArray resources = "<< /Font << /F1 " + QByteArray::number(helv) + " 0 R /F2 " +
                               QByteArray::number(type0) + " 0 R >> >>";
  // The first two pages have two text blocks, at heights 150 and 120, so they form separate lines.
  // No space stands between "cd" and "ef"; the change of line alone has to end the word.
  const QList<QByteArray> contents = {
      "BT /F1 12 Tf 10 150 Td (ab cd) Tj ET BT /F1 12 Tf 10 120 Td (ef) Tj ET",
      "BT /F2 12 Tf 10 150 Td <000100020003> Tj ET BT /F2 12 Tf 10 120 Td <00010004> Tj ET",
      "BT /F1 12 Tf 10 150 Td (Patient visit date and time) Tj ET",
  };
  QByteArray kids;
  for (const QByteArray& content : contents) {
    const int stream = pdf.AddStream("", content);
    kids += QByteArray::number(pdf.Add("<< /Type /Page /Parent " + QByteArray::number(pages) +
                                       " 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents " +
                                       QByteArray::number(stream) + " 0 R >>")) +
            " 0 R ";
  }
  pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
  return pdf.Build(catalog);
}

// Each CJK character counts as a word of its own, so the second page has 3 + 2 = 5 words. A word
// index past the end gives an empty string, while a page outside the document gives undefined.
// Unless false is passed, the space after a word is cut off.
TEST_F(DocumentMethodsTest, PageWords) {
  CRF_Document* document = Open(WordsPdf());
  const std::pair<const char*, const char*> cases[] = {
      {"getPageNthWord(0, 0)", "ab"},
      {"JSON.stringify(getPageNthWord(0, 0, false))", "\"ab \""},
      {"getPageNthWord(0, 1)", "cd"},
      {"getPageNthWord(0, 2)", "ef"},
      {"JSON.stringify(getPageNthWord(0, 3))", "\"\""},
      {"getPageNumWords(0)", "3"},
      {"getPageNumWords()", "3"},
      {"getPageNumWords(1)", "5"},
      {"[0, 1, 2, 3, 4].map(function(i) { return getPageNthWord(1, i); }).join('|')",
       "\u4e2d|\u6587|\u5b57|\u4e2d|a"},
      {"getPageNumWords(2)", "5"},
      {"getPageNthWord(2, 4)", "time"},
      {"typeof getPageNthWord(3, 0)", "undefined"},
      {"typeof getPageNumWords(3)", "undefined"},
      {"typeof getPageNumWords(-1)", "undefined"},
      {"getPageNthWordQuads(0, 0)", "throw:Document.getPageNthWordQuads: Operation not supported."},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(Run(document, expression), QString::fromUtf8(expected)) << expression;
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~0x200u);
  // With permission the same call answers that it is not supported, so the permission check comes
  // first.
  EXPECT_EQ(Run(document, "getPageNthWordQuads(0, 0)"), "throw:Document.getPageNthWordQuads: Permission denied.");
  EXPECT_EQ(Run(document, "getPageNthWord(0, 0)"), "throw:Document.getPageNthWord: Permission denied.");
}

TEST_F(DocumentMethodsTest, WordCountsAgreeWithPdftotext) {
  const QByteArray bytes = WordsPdf();
  CRF_Document* document = Open(bytes);
  // Without the tool there is nothing to compare with, so the test ends early and still passes.
  if (!vl_test::oracle_present("pdftotext")) return;
  const QString file = home->Path("doc0.pdf");
  // The CJK page is left out: splitting at white space would take a run of such characters as one
  // word, while getPageNumWords counts them one by one.
  for (int page : {0, 2}) {
    // The tool numbers pages from 1 and the script method from 0, hence the added one.
    const QString text = QString::fromUtf8(RunTool(
        "pdftotext", {"-raw", "-f", QString::number(page + 1), "-l", QString::number(page + 1), file, "-"}));
    const int words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).size();
    EXPECT_EQ(Run(document, QStringLiteral("getPageNumWords(%1)").arg(page)), QString::number(words)) << page;
  }
}

TEST_F(DocumentMethodsTest, NamedDestinationsMoveTheView) {
  FormFixture form(2);
  form.Terminal(0, "[0 0 10 10]", "/FT /Tx /T (f)");
  // One name sits in the name tree and the other in the catalog's older /Dests dictionary, so both
  // places have to be searched. The different fit kinds tell the two apart in the view's record.
  form.catalogEntries = "/Names << /Dests << /Names [(tree) [3 0 R /XYZ 0 200 0]] >> >> /Dests << /old [4 0 R /Fit] >>";
  CRF_Document* document = Open(form.Build());
  RecordingView view;
  // The view is a local object, so the document must let go of it before the test ends.
  document->docView = &view;
  Run(document, "gotoNamedDest('tree')");
  Run(document, "gotoNamedDest('old')");
  EXPECT_EQ(Run(document, "gotoNamedDest('unknown')"), "undefined");
  // Two entries after three calls: the unknown name did not move the view and raised no error.
  EXPECT_EQ(view.destinations, (QList<QByteArray>{"XYZ", "Fit"}));
  EXPECT_EQ(Run(document, "gotoNamedDest()"),
            "throw:Document.gotoNamedDest: Incorrect number of parameters passed to function.");
  document->docView = nullptr;
}

TEST_F(DocumentMethodsTest, IconsAndAnnotations) {
  CRF_Document* document = Open(SumFormPdf());
  // Both a plain object and a Field object are refused as icons, so being an object, or even one
  // of the host's own, is not enough.
  const std::pair<const char*, const char*> cases[] = {
      {"typeof icons", "undefined"},
      {"addIcon('x', {})", "throw:Document.addIcon: Incorrect parameter type."},
      {"addIcon('x')", "throw:Document.addIcon: Incorrect number of parameters passed to function."},
      {"addIcon('x', getField('total'))", "throw:Document.addIcon: Incorrect parameter type."},
      {"getAnnot(0)", "throw:Document.getAnnot: Incorrect number of parameters passed to function."},
      {"typeof getAnnot(0, 'n')", "undefined"},
      {"typeof getAnnots()", "undefined"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Run(document, expression), expected) << expression;

  // An Icon object from a button's icon reader, added twice under one name.
  FormFixture form(1);
  form.Terminal(0, "[0 0 20 20]", "/FT /Btn /Ff 65536 /T (pb)");
  CRF_Document* buttons = Open(form.Build());
  // The comma expression keeps the icon in a global, adds it twice and ends in a fixed text, so
  // "added" is returned only if none of the steps threw.
  EXPECT_EQ(Run(buttons, "(icon = getField('pb').buttonGetIcon(), addIcon('x', icon), addIcon('x', icon), 'added')"),
            "added");
  EXPECT_EQ(Run(buttons, "getIcon('x').name"), "x");
  // Each call makes a new script object, so scripts can't compare icons by identity.
  EXPECT_EQ(Run(buttons, "getIcon('x') === getIcon('x')"), "false");
  EXPECT_EQ(Run(buttons, "typeof getIcon('y')"), "undefined");
  // Adding under a name already taken appends a second entry and replaces nothing.
  EXPECT_EQ(Run(buttons, "icons.map(function(i) { return i.name; }).join()"), "x,x");

  // A Document object that outlived its document.
  CJS_Runtime* runtime = RuntimeOf(buttons);
  // The second document exists only to be destroyed: a script object is pointed at it, and the
  // runtime it is used from belongs to the buttons document and stays alive.
  auto orphan = std::make_unique<CRF_Document>(reader.get());
  WithFieldObject(buttons, runtime, "pb", [&](CJS_Field* field) {
    ASSERT_NE(field, nullptr);
    CJS_Document* other = field->GetDocumentObject();
    // Stored as a property of the global object, the Document object can be reached as otherDoc by
    // the scripts below.
    runtime->PutObjectProperty(runtime->GetThisObject(), "otherDoc", other->GetScriptObject());
    other->SetDocument(orphan.get());
  });
  // The document has to go before the calls are made; both methods must then report the missing
  // object by throwing and not reach into freed memory.
  orphan.reset();
  EXPECT_EQ(Eval(runtime, "try { otherDoc.getAnnot(0, 'n') } catch (e) { e }"),
            "Document.getAnnot: Object no longer exists.");
  EXPECT_EQ(Eval(runtime, "try { otherDoc.getAnnots() } catch (e) { e }"),
            "Document.getAnnots: Object no longer exists.");
}

}  // namespace
