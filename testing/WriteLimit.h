// A full disk for the length of one save: while a WriteLimit lives, no file of this process grows
// past `bytes` bytes. A write that would fails (EFBIG, the SIGXFSZ signal being ignored), so the
// plug-in's own writes on the save's descriptor fail at exactly that offset, as the host's file
// system would fail them; the file keeps what was written before.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace harness {

struct WriteLimit {
  explicit WriteLimit(int64_t bytes);
  ~WriteLimit();
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

 private:
  rlimit saved;
};

}  // namespace harness
