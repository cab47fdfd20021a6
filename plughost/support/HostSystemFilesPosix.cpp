// The host's files on POSIX systems: descriptors, which the file reference names directly.
#if !defined(_WIN32)

// Large-file offsets, so that a file past 2 GiB is measured and refused rather than failing fstat.
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostFiles.h"
#include "HostSystemFiles.h"

namespace plughost {

namespace {

// A file reference is the low 16 bits of the record's fileHandle: an unsigned descriptor number.
int Descriptor(int16_t file) { return static_cast<uint16_t>(file); }

// Both open functions pass their descriptor through here, so a file handed out always has a number
// that Descriptor can recover from 16 bits.
int32_t Opened(int fd, const char* verb, const std::string& path, std::string* error) {
  if (fd < 0) {
    *error = std::string("cannot ") + verb + " " + path + ": " + std::strerror(errno);
    return kNoFile;
  }
  // 65535 still fits because Descriptor reads the reference as unsigned; 65536 would come back as
  // 0, a different descriptor.
  if (fd > 0xFFFF) {
    *error = "the descriptor " + std::to_string(fd) + " of " + path + " does not fit a 16-bit file reference";
    // The caller receives only kNoFile, so nobody else could close this descriptor.
    close(fd);
    return kNoFile;
  }
  return fd;
}

}  // namespace

int32_t OpenFileForReading(const std::string& path, std::string* error) {
  return Opened(open(path.c_str(), O_RDONLY | O_CLOEXEC), "open", path, error);
}

int64_t OpenFileSize(int32_t file) {
  struct stat st;
  if (fstat(file, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CloseFile(int32_t file, std::string* error) {
  if (close(file) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

int16_t ReferenceLength(int16_t file, int64_t* length) {
  struct stat st;
  if (fstat(Descriptor(file), &st) != 0) return kBadFileRef;
  *length = static_cast<int64_t>(st.st_size);
  return 0;
}

int16_t ReferencePosition(int16_t file, int64_t* position) {
  // Moving by 0 from the current place changes nothing and answers the offset.
  const off_t at = lseek(Descriptor(file), 0, SEEK_CUR);
  if (at < 0) return errno == EBADF ? kBadFileRef : kIoError;
  *position = static_cast<int64_t>(at);
  return 0;
}

int16_t ReferenceSeek(int16_t file, int64_t position) {
  return lseek(Descriptor(file), static_cast<off_t>(position), SEEK_SET) < 0 ? kIoError : 0;
}

int16_t ReferenceRead(int16_t file, void* buffer, int32_t count, int32_t* done) {
  const int fd = Descriptor(file);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  *done = 0;
  // One read may bring less than asked: of 100 bytes, a first read of 60 leaves 40 to fetch at out
  // + 60.
  while (*done < count) {
    const ssize_t n = read(fd, out + *done, static_cast<size_t>(count - *done));
    // A signal arrived before any byte was read, so the same request is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? kBadFileRef : kIoError;
    // The end of the file still answers 0, so a caller detects a short read by comparing *done
    // with count.
    if (n == 0) break;
    *done += static_cast<int32_t>(n);
  }
  return 0;
}

}  // namespace plughost

#endif
