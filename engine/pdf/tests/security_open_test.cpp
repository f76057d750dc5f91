// Encrypted files opened through the parser: qpdf-encrypted files (RC4 40
// and 128, AESV2, AES-256 revision 5, with object streams, with clear-text
// metadata) open with the user and the owner password and every stream
// equals qpdf's own decoded data; wrong passwords and revision 6 give 3. A
// public-key file made here opens with the registered certificate store and
// gives 5 without it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_cert_store.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_security_pubkey.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/security_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using namespace sectest;

// Common base of the tests below: the plain ones use it directly, the qpdf suite adds its table of
// cases. They build a file, open it through open_file and compare the parse code and the decrypted
// contents.
class security_open_test : public vl_engine_test {};

struct parser_deleter {
  void operator()(pdf_parser* p) const { vl_delete(p); }
};
using parser_ptr = std::unique_ptr<pdf_parser, parser_deleter>;

// Opens the bytes with a password; the parser owns a copy of them.
parser_ptr open_file(const std::string& bytes, const std::string& password, int32_t& code) {
  parser_ptr parser(vl_new<pdf_parser>());
  // Must come before start_parse, whose result already says whether the password fits.
  parser->set_password(vl_bytestring_view(password.c_str()));
  // The copy lets the parser outlive the caller's string, which may be a temporary. An empty file
  // still asks for 1 byte, so the allocation never has size zero.
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  // The true hands the copy to the reader. The parser is returned whatever the code is, because a
  // caller may want the error message of a failed open.
  code = parser->start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true));
  return parser;
}

// The length is passed on because the text may hold zero bytes, as the Author value does.
std::string text_of(const vl_bytestring& s) { return std::string(s.c_str(), size_t(s.get_length())); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "h10_open_" + std::to_string(getpid()) + "_" + name;
}

const char content_text[] = "BT /F1 12 Tf 72 712 Td (Hello secure world) Tj ET";
const char metadata_text[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";

// A two-page classic file with contents, an XMP stream in the catalog and
// an Info title.
std::string build_plain_pdf(const std::vector<std::string>& extra_trailer = {}) {
  const std::string content2 = "BT (second page) Tj ET";
  // References go by position: the first string is object 1, so the Metadata 7 in the catalog
  // means the seventh. Inserting an entry shifts the numbers after it, including Info 8 in the
  // trailer.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
      "<< /Length " + std::to_string(sizeof(content_text) - 1) + " >>\nstream\n" + content_text +
          "\nendstream",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Rotate 90 >>",
      "<< /Length " + std::to_string(content2.size()) + " >>\nstream\n" + content2 + "\nendstream",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(sizeof(metadata_text) - 1) +
          " >>\nstream\n" + metadata_text + "\nendstream",
      "<< /Title (Clinical form) /Author <FEFF00410042> >>",
  };
  std::string trailer = "/Root 1 0 R /Info 8 0 R";
  for (const std::string& t : extra_trailer) trailer += " " + t;
  return classic_pdf(objects, trailer);
}

struct qpdf_case {
  const char* name;
  const char* arguments;  // qpdf options and the encryption arguments up to "--"
  bool metadata_encrypted;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// qpdf_case; failures then show the name.
void PrintTo(const qpdf_case& c, std::ostream* os) { *os << c.name; }

class security_open_qpdf_test : public security_open_test, public ::testing::WithParamInterface<qpdf_case> {};

TEST_P(security_open_qpdf_test, opens_with_both_passwords_and_streams_match_qpdf) {
  VL_REQUIRE_TOOL("qpdf");
  const qpdf_case& c = GetParam();
  const std::string plain = temp_path(std::string(c.name) + "_plain.pdf");
  const std::string out = temp_path(std::string(c.name) + ".pdf");
  {
    // The inner block closes the stream, and so writes out its buffer, before qpdf reads the file.
    std::ofstream file(plain, std::ios::binary);
    file << build_plain_pdf();
  }
  // The outcome of the command is not looked at here; if no output file appears, the check on
  // bytes below stops the test. The option allows the weak ciphers some cases ask for.
  run("qpdf --allow-weak-crypto " + std::string(c.arguments) + " -- " + plain + " " + out + " 2>&1");
  const std::string bytes = read_file(out);
  ASSERT_FALSE(bytes.empty());

  for (const char* password : {"u", "o"}) {
    SCOPED_TRACE(password);
    int32_t code = -1;
    parser_ptr parser = open_file(bytes, password, code);
    ASSERT_EQ(code, 0);
    pdf_securityhandler* handler = parser->get_security_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->is_owner(), std::string(password) == "o");
    EXPECT_EQ(handler->is_metadata_encrypted(), c.metadata_encrypted);
    pdf_document* doc = parser->get_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->get_page_count(), 2);
    EXPECT_EQ(text_of(pdf_object_dictionary::get_string(doc->get_info(), "Title")), "Clinical form");
    // The explicit 6 is needed because the literal holds zero bytes; without it the string would
    // end after two.
    EXPECT_EQ(text_of(pdf_object_dictionary::get_string(doc->get_info(), "Author")),
              std::string("\xFE\xFF\x00\x41\x00\x42", 6));

    // Every stream of the file, decoded, equals qpdf's filtered data.
    int streams = 0;
    for (uint32_t n = 1; n < uint32_t(parser->get_xref_entry_count()); ++n) {
      pdf_object_stream* stream = pdf_as_stream(doc->get_indirect_object(n));
      if (!stream) continue;
      // Cross-reference streams are included: they are never encrypted and must
      // load as plain data, not as ciphertext run through decryption.
      const std::string expected =
          run("qpdf --password=" + std::string(password) + " --show-object=" + std::to_string(n) +
              " --filtered-stream-data " + out + " 2>/dev/null");
      pdf_stream_acc acc;
      acc.load_all_data(stream);
      const std::string got(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
      // Errors of qpdf also end up here as empty text; the lower bound on streams keeps skipped
      // objects from passing for a full comparison.
      if (expected.empty()) continue;  // qpdf cannot decode it either (e.g. the xref stream)
      EXPECT_EQ(got, expected) << "object " << n;
      ++streams;
    }
    EXPECT_GE(streams, 3);  // two contents and the metadata
  }
  for (const char* wrong : {"", "wrong", "U"}) {
    int32_t code = -1;
    parser_ptr parser = open_file(bytes, wrong, code);
    EXPECT_EQ(code, 3) << wrong;
  }
  std::remove(plain.c_str());
  std::remove(out.c_str());
}

// The names become test names, so they may hold only letters, digits and underscores. With 256-bit
// keys, force-R5 is what selects revision 5; without it qpdf writes revision 6, as the next test
// does.
const qpdf_case qpdf_cases[] = {
    {"rc4_40", "--object-streams=disable --encrypt u o 40", true},
    {"rc4_128", "--object-streams=disable --encrypt u o 128 --use-aes=n", true},
    {"aes_128", "--object-streams=disable --encrypt u o 128 --use-aes=y", true},
    {"aes_128_object_streams", "--object-streams=generate --encrypt u o 128 --use-aes=y", true},
    {"aes_128_clear_metadata", "--encrypt u o 128 --use-aes=y --cleartext-metadata", false},
    {"aes_256_r5", "--encrypt u o 256 --force-R5", true},
    {"aes_256_r5_object_streams", "--object-streams=generate --encrypt u o 256 --force-R5", true},
};

INSTANTIATE_TEST_SUITE_P(qpdf, security_open_qpdf_test, ::testing::ValuesIn(qpdf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Revision 6 is not read: its own result and message, not a wrong password.
TEST_F(security_open_test, revision6_files_are_reported_unsupported) {
  VL_REQUIRE_TOOL("qpdf");
  const std::string plain = temp_path("r6_plain.pdf");
  const std::string out = temp_path("r6.pdf");
  {
    std::ofstream file(plain, std::ios::binary);
    file << build_plain_pdf();
  }
  run("qpdf " + plain + " --encrypt u o 256 -- " + out + " 2>&1");
  const std::string bytes = read_file(out);
  // The right passwords must give the same result as the empty one: the revision decides, not the
  // password.
  for (const char* password : {"u", "o", ""}) {
    int32_t code = -1;
    parser_ptr parser = open_file(bytes, password, code);
    EXPECT_EQ(code, pdf_parse_unsupported_revision) << password;
    ASSERT_NE(parser, nullptr);
    EXPECT_STREQ(parser->get_error_message().c_str(), "unsupported security handler revision 6") << password;
  }
  std::remove(plain.c_str());
  std::remove(out.c_str());
}

// ---- public key ---------------------------------------------------------------------------------

// Encrypts with a fixed cipher and key, standing in for the handler that
// wrote the file.
struct fixed_key_handler final : pdf_securityhandler {
  // get_crypt_info hands out a pointer into this, so the handler must stay alive and the key
  // unchanged while that pointer is in use.
  bytes key;
  explicit fixed_key_handler(bytes k) : key(std::move(k)) {}
  bool on_init(pdf_parser*, pdf_object_dictionary*) override { return true; }
  uint32_t get_permissions() override { return 0; }
  bool is_owner() override { return false; }
  bool get_crypt_info(int32_t& cipher, const uint8_t*& k, int32_t& length) override {
    cipher = pdf_cipher_aes;
    k = key.data();
    length = int32_t(key.size());
    return true;
  }
  pdf_crypthandler* create_crypt_handler() override { return vl_new<pdf_crypthandler_general>(); }
};

std::string encrypt_with(pdf_crypthandler& crypt, uint32_t objnum, const std::string& plain) {
  // This call sizes the buffer, and resize later cuts it to the size left after the encryption.
  // With AESV2 the output is longer than the text, by an initial vector of 16 bytes and padding.
  uint32_t size = crypt.encrypt_get_size(objnum, 0, reinterpret_cast<const uint8_t*>(plain.data()),
                                         uint32_t(plain.size()));
  std::string out(size, '\0');
  EXPECT_TRUE(crypt.encrypt_content(objnum, 0, reinterpret_cast<const uint8_t*>(plain.data()),
                                    uint32_t(plain.size()), reinterpret_cast<uint8_t*>(out.data()), size));
  out.resize(size);
  return out;
}

// A one-page file encrypted for the second recipient with AESV2, its key
// derived from the seed and the recipient strings.
std::string build_pubkey_pdf(const std::string& recipients_entry, const bytes& key) {
  fixed_key_handler writer(key);
  pdf_crypthandler_general crypt;
  EXPECT_TRUE(crypt.init(nullptr, &writer));
  // The object number goes into the AESV2 key, so 4 and 5 must match the places of the content
  // stream and the Info dictionary in the list below.
  const std::string content = encrypt_with(crypt, 4, content_text);
  const std::string title = encrypt_with(crypt, 5, "Clinical form");
  // The stream's Length is that of the encrypted bytes. The title is written in hex because
  // encrypted bytes could hold parentheses or backslashes that would break a literal string.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Title <" + hex(bytes(title.begin(), title.end())) + "> >>",
      "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /CF << /DefaultCryptFilter << /CFM /AESV2 "
      "/Length 16 "
      "/Recipients " +
          recipients_entry + " >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>",
  };
  return classic_pdf(objects, "/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [<0123> <4567>]");
}

TEST_F(security_open_test, public_key_file_opens_with_the_registered_store) {
  pki& p = shared_pki();
  // 20 bytes of seed followed by 4 bytes of permissions. The loop's values run from 1 to 210, so
  // each fits a byte.
  bytes seed(24);
  for (size_t i = 0; i < 20; ++i) seed[i] = uint8_t(i * 11 + 1);
  // The permissions, high byte first: FF FF F0 C0 is the 0xFFFFF0C0 expected below.
  seed[20] = 0xFF;
  seed[21] = 0xFF;
  seed[22] = 0xF0;
  seed[23] = 0xC0;
  // The order counts: the digest below and the Recipients array both take the envelopes in this
  // order, and the key comes out different otherwise.
  const std::vector<bytes> envelopes = {cms_envelope(seed, {p.first.certificate}),
                                        cms_envelope(seed, {p.second.certificate})};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  // Only the 20 seed bytes go in, not the permissions; the envelopes follow.
  EVP_DigestUpdate(ctx, seed.data(), 20);
  for (const bytes& e : envelopes) EVP_DigestUpdate(ctx, e.data(), e.size());
  uint8_t digest[20];
  EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx);
  // AESV2 takes a 128-bit key, so the first 16 of the 20 digest bytes are used.
  const bytes key(digest, digest + 16);
  const std::string file = build_pubkey_pdf("[<" + hex(envelopes[0]) + "> <" + hex(envelopes[1]) + ">]", key);

  {
    int32_t code = -1;
    parser_ptr parser = open_file(file, "", code);
    EXPECT_EQ(code, 5);  // the engine default store holds nothing
  }
  pdf_cert_store_folder store;
  // Only the second recipient is in the store, so the handler must get past the first envelope,
  // which it has no key for.
  ASSERT_TRUE(store.add(p.second.certificate, p.second.key));
  pdf_cert_store* previous = pdf_set_cert_store(&store);
  {
    int32_t code = -1;
    parser_ptr parser = open_file(file, "", code);
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(parser->get_security_handler()->is_owner());
    EXPECT_EQ(parser->get_permissions(), 0xFFFFF0C0u);
    pdf_document* doc = parser->get_document();
    EXPECT_EQ(text_of(pdf_object_dictionary::get_string(doc->get_info(), "Title")), "Clinical form");
    pdf_stream_acc acc;
    acc.load_all_data(doc->get_indirect_object(4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), content_text);
  }
  {
    // "Recipients" as a single string does not open.
    int32_t code = -1;
    // The store still holds the key for this envelope, so the 5 is due to the shape of the entry.
    parser_ptr parser = open_file(build_pubkey_pdf("<" + hex(envelopes[1]) + ">", key), "", code);
    EXPECT_EQ(code, 5);
  }
  // Null brings the previous store back, as the next line checks. It has to come before store is
  // cleared and goes out of scope, since what was registered is a pointer to this local object.
  pdf_set_cert_store(nullptr);
  EXPECT_EQ(pdf_get_cert_store(), previous);
  store.clear();
}

}  // namespace
