// The host's files on Windows: file handles, which the record carries as the HFILE that the
// plug-in's _lread and _lwrite take, and which the file reference names by their low 16 bits.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "HostFiles.h"
#include "HostSystemFiles.h"

namespace plughost {

namespace {

// Sign-extends through intptr_t, so kNoFile (-1) becomes INVALID_HANDLE_VALUE, while a value
// Opened let through, at most 0xFFFF, comes back unchanged.
HANDLE ToHandle(int32_t file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }
// Handles are small multiples of 4, so their low 16 bits name them.
HANDLE FromReference(int16_t file) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<uint16_t>(file))); }

std::string SystemMessage(DWORD code) {
  char text[256] = "";
  // No insert arguments are passed, so placeholders in the system's text must stay unexpanded. A
  // failed lookup answers 0, which leaves the message empty and brings in the numbered fallback
  // below.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

// Takes over the handle: it is either passed on as the record's value or closed here, so a caller
// given kNoFile has nothing to close.
int32_t Opened(HANDLE handle, const char* verb, const std::string& path, std::string* error) {
  if (handle == INVALID_HANDLE_VALUE) {
    *error = std::string("cannot ") + verb + " " + path + ": " + SystemMessage(GetLastError());
    return kNoFile;
  }
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // FromReference rebuilds a handle from 16 bits alone: 0x10004 would come back as 4 and name some
  // other object.
  if (value > 0xFFFF) {
    *error = "the handle of " + path + " does not fit a 16-bit file reference";
    CloseHandle(handle);
    return kNoFile;
  }
  // The HFILE that _lopen would have answered for the same file.
  return static_cast<int32_t>(value);
}

// Must directly follow the call that failed, as a later system call can overwrite the thread's
// last error.
int16_t Failure() { return GetLastError() == ERROR_INVALID_HANDLE ? kBadFileRef : kIoError; }

}  // namespace

int32_t OpenFileForReading(const std::string& path, std::string* error) {
  return Opened(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr),
                "open", path, error);
}

int64_t OpenFileSize(int32_t file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(file), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

bool CloseFile(int32_t file, std::string* error) {
  if (CloseHandle(ToHandle(file))) return true;
  *error = SystemMessage(GetLastError());
  return false;
}

int16_t ReferenceLength(int16_t file, int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(FromReference(file), &size)) return Failure();
  *length = static_cast<int64_t>(size.QuadPart);
  return 0;
}

int16_t ReferencePosition(int16_t file, int64_t* position) {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  // Moving by 0 from the current position changes nothing and reports where the file stands.
  if (!SetFilePointerEx(FromReference(file), zero, &at, FILE_CURRENT)) return Failure();
  *position = static_cast<int64_t>(at.QuadPart);
  return 0;
}

int16_t ReferenceSeek(int16_t file, int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  // Unlike its neighbours this does not go through Failure, so a bad handle also answers kIoError.
  return SetFilePointerEx(FromReference(file), to, nullptr, FILE_BEGIN) ? 0 : kIoError;
}

int16_t ReferenceRead(int16_t file, void* buffer, int32_t count, int32_t* done) {
  const HANDLE handle = FromReference(file);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  *done = 0;
  // One read may bring less than was asked: with count 100 and 60 bytes in, the next asks for 40
  // at offset 60. After a failure, *done still counts what came before it.
  while (*done < count) {
    DWORD n = 0;
    if (!ReadFile(handle, out + *done, static_cast<DWORD>(count - *done), &n, nullptr)) return Failure();
    // A successful read of 0 bytes is the end of the file, answered as 0 with *done below count.
    if (n == 0) break;
    *done += static_cast<int32_t>(n);
  }
  return 0;
}

}  // namespace plughost

#endif
