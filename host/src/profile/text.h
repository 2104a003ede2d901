// UTF-8 checks for file contents and folder entry names.
#pragma once

#include <string>
#include <string_view>

namespace kivo::profile {

inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

bool isValidUtf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD.
std::string withReplacementCharacters(std::string_view bytes);

}  // namespace kivo::profile
