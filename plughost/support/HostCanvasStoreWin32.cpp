// The canvas's temporary file on Windows: made in the temporary folder, deleted when its last
// handle closes, and mapped into memory.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "HostCanvasStore.h"

namespace plughost {

namespace {

// Writes `count` zero bytes from the start of the file; ERROR_SUCCESS or the system's error.
DWORD WriteZeros(HANDLE file, int64_t count) {
  const DWORD step = 1u << 20;
  std::vector<char> zeros(step, 0);
  for (int64_t done = 0; done < count;) {
    const DWORD n = count - done < step ? static_cast<DWORD>(count - done) : step;
    DWORD put = 0;
    if (!WriteFile(file, zeros.data(), n, &put, nullptr)) return GetLastError();
    if (put == 0) return ERROR_DISK_FULL;
    done += put;
  }
  return ERROR_SUCCESS;
}

}  // namespace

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
  // The clusters are taken now: a file that only grew sparse would take them as the pages are first
  // written, and a full disk would then end the read with an in-page error instead of a refusal in
  // words. Where the system cannot reserve them ahead (Wine answers that it does not implement
  // it), they are taken by writing zeros over the whole file once.
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = count;
  DWORD code = ERROR_SUCCESS;
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    code = GetLastError();
    if (code != ERROR_DISK_FULL && code != ERROR_HANDLE_DISK_FULL) code = WriteZeros(file, count);
  }
  if (code != ERROR_SUCCESS) {
    CloseHandle(file);
    *why = what + "their temporary file cannot take them (" +
           (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? std::string("no space left on the device")
                                                                      : "error " + std::to_string(code)) + ")";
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
