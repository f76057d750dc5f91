// Counted strings against std::string: copying and assigning (one count
// increment against a copy, or a small-string copy), concatenation, number
// text and UTF-8 conversion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_widestring.h"

namespace {

// The engine must be running before any string allocates.
struct engine_session {
  // Runs before main, when g_session is constructed; the matching shutdown follows main, by which
  // time the benchmarks' local strings have been destroyed.
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

// Short texts are PDF names and keys; long ones field values and streams.
const char k_short[] = "FontDescriptor";
// 256 characters are too many for the small-string buffer of the common standard libraries, so a
// std::string copy must allocate, while the 14 characters of k_short fit inside the object.
const std::string k_long(256, 'x');

void BM_ByteStringCopy(benchmark::State& state) {
  // Argument 0 selects the short text and 1 the long one, here and in the copy and assign
  // benchmarks that follow.
  vl_bytestring source = vl_bytestring::construct(state.range(0) ? k_long.c_str() : k_short);
  for (auto _ : state) {
    // The copy dies at the end of the pass, so the time covers both making and releasing it.
    vl_bytestring copy(source);
    benchmark::DoNotOptimize(copy.string_data());
  }
}
BENCHMARK(BM_ByteStringCopy)->Arg(0)->Arg(1);

void BM_StdStringCopy(benchmark::State& state) {
  std::string source = state.range(0) ? k_long : std::string(k_short);
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StdStringCopy)->Arg(0)->Arg(1);

void BM_ByteStringAssign(benchmark::State& state) {
  vl_bytestring a = vl_bytestring::construct(state.range(0) ? k_long.c_str() : k_short);
  vl_bytestring b = vl_bytestring::construct("other");
  vl_bytestring target;
  for (auto _ : state) {
    // Two different sources alternate, so each assignment really replaces the target's text. The
    // reported time is therefore for two assignments.
    target = a;
    target = b;
    benchmark::DoNotOptimize(target.string_data());
  }
}
BENCHMARK(BM_ByteStringAssign)->Arg(0)->Arg(1);

void BM_StdStringAssign(benchmark::State& state) {
  std::string a = state.range(0) ? k_long : std::string(k_short);
  std::string b = "other";
  std::string target;
  for (auto _ : state) {
    // The target lives across passes and usually keeps its capacity, so after the first long text
    // the cost is copying characters rather than allocating.
    target = a;
    target = b;
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(BM_StdStringAssign)->Arg(0)->Arg(1);

// Appending short pieces one by one, as a builder of object text does.
void BM_ByteStringConcat(benchmark::State& state) {
  const int64_t pieces = state.range(0);
  for (auto _ : state) {
    vl_bytestring s;
    // The string starts empty in every pass, so its growth is measured each time: 8 pieces end at
    // 48 characters, 64 at 384.
    for (int64_t i = 0; i < pieces; ++i) s += "/Name ";
    benchmark::DoNotOptimize(s.string_data());
  }
  // Counting pieces rather than passes makes the rates for 8 and 64 comparable.
  state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_ByteStringConcat)->Arg(8)->Arg(64);

// The same with room taken first through get_buffer, so appends stay in place.
void BM_ByteStringConcatReserved(benchmark::State& state) {
  const int64_t pieces = state.range(0);
  for (auto _ : state) {
    vl_bytestring s;
    // Each piece has 6 characters, so 64 pieces ask for 384. A null buffer means that the
    // allocation failed.
    if (!s.get_buffer(static_cast<int32_t>(pieces * 6))) state.SkipWithError("no memory");
    // Sets the length back to 0 after the room was taken; without this step the appends would not
    // start at the beginning of the buffer.
    s.release_buffer(0);
    for (int64_t i = 0; i < pieces; ++i) s += "/Name ";
    benchmark::DoNotOptimize(s.string_data());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_ByteStringConcatReserved)->Arg(8)->Arg(64);

void BM_StdStringConcat(benchmark::State& state) {
  const int64_t pieces = state.range(0);
  for (auto _ : state) {
    // Nothing is reserved, so this is the counterpart of BM_ByteStringConcat and not of the
    // reserved variant.
    std::string s;
    for (int64_t i = 0; i < pieces; ++i) s += "/Name ";
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_StdStringConcat)->Arg(8)->Arg(64);

void BM_FormatFloat(benchmark::State& state) {
  float value = 123.456f;
  for (auto _ : state) {
    vl_bytestring text = vl_bytestring::format_float(value);
    benchmark::DoNotOptimize(text.string_data());
    // Moves the input on, so that the loop does not format one constant: 123.456, then 123.706,
    // then 123.956.
    value += 0.25f;
  }
}
BENCHMARK(BM_FormatFloat);

void BM_FormatPrintf(benchmark::State& state) {
  vl_bytestring text;
  int n = 0;
  for (auto _ : state) {
    // One string object is reused for all passes. For n = 3 it holds "3 0 obj <</Length 21>>".
    if (!text.format("%d 0 obj <</Length %d>>", n, n * 7)) state.SkipWithError("no memory");
    benchmark::DoNotOptimize(text.string_data());
    ++n;
  }
}
BENCHMARK(BM_FormatPrintf);

void BM_SnprintfReference(benchmark::State& state) {
  // 64 bytes are enough for any pair of ints: 19 fixed characters, two numbers of at most 11
  // characters and the NUL make 42.
  char text[64];
  int n = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof(text), "%d 0 obj <</Length %d>>", n, n * 7);
    benchmark::DoNotOptimize(text);
    ++n;
  }
}
BENCHMARK(BM_SnprintfReference);

void BM_Utf8RoundTrip(benchmark::State& state) {
  // Whole pieces of 23 bytes are appended until 4096 is reached, so no sequence is cut: 179
  // pieces, 4117 bytes. Each piece mixes sequences of one, two, three and four bytes.
  std::string utf8;
  while (utf8.size() < 4096) utf8 += "Name \xe5\xa7\x93\xe5\x90\x8d \xf0\xa0\x80\x80 caf\xc3\xa9 ";
  for (auto _ : state) {
    vl_widestring wide = vl_widestring::from_utf8(utf8.data(), static_cast<int32_t>(utf8.size()));
    vl_bytestring back = wide.to_utf8();
    benchmark::DoNotOptimize(back.string_data());
  }
  // The UTF-8 size is counted once per pass, although the text is converted in both directions.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_Utf8RoundTrip);

}  // namespace
