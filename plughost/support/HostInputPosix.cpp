// Stream inputs on POSIX systems: a FIFO opened without waiting for its writer, and reads that
// wait in poll(2) slices, so that neither a silent writer nor a missing one holds plughost past a
// signal.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "HostConsole.h"
#include "HostInput.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

// The longest a wait lasts before it looks at the signal flag again. The handler also cuts a
// wait short (EINTR); the slice covers a signal that came just before the wait began.
const int kWaitSliceMs = 50;

// What the limit is in the messages: 2 GiB for the host's own, the bytes for any other.
std::string LimitWords(int64_t limit) {
  if (limit == kStreamInputLimit) return "the 2 GiB (2147483647 bytes) that the host's files can hold";
  return "the " + std::to_string(limit) + " bytes allowed";
}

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
  if (stat(given.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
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

StreamStatus PeekStream(InputSource* source, size_t count, std::string* error) {
  char chunk[4096];
  while (source->prefix.size() < count) {
    const size_t want = count - source->prefix.size() < sizeof chunk ? count - source->prefix.size() : sizeof chunk;
    size_t got = 0;
    const StreamStatus status = ReadStream(source, chunk, want, &got, error);
    if (status != StreamStatus::Data) return status;
    source->prefix.append(chunk, got);
  }
  return StreamStatus::Data;
}

bool SpoolStream(InputSource* source, std::string* tempPath, std::string* error) {
  FILE* out = CreateTemporaryStream("input", tempPath, error);
  if (out == nullptr) {
    *error = "cannot keep " + source->name + " in a temporary file: " + *error;
    return false;
  }
  return SpoolStreamInto(source, out, tempPath, error);
}

bool SpoolStreamInto(InputSource* source, FILE* out, std::string* tempPath, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    std::fclose(out);
    RemoveTemporary(*tempPath);
    tempPath->clear();
    return false;
  };
  auto keep = [&](const char* bytes, size_t n) { return n == 0 || std::fwrite(bytes, 1, n, out) == n; };
  const std::string tooLong = source->name + " is longer than " + LimitWords(source->limit) + "; it was not read further";
  const std::string cannotKeep = "cannot keep " + source->name + " in a temporary file: ";
  if (source->consumed > source->limit) return fail(tooLong);
  if (!keep(source->prefix.data(), source->prefix.size())) return fail(cannotKeep + SystemErrorWords(errno));
  std::vector<char> chunk(65536);
  for (;;) {
    size_t got = 0;
    // Never more than one byte past the limit, so that a longer stream is known as such at once.
    const int64_t room = source->limit - source->consumed + 1;
    const size_t want = room < static_cast<int64_t>(chunk.size()) ? static_cast<size_t>(room) : chunk.size();
    const StreamStatus status = ReadStream(source, chunk.data(), want, &got, error);
    if (status == StreamStatus::End) break;
    if (status == StreamStatus::Interrupted)
      return fail(source->name + ": interrupted while it was read; no output was written");
    if (status == StreamStatus::Failed) return fail(*error);
    if (source->consumed > source->limit) return fail(tooLong);
    if (!keep(chunk.data(), got)) return fail(cannotKeep + SystemErrorWords(errno));
  }
  if (std::fflush(out) != 0) return fail(cannotKeep + SystemErrorWords(errno));
  if (std::fclose(out) != 0) {
    *error = cannotKeep + SystemErrorWords(errno);
    RemoveTemporary(*tempPath);
    tempPath->clear();
    return false;
  }
  return true;
}

void CloseInput(InputSource* source) {
  if (source->fd > STDIN_FILENO) close(source->fd);
  source->fd = -1;
}

}  // namespace plughost

#endif
