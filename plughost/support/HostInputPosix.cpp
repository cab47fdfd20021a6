// Stream inputs on POSIX systems: a FIFO opened without waiting for its writer, and reads that
// wait in poll(2) slices, so that neither a silent writer nor a missing one holds plughost past a
// signal.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "HostConsole.h"
#include "HostInput.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

// The longest a wait lasts before it looks at the signal flag again. The handler also cuts a
// wait short (EINTR); the slice covers a signal that came just before the wait began.
const int kWaitSliceMs = 50;

// The descriptor that /dev/stdin, /dev/fd/N or /proc/self/fd/N names, or -1 for any other name.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string lead = folder;
    if (path.compare(0, lead.size(), lead) != 0 || path.size() == lead.size() || path.size() > lead.size() + 9)
      continue;
    int n = 0;
    for (size_t i = lead.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      n = n * 10 + (path[i] - '0');
    }
    return n;
  }
  return -1;
}

// A file of the kernel's (/proc, /sys and their kind) says it holds 0 bytes and is made as it is
// read: it is read as a stream, to its end, rather than taken as empty.
bool GeneratedFile(const std::string& path, const struct stat& st) {
  if (st.st_size != 0) return false;
#if defined(__linux__)
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x62656570:  // configfs
    case 0x63677270:  // cgroup2
    case 0x27e0eb:    // cgroup
    case 0xde5e81e4:  // efivarfs
      return true;
    default:
      return false;
  }
#else
  (void)path;
  return false;
#endif
}

}  // namespace

bool OpenInput(const std::string& given, InputSource* source, std::string* error) {
  *source = InputSource{};
  source->given = given;
  source->name = given == "-" ? "standard input" : given;
  if (given == "-") {
    source->stream = true;
    source->fd = STDIN_FILENO;
    return true;
  }
  struct stat st;
  // A name that cannot be looked at is left to the open by name, which says why.
  if (stat(given.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  if (S_ISREG(st.st_mode) && !GeneratedFile(given, st)) return true;
  // A FIFO opened for reading without O_NONBLOCK waits for a writer inside open(2); this one
  // returns at once, and the wait for the writer's bytes is the reads' poll, which a signal ends.
  int fd = open(given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int failure = errno;
  // A socket cannot be opened by its name, not even through /dev/fd; the descriptor that the name
  // stands for is plughost's own already, and is read through a copy of it.
  const int named = fd < 0 && failure == ENXIO ? NamedDescriptor(given) : -1;
  if (named >= 0) {
    fd = fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      source->stream = true;
      source->fd = fd;
      return true;
    }
    failure = errno;
  }
  if (fd < 0) {
    *error = "cannot open " + given + ": " + SystemErrorWords(failure);
    return false;
  }
  // Blocking again for the reads (the poll before each one does the waiting); the flags belong to
  // this open alone, not to whoever else has the FIFO or device open.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  source->stream = true;
  source->fd = fd;
  return true;
}

StreamStatus ReadStream(InputSource* source, void* buffer, size_t count, size_t* got, std::string* error) {
  *got = 0;
  if (source->ended) return StreamStatus::End;
  for (;;) {
    if (CaughtSignal() != 0) return StreamStatus::Interrupted;
    pollfd ready{source->fd, POLLIN, 0};
    const int n = poll(&ready, 1, kWaitSliceMs);
    if (n < 0 && errno != EINTR) {
      *error = "cannot read " + source->name + ": " + SystemErrorWords(errno);
      return StreamStatus::Failed;
    }
    // POLLHUP without POLLIN is the writer gone: the read below gives the end.
    if (n <= 0) continue;
    if (CaughtSignal() != 0) return StreamStatus::Interrupted;
    const ssize_t r = read(source->fd, buffer, count);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r < 0) {
      *error = "cannot read " + source->name + ": " + SystemErrorWords(errno);
      return StreamStatus::Failed;
    }
    if (r == 0) {
      source->ended = true;
      return StreamStatus::End;
    }
    source->consumed += r;
    *got = static_cast<size_t>(r);
    return StreamStatus::Data;
  }
}

void CloseInput(InputSource* source) {
  if (source->fd > STDIN_FILENO) close(source->fd);
  source->fd = -1;
}

}  // namespace plughost

#endif
