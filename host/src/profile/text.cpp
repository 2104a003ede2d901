/*
 * Checks and repairs UTF-8 with one shared decoder: sequenceLength gives the length of the
 * well-formed sequence at a position, or 0. isValidUtf8 fails at the first 0.
 * withReplacementCharacters copies good sequences and replaces one byte at a time otherwise.
 */
#include "profile/text.h"

namespace kivo::profile {
namespace {

// Length of the well-formed sequence starting at `at`, or 0 when it is ill-formed.
size_t sequenceLength(std::string_view bytes, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  // The second byte's range is narrowed only for E0, ED, F0 and F4; every other lead allows
  // 80..BF.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // C0, C1, F5..FF and stray continuation bytes 80..BF all land here.
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t length = sequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string withReplacementCharacters(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    if (size_t length = sequenceLength(bytes, at)) {
      result.append(bytes.substr(at, length));
      at += length;
    } else {
      result.append("\xEF\xBF\xBD");
      // Advancing a single byte means that for E2 82 41 the output is U+FFFD twice (for E2, then
      // for the stray 82) followed by 'A'.
      ++at;
    }
  }
  return result;
}

}  // namespace kivo::profile
