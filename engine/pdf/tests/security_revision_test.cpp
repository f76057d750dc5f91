// Standard security handlers of a revision past 5 (AES-256 of ISO 32000-2,
// revision 6): the open fails with its own result and message, never as a
// wrong password, whatever password is given.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class security_revision_test : public vl_engine_test {};

std::string with_encrypt(const std::string& encrypt) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.object(4, encrypt);
  b.xref_table("/Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]");
  return b.file();
}


TEST_F(security_revision_test, revision_six_and_later_are_unsupported_not_wrong_passwords) {
  struct row {
    int revision;
    const char* message;
  };
  for (const row& r : {row{6, "unsupported security handler revision 6"},
                       row{7, "unsupported security handler revision 7"}}) {
    const std::string file = with_encrypt(
        "<< /Filter /Standard /V 5 /R " + std::to_string(r.revision) + " /Length 256 /P -4 /O <" +
        std::string(96, '0') + "> /U <" + std::string(96, '0') + "> /OE <" + std::string(64, '0') + "> /UE <" +
        std::string(64, '0') + "> /CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length 32 >> >> "
        "/StmF /StdCF /StrF /StdCF >>");
    for (const char* password : {"", "user", "owner"}) {
      SCOPED_TRACE(testing::Message() << r.revision << " '" << password << "'");
      opened o = open_bytes(file, password);
      EXPECT_EQ(o.code, pdf_parse_unsupported_revision);
      EXPECT_NE(o.code, pdf_parse_password_error);
      EXPECT_EQ(str(o.parser->get_error_message()), r.message);
    }
  }
  // Revision 4 with a wrong password stays a password error, with no message.
  opened four = open_bytes(with_encrypt("<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
                                        std::string(64, '0') + "> /U <" + std::string(64, '0') + "> >>"),
                           "nope");
  EXPECT_EQ(four.code, pdf_parse_password_error);
  EXPECT_TRUE(four.parser->get_error_message().is_empty());
}

}  // namespace
