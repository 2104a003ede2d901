#pragma once
#include <cstdint>
#include <string>

namespace kivo::sync {

// Milliseconds since the Unix epoch, wall clock.
std::int64_t now_ms();
// ISO 8601 text in UTC with milliseconds, e.g. "2026-03-01T10:00:00.000Z".
std::string iso_utc(std::int64_t ms);

}  // namespace kivo::sync
