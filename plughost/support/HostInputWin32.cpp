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

#include "HostConsole.h"
#include "HostInput.h"
#include "HostReplacement.h"

namespace plughost {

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

void CloseInput(InputSource* source) { source->fd = -1; }

}  // namespace plughost

#endif
