// One RF_WriteLog line of the "reader" category into the main log, from one
// thread and from four at once. The debug echo goes wherever the program's
// standard error goes: run with 2>/dev/null to time the logger, not a terminal.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "bench/reader_bench_home.h"
#include "reader/framework/app/rf_log.h"

namespace {

struct BenchEnv {
  QTemporaryDir dir;
  BenchEnv() { RF_StartBenchReaderHome(dir.path()); }
};

// Destroyed at exit, so the folder and its log go with it.
BenchEnv& Env() {
  static BenchEnv env;
  return env;
}

void BM_write_line(benchmark::State& state) {
  Env();
  int n = 0;
  for (auto _ : state) RF_WriteLog(1, "OnValueChange(%s, %d)", "field.name", n++);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_write_line)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_write_line)->Unit(benchmark::kMicrosecond)->Threads(4)->UseRealTime();
