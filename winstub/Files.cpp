// KERNEL32's _lread and _lwrite on a POSIX descriptor, through which the plug-in reads and writes
// the record's file, and the host's control of how many bytes each call moves.
#include <errno.h>
#include <unistd.h>

#include "WinStub.h"

namespace {

const uint32_t kFileError = 0xFFFFFFFFu;

// The most bytes one call moves; 0: all that was asked. A system may answer any read or write with
// fewer bytes than asked, and the host makes the stand-in do so to show that the plug-in asks again.
uint32_t readLimit = 0;
uint32_t writeLimit = 0;

uint32_t Limited(uint32_t count, uint32_t limit) { return limit != 0 && count > limit ? limit : count; }

}  // namespace

extern "C" WINSTUB_API void WinStubSetTransferLimits(uint32_t readBytes, uint32_t writeBytes) {
  readLimit = readBytes;
  writeLimit = writeBytes;
}

// Like _lread: the count read, short at the end of the file (or at the limit), or 0xFFFFFFFF.
extern "C" WINSTUB_API uint32_t _lread(int32_t file, void* buffer, uint32_t count) {
  count = Limited(count, readLimit);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(file, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kFileError;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

// Like _lwrite: the count written (short when the disk is full, or at the limit), or 0xFFFFFFFF.
extern "C" WINSTUB_API uint32_t _lwrite(int32_t file, const void* buffer, uint32_t count) {
  count = Limited(count, writeLimit);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(file, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? kFileError : done;
    done += static_cast<uint32_t>(n);
  }
  return done;
}
