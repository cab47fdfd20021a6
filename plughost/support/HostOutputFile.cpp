// Output files written by the host: created as a temporary file (or opened directly when the
// target is not a regular file), written, rewound to the rows, finished, and put in place or removed.
#define _FILE_OFFSET_BITS 64
#include "HostOutputFile.h"

#include <sys/types.h>

#include <algorithm>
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

// A direct output's data after a rewind: checked against what went out, never sent twice.
bool Replay(OutputFile* out, const uint8_t* bytes, size_t count, size_t* used) {
  const int64_t left = out->dataWritten - out->replayAt;
  const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
  if (out->replayAt + static_cast<int64_t>(n) > static_cast<int64_t>(out->sent.size())) {
    out->error = "cannot write " + out->path + ": the rows were sent again from the top after " +
                 std::to_string(out->dataWritten) + " bytes had gone out, more than can be checked";
    return false;
  }
  if (std::memcmp(out->sent.data() + out->replayAt, bytes, n) != 0) {
    out->error = "cannot write " + out->path + ": rows that had already gone out came again with other contents";
    return false;
  }
  out->replayAt += static_cast<int64_t>(n);
  if (out->replayAt == out->dataWritten) out->replayAt = -1;
  *used = n;
  return true;
}

// Writes a direct output's pending bytes; the stream is unbuffered, so what it answers is what the
// target took.
bool FlushPending(OutputFile* out) {
  if (out->pending.empty()) return true;
  const size_t put = std::fwrite(out->pending.data(), 1, out->pending.size(), out->file);
  out->bytesOut += static_cast<int64_t>(put);
  const bool ok = put == out->pending.size();
  out->pending.clear();
  if (!ok) return Fail(out, "write");
  return true;
}

// Writes a placed output's gathered bytes at their place.
bool FlushPlaced(OutputFile* out) {
  if (out->placedAt < 0 || out->pending.empty()) {
    out->placedAt = -1;
    return true;
  }
  const bool ok = WriteFileAt(out->file, out->dataStart + out->placedAt, out->pending.data(), out->pending.size());
  out->pending.clear();
  out->placedAt = -1;
  if (!ok) return Fail(out, "write");
  return true;
}

}  // namespace

bool ReserveOutputData(OutputFile* out, int64_t dataBytes) {
  if (out->file == nullptr || out->replacement.direct) return false;
  if (std::fflush(out->file) != 0) return Fail(out, "write");
  if (!ReserveFileSpace(out->file, out->dataStart + dataBytes)) {
    out->replacement.savedErrno = errno;
    out->error = "cannot write " + out->path + ": there is no room for its " +
                 std::to_string(out->dataStart + dataBytes) + " bytes: " + SystemErrorWords(errno);
    return false;
  }
  out->pending.reserve(kDirectBufferBytes);
  return true;
}

bool WriteOutputDataAt(OutputFile* out, int64_t offset, const void* bytes, size_t count) {
  if (out->file == nullptr) return false;
  const int64_t end = out->placedAt + static_cast<int64_t>(out->pending.size());
  if (out->placedAt >= 0 && (offset != end || out->pending.size() + count > kDirectBufferBytes) && !FlushPlaced(out))
    return false;
  if (count >= kDirectBufferBytes) {
    if (!WriteFileAt(out->file, out->dataStart + offset, bytes, count)) return Fail(out, "write");
    return true;
  }
  if (out->placedAt < 0) out->placedAt = offset;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out->pending.insert(out->pending.end(), p, p + count);
  return true;
}

bool ReadOutputDataAt(OutputFile* out, int64_t offset, void* bytes, size_t count) {
  if (out->file == nullptr || !FlushPlaced(out)) return false;
  if (!ReadFileAt(out->file, out->dataStart + offset, bytes, count)) return Fail(out, "read back");
  return true;
}

bool CreateOutput(OutputFile* out) {
  out->finished = false;
  out->begun = true;
  out->delivered = false;
  out->dataWritten = 0;
  out->replayAt = -1;
  out->bytesOut = 0;
  out->sent.clear();
  out->placedAt = -1;
  out->pending.clear();
  if (!BeginOutput(out->path, &out->replacement, &out->error)) return false;
  out->file = TakeReplacementStream(&out->replacement, &out->error);
  if (out->file == nullptr) {
    AbandonReplacement(&out->replacement);
    return false;
  }
  if (out->replacement.direct) {
    std::setvbuf(out->file, nullptr, _IONBF, 0);
    out->pending.reserve(kDirectBufferBytes);
  } else {
    // Rows of a wide picture go to the file a few at a time, not one write each.
    out->buffer.resize(kDirectBufferBytes);
    std::setvbuf(out->file, out->buffer.data(), _IOFBF, out->buffer.size());
  }
  out->dataStart = 0;
  return true;
}

bool WriteOutput(OutputFile* out, const void* bytes, size_t count) {
  if (out->file == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (!out->replacement.direct) {
    if (std::fwrite(p, 1, count, out->file) != count) return Fail(out, "write");
    return true;
  }
  if (out->replayAt >= 0) {
    size_t used = 0;
    if (!Replay(out, p, count, &used)) return false;
    p += used;
    count -= used;
  }
  if (count == 0) return true;
  // `sent` holds the data from its first byte for as long as it has room: its size is then
  // dataWritten, so a replay finds each byte at its own position.
  if (out->sent.size() < kDirectReplayBytes) {
    const size_t keep = std::min(count, kDirectReplayBytes - out->sent.size());
    out->sent.insert(out->sent.end(), p, p + keep);
  }
  out->dataWritten += static_cast<int64_t>(count);
  while (count > 0) {
    const size_t room = kDirectBufferBytes - out->pending.size();
    const size_t n = std::min(room, count);
    out->pending.insert(out->pending.end(), p, p + n);
    p += n;
    count -= n;
    if (out->pending.size() == kDirectBufferBytes && !FlushPending(out)) return false;
  }
  return true;
}

bool MarkDataStart(OutputFile* out) {
  if (out->replacement.direct) {
    // Only what follows is data; the header bytes so far are not kept for a replay.
    out->sent.clear();
    out->dataWritten = 0;
    out->dataStart = out->bytesOut + static_cast<int64_t>(out->pending.size());
    return true;
  }
  const off_t at = ftello(out->file);
  if (at < 0) return Fail(out, "find the position in");
  out->dataStart = at;
  return true;
}

bool RewindToData(OutputFile* out) {
  if (out->file == nullptr) return false;
  if (out->replacement.direct) {
    out->replayAt = out->dataWritten > 0 ? 0 : -1;
    return true;
  }
  if (fseeko(out->file, static_cast<off_t>(out->dataStart), SEEK_SET) != 0) return Fail(out, "rewind");
  return true;
}

bool CloseOutput(OutputFile* out) {
  if (out->file == nullptr) return false;
  if (out->replacement.direct && out->replayAt >= 0) {
    out->error = "cannot write " + out->path + ": fewer rows came again than had already gone out";
    return false;
  }
  if (out->replacement.direct && !FlushPending(out)) return false;
  if (!out->replacement.direct && !FlushPlaced(out)) return false;
  FILE* file = out->file;
  out->file = nullptr;
  if (!FinishReplacementStream(&out->replacement, file, &out->error)) return false;
  out->finished = true;
  out->delivered = out->replacement.direct;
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
  // What a direct output holds back is dropped: nothing goes out once the command has failed or
  // was told to stop.
  out->pending.clear();
  out->placedAt = -1;
  if (out->file != nullptr) std::fclose(out->file);
  out->file = nullptr;
  out->finished = false;
  // A FIFO whose reader waits for the output that never began: it gets its end of file now.
  if (!out->begun && !out->path.empty()) ReleaseWaitingReader(out->path);
  out->begun = true;
  AbandonReplacement(&out->replacement);
}

bool IsDirect(const OutputFile& out) { return out.replacement.direct; }

std::string Incomplete(const OutputFile& out) {
  if (!out.replacement.direct || out.bytesOut == 0 || out.delivered) return "";
  return (out.path == "-" ? std::string("standard output") : out.path) + " is incomplete: " +
         std::to_string(out.bytesOut) + " bytes had gone out when it stopped";
}

}  // namespace plughost
