// The process's own count of read calls and bytes read (the kernel's /proc/self/io), which sees the
// plug-in's direct reads of the file as well as the host's FSRead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace robust {

struct ProcessReads {
  int64_t calls = 0;  // read system calls (syscr)
  int64_t bytes = 0;  // bytes they returned (rchar)
};

inline ProcessReads ReadsSoFar() {
  ProcessReads now;
  FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return now;
  char line[128];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    long long value = 0;
    if (std::sscanf(line, "syscr: %lld", &value) == 1) now.calls = value;
    if (std::sscanf(line, "rchar: %lld", &value) == 1) now.bytes = value;
  }
  std::fclose(f);
  return now;
}

}  // namespace robust
