// How plughost writes an output without ever harming what is there: the new contents go into a
// temporary file that plughost creates for itself, and take the target's place only when the whole
// operation has succeeded. Until then the target is not opened, truncated or removed.
//
// - A regular file, new or existing: the temporary file lies in the target's own folder, is made
//   exclusively (a new file's permissions from the umask, an existing one's copied), flushed to disk
//   and renamed over the target. A symbolic link is followed: the file it names is replaced and the
//   link stays; plughost follows links itself, and a link that another user may have planted in a
//   shared sticky folder is refused (HostReplacementPosix.cpp). The folder is held open while the
//   file is written, and the temporary file is made, renamed and removed within it.
// - A name that denotes one of the process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N) is that descriptor, as "-" is standard output: written through it, at its
//   offset, never replaced, whatever file it is open on.
// - "-" (standard output) and targets that are not regular files (a FIFO, /dev/null), begun with
//   BeginOutput: written directly as the bytes come, never staged; a failure after bytes went out
//   leaves a short stream, which the caller reports as incomplete. Begun with BeginReplacement (a
//   save, whose plug-in may seek in its file): the temporary file lies in the system's temporary
//   folder and is copied to the target in one pass after success. Either way the target itself is
//   never created, truncated, renamed over or removed.
// - An existing regular file the user may not write is refused as a shell's `>` refuses it, though
//   the folder would let the rename through; root may replace anything, as with `>`.
//
// After a failure or a cancel only the temporary file is removed.
//
// The policy lives in HostReplacement.cpp, on both systems; HostReplacementPosix.cpp and
// HostReplacementWin32.cpp hold the system calls it rests on (HostReplacementSystem.h).
//
// Every temporary file is held locked by its writer (an exclusive flock; a share mode on Windows)
// for as long as its name exists. A writer that ended without cleaning up (SIGKILL, a crash) lets go
// of the lock with its last descriptor, so a later plughost that makes a temporary file for the same
// target removes those of its own naming that nobody holds any more, and says so.
//
// What reaches the disk before plughost ends: an existing file is replaced only by contents that
// were flushed to the disk first, and its folder is flushed after the rename, so that a crash leaves
// the old file or the new one, never a broken one. A new file is written as `cp` writes one, without
// flushing: a crash of the system soon after may lose it (or leave it empty), but there was nothing
// there to lose, and a batch of new files does not pay a flush per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "HostExport.h"
#include "HostReplacementState.h"

namespace plughost {

// Creates the temporary file for `target`; false, with the reason naming the target, when the
// target is a folder or its folder cannot take a new file.
PLUGHOST_API bool BeginReplacement(const std::string& target, Replacement* r, std::string* error);
// As BeginReplacement, but a target that is not a regular file is opened for writing now and
// written directly (`direct`): `file` is then that target, and nothing is staged. A FIFO waits a
// bounded time for its reader (kFifoReaderWaitMs) and is refused when none comes.
PLUGHOST_API bool BeginOutput(const std::string& target, Replacement* r, std::string* error);
// How long a FIFO output waits for a reader to open it, in milliseconds: long enough for a reader
// started beside plughost, short enough that plughost never hangs on a FIFO nobody reads.
constexpr int kFifoReaderWaitMs = 10000;
// For a command that failed before it opened `target`: a FIFO's waiting reader is given its end of
// file (opened without blocking and closed at once); any other target is left alone.
PLUGHOST_API void ReleaseWaitingReader(const std::string& target);
// The same at the program's exit, whatever path it ends by, for a command with many ways to fail
// before its output begins. A reader that already had the output sees one more end of file.
PLUGHOST_API void ReleaseWaitingReaderAtExit(const std::string& target);
// Flushes the temporary file to the disk and closes it (a no-op once closed).
PLUGHOST_API bool FinishReplacementFile(Replacement* r, std::string* error);
// Closes the file plughost took over with `TakeReplacementStream`, after flushing it to the disk.
PLUGHOST_API bool FinishReplacementStream(Replacement* r, FILE* stream, std::string* error);
// The temporary file as a stdio stream for writing; the stream then owns the file.
PLUGHOST_API FILE* TakeReplacementStream(Replacement* r, std::string* error);
// Puts the finished file in the target's place: a rename, or the copy to a non-regular target.
PLUGHOST_API bool CommitReplacement(Replacement* r, std::string* error);
// Closes and removes the temporary file, and nothing else.
PLUGHOST_API void AbandonReplacement(Replacement* r);
// From now on the folder of a replaced file is not flushed after each rename, but remembered and
// flushed once by SyncDeferredFolders: a batch worker replaces many files in one folder.
PLUGHOST_API void DeferFolderSyncs();
PLUGHOST_API void SyncDeferredFolders();

// The process's own descriptor that an output name denotes ("-" and /dev/stdout: 1; /dev/stderr,
// /dev/fd/N, /proc/self/fd/N and links to them), or -1 for any other name.
PLUGHOST_API int OwnDescriptorOf(const std::string& name);
// True when two output names write to one target: the same existing file, FIFO or pipe (device and
// file number, through links and other names), the same descriptor's file, or the same new name in
// the same folder however the folder is spelt. Character devices (a terminal, /dev/null), which
// lose nothing of one writer to another, are the same target only under the same name.
PLUGHOST_API bool SameTarget(const std::string& a, const std::string& b);

// True when both names are the same existing file (same device and file number, through links
// and other names too); "-" stands for what standard input or output is.
PLUGHOST_API bool SameFile(const std::string& a, bool aIsInput, const std::string& b, bool bIsInput);

// A new temporary file of plughost's own in the system's temporary folder, made exclusively, locked
// and registered for removal, as a stdio stream for writing; null, with the reason in words, when none
// can be made. `stem` names what it holds.
PLUGHOST_API FILE* CreateTemporaryStream(const std::string& stem, std::string* tempPath, std::string* error);
PLUGHOST_API void RemoveTemporary(const std::string& path);

// Removes every temporary file still registered, with async-signal-safe calls only: for a signal
// that ends plughost before it could clean up in order.
PLUGHOST_API void RemoveTemporariesNow();

// Called with each temporary file's path as soon as the file exists (null: no one is told). A batch
// worker tells its batch, which removes the file should the worker die before it could.
PLUGHOST_API void WatchTemporaries(void (*created)(const char* path));

// A temporary file written by position (an interlaced picture's pieces, each at its place): the
// disk space of its first `size` bytes is reserved at once, so that no write into them can find the
// disk full later, and the writes and reads go to a position without moving the stream's. Bytes
// never written read as zeros. False, with the system's error number in errno, on failure.
PLUGHOST_API bool ReserveFileSpace(FILE* stream, int64_t size);
PLUGHOST_API bool WriteFileAt(FILE* stream, int64_t at, const void* bytes, size_t count);
PLUGHOST_API bool ReadFileAt(FILE* stream, int64_t at, void* bytes, size_t count);

// Plain words for a system error number as the messages give them ("no space left on the device").
PLUGHOST_API std::string SystemErrorWords(int error);

}  // namespace plughost
