// The standard (password) security handler: RC4 and AESV2 with revisions 2
// to 4 and the 256-bit AES scheme of revision 5. It turns the "Encrypt"
// dictionary, the trailer "ID" and a password into a cipher, a file key and
// the permission bits, and regenerates "O"/"U" (and "UE"/"OE"/"Perms") for
// the writer when a document gets a new file identifier.
//
// Permissions are reported, never enforced here. Revision 6 (the iterated
// hash of ISO 32000-2) is not supported: such documents are refused like a
// wrong password.
//
// Key forms. The file key of revisions up to 4 comes from one MD5 digest, so
// it is capped at 16 bytes whatever "Length" asks. "EncryptMetadata" false
// adds four 0xFF bytes to the key input from revision 4 on (the standard);
// files that added them already at revision 3, or left them out at 4, open
// too, and the key the file was made with is the one kept.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/pdf/pdf_securityhandler.h"

struct pdf_object_array;
struct pdf_object_dictionary;

// Cipher and key length (bytes) of an Encrypt dictionary's crypt filters;
// false when the filters are unusable or the length exceeds 32 bytes.
// Shared with the public-key handler.
[[nodiscard]] bool pdf_get_crypt_filter_info(pdf_object_dictionary* encrypt_dict, int32_t& cipher,
                                             int32_t& key_len);

// The file key of revisions 2 to 4 (Algorithm 2 of ISO 32000-1) into key
// (key_len bytes, at most 16 are formed). With ignore_metadata clear, R >= 3
// and "EncryptMetadata" false, the four 0xFF bytes are hashed too. id_array
// may be null.
void pdf_calc_encrypt_key(pdf_object_dictionary* encrypt_dict, const uint8_t* password, uint32_t length,
                          uint8_t* key, int32_t key_len, bool ignore_metadata, pdf_object_array* id_array);

class pdf_securityhandler_standard final : public pdf_securityhandler {
 public:
  pdf_securityhandler_standard() = default;
  ~pdf_securityhandler_standard() override;

  // Reads the password and "ID" from the parser, then open().
  bool on_init(pdf_parser* parser, pdf_object_dictionary* encrypt_dict) override;
  uint32_t get_permissions() override { return static_cast<uint32_t>(permissions); }
  bool is_owner() override { return owner_unlocked != 0; }
  bool get_crypt_info(int32_t& cipher_out, const uint8_t*& key_out, int32_t& key_length) override;
  bool is_metadata_encrypted() override;
  pdf_crypthandler* create_crypt_handler() override;
  pdf_securityhandler_standard* get_standard_handler() override { return this; }

  // The opening steps over an explicit password and "ID" array (borrowed,
  // may be null): the dictionary is loaded, then the password is tried as
  // owner and as user. False when no check passes.
  bool open(pdf_object_dictionary* dict, vl_bytestring_view password, pdf_object_array* ids);

  // Stores the dictionary, reads "V", "R", "P" and the crypt filters.
  bool load_dict(pdf_object_dictionary* dict);
  // The key buffer (32 bytes) may be null: a scratch key is used.
  bool check_password(const uint8_t* password, uint32_t length, bool as_owner, uint8_t* key_out);
  bool check_user_password(const uint8_t* password, uint32_t length, bool ignore_metadata, uint8_t* key_out);
  // The user password recovered from the owner password (Algorithm 7);
  // empty also when "O" is shorter than 32 bytes.
  vl_bytestring get_user_password(const uint8_t* owner_password, uint32_t length);
  bool aes256_check_password(const uint8_t* password, uint32_t length, bool as_owner, uint8_t* key_out);

  // Writes new password entries into dict for the "ID" array ids (the
  // writer's re-keying): "O", "U" and for revision 5 "UE", "OE", "Perms".
  // False, with nothing changed, when the dictionary is unusable or no
  // random bytes could be had.
  bool on_create(pdf_object_dictionary* dict, pdf_object_array* ids, const uint8_t* user_password,
                 uint32_t user_length, const uint8_t* owner_password, uint32_t owner_length);
  // The file key (revisions 2 to 4, from the loaded dictionary's "R" and key
  // length) and the "U" entry it yields for the user password and ids.
  bool set_user_entry(pdf_object_dictionary* dict, pdf_object_array* ids, const uint8_t* user_password,
                      uint32_t user_length);
  bool aes256_set_password(pdf_object_dictionary* dict, const uint8_t* password, uint32_t length,
                           bool as_owner);
  bool aes256_set_perms(pdf_object_dictionary* dict, uint32_t permission_bits, bool metadata_encrypted);

  int32_t V = 0;
  int32_t R = 0;
  pdf_parser* parser = nullptr;
  pdf_object_dictionary* encrypt_dict = nullptr;  // not owned
  int32_t owner_unlocked = 0;
  int32_t permissions = 0;
  int32_t cipher = pdf_cipher_none;
  uint8_t key[32] = {};
  int32_t key_len = 0;
  pdf_object_array* id_array = nullptr;  // trailer "ID", not owned

 private:
  // Both key forms of the metadata bytes, the standard one first.
  bool check_user_both_forms(const uint8_t* password, uint32_t length, uint8_t* key_out);
};
