// RF_EncryptEncFile / RF_DecryptEncFile of 10 MiB against a bare OpenSSL
// DES-CBC pass (legacy provider in a library context of its own, no
// padding) over the same bytes: the codec's own work (header, padding,
// copies) should stay within 1.2x of the cipher alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <QByteArray>

#include "reader/framework/app/rf_enc_file.h"

namespace {

// Must stay a multiple of 8, the DES block size, because the bare pass runs without padding. 10
// MiB is 1,310,720 whole blocks.
constexpr int kSize = 10 * 1024 * 1024;
// Benchmark settings only (the deployment's own come from its settings).
const QByteArray kKeyText = "q83vASNFZ4mr";
// Sixteen hex digits give eight bytes, one DES block. The codec and the bare pass use the same
// value.
const QByteArray kIv = QByteArray::fromHex("0102030405060708");
const unsigned char kKey[8] = {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89};

QByteArray Plain() {
  QByteArray data(kSize, '\0');
  // The shifted term keeps the pattern from repeating every 256 bytes: at i = 128 the product's
  // low byte 0x80 is XORed with 1 and gives 0x81. The largest product, about 1.37 billion, still
  // fits an int.
  for (int i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 7));
  return data;
}

void BM_EncryptEncFile(benchmark::State& state) {
  RF_SetEncFileCipher(kKeyText, kIv);
  const QByteArray plain = Plain();
  for (auto _ : state) benchmark::DoNotOptimize(RF_EncryptEncFile(plain));
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_DecryptEncFile(benchmark::State& state) {
  RF_SetEncFileCipher(kKeyText, kIv);
  // Encrypted once before the loop, so only decryption is timed. The cipher must be set first,
  // since this call uses it too.
  const QByteArray file = RF_EncryptEncFile(Plain());
  for (auto _ : state) benchmark::DoNotOptimize(RF_DecryptEncFile(file));
  state.SetBytesProcessed(state.iterations() * kSize);
}

// The bare cipher pass in both directions: encrypt is 1 to encrypt and 0 to decrypt.
void OpenSslDesCbc(benchmark::State& state, int encrypt) {
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
  if (!cipher) {
    state.SkipWithError("DES-CBC not available");
    return;
  }
  // Decryption gets this plain data as well. With padding off nothing checks the result, and the
  // cipher does the same work on any bytes.
  const QByteArray input = Plain();
  QByteArray output(kSize + 8, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int length = 0;
    // Set up again each pass, so the CBC chain starts from the IV and not from the previous pass's
    // last block.
    EVP_CipherInit_ex2(ctx, cipher, kKey, reinterpret_cast<const unsigned char*>(kIv.constData()), encrypt, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // With whole blocks and no padding, Update puts out everything, so no final call is needed.
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(output.data()), &length,
                     reinterpret_cast<const unsigned char*>(input.constData()), kSize);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  OSSL_PROVIDER_unload(base);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(context);
}

void BM_OpenSslEncrypt(benchmark::State& state) { OpenSslDesCbc(state, 1); }
void BM_OpenSslDecrypt(benchmark::State& state) { OpenSslDesCbc(state, 0); }

}  // namespace

BENCHMARK(BM_EncryptEncFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptEncFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslDecrypt)->Unit(benchmark::kMillisecond);
