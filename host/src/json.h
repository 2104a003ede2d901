// The host's one JSON type (objects keep the order of their keys) and its one way to read JSON
// text, which refuses nesting deeper than any journal needs before building it: deeper values
// would exhaust the stack wherever a tree is copied or walked.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo {
using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 512;

class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep()
      : std::runtime_error("вложенность JSON глубже " + std::to_string(kMaxJsonDepth) +
                           " уровней") {}
};

// Throws Json::parse_error for text that is not JSON and JsonTooDeep for nesting beyond the limit.
inline Json parseJson(std::string_view text) {
  auto refuseTooDeep = [](int depth, Json::parse_event_t event, Json&) {
    bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= kMaxJsonDepth) throw JsonTooDeep();
    return true;
  };
  return Json::parse(text, refuseTooDeep);
}

}  // namespace kivo
