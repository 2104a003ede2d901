/*
 * Builds JSON text by hand for answers and log lines. One strict UTF-8 decoder gives the length of
 * each valid sequence, and both is_valid_utf8 and append_json_string are built on it.
 * JsonObjectText starts its text as "{", key() puts a comma before every field after the first,
 * every string goes through append_json_string, and text() adds the closing brace. Numbers and
 * booleans are written directly, and raw_field appends its JSON without any check.
 */
#include "json_text.h"

namespace kivo::sync {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  // byte() does no bounds check of its own: continuation() tests i + k < size before calling it,
  // and callers only pass an i that is below the size.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const auto continuation = [&](std::size_t k) {
    return i + k < text.size() && (byte(k) & 0xC0) == 0x80;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    // E0 followed by 80 to 9F would encode a code point below U+0800, which fits in two bytes.
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// One unit per lead byte and two for a four-byte lead, which needs a surrogate pair: "a€😀" counts
// 1 + 1 + 2 = 4. Continuation bytes are skipped, so the count is only meaningful for valid UTF-8.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
      ++i;
    } else if (const std::size_t length = utf8_sequence_length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\\ufffd");
      ++i;
    }
  }
  out.push_back('"');
}

void JsonObjectText::key(std::string_view name) {
  // A size above 1 means some field already follows the opening brace.
  if (text_.size() > 1) text_.push_back(',');
  append_json_string(text_, name);
  text_.push_back(':');
}

JsonObjectText& JsonObjectText::field(std::string_view key_name, std::string_view value) {
  key(key_name);
  append_json_string(text_, value);
  return *this;
}

JsonObjectText& JsonObjectText::field(std::string_view key_name, std::int64_t value) {
  key(key_name);
  text_ += std::to_string(value);
  return *this;
}

JsonObjectText& JsonObjectText::field(std::string_view key_name, bool value) {
  key(key_name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObjectText& JsonObjectText::raw_field(std::string_view key_name, std::string_view json) {
  key(key_name);
  text_.append(json);
  return *this;
}

}  // namespace kivo::sync
