// The canvas's temporary file on Windows: made in the temporary folder, deleted when its last
// handle closes, and mapped into memory.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "HostCanvasStore.h"

namespace plughost {

bool MapScratchBytes(int64_t count, const std::string& what, CanvasBytes* bytes, std::string* why) {
  char folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "cnv", 0, name) == 0) {
    *why = what + "no temporary file can be made for them (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(name);
    *why = what + "no temporary file can be made for them (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(count >> 32),
                                            static_cast<DWORD>(count & 0xFFFFFFFF), nullptr);
  CloseHandle(file);  // the mapping holds the file until it is unmapped
  if (mapping == nullptr) {
    *why = what + "their temporary file cannot take them (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  void* at = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(count));
  CloseHandle(mapping);
  if (at == nullptr) {
    *why = what + "their temporary file cannot be mapped (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  bytes->data = static_cast<uint8_t*>(at);
  bytes->size = count;
  bytes->mapped = true;
  return true;
}

void UnmapScratchBytes(CanvasBytes* bytes) { UnmapViewOfFile(bytes->data); }

}  // namespace plughost

#endif
