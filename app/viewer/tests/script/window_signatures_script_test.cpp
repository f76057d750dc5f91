// Clear All Signatures through the reader window with the signature module:
// an ordinary signature is cleared in place, a certification and a fake
// signature field only leave the list, and the Info dictionary keeps only
// its six standard entries.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <QCoreApplication>
#include <QSettings>
#include <memory>

#include "app/viewer/vellum_reader.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"

namespace {

// Entries only, without the enclosing << >>, so SignedForm can append a /Reference to one value
// and close the others as they are.
const char kValue[] =
    "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <3082> "
    "/M (D:20261220000000Z)";

// Returns the bytes of a form with three signed fields and hands back each field's object number
// through the reference arguments; the test finds the fields again by these numbers.
std::string SignedForm(int& plain, int& certify, int& fake) {
  TestForm form;
  const int plainValue = form.pdf.Add(std::string("<< ") + kValue + " >>");
  // Same entries as the plain value; only the DocMDP transform in /Reference makes this one a
  // certification.
  const int certifyValue = form.pdf.Add(std::string("<< ") + kValue +
                                        " /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                                        "/TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>] >>");
  const int fakeValue = form.pdf.Add(std::string("<< ") + kValue + " >>");
  plain = form.AddField(0, "plain", "/FT /Sig /F 4 /V " + std::to_string(plainValue) + " 0 R");
  certify = form.AddField(0, "certify", "/FT /Sig /F 4 /V " + std::to_string(certifyValue) + " 0 R");
  // The fake mark sits in the field's own dictionary, not in its value, which is the same as the
  // plain one.
  fake = form.AddField(0, "fake", "/FT /Sig /F 4 /Tabula << /FakeField true >> /V " + std::to_string(fakeValue) + " 0 R");
  (void)form.Build();
  // Holds both kinds of entry: /Title is a standard Info key and must survive, /FieldStates is not
  // and must go. The text from form.Build() is dropped; the build below writes the file again with
  // this object named as /Info.
  const int info = form.pdf.Add("<< /Title (T) /Producer (P) /FileStatus 0 /FieldStates << >> >>");
  return form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R");
}

class WindowSignaturesTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but still runs TearDown, so TearDown has to cope
  // with a null window.
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
  }
  void TearDown() override {
    // The window goes first, while the application object it was created under still exists.
    window.reset();
    QCoreApplication::sendPostedEvents();
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    while (RF_GetApp()) RF_ReleaseApp();
  }
  RF_TestHome home;
  std::unique_ptr<VellumReader> window;
};

TEST_F(WindowSignaturesTest, OrdinarySignaturesAreClearedTheOthersOnlyLeaveTheList) {
  int plain = 0, certify = 0, fake = 0;
  const QString path = home.Path(QStringLiteral("signed.pdf"));
  ASSERT_TRUE(WriteFile(path, SignedForm(plain, certify, fake)));
  ASSERT_TRUE(window->OpenFile(path, 0));
  CRF_Document* document = window->CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  CSG_Module* module = SG_GetModule(window.get());
  ASSERT_NE(module, nullptr);
  CSG_SignatureList* list = module->FindSignatureList(document);
  ASSERT_NE(list, nullptr);
  // All three must be listed before the clearing, or the null results expected afterwards would
  // prove nothing.
  ASSERT_NE(list->FindByObjNum(uint32_t(plain)), nullptr);
  ASSERT_NE(list->FindByObjNum(uint32_t(certify)), nullptr);
  ASSERT_NE(list->FindByObjNum(uint32_t(fake)), nullptr);

  EXPECT_TRUE(window->ClearAllSignatures(document));
  pdf_document* pdf = document->GetPDFDocument();
  // Looks the object up by number at each call, so every check reads the dictionary as it is after
  // the clearing.
  auto field = [pdf](int number) { return pdf_object::get_dict(pdf->get_indirect_object(uint32_t(number))); };
  // In place: the value is gone, the entry stays (now unsigned).
  EXPECT_FALSE(pdf_object_dictionary::key_exist(field(plain), "V"));
  // Found through the field's dictionary, which outlives its removed /V.
  CSG_Signature* cleared = list->Find(field(plain));
  ASSERT_NE(cleared, nullptr);
  EXPECT_FALSE(cleared->HasSignature());
  // Only dropped from the list: their fields keep their values.
  EXPECT_EQ(list->FindByObjNum(uint32_t(certify)), nullptr);
  EXPECT_EQ(list->FindByObjNum(uint32_t(fake)), nullptr);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(field(certify), "V"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(field(fake), "V"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(pdf->get_info(), "FieldStates"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(pdf->get_info(), "Title"));
  EXPECT_TRUE(document->modified);
}

}  // namespace
