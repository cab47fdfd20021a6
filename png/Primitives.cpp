// Byte, big-endian integer, signature, chunk-header and CRC primitives on the record's open file.
#include "png/Primitives.h"

#include <cstring>

#include "frame/Platform.h"
#include "host/HostServices.h"

namespace {

void SetIfClear(PngGlobals* g, int16_t code) {
  if (g->resultCode == ResultOk) g->resultCode = code;
}

}  // namespace

namespace {

// `n` bytes of the file beyond those held have been read or skipped: they come off the plan.
void TakeFromPlan(ReadAhead& a, uint32_t n) { a.planned = a.planned > n ? a.planned - n : 0; }

// Up to `count` bytes straight from the file into `out`; a count beyond the request is never
// trusted.
uint32_t ReadFromFile(PngGlobals* g, ReadAhead& a, uint8_t* out, uint32_t count) {
  uint32_t n = _lread(g->record->fileHandle, out, count);
  if (n > count) n = 0;
  TakeFromPlan(a, n);
  return n;
}

// Refills an empty read-ahead with up to `count` bytes; answers the count held (0 at the end of
// the file or on an error return).
uint32_t Refill(PngGlobals* g, ReadAhead& a, uint32_t count) {
  if (count > ReadAhead::kBytes) count = ReadAhead::kBytes;
  a.at = 0;
  a.end = ReadFromFile(g, a, a.bytes, count);
  return a.end;
}

uint32_t ReadAheadBytes(PngGlobals* g, ReadAhead& a, uint8_t* out, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    if (a.at == a.end) {
      const uint32_t rest = count - done;
      if (rest >= ReadAhead::kBytes) {
        // Too large for the read-ahead: straight into the caller's buffer.
        done += ReadFromFile(g, a, out + done, rest);
        break;
      }
      if (Refill(g, a, rest > a.planned ? rest : a.planned) == 0) break;
    }
    uint32_t take = a.end - a.at;
    if (take > count - done) take = count - done;
    std::memcpy(out + done, a.bytes + a.at, take);
    a.at += take;
    done += take;
  }
  return done;
}

}  // namespace

ReadAheadScope::ReadAheadScope(PngGlobals* g) : g_(g) {
  ahead_.at = ahead_.end = ahead_.planned = 0;
  g->readAhead = &ahead_;
}

ReadAheadScope::~ReadAheadScope() { EndReadAhead(g_); }

void PlanReadAhead(PngGlobals* g, uint32_t count) {
  ReadAhead* a = g->readAhead;
  if (a == nullptr) return;
  const uint32_t held = a->end - a->at;
  a->planned = count > held ? count - held : 0;
}

void EndReadAhead(PngGlobals* g) {
  ReadAhead* a = g->readAhead;
  if (a == nullptr) return;
  g->readAhead = nullptr;
  const uint32_t held = a->end - a->at;
  if (held > 0 && SetFPos(FileRef(g), 1, -static_cast<int32_t>(held)) != 0) g->resultCode = ResultCannotRead;
}

uint32_t ReadBytes(PngGlobals* g, void* buffer, uint32_t count) {
  uint32_t n = g->readAhead != nullptr ? ReadAheadBytes(g, *g->readAhead, static_cast<uint8_t*>(buffer), count)
                                       : _lread(g->record->fileHandle, buffer, count);
  if (n != count) SetIfClear(g, ResultReadError);
  return n;
}

uint8_t ReadByte(PngGlobals* g) {
  uint8_t b = 0;
  ReadBytes(g, &b, 1);
  return b;
}

int32_t ReadInt32BE(PngGlobals* g) {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadBytes(g, b, 4);
  uint32_t v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return static_cast<int32_t>(v);
}

uint32_t WriteBytes(PngGlobals* g, const void* buffer, uint32_t count) {
  uint32_t n = _lwrite(g->record->fileHandle, buffer, count);
  if (n != count) SetIfClear(g, ResultWriteError);
  return n;
}

void WriteByte(PngGlobals* g, uint8_t value) { WriteBytes(g, &value, 1); }

void WriteInt32BE(PngGlobals* g, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  WriteBytes(g, b, 4);
}

uint32_t CrcInt32BE(uint32_t crc, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return zng_crc32(crc, b, 4);
}

int16_t CheckSignature(PngGlobals* g) {
  if (SetFPos(FileRef(g), 0, 0) != 0) {
    g->resultCode = ResultCannotRead;
    return g->resultCode;
  }
  uint8_t bytes[8];
  ReadBytes(g, bytes, 8);
  if (g->resultCode != ResultOk) {
    g->resultCode = ResultCannotRead;
    return g->resultCode;
  }
  for (int i = 0; i < 8; ++i) {
    if (bytes[i] != g->signature[i]) {
      g->resultCode = ResultCannotRead;
      break;
    }
  }
  return g->resultCode;
}

int16_t WriteSignature(PngGlobals* g) {
  g->resultCode = SetFPos(FileRef(g), 0, 0);
  for (int i = 0; i < 8 && g->resultCode == ResultOk; ++i) WriteByte(g, g->signature[i]);
  return g->resultCode;
}

int16_t ReadChunkHeader(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  info->chunkLength = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk || info->chunkLength > kMaxChunkLength) {
    g->resultCode = ResultCannotRead;
    return g->resultCode;
  }
  info->chunkType = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk) g->resultCode = ResultCannotRead;
  return g->resultCode;
}

int16_t SkipChunkData(PngGlobals* g) {
  uint32_t length = FileInfo(g)->chunkLength;
  ReadAhead* a = g->readAhead;
  if (a != nullptr) {
    // A chunk that fits the read-ahead is read past rather than sought past: one read, no seek.
    if (a->at == a->end && length <= a->planned && length <= ReadAhead::kBytes) Refill(g, *a, a->planned);
    const uint32_t held = a->end - a->at;
    if (length <= held) {
      a->at += length;
      return g->resultCode;
    }
    // The seek starts from where the read-ahead has read to. A refused seek leaves the file, and
    // so what is held, where it was.
    length -= held;
    if (SetFPos(FileRef(g), 1, static_cast<int32_t>(length)) != 0) {
      g->resultCode = ResultCannotRead;
      return g->resultCode;
    }
    a->at = a->end = 0;
    TakeFromPlan(*a, length);
    return g->resultCode;
  }
  if (SetFPos(FileRef(g), 1, static_cast<int32_t>(length)) != 0) g->resultCode = ResultCannotRead;
  return g->resultCode;
}

int16_t SkipCrc(PngGlobals* g) {
  ReadInt32BE(g);
  if (g->resultCode != ResultOk) g->resultCode = ResultCannotRead;
  return g->resultCode;
}

int16_t CheckCrc(PngGlobals* g, uint32_t crc) {
  const uint32_t stored = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk || stored != crc) g->resultCode = ResultCannotRead;
  return g->resultCode;
}

uint32_t ReadFoldedBytes(PngGlobals* g, uint32_t crc, uint32_t count) {
  uint8_t piece[256];
  while (count > 0 && g->resultCode == ResultOk) {
    const uint32_t n = count < sizeof piece ? count : static_cast<uint32_t>(sizeof piece);
    if (ReadBytes(g, piece, n) != n) {
      g->resultCode = ResultCannotRead;
      break;
    }
    crc = zng_crc32(crc, piece, n);
    count -= n;
  }
  return crc;
}
