// Stream inputs on Windows: standard input only ("-"), read with ReadFile in binary, the signal flag
// looked at before every read. A name is always opened by the host as a file.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "HostConsole.h"
#include "HostInput.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

std::string LimitWords(int64_t limit) {
  if (limit == kStreamInputLimit) return "the 2 GiB (2147483647 bytes) that the host's files can hold";
  return "the " + std::to_string(limit) + " bytes allowed";
}

}  // namespace

bool OpenInput(const std::string& given, InputSource* source, std::string*) {
  *source = InputSource{};
  source->given = given;
  source->name = given == "-" ? "standard input" : given;
  if (given != "-") return true;
  source->stream = true;
  source->fd = 0;
  _setmode(0, _O_BINARY);
  return true;
}

// A blocking ReadFile is not cut short by Ctrl-C here; the console's handler runs on a thread of its
// own, and the flag is seen once the read returns.
StreamStatus ReadStream(InputSource* source, void* buffer, size_t count, size_t* got, std::string* error) {
  *got = 0;
  if (source->ended) return StreamStatus::End;
  if (CaughtSignal() != 0) return StreamStatus::Interrupted;
  const DWORD want = count > 65536 ? 65536 : static_cast<DWORD>(count);
  DWORD n = 0;
  const BOOL read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, want, &n, nullptr);
  // Ctrl-C at a console ends its read too, with nothing or with an error.
  if (CaughtSignal() != 0) return StreamStatus::Interrupted;
  if (!read) {
    // The writer's end of a pipe closed: the stream's end.
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      source->ended = true;
      return StreamStatus::End;
    }
    *error = "cannot read " + source->name + ": system error " + std::to_string(GetLastError());
    return StreamStatus::Failed;
  }
  if (n == 0) {
    source->ended = true;
    return StreamStatus::End;
  }
  source->consumed += n;
  *got = n;
  return StreamStatus::Data;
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
  if (!keep(source->prefix.data(), source->prefix.size()))
    return fail("cannot keep " + source->name + " in a temporary file");
  std::vector<char> chunk(65536);
  for (;;) {
    size_t got = 0;
    const int64_t room = source->limit - source->consumed + 1;
    const size_t want = room < static_cast<int64_t>(chunk.size()) ? static_cast<size_t>(room) : chunk.size();
    const StreamStatus status = ReadStream(source, chunk.data(), want, &got, error);
    if (status == StreamStatus::End) break;
    if (status == StreamStatus::Interrupted)
      return fail(source->name + ": interrupted while it was read; no output was written");
    if (status == StreamStatus::Failed) return fail(*error);
    if (source->consumed > source->limit) return fail(tooLong);
    if (!keep(chunk.data(), got)) return fail("cannot keep " + source->name + " in a temporary file");
  }
  const bool flushed = std::fflush(out) == 0;
  if (std::fclose(out) != 0 || !flushed) {
    *error = "cannot keep " + source->name + " in a temporary file";
    RemoveTemporary(*tempPath);
    tempPath->clear();
    return false;
  }
  return true;
}

void CloseInput(InputSource* source) { source->fd = -1; }

}  // namespace plughost

#endif
