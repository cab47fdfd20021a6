// File names made safe for a terminal and reversible in JSON.
#include "HostNames.h"

#include <cstdint>

namespace plughost {

namespace {

void AppendEscaped(std::string* out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

// The length of the UTF-8 sequence at `at` (1 to 4 bytes, shortest form, no surrogates, at most
// U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8Length(const std::string& s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  size_t length = 0;
  uint32_t value = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string NameWords(const std::string& name) {
  std::string words;
  for (size_t at = 0; at < name.size();) {
    const size_t length = Utf8Length(name, at);
    const unsigned char c = static_cast<unsigned char>(name[at]);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
    if (length == 0 || c < 0x20 || c == 0x7F || c1) {
      for (size_t i = 0; i < (length == 0 ? 1 : length); ++i) AppendEscaped(&words, static_cast<unsigned char>(name[at + i]));
      at += length == 0 ? 1 : length;
      continue;
    }
    words.append(name, at, length);
    at += length;
  }
  return words;
}

std::string JsonName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (size_t at = 0; at < name.size();) {
    const size_t length = Utf8Length(name, at);
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (length == 0) {
      text += "\\udc";
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
      ++at;
      continue;
    }
    // The escapes JSON writers use: the two short forms for the quote and the backslash, the five
    // for the common controls, \u00HH for the other controls.
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\b': text += "\\b"; break;
      case '\f': text += "\\f"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default:
        if (c < 0x20) {
          text += "\\u00";
          text += kHex[c >> 4];
          text += kHex[c & 0x0F];
        } else {
          text.append(name, at, length);
        }
    }
    at += length;
  }
  return text + "\"";
}

}  // namespace plughost
