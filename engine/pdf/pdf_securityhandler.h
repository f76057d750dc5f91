// The interface of all security handlers: it turns the trailer's "Encrypt"
// dictionary and a password into a cipher choice, a file key and the
// document's permission bits. The parser creates one per encrypted document;
// the crypt handler reads the key through get_crypt_info. Permissions are
// reported, never enforced here.
#pragma once

#include <cstdint>

#include "engine/base/vl_object.h"

class pdf_parser;
class pdf_crypthandler;
class pdf_securityhandler_standard;
struct pdf_object_dictionary;

// Cipher codes shared by the security and crypt handlers.
enum pdf_cipher : int32_t {
  pdf_cipher_none = 0,
  pdf_cipher_rc4 = 1,
  pdf_cipher_aes = 2,
};

// Slot order: destroy (vl_object), on_init, get_permissions, is_owner,
// get_crypt_info, is_metadata_encrypted, create_crypt_handler,
// get_standard_handler.
class pdf_securityhandler : public vl_object {
 public:
  virtual bool on_init(pdf_parser* parser, pdf_object_dictionary* encrypt_dict) = 0;
  virtual uint32_t get_permissions() = 0;
  virtual bool is_owner() = 0;
  // The cipher code, a pointer to the file key (owned by the handler) and
  // its length in bytes.
  virtual bool get_crypt_info(int32_t& cipher, const uint8_t*& key, int32_t& key_length) = 0;
  virtual bool is_metadata_encrypted() { return true; }
  // A new crypt handler (engine memory) not yet initialised, or null.
  virtual pdf_crypthandler* create_crypt_handler() = 0;
  virtual pdf_securityhandler_standard* get_standard_handler() { return nullptr; }
};
