// Marking a document N/A or void: the parameter text, the page geometry and
// the refusals that leave the file status as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Signature/sg_file_status.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "sg_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sg_test;

namespace {

// The fixture joins a real signature module to the fake one of the base fixture and lends
// documents a view, because marking takes a page view and refuses a document without one. The page
// views made by a test stay owned here, so the raw pointers handed out hold until TearDown.
class FileStatusTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    signatures.reset(static_cast<CSG_Module*>(CSG_Module::Create(reader.get())));
    ASSERT_NE(signatures, nullptr);
  }
  // The order matters: page views point into the documents and the module was created on the
  // reader, so both go before the reader does. The revision lists are deleted and the container
  // cleared, so that no later clean-up deletes them a second time. Setting the module to null
  // makes the base TearDown skip its own block, which would otherwise reach through a pointer no
  // longer good once the reader is gone.
  void TearDown() override {
    views.clear();
    signatures.reset();
    SG_SetVerifyHook(nullptr);
    for (CSG_SignedRevisionList* list : module->lists) delete list;
    module->lists.clear();
    reader.reset();
    module = nullptr;
    RF_SetSealStoreHooks(CRF_SealStoreHooks());
    SignatureTest::TearDown();
  }
  // Page 3 of the base form, shown through a plain document view.
  CRF_PageView* View(CRF_Document* document) {
    // Every document opened by a test shares this one view object. Setting it here is what lets
    // SetFileNA and SetFileVoid get past their check for a document view.
    document->docView = &docView;
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    views.push_back(std::make_unique<CRF_PageView>(&docView, page, 0));
    return views.back().get();
  }
  std::unique_ptr<CSG_Module> signatures;
  CRF_DocView docView;
  std::vector<std::unique_ptr<CRF_PageView>> views;
};

TEST_F(FileStatusTest, ParametersReadAsGivenAndMalformedTextRefused) {
  CSG_FileStatusParams params;
  // Empty text is not malformed: it is accepted and leaves the mark invisible.
  EXPECT_TRUE(RF_ParseFileStatusParams(QString(), params));
  EXPECT_FALSE(params.visible);
  EXPECT_TRUE(RF_ParseFileStatusParams(
      R"({"x": 10, "y": 20.5, "width": 30, "height": 40, "visible": true, "reason": "Not done"})", params));
  EXPECT_EQ(params.x, 10.0f);
  EXPECT_EQ(params.y, 20.5f);
  EXPECT_EQ(params.width, 30.0f);
  EXPECT_EQ(params.height, 40.0f);
  EXPECT_TRUE(params.visible);
  EXPECT_EQ(params.reason, Wide("Not done"));
  // Wrong types read as the defaults.
  EXPECT_TRUE(RF_ParseFileStatusParams(R"({"visible": "yes", "x": "3"})", params));
  // The same params object held visible true and x 10 from the call before, so these checks also
  // show that a parse starts from the defaults instead of keeping old values.
  EXPECT_FALSE(params.visible);
  EXPECT_EQ(params.x, 0.0f);
  // The first text is broken JSON. The other three are well formed but have an array, a string or
  // a number at the top, and only an object is accepted.
  for (const char* bad : {"{not json", "[1, 2]", "\"text\"", "12"}) {
    EXPECT_FALSE(RF_ParseFileStatusParams(bad, params)) << bad;
    EXPECT_FALSE(params.visible) << bad;
    EXPECT_TRUE(params.reason.is_empty()) << bad;
  }
}

// The hooks are plain function pointers and cannot capture anything, so the store and the output
// path they hand back live in globals that each test sets before the call.
CRF_SealStore* g_store = nullptr;
QString g_output;
QString OutputPath(CRF_Document*) { return g_output; }
CRF_SealStore* SharedStore(CRF_Reader*) { return g_store; }
// Does nothing with the store it gets, so the store remains in the hands of the test's unique_ptr.
void KeepStore(CRF_SealStore*) {}

// A seal of a throw-away signer in a PKCS#12 file with the password
// "right", in a store the reader takes through its hooks; null when openssl fails.
std::unique_ptr<CRF_SealStore> SealStoreWithPassword(const QString& dir) {
  // The signer's key is written without a passphrase, and the export then puts key and certificate
  // in one file locked with "right". A wrong password therefore fails at opening this file.
  Signer signer;
  if (!signer.Make(dir) || !sg_test::Run("openssl", {"pkcs12", "-export", "-inkey", signer.key, "-in", signer.cert,
                                                     "-passout", "pass:right", "-out", dir + "/seal.p12"}))
    return nullptr;
  QFile p12(dir + "/seal.p12");
  if (!p12.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = p12.readAll();
  auto store = std::make_unique<CRF_SealStore>(nullptr);
  auto* seal = new CRF_Seal(Wide("Test Signer"), RF_SEAL_LOCAL);
  seal->key_file_bytes.append_bytes(bytes.constData(), static_cast<uint32_t>(bytes.size()));
  store->Add(seal);
  return store;
}

// Each step breaks one condition and then checks both the return value 0 and the status 0, so the
// next step starts again from an unmarked document.
TEST_F(FileStatusTest, RefusalsLeaveTheFileStatusAsItWas) {
  if (!vl_test::oracle_present("openssl")) GTEST_SKIP();
  const QString dir = home->Root();
  std::unique_ptr<CRF_SealStore> store = SealStoreWithPassword(dir);
  ASSERT_NE(store, nullptr);
  CRF_Document* document = Open(PdfWriter(BaseForm()).bytes, "status.pdf");
  ASSERT_NE(document, nullptr);
  pdf_document* pdf = document->GetPDFDocument();
  CRF_PageView* view = View(document);
  const vl_widestring reason = Wide("withdrawn");
  // No seals at all.
  EXPECT_EQ(signatures->SetFileNA(view, true, reason, vl_bytestring("right"), "{}"), 0);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // A seal, with the wrong password and with a malformed parameter text.
  g_store = store.get();
  RF_SetSealStoreHooks({&SharedStore, nullptr, nullptr, &KeepStore});
  EXPECT_EQ(signatures->SetFileNA(view, true, reason, vl_bytestring("wrong"), "{}"), 0);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // The password is right here, which leaves the cut-off JSON as the reason for the refusal.
  EXPECT_EQ(signatures->SetFileVoid(view, true, reason, vl_bytestring("right"), "{\"visible\": tru"), 0);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // Unmarking what is not marked does nothing.
  EXPECT_EQ(signatures->SetFileNA(view, false, reason, vl_bytestring("right"), "{}"), 0);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // Without a document view nothing starts.
  document->docView = nullptr;
  EXPECT_EQ(signatures->SetFileNA(view, true, reason, vl_bytestring("right"), "{}"), 0);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // The view is put back, or the last case would be refused for the missing view and never reach
  // the signing.
  document->docView = &docView;
  // The signature itself fails (the output folder cannot be written): the
  // mark set for it is taken back.
  g_output = dir + "/no such folder/out.pdf";
  SG_SetOutputPathHook(&OutputPath);
  // Store, password, view and parameters are all good in this call, so it gets as far as writing
  // the output. The status check below then proves that the mark was undone.
  EXPECT_EQ(signatures->SetFileVoid(view, true, reason, vl_bytestring("right"), "{}"), 0);
  SG_SetOutputPathHook(nullptr);
  EXPECT_EQ(pdf->get_file_status(), 0);
  // The hooks stay installed until TearDown, but the local store is destroyed at the end of this
  // body. With null here, SharedStore cannot hand out a dangling pointer in between.
  g_store = nullptr;
}

TEST_F(FileStatusTest, AlreadyMarkedIsNotMarkedAgain) {
  PdfWriter::Section s = BaseForm();
  // Index 4 is object 5, the information dictionary of the base form. The status is stored there
  // as the string "1" and is read back as the number 1.
  s.objects[4].second = "<< /Producer (test) /FileStatus (1) /FileStatusReason (first) >>";
  CRF_Document* document = Open(PdfWriter(s).bytes, "marked.pdf");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetPDFDocument()->get_file_status(), 1);
  EXPECT_EQ(signatures->SetFileNA(View(document), true, Wide("again"), vl_bytestring("x"), "{}"), 0);
  EXPECT_EQ(document->GetPDFDocument()->get_file_status(), 1);
  // Void is another mark: unmarking void on an N/A document does nothing either.
  EXPECT_EQ(signatures->SetFileVoid(View(document), false, Wide("again"), vl_bytestring("x"), "{}"), 0);
  EXPECT_EQ(document->GetPDFDocument()->get_file_status(), 1);
}

TEST_F(FileStatusTest, PageGeometryOfTurnedAndCroppedPages) {
  struct Row {
    const char* page;
    // The matrix takes page to display coordinates: X = a*x + c*y + e and Y = b*x + d*y + f, with
    // Y going up. For a turn of 90 the page corner (0, 0) lands on (0, 200), the top left of the
    // turned page.
    float a, b, c, d, e, f;
    // The height as displayed: a quarter turn swaps the sides, so the 200 x 100 page is 200 high.
    // The crop box [10 20 300 90] becomes [10 20 200 90], which gives 90 - 20 = 70, and a page
    // with no box at all gets 792.
    float height;
  } rows[] = {
      {"/MediaBox [0 0 200 100]", 1, 0, 0, 1, 0, 0, 100},
      {"/MediaBox [0 0 200 100] /Rotate 90", 0, -1, 1, 0, 0, 200, 200},
      {"/MediaBox [0 0 200 100] /Rotate 180", -1, 0, 0, -1, 200, 100, 100},
      {"/MediaBox [0 0 200 100] /Rotate 270", 0, 1, -1, 0, 100, 0, 200},
      {"/MediaBox [0 0 200 100] /Rotate -90", 0, 1, -1, 0, 100, 0, 200},
      // The crop box is cut to the media box.
      {"/MediaBox [0 0 200 100] /CropBox [10 20 300 90]", 1, 0, 0, 1, -10, -20, 70},
      {"", 1, 0, 0, 1, 0, 0, 792},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    PdfWriter::Section s = BaseForm();
    s.objects[2].second = std::string("<< /Type /Page /Parent 2 0 R ") + row.page + " >>";
    // The counter gives each row its own file, so no document still open has its file overwritten
    // by the next row.
    CRF_Document* document = Open(PdfWriter(s).bytes, QString("geometry%1.pdf").arg(n++));
    ASSERT_NE(document, nullptr);
    pdf_document* pdf = document->GetPDFDocument();
    const pdf_object_dictionary* page = pdf->get_page(0);
    const vl_matrix m = RF_GetPageDisplayMatrix(pdf, page);
    EXPECT_EQ(m.a, row.a);
    EXPECT_EQ(m.b, row.b);
    EXPECT_EQ(m.c, row.c);
    EXPECT_EQ(m.d, row.d);
    EXPECT_EQ(m.e, row.e);
    EXPECT_EQ(m.f, row.f);
    EXPECT_EQ(RF_GetPageDisplayHeight(pdf, page), row.height);
  }
  // "Rotate" inherited from the page tree.
  PdfWriter::Section s = BaseForm();
  // Both attributes sit only on the page tree node, and the page itself has neither, so they can
  // be found only by going up through the parent.
  s.objects[1].second = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 200 100] >>";
  s.objects[2].second = "<< /Type /Page /Parent 2 0 R >>";
  CRF_Document* inherited = Open(PdfWriter(s).bytes, "inherited.pdf");
  ASSERT_NE(inherited, nullptr);
  const pdf_object_dictionary* page = inherited->GetPDFDocument()->get_page(0);
  EXPECT_EQ(pdf_object::get_integer(pdf_object::get_direct(RF_GetInheritedPageAttr(page, "Rotate"))), 90);
  EXPECT_EQ(RF_GetInheritedPageAttr(page, "Nothing"), nullptr);

  // A rectangle in display coordinates of the quarter-turned page: display
  // (X, Y) is page (Y, 200 - X), so the page rectangle is, by hand,
  // x 20..60 and y 10..40.
  CSG_FileStatusParams params;
  params.visible = true;
  params.x = 10, params.y = 20, params.width = 30, params.height = 40;
  // Stands in for the measuring callback and returns the rectangle it is given, so the result
  // shows the placement alone.
  auto same = [](const vl_float_rect& rect, void*) { return rect; };
  // The parameter y counts down from the top while display rectangles count up: top = 200 - 20 =
  // 180 and bottom = 180 - 40 = 140.
  vl_float_rect rect = SG_FileStatusDisplayRect(params, 200, same, nullptr);
  EXPECT_EQ(rect.left, 10.0f);
  EXPECT_EQ(rect.right, 40.0f);
  EXPECT_EQ(rect.top, 180.0f);
  EXPECT_EQ(rect.bottom, 140.0f);
  // Going back through the matrix, x = 200 - Y and y = X. So Y 140..180 becomes x 20..60, and X
  // 10..40 becomes y 10..40. A turn can exchange edges, hence the normalize before comparing.
  RF_GetPageDisplayMatrix(inherited->GetPDFDocument(), page).get_inverse().transform_rect(rect);
  rect.normalize();
  EXPECT_NEAR(rect.left, 20.0f, 1e-4);
  EXPECT_NEAR(rect.right, 60.0f, 1e-4);
  EXPECT_NEAR(rect.bottom, 10.0f, 1e-4);
  EXPECT_NEAR(rect.top, 40.0f, 1e-4);
  // No size: the measured one, centred on the point; not visible: nothing.
  params.width = 0;
  auto fixed = [](const vl_float_rect&, void*) { return vl_float_rect(0, 50, 0, 20); };
  // The point is (10, 200 - 20) = (10, 180) and the measured size is 50 x 20, so the edges lie at
  // 10 - 25 and 10 + 25, and at 180 - 10 and 180 + 10.
  rect = SG_FileStatusDisplayRect(params, 200, fixed, nullptr);
  EXPECT_EQ(rect.left, -15.0f);
  EXPECT_EQ(rect.right, 35.0f);
  EXPECT_EQ(rect.bottom, 170.0f);
  EXPECT_EQ(rect.top, 190.0f);
  params.visible = false;
  rect = SG_FileStatusDisplayRect(params, 200, fixed, nullptr);
  EXPECT_EQ(rect.right - rect.left, 0.0f);
  EXPECT_EQ(rect.top - rect.bottom, 0.0f);
}

}  // namespace

namespace {

TEST_F(FileStatusTest, MarkingSealsTheStatusOnceAndKeepsItWithoutAnInformationDictionary) {
  if (!vl_test::oracle_present("openssl")) GTEST_SKIP();
  std::unique_ptr<CRF_SealStore> store = SealStoreWithPassword(home->Root());
  ASSERT_NE(store, nullptr);
  g_store = store.get();
  RF_SetSealStoreHooks({&SharedStore, nullptr, nullptr, &KeepStore});
  g_output = Path("marked.pdf");
  SG_SetOutputPathHook(&OutputPath);
  // No information dictionary in the file.
  CRF_Document* document = Open(PdfWriter(BaseForm(), 0).bytes, "noinfo.pdf");
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->GetPDFDocument()->get_info(), nullptr);
  const int made = signatures->SetFileNA(View(document), true, Wide("not applicable"), vl_bytestring("right"),
                                         R"({"visible": false})");
  // Cleared before the assertion, which leaves the test body when it fails and would otherwise
  // keep the hook set for the tests that follow.
  SG_SetOutputPathHook(nullptr);
  ASSERT_EQ(made, 1);
  // The saved file carries the mark and one invisible signature whose
  // value names the action.
  CRF_Document* reopened = reader->OpenDocument(Wide(g_output), 0);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GetPDFDocument()->get_file_status(), 1);
  CSG_SignatureList* list = signatures->FindSignatureList(reopened);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->signedEntries.size(), 1);
  CSG_Signature* entry = list->signedEntries.front();
  EXPECT_EQ(entry->GetSignatureDict()->GetFileAction(), 1);
  const pdf_object_array* rect = pdf_as_array(pdf_object_dictionary::get_element_value(entry->widgetDict, "Rect"));
  ASSERT_NE(rect, nullptr);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pdf_object_array::get_number(rect, i), 0.0f);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(entry->widgetDict, "AP"));
  if (vl_test::oracle_present("qpdf")) {
    QByteArray out;
    EXPECT_TRUE(sg_test::Run("qpdf", {"--check", g_output}, &out)) << out.toStdString();
  }
  // Marked already: a second call signs nothing.
  EXPECT_EQ(signatures->SetFileNA(View(reopened), true, Wide("again"), vl_bytestring("right"), "{}"), 0);
  g_store = nullptr;
}

}  // namespace
