// The host's one JSON type: objects keep the order of their keys.
#pragma once

#include <nlohmann/json.hpp>

namespace kivo {
using Json = nlohmann::ordered_json;
}
