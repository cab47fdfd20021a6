// What HostReplacement.cpp asks of the system, one half for each: HostReplacementPosix.cpp and
// HostReplacementWin32.cpp. The policy (which target is replaced, staged, copied or written
// directly; how a temporary file is named, registered, watched and refused) lives in
// HostReplacement.cpp; these are the calls that make it happen: looking at a name and following its
// links, opening a folder, creating and locking a file, opening a target directly.
//
// A file or a folder is passed as the system has it: a descriptor on POSIX, a handle (as an
// integer) on Windows for a file; Windows names folders by their path only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HostReplacementState.h"

namespace plughost {
namespace replacement {

// The room a registered temporary file's path has, its end included (PATH_MAX; MAX_PATH + 1).
#if defined(_WIN32)
constexpr size_t kPathRoom = 261;
#else
constexpr size_t kPathRoom = 4096;
#endif
// No file or lock: a descriptor's -1, INVALID_HANDLE_VALUE.
constexpr intptr_t kNoFile = -1;

// ---- the temporary files' registry (HostReplacement.cpp) ----
// Registers a temporary file that now exists, by `name` in the folder open as `dir` (POSIX; -1
// and its path on Windows), with `lock` holding its lock until its name is gone, and tells the
// watcher. A file that does not fit the registry is not removed by a signal's clean-up, and its
// lock is let go of at once.
void RegisterTemporary(int dir, const std::string& name, const std::string& path, intptr_t lock);
// Forgets the file once its name is gone (removed or renamed), and lets go of its lock only then.
void Unregister(const std::string& path);
// The start of the temporary names made for `stem`: the lead character, the stem cut to fit a
// folder entry, and the mark; eight lower-case hex digits follow it.
std::string TemporaryPrefix(const std::string& stem);
// True when `name` is one of plughost's temporary names: the lead, a stem, the mark, the digits.
bool HasTemporarySuffix(const std::string& name);
// True when `name` is eight lower-case hex digits long after its first `from` characters.
bool HasTemporaryDigits(const std::string& name, size_t from);
// Says on standard error that `shown` (already in NameWords' form), an abandoned temporary file,
// was removed.
void SayAbandonedRemoved(const std::string& shown);

// ---- the system's half (HostReplacementPosix.cpp, HostReplacementWin32.cpp) ----
// What begins a temporary name ('.' on POSIX, '~' on Windows), and the longest folder entry.
extern const char kTemporaryLead;
extern const size_t kNameMax;
// What a message calls a file the system hands out ("descriptor", "handle"), and the error number
// a target that is a folder records for the messages (Windows records none).
extern const char kFileWord[];
extern const int kFolderErrno;

// The registry's lock, taken around every change to it (never by the signal's clean-up).
void LockRegistry();
void UnlockRegistry();
// Lets go of a registered file's lock.
void CloseLock(intptr_t lock);
// Removes a registered temporary file with async-signal-safe calls only: by `name` in the folder
// open as `dir` on POSIX, by `path` on Windows.
void RemoveNow(int dir, const char* name, const char* path);
// Removes a temporary file by its path.
void RemoveNamed(const std::string& path);

// Records the system's error for `what` in r->savedErrno and in *error; false.
bool Fail(Replacement* r, const std::string& what, std::string* error);

// What a target name is, once the system has looked at it (following its links on POSIX).
struct TargetLook {
  enum Kind {
    New,      // nothing there yet: a new file
    Regular,  // an existing regular file: replaced (r->replacing)
    Other,    // standard output, a descriptor of the process's own, a FIFO, a device
    Folder,   // refused
  } kind = New;
  unsigned mode = 0;  // the new file's permissions: the umask's, or the existing file's
};
// Looks at `target` and fills what r says of it (finalPath, replacing, links, fifo, descriptor);
// false, with the reason, when the name cannot be looked at or names a descriptor that cannot be
// written.
bool LookAtTarget(const std::string& target, Replacement* r, TargetLook* look, std::string* error);
// Opens the target itself for a direct output (r->file).
bool OpenDirect(Replacement* r, std::string* error);
// For a target copied to after success: false, with the reason, when it could not be opened then.
bool CheckCopyTarget(Replacement* r, std::string* error);
// The folder temporary files of streams and copies lie in ($TMPDIR, /tmp; GetTempPath).
std::string TemporaryFolder();
// A path's folder (as the system joins a name to it) and its last part.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
// A name in a folder as FolderOf gives it.
std::string InFolder(const std::string& folder, const std::string& name);
// Opens a folder to make files in (-1 when it cannot be; Windows, which names folders by path,
// answers 0), closes one without changing the system's error, and hands one to r to hold until
// its temporary file is gone (POSIX; Windows closes nothing and holds nothing).
int OpenFolder(const std::string& folder);
void CloseFolder(int dir);
void HoldFolder(Replacement* r, int dir, const std::string& folder, const std::string& name);
// True when the user may not write the existing file `name` of the folder open as `dir` (`path`).
bool WriteProtected(int dir, const std::string& name, const std::string& path);
// Gives a new temporary file the existing target's owner and group, as far as the system lets it.
void CopyOwner(Replacement* r, intptr_t file);
void CloseFile(intptr_t file);

// A seed for the temporary names' digits, different for each process.
unsigned TemporarySeed();
// Removes the abandoned temporary files of `stem` in the folder open as `dir` (named `folder`).
void RemoveAbandoned(int dir, const std::string& folder, const std::string& stem);
// One attempt at making the temporary file `name` (at `path`) in the folder open as `dir`,
// exclusively, locked and registered (by `dir` and `name` when `keepsDir`, else by its path), with
// the permissions `mode` once it is made.
enum class Attempt {
  Made,       // *file is the new file, open for reading and writing
  NameTaken,  // the name is someone else's: another one is tried
  Failed,     // the system's error says why
};
Attempt TryCreateTemporary(int dir, const std::string& name, const std::string& path, unsigned mode, bool keepsDir,
                           intptr_t* file);
// Sets the system's error for a folder where every name tried was taken.
void NoNameLeft();

// A new temporary file for `stem` in the folder open as `dir` (named `folder`), after the
// abandoned ones of the stem are removed: as TryCreateTemporary makes it, under a name no one
// else has; its name in *name, its path in *path. kNoFile, with the system's error, on failure.
intptr_t CreateTemporary(int dir, const std::string& folder, const std::string& stem, unsigned mode, bool keepsDir,
                         std::string* name, std::string* path);

}  // namespace replacement
}  // namespace plughost
