/*
 * Encrypts and decrypts a document's strings and streams with RC4, AES in CBC mode or no cipher. A
 * handler first takes the cipher and file key from the security handler in init; the other calls
 * derive a key per object from them, except that a 32-byte AES key is used as it is. Decryption
 * runs as decrypt_start, decrypt_stream with the data in one or more consecutive pieces, then
 * decrypt_finish, its state held in a heap context. Encryption handles a whole buffer in one call,
 * and for AES it uses the handler's single aes_context, so two encryptions on one handler must not
 * overlap.
 */
#include "engine/pdf/pdf_crypthandler.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "engine/base/rf_cipher.h"
#include "engine/base/vl_md5.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/vl_aes.h"

namespace {

// State of one AES decryption between calls. block first collects the 16-byte IV (iv_pending is
// 1), then ciphertext; fill counts its bytes and may stay at 16 between calls, which marks a
// complete block held back as possibly the last.
struct pdf_aes_stream_context {
  vl_aes_context aes;
  int32_t iv_pending = 1;
  uint8_t block[16] = {};
  int32_t fill = 0;
};

}  // namespace

// False leaves the buffer partly filled, so its content must not be used then.
bool pdf_secure_random(uint8_t* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(buffer + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked for, hence the loop.
    done += static_cast<uint32_t>(got);
  }
  return true;
}

// Decrypts a whole string in place through the three streaming steps; on failure bytes keeps its
// old content.
bool pdf_crypthandler::decrypt(uint32_t objnum, uint32_t gen, vl_bytestring& bytes) {
  void* context = decrypt_start(objnum, gen);
  vl_binary_buf output;
  bool ok = decrypt_stream(context, bytes.bytes(), static_cast<uint32_t>(bytes.get_length()), output);
  // Runs even after a failed decrypt_stream, because decrypt_finish is what frees the context;
  // hence the call stands before "&& ok".
  ok = decrypt_finish(context, output) && ok;
  if (!ok) return false;
  if (output.size == 0) {
    bytes.release();
  } else {
    bytes.assign_view(vl_bytestring_view(output.data, static_cast<int32_t>(output.size)));
  }
  return true;
}

pdf_crypthandler_general::~pdf_crypthandler_general() {
  if (aes_context) {
    std::memset(aes_context, 0, sizeof(*aes_context));
    vl_free(aes_context);
  }
  std::memset(key, 0, sizeof(key));
}

bool pdf_crypthandler_general::init(pdf_object_dictionary*, pdf_securityhandler* security_handler) {
  if (!security_handler) return false;
  int32_t new_cipher = pdf_cipher_none;
  const uint8_t* new_key = nullptr;
  int32_t length = 0;
  if (!security_handler->get_crypt_info(new_cipher, new_key, length)) return false;
  // The cast turns a negative length into a huge number, so one comparison rejects both ends. The
  // bound protects key and the input buffer of compute_object_key.
  if (static_cast<uint32_t>(length) > 32) return false;
  cipher = new_cipher;
  key_len = length;
  if (cipher != pdf_cipher_none) {
    if (length > 0 && !new_key) return false;
    if (length > 0) std::memcpy(key, new_key, static_cast<size_t>(length));
  }
  if (cipher == pdf_cipher_aes && !aes_context) {
    aes_context = static_cast<vl_aes_context*>(vl_alloc(sizeof(vl_aes_context)));
    if (!aes_context) return false;
  }
  return true;
}

// Hashes the file key, the low three bytes of objnum and the low two of gen, low byte first
// (object 258 gives 2, 1, 0), plus four fixed bytes for AES. out always receives the full 16-byte
// digest; the result says how much of it RC4 uses: 10 for a 5-byte file key, 16 for a 16-byte one.
int32_t pdf_crypthandler_general::compute_object_key(uint32_t objnum, uint32_t gen, uint8_t out[16]) const {
  uint8_t input[32 + 5 + 4];
  std::memcpy(input, key, static_cast<size_t>(key_len));
  uint32_t n = static_cast<uint32_t>(key_len);
  input[n++] = static_cast<uint8_t>(objnum);
  input[n++] = static_cast<uint8_t>(objnum >> 8);
  input[n++] = static_cast<uint8_t>(objnum >> 16);
  input[n++] = static_cast<uint8_t>(gen);
  input[n++] = static_cast<uint8_t>(gen >> 8);
  if (cipher == pdf_cipher_aes) {
    std::memcpy(input + n, "sAlT", 4);
    n += 4;
  }
  vl_md5_generate(input, n, out);
  std::memset(input, 0, sizeof(input));
  return key_len + 5 < 16 ? key_len + 5 : 16;
}

int32_t pdf_crypthandler_general::aes_key_for(uint32_t objnum, uint32_t gen, uint8_t out[32]) const {
  if (key_len == 32) {
    std::memcpy(out, key, 32);
    return 32;
  }
  // The whole 16-byte digest, whatever key_len says, for both directions.
  compute_object_key(objnum, gen, out);
  return 16;
}

// An upper bound for AES: the IV is taken off, the padding is not. 48 bytes give 32, while the
// real output has 16 to 32.
uint32_t pdf_crypthandler_general::decrypt_get_size(uint32_t cipher_size) {
  if (cipher == pdf_cipher_aes) return cipher_size < 16 ? 0 : cipher_size - 16;
  return cipher_size;
}

// Null means failure only when a cipher is set; without one there is no state to keep. A context
// must go to decrypt_finish.
void* pdf_crypthandler_general::decrypt_start(uint32_t objnum, uint32_t gen) {
  if (cipher == pdf_cipher_none) return nullptr;
  if (cipher == pdf_cipher_aes) {
    auto* context = vl_new<pdf_aes_stream_context>();
    if (!context) return nullptr;
    uint8_t aes_key[32];
    int32_t length = aes_key_for(objnum, gen, aes_key);
    vl_aes_set_key(&context->aes, aes_key, static_cast<uint32_t>(length));
    std::memset(aes_key, 0, sizeof(aes_key));
    return context;
  }
  auto* state = vl_new<RF_Rc4State>();
  if (!state) return nullptr;
  uint8_t object_key[16];
  int32_t length = compute_object_key(objnum, gen, object_key);
  RF_Rc4Init(state, object_key, static_cast<size_t>(length));
  std::memset(object_key, 0, sizeof(object_key));
  return state;
}

bool pdf_crypthandler_general::decrypt_stream(void* context, const uint8_t* source, uint32_t size,
                                              vl_binary_buf& output) {
  if (size == 0) return true;
  if (!source) return false;
  if (cipher == pdf_cipher_none) return output.append_bytes(source, size);
  if (!context) return false;
  if (cipher == pdf_cipher_rc4) {
    // An index rather than a pointer, since appending may move the buffer; the copied bytes are
    // then decrypted in place.
    uint32_t start = output.size;
    if (!output.append_bytes(source, size)) return false;
    vl_rc4_process(static_cast<RF_Rc4State*>(context), output.data + start, size);
    return true;
  }
  // AES runs one block behind so that the last block (with the padding) is
  // known when the data ends.
  auto* aes = static_cast<pdf_aes_stream_context*>(context);
  uint32_t at = 0;
  while (at < size) {
    if (aes->fill == 0 && !aes->iv_pending && size - at > 16) {
      // Whole blocks that more bytes follow: straight into the output.
      const uint32_t bulk = (size - at - 1) / 16 * 16;
      if (!output.expand_by(bulk)) return false;
      vl_aes_cbc_decrypt(output.data + output.size, source + at, bulk, &aes->aes);
      output.size += bulk;
      at += bulk;
      continue;
    }
    // With a full block held from the previous call, take is 0 and the code falls through to
    // decrypt it, now that more data has shown it was not the last.
    uint32_t take = 16 - static_cast<uint32_t>(aes->fill);
    if (take > size - at) take = size - at;
    std::memcpy(aes->block + aes->fill, source + at, take);
    aes->fill += static_cast<int32_t>(take);
    at += take;
    if (aes->fill < 16) continue;
    if (aes->iv_pending) {
      vl_aes_set_iv(&aes->aes, aes->block);
      aes->iv_pending = 0;
      aes->fill = 0;
    } else if (at < size) {
      uint8_t plain[16];
      vl_aes_cbc_decrypt(plain, aes->block, 16, &aes->aes);
      if (!output.append_bytes(plain, 16)) return false;
      aes->fill = 0;
    }
  }
  return true;
}

// Frees the context whatever the outcome, so it must not be used again.
bool pdf_crypthandler_general::decrypt_finish(void* context, vl_binary_buf& output) {
  if (cipher == pdf_cipher_none || !context) return true;
  bool ok = true;
  if (cipher == pdf_cipher_aes) {
    auto* aes = static_cast<pdf_aes_stream_context*>(context);
    // An incomplete trailing block is dropped without an error.
    if (aes->fill == 16 && !aes->iv_pending) {
      uint8_t plain[16];
      vl_aes_cbc_decrypt(plain, aes->block, 16, &aes->aes);
      uint32_t pad = plain[15];
      // The last byte tells how many bytes to cut: 5 keeps 11, 16 keeps none. A value above 16
      // drops the whole block and still counts as success.
      if (pad <= 16) ok = output.append_bytes(plain, 16 - pad);
    }
    std::memset(static_cast<void*>(aes), 0, sizeof(*aes));
    vl_free(aes);
    return ok;
  }
  auto* state = static_cast<RF_Rc4State*>(context);
  std::memset(state, 0, sizeof(*state));
  vl_free(state);
  return true;
}

// Room to allocate before encrypt_content, at least what AES needs: 20 bytes give 52, of which 48
// are used.
uint32_t pdf_crypthandler_general::encrypt_get_size(uint32_t, uint32_t, const uint8_t*, uint32_t size) {
  return cipher == pdf_cipher_aes ? size + 32 : size;
}

// destination_size is the available room on entry and the bytes written on success. source and
// destination may be the same buffer.
bool pdf_crypthandler_general::encrypt_content(uint32_t objnum, uint32_t gen, const uint8_t* source, uint32_t size,
                                               uint8_t* destination, uint32_t& destination_size) {
  if (size > 0 && (!source || !destination)) return false;
  if (cipher == pdf_cipher_none || cipher == pdf_cipher_rc4) {
    if (destination_size < size) return false;
    if (size > 0 && destination != source) std::memmove(destination, source, size);
    if (cipher == pdf_cipher_rc4 && size > 0) {
      uint8_t object_key[16];
      int32_t length = compute_object_key(objnum, gen, object_key);
      vl_rc4_crypt(destination, size, object_key, static_cast<size_t>(length));
      std::memset(object_key, 0, sizeof(object_key));
    }
    destination_size = size;
    return true;
  }
  const uint32_t whole = size / 16 * 16;
  // IV plus one padded block, which is added even when size is a multiple of 16: 20 bytes become
  // 48, 32 become 64.
  const uint32_t needed = whole + 32;
  if (!destination || !aes_context || destination_size < needed) return false;
  uint8_t aes_key[32];
  int32_t length = aes_key_for(objnum, gen, aes_key);
  vl_aes_set_key(aes_context, aes_key, static_cast<uint32_t>(length));
  std::memset(aes_key, 0, sizeof(aes_key));
  // A predictable IV would weaken CBC: take it from the secure source.
  uint8_t iv[16];
  if (!pdf_secure_random(iv, 16)) return false;
  // The source may overlap the destination: keep the tail before writing.
  uint8_t last[16];
  const uint32_t rest = size - whole;
  if (rest) std::memcpy(last, source + whole, rest);
  // Each padding byte holds the padding length, which decrypt_finish reads back: a rest of 4 gets
  // twelve bytes of 12, a rest of 0 sixteen of 16.
  std::memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
  // Must come before the IV is stored, which would overwrite the first 16 source bytes when
  // encrypting in place.
  if (whole) std::memmove(destination + 16, source, whole);
  std::memcpy(destination, iv, 16);
  vl_aes_set_iv(aes_context, iv);
  vl_aes_cbc_encrypt(destination + 16, destination + 16, whole, aes_context);
  // Continues the CBC chain from the state the previous call left in aes_context, so the order of
  // the two calls matters.
  vl_aes_cbc_encrypt(destination + 16 + whole, last, 16, aes_context);
  destination_size = needed;
  return true;
}
