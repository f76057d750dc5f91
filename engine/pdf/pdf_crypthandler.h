// Per-object encryption and decryption of strings and streams with the key
// of a security handler: RC4 (object key), AESV2 (AES-128-CBC, object key)
// and AESV3 (AES-256-CBC, file key). The syntax parser decrypts strings with
// decrypt(); the stream accessor decrypts data through the start / stream /
// finish operations (one context per object, fed in any number of pieces);
// the writer encrypts with encrypt_get_size and encrypt_content.
//
// AES output carries a fresh 16-byte initialisation vector from the
// system's secure random source. Corrupt AES input decrypts to whatever CBC
// gives: an incomplete last block is dropped, a padding byte above 16 drops
// the last block; no error is raised.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"
#include "engine/pdf/pdf_securityhandler.h"

struct pdf_object_dictionary;
struct vl_aes_context;

// Slot order: destroy (vl_object), init, decrypt_get_size, decrypt_start,
// decrypt_stream, decrypt_finish, encrypt_get_size, encrypt_content.
class pdf_crypthandler : public vl_object {
 public:
  // Takes the cipher and key of the security handler; false without crypt
  // information or with a key above 32 bytes.
  virtual bool init(pdf_object_dictionary* encrypt_dict, pdf_securityhandler* security_handler) = 0;
  // Upper bound of the plain size (0 for AES input under 16 bytes).
  virtual uint32_t decrypt_get_size(uint32_t cipher_size) = 0;
  // A decryption context for one object (null for the cipher none).
  virtual void* decrypt_start(uint32_t objnum, uint32_t gen) = 0;
  // Appends decrypted bytes; false only when the output cannot grow.
  virtual bool decrypt_stream(void* context, const uint8_t* source, uint32_t size, vl_binary_buf& output) = 0;
  // Flushes the last block and frees the context.
  virtual bool decrypt_finish(void* context, vl_binary_buf& output) = 0;
  virtual uint32_t encrypt_get_size(uint32_t objnum, uint32_t gen, const uint8_t* source, uint32_t size) = 0;
  // destination_size: in, the room (encrypt_get_size); out, the bytes written.
  virtual bool encrypt_content(uint32_t objnum, uint32_t gen, const uint8_t* source, uint32_t size,
                               uint8_t* destination, uint32_t& destination_size) = 0;

  // Decrypts a whole string in place (start, one stream call, finish).
  bool decrypt(uint32_t objnum, uint32_t gen, vl_bytestring& bytes);
};

class pdf_crypthandler_general final : public pdf_crypthandler {
 public:
  pdf_crypthandler_general() = default;
  ~pdf_crypthandler_general() override;

  bool init(pdf_object_dictionary* encrypt_dict, pdf_securityhandler* security_handler) override;
  uint32_t decrypt_get_size(uint32_t cipher_size) override;
  void* decrypt_start(uint32_t objnum, uint32_t gen) override;
  bool decrypt_stream(void* context, const uint8_t* source, uint32_t size, vl_binary_buf& output) override;
  bool decrypt_finish(void* context, vl_binary_buf& output) override;
  uint32_t encrypt_get_size(uint32_t objnum, uint32_t gen, const uint8_t* source, uint32_t size) override;
  bool encrypt_content(uint32_t objnum, uint32_t gen, const uint8_t* source, uint32_t size, uint8_t* destination,
                       uint32_t& destination_size) override;

  // Object key (Algorithm 1 of ISO 32000-1): MD5 of the key, the low three
  // bytes of the number, the low two of the generation and, for AES, "sAlT";
  // min(key_len + 5, 16) bytes. Returns its length.
  int32_t compute_object_key(uint32_t objnum, uint32_t gen, uint8_t out[16]) const;

  uint8_t key[32] = {};
  int32_t key_len = 0;
  int32_t cipher = pdf_cipher_none;
  vl_aes_context* aes_context = nullptr;  // for encryption; AES only

 private:
  // The AES key of an object: the 32-byte file key (AESV3) or the 16-byte
  // object key; the same in both directions.
  int32_t aes_key_for(uint32_t objnum, uint32_t gen, uint8_t out[32]) const;
};

// Fills buffer with bytes from the system's secure random source; false
// when none could be read.
bool pdf_secure_random(uint8_t* buffer, uint32_t size);
