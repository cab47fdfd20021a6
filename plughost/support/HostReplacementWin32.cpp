// The Windows half of replacing outputs (HostReplacementSystem.h): an exclusive temporary file
// (CREATE_NEW) kept from exclusive opens by a handle of its own, FlushFileBuffers, and MoveFileEx
// with MOVEFILE_REPLACE_EXISTING over the target.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "HostNames.h"
#include "HostReplacement.h"
#include "HostReplacementSystem.h"

namespace plughost {
namespace replacement {

static_assert(kPathRoom == MAX_PATH + 1, "the registry's paths have MAX_PATH characters and their end");

const char kTemporaryLead = '~';
// The longest name a folder entry may have.
const size_t kNameMax = 255;
const char kFileWord[] = "handle";
const int kFolderErrno = 0;

namespace {
SRWLOCK registryLock = SRWLOCK_INIT;
}  // namespace

void LockRegistry() { AcquireSRWLockExclusive(&registryLock); }
void UnlockRegistry() { ReleaseSRWLockExclusive(&registryLock); }
void CloseLock(intptr_t lock) { CloseHandle(reinterpret_cast<HANDLE>(lock)); }
void RemoveNow(int, const char*, const char* path) { DeleteFileA(path); }
void RemoveNamed(const std::string& path) { DeleteFileA(path.c_str()); }

namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\:"); }

}  // namespace

// The folder part with its separator, so that a name can be joined to it: ".\\" for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t at = LastSeparator(path);
  if (at == std::string::npos) return ".\\";
  return path.substr(0, at + 1);
}

std::string BaseNameOf(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) { return folder + name; }

namespace {

std::string Words(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on the device";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return "no such file or folder";
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return "the reader went away (broken pipe)";
    default: break;
  }
  char text[256] = "";
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
  // FormatMessageA returns 0 when it has no text for the code; the message is then empty and the
  // number is reported instead.
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "system error " + std::to_string(code) : message;
}

HANDLE AsHandle(int32_t file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

}  // namespace

// Reads the thread's last error, so callers whose cleanup may change it put the wanted code back
// with SetLastError first. Always returns false, so a caller can return its result directly.
bool Fail(Replacement* r, const std::string& what, std::string* error) {
  const DWORD code = GetLastError();
  // Only a full disk keeps its own errno; a denied access, for example, is worded as such in the
  // message but stored as EIO. SaveDocument copies this value into writeErrno when the commit
  // fails.
  r->savedErrno = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
  *error = what + ": " + Words(code);
  return false;
}

// Removes the temporary files of `stem` in `folder` whose writer is gone. Every writer keeps a
// handle open on its temporary file for as long as the name exists, from before the handle it
// writes with closes until after the rename or the removal, and Windows closes a process's handles
// when it ends, however it ends. An open that shares nothing therefore succeeds only on a file that
// no process holds; it deletes the file as it closes. A file someone holds is never touched.
void RemoveAbandoned(int, const std::string& folder, const std::string& stem) {
  const std::string prefix = TemporaryPrefix(stem);
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    const std::string name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && HasTemporaryDigits(name, prefix.size()))
      names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& name : names) {
    const std::string path = folder + name;
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    CloseHandle(h);
    SayAbandonedRemoved(NameWords(path));
  }
}

unsigned TemporarySeed() { return static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ GetTickCount(); }

Attempt TryCreateTemporary(int, const std::string&, const std::string& path, unsigned, bool, intptr_t* file) {
  // Deletion shared, so that a stop at once can remove the file while it is still being written.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    // Shares everything, so that the writer's own handles, the rename and the removal go on as
    // before; it only keeps a later plughost's exclusive open out.
    const HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    RegisterTemporary(-1, path, path, reinterpret_cast<intptr_t>(lock));
    *file = reinterpret_cast<intptr_t>(h);
    return Attempt::Made;
  }
  if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return Attempt::Failed;
  return Attempt::NameTaken;
}

void NoNameLeft() {}

std::string TemporaryFolder() {
  char dir[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  // With too small a buffer GetTempPathA returns the size it needs, so a result above MAX_PATH
  // means dir was not filled.
  return n > 0 && n <= MAX_PATH ? std::string(dir, n) : ".\\";
}

namespace {

bool CopyHandle(HANDLE from, HANDLE to) {
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    // A pipe whose writer has closed fails here with ERROR_BROKEN_PIPE instead of reading 0 bytes;
    // CopyStandardInput accepts that as the end.
    if (!ReadFile(from, chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD at = 0;
    while (at < got) {
      DWORD put = 0;
      // A write may take only part of the chunk: after 40000 of 65536 bytes the next one starts at
      // 40000 with 25536 left. Zero progress counts as failure, or the loop would never end.
      if (!WriteFile(to, chunk + at, got - at, &put, nullptr) || put == 0) return false;
      at += put;
    }
  }
}

bool IsDevice(const std::string& name) { return _stricmp(name.c_str(), "NUL") == 0 || _stricmp(name.c_str(), "CON") == 0; }

}  // namespace

// The target itself, for a direct output: standard output or a device, never created.
bool OpenDirect(Replacement* r, std::string* error) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (r->target == "-") {
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
      h = INVALID_HANDLE_VALUE;
  } else {
    h = CreateFileA(r->finalPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return Fail(r, "cannot write " + r->target, error);
  r->file = static_cast<int32_t>(reinterpret_cast<intptr_t>(h));
  return true;
}

bool LookAtTarget(const std::string& target, Replacement* r, TargetLook* look, std::string*) {
  if (target == "-" || IsDevice(target)) {
    r->finalPath = target == "-" ? "" : target;
    look->kind = TargetLook::Other;
    return true;
  }
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    look->kind = TargetLook::Folder;
    return true;
  }
  r->finalPath = target;
  r->replacing = attributes != INVALID_FILE_ATTRIBUTES;
  look->kind = r->replacing ? TargetLook::Regular : TargetLook::New;
  return true;
}

// Nothing is checked ahead: standard output and a device are opened when the copy is made.
bool CheckCopyTarget(Replacement*, std::string*) { return true; }

int OpenFolder(const std::string&) { return 0; }
void CloseFolder(int) {}
void HoldFolder(Replacement*, int, const std::string&, const std::string&) {}

// The read-only attribute is what a shell's redirection refuses to write through.
bool WriteProtected(int, const std::string&, const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Nothing is copied: the new file has the security its folder gives a new file.
void CopyOwner(Replacement*, intptr_t) {}

void CloseFile(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

}  // namespace replacement

using namespace replacement;

// Takes errno values, whereas Words takes Windows error codes; the two number ranges must not be
// mixed.
std::string SystemErrorWords(int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device";
    case EFBIG: return "the file would be larger than allowed";
    case EACCES: return "permission denied";
    case ENOENT: return "no such file or folder";
    default: return std::strerror(error);
  }
}

// Windows has no FIFOs in the file system; a named pipe is not a target plughost is given.
void ReleaseWaitingReader(const std::string&) {}
void ReleaseWaitingReaderAtExit(const std::string&) {}

bool FinishReplacementFile(Replacement* r, std::string* error) {
  if (r->file < 0) return true;
  const HANDLE h = AsHandle(r->file);
  r->file = -1;
  const bool flushed = !r->replacing || FlushFileBuffers(h) != 0;
  const DWORD code = GetLastError();
  const bool closed = CloseHandle(h) != 0;
  if (!flushed) SetLastError(code);
  if (!flushed || !closed) return Fail(r, "cannot finish writing " + r->target, error);
  return true;
}

FILE* TakeReplacementStream(Replacement* r, std::string* error) {
  const int fd = _open_osfhandle(static_cast<intptr_t>(r->file), _O_BINARY);
  FILE* stream = fd < 0 ? nullptr : _fdopen(fd, r->direct ? "wb" : "w+b");
  if (stream == nullptr) {
    *error = "cannot write " + r->target + ": " + std::strerror(errno);
    return nullptr;
  }
  r->file = -1;
  return stream;
}

bool FinishReplacementStream(Replacement* r, FILE* stream, std::string* error) {
  bool ok = std::fflush(stream) == 0;
  // A pipe, the console or a device has no disk to flush to.
  if (ok && !r->direct && r->replacing && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) ok = false;
  const DWORD code = GetLastError();
  if (std::fclose(stream) != 0) ok = false;
  if (!ok) {
    SetLastError(code);
    return Fail(r, "cannot finish writing " + r->target, error);
  }
  return true;
}

bool CommitReplacement(Replacement* r, std::string* error) {
  if (r->direct) {
    // Everything went out as it was written; only the handle is left to close.
    if (r->file >= 0) CloseHandle(AsHandle(r->file));
    r->file = -1;
    return true;
  }
  if (!FinishReplacementFile(r, error)) return false;
  if (r->tempPath.empty()) {
    *error = "cannot write " + r->target + ": its new contents are gone";
    return false;
  }
  if (!r->copied) {
    if (!MoveFileExA(r->tempPath.c_str(), r->finalPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return Fail(r, "cannot replace " + r->target, error);
    Unregister(r->tempPath);
    r->tempPath.clear();
    return true;
  }
  const HANDLE from = CreateFileA(r->tempPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return Fail(r, "cannot read back the new contents of " + r->target, error);
  const bool toStdout = r->target == "-";
  const HANDLE to = toStdout ? GetStdHandle(STD_OUTPUT_HANDLE)
                             : CreateFileA(r->finalPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (to == INVALID_HANDLE_VALUE) {
    Fail(r, "cannot write " + r->target, error);
    CloseHandle(from);
    return false;
  }
  std::fflush(stdout);
  const bool ok = CopyHandle(from, to);
  const DWORD code = GetLastError();
  CloseHandle(from);
  if (!toStdout) CloseHandle(to);
  SetLastError(code);
  if (!ok) return Fail(r, "cannot write " + r->target, error);
  AbandonReplacement(r);
  return true;
}

void AbandonReplacement(Replacement* r) {
  if (r->file >= 0) CloseHandle(AsHandle(r->file));
  r->file = -1;
  if (r->direct) return;
  if (!r->tempPath.empty()) {
    DeleteFileA(r->tempPath.c_str());
    Unregister(r->tempPath);
  }
  r->tempPath.clear();
}

bool SameFile(const std::string& a, bool aIsInput, const std::string& b, bool bIsInput) {
  auto look = [](const std::string& name, bool input, BY_HANDLE_FILE_INFORMATION* info) {
    if (name == "-") {
      const HANDLE h = GetStdHandle(input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
      // A pipe or console has no file identity to compare, so it never counts as the same file.
      return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) != 0;
    }
    // Access 0 asks only for the file's information, so another opener's sharing mode does not get
    // in the way.
    const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // A name that cannot be opened, such as an output not yet created, makes the answer false.
  if (!look(a, aIsInput, &ia) || !look(b, bIsInput, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

int OwnDescriptorOf(const std::string& name) { return name == "-" ? 1 : -1; }

bool SameTarget(const std::string& a, const std::string& b) {
  if (a == b || SameFile(a, false, b, false)) return true;
  // A new name: the same full path, its case aside, as the file system has it.
  char fullA[MAX_PATH + 1], fullB[MAX_PATH + 1];
  const DWORD na = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
  const DWORD nb = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
  if (na == 0 || na > MAX_PATH || nb == 0 || nb > MAX_PATH) return false;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, fullA, -1, fullB, -1) == CSTR_EQUAL;
}

FILE* CreateTemporaryStream(const std::string& stem, std::string* tempPath, std::string* error) {
  std::string name;
  const HANDLE h = reinterpret_cast<HANDLE>(CreateTemporary(-1, TemporaryFolder(), stem, 0600, false, &name, tempPath));
  if (h == INVALID_HANDLE_VALUE) {
    *error = "no new file can be made in " + TemporaryFolder() + ": " + Words(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (stream == nullptr) {
    *error = "cannot write a temporary file";
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(h);
    }
    RemoveTemporary(*tempPath);
  }
  return stream;
}

namespace {

HANDLE StreamHandle(FILE* stream) {
  std::fflush(stream);
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

void SetErrnoFrom(DWORD code) {
  errno = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
}

}  // namespace

bool ReserveFileSpace(FILE* stream, int64_t size) {
  // The allocation is the file system's clusters, taken now (under Wine on Linux, fallocate); the
  // end of file then moves over them, reading as zeros.
  const HANDLE h = StreamHandle(stream);
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = size;
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = size;
  LARGE_INTEGER now = {};
  if (!GetFileSizeEx(h, &now)) {
    SetErrnoFrom(GetLastError());
    return false;
  }
  if (now.QuadPart >= size) return true;
  // A file system (or a Wine) that cannot reserve clusters ahead is no refusal: the writes by
  // position still report a full disk as a failure, and nothing is mapped.
  if (!SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
      SetErrnoFrom(code);
      return false;
    }
  }
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    SetErrnoFrom(GetLastError());
    return false;
  }
  return true;
}

bool WriteFileAt(FILE* stream, int64_t at, const void* bytes, size_t count) {
  const HANDLE h = StreamHandle(stream);
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD step = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD put = 0;
    if (!WriteFile(h, p, step, &put, &place) || put == 0) {
      SetErrnoFrom(GetLastError());
      return false;
    }
    p += put;
    at += put;
    count -= put;
  }
  return true;
}

bool ReadFileAt(FILE* stream, int64_t at, void* bytes, size_t count) {
  const HANDLE h = StreamHandle(stream);
  char* p = static_cast<char*>(bytes);
  while (count > 0) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD step = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(h, p, step, &got, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) got = 0;
      else {
        SetErrnoFrom(GetLastError());
        return false;
      }
    }
    if (got == 0) {
      std::memset(p, 0, count);
      return true;
    }
    p += got;
    at += got;
    count -= got;
  }
  return true;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk: no folder to flush.
void DeferFolderSyncs() {}
void SyncDeferredFolders() {}

}  // namespace plughost

#endif
