// Bytes from a file made safe for a terminal and for a JSON line: escaped where they could move the
// cursor, clear the screen or break UTF-8.
#include "PrintableBytes.h"

namespace {

void AppendEscaped(std::string* out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ChunkTypeWords(const std::string& type) {
  std::string words;
  for (const char ch : type) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsLetter(c)) {
      words += ch;
    } else {
      AppendEscaped(&words, c);
    }
  }
  return words;
}

std::string LatinTextWords(const std::string& bytes) {
  std::string words;
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      words += ch;
    } else if (c >= 0xA0) {
      // Latin-1 is the first 256 code points: two UTF-8 bytes each from 0x80 on.
      words += static_cast<char>(0xC0 | (c >> 6));
      words += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      AppendEscaped(&words, c);
    }
  }
  return words;
}

