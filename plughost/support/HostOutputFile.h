// An output file that is written in one pass and can go back to the end of its header. A regular
// file is written into a temporary file of its own (HostReplacement.h): finishing it leaves the
// target as it was, committing puts it in the target's place, and removing it removes only the
// temporary file. Standard output, a pipe, a FIFO or a device is written directly as the bytes
// come; removing it then leaves a short stream, which `Incomplete` tells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HostExport.h"
#include "HostReplacement.h"

namespace plughost {

// How much of a direct output's data is kept to check a rewind against: a reader that goes back
// over rows already sent must send the same bytes again, and only the first of them can be held.
constexpr size_t kDirectReplayBytes = 64 * 1024;
// A direct output is written in steps of this size: a few rows of a wide picture per write.
constexpr size_t kDirectBufferBytes = 128 * 1024;

struct OutputFile {
  std::string path;
  FILE* file = nullptr;
  int64_t dataStart = 0;  // where the rows begin, after any header
  Replacement replacement;
  bool finished = false;  // every byte is in the temporary file, which is on the disk
  bool begun = false;     // CreateOutput was called
  bool delivered = false; // a direct output went out whole: a later failure leaves it complete
  std::string error;
  // A direct output cannot seek: after a rewind the data written again is compared with what went
  // out, from the bytes kept in `sent`, until it has caught up with `dataWritten`.
  int64_t dataWritten = 0;      // data bytes given to a direct output
  int64_t replayAt = -1;        // position in the data during a replay; -1 otherwise
  int64_t bytesOut = 0;         // bytes the target took, its header's included
  std::vector<uint8_t> pending; // a direct output's bytes not yet written, up to kDirectBufferBytes
  std::vector<char> buffer;     // a staged file's stream buffer (the C library would take 4 KiB)
  std::vector<uint8_t> sent;    // the first kDirectReplayBytes data bytes of a direct output
  int64_t placedAt = -1;        // a placed output's pending bytes (in `pending`) start here; -1: none
};

PLUGHOST_API bool CreateOutput(OutputFile* out);
PLUGHOST_API bool WriteOutput(OutputFile* out, const void* bytes, size_t count);
// Marks the current position as the start of the rows.
PLUGHOST_API bool MarkDataStart(OutputFile* out);
PLUGHOST_API bool RewindToData(OutputFile* out);
// The rows by place instead of in order, for a staged file only (not IsDirect): the room for
// `dataBytes` after the header is reserved on the disk now, so that no later write can find the
// disk full; then bytes are written and read at offsets from the start of the rows. Neighbouring
// writes are gathered into writes of up to kDirectBufferBytes.
PLUGHOST_API bool ReserveOutputData(OutputFile* out, int64_t dataBytes);
PLUGHOST_API bool WriteOutputDataAt(OutputFile* out, int64_t offset, const void* bytes, size_t count);
PLUGHOST_API bool ReadOutputDataAt(OutputFile* out, int64_t offset, void* bytes, size_t count);
// Completes the temporary file (a direct output: flushes it); the target is not touched yet.
PLUGHOST_API bool CloseOutput(OutputFile* out);
// Puts the completed file in the target's place.
PLUGHOST_API bool CommitOutput(OutputFile* out);
// Removes what plughost wrote, never the target. A FIFO never opened gets its reader released.
PLUGHOST_API void RemoveOutput(OutputFile* out);
// True for a target written directly (not staged through a temporary file).
PLUGHOST_API bool IsDirect(const OutputFile& out);
// After RemoveOutput: "" when nothing of it went out, else the words for the short stream left.
PLUGHOST_API std::string Incomplete(const OutputFile& out);

}  // namespace plughost
