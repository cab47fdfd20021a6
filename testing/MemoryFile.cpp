// A memory-backed temporary file: memfd_create gives a real descriptor without touching a disk.
#include "testing/MemoryFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace harness {

namespace {

void WriteAll(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

}  // namespace

MemoryFile::MemoryFile(const uint8_t* bytes, size_t size) {
  fd = memfd_create("pngfuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  WriteAll(fd, bytes, size);
  lseek(fd, 0, SEEK_SET);
}

MemoryFile::MemoryFile(const std::vector<uint8_t>& bytes) : MemoryFile(bytes.data(), bytes.size()) {}

MemoryFile::~MemoryFile() {
  if (fd >= 0) close(fd);
}

std::vector<uint8_t> MemoryFile::Contents() const {
  // fstat, not a seek to the end: the file keeps its position for whoever reads it next.
  struct stat st;
  if (fstat(fd, &st) != 0) std::abort();
  std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace harness
