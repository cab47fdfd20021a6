// The host's own input stream: a buffered reader over a descriptor, positional reads of regular
// files, and the end of every wait when a signal asks plughost to stop.
#define _FILE_OFFSET_BITS 64
#include "HostInputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "HostConsole.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

// Large enough that a read costs little beside the conversion, small enough to stay out of the
// peak memory's way.
const size_t kBufferBytes = 64 * 1024;
// How long a wait on a pipe lasts before the host looks for a signal again.
const int kSignalCheckMilliseconds = 50;

#ifdef _WIN32
const int kOpenFlags = _O_RDONLY | _O_BINARY;
// The C library takes at most an int per read.
const size_t kMostPerRead = 1u << 30;
int64_t SeekTo(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET); }
int ReadSome(int fd, void* out, size_t count) { return _read(fd, out, static_cast<unsigned>(count)); }
bool StatRegular(int fd, int64_t* size) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFREG) == 0) return false;
  *size = st.st_size;
  return true;
}
#else
const int kOpenFlags = O_RDONLY;
const size_t kMostPerRead = 1u << 30;
int64_t SeekTo(int fd, int64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET); }
ssize_t ReadSome(int fd, void* out, size_t count) { return read(fd, out, count); }
bool StatRegular(int fd, int64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}
#endif

// One read of at most `count` bytes: the count that came, 0 at the end, -1 on a failure (with the
// stream's error or interrupted flag set). A read that a signal broke off is tried again only
// when the signal did not ask plughost to stop.
long ReadOnce(InputStream* s, uint8_t* out, size_t count) {
  if (count > kMostPerRead) count = kMostPerRead;
  for (;;) {
    if (CaughtSignal() != 0) {
      s->interrupted = true;
      return -1;
    }
#ifndef _WIN32
    // A pipe or a terminal may keep the read waiting for as long as its writer likes; the wait is
    // cut into short ones, so that a signal is acted on within one of them even where the system
    // restarts a read that a signal broke off.
    if (!s->regular) {
      struct pollfd ready = {s->fd, POLLIN, 0};
      const int n = poll(&ready, 1, kSignalCheckMilliseconds);
      if (n == 0 || (n < 0 && errno == EINTR)) continue;
    }
#endif
    const long n = static_cast<long>(ReadSome(s->fd, out, count));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    s->error = SystemErrorWords(errno);
    return -1;
  }
}

}  // namespace

bool OpenInputStream(const std::string& path, InputStream* stream, std::string* error) {
  *stream = InputStream{};
  if (path == "-") {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    stream->fd = 0;
  } else {
    int fd = -1;
    do {
      fd = open(path.c_str(), kOpenFlags);
    } while (fd < 0 && errno == EINTR && CaughtSignal() == 0);
    if (fd < 0) {
      // A FIFO with no writer yet blocks the open; a signal that asks plughost to stop ends it.
      *error = CaughtSignal() != 0 ? "interrupted" : "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    stream->fd = fd;
    stream->ownsFd = true;
  }
  stream->regular = StatRegular(stream->fd, &stream->size);
  if (!stream->regular) stream->size = -1;
  // Standard input redirected from a file may stand anywhere in it: it is read in order from there.
  if (stream->regular && path == "-") {
    stream->regular = false;
    stream->size = -1;
  }
  stream->buffer.resize(kBufferBytes);
  return true;
}

void MemoryInputStream(const std::string& bytes, InputStream* stream) {
  *stream = InputStream{};
  stream->buffer.assign(bytes.begin(), bytes.end());
  stream->end = bytes.size();
  stream->regular = true;
  stream->size = static_cast<int64_t>(bytes.size());
  stream->ended = true;
}

void CloseInputStream(InputStream* stream) {
  if (stream->ownsFd && stream->fd >= 0) close(stream->fd);
  stream->fd = -1;
  stream->ownsFd = false;
  stream->buffer.clear();
  stream->buffer.shrink_to_fit();
  stream->pos = stream->end = 0;
}

bool StreamRefill(InputStream* s) {
  if (s->fd < 0 || s->ended || s->interrupted || !s->error.empty()) return false;
  if (s->pos > 0) {
    std::memmove(s->buffer.data(), s->buffer.data() + s->pos, s->end - s->pos);
    s->bufferOffset += static_cast<int64_t>(s->pos);
    s->end -= s->pos;
    s->pos = 0;
  }
  if (s->end == s->buffer.size()) s->buffer.resize(s->buffer.size() * 2);
  const long n = ReadOnce(s, s->buffer.data() + s->end, s->buffer.size() - s->end);
  if (n <= 0) {
    if (n == 0) s->ended = true;
    return false;
  }
  s->end += static_cast<size_t>(n);
  return true;
}

void StreamRead(InputStream* s, uint8_t* out, size_t count, size_t* got) {
  size_t have = 0;
  // What the buffer holds first, then straight from the descriptor: a row needs no second copy.
  const size_t buffered = s->end - s->pos < count ? s->end - s->pos : count;
  std::memcpy(out, s->buffer.data() + s->pos, buffered);
  s->pos += buffered;
  have = buffered;
  while (have < count && s->fd >= 0 && !s->ended && !s->interrupted && s->error.empty()) {
    const long n = ReadOnce(s, out + have, count - have);
    if (n <= 0) {
      if (n == 0) s->ended = true;
      break;
    }
    have += static_cast<size_t>(n);
    s->bufferOffset += n;
  }
  *got = have;
}

void StreamReadAt(InputStream* s, int64_t offset, uint8_t* out, size_t count, size_t* got) {
  *got = 0;
  if (s->fd < 0) {
    // Bytes in memory hold the whole stream from offset 0.
    if (offset < 0 || offset > static_cast<int64_t>(s->end)) return;
    const size_t left = s->end - static_cast<size_t>(offset);
    const size_t n = left < count ? left : count;
    std::memcpy(out, s->buffer.data() + offset, n);
    *got = n;
    return;
  }
  // The in-order reading is over once positions are asked for: its buffer no longer says where
  // the descriptor stands.
  s->pos = s->end = 0;
  if (SeekTo(s->fd, offset) != offset) {
    s->error = SystemErrorWords(errno);
    return;
  }
  s->bufferOffset = offset;
  s->ended = false;
  size_t have = 0;
  while (have < count) {
    const long n = ReadOnce(s, out + have, count - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  s->bufferOffset = offset + static_cast<int64_t>(have);
  *got = have;
}

#ifndef _WIN32
namespace {

bool WriteAllTo(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR && CaughtSignal() == 0) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool StageRestOfStream(InputStream* s, std::string* tempPath, std::string* error) {
  const int fd = CreateInputTemporary(tempPath, error);
  if (fd < 0) return false;
  int64_t total = 0;
  bool ok = true;
  for (;;) {
    const size_t have = s->end - s->pos;
    total += static_cast<int64_t>(have);
    if (total > kStreamInputMostBytes) {
      *error = "the input is larger than the host takes (" + std::to_string(kStreamInputMostBytes) + " bytes)";
      ok = false;
      break;
    }
    if (have > 0 && !WriteAllTo(fd, s->buffer.data() + s->pos, have)) {
      *error = "cannot keep the input in " + *tempPath + ": " + SystemErrorWords(errno);
      ok = false;
      break;
    }
    s->pos = s->end;
    if (!StreamRefill(s)) break;
  }
  if (ok && s->interrupted) {
    *error = "interrupted";
    ok = false;
  } else if (ok && !s->error.empty()) {
    *error = "cannot read the input: " + s->error;
    ok = false;
  }
  close(fd);
  if (!ok) RemoveTemporary(*tempPath);
  return ok;
}
#endif

}  // namespace plughost
