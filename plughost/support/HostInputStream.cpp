// The host's own input stream: a buffered reader over a descriptor or over a stream source, and
// positional reads of regular files.
#define _FILE_OFFSET_BITS 64
#include "HostInputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "HostConsole.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

// Large enough that a read costs little beside the conversion, small enough to stay out of the
// peak memory's way.
const size_t kBufferBytes = 64 * 1024;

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
// stream's error or interrupted flag set). A stream waits in ReadStream's short slices, which a
// caught signal ends; a file's read that a signal broke off is tried again only when the signal
// did not ask plughost to stop.
long ReadOnce(InputStream* s, uint8_t* out, size_t count) {
  if (count > kMostPerRead) count = kMostPerRead;
  if (s->source.stream) {
    size_t got = 0;
    std::string why;
    switch (ReadStream(&s->source, out, count, &got, &why)) {
      case StreamStatus::Data:
        return static_cast<long>(got);
      case StreamStatus::End:
        return 0;
      case StreamStatus::Interrupted:
        s->interrupted = true;
        return -1;
      case StreamStatus::Failed:
        s->error = why;
        return -1;
    }
    return -1;
  }
  for (;;) {
    if (CaughtSignal() != 0) {
      s->interrupted = true;
      return -1;
    }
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
  // Standard input and every other stream are opened once, as the other commands open them.
  if (!OpenInput(path, &stream->source, error)) return false;
  stream->buffer.resize(kBufferBytes);
  if (stream->source.stream) {
    stream->fd = stream->source.fd;
    return true;
  }
  int fd = -1;
  do {
    fd = open(path.c_str(), kOpenFlags);
  } while (fd < 0 && errno == EINTR && CaughtSignal() == 0);
  if (fd < 0) {
    *error = CaughtSignal() != 0 ? "interrupted" : "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  stream->fd = fd;
  stream->ownsFd = true;
  stream->regular = StatRegular(fd, &stream->size);
  if (!stream->regular) stream->size = -1;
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
  if (stream->source.stream) CloseInput(&stream->source);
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

bool KeepRestOfStream(InputStream* s, FILE* out, std::string* tempPath, std::string* error) {
  // What the buffer holds unread was read from the stream already: it goes first.
  s->source.prefix.assign(reinterpret_cast<const char*>(s->buffer.data() + s->pos), s->end - s->pos);
  s->pos = s->end;
  return SpoolStreamInto(&s->source, out, tempPath, error);
}

}  // namespace plughost
