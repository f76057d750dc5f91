// The signature list over incremental revisions: one object per signed
// revision, the certification mark, the review chain and the lock set.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "engine/form/pdf_interform.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/export/rf_signature_list.h"

namespace {

std::string Str(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }
vl_widestring W(const std::string& s) { return vl_widestring::from_utf8(s.c_str(), int32_t(s.size())); }
std::string U8(const vl_widestring& w) { return Str(w.to_utf8()); }

// A signature field dictionary (number n) whose "V" byte range starts its
// second part at b.
std::string SigField(const std::string& name, int b, const std::string& vExtra, const std::string& fieldExtra = "") {
  return "<< /FT /Sig /T (" + name + ") /Subtype /Widget /Rect [0 0 0 0] " + fieldExtra +
         " /V << /Type /Sig /Name (Dr " + name + ") /Reason (ok " + name + ") /M (D:20240102030405+08'00')"
         " /ByteRange [0 " + std::to_string(b) + " 0 0] " + vExtra + " >> >>";
}

// Each revision adds objects and rewrites the AcroForm (object 4) with the
// fields so far.
class RevisionFile {
 public:
  RevisionFile() {
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.object(99, "<< /RZBH (SN-9) >>");
  }
  // A byte-range offset inside the revision being written.
  int Here() const { return int(b.size()) + 1; }
  void Field(int number, const std::string& body) {
    b.object(number, body);
    fields += std::to_string(number) + " 0 R ";
  }
  void Object(int number, const std::string& body) { b.object(number, body); }
  void EndRevision() {
    b.object(4, "<< /Fields [" + fields + "] >>");
    b.xref_table("/Root 1 0 R /Info 99 0 R", 100);
  }
  pdftest::builder b;
  std::string fields;
};

class SignatureListTest : public vl_engine_test {
 protected:
  void TearDown() override {
    form.reset();
    opened.parser.reset();
    vl_engine_test::TearDown();
  }
  Json::Value List(const std::string& file, bool expectList = true) {
    opened = pdftest::open_bytes(file);
    EXPECT_EQ(opened.code, 0);
    form.reset(new pdf_interform(opened.doc()));
    std::string json = "unset";
    EXPECT_EQ(BuildSignatureListJson(opened.doc(), form.get(), reviews, &locked, W("SN-9"), json), expectList);
    text = json;
    Json::Value value;
    if (expectList) {
      EXPECT_TRUE(Json::Reader().parse(json, value)) << json;
    }
    return value;
  }
  pdftest::opened opened;
  std::unique_ptr<pdf_interform> form;
  ReviewSignatureMap reviews;
  LockedFieldSet locked;
  std::string text;
};

const char* kCertify = "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 2 >> >>]";

TEST_F(SignatureListTest, CertificationOnlyInTheFirstObject) {
  RevisionFile f;
  f.Field(10, SigField("s1", 10, kCertify));
  f.EndRevision();
  f.Field(11, SigField("s2", f.Here(), kCertify));
  f.EndRevision();
  const Json::Value list = List(f.b.file());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["field"].asString(), "s1");
  EXPECT_EQ(list[0]["certify"].asInt(), 1);
  EXPECT_EQ(list[0]["RZBH"].asString(), "SN-9");
  EXPECT_EQ(list[0]["signer"].asString(), "Dr s1");
  EXPECT_EQ(list[0]["time"].asString(), "2024-01-02 03:04:05+08:00");
  EXPECT_FALSE(list[1].isMember("certify"));
  EXPECT_FALSE(list[1].isMember("RZBH"));
  // Styled output, keys in byte order.
  const size_t rz = text.find("\"RZBH\""), cert = text.find("\"certify\""), user = text.find("\"user_name\"");
  EXPECT_LT(rz, cert);
  EXPECT_LT(cert, user);
  EXPECT_EQ(text.rfind("[\n   {\n      \"RZBH\" : \"SN-9\",", 0), 0u) << text;

  // The export carries the same list.
  const std::string xml = Str(BuildFormDataXml(opened.doc(), W("f.pdf")));
  EXPECT_NE(xml.find("<signatures>[\n   {\n      \"RZBH\" : \"SN-9\""), std::string::npos) << xml;
}

TEST_F(SignatureListTest, CertificationInALaterRevisionIsNotMarked) {
  RevisionFile f;
  f.Field(10, SigField("s1", 10, ""));
  f.EndRevision();
  f.Field(11, SigField("s2", f.Here(), kCertify));
  f.EndRevision();
  const Json::Value list = List(f.b.file());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].isMember("certify"));
  EXPECT_FALSE(list[1].isMember("certify"));
}

TEST_F(SignatureListTest, OneSignaturePerRevisionTheLaterInTreeOrder) {
  RevisionFile f;
  f.Field(10, SigField("first", 10, ""));
  f.Field(11, SigField("second", 20, ""));
  f.Field(12, "<< /FT /Sig /T (unsigned) /Subtype /Widget /Rect [0 0 0 0] >>");
  f.EndRevision();
  const Json::Value list = List(f.b.file());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["field"].asString(), "second");
}

TEST_F(SignatureListTest, NoSignatureGivesNoList) {
  RevisionFile f;
  f.Field(10, "<< /FT /Sig /T (unsigned) /Subtype /Widget /Rect [0 0 0 0] >>");
  f.EndRevision();
  List(f.b.file(), false);
  EXPECT_EQ(text, "unset");
  std::string json = "keep";
  EXPECT_FALSE(BuildSignatureListJson(nullptr, nullptr, reviews, nullptr, W(""), json));
  EXPECT_EQ(json, "keep");
}

TEST_F(SignatureListTest, ReviewChainAndLocks) {
  RevisionFile f;
  f.Field(20, "<< /FT /Tx /T (age) /Subtype /Widget /Rect [0 0 0 0] /V (10) >>");
  const std::string review = "/Tabula << /REVIEW 20 0 R >>";
  const std::string lock =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(age)] >> >>]";
  f.Field(10, SigField("r1", 10, "/Tabula << /ReviewVal (11) /UserID (u1) >> " + lock, review));
  f.EndRevision();
  f.Field(11, SigField("r2", f.Here(), "/Tabula << /ReviewVal (12) >>", review));
  f.EndRevision();
  f.Field(12, SigField("r3", f.Here(), "", review));  // no ReviewVal: its Reason
  f.EndRevision();
  const Json::Value list = List(f.b.file());
  ASSERT_EQ(list.size(), 3u);
  const char* expect[3][2] = {{"10", "11"}, {"11", "12"}, {"12", "ok r3"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["review"].asInt(), 1) << i;
    EXPECT_EQ(list[i]["review_field"].asString(), "age") << i;
    EXPECT_EQ(list[i]["old_val"].asString(), expect[i][0]) << i;
    EXPECT_EQ(list[i]["review_val"].asString(), expect[i][1]) << i;
  }
  EXPECT_EQ(list[0]["user_id"].asString(), "u1");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(reviews[0].second, "Reason")), "ok r3");
  EXPECT_EQ(locked.count(u"age"), 1u);
}

TEST_F(SignatureListTest, ReviewOfAMissingFieldHasNoReviewMembers) {
  RevisionFile f;
  f.Object(30, "<< /T (gone) >>");
  f.Field(10, SigField("r1", 10, "/Tabula << /ReviewVal (11) >>", "/Tabula << /REVIEW 30 0 R >>"));
  f.EndRevision();
  const Json::Value list = List(f.b.file());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].isMember("review"));
  EXPECT_TRUE(reviews.empty());
}

}  // namespace
