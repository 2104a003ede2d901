#pragma once
// JSON text built by concatenation: answers and log lines. Every byte from outside is treated
// as untrusted: invalid UTF-8 is written as U+FFFD instead of failing.
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::sync {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Length in UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);
// Appends text as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// One JSON object, field by field, in the order given.
class JsonObjectText {
 public:
  JsonObjectText& field(std::string_view key, std::string_view value);
  JsonObjectText& field(std::string_view key, const char* value) {
    return field(key, std::string_view(value));
  }
  JsonObjectText& field(std::string_view key, const std::string& value) {
    return field(key, std::string_view(value));
  }
  JsonObjectText& field(std::string_view key, std::int64_t value);
  JsonObjectText& field(std::string_view key, int value) {
    return field(key, static_cast<std::int64_t>(value));
  }
  JsonObjectText& field(std::string_view key, std::size_t value) {
    return field(key, static_cast<std::int64_t>(value));
  }
  JsonObjectText& field(std::string_view key, bool value);
  // Already valid JSON text (a nested array or object).
  JsonObjectText& raw_field(std::string_view key, std::string_view json);
  std::string text() const { return text_ + "}"; }

 private:
  void key(std::string_view name);
  std::string text_ = "{";
};

}  // namespace kivo::sync
