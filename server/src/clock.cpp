/*
 * Reads the wall clock in epoch milliseconds and formats such a value as UTC ISO 8601 text.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kivo::sync {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_utc(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  // Seconds come from gmtime_r and the millisecond part from ms % 1000, so 1500 gives
  // "1970-01-01T00:00:01.500Z".
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

}  // namespace kivo::sync
