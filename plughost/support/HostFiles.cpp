// The host's file functions on the document's open descriptor: length, position, seek and read.
//
// A file reference is the low 16 bits of the record's fileHandle, so it is taken back as an
// unsigned 16-bit descriptor number.
// Large-file offsets, so that a file past 2 GiB is measured and refused rather than failing fstat.
#define _FILE_OFFSET_BITS 64
#include "HostFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "HostFaults.h"
#include "PluginLibrary.h"

using namespace plughost;

namespace {

int Descriptor(int16_t file) { return static_cast<uint16_t>(file); }

// The file's length, or -1 when the reference names no open file.
int64_t Length(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

extern "C" PLUGIN_API int16_t HOSTCALL GetEOF(int16_t file, int32_t* length) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  if (length == nullptr) return kBadParameter;
  const int64_t size = Length(Descriptor(file));
  if (size < 0) return kBadFileRef;
  // The host counts file positions in 32 signed bits.
  if (size > INT32_MAX) return kBadPosition;
  *length = static_cast<int32_t>(size);
  return 0;
}

extern "C" PLUGIN_API int16_t HOSTCALL GetFPos(int16_t file, int32_t* position) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  if (position == nullptr) return kBadParameter;
  const off_t at = lseek(Descriptor(file), 0, SEEK_CUR);
  if (at < 0) return errno == EBADF ? kBadFileRef : kIoError;
  if (static_cast<int64_t>(at) > INT32_MAX) return kBadPosition;
  *position = static_cast<int32_t>(at);
  return 0;
}

extern "C" PLUGIN_API int16_t HOSTCALL SetFPos(int16_t file, int16_t mode, int32_t offset) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  const int fd = Descriptor(file);
  const int64_t size = Length(fd);
  if (size < 0) return kBadFileRef;
  int64_t base = 0;
  if (mode == 1) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return kIoError;
    base = at;
  } else if (mode != 0) {
    return kBadParameter;
  }
  const int64_t target = base + offset;
  // Refused positions leave the file where it was.
  if (target < 0 || target > size) return kBadPosition;
  if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return kIoError;
  return 0;
}

extern "C" PLUGIN_API int16_t HOSTCALL FSRead(int16_t file, int32_t* count, void* buffer) {
  if (count == nullptr) return kBadParameter;
  if (FaultNow(FaultKind::Read)) {
    *count = 0;
    return kIoError;
  }
  if (*count < 0 || (buffer == nullptr && *count > 0)) {
    *count = 0;
    return kBadParameter;
  }
  const int fd = Descriptor(file);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int32_t wanted = *count;
  int32_t done = 0;
  while (done < wanted) {
    const ssize_t n = read(fd, out + done, static_cast<size_t>(wanted - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *count = done;
      return errno == EBADF ? kBadFileRef : kIoError;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  *count = done;
  return done < wanted ? kFileEnded : 0;
}
