/*
 * Checks passwords against an "Encrypt" dictionary and, in the other direction, fills in such a
 * dictionary for a new document. Opening runs from on_init through open and load_dict to
 * check_password, which leaves the file key in the handler. Revisions up to 4 derive the key from
 * the password with MD5 and RC4; revision 5 unwraps a random key with SHA-256 and AES. on_create
 * writes entries that these checks accept, and their order matters: the older key hashes "O", so
 * "O" comes first, while the revision 5 owner entry hashes "U", so there "U" comes first.
 */
#include "engine/pdf/pdf_security_standard.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/base/rf_cipher.h"
#include "engine/base/vl_md5.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_security_handlers.h"
#include "engine/pdf/vl_aes.h"
#include "engine/pdf/vl_sha.h"

namespace {

// The padding string of Algorithm 2.
constexpr uint8_t password_padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                          0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                          0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Wipes key material when it goes out of scope.
template <size_t N>
struct secret {
  uint8_t bytes[N] = {};
  // OPENSSL_cleanse is used because a plain memset on memory about to disappear may be optimised
  // away.
  ~secret() { OPENSSL_cleanse(bytes, N); }
  uint8_t* data() { return bytes; }
  operator uint8_t*() { return bytes; }
};

// Always fills 32 bytes. A 5-byte password is followed by the first 27 padding bytes, an empty one
// gives the padding alone, and anything past 32 bytes is ignored. The password may be null when
// length is 0.
void pad_password(const uint8_t* password, uint32_t length, uint8_t out[32]) {
  const uint32_t taken = length < 32 ? length : 32;
  if (taken) std::memcpy(out, password, taken);
  std::memcpy(out + taken, password_padding, 32 - taken);
}

// Key bytes an MD5-derived key can have.
int32_t md5_key_length(int32_t key_len) { return key_len < 0 ? 0 : (key_len > 16 ? 16 : key_len); }

// Compares in a time that does not depend on where the bytes differ.
bool equal_bytes(const uint8_t* a, const uint8_t* b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

// Without an identifier the result is empty, which adds nothing to the hashes built from it.
vl_bytestring first_id(pdf_object_array* ids) {
  if (!ids || pdf_object_array::get_count(ids) < 1) return vl_bytestring();
  return pdf_object_array::get_string(ids, 0);
}

// "EncryptMetadata" given as the boolean false.
bool metadata_left_plain(pdf_object_dictionary* dict) {
  pdf_object* value = pdf_object_dictionary::get_element_value(dict, "EncryptMetadata");
  return value && value->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(value)->value == 0;
}

// RC4 with the key XORed with i, for each i of the run.
void rc4_passes(uint8_t* data, size_t size, const uint8_t* key, int32_t key_len, int first, int last) {
  // key_len must not exceed 16; callers pass it through md5_key_length. RC4 undoes itself, so a
  // run from 1 to 19 is reversed by one from 19 to 1, and pass 0 uses the key as it is. In pass 3
  // a key byte 0x5A becomes 0x59.
  secret<16> round_key;
  const int step = first <= last ? 1 : -1;
  for (int i = first;; i += step) {
    for (int32_t k = 0; k < key_len; ++k) round_key[k] = static_cast<uint8_t>(key[k] ^ i);
    vl_rc4_crypt(data, size, round_key, static_cast<size_t>(key_len));
    if (i == last) break;
  }
}

// The RC4 key of the owner password (Algorithm 3, steps a-d).
void owner_rc4_key(const uint8_t* owner_password, uint32_t length, int32_t revision, uint8_t digest[16]) {
  secret<32> padded;
  pad_password(owner_password, length, padded);
  vl_md5_generate(padded, 32, digest);
  if (revision >= 3) {
    // Each round hashes the 16 bytes of the one before and writes over them in place. Checking and
    // creating both call this function, so they get the same key.
    for (int i = 0; i < 50; ++i) vl_md5_generate(digest, 16, digest);
  }
}

void sha256_parts(uint8_t digest[32], const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len,
                  const uint8_t* c, size_t c_len) {
  vl_sha256_context context;
  vl_sha256_init(&context);
  // Empty parts are skipped, so a null pointer with length 0 may be passed.
  if (a_len) vl_sha256_update(&context, a, a_len);
  if (b_len) vl_sha256_update(&context, b, b_len);
  if (c_len) vl_sha256_update(&context, c, c_len);
  vl_sha256_finish(&context, digest);
  OPENSSL_cleanse(&context, sizeof(context));
}

// AES-256-CBC with a zero chaining value and no padding over whole blocks.
void aes256_zero_iv(const uint8_t key[32], const uint8_t* source, uint8_t* destination, size_t size,
                    bool encrypt) {
  vl_aes_context context;
  vl_aes_set_key(&context, key, 32);
  // The chain must start from zeros on both sides. For a single block this equals encrypting the
  // block alone, as is done for "Perms".
  static constexpr uint8_t zero_iv[16] = {};
  vl_aes_set_iv(&context, zero_iv);
  if (encrypt) {
    vl_aes_cbc_encrypt(destination, source, size, &context);
  } else {
    vl_aes_cbc_decrypt(destination, source, size, &context);
  }
  OPENSSL_cleanse(&context, sizeof(context));
}

bool set_literal(pdf_object_dictionary* dict, vl_bytestring_view key, const uint8_t* bytes, int32_t size) {
  return pdf_object_dictionary::set_at_string(dict, key, vl_bytestring(vl_bytestring_view(bytes, size)),
                                              false);
}

}  // namespace

// Reads cipher and key length in bytes from the dictionary. Both outputs are reset first, so a
// failure can leave RC4 with length 0; callers must test the result before using them.
bool pdf_get_crypt_filter_info(pdf_object_dictionary* encrypt_dict, int32_t& cipher, int32_t& key_len) {
  cipher = pdf_cipher_rc4;
  key_len = 0;
  if (!encrypt_dict) return false;
  const int32_t version = pdf_object_dictionary::get_integer(encrypt_dict, "V");
  int64_t length = 0;
  if (version < 2) {
    // Below V 2 the key has 40 bits, and a "Length" entry is not consulted.
    length = 5;
  } else if (version < 4) {
    const int64_t bits = pdf_object_dictionary::key_exist(encrypt_dict, "Length")
                             ? pdf_object_dictionary::get_integer(encrypt_dict, "Length")
                             : 40;
    length = bits / 8;
  } else {
    pdf_object_dictionary* filters = pdf_object_dictionary::get_dict(encrypt_dict, "CF");
    if (!filters) return false;
    const bool has_stream_filter = pdf_object_dictionary::key_exist(encrypt_dict, "StmF");
    const bool has_string_filter = pdf_object_dictionary::key_exist(encrypt_dict, "StrF");
    const vl_bytestring name = pdf_object_dictionary::get_string(encrypt_dict, "StrF");
    // One cipher and one key length serve streams and strings alike, so the two filter names must
    // both be present or both be absent, and must be equal.
    if (has_stream_filter != has_string_filter ||
        !name.equal(pdf_object_dictionary::get_string(encrypt_dict, "StmF"))) {
      return false;
    }
    if (name.equal("Identity")) {
      // Nothing is encrypted: key_len stays 0, and callers return success without looking for a
      // key.
      cipher = pdf_cipher_none;
      return true;
    }
    pdf_object_dictionary* filter = pdf_object_dictionary::get_dict(filters, name);
    if (!filter) return false;
    int64_t bits = pdf_object_dictionary::key_exist(filter, "Length")
                       ? pdf_object_dictionary::get_integer(filter, "Length")
                       : 0;
    // The filter's own length comes first, then that of the whole dictionary, then 128 bits.
    if (bits == 0) {
      bits = pdf_object_dictionary::key_exist(encrypt_dict, "Length")
                 ? pdf_object_dictionary::get_integer(encrypt_dict, "Length")
                 : 128;
    }
    // A filter length of 16 becomes 128 bits and so 16 bytes again, and 32 becomes 256 bits. 40
    // and above are taken as bits, so 128 also gives 16 bytes.
    if (bits < 40) bits *= 8;  // small values are bytes
    length = bits / 8;
    const vl_bytestring method = pdf_object_dictionary::get_string(filter, "CFM");
    // Other methods keep the RC4 set at the top.
    if (method.equal("AESV2") || method.equal("AESV3")) cipher = pdf_cipher_aes;
  }
  // Callers keep the key in 32-byte arrays, so a longer one is refused here.
  if (length < 0 || length > 32) return false;
  key_len = static_cast<int32_t>(length);
  return true;
}

// Derives the file key for revisions up to 4. The order of the hashed parts is fixed: padded
// password, "O", "P", first identifier and, where asked for, four FF bytes. Changing any of them,
// even "P" alone, gives another key.
void pdf_calc_encrypt_key(pdf_object_dictionary* encrypt_dict, const uint8_t* password, uint32_t length,
                          uint8_t* key, int32_t key_len, bool ignore_metadata, pdf_object_array* id_array) {
  const int32_t revision = pdf_object_dictionary::get_integer(encrypt_dict, "R");
  const int32_t n = md5_key_length(key_len);
  secret<32> padded;
  pad_password(password, length, padded);

  vl_md5_context context;
  vl_md5_start(&context);
  vl_md5_update(&context, padded, 32);
  const vl_bytestring owner_entry = pdf_object_dictionary::get_string(encrypt_dict, "O");
  vl_md5_update(&context, owner_entry.bytes(), static_cast<uint32_t>(owner_entry.get_length()));
  const uint32_t p = static_cast<uint32_t>(pdf_object_dictionary::key_exist(encrypt_dict, "P")
                                               ? pdf_object_dictionary::get_integer(encrypt_dict, "P")
                                               : -1);
  // "P" goes in with the lowest byte first whatever the machine's byte order: -4 becomes FC FF FF
  // FF. A missing "P" counts as -1, four FF bytes.
  const uint8_t p_bytes[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                              static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)};
  vl_md5_update(&context, p_bytes, 4);
  const vl_bytestring id = first_id(id_array);
  vl_md5_update(&context, id.bytes(), static_cast<uint32_t>(id.get_length()));
  // The caller decides through ignore_metadata, because files differ here; check_user_both_forms
  // calls with both values in turn.
  if (!ignore_metadata && revision >= 3 && metadata_left_plain(encrypt_dict)) {
    static constexpr uint8_t all_ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    vl_md5_update(&context, all_ones, 4);
  }
  secret<16> digest;
  vl_md5_finish(&context, digest);
  OPENSSL_cleanse(&context, sizeof(context));
  if (revision >= 3) {
    // Each round hashes just the first n bytes of the digest, so the key length affects the result
    // and not only where it is cut.
    for (int i = 0; i < 50; ++i) vl_md5_generate(digest, static_cast<uint32_t>(n), digest);
  }
  // Writes n bytes, 16 at most; the rest of a larger key buffer is left as it was.
  if (n) std::memcpy(key, digest, static_cast<size_t>(n));
}

pdf_securityhandler* pdf_create_standard_security_handler() { return vl_new<pdf_securityhandler_standard>(); }

pdf_securityhandler_standard::~pdf_securityhandler_standard() { OPENSSL_cleanse(key, sizeof(key)); }

// The password and the identifiers come from the parser, so both must be set there before the
// handler is started.
bool pdf_securityhandler_standard::on_init(pdf_parser* owner_parser, pdf_object_dictionary* dict) {
  parser = owner_parser;
  if (!parser) return false;
  const vl_bytestring& password = parser->get_password();
  return open(dict, password.view(), parser->get_id_array());
}

bool pdf_securityhandler_standard::get_crypt_info(int32_t& cipher_out, const uint8_t*& key_out,
                                                  int32_t& key_length) {
  cipher_out = cipher;
  key_out = key;
  key_length = key_len;
  return true;
}

// Reads the dictionary kept by load_dict at each call. A missing or non-boolean entry means
// encrypted.
bool pdf_securityhandler_standard::is_metadata_encrypted() {
  pdf_object* value = pdf_object_dictionary::get_element_value(encrypt_dict, "EncryptMetadata");
  if (value && value->type == pdf_type_boolean) return static_cast<pdf_object_boolean*>(value)->value != 0;
  return true;
}

pdf_crypthandler* pdf_securityhandler_standard::create_crypt_handler() {
  return vl_new<pdf_crypthandler_general>();
}

bool pdf_securityhandler_standard::open(pdf_object_dictionary* dict, vl_bytestring_view password,
                                        pdf_object_array* ids) {
  id_array = ids;
  if (!load_dict(dict)) return false;
  // Without a cipher the document opens with any password, and neither key nor owner flag is set.
  if (cipher == pdf_cipher_none) return true;
  const auto* bytes = password.bytes();
  const auto length = static_cast<uint32_t>(password.get_length());
  // The owner check comes first. A password valid in both roles would otherwise open the document
  // without setting owner_unlocked.
  if (check_password(bytes, length, true, key)) {
    // An empty password that only works as owner (a document whose owner
    // password was left empty on purpose while the user one was not) does
    // not open it.
    if (length == 0 && !check_password(bytes, length, false, key)) return false;
    owner_unlocked = 1;
    return true;
  }
  return check_password(bytes, length, false, key);
}

bool pdf_securityhandler_standard::load_dict(pdf_object_dictionary* dict) {
  if (!dict) return false;
  // Only the pointer is kept, and later checks read "O", "U" and the other entries through it, so
  // the dictionary must outlive the handler's use.
  encrypt_dict = dict;
  // Cleared on each load, so a handler used again does not carry over owner rights.
  owner_unlocked = 0;
  V = pdf_object_dictionary::get_integer(dict, "V");
  R = pdf_object_dictionary::get_integer(dict, "R");
  permissions =
      pdf_object_dictionary::key_exist(dict, "P") ? pdf_object_dictionary::get_integer(dict, "P") : -1;
  if (!pdf_get_crypt_filter_info(dict, cipher, key_len)) return false;
  // An MD5-derived key has 16 bytes at most.
  if (R <= 4 && key_len > 16) key_len = 16;
  return true;
}

bool pdf_securityhandler_standard::check_password(const uint8_t* password, uint32_t length, bool as_owner,
                                                  uint8_t* key_out) {
  secret<32> scratch;
  // With a null key_out the key goes to a scratch buffer that is wiped on return, so a password
  // can be tested without keeping its key.
  uint8_t* target = key_out ? key_out : scratch.data();
  if (R >= 6) return false;  // the iterated hash of revision 6 is not supported
  if (R >= 5) return aes256_check_password(password, length, as_owner, target);
  if (!as_owner) return check_user_both_forms(password, length, target);
  if (pdf_object_dictionary::get_string(encrypt_dict, "O").get_length() < 32) return false;
  // Up to revision 4 the owner password does not give the file key directly. It decrypts "O" to
  // the user password, which then goes through the ordinary user check.
  vl_bytestring user = get_user_password(password, length);
  const bool ok = check_user_both_forms(user.bytes(), static_cast<uint32_t>(user.get_length()), target);
  if (user.get_length() > 0) {
    // The recovered user password is wiped before its string is freed.
    if (char* text = user.get_buffer(user.get_length()))
      OPENSSL_cleanse(text, static_cast<size_t>(user.get_length()));
  }
  return ok;
}

bool pdf_securityhandler_standard::check_user_both_forms(const uint8_t* password, uint32_t length,
                                                         uint8_t* key_out) {
  // The standard hashes the metadata bytes from revision 4 on; some writers
  // did so already at revision 3, others not at 4. Try the standard form
  // first, then the other; the two differ only when "EncryptMetadata" is false.
  const bool standard_ignores = R < 4;
  if (check_user_password(password, length, standard_ignores, key_out)) return true;
  // Below revision 3, or with metadata encrypted, both forms hash the same bytes, so a second try
  // could not succeed.
  if (R < 3 || !metadata_left_plain(encrypt_dict)) return false;
  return check_user_password(password, length, !standard_ignores, key_out);
}

bool pdf_securityhandler_standard::check_user_password(const uint8_t* password, uint32_t length,
                                                       bool ignore_metadata, uint8_t* key_out) {
  secret<32> scratch;
  uint8_t* target = key_out ? key_out : scratch.data();
  // The key is written to target before it is known to be right; on a false return the contents of
  // key_out mean nothing.
  pdf_calc_encrypt_key(encrypt_dict, password, length, target, key_len, ignore_metadata, id_array);
  const vl_bytestring user_entry = pdf_object_dictionary::get_string(encrypt_dict, "U");
  // The comparisons below cover 16 bytes, so a shorter "U" cannot be checked.
  if (user_entry.get_length() < 16) return false;
  const int32_t n = md5_key_length(key_len);
  // At revision 2 "U" is the padding string encrypted with the file key, so encrypting the padding
  // again must give the same bytes.
  if (R == 2) {
    uint8_t check[32];
    std::memcpy(check, password_padding, 32);
    vl_rc4_crypt(check, 32, target, static_cast<size_t>(n));
    return equal_bytes(check, user_entry.bytes(), 16);
  }
  uint8_t check[16];
  std::memcpy(check, user_entry.bytes(), 16);
  // From revision 3 on, "U" is an MD5 of padding and identifier encrypted 20 times. The passes are
  // undone from 19 down to 0, and the result is compared with a freshly made hash.
  rc4_passes(check, 16, target, n, 19, 0);
  vl_md5_context context;
  vl_md5_start(&context);
  vl_md5_update(&context, password_padding, 32);
  const vl_bytestring id = first_id(id_array);
  vl_md5_update(&context, id.bytes(), static_cast<uint32_t>(id.get_length()));
  uint8_t expected[16];
  vl_md5_finish(&context, expected);
  return equal_bytes(check, expected, 16);
}

// Reverses the making of "O" in on_create: it derives the same RC4 key from the owner password and
// peels the passes off in reverse order. A wrong owner password gives meaningless bytes here,
// which the user check then refuses.
vl_bytestring pdf_securityhandler_standard::get_user_password(const uint8_t* owner_password,
                                                              uint32_t length) {
  const vl_bytestring owner_entry = pdf_object_dictionary::get_string(encrypt_dict, "O");
  if (owner_entry.get_length() < 32) return vl_bytestring();
  secret<16> rc4_key;
  owner_rc4_key(owner_password, length, R, rc4_key);
  const int32_t n = md5_key_length(key_len);
  secret<32> padded;
  std::memcpy(padded, owner_entry.bytes(), 32);
  if (R == 2) {
    vl_rc4_crypt(padded, 32, rc4_key, static_cast<size_t>(n));
  } else {
    rc4_passes(padded, 32, rc4_key, n, 19, 0);
  }
  // The user password is the prefix before the padding string's start; a
  // form with no such tail is taken whole (it gives the same key).
  for (int32_t cut = 0; cut <= 32; ++cut) {
    // Tries the shortest prefix first. For the user password "abc" the 29 bytes from position 3
    // match the start of the padding, so cut is 3; an empty password matches at 0.
    if (std::memcmp(padded + cut, password_padding, static_cast<size_t>(32 - cut)) == 0) {
      return vl_bytestring(vl_bytestring_view(padded.data(), cut));
    }
  }
  return vl_bytestring();  // not reached: cut 32 always matches
}

bool pdf_securityhandler_standard::aes256_check_password(const uint8_t* password, uint32_t length,
                                                         bool as_owner, uint8_t* key_out) {
  const vl_bytestring owner_entry = pdf_object_dictionary::get_string(encrypt_dict, "O");
  const vl_bytestring user_entry = pdf_object_dictionary::get_string(encrypt_dict, "U");
  // Each entry holds a 32-byte hash, an 8-byte validation salt at 32 and an 8-byte key salt at 40.
  if (owner_entry.get_length() < 48 || user_entry.get_length() < 48) return false;
  const uint8_t* s = as_owner ? owner_entry.bytes() : user_entry.bytes();
  // The owner hashes also cover the first 48 bytes of "U", which ties the owner entry to this very
  // user entry.
  const uint8_t* extra = as_owner ? user_entry.bytes() : nullptr;
  const size_t extra_len = as_owner ? 48 : 0;

  uint8_t hash[32];
  sha256_parts(hash, password, length, s + 32, 8, extra, extra_len);
  if (!equal_bytes(hash, s, 32)) return false;
  if (!key_out) return true;

  secret<32> intermediate;
  // The second hash uses the key salt and unlocks "OE" or "UE". Both wrap the same file key, so
  // either password leads to it.
  sha256_parts(intermediate, password, length, s + 40, 8, extra, extra_len);
  const vl_bytestring wrapped = pdf_object_dictionary::get_string(encrypt_dict, as_owner ? "OE" : "UE");
  if (wrapped.get_length() < 32) return false;
  secret<32> file_key;
  aes256_zero_iv(intermediate, wrapped.bytes(), file_key, 32, false);

  const vl_bytestring perms = pdf_object_dictionary::get_string(encrypt_dict, "Perms");
  if (perms.get_length() < 16) return false;
  secret<16> block;
  aes256_zero_iv(file_key, perms.bytes(), block, 16, false);
  // The decrypted "Perms" block confirms the file key by its marker letters. Its permissions and
  // metadata flag must then agree with the plain entries, so a dictionary with an altered "P" does
  // not open even with the right password.
  if (block[9] != 'a' || block[10] != 'd' || block[11] != 'b') return false;
  const uint32_t stored =
      uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
  if (stored != static_cast<uint32_t>(permissions)) return false;
  if (block[8] == 'T' && !is_metadata_encrypted()) return false;
  if (block[8] == 'F' && is_metadata_encrypted()) return false;
  // Copied last, so key_out stays untouched when one of the tests above fails.
  std::memcpy(key_out, file_key, 32);
  return true;
}

bool pdf_securityhandler_standard::on_create(pdf_object_dictionary* dict, pdf_object_array* ids,
                                             const uint8_t* user_password, uint32_t user_length,
                                             const uint8_t* owner_password, uint32_t owner_length) {
  // "V", "R", "P" and the filter entries must already be in dict, since the scheme is chosen from
  // them.
  if (!load_dict(dict)) return false;
  // Revision 6 entries cannot be made here, and below 2 there is no scheme.
  if (R >= 6 || R < 2) return false;
  id_array = ids;
  // Without an owner password the user password serves for both, so opening with it later also
  // unlocks the owner role.
  if (!owner_password || owner_length == 0) {
    owner_password = user_password;
    owner_length = user_length;
  }
  if (R == 5) {
    // A fresh random file key (never one derived from the clock).
    if (!pdf_secure_random(key, 32)) return false;
    // The user entry must be written first: the owner call reads "U" back from dict for its
    // hashes.
    if (!aes256_set_password(dict, user_password, user_length, false)) return false;
    if (!aes256_set_password(dict, owner_password, owner_length, true)) return false;
    return aes256_set_perms(dict, static_cast<uint32_t>(permissions), is_metadata_encrypted());
  }

  const int32_t n = md5_key_length(key_len);
  secret<16> rc4_key;
  owner_rc4_key(owner_password, owner_length, R, rc4_key);
  secret<32> owner_entry;
  pad_password(user_password, user_length, owner_entry);
  // This pass with the plain key counts as number 0; with 1 to 19 below it makes the 20 passes
  // that get_user_password undoes.
  vl_rc4_crypt(owner_entry, 32, rc4_key, static_cast<size_t>(n));
  if (R >= 3) rc4_passes(owner_entry, 32, rc4_key, n, 1, 19);
  // "O" has to be in the dictionary before set_user_entry runs, because the file key hashes it.
  if (!set_literal(dict, "O", owner_entry, 32)) return false;

  return set_user_entry(dict, ids, user_password, user_length);
}

bool pdf_securityhandler_standard::set_user_entry(pdf_object_dictionary* dict, pdf_object_array* ids,
                                                  const uint8_t* user_password, uint32_t user_length) {
  const int32_t n = md5_key_length(key_len);
  // The standard key form: metadata bytes from revision 4 on.
  pdf_calc_encrypt_key(dict, user_password, user_length, key, key_len, R < 4, ids);
  uint8_t user_entry[32];
  if (R >= 3) {
    vl_md5_context context;
    vl_md5_start(&context);
    vl_md5_update(&context, password_padding, 32);
    const vl_bytestring id = first_id(ids);
    vl_md5_update(&context, id.bytes(), static_cast<uint32_t>(id.get_length()));
    vl_md5_finish(&context, user_entry);
    vl_rc4_crypt(user_entry, 16, key, static_cast<size_t>(n));
    rc4_passes(user_entry, 16, key, n, 1, 19);
    // The check reads just the first 16 bytes of "U"; the other half is filled with their MD5 to
    // bring the entry to 32 bytes.
    vl_md5_generate(user_entry, 16, user_entry + 16);
  } else {
    std::memcpy(user_entry, password_padding, 32);
    vl_rc4_crypt(user_entry, 32, key, static_cast<size_t>(n));
  }
  return set_literal(dict, "U", user_entry, 32);
}

bool pdf_securityhandler_standard::aes256_set_password(pdf_object_dictionary* dict, const uint8_t* password,
                                                       uint32_t length, bool as_owner) {
  // Validation salt (8 bytes) and key salt (8 bytes), fresh for each entry.
  uint8_t salts[16];
  if (!pdf_secure_random(salts, 16)) return false;
  // Only the owner entry mixes in "U"; for the user entry the string is empty and sha256_parts
  // skips it.
  const vl_bytestring user_entry = as_owner ? pdf_object_dictionary::get_string(dict, "U") : vl_bytestring();
  const uint8_t* extra = user_entry.bytes();
  const size_t extra_len = static_cast<size_t>(user_entry.get_length());

  uint8_t entry[48];
  // Laid out as aes256_check_password reads it: the hash, then both salts, 32 + 8 + 8 = 48 bytes.
  sha256_parts(entry, password, length, salts, 8, extra, extra_len);
  std::memcpy(entry + 32, salts, 16);
  secret<32> intermediate;
  sha256_parts(intermediate, password, length, salts + 8, 8, extra, extra_len);
  uint8_t wrapped[32];
  // Wraps the file key that on_create put into key, so it must be generated before this call.
  aes256_zero_iv(intermediate, key, wrapped, 32, true);
  return set_literal(dict, as_owner ? "O" : "U", entry, 48) &&
         set_literal(dict, as_owner ? "OE" : "UE", wrapped, 32);
}

bool pdf_securityhandler_standard::aes256_set_perms(pdf_object_dictionary* dict, uint32_t permission_bits,
                                                    bool metadata_encrypted) {
  uint8_t block[16];
  // The lowest byte comes first: permissions of -4 are stored as FC FF FF FF.
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(permission_bits >> (8 * i));
  std::memset(block + 4, 0xFF, 4);
  block[8] = metadata_encrypted ? 'T' : 'F';
  block[9] = 'a';
  block[10] = 'd';
  block[11] = 'b';
  // The last four bytes are random and are not looked at when the block is checked.
  if (!pdf_secure_random(block + 12, 4)) return false;
  // Encrypts in place with the file key itself, so a reader can confirm the key by decrypting the
  // block.
  aes256_zero_iv(key, block, block, 16, true);
  return set_literal(dict, "Perms", block, 16);
}
