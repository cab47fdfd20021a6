// Inputs that are not regular files (standard input, a FIFO, a pipe named by /dev/stdin or by a
// shell's process substitution, a character device): opened once, read only forwards, with a
// bound, and in waits that a caught signal ends at once.
//
// The plug-in seeks in its file, so a PNG that comes as a stream is first read in full into a
// temporary file of plughost's own in the system's temporary folder (TMPDIR), which the host then
// opens as its file; that file is removed when the command ends, by a signal too. It is always a
// file, never a copy in memory: the host's file calls take a descriptor, and a file of up to 2 GiB
// is no burden on a disk where it would be one in memory. A reader that streams the input itself
// (a netpbm picture, whose rows come in order) takes the source's first bytes and reads on from it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

// The most a stream may bring: the host's file positions are 32-bit signed, so no longer file can
// be opened through the plug-in, and reading on would only fill the disk.
constexpr int64_t kStreamInputLimit = 0x7FFFFFFF;

// The bytes of the PNG signature, and whether `first` (a stream's first bytes, perhaps fewer) can
// begin a PNG file: each byte it has is the signature's.
constexpr size_t kSignatureBytes = 8;
PLUGHOST_API bool StartsAsPng(const std::string& first);

struct InputSource {
  std::string given;        // as the command line names it; "-" is standard input
  std::string name;         // as messages name it: "standard input" for "-"
  bool stream = false;      // not a regular file (or a folder): read once, from `fd`
  int fd = -1;              // the stream's descriptor (standard input's own for "-"); -1 when not a stream
  std::string prefix;       // the stream's first bytes, already read from fd: a reader takes them first
  bool ended = false;       // fd has given its end
  int64_t consumed = 0;     // bytes read from fd so far, prefix included
  int64_t limit = kStreamInputLimit;  // a stream longer than this is refused
};

enum class StreamStatus {
  Data,         // bytes were read
  End,          // the stream ended; nothing more comes
  Interrupted,  // a signal was caught (CaughtSignal names it): stop, clean up
  Failed,       // the system refused the read; `error` says why
};

// Looks at `given` and opens it when it is a stream, without waiting for a FIFO's writer: a regular
// file or a folder is left to be opened by its name (source->stream false). False, with the reason,
// when it cannot be looked at or opened.
PLUGHOST_API bool OpenInput(const std::string& given, InputSource* source, std::string* error);
// Reads at most `count` bytes of the stream after what was read before (prefix not included) into
// `buffer`; waits in slices of at most 50 ms, so that a signal caught before or during the wait
// ends it within one slice.
PLUGHOST_API StreamStatus ReadStream(InputSource* source, void* buffer, size_t count, size_t* got,
                                     std::string* error);
// Reads until prefix holds at least `count` bytes or the stream ends (Data or End then).
PLUGHOST_API StreamStatus PeekStream(InputSource* source, size_t count, std::string* error);
// Reads the whole stream, prefix first, into a new temporary file and answers its name; refuses a
// stream longer than source->limit in words, and stops at a signal. The file is gone after a
// failure; RemoveTemporary removes it after success.
PLUGHOST_API bool SpoolStream(InputSource* source, std::string* tempPath, std::string* error);
// The same into `out`, a temporary file the caller made with CreateTemporaryStream as *tempPath
// (before its first read of the stream); `out` is closed either way.
PLUGHOST_API bool SpoolStreamInto(InputSource* source, FILE* out, std::string* tempPath, std::string* error);
// Closes the stream's descriptor (never standard input's own).
PLUGHOST_API void CloseInput(InputSource* source);

}  // namespace plughost
