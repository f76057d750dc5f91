#include "engine/base/rf_calendar.h"

namespace {

// Division rounding towards minus infinity (C++ truncates).
int64_t floor_div(int64_t value, int64_t divisor) {
  int64_t q = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
  return q;
}

}  // namespace

RF_CivilDate RF_CivilFromDays(int32_t days) {
  // Shift to 0000-03-01 so that the leap day ends the (March-based) year.
  const int64_t z = static_cast<int64_t>(days) + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;                                    // 0..146096
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // 0..365
  const int64_t mp = (5 * doy + 2) / 153;                                  // 0..11, March = 0
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  RF_CivilDate date;
  date.year = static_cast<int16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  return date;
}

int32_t RF_DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;  // 0..399
  const int64_t m = month > 2 ? static_cast<int64_t>(month) - 3 : static_cast<int64_t>(month) + 9;
  const int64_t doy = (153 * m + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t result = era * 146097 + doe - 719468;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(result)));
}

RF_MillisecondSplit RF_SplitMilliseconds(int64_t milliseconds) {
  RF_MillisecondSplit split{};
  split.negative = milliseconds < 0 ? 1 : 0;
  // Unsigned magnitude: -INT64_MIN does not fit int64_t.
  const uint64_t m = milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds)
                                      : static_cast<uint64_t>(milliseconds);
  const uint64_t hours = m / 3600000u;
  const uint64_t minutes = m / 60000u - hours * 60u;
  const uint64_t rest = m - minutes * 60000u - hours * 3600000u;
  split.hours = static_cast<int32_t>(static_cast<uint32_t>(hours));
  split.minutes = static_cast<int32_t>(minutes);
  split.seconds = static_cast<int64_t>(rest / 1000u);
  split.milliseconds = static_cast<int64_t>(rest % 1000u);
  return split;
}
