// Runs a test under a named time zone: TZ is set for the C library and the
// script engine re-reads it; the previous zone comes back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/rf_calendar.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/vljs_engine.h"

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone, v8::Isolate* isolate = nullptr) : isolate_(isolate) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    Apply(zone);
  }
  ~ScopedTimeZone() { Apply(previous_ ? previous_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  void Apply(const char* zone) {
    if (zone)
      setenv("TZ", zone, 1);
    else
      unsetenv("TZ");
    tzset();
    if (isolate_) isolate_->DateTimeConfigurationChangeNotification(v8::Isolate::TimeZoneDetection::kRedetect);
  }

  std::optional<std::string> previous_;
  v8::Isolate* isolate_;
};

// The civil fields of a local time value, read with the shared calendar.
struct CivilFields {
  int year, month, day, hour, minute, second;
};
inline CivilFields CivilOf(double value) {
  const double days = std::floor(value / 86400000.0);
  const RF_CivilDate date = RF_CivilFromDays(static_cast<int32_t>(days));
  const auto ms = static_cast<int64_t>(value - days * 86400000.0);
  return {date.year, date.month, date.day, static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
          static_cast<int>(ms / 1000 % 60)};
}

// Today's local date by the C library.
inline struct tm LocalNow() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local;
}

inline const char* const kTestZones[] = {"UTC", "Asia/Shanghai", "Europe/Berlin"};
// "Asia/Shanghai" -> "Asia_Shanghai" (test names allow no slash).
inline std::string ZoneTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// A script test with one document's runtime under the zone of the parameter.
class ZonedScriptTest : public ScriptTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    runtime = RuntimeOf(NewDocument());
    zone = std::make_unique<ScopedTimeZone>(GetParam(), runtime->GetIsolate());
  }
  void TearDown() override {
    zone.reset();
    ScriptTest::TearDown();
  }
  CJS_Runtime* runtime = nullptr;
  std::unique_ptr<ScopedTimeZone> zone;
};
