/*
 * Parses the JSON body of a snapshot write in one pass and returns either its four fields or a
 * coded problem. read_snapshot_body first checks that the text is UTF-8. It then has Reader walk
 * the top-level object. read_fields keeps baseRevision, cipherVersion, nonce and ciphertext and
 * skips every other member through skip_value, which is bounded by depth. Every key at every level
 * counts against one shared limit. Any refusal, from however deep in the reader, is thrown as a
 * Refusal and caught only in read_snapshot_body, which turns it into the returned BodyProblem.
 */
#include "snapshot_body.h"

#include <charconv>

#include "crypto.h"
#include "json_text.h"

namespace kivo::sync {
namespace {

// Thrown to unwind out of any depth of recursion; read_snapshot_body is the only place that
// catches it.
struct Refusal {
  BodyProblem problem;
};

[[noreturn]] void refuse(const std::string& message, const std::string& code = "bad_request") {
  throw Refusal{{code, message}};
}

[[noreturn]] void not_json() { refuse("The body is not valid JSON"); }

// whole stays false, and value stays 0, for a fraction, an exponent or an integer that overflows
// int64_t.
struct Number {
  bool whole = false;  // no fraction or exponent, and within 64 bits
  std::int64_t value = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Returns '\0' at the end of the text, and no caller expects that character, so expect fails
  // there instead of reading past the end.
  char peek() {
    skip_space();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) not_json();
  }
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }

  // Counts an object member against the limit of the whole body.
  void count_key() {
    // keys_ is never reset, so objects nested inside skipped values count too; the key after
    // kMaxBodyKeys is refused.
    if (++keys_ > kMaxBodyKeys) {
      refuse("The body has more than " + std::to_string(kMaxBodyKeys) + " keys", "too_many_keys");
    }
  }

  // Bytes other than escapes are copied as they are, which keeps the text UTF-8 because the whole
  // body was checked beforehand; raw control characters below 0x20 are refused.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) not_json();
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) not_json();
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) not_json();
      switch (const char e = text_[pos_++]) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          append_utf8(out, code_point());
          break;
        default:
          not_json();
      }
    }
  }

  Number number() {
    skip_space();
    const std::size_t start = pos_;
    // take skips leading whitespace, but digits does not, so "- 5" is refused.
    take('-');
    if (!digits()) not_json();
    bool whole = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) not_json();
      whole = false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) not_json();
      whole = false;
    }
    Number number;
    if (whole) {
      const auto [end, error] =
          std::from_chars(text_.data() + start, text_.data() + pos_, number.value);
      // The result counts as whole only if from_chars used every character that was scanned;
      // "9223372036854775808" overflows, so whole becomes false.
      number.whole = error == std::errc() && end == text_.data() + pos_;
    }
    return number;
  }

  // Skips any JSON value, refusing nesting beyond the limit.
  void skip_value(int depth) {
    // The check runs on entry, so a value reached at depth kMaxBodyDepth + 1 is refused even when
    // it is a scalar; an empty array returns before its elements would recurse.
    if (depth > kMaxBodyDepth) {
      refuse("The body nests deeper than " + std::to_string(kMaxBodyDepth) + " levels", "too_deep");
    }
    const char c = peek();
    if (c == '{') {
      members([&](const std::string&) { skip_value(depth + 1); });
    } else if (c == '[') {
      ++pos_;
      if (take(']')) return;
      do {
        skip_value(depth + 1);
      } while (take(','));
      expect(']');
    } else if (c == '"') {
      string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number();
    } else if (!literal("true") && !literal("false") && !literal("null")) {
      not_json();
    }
  }

  // Reads an object, calling on_member with each key while at its value.
  template <typename OnMember>
  void members(OnMember on_member) {
    // on_member must consume the member's value, because the loop goes straight on to look for ','
    // or '}'.
    expect('{');
    if (take('}')) return;
    do {
      // The key is counted before it is read, so a body with too many keys is refused even if it
      // is also malformed later on.
      count_key();
      const std::string key = string();
      expect(':');
      on_member(key);
    } while (take(','));
    expect('}');
  }

 private:
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  unsigned hex4() {
    if (pos_ + 4 > text_.size()) not_json();
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    if (error != std::errc() || end != text_.data() + pos_ + 4) not_json();
    pos_ += 4;
    return value;
  }

  // The code point of a \u escape (after "\u"), pairing surrogates; a lone surrogate is refused.
  std::uint32_t code_point() {
    const unsigned first = hex4();
    if (first < 0xD800 || first > 0xDFFF) return first;
    if (first > 0xDBFF || text_.substr(pos_, 2) != "\\u") not_json();
    pos_ += 2;
    const unsigned second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) not_json();
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    // The number of bytes follows the range of the code point: 1 below 0x80, 2 below 0x800, 3
    // below 0x10000, and 4 otherwise.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int keys_ = 0;
};

// A field stays empty when its key is missing or when its value has the wrong type;
// read_snapshot_body reports both cases with the same message.
struct Fields {
  std::optional<Number> base;
  std::optional<Number> version;
  std::optional<std::string> nonce;
  std::optional<std::string> ciphertext;
};

// A member's value: numbers and texts where the field is one, anything else as "wrong type".
template <typename T, typename ReadIt>
void read_field(Reader& reader, std::optional<T>& slot, bool first_char_ok, ReadIt read_it) {
  // When a key repeats, the last occurrence wins. A later value of the wrong type also clears an
  // earlier good one, because the slot is reset.
  if (first_char_ok) {
    slot = read_it();
  } else {
    slot.reset();
    reader.skip_value(1);
  }
}

Fields read_fields(Reader& reader) {
  Fields fields;
  if (reader.peek() != '{') refuse("The body must be a JSON object");
  reader.members([&](const std::string& key) {
    const char c = reader.peek();
    const bool is_number = c == '-' || (c >= '0' && c <= '9');
    if (key == "baseRevision") {
      read_field(reader, fields.base, is_number, [&] { return reader.number(); });
    } else if (key == "cipherVersion") {
      read_field(reader, fields.version, is_number, [&] { return reader.number(); });
    } else if (key == "nonce") {
      read_field(reader, fields.nonce, c == '"', [&] { return reader.string(); });
    } else if (key == "ciphertext") {
      read_field(reader, fields.ciphertext, c == '"', [&] { return reader.string(); });
    } else {
      // Unknown members are still walked with skip_value, so their keys and depth count against
      // the limits.
      reader.skip_value(1);
    }
  });
  // Any text after the closing brace, other than whitespace, makes the body invalid.
  if (!reader.at_end()) not_json();
  return fields;
}

void check_base64url(const std::optional<std::string>& field, const char* name) {
  // A missing field, an empty field or a field with a character outside base64url all get the same
  // refusal.
  if (!field || field->empty() || !is_base64url(*field)) {
    refuse(std::string(name) + " must be non-empty base64url text");
  }
}

}  // namespace

std::optional<BodyProblem> read_snapshot_body(std::string_view text, SnapshotBody& body) {
  try {
    if (!is_valid_utf8(text)) refuse("The body is not UTF-8 text");
    Reader reader(text);
    const Fields fields = read_fields(reader);
    // For example, -1, 1.5 and 1e2 are all refused, and 0 is accepted.
    if (!fields.base || !fields.base->whole || fields.base->value < 0) {
      refuse("baseRevision must be a whole number of at least 0");
    }
    if (!fields.version || !fields.version->whole || fields.version->value < 1) {
      refuse("cipherVersion must be a whole number of at least 1");
    }
    check_base64url(fields.nonce, "nonce");
    check_base64url(fields.ciphertext, "ciphertext");
    // body is written only after every check has passed, so a refused body leaves the caller's
    // struct unchanged.
    body.base_revision = fields.base->value;
    body.snapshot = {fields.version->value, *fields.nonce, *fields.ciphertext};
    return std::nullopt;
  } catch (const Refusal& refusal) {
    return refusal.problem;
  }
}

}  // namespace kivo::sync
