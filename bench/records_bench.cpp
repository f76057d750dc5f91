// 100,000 committed changes over 1,000 field names: the pending record list
// (merging per field) against inserting the same names into a bare
// std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "reader/framework/records/crf_modify_record_list.h"

namespace {

// Times 100,000 record additions that keep returning to the same 1,000 names, then the same name
// sequence written into a plain hash map. All names, values and dates are made once, in a shared
// change_set, so neither loop pays for formatting them. Both loops build a fresh container in each
// pass, so its growth and destruction are timed too.
constexpr int kChanges = 100000;
constexpr int kNames = 1000;

struct change_set {
  std::vector<vl_widestring> names;
  std::vector<vl_widestring> values;
  std::vector<vl_bytestring> dates;
  change_set() {
    char buf[64];
    for (int i = 0; i < kNames; ++i) {
      // The field number is i itself, so the names are distinct although the visit part repeats
      // after 17: i = 18 gives Visit001.Field0018.
      std::snprintf(buf, sizeof buf, "Visit%03d.Field%04d", i % 17, i);
      names.push_back(vl_widestring::from_utf8(buf));
    }
    for (int i = 0; i < 8; ++i) {
      std::snprintf(buf, sizeof buf, "value %d", i);
      values.push_back(vl_widestring::from_utf8(buf));
    }
    // Rising dates, one second apart.
    for (int i = 0; i < kChanges; ++i) {
      int s = i;
      // For i = 90061 the parts are day 1 + 1 = 2, hour 25 % 24 = 1, minute 1501 % 60 = 1 and
      // second 1.
      std::snprintf(buf, sizeof buf, "2026-01-%02d %02d:%02d:%02d+08:00", 1 + s / 86400, (s / 3600) % 24,
                    (s / 60) % 60, s % 60);
      dates.push_back(vl_bytestring(vl_bytestring_view(buf)));
    }
  }
};

const change_set& changes() {
  static const change_set* set = [] {
    // The global context is started before the first engine string is made. The set is never
    // deleted, so its strings are not destroyed during exit.
    vl_global_context_init();
    return new change_set();
  }();
  return *set;
}

void BM_RecordList_AddRecord(benchmark::State& state) {
  const change_set& c = changes();
  CRF_ModifyRecordContext context;
  context.user_id = vl_widestring::from_utf8("u-17");
  context.user_name = vl_widestring::from_utf8("Dr. Zhang");
  const vl_widestring serial = vl_widestring::from_utf8("0123456789abcdef0123456789abcdef");
  for (auto _ : state) {
    CRF_ModifyRecordList list(0);
    for (int i = 0; i < kChanges; ++i) {
      const int n = i % kNames;
      // Change 2500 is name 500 in round 2 and passes values 2 and 3; round 3 passes 3 and 4 for
      // that name. Round 7 wraps to values 7 and 0.
      const int round = i / kNames;
      list.AddRecord(context, c.dates[size_t(i)], serial, 0, c.names[size_t(n)], c.values[size_t(round % 8)], 0, 0,
                     0, c.values[size_t((round + 1) % 8)], 0, 0, 0);
    }
    benchmark::DoNotOptimize(list.GetCount());
  }
}
BENCHMARK(BM_RecordList_AddRecord)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap_Baseline(benchmark::State& state) {
  const change_set& c = changes();
  for (auto _ : state) {
    std::unordered_map<std::u16string, int> map;
    for (int i = 0; i < kChanges; ++i) {
      const vl_widestring& name = c.names[size_t(i % kNames)];
      // A key string is built for each change, also for a name already present, and that cost
      // belongs to the baseline. Later rounds overwrite, so the map ends with 1,000 entries.
      map[std::u16string(name.c_str(), size_t(name.get_length()))] = i;
    }
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_UnorderedMap_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
