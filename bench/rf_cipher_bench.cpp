// DES-CBC, RC4 and Base64 of the shared functions beside the same work done
// by OpenSSL directly, over the 5 MiB an auto-save copy may reach.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/base/rf_cipher.h"
#include "engine/base/rf_codec.h"

namespace {

// Measures DES-CBC, RC4 and Base64 in the shared functions against OpenSSL on the same 5 MiB of
// generated data. Each operation has a pair of benchmarks that use the same key bytes or text and
// report bytes per second. Input, encoded text and the OpenSSL objects are function-level statics,
// created on first use and shared from then on. The size is a multiple of 8, which the DES runs
// need because they work without padding.
constexpr size_t k_size = 5u << 20;

// The fixed seed gives the same bytes on every run, so results can be compared between runs.
const std::vector<uint8_t>& input() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(k_size);
    std::mt19937 generator(1);
    for (auto& b : d) b = static_cast<uint8_t>(generator());
    return d;
  }();
  return data;
}

// DES takes the first 8 bytes; RC4 uses all 16.
const uint8_t k_key[16] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 1, 2, 3, 4, 5, 6, 7, 8};

// OpenSSL's side: its own library context with the legacy provider.
struct openssl_side {
  // Members are initialised in the order they are declared, and that order matters: the providers
  // load into the context, and the ciphers are then fetched from those providers. A failed fetch
  // leaves a null pointer, which the benchmarks test for.
  OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(libctx, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(libctx, "default");
  EVP_CIPHER* des_cbc = EVP_CIPHER_fetch(libctx, "DES-CBC", nullptr);
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(libctx, "RC4", nullptr);
  // Releases in the reverse order: ciphers, then providers, then the context that they belong to.
  ~openssl_side() {
    EVP_CIPHER_free(rc4);
    EVP_CIPHER_free(des_cbc);
    OSSL_PROVIDER_unload(standard);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(libctx);
  }
};

openssl_side& openssl() {
  static openssl_side side;
  return side;
}

// Encrypts n bytes in one go and returns true only if every step succeeded. The output needs room
// for n bytes, and iv may be null for a stream cipher such as RC4. The context is created and
// keyed on each call, so that cost is part of the timing.
bool openssl_crypt(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n,
                   uint8_t* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  int final_written = 0;
  // The chain stops at the first failure, including a failed allocation. With padding off the
  // output is exactly as long as the input, and for DES the final step fails if n is not a
  // multiple of 8.
  const bool ok = ctx && EVP_EncryptInit_ex2(ctx, cipher, key, iv, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_EncryptUpdate(ctx, out, &written, in, static_cast<int>(n)) == 1 &&
                  EVP_EncryptFinal_ex(ctx, out + written, &final_written) == 1;
  // Also reached when the allocation failed; OpenSSL accepts null here.
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void BM_DesCbc_Shared(benchmark::State& state) {
  std::vector<uint8_t> out(k_size);
  for (auto _ : state) {
    if (RF_DesEncrypt(input().data(), k_size, k_key, 8, 2, out.data()) != k_size) state.SkipWithError("DES failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_DesCbc_OpenSSL(benchmark::State& state) {
  std::vector<uint8_t> out(k_size);
  uint8_t iv[8];
  // Takes the initialisation vector from the shared code, so both sides start the chain from the
  // same block.
  RF_DesGetIv(iv);
  if (!openssl().des_cbc) {
    state.SkipWithError("no DES-CBC");
    return;
  }
  for (auto _ : state) {
    if (!openssl_crypt(openssl().des_cbc, k_key, iv, input().data(), k_size, out.data()))
      state.SkipWithError("DES failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_Rc4_Shared(benchmark::State& state) {
  // A private copy, because RC4 works in place and input() must stay unchanged for the others.
  // Later passes encrypt the previous output, which does not alter the amount of work.
  std::vector<uint8_t> buffer = input();
  for (auto _ : state) {
    RF_Rc4Crypt(buffer.data(), buffer.size(), k_key, 16);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_Rc4_OpenSSL(benchmark::State& state) {
  std::vector<uint8_t> out(k_size);
  if (!openssl().rc4) {
    state.SkipWithError("no RC4");
    return;
  }
  for (auto _ : state) {
    if (!openssl_crypt(openssl().rc4, k_key, nullptr, input().data(), k_size, out.data()))
      state.SkipWithError("RC4 failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_Base64Encode_Shared(benchmark::State& state) {
  std::vector<char> out(RF_Base64EncodedSize(k_size));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RF_Base64Encode(input().data(), k_size, out.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  // The extra byte is for the terminating zero that EVP_EncodeBlock writes after the text.
  std::vector<unsigned char> out(RF_Base64EncodedSize(k_size) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), input().data(), static_cast<int>(k_size)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

const std::vector<char>& encoded() {
  // Encoded once by the shared encoder, so both decoders read the same text: 5,242,880 bytes
  // become 6,990,508 characters, ending in one padding sign.
  static const std::vector<char> text = [] {
    std::vector<char> t(RF_Base64EncodedSize(k_size));
    RF_Base64Encode(input().data(), k_size, t.data());
    return t;
  }();
  return text;
}

void BM_Base64Decode_Shared(benchmark::State& state) {
  std::vector<uint8_t> out(RF_Base64DecodedMaxSize(encoded().size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RF_Base64Decode(encoded().data(), encoded().size(), out.data()));
  }
  // Counts the decoded bytes rather than the longer text, so the rates can be set beside those of
  // the encoders.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  // EVP_DecodeBlock writes three bytes for every four characters, padding included, so here it
  // produces 5,242,881 bytes, one more than the data. The spare bytes leave room for that.
  std::vector<unsigned char> out(RF_Base64DecodedMaxSize(encoded().size()) + 3);
  const auto* text = reinterpret_cast<const unsigned char*>(encoded().data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text, static_cast<int>(encoded().size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

}  // namespace

// Benchmarks run in the order of registration, so each shared function is followed directly by its
// OpenSSL counterpart in the results.
BENCHMARK(BM_DesCbc_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesCbc_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond);
