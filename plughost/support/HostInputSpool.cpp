// Stream inputs on every system, over the platform's ReadStream: the first bytes looked at ahead,
// and the whole stream kept in a temporary file up to its limit.
#define _FILE_OFFSET_BITS 64
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "HostInput.h"
#include "HostReplacement.h"
#include "PngFormat.h"

namespace plughost {

namespace {

// What the limit is in the messages: 2 GiB for the host's own, the bytes for any other.
std::string LimitWords(int64_t limit) {
  if (limit == kStreamInputLimit) return "the 2 GiB (2147483647 bytes) that the host's files can hold";
  return "the " + std::to_string(limit) + " bytes allowed";
}

// Why the temporary file took no more, with the system's words where its C library gives them.
std::string CannotKeep(const InputSource& source) {
#if defined(_WIN32)
  return "cannot keep " + source.name + " in a temporary file";
#else
  return "cannot keep " + source.name + " in a temporary file: " + SystemErrorWords(errno);
#endif
}

}  // namespace

bool StartsAsPng(const std::string& first) {
  const size_t n = first.size() < kSignatureBytes ? first.size() : kSignatureBytes;
  return std::memcmp(first.data(), kFileSignature, n) == 0;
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
  if (source->consumed > source->limit) return fail(tooLong);
  if (!keep(source->prefix.data(), source->prefix.size())) return fail(CannotKeep(*source));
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
    if (!keep(chunk.data(), got)) return fail(CannotKeep(*source));
  }
  if (std::fflush(out) != 0) return fail(CannotKeep(*source));
  if (std::fclose(out) != 0) {
    *error = CannotKeep(*source);
    RemoveTemporary(*tempPath);
    tempPath->clear();
    return false;
  }
  return true;
}

}  // namespace plughost
