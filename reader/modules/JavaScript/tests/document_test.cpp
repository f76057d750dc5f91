// The Document object over real documents: information texts, paths,
// pages, the modified mark and the queue of delayed field changes.
// The writer's header first: it uses a name Qt defines as a macro.
#include "engine/pdf/pdf_creator.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/form/pdf_annot_list.h"
#include "reader/modules/JavaScript/js_annot.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A small PDF of `pages` empty pages, with an information dictionary
// holding a title, "Trapped" as a name, a custom number and a custom array
// when withInfo is set.
QByteArray MakePdf(int pages, bool withInfo, bool withAnnot = false, bool withField = false) {
  QByteArray out = "%PDF-1.7\n";
  QList<int> offsets;
  // The offset is noted before the body is appended, so it points at the object's header. The new
  // list size then serves as the object number, which makes the order of the calls below fix every
  // number.
  auto object = [&](const QByteArray& body) {
    offsets.append(out.size());
    out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // Object 1 is the catalog, 2 the page tree and pages start at 3. After them come the information
  // dictionary, the annotation and the field, so with one page and the field alone the field is 3
  // + 1 = 4. The catalog is written first and must know this number in advance.
  const int fieldNumber = 3 + pages + (withInfo ? 1 : 0) + (withAnnot ? 1 : 0);
  object("<< /Type /Catalog /Pages 2 0 R" +
         (withField ? " /AcroForm << /Fields [" + QByteArray::number(fieldNumber) + " 0 R] >>" : QByteArray()) +
         " >>");
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
  // The annotation follows the optional information dictionary: with one page and no information
  // it is object 4. This sum has to change together with the order of the object() calls.
  const int annotNumber = 3 + pages + (withInfo ? 1 : 0);
  for (int i = 0; i < pages; ++i)
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" +
           (i == 0 && withAnnot ? " /Annots [" + QByteArray::number(annotNumber) + " 0 R]" : QByteArray()) + " >>");
  // The value types differ on purpose: a string, a name, a number, an array and a boolean, so the
  // tests can see how each one reaches the script's info object.
  if (withInfo) object("<< /Title (Visit form) /Trapped /True /Custom 42 /Pages [1 2] /Flag true >>");
  if (withAnnot) object("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
  // Field and widget share one dictionary, and /P names object 3, the first page.
  if (withField) object("<< /FT /Tx /T (total) /Subtype /Widget /Rect [0 0 20 20] /P 3 0 R >>");
  // Taken before the table is appended, because startxref must give the position of the word xref
  // itself.
  const int xref = out.size();
  // The size is one more than the objects written, since entry 0 is the head of the free list.
  out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry is exactly 20 bytes, ten digits and ten more characters, because readers find
  // entries by multiplying. Offset 9, right after the header line, becomes 0000000009.
  for (int offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R";
  if (withInfo) out += " /Info " + QByteArray::number(offsets.size()) + " 0 R";
  out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// Stands in for the reader's view: it logs each requested page and then shows a page view for it,
// so a script can read back the page it has just set.
class RecordingDocView : public CRF_DocView {
 public:
  // Null until the first GoToPage, as in a view that shows no page yet.
  CRF_PageView* GetCurrentPageView() override { return current.get(); }
  void GoToPage(int page) override {
    pages.append(page);
    current = std::make_unique<CRF_PageView>(this, nullptr, page);
  }
  QList<int> pages;
  std::unique_ptr<CRF_PageView> current;
};

// The list lives as long as the process, so a test that uses it must clear it first. It is global
// because the applier is a plain function with no state of its own.
std::vector<std::pair<QString, int>>& Applied() {
  static std::vector<std::pair<QString, int>> applied;
  return applied;
}

void RecordApplied(CRF_Document*, const CJS_DelayedFieldChange& change) {
  Applied().emplace_back(CJS_ToQString(change.fieldName), change.kind);
}

class DocumentTest : public ScriptTest {
 protected:
  // Writes the PDF to disk and loads it the way a real file is loaded. EXPECT is used because
  // ASSERT cannot return from a function with a result, so a failed load is reported and the test
  // runs on.
  CRF_Document* Open(int pages, bool withInfo, bool withAnnot = false, bool withField = false) {
    // The count of documents so far goes into the name, so two calls in one test do not overwrite
    // each other's file.
    const QString file = home->Path(QStringLiteral("fixture%1.pdf").arg(documents.size()));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(MakePdf(pages, withInfo, withAnnot, withField));
    // Closing flushes the buffered bytes; without it the loader could open a short file.
    out.close();
    CRF_Document* document = NewDocument();
    EXPECT_EQ(document->LoadFromFile(CJS_ToWide(file), 0), 0);
    document->ready = 1;
    return document;
  }
  // The result comes back as text: a missing value reads "undefined" and a thrown one starts with
  // "throw:".
  QString Run(CRF_Document* document, const QString& script) { return RunConsole(RuntimeOf(document), script); }
};

TEST_F(DocumentTest, InformationTexts) {
  // With no information dictionary in the file, reading gives undefined and assigning is silently
  // ignored, not raised as an error.
  CRF_Document* bare = Open(1, false);
  EXPECT_EQ(Run(bare, "title"), "undefined");
  EXPECT_EQ(Run(bare, "(title = 'New', title)"), "undefined");
  EXPECT_EQ(Run(bare, "info"), "undefined");

  CRF_Document* document = Open(2, true);
  EXPECT_EQ(Run(document, "title"), "Visit form");
  // The dictionary exists here but has no Author entry, so the answer is an empty string and not
  // undefined as above.
  EXPECT_EQ(Run(document, "author"), "");
  // The name and the string arrive as text, while the number and the boolean keep their types. The
  // array entry is left out altogether, and join() turns the absent Author into the empty end
  // after the last bar.
  EXPECT_EQ(Run(document, "[info.Title, info.Trapped, info.Custom, typeof info.Custom, 'Pages' in info, info.Flag, "
                          "info.Author].join('|')"),
            "Visit form|True|42|number|false|true|");

  // Clearing this one bit is enough to refuse the write. It is set again below, or the title
  // assignment would throw as well.
  document->SetPermissionsQuietly(0xFFFFFFFF & ~0x8u);
  EXPECT_EQ(Run(document, "(author = 'x', 'set')"), "throw:Document.author: Permission denied.");
  document->SetPermissionsQuietly(0xFFFFFFFF);
  // Earlier events are dropped so that the last one seen below must come from the title
  // assignment.
  hostEvents.clear();
  // The doubled backslashes leave the escapes to the script engine, while the expected text is
  // built by the C++ compiler. The second character has no place in PDFDocEncoding and so forces
  // the Unicode form checked below.
  EXPECT_EQ(Run(document, "(title = 'Visite \\u00e9 \\u4e2d', title)"), "Visite \u00e9 \u4e2d");
  EXPECT_TRUE(document->IsModified());
  ASSERT_FALSE(hostEvents.empty());
  EXPECT_EQ(hostEvents.back().name, "isModifiedChanged");
  // The title outside PDFDocEncoding is stored as UTF-16BE with its mark.
  vl_bytestring stored = pdf_object_dictionary::get_string(document->GetPDFDocument()->get_info(), "Title");
  // An assertion, because the next two lines read bytes 0 and 1.
  ASSERT_GE(stored.get_length(), 2);
  // Plain char may be signed, and then 0xFE would compare as -2; the cast avoids that.
  EXPECT_EQ(static_cast<unsigned char>(stored.c_str()[0]), 0xFE);
  EXPECT_EQ(static_cast<unsigned char>(stored.c_str()[1]), 0xFF);

  // The saved file, read by outside tools.
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("pdfinfo");
  const QString saved = home->Path(QStringLiteral("saved.pdf"));
  {
    // The inner block ends the creator's life before any other program opens the file.
    pdf_creator creator(document->GetPDFDocument());
    ASSERT_GT(creator.create_to_file(saved.toUtf8().constData(), 0), 0);
  }
  QProcess check;
  check.start(QStringLiteral("qpdf"), {"--check", saved});
  // False if the tool did not start or ran over 30 seconds; the exit code means nothing in either
  // case, so the test stops here.
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
  QProcess info;
  // The encoding is asked for by name because the output is decoded as UTF-8 below.
  info.start(QStringLiteral("pdfinfo"), {"-enc", "UTF-8", saved});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QStringLiteral("Visite \u00e9 \u4e2d"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+2"))) << text.toStdString();
}

TEST_F(DocumentTest, PathsAndFileNames) {
  // The file name is the part after the last separator, and a path with no separator has none, so
  // "crf.pdf" gives an empty name. The device path drops the drive's colon, turns backslashes into
  // slashes and starts with one slash: "D:\\data\\" becomes "/D/data/" and an empty path "/".
  const struct {
    const char16_t* path;
    const char* fileName;
    const char* device;
  } rows[] = {
      {u"D:\\forms\\crf.pdf", "crf.pdf", "/D/forms/crf.pdf"},
      {u"D:\\data\\visit1.pdf", "visit1.pdf", "/D/data/visit1.pdf"},
      {u"/data/crf.pdf", "crf.pdf", "/data/crf.pdf"},
      {u"crf.pdf", "", "/crf.pdf"},
      {u"D:\\data\\", "", "/D/data/"},
      {u"", "", "/"},
  };
  for (const auto& row : rows) {
    vl_widestring path(vl_widestring_view(row.path));
    SCOPED_TRACE(CJS_ToQString(path).toStdString());
    EXPECT_EQ(CJS_ToQString(CJS_Document::FileName(path)), row.fileName);
    EXPECT_EQ(CJS_ToQString(CJS_Document::DevicePath(path)), row.device);
  }
  CRF_Document* document = NewDocument();
  // The path is set by hand and no file is loaded, so the three properties must work from the path
  // alone. The brackets in the script make the empty URL visible.
  document->path = CJS_ToWide("D:\\data\\visit1.pdf");
  EXPECT_EQ(Run(document, "path + ' ' + documentFileName + ' [' + URL + ']'"), "/D/data/visit1.pdf visit1.pdf []");
}

TEST_F(DocumentTest, PagesAndReadOnlyProperties) {
  CRF_Document* document = Open(3, true);
  EXPECT_EQ(Run(document, "numPages"), "3");
  // Without a view there is no current page: reading gives undefined and assigning does nothing,
  // without an error.
  EXPECT_EQ(Run(document, "pageNum"), "undefined");
  EXPECT_EQ(Run(document, "(pageNum = 1, 'no view')"), "no view");
  RecordingDocView view;
  document->docView = &view;
  Run(document, "pageNum = -5");
  Run(document, "pageNum = 1000");
  Run(document, "pageNum = 'abc'");
  Run(document, "pageNum = 1");
  // Page numbers count from 0 and are forced into the document's range. With 3 pages, -5 becomes
  // 0, 1000 becomes 2, text that is no number becomes 0, and 1 passes unchanged.
  EXPECT_EQ(view.pages, (QList<int>{0, 2, 0, 1}));
  EXPECT_EQ(Run(document, "pageNum"), "1");
  // The view is a local of this test while the document belongs to the fixture and lives longer,
  // so the pointer must be taken back.
  document->docView = nullptr;
  for (const char* property : {"numPages", "path", "documentFileName", "filesize", "info", "URL", "numFields", "icons"})
    EXPECT_EQ(Run(document, QStringLiteral("(%1 = 5, 'set')").arg(property)),
              QStringLiteral("throw:Document.%1: Cannot assign to readonly property.").arg(property));
  EXPECT_EQ(Run(document, "[filesize, external, typeof zoom, (zoom = 3, typeof zoom), typeof ADBE].join()"),
            "0,true,undefined,undefined,undefined");
  EXPECT_EQ(Run(document, "(print(), 'printed')"), "throw:Document.print: Operation not supported.");
  EXPECT_EQ(Run(document, "numFields"), "0");
}

TEST_F(DocumentTest, ModifiedMark) {
  CRF_Document* document = Open(1, true);
  EXPECT_EQ(Run(document, "dirty"), "false");
  Run(document, "dirty = true");
  EXPECT_TRUE(document->IsModified());
  // Setting the mark may have raised events of its own; clearing them lets the count of one below
  // speak for the assignment of false.
  hostEvents.clear();
  EXPECT_EQ(Run(document, "(dirty = false, dirty)"), "false");
  EXPECT_FALSE(document->IsModified());
  ASSERT_EQ(hostEvents.size(), 1u);
  EXPECT_EQ(hostEvents[0].name, "isModifiedChanged");
  EXPECT_TRUE(hostEvents[0].arguments.isEmpty());
}

TEST_F(DocumentTest, MethodTableOrderAndDoNothingMembers) {
  // The table's order is part of what is checked, so a new method must be entered here at the same
  // position.
  const char* const names[] = {
      "addAnnot",       "addField",     "addLink",          "addIcon",        "calculateNow",   "closeDoc",
      "createDataObject", "deletePages", "exportAsText",    "exportAsFDF",    "exportAsXFDF",   "extractPages",
      "getAnnot",       "getAnnots",    "getAnnot3D",       "getAnnots3D",    "getField",       "getIcon",
      "getLinks",       "getNthFieldName", "getOCGs",       "getPageBox",     "getPageNthWord", "getPageNthWordQuads",
      "getPageNumWords", "getPrintParams", "getURL",        "gotoNamedDest",  "importAnFDF",    "importAnXFDF",
      "importTextData", "insertPages",  "mailDoc",          "mailForm",       "print",          "removeField",
      "replacePages",   "resetForm",    "removeIcon",       "saveAs",         "submitForm",     "syncAnnotScan",
  };
  size_t count = 0;
  const CJS_MethodRow* rows = CJS_DocumentMethodTable(count);
  // Must stop the test on a mismatch, since the loop uses the table's count to index the names
  // above.
  ASSERT_EQ(count, 42u);
  for (size_t i = 0; i < count; ++i) EXPECT_STREQ(rows[i].name, names[i]);
  CRF_Document* document = NewDocument();
  // These are called with arguments that make no sense for them on a document without a file; they
  // must return undefined and not throw.
  for (const char* name : {"addAnnot", "closeDoc", "saveAs", "syncAnnotScan", "getField", "resetForm"})
    EXPECT_EQ(Run(document, QStringLiteral("%1(1, 'a')").arg(name)), "undefined") << name;
}

TEST_F(DocumentTest, DelayedFieldChanges) {
  // The applier is set for the whole process, not for one document, which is why the test's last
  // line takes it out again.
  CJS_SetDelayedChangeApplier(RecordApplied);
  Applied().clear();
  CRF_Document* document = NewDocument();
  CJS_Runtime* runtime = RuntimeOf(document);
  CJS_Document* native = nullptr;
  {
    // The scope is needed to reach the runtime's objects. The plain pointer stays usable
    // afterwards because the runtime keeps its Document object.
    CJS_RuntimeScope scope(runtime);
    native = runtime->GetDocumentObject();
  }
  ASSERT_NE(native, nullptr);
  // Returns an owning pointer, so each record passes to the queue it is added to. The kind serves
  // here as a label that tells the records apart.
  auto change = [](const char* name, int kind, int control) {
    auto record = std::make_unique<CJS_DelayedFieldChange>();
    record->fieldName = CJS_ToWide(name);
    record->kind = kind;
    record->controlIndex = control;
    return record;
  };
  Run(document, "delay = true");
  native->AddDelayedChange(change("a.x", 1, 0));
  native->AddDelayedChange(change("a.y", 2, 0));
  // Same field name but control 1, so applying the changes for control 0 must pass over it.
  native->AddDelayedChange(change("a.x", 3, 1));
  native->AddDelayedChange(change("a.x", 4, 0));
  // Matching by name and control, in order; the others stay.
  native->ApplyDelayedChanges(CJS_ToWide("a.x"), 0);
  EXPECT_EQ(Applied(), (std::vector<std::pair<QString, int>>{{"a.x", 1}, {"a.x", 4}}));
  EXPECT_EQ(native->GetDelayedChangeCount(), 2u);
  // Switching the delay on again keeps the queue (mended: it was discarded).
  Run(document, "delay = true");
  EXPECT_EQ(native->GetDelayedChangeCount(), 2u);
  Applied().clear();
  // Switching the delay off applies what is left in the order it was queued, before the script
  // reads the property back.
  EXPECT_EQ(Run(document, "(delay = false, delay)"), "false");
  EXPECT_EQ(Applied(), (std::vector<std::pair<QString, int>>{{"a.y", 2}, {"a.x", 3}}));
  EXPECT_EQ(native->GetDelayedChangeCount(), 0u);
  // Records still queued go with the document object (checked under ASan).
  native->AddDelayedChange(change("a.b", 5, 0));
  document->SetPermissionsQuietly(0);
  EXPECT_EQ(Run(document, "(delay = true, 'set')"), "throw:Document.delay: Permission denied.");
  CJS_SetDelayedChangeApplier(nullptr);
}

TEST_F(DocumentTest, AfterTheDocumentIsGone) {
  CRF_Document* document = Open(2, true);
  CJS_Runtime* runtime = RuntimeOf(document);
  // A second Document object of the same document, as event.target makes,
  // outlives the document it points at.
  QMutexLocker locker(&document->lock);
  CJS_EventContext* context = static_cast<CJS_EventContext*>(runtime->NewEventContext());
  context->SetConsoleExecEvent();
  CJS_RuntimeScope scope(runtime);
  CJS_Field* field = context->MakeFieldObject(CJS_ToWide("a.x"));
  ASSERT_NE(field, nullptr);
  // The field object carries a Document object of its own, apart from the one that is the
  // runtime's global.
  CJS_Document* other = field->GetDocumentObject();
  ASSERT_NE(other, nullptr);
  v8::Local<v8::Object> object = other->GetScriptObject();
  // Made a global property so that scripts can still reach the object after its event context is
  // released.
  runtime->PutObjectProperty(runtime->GetThisObject(), "otherDoc", object);
  runtime->ReleaseEventContext(context);
  locker.unlock();
  // Destroying the runtime's real document would take the runtime along. The second object is
  // moved to a short-lived document instead, and that one is destroyed.
  auto orphan = std::make_unique<CRF_Document>(reader.get());
  other->SetDocument(orphan.get());
  orphan.reset();
  EXPECT_EQ(Eval(runtime, "try { otherDoc.numPages } catch (e) { e }"), "Document.numPages: Object no longer exists.");
  // The base URL is kept in the script object itself and still works without a document. The other
  // two give undefined, which join() writes as nothing, hence the two commas.
  EXPECT_EQ(Eval(runtime, "otherDoc.baseURL = 'u'; [otherDoc.baseURL, otherDoc.zoom, otherDoc.saveAs()].join()"), "u,,");
}

// An Annot object over the first annotation of a loaded document; the
// saved file carries what the script wrote.
TEST_F(DocumentTest, AnnotChangesReachTheSavedFile) {
  CRF_Document* document = Open(1, false, true);
  pdf_object_dictionary* page = document->GetPDFDocument()->get_page(0);
  ASSERT_NE(page, nullptr);
  // The page's array holds a reference, 4 0 R; the element's value is the dictionary behind it.
  pdf_object* first = pdf_object_array::get_element_value(pdf_object_dictionary::get_array(page, "Annots"), 0);
  auto* dict = static_cast<pdf_object_dictionary*>(first);
  ASSERT_NE(dict, nullptr);
  // Both wrappers work on the document's own dictionary, so what the script sets ends up in the
  // saved file. They are locals, so the script object may be used only within this test body.
  pdf_annot engineAnnot(dict, nullptr);
  CRF_Annot annot(&engineAnnot, nullptr);
  CJS_Runtime* runtime = RuntimeOf(document);
  {
    CJS_RuntimeScope scope(runtime);
    v8::Local<v8::Object> object = runtime->NewBoundObject(CJS_Annot::classId, false);
    static_cast<CJS_Annot*>(runtime->GetBoundObject(object))->SetAnnot(&annot);
    runtime->PutObjectProperty(runtime->GetThisObject(), "square", object);
  }
  EXPECT_EQ(Run(document, "(square.hidden = true, square.name = 'query-7', square.type)"), "Square");
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = home->Path(QStringLiteral("annot.pdf"));
  {
    pdf_creator creator(document->GetPDFDocument());
    ASSERT_GT(creator.create_to_file(saved.toUtf8().constData(), 0), 0);
  }
  QProcess json;
  json.start(QStringLiteral("qpdf"), {"--json", saved});
  ASSERT_TRUE(json.waitForFinished(30000));
  const QString text = QString::fromUtf8(json.readAllStandardOutput());
  // The annotation had no flags entry before. Hiding sets Invisible (1), Hidden (2) and NoView
  // (32), together 35.
  EXPECT_TRUE(text.contains(QRegularExpression("\"/F\":\\s*35"))) << text.toStdString();
  // The optional "u:" lets the pattern match qpdf output with or without its mark for Unicode
  // strings.
  EXPECT_TRUE(text.contains(QRegularExpression("\"/NM\":\\s*\"u?:?query-7\""))) << text.toStdString();
}

TEST_F(DocumentTest, FieldObjectsBindToFieldsOfTheForm) {
  CRF_Document* document = Open(1, false, false, true);
  CJS_Runtime* runtime = RuntimeOf(document);
  QMutexLocker locker(&document->lock);
  auto* context = static_cast<CJS_EventContext*>(runtime->NewEventContext());
  context->SetConsoleExecEvent();
  CJS_RuntimeScope scope(runtime);
  CJS_Field* field = context->MakeFieldObject(CJS_ToWide("total"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->BindToField(field->GetDocumentObject(), CJS_ToWide("total")));
  // An unknown name makes the binding fail with a plain false, not with an error.
  EXPECT_FALSE(field->BindToField(field->GetDocumentObject(), CJS_ToWide("missing")));
  // The empty name stands for the whole form.
  EXPECT_TRUE(field->BindToField(field->GetDocumentObject(), vl_widestring()));
  EXPECT_EQ(Eval(runtime, "numFields"), "1");
  runtime->ReleaseEventContext(context);
}

TEST_F(DocumentTest, CalculateSwitchesTheFormsCalculation) {
  CRF_Document* document = Open(1, false, false, true);
  // Fetched before the script runs, so the checks below can follow the script's boolean into the
  // form's integer flag.
  CRF_InterForm* form = document->GetInterForm(1);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Run(document, "calculate"), "true");
  EXPECT_EQ(Run(document, "(calculate = false, calculate)"), "false");
  EXPECT_EQ(form->calculateEnabled, 0);
  EXPECT_EQ(Run(document, "(calculate = true, calculate)"), "true");
  EXPECT_EQ(form->calculateEnabled, 1);
}

}  // namespace
