// Cost of the PDF object layer: each pair runs the same work once through
// the engine and once through the bare library.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"
#include "engine/pdf/vl_aes.h"
#include "engine/pdf/vl_sha.h"

namespace {

// Measures stream decoding, hashing, AES decryption and indirect-object lookup on generated data.
// make_file() builds the stream file from a fixed seed; load_streams() parses it up front and
// times only the decoding, while the zlib benchmark inflates the same compressed bytes directly.
// The hash and cipher benchmarks all work on the block from random_block(), and their portable
// variants switch hardware support off for the run and then put the earlier setting back.
// Benchmarks that use engine objects call ensure_engine() first, which initialises the context
// once per process.
void ensure_engine() {
  static const bool started = vl_global_context_init();
  (void)started;
}

// Supplies a constant AES key without any password or document dictionary, so a crypt handler can
// be set up for generated data alone.
class fixed_key_handler final : public pdf_securityhandler {
 public:
  bool on_init(pdf_parser*, pdf_object_dictionary*) override { return true; }
  uint32_t get_permissions() override { return 0xFFFFFFFF; }
  bool is_owner() override { return true; }
  bool get_crypt_info(int32_t& cipher, const uint8_t*& key, int32_t& length) override {
    cipher = pdf_cipher_aes;
    // Points into this object rather than at a copy, so the pointer is valid only while the
    // handler lives.
    key = key_;
    length = 16;
    return true;
  }
  pdf_crypthandler* create_crypt_handler() override { return vl_new<pdf_crypthandler_general>(); }

 private:
  uint8_t key_[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

// A "large file": 200 Flate streams of about 64 KB of page-like text each,
// written as "N 0 obj" objects; optionally AES-128 encrypted.
struct stream_file {
  std::string bytes;
  // Entry i is the position of object i + 1, since numbering starts at 1; object 1 is at offset 0.
  std::vector<int32_t> offsets;
  // The Flate data before any encryption, which is what the bare zlib run reads.
  std::vector<std::string> compressed;
  // Uncompressed bytes over all streams. Both decoding benchmarks report throughput against this
  // figure, which makes their rates comparable.
  size_t plain_total = 0;
};

stream_file make_file(pdf_crypthandler* crypt) {
  stream_file file;
  // The fixed seed gives the same text on every call, so the encrypted, plain and bare zlib runs
  // decode equal content.
  std::mt19937 rng(9);
  for (int n = 1; n <= 200; ++n) {
    std::string plain;
    // Stops at the first line that reaches 65536 bytes, so a stream is slightly longer than that,
    // by less than one line.
    while (plain.size() < 65536) {
      plain += "BT /F1 " + std::to_string(rng() % 30) + " Tf " + std::to_string(rng() % 600) + " " +
               std::to_string(rng() % 800) + " Td (Some text " + std::to_string(rng()) + ") Tj ET\n";
    }
    file.plain_total += plain.size();
    // size goes in as the capacity, the worst case for this input, and comes back as the length
    // used; the resize below cuts off the unused tail.
    uLongf size = compressBound(uLong(plain.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
             uLong(plain.size()));
    z.resize(size);
    file.compressed.push_back(z);
    std::string data = z;
    if (crypt) {
      // Ciphertext is longer than its input: AES-CBC in PDF puts a 16-byte initialisation vector
      // in front and pads to whole blocks, so 100 bytes take 16 + 112 = 128. The object number and
      // generation 0 must match those used when the stream is read back.
      uint32_t out_size = crypt->encrypt_get_size(uint32_t(n), 0, nullptr, uint32_t(z.size()));
      std::string out(out_size, '\0');
      (void)crypt->encrypt_content(uint32_t(n), 0, reinterpret_cast<const uint8_t*>(z.data()), uint32_t(z.size()),
                                   reinterpret_cast<uint8_t*>(out.data()), out_size);
      out.resize(out_size);
      data = out;
    }
    file.offsets.push_back(int32_t(file.bytes.size()));
    // The length is that of the stored bytes, after encryption, not of the compressed or plain
    // text.
    file.bytes += std::to_string(n) + " 0 obj\n<</Length " + std::to_string(data.size()) +
                  " /Filter /FlateDecode>>stream\n" + data + "\nendstream\nendobj\n";
  }
  return file;
}

void load_streams(benchmark::State& state, bool encrypted) {
  ensure_engine();
  // Declared ahead of the crypt handler initialised from it, and alive until the function returns,
  // after crypt has been destroyed.
  fixed_key_handler security;
  pdf_crypthandler* crypt = nullptr;
  if (encrypted) {
    crypt = security.create_crypt_handler();
    (void)crypt->init(nullptr, &security);
  }
  stream_file file = make_file(crypt);
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(file.bytes.data()), int32_t(file.bytes.size()));
  pdf_syntax_parser parser;
  parser.attach(&reader);
  parser.crypt_handler = crypt;
  std::vector<pdf_object*> streams;
  for (size_t i = 0; i < file.offsets.size(); ++i) {
    // The three words skipped are the "N 0 obj" header; get_object() then starts at the stream's
    // dictionary.
    parser.set_position(file.offsets[i]);
    parser.get_next_word();
    parser.get_next_word();
    parser.get_next_word();
    pdf_object* stream = parser.get_object(nullptr, uint32_t(i + 1), 0, 0, nullptr);
    // As registered in a document: the number keys the decryption.
    if (stream) stream->objnum = uint32_t(i + 1);
    streams.push_back(stream);
  }
  for (auto _ : state) {
    size_t total = 0;
    for (pdf_object* s : streams) {
      // A new accessor for each stream and iteration, so the decoding is done again each time
      // instead of being reused.
      pdf_stream_acc acc;
      acc.load_all_data(s);
      total += acc.get_size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.plain_total));
  for (pdf_object* s : streams) {
    if (!s) state.SkipWithError("a stream did not parse");
    pdf_object::destroy(s);
  }
  if (crypt) crypt->destroy(1);
}

void BM_stream_acc_flate(benchmark::State& state) { load_streams(state, false); }
void BM_stream_acc_flate_aes128(benchmark::State& state) { load_streams(state, true); }

void BM_bare_zlib_inflate(benchmark::State& state) {
  ensure_engine();
  stream_file file = make_file(nullptr);
  std::vector<uint8_t> out(128 * 1024);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& z : file.compressed) {
      // A fresh buffer each time, as the stream accessor has.
      std::vector<uint8_t> buffer(2 * z.size());
      z_stream zs{};
      inflateInit(&zs);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
      zs.avail_in = uInt(z.size());
      int rc = Z_OK;
      while (rc == Z_OK) {
        // Doubles the buffer once it is full. For 20,000 compressed bytes it starts at 40,000 and
        // grows once to 80,000, enough for about 65,600 bytes of text. The output pointer is
        // recomputed from total_out on each pass, because a resize can move the buffer. The loop
        // ends on any result but Z_OK, normally Z_STREAM_END.
        if (zs.total_out == buffer.size()) buffer.resize(buffer.size() * 2);
        zs.next_out = buffer.data() + zs.total_out;
        zs.avail_out = uInt(buffer.size() - zs.total_out);
        rc = inflate(&zs, Z_SYNC_FLUSH);
      }
      total += zs.total_out;
      inflateEnd(&zs);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.plain_total));
}

std::vector<uint8_t> random_block(size_t n) {
  std::vector<uint8_t> data(n);
  std::mt19937 rng(1);
  // Keeps the low byte of each 32-bit draw; the constant seed makes all callers hash or decrypt
  // identical data.
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

void BM_sha256_ours(benchmark::State& state) {
  std::vector<uint8_t> data = random_block(1 << 20);
  uint8_t digest[32];
  for (auto _ : state) {
    vl_sha256_digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_sha256_portable(benchmark::State& state) {
  // The call returns the earlier setting, which is restored after the run so that benchmarks run
  // later are not affected.
  bool previous = vl_sha256_allow_hardware(false);
  BM_sha256_ours(state);
  vl_sha256_allow_hardware(previous);
}

void BM_sha256_evp(benchmark::State& state) {
  std::vector<uint8_t> data = random_block(1 << 20);
  uint8_t digest[32];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void aes_ours(benchmark::State& state, bool hardware) {
  // Set before the key, so that key setup and decryption both run under the chosen setting.
  bool previous = vl_aes_allow_hardware(hardware);
  std::vector<uint8_t> data = random_block(1 << 20);
  std::vector<uint8_t> out(data.size());
  const uint8_t key[16] = {9, 8, 7};
  const uint8_t iv[16] = {1};
  vl_aes_context ctx;
  vl_aes_set_key(&ctx, key, 16);
  for (auto _ : state) {
    // CBC chains each block to the one before it; setting the vector again makes each iteration
    // decrypt the same message from its start.
    vl_aes_set_iv(&ctx, iv);
    vl_aes_cbc_decrypt(out.data(), data.data(), data.size(), &ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  vl_aes_allow_hardware(previous);
}

void BM_aes128_cbc_decrypt_ours(benchmark::State& state) { aes_ours(state, true); }
void BM_aes128_cbc_decrypt_portable(benchmark::State& state) { aes_ours(state, false); }

void BM_aes128_cbc_decrypt_evp(benchmark::State& state) {
  std::vector<uint8_t> data = random_block(1 << 20);
  // One spare block, because EVP_DecryptUpdate may need room for up to a block more than its
  // input.
  std::vector<uint8_t> out(data.size() + 16);
  const uint8_t key[16] = {9, 8, 7};
  const uint8_t iv[16] = {1};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // Random data does not end in valid padding. With padding off, the update call also returns
    // the last block instead of holding it back, so all 65,536 blocks are decrypted without a
    // final call.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_get_indirect_object_100k(benchmark::State& state) {
  ensure_engine();
  constexpr uint32_t count = 100000;
  pdf_indirect_objects holder;
  // Numbers start at 1, as object 0 is reserved in PDF. Each object holds its own number as its
  // value.
  for (uint32_t n = 1; n <= count; ++n) (void)holder.insert_indirect_object(n, pdf_new_integer(int32_t(n)));
  std::vector<uint32_t> order(count);
  std::mt19937 rng(2);
  // Draws from 1 to 100,000, possibly with repeats, so every lookup hits an object but the
  // accesses jump around the table.
  for (auto& n : order) n = rng() % count + 1;
  for (auto _ : state) {
    // 64 bits are needed: 100,000 values of up to 100,000 can add up to 10,000,000,000.
    int64_t sum = 0;
    for (uint32_t n : order) sum += pdf_object::get_integer(holder.get_indirect_object(n));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(BM_stream_acc_flate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_zlib_inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_acc_flate_aes128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256_ours);
BENCHMARK(BM_sha256_portable);
BENCHMARK(BM_sha256_evp);
BENCHMARK(BM_aes128_cbc_decrypt_ours);
BENCHMARK(BM_aes128_cbc_decrypt_portable);
BENCHMARK(BM_aes128_cbc_decrypt_evp);
BENCHMARK(BM_get_indirect_object_100k)->Unit(benchmark::kMillisecond);
