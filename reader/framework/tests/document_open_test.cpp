// Opening and closing documents, signed revisions, working copies and the
// permission queries.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include "doc_test_support.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Each test starts with a fresh reader whose event handler writes opening, closing and permission
// notices to FakeLog. Documents a test leaves open are closed with the reader.
class DocumentOpenTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
    reader->docEventHandlers.append(new RecordingDocHandler);
    // Drops whatever the setup itself logged, so a test sees only its own notices.
    FakeLog().clear();
  }
  void TearDown() override {
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // A failed write is reported but does not stop the test, since ASSERT macros cannot be used in a
  // function that returns a value.
  QString Write(const QString& name, const std::string& bytes) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  // A two-page form with one text field and one signature field whose value
  // has the given byte range.
  std::string SignedForm(const std::string& byteRange) {
    TestForm form(2);
    form.AddField(0, "name", "/FT /Tx /V (Ann)");
    // The value object is added before the field so that its number is known when the field refers
    // to it. The byte range is pasted in unchanged, which lets tests pass malformed ones.
    const int value = form.pdf.Add("<< /Type /Sig /ByteRange " + byteRange + " /Contents <00> >>");
    form.AddField(1, "sig", "/FT /Sig /V " + std::to_string(value) + " 0 R");
    return form.Build();
  }
  std::unique_ptr<RecordingReader> reader;
};

// The signature entry the signature module would hand over.
struct FakeSignatureEntry : IRF_SignatureEntry {
  explicit FakeSignatureEntry(pdf_object_dictionary* dict, int status = 0) : field(dict), code(status) {}
  pdf_object_dictionary* GetFieldDict() override { return field; }
  bool IsVerified() override { return true; }
  int GetVerifyStatus() override { return code; }
  // Borrowed from the document that holds the field, so an entry must not be used after that
  // document has closed.
  pdf_object_dictionary* field;
  int code;
};

// Looks a field up by its full name and gives null both when there is no form and when no field
// matches; tests check the result before they rely on it.
pdf_object_dictionary* FieldDict(CRF_Document* document, const char* name) {
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  for (int32_t i = 0; form && i < form->count_fields(); ++i)
    if (form->get_field(i)->get_full_name().equals_ascii(name)) return form->get_field(i)->get_field_dict();
  return nullptr;
}

// An empty path is turned away before any notice, unlike a missing file, which is still announced
// with "will open".
TEST_F(DocumentOpenTest, AnEmptyPathOpensNothingAndTellsNobody) {
  EXPECT_EQ(reader->OpenDocument(vl_widestring(), 0), nullptr);
  EXPECT_TRUE(reader->documents.isEmpty());
  EXPECT_TRUE(FakeLog().isEmpty());
}

TEST_F(DocumentOpenTest, ADamagedFileLeavesNoDocumentAndNoOpenedNotice) {
  // One file without any PDF header and one that breaks off inside its first object, so both early
  // and late parse failures are covered.
  for (const std::string& bytes : {std::string("not a pdf at all"), std::string("%PDF-1.7\n1 0 obj\n<<")}) {
    FakeLog().clear();
    const QString path = Write(QStringLiteral("bad.pdf"), bytes);
    EXPECT_EQ(reader->OpenDocument(Wide(path), 0), nullptr);
    EXPECT_TRUE(reader->documents.isEmpty());
    // A failed load ends after "will open": neither "opened" nor a closing notice follows, and the
    // list stays empty.
    EXPECT_EQ(FakeLog(), QStringList({"will open"}));
  }
  FakeLog().clear();
  EXPECT_EQ(reader->OpenDocument(Wide(Path(QStringLiteral("missing.pdf"))), 0), nullptr);
  EXPECT_EQ(FakeLog(), QStringList({"will open"}));
}

// Checks what a successful open must leave behind for later code: handlers by type, permission
// bits and one annotation list slot per page.
TEST_F(DocumentOpenTest, OpeningAddsHandlersPermissionsAndPageSlots) {
  TestForm form(3);
  form.AddField(0, "a", "/FT /Tx");
  const QString path = Write(QStringLiteral("form.pdf"), form.Build());
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(FakeLog(), QStringList({"will open", "opened"}));
  EXPECT_EQ(reader->documents, QList<CRF_Document*>({document}));
  // The keys come out sorted, so this compares which handlers are there and not the order they
  // were added in.
  EXPECT_EQ(document->annotHandlers.keys(), QList<QByteArray>({"Link", "Signature", "Widget"}));
  EXPECT_EQ(document->annotHandlers.value("Widget"), static_cast<IRF_AnnotHandler*>(document->GetWidgetHandler()));
  EXPECT_EQ(document->toolHandlers.keys(), QList<QByteArray>({"tool_select"}));
  // An unencrypted file has every permission bit set.
  EXPECT_EQ(document->GetPermissions(), 0xFFFFFFFFu);
  EXPECT_EQ(document->GetPageCount(), 3);
  EXPECT_TRUE(document->path.equal(Wide(path)));
  EXPECT_NE(document->GetPageAnnotList(2), nullptr);
  // Three pages have the indexes 0 to 2. The first index past the end and a negative one both give
  // null.
  EXPECT_EQ(document->GetPageAnnotList(3), nullptr);
  EXPECT_EQ(document->GetPageAnnotList(-1), nullptr);
  // The second request must return the same list, since annotation pointers taken from it have to
  // stay good.
  EXPECT_EQ(document->GetPageAnnotList(0), document->GetPageAnnotList(0));
}

TEST_F(DocumentOpenTest, EncryptedFilesCarryTheHandlersBitsAndAnswerNoPermission) {
  VL_REQUIRE_TOOL("qpdf");
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  const QString plain = Write(QStringLiteral("plain.pdf"), form.Build());
  const QString locked = Path(QStringLiteral("locked.pdf"));
  // No printing and no modifying, empty user password.
  ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {"--encrypt", "", "owner", "128", "--use-aes=y", "--print=none",
                                                     "--modify=none", "--", plain, locked}),
            0);
  CRF_Document* document = reader->OpenDocument(Wide(locked), 0);
  ASSERT_NE(document, nullptr);
  // The bits come straight from the file's encryption as the parser reads it.
  EXPECT_EQ(document->GetPermissions(), document->GetParser()->get_permissions());
  EXPECT_NE(document->GetPermissions(), 0xFFFFFFFFu);
  document->ready = 1;
  // Raises the bits to the full set on purpose. The queries below still answer 0, so an encrypted
  // file is refused for itself and not for its missing bits.
  document->SetPermissionsQuietly(0xFFFFFFFFu);
  EXPECT_EQ(document->IsChangeAllowed(), 0);
  EXPECT_EQ(document->IsCommentingAllowed(), 0);
  EXPECT_EQ(document->IsCertifyingAllowed(), 0);
}

TEST_F(DocumentOpenTest, ClosingMovesTheCurrentIndex) {
  TestForm form;
  const QString path = Write(QStringLiteral("one.pdf"), form.Build());
  struct Case {
    int current;
    int closed;
    int count;
    int expected;
  };
  // Closing the current of three makes document 0 current; closing one
  // before the current shifts it down; after the current, it stays; closing
  // the last leaves -1.
  for (const Case& c : {Case{1, 1, 3, 0}, Case{2, 0, 3, 1}, Case{0, 2, 3, 0}, Case{0, 0, 1, -1}}) {
    // The same file is opened several times; each open gives a document of its own.
    for (int i = 0; i < c.count; ++i) ASSERT_NE(reader->OpenDocument(Wide(path), 0), nullptr);
    reader->currentDocument = c.current;
    // Kept before the close, because the index means another document afterwards. Below, the
    // pointer is only compared and not followed.
    CRF_Document* closed = reader->documents.at(c.closed);
    reader->CloseDocument(closed);
    EXPECT_EQ(reader->documents.size(), c.count - 1);
    EXPECT_FALSE(reader->documents.contains(closed));
    // For {2, 0, 3, 1}: the current document was at 2, the one at 0 went, so the same document is
    // now at 1.
    EXPECT_EQ(reader->currentDocument, c.expected) << c.current << " " << c.closed;
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  }
  // Ordinary closing leaves the file on disk, however often it was opened and closed.
  EXPECT_TRUE(QFile::exists(path));
}

TEST_F(DocumentOpenTest, ADocumentOutsideTheListIsClosedButNotDeleted) {
  TestForm form;
  const QString path = Write(QStringLiteral("one.pdf"), form.Build());
  // Built directly and not through OpenDocument, so it is missing from reader->documents and the
  // reader does not own it.
  auto* document = new CRF_Document(reader.get());
  ASSERT_EQ(document->LoadFromFile(Wide(path), 0), 0);
  // Turns null when the document is destroyed, which makes it possible to ask whether it is alive
  // without touching freed memory.
  vlcore::ObservedPtr<CRF_Document> watch(document);
  FakeLog().clear();
  reader->CloseDocument(document);
  // The closing notices are sent all the same, so listeners can let go of the document.
  EXPECT_EQ(FakeLog(), QStringList({"will close", "closed"}));
  ASSERT_TRUE(watch);  // still alive
  EXPECT_FALSE(document->IsLoaded());
  // The caller made this document, so the caller has to delete it.
  delete document;
  EXPECT_FALSE(watch);
}

TEST_F(DocumentOpenTest, OnlyATemporaryCopyLosesItsFile) {
  TestForm form;
  const QString copy = Write(QStringLiteral("copy.pdf"), form.Build());
  const QString kept = Write(QStringLiteral("kept.pdf"), form.Build());
  // The second argument marks the file as a temporary copy, which closing removes from disk.
  CRF_Document* temporary = reader->OpenDocument(Wide(copy), 1);
  CRF_Document* ordinary = reader->OpenDocument(Wide(kept), 0);
  ASSERT_TRUE(temporary && ordinary);
  reader->CloseDocument(ordinary);
  reader->CloseDocument(temporary);
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(DocumentOpenTest, ASignedRevisionCoversItsByteRangeClampedToTheFile) {
  // The revision ends at ByteRange[2] + ByteRange[3]; the fixture's file is
  // a few hundred bytes long, so 100000 runs past its end.
  const QString path = Write(QStringLiteral("signed.pdf"), SignedForm("[0 10 20 100000]"));
  CRF_Document* source = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(source, nullptr);
  // The entry lives on the stack while the revision keeps its address, so it has to outlast the
  // revision.
  FakeSignatureEntry entry(FieldDict(source, "sig"));
  ASSERT_NE(entry.field, nullptr);
  FakeLog().clear();
  CRF_Document* revision = reader->OpenSignedVersion(source, &entry);
  ASSERT_NE(revision, nullptr);
  // The range asks for 20 + 100000 = 100020 bytes, more than the file has, so the length is cut to
  // the file size.
  EXPECT_EQ(revision->GetParser()->get_file_length(), QFile(path).size());
  EXPECT_EQ(revision->sourceDocument, source);
  EXPECT_EQ(revision->signature, &entry);
  // A revision is read out of its source's file and has no path of its own; sourceDocument is its
  // link to where it came from.
  EXPECT_TRUE(revision->path.is_empty());
  EXPECT_EQ(revision->GetPageCount(), 2);
  // The cleared bits add up to 0x528, which leaves 0xFFFFFAD7. In the PDF standard they stand for
  // changing contents, annotating, filling in fields and assembling pages.
  EXPECT_EQ(revision->GetPermissions(), ~(0x008u | 0x020u | 0x100u | 0x400u));
  // The bits are narrowed after the document has opened, and this route announces it, hence the
  // third notice.
  EXPECT_EQ(FakeLog(), QStringList({"will open", "opened", "permissions changed"}));
  EXPECT_EQ(reader->documents.size(), 2);
  // Closing the source closes the revision that reads its file.
  reader->CloseDocument(source);
  // The revision is still read after its source has closed, so that close has to unload the
  // revision without deleting the object.
  EXPECT_FALSE(revision->IsLoaded());
  EXPECT_EQ(revision->sourceDocument, nullptr);
  // So does the reader's teardown, source first.
  CRF_Document* again = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(again, nullptr);
  FakeSignatureEntry second(FieldDict(again, "sig"));
  ASSERT_NE(reader->OpenSignedVersion(again, &second), nullptr);
  // Resets the reader early, while the entry the second revision points to is still in scope.
  // TearDown then finds an empty pointer and does nothing with it.
  reader.reset();
}

TEST_F(DocumentOpenTest, ByteRangesNoRevisionCanHaveGiveNull) {
  // Too few numbers, a negative offset or length, a sum past the 32-bit limit, numbers beyond any
  // integer, an empty array and no array at all. [0 10 -5 100] adds up to 95, so the parts must be
  // checked and not just the sum.
  for (const char* range : {"[0 10]", "[0 10 -5 100]", "[0 10 20 -1]", "[0 10 2147483647 2147483647]",
                            "[0 10 1e30 1e30]", "[]", "(not an array)"}) {
    const QString path = Write(QStringLiteral("signed.pdf"), SignedForm(range));
    CRF_Document* source = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(source, nullptr);
    FakeSignatureEntry entry(FieldDict(source, "sig"));
    EXPECT_EQ(reader->OpenSignedVersion(source, &entry), nullptr) << range;
    // A refused range must not leave a half-made document in the list.
    EXPECT_EQ(reader->documents.size(), 1) << range;
    reader->CloseDocument(source);
  }
  FakeSignatureEntry none(nullptr);
  // A null source is refused too, whatever the entry holds.
  EXPECT_EQ(reader->OpenSignedVersion(nullptr, &none), nullptr);
}

TEST_F(DocumentOpenTest, AWorkingCopyIsWrittenToMemoryAndKeepsTheSourcesLimits) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx /V (one)");
  const std::string bytes = form.Build();
  const QString path = Write(QStringLiteral("form.pdf"), bytes);
  CRF_Document* source = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(source, nullptr);
  // Clears one bit so that the copy's limits can be told from the full set a fresh document starts
  // with.
  source->SetPermissionsQuietly(~0x20u);
  FakeLog().clear();
  CRF_Document* copy = reader->OpenWorkingCopy(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPermissions(), ~0x20u);
  // Unlike a signed revision, the copy takes over its bits without a "permissions changed" notice.
  EXPECT_EQ(FakeLog(), QStringList({"will open", "opened"}));
  EXPECT_EQ(copy->sourceDocument, source);
  // The source has a classic cross-reference table, so the copy must have one too.
  EXPECT_FALSE(copy->GetParser()->is_xref_stream());
  ASSERT_NE(FieldDict(copy, "a"), nullptr);
  // A signed source is appended to: the copy starts with the source's bytes.
  source->isSigned = 1;
  CRF_Document* appended = reader->OpenWorkingCopy(source);
  ASSERT_NE(appended, nullptr);
  // Appending can only make the file longer; a rewritten copy could have any length.
  EXPECT_GE(appended->GetParser()->get_file_length(), static_cast<int32_t>(bytes.size()));
  std::string prefix(bytes.size(), '\0');
  ASSERT_TRUE(appended->GetParser()->get_file_reader()->read_block(0, prefix.data(), static_cast<int32_t>(prefix.size())));
  // A signature covers exact bytes, so the old part must be the same byte for byte, not merely
  // equal in meaning.
  EXPECT_EQ(prefix, bytes);
  EXPECT_EQ(reader->OpenWorkingCopy(nullptr), nullptr);
}

// ---- permission queries ------------------------------------------------------

struct FakeSignatureModule : IRF_Module, IRF_SignatureStatus, IRF_DocEventHandler {
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  // Tells "no list yet", which is null, from "a list without entries". The certifying query has a
  // list built only in the first case.
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document* document) override {
    return lists.contains(document) ? &lists[document] : nullptr;
  }
  bool IsBuildingSignatureList(CRF_Document* document) override { return building == document; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return this; }
  // Stands in for building the list. It counts its calls, and with buildOnOpen false it stores
  // nothing, so the document still has no list afterwards.
  void OnDocOpened(CRF_Document* document) override {
    ++built;
    if (buildOnOpen) lists[document] = {&entry};
  }
  QMap<CRF_Document*, QList<IRF_SignatureEntry*>> lists;
  CRF_Document* building = nullptr;
  bool buildOnOpen = false;
  int built = 0;
  // Has no field dictionary, yet in a list it still counts as a signature that blocks certifying.
  FakeSignatureEntry entry{nullptr};
};

// Changing and commenting are asked together, since the same bits and the same DocMDP level feed
// both.
TEST_F(DocumentOpenTest, PermissionQueriesFollowGatesBitsAndDocMDP) {
  struct Case {
    const char* perms;  // catalog entries
    uint32_t bits;
    int change, comment;
  };
  // Level 1 forbids both, level 2 allows changes but no comments, level 3 allows both, and missing
  // parameters count as level 2. With the bits 0x20 and 0x100 both clear nothing is allowed; with
  // only 0x20 clear, changes still are.
  const Case cases[] = {
      {"", 0xFFFFFFFFu, 1, 1},
      {"/Perms << >>", 0xFFFFFFFFu, 1, 1},
      {"/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >> >>",
       0xFFFFFFFFu, 0, 0},
      {"/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>] >> >>",
       0xFFFFFFFFu, 1, 0},
      {"/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >>] >> >>",
       0xFFFFFFFFu, 1, 1},
      {"/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP >>] >> >>", 0xFFFFFFFFu, 1, 0},
      {"", ~0x120u, 0, 0},
      {"", ~0x20u, 1, 0},
  };
  for (const Case& c : cases) {
    TestForm form;
    const QString path = Write(QStringLiteral("perms.pdf"), form.Build(c.perms));
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
    // Without the ready flag every answer would be 0 and the table would prove nothing.
    document->ready = 1;
    // Set after opening, because opening gives an unencrypted file the full set.
    document->SetPermissionsQuietly(c.bits);
    EXPECT_EQ(document->IsChangeAllowed(), c.change) << c.perms << " " << c.bits;
    EXPECT_EQ(document->IsCommentingAllowed(), c.comment) << c.perms << " " << c.bits;
    reader->CloseDocument(document);
  }
}

TEST_F(DocumentOpenTest, PermissionGatesAnswerZero) {
  TestForm form;
  const QString path = Write(QStringLiteral("gate.pdf"), form.Build());
  // Asks in the order change, comment, certify, so one list shows that a gate closes all three.
  auto all = [](CRF_Document* d) { return QList<int>{d->IsChangeAllowed(), d->IsCommentingAllowed(), d->IsCertifyingAllowed()}; };
  CRF_Document unloaded(reader.get());
  // Ready but not loaded: the flag alone does not open the gate.
  unloaded.ready = 1;
  EXPECT_EQ(all(&unloaded), QList<int>({0, 0, 0}));
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(all(document), QList<int>({0, 0, 0}));  // not ready
  document->ready = 1;
  // Everything is allowed at this point, so each later 0 comes from the one setting changed just
  // before it.
  EXPECT_EQ(all(document), QList<int>({1, 1, 1}));
  document->documentMode = 1;
  EXPECT_EQ(all(document), QList<int>({0, 0, 0}));
  // Put back so that the next zeros can only come from the reader's read-only switch.
  document->documentMode = 0;
  reader->SetReadOnly(true);
  EXPECT_EQ(all(document), QList<int>({0, 0, 0}));
}

// Follows the list through its states: missing, being built, built with an entry, and present but
// empty.
TEST_F(DocumentOpenTest, CertifyingNeedsAnEmptySignatureList) {
  TestForm form;
  const QString path = Write(QStringLiteral("cert.pdf"), form.Build());
  auto* module = new FakeSignatureModule;
  delete reader->modules.take("module_signature");
  reader->modules.insert("module_signature", module);
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  document->ready = 1;
  // No list, not being built: the handler builds it (here: empty, none).
  EXPECT_EQ(document->IsCertifyingAllowed(), 1);
  // Counts the calls up to this point, opening included, so the query has built the list at most
  // once.
  EXPECT_EQ(module->built, 1);
  // Being built for this document: allowed without asking.
  module->building = document;
  EXPECT_EQ(document->IsCertifyingAllowed(), 1);
  // The count has not moved: while the list is being built the query must not start a second
  // build.
  EXPECT_EQ(module->built, 1);
  module->building = nullptr;
  module->buildOnOpen = true;
  // No list is stored yet, so this query builds one. It now holds an entry, and that forbids
  // certifying.
  EXPECT_EQ(document->IsCertifyingAllowed(), 0);
  module->lists[document] = {};
  // buildOnOpen is still true, so a rebuild would bring the entry back and turn this to 0. An
  // empty list that is present must be taken as it is.
  EXPECT_EQ(document->IsCertifyingAllowed(), 1);
}

// Only applied signatures stand in the way of a certification: a form with
// an empty signature field can be certified, one with a signed field not.
TEST_F(DocumentOpenTest, CertifyingIsAllowedBesideEmptySignatureFields) {
  TestForm form;
  form.AddField(0, "empty", "/FT /Sig");
  // Differs from the other field by its /V entry, the signature value, which is what makes a
  // signature field signed.
  form.AddField(0, "signed", "/FT /Sig /V << /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>");
  const QString path = Write(QStringLiteral("certify-fields.pdf"), form.Build());
  auto* module = new FakeSignatureModule;
  delete reader->modules.take("module_signature");
  reader->modules.insert("module_signature", module);
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  document->ready = 1;
  // These entries need the real field dictionaries, because the answer depends on the value inside
  // them.
  FakeSignatureEntry empty(FieldDict(document, "empty"));
  FakeSignatureEntry signedEntry(FieldDict(document, "signed"));
  ASSERT_NE(empty.field, nullptr);
  ASSERT_NE(signedEntry.field, nullptr);
  module->lists[document] = {&empty};
  EXPECT_EQ(document->IsCertifyingAllowed(), 1);
  module->lists[document] = {&empty, &signedEntry};
  // One signed field is enough; the empty one before it must not end the search.
  EXPECT_EQ(document->IsCertifyingAllowed(), 0);
  module->lists[document] = {&signedEntry};
  EXPECT_EQ(document->IsCertifyingAllowed(), 0);
}

// Calls GetDocMDPPermissions directly, which gives the level as a number, where the permission
// queries show only its effect.
TEST_F(DocumentOpenTest, DocMDPLevelsAreClampedAndFollowReferences) {
  TestPdf pdf;
  // Objects are numbered in the order they are added: the parameters are 1, the catalog 2 and the
  // signature 3, which is the number looked up below.
  const int params = pdf.Add("<< /P 2 >>");
  const int root = pdf.Add("<< /Type /Catalog >>");
  pdf.Add("<< /Reference [<< /TransformMethod /DocMDP /TransformParams " + std::to_string(params) + " 0 R >>] >>");
  const QString path = Write(QStringLiteral("mdp.pdf"), pdf.Build(root));
  CRF_Document* document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  pdf_object_dictionary* signature =
      pdf_as_dictionary(document->GetPDFDocument()->get_indirect_object(3));
  EXPECT_EQ(GetDocMDPPermissions(signature), 2);
  // No signature means no restriction, so the answer is the widest level.
  EXPECT_EQ(GetDocMDPPermissions(nullptr), 3);
  struct Case {
    const char* reference;
    int level;
  };
  // 0 is raised to 1 and 9 is lowered to 3. A FieldMDP reference is passed over, so its /P 1 does
  // not count and the result is 3. DocMDP without parameters gives 2, and a /Reference that is not
  // an array gives 3.
  for (const Case& c : {Case{"[<< /TransformMethod /DocMDP /TransformParams << /P 0 >> >>]", 1},
                        Case{"[<< /TransformMethod /DocMDP /TransformParams << /P 9 >> >>]", 3},
                        Case{"[<< /TransformMethod /FieldMDP /TransformParams << /P 1 >> >>]", 3},
                        Case{"[<< /TransformMethod /DocMDP >>]", 2}, Case{"5", 3}}) {
    TestPdf one;
    const int r = one.Add("<< /Type /Catalog >>");
    one.Add(std::string("<< /Reference ") + c.reference + " >>");
    const QString p = Write(QStringLiteral("mdp2.pdf"), one.Build(r));
    CRF_Document* d = reader->OpenDocument(Wide(p), 0);
    ASSERT_NE(d, nullptr);
    // The catalog was added first, so the signature dictionary is object 2 here.
    EXPECT_EQ(GetDocMDPPermissions(pdf_as_dictionary(d->GetPDFDocument()->get_indirect_object(2))), c.level)
        << c.reference;
  }
}

// ---- outside oracle ------------------------------------------------------------

QSet<QString> QpdfFieldNames(const QString& path, int& pages) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {"--json", path});
  // Waits at most 30 seconds. If qpdf gives no usable output, the page count is 0 and the set is
  // empty, so the comparison in the caller fails.
  qpdf.waitForFinished(30000);
  const QJsonObject json = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
  pages = json.value(QStringLiteral("pages")).toArray().size();
  QSet<QString> names;
  // Reads the full name, in which the partial names of parent and kid are joined by a dot, to
  // match get_full_name.
  for (const QJsonValue& field : json.value(QStringLiteral("acroform")).toObject().value(QStringLiteral("fields")).toArray())
    names.insert(field.toObject().value(QStringLiteral("fullname")).toString());
  return names;
}

TEST_F(DocumentOpenTest, UpdatesInTheOtherCrossReferenceFormOpenAsWritten) {
  using pdftest::layout;
  // Tries both mixtures: a stream base with a classic update, and a classic base with a stream
  // update.
  for (const auto& [base, update] : {std::pair{layout::stream, layout::classic}, std::pair{layout::classic, layout::stream}}) {
    const QString path = Write(QStringLiteral("mixed.pdf"), pdftest::mixed_chain(base, update));
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr) << int(base);
    // The repair scan could find the pages without following the chain. Ruling it out shows that
    // the cross-reference sections were really read.
    EXPECT_FALSE(document->GetParser()->used_repair_scan()) << int(base);
    ASSERT_EQ(document->GetPageCount(), 3);
    pdf_document* pdf = document->GetPDFDocument();
    EXPECT_EQ(pdf_object_dictionary::get_integer(pdf->get_page(1), "Rotate"), 90) << int(base);
    EXPECT_NE(pdf_object::get_dict(pdf->get_indirect_object(11)), nullptr) << int(base);
    reader->CloseDocument(document);
  }
}

// Compares field names and page counts with qpdf, for one form stored both with a classic table
// and with object streams.
TEST_F(DocumentOpenTest, ClassicAndObjectStreamFilesListWhatQpdfLists) {
  VL_REQUIRE_TOOL("qpdf");
  TestForm form(2);
  form.AddField(0, "first", "/FT /Tx /V (1)");
  form.AddField(1, "second", "/FT /Btn /V /Off");
  // Added with empty /Kids just to get its number, which the kid needs for /Parent; the body is
  // replaced once the kid's number is known.
  const int parent = form.pdf.Add("<< /T (group) /FT /Tx /Kids [] >>");
  const int kid = form.AddAnnot(1, "/Subtype /Widget /T (inner) /Parent " + std::to_string(parent) + " 0 R /Rect [0 0 10 10]", false);
  form.pdf.Set(parent, "<< /T (group) /FT /Tx /Kids [" + std::to_string(kid) + " 0 R] >>");
  form.fields.push_back(parent);
  const QString classic = Write(QStringLiteral("classic.pdf"), form.Build());
  const QString streams = Path(QStringLiteral("streams.pdf"));
  // Object streams need a cross-reference stream to be found, so this second file must make
  // is_xref_stream true.
  ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {"--object-streams=generate", classic, streams}), 0);
  for (const QString& path : {classic, streams}) {
    int expectedPages = 0;
    const QSet<QString> expected = QpdfFieldNames(path, expectedPages);
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr) << path.toStdString();
    EXPECT_EQ(document->GetParser()->is_xref_stream(), path == streams);
    EXPECT_EQ(document->GetPageCount(), expectedPages);
    QSet<QString> names;
    pdf_interform* pdfForm = document->GetInterForm()->GetPDFInterForm();
    ASSERT_NE(pdfForm, nullptr);
    for (int32_t i = 0; i < pdfForm->count_fields(); ++i) {
      const vl_widestring name = pdfForm->get_field(i)->get_full_name();
      names.insert(QString::fromUtf16(name.c_str(), name.get_length()));
    }
    EXPECT_EQ(names, expected);
    // Also checked against fixed names, since the two sides could agree and still both be wrong,
    // for instance by both being empty.
    EXPECT_EQ(names, QSet<QString>({"first", "second", "group.inner"}));
    // A working copy is written the way it was read: streams stay streams.
    CRF_Document* copy = reader->OpenWorkingCopy(document);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParser()->is_xref_stream(), path == streams);
    // The copy must keep all pages, so its count is held against the one qpdf gave for the source.
    EXPECT_EQ(copy->GetPageCount(), expectedPages);
  }
}

}  // namespace
