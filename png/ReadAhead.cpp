// The plug-in's own read-ahead of header bytes, through which the file primitives read while it is installed.
#include "png/ReadAhead.h"

#include <cstring>

#include "frame/Platform.h"
#include "host/HostServices.h"
#include "png/Primitives.h"

namespace {

// `n` bytes of the file beyond those held have been read or skipped: they come off the plan.
void TakeFromPlan(ReadAhead& a, uint32_t n) { a.planned = a.planned > n ? a.planned - n : 0; }

// Up to `count` bytes straight from the file into `out`: all of them unless the file ends or the
// system refuses.
uint32_t ReadFromFile(PngGlobals* g, ReadAhead& a, uint8_t* out, uint32_t count) {
  const uint32_t n = FileRead(g, out, count);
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

uint32_t ReadAheadFrom(PngGlobals* g, ReadAhead& a, uint8_t* out, uint32_t count) {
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
  // A file left where the host does not expect it outweighs whatever else went wrong in the call.
  if (held > 0 && SetFPos(FileRef(g->record), 1, -static_cast<int32_t>(held)) != 0) ReplaceFailure(g, ResultCannotRead);
}


uint32_t ReadAheadBytes(PngGlobals* g, uint8_t* out, uint32_t count) {
  return ReadAheadFrom(g, *g->readAhead, out, count);
}

int16_t SkipAhead(PngGlobals* g, uint32_t length) {
  ReadAhead* a = g->readAhead;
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
  if (SetFPos(FileRef(g->record), 1, static_cast<int32_t>(length)) != 0) return FailWith(g, ResultCannotRead);
  a->at = a->end = 0;
  TakeFromPlan(*a, length);
  return g->resultCode;
}
