// The text of netpbm files, read byte by byte from an input stream: whitespace, comments and
// decimal numbers, as the headers and the plain rasters write them. Private to the netpbm reader.
#pragma once

#include <cstdint>
#include <string>

#include "HostInputStream.h"

namespace plughost {
namespace netpbm {

struct Reader {
  InputStream* s;
  int64_t limit = INT64_MAX;  // no byte at or past this offset is read (a header's bound)
  bool pastLimit = false;

  bool AtEnd() {
    if (StreamOffset(*s) >= limit) {
      pastLimit = true;
      return true;
    }
    return s->pos == s->end && !StreamRefill(s);
  }
  uint8_t Peek() const { return s->buffer[s->pos]; }
  void Skip() { ++s->pos; }
};

inline bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Header whitespace, where a comment runs from '#' to the end of its line.
inline void SkipSpaceAndComments(Reader* r) {
  while (!r->AtEnd()) {
    if (IsSpace(r->Peek())) {
      r->Skip();
    } else if (r->Peek() == '#') {
      while (!r->AtEnd() && r->Peek() != '\n' && r->Peek() != '\r') r->Skip();
    } else {
      return;
    }
  }
}

// Header text as a message quotes it: printable ASCII as it is, every other byte (a control byte,
// an escape, a byte of 0x80 or more) and the backslash as \xHH, so that it cannot act on a
// terminal; cut after kNetpbmQuotedBytes bytes, with its length then said.
inline std::string QuotedText(const std::string& text, size_t most) {
  std::string out;
  const size_t shown = text.size() < most ? text.size() : most;
  for (size_t i = 0; i < shown; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// A decimal number of at most `limit`; *error names `what` when there is none or it is too large.
inline bool ReadNumber(Reader* r, const char* what, uint32_t limit, uint32_t* out, std::string* error) {
  if (r->AtEnd() || !IsDigit(r->Peek())) {
    *error = std::string("the header has no ") + what;
    return false;
  }
  uint64_t value = 0;
  while (!r->AtEnd() && IsDigit(r->Peek())) {
    value = value * 10 + (r->Peek() - '0');
    if (value > limit) {
      *error = std::string(what) + " is larger than " + std::to_string(limit);
      return false;
    }
    r->Skip();
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

// When the stream itself failed, that is the reason, not what the parser made of the missing bytes.
inline void StreamFailureWords(const InputStream& s, std::string* error) {
  if (s.interrupted) {
    *error = "interrupted";
  } else if (!s.error.empty()) {
    *error = "cannot read it: " + s.error;
  }
}

}  // namespace netpbm
}  // namespace plughost
