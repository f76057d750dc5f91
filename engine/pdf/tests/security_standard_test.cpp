// The standard security handler: crypt filter evaluation, password checks
// and file keys for revisions 2 to 5 against qpdf's own keys, the writer's
// re-keying round trip, the metadata key forms, and hostile entries.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/base/rf_cipher.h"
#include "engine/base/vl_md5.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_security_handlers.h"
#include "engine/pdf/pdf_security_standard.h"
#include "engine/pdf/tests/pdf_test_support.h"
#include "engine/pdf/tests/security_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Adds nothing to the base class, but gives the tests its memory counters, which
// factory_and_interface uses to look for leaks and to force a failed allocation.
class security_standard_test : public vl_counted_engine_test {};

// The padding string for passwords in revisions 2 to 4. user_entry_for hashes it, and one test
// passes it whole as an owner password.
constexpr uint8_t padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

object_ptr parse(const std::string& text) { return text_parser(text).object(); }

pdf_object_dictionary* as_dict(const object_ptr& o) { return pdf_as_dictionary(o.get()); }

// Lower-case digits, high half first, so 0xA5 becomes "a5". The case matters because the result is
// compared as text with the key that qpdf prints.
std::string hex(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The key as hex text, so that a mismatch is readable and the value outlives the handler.
std::string key_of(pdf_securityhandler& handler) {
  int32_t cipher = 0, length = 0;
  const uint8_t* key = nullptr;
  EXPECT_TRUE(handler.get_crypt_info(cipher, key, length));
  return hex(key, size_t(length));
}

// The interface is released with destroy rather than delete, so unique_ptr needs this deleter.
struct crypt_deleter {
  void operator()(pdf_crypthandler* h) const { h->destroy(1); }
};
using crypt_ptr = std::unique_ptr<pdf_crypthandler, crypt_deleter>;

crypt_ptr crypt_for(pdf_securityhandler& handler) {
  crypt_ptr crypt(handler.create_crypt_handler());
  // The test for null comes first, so init is not called when no handler was created.
  EXPECT_TRUE(crypt && crypt->init(nullptr, &handler));
  return crypt;
}

std::string decrypt_bytes(pdf_crypthandler& crypt, uint32_t objnum, const std::string& data) {
  vl_bytestring bytes = bs(data);
  // Decrypts in place, with generation 0. For RC4 and 128-bit AES the object number is part of the
  // key, so data must be passed with the number of the object it came from.
  EXPECT_TRUE(crypt.decrypt(objnum, 0, bytes));
  return str(bytes);
}

// ---- crypt filters ---------------------------------------------------------------------------

struct filter_case {
  const char* dict;
  bool ok;
  // The cipher and the key length are compared only for rows with ok set; in the refused rows they
  // are placeholders.
  int32_t cipher;
  // In bytes, whereas Length in the dictionaries may be in bits.
  int32_t key_len;
};

TEST_F(security_standard_test, crypt_filter_evaluation) {
  // For V 2 and 3 Length is in bits: 56 gives 7 bytes, and 264, or 33 bytes, is refused. In a
  // crypt filter both 16 and 128 give 16 bytes. A filter without its own Length falls back on the
  // outer one, so 40 gives 5. Names are compared whole: /AESV22 is not taken for AES and ends up
  // as RC4. Stream and string filters must both be present and be the same.
  const filter_case cases[] = {
      {"<< /Length 128 >>", true, pdf_cipher_rc4, 5},  // V absent: 40 bits whatever Length says
      {"<< /V 1 /Length 128 >>", true, pdf_cipher_rc4, 5},
      {"<< /V -3 >>", true, pdf_cipher_rc4, 5},
      {"<< /V 2 >>", true, pdf_cipher_rc4, 5},
      {"<< /V 2 /Length 128 >>", true, pdf_cipher_rc4, 16},
      {"<< /V 3 /Length 56 >>", true, pdf_cipher_rc4, 7},
      {"<< /V 2 /Length 264 >>", false, 0, 0},
      {"<< /V 2 /Length -8 >>", false, 0, 0},
      {"<< /V 4 /CF << /F << /CFM /V2 /Length 16 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_rc4, 16},
      {"<< /V 4 /CF << /F << /CFM /V2 /Length 128 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_rc4, 16},
      {"<< /V 4 /CF << /F << /CFM /None >> >> /StmF /F /StrF /F >>", true, pdf_cipher_rc4, 16},
      {"<< /V 4 /CF << /F << >> >> /StmF /F /StrF /F /Length 40 >>", true, pdf_cipher_rc4, 5},
      {"<< /V 4 /CF << /F << /CFM /AESV2 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_aes, 16},
      {"<< /V 5 /CF << /F << /CFM /AESV3 /Length 256 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_aes, 32},
      {"<< /V 5 /CF << /F << /CFM /AESV3 /Length 32 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_aes, 32},
      {"<< /V 4 /CF << /F << /CFM /AESV22 >> >> /StmF /F /StrF /F >>", true, pdf_cipher_rc4, 16},
      {"<< /V 4 /CF << >> /StmF /Identity /StrF /Identity >>", true, pdf_cipher_none, 0},
      {"<< /V 4 /CF << /F << /CFM /V2 >> /G << /CFM /V2 >> >> /StmF /F /StrF /G >>", false, 0, 0},
      {"<< /V 4 /CF << /F << /CFM /V2 >> >> /StmF /F >>", false, 0, 0},
      {"<< /V 4 /StmF /Identity /StrF /Identity >>", false, 0, 0},
      {"<< /V 4 /CF 5 /StmF /F /StrF /F >>", false, 0, 0},
      {"<< /V 4 /CF << /F 3 >> /StmF /F /StrF /F >>", false, 0, 0},
      {"<< /V 4 /CF << /F << /CFM /V2 /Length 4000 >> >> /StmF /F /StrF /F >>", false, 0, 0},
      {"<< /V 4 /CF << /F << /CFM /V2 /Length -2147483648 >> >> /StmF /F /StrF /F >>", false, 0, 0},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.dict);
    object_ptr dict = parse(c.dict);
    ASSERT_NE(as_dict(dict), nullptr);
    // Start values that no good row expects, so an output left unset makes the comparison fail.
    int32_t cipher = -1, key_len = -1;
    ASSERT_EQ(pdf_get_crypt_filter_info(as_dict(dict), cipher, key_len), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(cipher, c.cipher);
    EXPECT_EQ(key_len, c.key_len);
  }
}

TEST_F(security_standard_test, identity_filters_open_without_password) {
  object_ptr dict =
      parse("<< /Filter /Standard /V 4 /R 4 /CF << >> /StmF /Identity /StrF /Identity /P -4 >>");
  pdf_securityhandler_standard handler;
  // The dictionary has neither "O" nor "U", so there is nothing to check a password against; any
  // text will do.
  EXPECT_TRUE(handler.open(as_dict(dict), "anything", nullptr));
  EXPECT_EQ(handler.cipher, pdf_cipher_none);
  // "P" is a signed number in the file and the handler returns the same bits unsigned, here
  // 0xFFFFFFFC.
  EXPECT_EQ(handler.get_permissions(), uint32_t(-4));
  EXPECT_FALSE(handler.is_owner());
}

// ---- round trip through the writer's re-keying ----------------------------------------------

struct revision_case {
  const char* name;
  // Has no password entries; on_create adds them, and the same dictionary is then read back.
  const char* dict;
  int32_t cipher;
  // In bytes, after limits have been applied: r3_capped asks for 256 bits and still gets 16 bytes.
  int32_t key_len;
};
void PrintTo(const revision_case& c, std::ostream* os) { *os << c.name; }

// Runs under the fixture above, once for each row of revision_cases.
class security_revision_test : public security_standard_test,
                               public ::testing::WithParamInterface<revision_case> {};

// The first identifier is written as hex, so it may contain characters that would end a PDF
// string. The second one is fixed, as the tests vary just the first.
object_ptr id_array(const std::string& first) {
  return parse("[<" + hex(reinterpret_cast<const uint8_t*>(first.data()), first.size()) + "> <00ff>]");
}

TEST_P(security_revision_test, regenerated_entries_open_with_either_password) {
  object_ptr dict = parse(GetParam().dict);
  object_ptr ids = id_array("file-identifier!");
  pdf_object_array* id = pdf_as_array(ids.get());
  std::string written_key;
  {
    // The writer lives in a block of its own: the readers below can rebuild the key from nothing
    // but the dictionary, the identifier and a password.
    pdf_securityhandler_standard writer;
    ASSERT_TRUE(writer.on_create(as_dict(dict), id, reinterpret_cast<const uint8_t*>("user"), 4,
                                 reinterpret_cast<const uint8_t*>("owner"), 5));
    EXPECT_EQ(writer.cipher, GetParam().cipher);
    EXPECT_EQ(writer.key_len, GetParam().key_len);
    written_key = key_of(writer);
  }
  // "Owner" shows that case counts, and the empty password is refused because neither password was
  // empty.
  const struct {
    const char* password;
    bool opens;
    bool owner;
  } tries[] = {{"user", true, false}, {"owner", true, true}, {"", false, false}, {"Owner", false, false}};
  for (const auto& t : tries) {
    SCOPED_TRACE(t.password);
    pdf_securityhandler_standard reader;
    ASSERT_EQ(reader.open(as_dict(dict), t.password, id), t.opens);
    if (!t.opens) continue;
    EXPECT_EQ(reader.is_owner(), t.owner);
    // Both passwords have to lead to one file key, since the file is encrypted just once.
    EXPECT_EQ(key_of(reader), written_key);
    // The value of "P" in each row, -3904, seen unsigned as 0xFFFFF0C0.
    EXPECT_EQ(reader.get_permissions(), uint32_t(-3904));
  }
  // The key depends on the file identifier (revision 5 does not use it).
  object_ptr other_ids = id_array("another-identifier");
  pdf_securityhandler_standard reader;
  // The right password with a foreign identifier derives a different key in revisions 2 to 4 and
  // fails the check, so only the r5 row may open.
  EXPECT_EQ(reader.open(as_dict(dict), "user", pdf_as_array(other_ids.get())),
            std::string(GetParam().name) == "r5");
}

// Other tests take rows by index: 1 is r3, 5 is r4_aes and 7 is r5. Add new rows at the end, or
// those tests will silently run against another revision.
const revision_case revision_cases[] = {
    {"r2", "<< /Filter /Standard /V 1 /R 2 /P -3904 >>", pdf_cipher_rc4, 5},
    {"r3", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -3904 >>", pdf_cipher_rc4, 16},
    {"r3_capped", "<< /Filter /Standard /V 2 /R 3 /Length 256 /P -3904 >>", pdf_cipher_rc4, 16},
    {"r3_56", "<< /Filter /Standard /V 2 /R 3 /Length 56 /P -3904 >>", pdf_cipher_rc4, 7},
    {"r4_rc4",
     "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF /P "
     "-3904 >>",
     pdf_cipher_rc4, 16},
    {"r4_aes",
     "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF "
     "/P -3904 >>",
     pdf_cipher_aes, 16},
    {"r4_aes_plain_metadata",
     "<< /Filter /Standard /V 4 /R 4 /EncryptMetadata false /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF "
     "/StrF "
     "/StdCF /P -3904 >>",
     pdf_cipher_aes, 16},
    {"r5",
     "<< /Filter /Standard /V 5 /R 5 /Length 256 /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /StmF /StdCF "
     "/StrF /StdCF /P -3904 >>",
     pdf_cipher_aes, 32},
};

INSTANTIATE_TEST_SUITE_P(revisions, security_revision_test, ::testing::ValuesIn(revision_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(security_standard_test, revision5_entries_are_fresh_each_time) {
  object_ptr a = parse(revision_cases[7].dict);
  object_ptr b = parse(revision_cases[7].dict);
  pdf_securityhandler_standard first, second;
  // No identifier is passed, as revision 5 derives nothing from it.
  ASSERT_TRUE(first.on_create(as_dict(a), nullptr, reinterpret_cast<const uint8_t*>("pw"), 2, nullptr, 0));
  ASSERT_TRUE(second.on_create(as_dict(b), nullptr, reinterpret_cast<const uint8_t*>("pw"), 2, nullptr, 0));
  // The same password and the same dictionary text give different keys: in revision 5 the file key
  // is random and the password merely unlocks it.
  EXPECT_NE(key_of(first), key_of(second));
  const vl_bytestring u1 = pdf_object_dictionary::get_string(as_dict(a), "U");
  const vl_bytestring u2 = pdf_object_dictionary::get_string(as_dict(b), "U");
  // 32 bytes of hash, followed by two salts of 8 bytes each.
  ASSERT_EQ(u1.get_length(), 48);
  EXPECT_FALSE(u1.equal(u2));
  // Owner and user entries carry salts of their own.
  const std::string o1 = str(pdf_object_dictionary::get_string(as_dict(a), "O"));
  ASSERT_EQ(o1.size(), 48u);
  // Compares only the last 16 bytes, the salts; the hashes in front would differ in any case.
  EXPECT_NE(o1.substr(32), str(u1).substr(32));
  EXPECT_EQ(pdf_object_dictionary::get_string(as_dict(a), "Perms").get_length(), 16);
  // An empty owner password became the user password: it opens as owner.
  pdf_securityhandler_standard reader;
  ASSERT_TRUE(reader.open(as_dict(a), "pw", nullptr));
  // The password fits both roles here, and the owner role is the one reported.
  EXPECT_TRUE(reader.is_owner());
  EXPECT_EQ(key_of(reader), key_of(first));
}

TEST_F(security_standard_test, on_create_leaves_unusable_dictionaries_alone) {
  for (const char* text :
       {"<< /V 4 /R 4 /StmF /A /StrF /B >>",
        "<< /V 5 /R 6 /CF << /F << /CFM /AESV3 >> >> /StmF /F /StrF /F >>", "<< /V 1 /R 1 >>"}) {
    SCOPED_TRACE(text);
    object_ptr dict = parse(text);
    // The count is taken before the call: a refused dictionary must not be left with half of the
    // new entries. The rows have differing filters, a revision too high and a revision too low.
    const int32_t count = pdf_object_dictionary::get_count(as_dict(dict));
    pdf_securityhandler_standard writer;
    EXPECT_FALSE(
        writer.on_create(as_dict(dict), nullptr, reinterpret_cast<const uint8_t*>("u"), 1, nullptr, 0));
    EXPECT_EQ(pdf_object_dictionary::get_count(as_dict(dict)), count);
  }
}

// ---- password corner cases ------------------------------------------------------------------

TEST_F(security_standard_test, empty_password_opening_only_as_owner_does_not_open) {
  // An owner password equal to the padding string gives the same "O" as an
  // empty one: the empty password then passes the owner check, yet not the
  // user check.
  object_ptr dict = parse(revision_cases[1].dict);
  object_ptr ids = id_array("0123456789abcdef");
  pdf_object_array* id = pdf_as_array(ids.get());
  pdf_securityhandler_standard writer;
  ASSERT_TRUE(
      writer.on_create(as_dict(dict), id, reinterpret_cast<const uint8_t*>("secret"), 6, padding, 32));
  pdf_securityhandler_standard probe;
  // Goes around open and sets up the handler by hand, so that the owner check and the user check
  // can be asked separately.
  ASSERT_TRUE(probe.load_dict(as_dict(dict)));
  // Must be set before the checks, because the file key is derived from the identifier as well.
  probe.id_array = id;
  // The third argument selects the role: true asks for the owner, false for the user.
  EXPECT_TRUE(probe.check_password(nullptr, 0, true, nullptr));
  EXPECT_FALSE(probe.check_password(nullptr, 0, false, nullptr));
  // In these revisions "O" holds the user password encrypted under the owner's, so whoever passes
  // the owner check can get it back.
  EXPECT_EQ(str(probe.get_user_password(nullptr, 0)), "secret");

  pdf_securityhandler_standard empty;
  // Although the owner check passes, open gives no access: an empty password counts only as a user
  // password.
  EXPECT_FALSE(empty.open(as_dict(dict), "", id));
  pdf_securityhandler_standard user;
  EXPECT_TRUE(user.open(as_dict(dict), "secret", id));
  EXPECT_FALSE(user.is_owner());
}

TEST_F(security_standard_test, empty_user_password_opens_without_owner_rights) {
  object_ptr dict = parse(revision_cases[5].dict);
  object_ptr ids = id_array("0123456789abcdef");
  pdf_securityhandler_standard writer;
  ASSERT_TRUE(writer.on_create(as_dict(dict), pdf_as_array(ids.get()), nullptr, 0,
                               reinterpret_cast<const uint8_t*>("boss"), 4));
  pdf_securityhandler_standard reader;
  // An empty user password means that anyone may open the file, but with the restricted rights of
  // a user.
  ASSERT_TRUE(reader.open(as_dict(dict), "", pdf_as_array(ids.get())));
  EXPECT_FALSE(reader.is_owner());
  // The empty result is the right answer here, since the user password that "O" holds is itself
  // empty.
  EXPECT_TRUE(reader.get_user_password(reinterpret_cast<const uint8_t*>("boss"), 4).is_empty());
}

// "U" for a given file key (Algorithm 5), made here to build files whose key
// did or did not include the metadata bytes.
std::string user_entry_for(const uint8_t* key, int32_t n, const std::string& id0) {
  uint8_t block[16];
  vl_md5_context context;
  vl_md5_start(&context);
  // The padding string goes first and the file identifier second; the other order would give a
  // digest that no reader accepts.
  vl_md5_update(&context, padding, 32);
  vl_md5_update(&context, id0.data(), uint32_t(id0.size()));
  vl_md5_finish(&context, block);
  // Twenty passes of RC4 over the same block. Pass 0 uses the file key as it is, and each later
  // pass uses the key with every byte XORed with the pass number, up to 19.
  for (int i = 0; i <= 19; ++i) {
    // Has room for 16 bytes, so n must not be larger.
    uint8_t k[16];
    for (int j = 0; j < n; ++j) k[j] = uint8_t(key[j] ^ i);
    vl_rc4_crypt(block, 16, k, size_t(n));
  }
  // Just the first 16 bytes carry the check value. The zeros fill the entry up to its full 32
  // bytes.
  return std::string(reinterpret_cast<char*>(block), 16) + std::string(16, '\0');
}

TEST_F(security_standard_test, metadata_bytes_open_both_ways_and_keep_the_file_form) {
  const std::string id0 = "0123456789abcdef";
  object_ptr ids = id_array(id0);
  pdf_object_array* id = pdf_as_array(ids.get());
  // "EncryptMetadata" is false in both revisions, but writers differ on whether four 0xFF bytes
  // then enter the key. A file is built for each of the four combinations and the reader has to
  // open them all.
  for (int revision : {3, 4}) {
    for (bool with_bytes : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "R " << revision << (with_bytes ? " with" : " without") << " 0xFF bytes");
      // The "O" entry is an arbitrary 32 bytes of 0xAA. This is enough because only the user
      // password is tried and "O" is just hashed into the key.
      const std::string text =
          revision == 3
              ? "<< /V 2 /R 3 /Length 128 /EncryptMetadata false /P -4 /O <" + std::string(64, 'a') + "> >>"
              : "<< /V 4 /R 4 /EncryptMetadata false /CF << /F << /CFM /V2 >> >> /StmF /F /StrF "
                "/F /P -4 /O <" +
                    std::string(64, 'a') + "> >>";
      object_ptr dict = parse(text);
      uint8_t key[16];
      // The sixth argument being true leaves the 0xFF bytes out, hence the negation: with_bytes
      // true passes false.
      pdf_calc_encrypt_key(as_dict(dict), reinterpret_cast<const uint8_t*>("pw"), 2, key, 16, !with_bytes,
                           id);
      uint8_t other[16];
      pdf_calc_encrypt_key(as_dict(dict), reinterpret_cast<const uint8_t*>("pw"), 2, other, 16, with_bytes,
                           id);
      // If the two keys were equal, opening the file would say nothing about which form the reader
      // used.
      ASSERT_NE(hex(key, 16), hex(other, 16));  // the bytes change the key
      // Set last, as "U" is made from the finished key and is not part of what the key is derived
      // from.
      ASSERT_TRUE(pdf_object_dictionary::set_at_string(as_dict(dict), "U", bs(user_entry_for(key, 16, id0))));
      pdf_securityhandler_standard reader;
      ASSERT_TRUE(reader.open(as_dict(dict), "pw", id));
      // It is not enough to open: the reader must keep the form of the key that matched, or the
      // file's data would decrypt to noise.
      EXPECT_EQ(key_of(reader), hex(key, 16));
      EXPECT_FALSE(reader.is_metadata_encrypted());
    }
  }
  // Without "EncryptMetadata" false the bytes never enter.
  object_ptr dict = parse("<< /V 2 /R 3 /Length 128 /P -4 /O <" + std::string(64, 'a') + "> >>");
  uint8_t a[16], b[16];
  pdf_calc_encrypt_key(as_dict(dict), nullptr, 0, a, 16, false, id);
  pdf_calc_encrypt_key(as_dict(dict), nullptr, 0, b, 16, true, id);
  // Without the entry the flag has no effect, so true and false must give the same key.
  EXPECT_EQ(hex(a, 16), hex(b, 16));
}

TEST_F(security_standard_test, written_metadata_form_follows_the_revision) {
  // R 4 with "EncryptMetadata" false hashes the bytes, R 3 does not.
  object_ptr ids = id_array("0123456789abcdef");
  pdf_object_array* id = pdf_as_array(ids.get());
  for (int revision : {3, 4}) {
    object_ptr dict = parse(revision == 3 ? "<< /V 2 /R 3 /Length 128 /EncryptMetadata false /P -4 >>"
                                          : "<< /V 4 /R 4 /EncryptMetadata false /CF << /F << /CFM /V2 >> >> "
                                            "/StmF /F /StrF /F /P -4 >>");
    pdf_securityhandler_standard writer;
    ASSERT_TRUE(writer.on_create(as_dict(dict), id, reinterpret_cast<const uint8_t*>("pw"), 2, nullptr, 0));
    uint8_t with[16];
    // Computed after on_create, because the key also depends on the "O" entry that the call has
    // just written.
    pdf_calc_encrypt_key(as_dict(dict), reinterpret_cast<const uint8_t*>("pw"), 2, with, 16, false, id);
    // Equality is expected for revision 4 and inequality for revision 3, and this one comparison
    // covers both.
    EXPECT_EQ(key_of(writer) == hex(with, 16), revision == 4) << revision;
  }
}

TEST_F(security_standard_test, short_and_odd_entries_are_rejected_without_overreads) {
  object_ptr ids = id_array("0123456789abcdef");
  pdf_object_array* id = pdf_as_array(ids.get());
  // Revisions 2-4: "O" under 32 bytes fails the owner check, "U" under 16 the user check.
  for (const char* text : {"<< /V 2 /R 3 /Length 128 /P -4 /O <0102> /U <0102> >>",
                           "<< /V 2 /R 3 /Length 128 /P -4 >>", "<< /V 1 /R 2 /P -4 /O (x) /U (y) >>"}) {
    SCOPED_TRACE(text);
    object_ptr dict = parse(text);
    pdf_securityhandler_standard reader;
    EXPECT_FALSE(reader.open(as_dict(dict), "", id));
    // Both the empty and a non-empty password are tried, as open treats them differently when the
    // owner check passes.
    EXPECT_FALSE(reader.open(as_dict(dict), "pw", id));
    // With an "O" that is missing or too short there is nothing to decrypt, so the result is an
    // empty string.
    EXPECT_TRUE(reader.get_user_password(reinterpret_cast<const uint8_t*>("pw"), 2).is_empty());
  }
  // Revision 5: damage each entry of a good dictionary in turn.
  object_ptr good = parse(revision_cases[7].dict);
  {
    pdf_securityhandler_standard writer;
    // Two different one-letter passwords, so that each damaged copy can be tried in one role at a
    // time.
    ASSERT_TRUE(writer.on_create(as_dict(good), nullptr, reinterpret_cast<const uint8_t*>("u"), 1,
                                 reinterpret_cast<const uint8_t*>("o"), 1));
  }
  // "UE" holds the file key locked for the user and "OE" the same key locked for the owner, so
  // damage to one leaves the other way in. "Perms" is checked on both ways, so damage to it closes
  // both. Damage to "O" hurts only the owner.
  const struct {
    const char* key;
    int32_t keep;  // bytes kept (-1: first byte flipped instead)
    bool user_opens;
    bool owner_opens;
  } damages[] = {
      {"U", 47, false, false},     {"O", 47, false, false},     {"UE", 31, false, true},
      {"OE", 31, true, false},     {"Perms", 15, false, false}, {"Perms", 0, false, false},
      {"Perms", -1, false, false}, {"UE", -1, false, true},     {"O", -1, true, false},
      {"U", -1, false, false},  // the owner hash covers "U" too
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(testing::Message() << d.key << " " << d.keep);
    // Works on a copy, so that the damages do not add up from row to row.
    object_ptr dict(pdf_object::clone(good.get(), false));
    std::string value = str(pdf_object_dictionary::get_string(as_dict(dict), d.key));
    if (d.keep >= 0) {
      // Cuts off the end: 47 of 48 bytes, 31 of 32 or 15 of 16, each one byte too short, and once
      // down to nothing.
      value.resize(size_t(d.keep));
    } else {
      // Flips a single bit and keeps the length, so the refusal must come from the contents and
      // not from a size check.
      value[0] = char(value[0] ^ 1);
    }
    ASSERT_TRUE(pdf_object_dictionary::set_at_string(as_dict(dict), d.key, bs(value)));
    pdf_securityhandler_standard reader;
    EXPECT_EQ(reader.open(as_dict(dict), "u", nullptr), d.user_opens);
    pdf_securityhandler_standard owner_reader;
    EXPECT_EQ(owner_reader.open(as_dict(dict), "o", nullptr), d.owner_opens);
  }
  // "Perms" must agree with "P" and with "EncryptMetadata".
  for (const char* change : {"P", "EncryptMetadata"}) {
    SCOPED_TRACE(change);
    object_ptr dict(pdf_object::clone(good.get(), false));
    if (std::string(change) == "P") {
      ASSERT_TRUE(pdf_object_dictionary::set_at_integer(as_dict(dict), "P", -4));
    } else {
      // The good dictionary has no such entry, which means true, so writing false contradicts
      // "Perms".
      ASSERT_TRUE(pdf_object_dictionary::set_at_boolean(as_dict(dict), "EncryptMetadata", false));
    }
    pdf_securityhandler_standard reader;
    EXPECT_FALSE(reader.open(as_dict(dict), "u", nullptr));
  }
}

TEST_F(security_standard_test, revision6_is_refused_like_a_wrong_password) {
  object_ptr dict = parse(revision_cases[7].dict);
  {
    pdf_securityhandler_standard writer;
    ASSERT_TRUE(
        writer.on_create(as_dict(dict), nullptr, reinterpret_cast<const uint8_t*>("u"), 1, nullptr, 0));
  }
  // Only the number changes. The entries are still good ones of revision 5, so the refusal is due
  // to the revision and not to a failed password check.
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(as_dict(dict), "R", 6));
  pdf_securityhandler_standard reader;
  EXPECT_FALSE(reader.open(as_dict(dict), "u", nullptr));
  EXPECT_FALSE(reader.open(as_dict(dict), "", nullptr));
}

TEST_F(security_standard_test, factory_and_interface) {
  // Taken before the handler exists; after destroy the number must be the same again, or something
  // the handler allocated was left behind.
  const long live_before = memory->live_blocks;
  pdf_securityhandler* handler = pdf_create_standard_security_handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->get_standard_handler(), static_cast<pdf_securityhandler_standard*>(handler));
  // A null dictionary must give an ordinary refusal.
  EXPECT_FALSE(handler->on_init(nullptr, nullptr));
  handler->destroy(1);
  EXPECT_EQ(memory->live_blocks, live_before);
  // Out of memory the factory gives null.
  memory->fail_after = memory->allocations;
  EXPECT_EQ(pdf_create_standard_security_handler(), nullptr);
  // Switches the forced failure off again, so that it does not reach the fixture's own clean-up.
  memory->fail_after = -1;
}

// ---- qpdf as the oracle ---------------------------------------------------------------------

using sectest::run;

// An array and not a pointer, so sizeof minus one gives the stream length. The same text is later
// the expected result of decryption.
const char content_text[] = "BT /F1 12 Tf 72 712 Td (Hello secure world) Tj ET";
// Placed between parentheses as it stands, so it must not contain unbalanced parentheses or a
// backslash.
const char title_text[] = "Clinical form";

// A small classic PDF with a content stream and an Info string.
std::string build_plain_pdf() {
  // The position in the list gives the object number, starting at 1. The references between the
  // objects and the trailer's /Root 1 and /Info 5 rely on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(sizeof(content_text) - 1) + " >>\nstream\n" + content_text +
          "\nendstream",
      std::string("<< /Title (") + title_text + ") >>",
  };
  return sectest::classic_pdf(objects, "/Root 1 0 R /Info 5 0 R");
}

// A missing file gives an empty string. From that encrypted_file finds no trailer, and the test
// stops at its check for a dictionary.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "h10_security_" + std::to_string(getpid()) + "_" + name;
}

// An encrypted file, its Encrypt dictionary, "ID" and the raw (encrypted)
// content stream and Info title.
struct encrypted_file {
  // The source is built on this text and raw_contents cuts from it by file offset, so it must not
  // change after construction.
  std::string bytes;
  std::unique_ptr<test_object_source> source;
  object_ptr trailer;
  object_ptr encrypt;
  object_ptr info;
  object_ptr contents;
  // The object numbers stay 0 when nothing was found. They are kept because decryption needs them
  // later.
  uint32_t encrypt_objnum = 0;
  uint32_t info_objnum = 0;
  uint32_t contents_objnum = 0;

  explicit encrypted_file(std::string data) : bytes(std::move(data)) {
    source = std::make_unique<test_object_source>(bytes);
    // Searches from the end, so the last trailer counts. This needs a classic cross-reference
    // table, which is why the qpdf calls turn object streams off. The 7 below is the length of the
    // word.
    const size_t at = bytes.rfind("trailer");
    if (at == std::string::npos) return;
    trailer = parse(bytes.substr(at + 7));
    pdf_object_reference* ref =
        pdf_as_reference(pdf_object_dictionary::get_element(as_dict(trailer), "Encrypt"));
    // An "Encrypt" entry that is missing or not a reference leaves the later members empty, and
    // the test sees a null dictionary.
    if (!ref) return;
    encrypt_objnum = ref->ref_objnum;
    encrypt.reset(source->parse_indirect_object(nullptr, encrypt_objnum, nullptr));
    // qpdf renumbers: Info through the trailer, the content as the one stream.
    if (pdf_object_reference* info_ref =
            pdf_as_reference(pdf_object_dictionary::get_element(as_dict(trailer), "Info"))) {
      info_objnum = info_ref->ref_objnum;
      info.reset(source->parse_indirect_object(nullptr, info_objnum, nullptr));
    }
    // Starts at 1, as object 0 is the head of the free list, and stops at the first stream. That
    // is the page content because the plain file has no other stream.
    for (uint32_t n = 1; n < uint32_t(source->get_xref_entry_count()) && !contents; ++n) {
      object_ptr candidate(source->parse_indirect_object(nullptr, n, nullptr));
      if (pdf_as_stream(candidate.get())) {
        contents = std::move(candidate);
        contents_objnum = n;
      }
    }
  }
  pdf_object_dictionary* dict() const { return as_dict(encrypt); }
  pdf_object_array* ids() const { return pdf_object_dictionary::get_array(as_dict(trailer), "ID"); }
  std::string raw_contents() const {
    pdf_object_stream* s = pdf_as_stream(contents.get());
    if (!s) return {};
    // Cuts the bytes straight out of the file, still encrypted, without going through any filter.
    return bytes.substr(size_t(s->file_offset), size_t(s->data_length));
  }
  std::string raw_title() const { return str(pdf_object_dictionary::get_string(as_dict(info), "Title")); }
};

struct qpdf_case {
  const char* name;
  // The user password, the owner password and the key length, then options. The owner password is
  // "o" in each row, which the test relies on.
  const char* arguments;  // between --encrypt and --
  // Repeats the user password from the arguments without shell quoting: '' there is the empty
  // string here.
  const char* user;
  int32_t revision;
  int32_t cipher;
  bool metadata_encrypted;
};
void PrintTo(const qpdf_case& c, std::ostream* os) { *os << c.name; }

class security_qpdf_test : public security_standard_test, public ::testing::WithParamInterface<qpdf_case> {};

// Picks the value from a line such as "P = -4". In "R = 3\nP = -4\n" the label P is found at 6,
// the value starts at 6 + 1 + 3 = 10 and ends before the line break. An unknown label gives an
// empty string.
std::string qpdf_value(const std::string& report, const std::string& label) {
  const size_t at = report.find(label + " = ");
  if (at == std::string::npos) return {};
  const size_t start = at + label.size() + 3;
  return report.substr(start, report.find('\n', start) - start);
}

TEST_P(security_qpdf_test, qpdf_files_open_with_qpdf_keys) {
  VL_REQUIRE_TOOL("qpdf");
  const qpdf_case& c = GetParam();
  const std::string plain = temp_path(std::string(c.name) + "_plain.pdf");
  const std::string out = temp_path(std::string(c.name) + ".pdf");
  {
    std::ofstream file(plain, std::ios::binary);
    file << build_plain_pdf();
  }
  // RC4 and revision 5 count as weak, so qpdf has to be told to allow them. The stream options
  // keep the content uncompressed, so that decryption alone brings back content_text.
  run("qpdf --allow-weak-crypto --object-streams=disable --compress-streams=n --decode-level=none " + plain +
      " --encrypt " + c.arguments + " -- " + out + " 2>&1");
  encrypted_file file(read_file(out));
  ASSERT_NE(file.dict(), nullptr) << "qpdf made no encrypted file";
  ASSERT_NE(file.ids(), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(file.dict(), "R"), c.revision);

  const struct {
    std::string password;
    bool owner;
  } tries[] = {{c.user, false}, {"o", true}};
  for (const auto& t : tries) {
    SCOPED_TRACE("password '" + t.password + "'");
    // qpdf is asked again for each password, so its key is an independent result for that same way
    // in.
    const std::string report =
        run("qpdf --show-encryption --show-encryption-key --password='" + t.password + "' " + out + " 2>&1");
    const std::string expected_key = qpdf_value(report, "Encryption key");
    ASSERT_FALSE(expected_key.empty()) << report;
    pdf_securityhandler_standard handler;
    ASSERT_TRUE(handler.open(file.dict(), vl_bytestring_view(t.password.c_str()), file.ids()));
    EXPECT_EQ(handler.is_owner(), t.owner);
    EXPECT_EQ(handler.cipher, c.cipher);
    EXPECT_EQ(key_of(handler), expected_key);
    // qpdf prints "P" as a signed number, so the handler's value is converted before comparing.
    EXPECT_EQ(int32_t(handler.get_permissions()), std::stoi(qpdf_value(report, "P")));
    EXPECT_EQ(handler.is_metadata_encrypted(), c.metadata_encrypted);
    crypt_ptr crypt = crypt_for(handler);
    // A key that agrees is not yet proof that it is used properly, so a stream and a string are
    // decrypted too, each with its own object number.
    EXPECT_EQ(decrypt_bytes(*crypt, file.contents_objnum, file.raw_contents()), content_text);
    EXPECT_EQ(decrypt_bytes(*crypt, file.info_objnum, file.raw_title()), title_text);
  }
  // Near misses as well as a plainly wrong word: other case and a doubled letter.
  for (const char* wrong : {"wrong", "U", "oo"}) {
    pdf_securityhandler_standard handler;
    EXPECT_FALSE(handler.open(file.dict(), wrong, file.ids())) << wrong;
  }
  std::remove(plain.c_str());
  std::remove(out.c_str());
}

// Together the rows cover revisions 2 to 5. The restricted row gives "P" another value, and the
// row with '' has an empty user password, which must open without owner rights.
const qpdf_case qpdf_cases[] = {
    {"r2_rc4_40", "u o 40", "u", 2, pdf_cipher_rc4, true},
    {"r3_rc4_128", "u o 128 --use-aes=n", "u", 3, pdf_cipher_rc4, true},
    {"r4_rc4_128", "u o 128 --use-aes=n --force-V4", "u", 4, pdf_cipher_rc4, true},
    {"r4_aes_128", "u o 128 --use-aes=y", "u", 4, pdf_cipher_aes, true},
    {"r4_aes_plain_metadata", "u o 128 --use-aes=y --cleartext-metadata", "u", 4, pdf_cipher_aes, false},
    {"r4_restricted", "u o 128 --use-aes=y --print=none --modify=none --extract=n", "u", 4, pdf_cipher_aes,
     true},
    {"r4_empty_user", "'' o 128 --use-aes=y", "", 4, pdf_cipher_aes, true},
    {"r5_aes_256", "u o 256 --force-R5", "u", 5, pdf_cipher_aes, true},
    {"r5_plain_metadata", "u o 256 --force-R5 --cleartext-metadata", "u", 5, pdf_cipher_aes, false},
};

INSTANTIATE_TEST_SUITE_P(qpdf, security_qpdf_test, ::testing::ValuesIn(qpdf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(security_standard_test, qpdf_revision6_gives_no_key) {
  VL_REQUIRE_TOOL("qpdf");
  const std::string plain = temp_path("r6_plain.pdf");
  const std::string out = temp_path("r6.pdf");
  {
    std::ofstream file(plain, std::ios::binary);
    file << build_plain_pdf();
  }
  // For 256 bits qpdf writes revision 6 unless --force-R5 is given, as it is in the table above.
  // The assertion on "R" below makes sure of this.
  run("qpdf --object-streams=disable " + plain + " --encrypt u o 256 -- " + out + " 2>&1");
  encrypted_file file(read_file(out));
  ASSERT_NE(file.dict(), nullptr);
  ASSERT_EQ(pdf_object_dictionary::get_integer(file.dict(), "R"), 6);
  // Includes both correct passwords: the handler has to refuse the revision itself, whoever asks.
  for (const char* password : {"u", "o", ""}) {
    pdf_securityhandler_standard handler;
    EXPECT_FALSE(handler.open(file.dict(), password, file.ids())) << password;
  }
  std::remove(plain.c_str());
  std::remove(out.c_str());
}

}  // namespace
