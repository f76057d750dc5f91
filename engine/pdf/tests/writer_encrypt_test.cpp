// Saving encrypted documents: identifiers that keep the key, re-keying of a
// source without "ID" (both passwords stay valid), revision 5, the
// Metadata stream and signature "Contents".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_security_standard.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace writertest;

namespace {

// Builds small encrypted PDFs in memory, saves them through pdf_creator and reads the result back
// with both the engine and qpdf. encrypted_file lets the standard security handler fill an
// encryption dictionary, encrypts the title, content and metadata with the matching crypt handler,
// and writes the same dictionary out as text. A test then opens that source with a password,
// usually makes a small change, saves, and reopens the output. The shared plain texts serve twice:
// they must come back after decryption, and the protected ones must not be found in the raw
// output.
class writer_encrypt_test : public vl_engine_test {};

const std::string user_pw = "user-pw";
const std::string owner_pw = "owner-pw";
const std::string title = "Secret title";
const std::string content = "0 0 1 rg 10 10 80 80 re f";
const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>plain metadata</x:xmpmeta>";

// The loop variable is unsigned char because encrypted bytes reach 0x80 and above; a signed char
// would turn c >> 4 into a negative index. The byte 0x3A gives "3A".
std::string to_hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Hex form keeps arbitrary key bytes such as parentheses, backslashes or line ends from being read
// as string syntax.
std::string hex_string(const vl_bytestring& s) { return "<" + to_hex(pdftest::str(s)) + ">"; }

// bits is the key length in bits, as the top-level Length wants it; the crypt filter gets bits /
// 8. A null cfm means that no CF, StmF or StrF entries are written at all.
struct encryption {
  int v, r, bits;
  const char* cfm;  // crypt filter method for V 4/5, else null
  bool encrypt_metadata = true;
};

// Asks for the output size first, since it depends on the cipher: the 25 bytes of content stay 25
// under RC4, but AES puts a 16-byte vector in front and pads to 32, which makes 48. Up to revision
// 4 the object number is mixed into the key, so objnum must be the number under which the result
// is stored; the generation is fixed at 0.
std::string encrypt_with(pdf_crypthandler* crypt, uint32_t objnum, const std::string& plain) {
  uint32_t room = crypt->encrypt_get_size(objnum, 0, reinterpret_cast<const uint8_t*>(plain.data()),
                                          uint32_t(plain.size()));
  std::string out(room, '\0');
  EXPECT_TRUE(crypt->encrypt_content(objnum, 0, reinterpret_cast<const uint8_t*>(plain.data()),
                                     uint32_t(plain.size()), reinterpret_cast<uint8_t*>(out.data()), room));
  out.resize(room);
  return out;
}

// Catalog 1 (with Metadata 7), pages 2, page 3, content 4, Info 5 with an
// encrypted title, Encrypt 6; optional two-element "ID".
std::string encrypted_file(const encryption& e, bool with_id) {
  const std::string id0 = "0123456789ABCDEF";
  const std::string id1 = "FEDCBA9876543210";
  // The encryption dictionary exists twice: as this object, from which the handler derives its
  // keys, and as encrypt_text, which goes into the file. A value changed in one must be changed in
  // the other, or the passwords no longer open the file.
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(dict, "Filter", vl_bytestring("Standard"));
  pdf_object_dictionary::set_at_integer(dict, "V", e.v);
  pdf_object_dictionary::set_at_integer(dict, "R", e.r);
  pdf_object_dictionary::set_at_integer(dict, "Length", e.bits);
  // Up to revision 4 the permissions value goes into the key derivation, so the text below has to
  // repeat exactly this number.
  pdf_object_dictionary::set_at_integer(dict, "P", -3904);
  std::string cf;
  if (e.cfm) {
    // Here Length counts bytes: 128 bits are written as 16, 256 bits as 32.
    cf = std::string(" /CF << /StdCF << /CFM /") + e.cfm + " /Length " + std::to_string(e.bits / 8) +
         " /AuthEvent /DocOpen >> >> /StmF /StdCF /StrF /StdCF";
    pdf_object_dictionary* filters = pdf_new_dictionary();
    pdf_object_dictionary* std_cf = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(std_cf, "CFM", vl_bytestring(e.cfm));
    pdf_object_dictionary::set_at_integer(std_cf, "Length", e.bits / 8);
    pdf_object_dictionary::set_at(filters, "StdCF", std_cf);
    pdf_object_dictionary::set_at(dict, "CF", filters);
    pdf_object_dictionary::set_at_name(dict, "StmF", vl_bytestring("StdCF"));
    pdf_object_dictionary::set_at_name(dict, "StrF", vl_bytestring("StdCF"));
  }
  // Has to be set before on_create, because in revision 4 this flag also changes the derived key.
  // The true case is left out since it is the default for a missing entry.
  if (!e.encrypt_metadata) pdf_object_dictionary::set_at_boolean(dict, "EncryptMetadata", false);
  // Stays null without identifiers, so the key is then derived with no identifier, matching a
  // trailer that has no ID.
  pdf_object_array* ids = nullptr;
  if (with_id) {
    ids = pdf_new_array();
    pdf_object_array::add_string(ids, vl_bytestring(vl_bytestring_view(id0)), true);
    pdf_object_array::add_string(ids, vl_bytestring(vl_bytestring_view(id1)), true);
  }
  pdf_securityhandler_standard handler;
  // on_create comes first: it computes the password entries into dict, and the crypt handler is
  // then created from the same handler and initialised with the completed dict.
  EXPECT_TRUE(handler.on_create(dict, ids, reinterpret_cast<const uint8_t*>(user_pw.data()),
                                uint32_t(user_pw.size()), reinterpret_cast<const uint8_t*>(owner_pw.data()),
                                uint32_t(owner_pw.size())));
  pdf_crypthandler* crypt = handler.create_crypt_handler();
  EXPECT_TRUE(crypt->init(dict, &handler));

  std::string encrypt_text = "<< /Filter /Standard /V " + std::to_string(e.v) + " /R " + std::to_string(e.r) +
                             " /Length " + std::to_string(e.bits) + " /P -3904" + cf +
                             (e.encrypt_metadata ? "" : " /EncryptMetadata false");
  // Copies what on_create computed. O and U belong to each revision used here, while OE, UE and
  // Perms come only with revision 5, hence the test for the key.
  for (const char* key : {"O", "U", "OE", "UE", "Perms"})
    if (pdf_object_dictionary::key_exist(dict, key))
      encrypt_text +=
          std::string(" /") + key + " " + hex_string(pdf_object_dictionary::get_string(dict, key));
  encrypt_text += " >>";

  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  // The numbers 4, 5 and 7 given to encrypt_with must equal the object numbers given to the
  // builder.
  b.stream_object(4, "", encrypt_with(crypt, 4, content));
  b.object(5, "<< /Title <" + to_hex(encrypt_with(crypt, 5, title)) + "> >>");
  // The Encrypt object itself is written in clear: a reader needs O, U and the rest before it has
  // a key.
  b.object(6, encrypt_text);
  b.stream_object(7, "/Type /Metadata /Subtype /XML", e.encrypt_metadata ? encrypt_with(crypt, 7, xmp) : xmp);
  std::string trailer = "/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R";
  // These must be the bytes passed to on_create, because the first identifier is hashed into the
  // key up to revision 4.
  if (with_id) trailer += " /ID [<" + to_hex(id0) + "><" + to_hex(id1) + ">]";
  b.xref_table(trailer);
  crypt->destroy(1);
  pdf_object::destroy(ids);
  pdf_object::destroy(dict);
  return b.file();
}

// Copies the data into a string, as acc and the buffer it hands out end with this function.
std::string stream_text(pdf_object* object) {
  pdf_stream_acc acc;
  acc.load_all_data(object);
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

// The output opens with the password and shows the plain texts.
void expect_readable(const std::string& bytes, const std::string& password) {
  // A failed ASSERT in this helper leaves only the helper; the calling test goes on with its next
  // statement.
  auto doc = open_bytes(bytes, password);
  ASSERT_EQ(doc.code, 0) << password;
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(doc.doc()->get_info(), "Title")), title)
      << password;
  EXPECT_EQ(stream_text(doc.doc()->get_indirect_object(4)), content) << password;
  EXPECT_QPDF_CLEAN(bytes, password);
}

// The revisions whose key depends on the first identifier. The last row pairs the V2 crypt filter
// with unencrypted metadata, so both values of that flag are saved. Revision 5 has its own test.
const encryption revisions[] = {
    {1, 2, 40, nullptr},
    {2, 3, 128, nullptr},
    {4, 4, 128, "AESV2"},
    {4, 4, 128, "V2", false},
};

// Giving such a file an ID changes its key, so strings and streams already encrypted could not
// simply be kept in front of an update. The writer must therefore encrypt everything anew, though
// an incremental save was asked for.
TEST_F(writer_encrypt_test, source_without_id_is_rekeyed_and_keeps_both_passwords) {
  for (const encryption& e : revisions) {
    // Only one password is supplied on opening, yet both must open the output, so each is tried as
    // the one supplied.
    for (const std::string& opening : {user_pw, owner_pw}) {
      SCOPED_TRACE("R" + std::to_string(e.r) + " opened with " + opening);
      const std::string source = encrypted_file(e, false);
      auto src = open_bytes(source, opening);
      ASSERT_EQ(src.code, 0);
      // A change is needed, since an incremental save of an unchanged document appends nothing.
      ASSERT_TRUE(pdf_object_dictionary::set_at_integer(src.doc()->get_root(), "Changed", 1));
      vl_memory_streamwriter sink;
      pdf_creator writer(src.doc());
      writer.set_sink(&sink);
      ASSERT_EQ(writer.create(pdf_creator_incremental), 1);
      EXPECT_TRUE(writer.is_security_changed());
      const std::string out(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
      // The update became a full save with an identifier.
      EXPECT_EQ(out.rfind("%PDF-1.7\r\n", 0), 0u);
      EXPECT_NE(last_trailer(out).find("/ID"), std::string::npos);
      EXPECT_EQ(out.find(title), std::string::npos);
      expect_readable(out, user_pw);
      expect_readable(out, owner_pw);
    }
  }
}

TEST_F(writer_encrypt_test, update_with_two_identifiers_keeps_them_and_the_key) {
  for (const encryption& e : revisions) {
    SCOPED_TRACE("R" + std::to_string(e.r));
    const std::string source = encrypted_file(e, true);
    auto src = open_bytes(source, user_pw);
    ASSERT_EQ(src.code, 0);
    pdf_object_dictionary* info = src.doc()->get_info();
    ASSERT_TRUE(pdf_object_dictionary::set_at_string(info, "Subject", vl_bytestring("new subject")));
    vl_memory_streamwriter sink;
    pdf_creator writer(src.doc());
    writer.set_sink(&sink);
    ASSERT_EQ(writer.create(pdf_creator_incremental), 1);
    EXPECT_FALSE(writer.is_security_changed());
    const std::string out(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
    // The source must be an untouched prefix of the output; its old objects then stay readable
    // only if the key is the same.
    EXPECT_EQ(out.substr(0, source.size()), source);
    // The hex is the ASCII of id0 and id1 ('0' is 30, 'F' is 46). Neither of the two may be
    // renewed by the update.
    EXPECT_NE(
        last_trailer(out).find("/ID[<30313233343536373839414243444546><46454443424139383736353433323130>]"),
        std::string::npos)
        << last_trailer(out);
    EXPECT_EQ(out.find("new subject"), std::string::npos);
    expect_readable(out, user_pw);
    expect_readable(out, owner_pw);
    auto again = open_bytes(out, owner_pw);
    EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(again.doc()->get_info(), "Subject")),
              "new subject");
  }
}

// In revision 5 the file key is stored encrypted in UE and OE and does not depend on the
// identifier, so a missing ID gives no reason to change keys and the source stays as a prefix.
TEST_F(writer_encrypt_test, revision_5_without_id_stays_incremental) {
  const encryption e{5, 5, 256, "AESV3"};
  const std::string source = encrypted_file(e, false);
  auto src = open_bytes(source, user_pw);
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(src.doc()->get_root(), "Changed", 1));
  vl_memory_streamwriter sink;
  pdf_creator writer(src.doc());
  writer.set_sink(&sink);
  ASSERT_EQ(writer.create(pdf_creator_incremental), 1);
  EXPECT_FALSE(writer.is_security_changed());
  const std::string out(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
  EXPECT_EQ(out.substr(0, source.size()), source);
  auto again = open_bytes(out, user_pw);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(again.doc()->get_info(), "Title")), title);
  EXPECT_EQ(pdf_object_dictionary::get_integer(again.doc()->get_root(), "Changed"), 1);
  EXPECT_EQ(open_bytes(out, owner_pw).code, 0);
  EXPECT_QPDF_CLEAN(out, user_pw);
  EXPECT_QPDF_CLEAN(out, owner_pw);
}

TEST_F(writer_encrypt_test, metadata_is_encrypted_unless_the_dictionary_says_otherwise) {
  for (bool encrypt_metadata : {true, false}) {
    SCOPED_TRACE(encrypt_metadata);
    const encryption e{4, 4, 128, "AESV2", encrypt_metadata};
    auto src = open_bytes(encrypted_file(e, true), user_pw);
    ASSERT_EQ(src.code, 0);
    ASSERT_EQ(stream_text(src.doc()->get_indirect_object(7)), xmp);
    auto out = save(src.doc(), 0);
    ASSERT_TRUE(out);
    // One comparison covers both cases: the text must be found exactly when the flag is false.
    EXPECT_EQ(out->find("plain metadata") != std::string::npos, !encrypt_metadata);
    auto again = open_bytes(*out, user_pw);
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(stream_text(again.doc()->get_indirect_object(7)), xmp);
    EXPECT_QPDF_CLEAN(*out, user_pw);
    if (have_tool("pdftoppm")) {
      EXPECT_EQ(render(*out, user_pw), render(encrypted_file(e, true), user_pw));
    }
  }
}

// A signature's Contents is exempt from encryption, while other strings in the same dictionary are
// not. Reason is the counterpart that shows encryption was active for this object.
TEST_F(writer_encrypt_test, signature_contents_stay_unencrypted) {
  auto src = open_bytes(encrypted_file({2, 3, 128, nullptr}, true), user_pw);
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  pdf_object_dictionary* sig = pdf_new_dictionary();
  ASSERT_TRUE(pdf_object_dictionary::set_at_name(sig, "Type", vl_bytestring("Sig")));
  // The four bytes must appear literally as <30820102> in the output. None of them is zero, so the
  // literal is not cut short as a C string.
  ASSERT_TRUE(pdf_object_dictionary::set_at_string(sig, "Contents", vl_bytestring("\x30\x82\x01\x02"), true));
  ASSERT_TRUE(pdf_object_dictionary::set_at_string(sig, "Reason", vl_bytestring("approval reason")));
  const uint32_t n = doc->add_indirect_object(sig);
  ASSERT_NE(n, 0u);
  // Links the new object to the catalog, so that it is reachable from the root in the saved file.
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(doc->get_root(), "Sig", doc, n));
  auto out = save(doc, pdf_creator_incremental);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("/Contents<30820102>"), std::string::npos);
  EXPECT_EQ(out->find("approval reason"), std::string::npos);
  auto again = open_bytes(*out, user_pw);
  ASSERT_EQ(again.code, 0);
  auto* read_back = pdf_as_dictionary(again.doc()->get_indirect_object(n));
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(read_back, "Reason")), "approval reason");
  EXPECT_QPDF_CLEAN(*out, user_pw);
}

}  // namespace

namespace {

// Strings inside an object stream are not encrypted one by one; the encryption of the containing
// stream protects them. Finding the subject or title in the raw output would mean the container
// was written in clear.
TEST_F(writer_encrypt_test, object_streams_of_an_encrypted_file_are_encrypted_whole) {
  const encryption e{4, 4, 128, "AESV2"};
  const std::string source = encrypted_file(e, true);
  auto src = open_bytes(source, user_pw);
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  // Loads the seven objects before the save, so an unreadable source fails here and not as a fault
  // of the writer.
  for (uint32_t n = 1; n <= 7; ++n) ASSERT_NE(doc->get_indirect_object(n), nullptr);
  ASSERT_TRUE(
      pdf_object_dictionary::set_at_string(doc->get_info(), "Subject", vl_bytestring("packed subject")));
  auto out = save(doc, pdf_creator_object_streams);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("/Type /ObjStm"), std::string::npos);
  EXPECT_EQ(out->find("packed subject"), std::string::npos);
  EXPECT_EQ(out->find(title), std::string::npos);
  EXPECT_QPDF_CLEAN(*out, user_pw);
  EXPECT_QPDF_CLEAN(*out, owner_pw);
  auto again = open_bytes(*out, user_pw);
  ASSERT_EQ(again.code, 0);
  // The Info dictionary is packed; the encrypt dictionary and the catalog are not.
  EXPECT_EQ(again.parser->get_xref_entry_type(5), pdf_xref_in_object_stream);
  // The encrypt dictionary must be readable before any stream can be decrypted, so it cannot sit
  // inside an encrypted object stream.
  EXPECT_EQ(again.parser->get_xref_entry_type(6), pdf_xref_in_file);
  EXPECT_EQ(again.parser->get_xref_entry_type(1), pdf_xref_in_file);
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(again.doc()->get_info(), "Subject")),
            "packed subject");
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(again.doc()->get_info(), "Title")), title);
  if (have_tool("pdftoppm")) {
    EXPECT_EQ(render(*out, user_pw), render(source, user_pw));
  }
}

}  // namespace
