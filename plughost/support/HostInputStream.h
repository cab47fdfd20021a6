// A picture's input as the host reads it itself: in order through a buffer (a stream as HostInput.h
// reads one, or any file), or by position when it is a regular file, with 64-bit offsets on every
// build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HostExport.h"
#include "HostInput.h"

namespace plughost {

struct InputStream {
  InputSource source;      // a stream (standard input, a pipe, a FIFO): read through ReadStream
  int fd = -1;             // the system's descriptor; -1 for bytes held in memory
  bool ownsFd = false;     // a file opened by its name, closed with the stream
  bool regular = false;    // a regular file: it can be read by position, and its size is known
  int64_t size = -1;       // the file's size (or the bytes' count); -1 when not known
  std::vector<uint8_t> buffer;
  size_t pos = 0, end = 0;    // the unread bytes are buffer[pos, end)
  int64_t bufferOffset = 0;   // the stream offset of buffer[0]
  bool ended = false;         // the end of the input was seen
  bool interrupted = false;   // a read stopped because a signal asked plughost to stop
  std::string error;          // why the last read failed
};

// Opens `path` ("-" is standard input) for reading; false, with the reason, when it cannot.
PLUGHOST_API bool OpenInputStream(const std::string& path, InputStream* stream, std::string* error);
// A stream over bytes in memory, as a regular file of that size.
PLUGHOST_API void MemoryInputStream(const std::string& bytes, InputStream* stream);
PLUGHOST_API void CloseInputStream(InputStream* stream);

// The offset of the next byte the stream hands out in order.
inline int64_t StreamOffset(const InputStream& s) { return s.bufferOffset + static_cast<int64_t>(s.pos); }
// Reads more into the buffer (keeping what is unread); false at the end or on a failure.
PLUGHOST_API bool StreamRefill(InputStream* stream);
// The next `count` bytes in order: *got of them came; fewer at the end or on a failure (then
// stream->error or stream->interrupted says which).
PLUGHOST_API void StreamRead(InputStream* stream, uint8_t* out, size_t count, size_t* got);
// `count` bytes at `offset` of a regular file, whatever was read before; as StreamRead otherwise.
PLUGHOST_API void StreamReadAt(InputStream* stream, int64_t offset, uint8_t* out, size_t count, size_t* got);

// Keeps the rest of a stream (what the buffer holds unread, then everything up to its end) in
// `out`, a temporary file made with CreateTemporaryStream as *tempPath, as SpoolStream keeps one:
// bounded by the source's limit, ended by a signal. `out` is closed either way; on failure the file
// is gone and *error says why.
PLUGHOST_API bool KeepRestOfStream(InputStream* stream, FILE* out, std::string* tempPath, std::string* error);

}  // namespace plughost
