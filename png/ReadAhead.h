// The plug-in's own read-ahead of header bytes, through which the file primitives read while it is installed.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

// The plug-in's own read-ahead, for the header fields, palette entries, CRCs and chunk headers
// that would otherwise cost a system call each. While one is installed (g->readAhead) ReadBytes
// takes its bytes from it and SkipChunkData moves through it. It reads only bytes that were going
// to be read next anyway: as many as the caller says are coming (PlanReadAhead), never more than
// it holds, so the file position is normally where it would have been without it. Whatever it
// holds unread when it ends goes back by a seek, so that a host FSRead, a seek of the host's or
// the end of the call finds the file where the plug-in's reads left it.
struct ReadAhead {
  static const uint32_t kBytes = 2048;
  uint8_t bytes[kBytes];
  uint32_t at;       // next byte to hand out
  uint32_t end;      // bytes held
  uint32_t planned;  // bytes beyond those held that the caller will read next, in file order
};

// Installs a read-ahead for the rest of the scope and ends it (EndReadAhead) when the scope ends.
class ReadAheadScope {
 public:
  explicit ReadAheadScope(PngGlobals* g);
  ~ReadAheadScope();
  ReadAheadScope(const ReadAheadScope&) = delete;
  ReadAheadScope& operator=(const ReadAheadScope&) = delete;

 private:
  PngGlobals* g_;
  ReadAhead ahead_;
};

// The next `count` bytes from the current position will be read (or skipped) in order.
void PlanReadAhead(PngGlobals* g, uint32_t count);
// Ends the read-ahead, if one is installed: bytes held but not used are given back with a seek
// from the current position (ResultCannotRead if it fails). Safe to call again.
void EndReadAhead(PngGlobals* g);

// Up to `count` bytes into `out` through the installed read-ahead; answers the count read (short at
// the end of the file or on an error return).
uint32_t ReadAheadBytes(PngGlobals* g, uint8_t* out, uint32_t count);
// Skips `length` bytes through the installed read-ahead: what it holds is passed over, the rest
// sought past. ResultCannotRead if the seek is refused; answers resultCode.
int16_t SkipAhead(PngGlobals* g, uint32_t length);
