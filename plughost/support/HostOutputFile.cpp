// Output files written by the host: created as a temporary file, written, rewound to the rows,
// finished, and put in place or removed.
#define _FILE_OFFSET_BITS 64
#include "HostOutputFile.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace plughost {

namespace {

// Answers false so a caller can return it directly. `what` is worded to sit between "cannot" and
// the path, and errno also goes into the replacement record.
bool Fail(OutputFile* out, const char* what) {
  out->replacement.savedErrno = errno;
  out->error = std::string("cannot ") + what + " " + out->path + ": " + SystemErrorWords(errno);
  return false;
}

}  // namespace

// The caller sets the path first. Nothing marks the file finished until CloseOutput succeeds, so
// CommitOutput refuses before then.
bool CreateOutput(OutputFile* out) {
  out->finished = false;
  if (!BeginReplacement(out->path, &out->replacement, &out->error)) return false;
  out->file = TakeReplacementStream(&out->replacement, &out->error);
  if (out->file == nullptr) {
    // The replacement has already begun, so it is given up here rather than left half set up.
    AbandonReplacement(&out->replacement);
    return false;
  }
  out->dataStart = 0;
  return true;
}

bool WriteOutput(OutputFile* out, const void* bytes, size_t count) {
  if (out->file == nullptr) return false;
  if (count != 0 && std::fwrite(bytes, 1, count, out->file) != count) return Fail(out, "write");
  return true;
}

// Needs an open stream. After a 60-byte header is written, dataStart becomes 60.
bool MarkDataStart(OutputFile* out) {
  const off_t at = ftello(out->file);
  if (at < 0) return Fail(out, "find the position in");
  out->dataStart = at;
  return true;
}

// Nothing is truncated: rows written again must cover at least the bytes written before, or old
// ones remain after them.
bool RewindToData(OutputFile* out) {
  if (out->file == nullptr) return false;
  if (fseeko(out->file, static_cast<off_t>(out->dataStart), SEEK_SET) != 0) return Fail(out, "rewind");
  return true;
}

bool CloseOutput(OutputFile* out) {
  if (out->file == nullptr) return false;
  FILE* file = out->file;
  // Cleared before finishing, whatever the result, so that RemoveOutput cannot close the same
  // stream twice.
  out->file = nullptr;
  if (!FinishReplacementStream(&out->replacement, file, &out->error)) return false;
  out->finished = true;
  return true;
}

bool CommitOutput(OutputFile* out) {
  if (!out->finished) return false;
  if (!CommitReplacement(&out->replacement, &out->error)) return false;
  // A second commit is then refused.
  out->finished = false;
  return true;
}

void RemoveOutput(OutputFile* out) {
  if (out->file != nullptr) std::fclose(out->file);
  out->file = nullptr;
  out->finished = false;
  AbandonReplacement(&out->replacement);
}

}  // namespace plughost
