// Replacing outputs on POSIX systems: an exclusive temporary file, fsync, rename(2) over the target.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "HostConsole.h"
#include "HostNames.h"
#include "HostReplacement.h"

namespace plughost {

namespace {

// The temporary files that exist right now, for a signal handler that must remove them without
// taking a lock: a slot is written before it is marked used.
const int kSlots = 64;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
Slot slots[kSlots];
std::mutex slotLock;

void Register(const std::string& path) {
  std::lock_guard<std::mutex> hold(slotLock);
  if (path.size() >= PATH_MAX) return;
  for (Slot& s : slots) {
    if (s.used.load()) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.used.store(true);
    return;
  }
}

void Unregister(const std::string& path) {
  std::lock_guard<std::mutex> hold(slotLock);
  for (Slot& s : slots)
    if (s.used.load() && path == s.path) s.used.store(false);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at, even when that file does not exist yet.
bool FollowLinks(std::string path, std::string* resolved, std::string* error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) {
      *error = "cannot follow the link " + path + ": " + SystemErrorWords(errno);
      return false;
    }
    link[n] = '\0';
    path = link[0] == '/' ? std::string(link) : Folder(path) + "/" + link;
  }
  *error = "cannot follow the link " + path + ": too many levels of links";
  return false;
}

mode_t CurrentUmask() {
  // Read once, before any worker could create a file meanwhile.
  static const mode_t mask = [] {
    const mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

// What a temporary name adds to its stem: "." before, ".plughost-" and eight hex digits after.
const size_t kTemporaryNameExtra = 1 + 10 + 8;
// The longest name a folder entry may have; a target's own name may use all of it.
const size_t kNameMax = NAME_MAX;

// The stem cut so that the temporary name fits a folder entry, on a UTF-8 character's start so
// that the name stays readable.
std::string ShortStem(const std::string& stem) {
  const size_t room = kNameMax - kTemporaryNameExtra;
  if (stem.size() <= room) return stem;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return stem.substr(0, cut);
}

void (*temporaryWatcher)(const char*) = nullptr;

bool deferFolderSyncs = false;
std::set<std::string> deferredFolders;

void SyncFolder(const std::string& folder) {
  if (deferFolderSyncs) {
    deferredFolders.insert(folder);
    return;
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// A new file with a name no one else has, made exclusively in `folder`.
int CreateTemporary(const std::string& folder, const std::string& stem, mode_t mode, std::string* path) {
  static std::atomic<unsigned> counter{0};
  const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
  const std::string shortStem = ShortStem(stem);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x", seed + 7919u * counter.fetch_add(1));
    *path = folder + "/." + shortStem + ".plughost-" + suffix;
    // The stop signals wait while the file is made and registered: a signal that came between
    // the two would end plughost with a temporary file that no clean-up knows of.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int openErrno = errno;
    if (fd >= 0) {
      Register(*path);
      if (temporaryWatcher != nullptr) temporaryWatcher(path->c_str());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = openErrno;
    if (fd >= 0) {
      // The final permissions only once the name is plughost's own.
      fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A reader that stalls holds these loops in write(2) (or a FIFO's writer in read(2)); a signal that
// asks plughost to stop ends the copy there, with EINTR.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR && CaughtSignal() == 0) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyFile(int from, int to) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR && CaughtSignal() == 0) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, chunk, static_cast<size_t>(n))) return false;
  }
}

bool Fail(Replacement* r, const std::string& what, std::string* error) {
  r->savedErrno = errno;
  *error = what + ": " + SystemErrorWords(r->savedErrno);
  return false;
}

}  // namespace

std::string SystemErrorWords(int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device";
    case EFBIG: return "the file would be larger than allowed (file-size limit)";
    case EDQUOT: return "the disk quota is used up";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file or folder";
    case EISDIR: return "it is a folder";
    case EROFS: return "the file system is read-only";
    case EPIPE: return "the reader went away (broken pipe)";
    case EIO: return "input/output error";
    case EINTR: return "interrupted";
    default: return std::strerror(error);
  }
}

namespace {

// A direct output writes into a pipe whose reader may go away: that must be a write that fails
// (EPIPE) and is cleaned up after, not a signal that ends plughost half-way. A command's own
// handler (HostConsole.h) hears of it and stays; only the default action is replaced.
void IgnoreBrokenPipes() {
  struct sigaction current = {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL)
    return;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Opens a FIFO for writing without ever blocking on it: a reader is waited for in short steps up to
// kFifoReaderWaitMs, and a signal ends the wait at once. The descriptor then blocks as usual.
int OpenFifoForWriting(const std::string& path) {
  const int stepMs = 5;
  for (int waited = 0;; waited += stepMs) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    if (waited >= kFifoReaderWaitMs || CaughtSignal() != 0) {
      errno = ENXIO;
      return -1;
    }
    struct timespec pause = {0, stepMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// The target itself, for a direct output: standard output, a FIFO or a device, never created.
bool OpenDirect(Replacement* r, std::string* error) {
  IgnoreBrokenPipes();
  int fd;
  if (r->target == "-") {
    fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  } else if (r->fifo) {
    fd = OpenFifoForWriting(r->finalPath);
    if (fd < 0 && errno == ENXIO) {
      r->savedErrno = ENXIO;
      *error = "cannot write " + r->target + ": no program opened the FIFO for reading within " +
               std::to_string(kFifoReaderWaitMs / 1000) + " s";
      return false;
    }
  } else {
    fd = open(r->finalPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  if (fd < 0) return Fail(r, "cannot write " + r->target, error);
  // A pipe that holds a megabyte lets plughost go on decoding while its reader catches up, instead
  // of waiting at every 64 KiB; refused by the system, the pipe stays as it is.
#if defined(F_SETPIPE_SZ)
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  r->file = fd;
  return true;
}

// The right a shell's `>` checks: the effective user may write the file itself. Root may write
// anything, and so may replace anything.
bool WriteProtected(const std::string& path) {
  if (geteuid() == 0) return false;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool Begin(const std::string& target, bool directOutput, Replacement* r, std::string* error) {
  *r = Replacement{};
  r->target = target;
  std::string folder, stem;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st;
  bool nonRegular = false;
  if (target == "-") {
    nonRegular = true;
  } else if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      r->savedErrno = EISDIR;
      *error = "cannot write " + target + ": it is a folder";
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
      r->replacing = true;
      r->links = static_cast<int64_t>(st.st_nlink);
      // The file the name ends at through every link, so that the links stay.
      char real[PATH_MAX];
      if (realpath(target.c_str(), real) != nullptr) {
        r->finalPath = real;
      } else if (!FollowLinks(target, &r->finalPath, error)) {
        return false;
      }
      if (WriteProtected(r->finalPath)) {
        r->savedErrno = EACCES;
        *error = target + " is write-protected; not replaced";
        return false;
      }
    } else {
      // Written to as it is: /dev/stdout and the like are opened by their own name.
      nonRegular = true;
      r->fifo = S_ISFIFO(st.st_mode);
      r->finalPath = target;
    }
  } else if (errno == ENOENT) {
    // A new name, or a link to a file that does not exist yet.
    if (!FollowLinks(target, &r->finalPath, error)) return false;
  } else {
    return Fail(r, "cannot write " + target, error);
  }
  if (nonRegular && directOutput) {
    r->direct = true;
    return OpenDirect(r, error);
  }
  r->copied = nonRegular;
  if (r->copied) {
    // Checked now, so that nothing is done for a target that cannot be opened at the end; a FIFO is
    // not opened here, as that would wait for a reader.
    if (target != "-" && access(r->finalPath.c_str(), W_OK) != 0) return Fail(r, "cannot write " + target, error);
    folder = TemporaryFolder();
    stem = "output";
    mode = 0600;
  } else {
    folder = Folder(r->finalPath);
    stem = BaseName(r->finalPath);
  }
  const int fd = CreateTemporary(folder, stem, mode, &r->tempPath);
  if (fd < 0) {
    r->tempPath.clear();
    return Fail(r, "cannot create " + target + ": no new file can be made in " + folder, error);
  }
  if (fd > 0xFFFF) {
    close(fd);
    AbandonReplacement(r);
    *error = "cannot write " + target + ": the descriptor does not fit a 16-bit file reference";
    return false;
  }
  // An existing file's owner and group go with it as far as the system lets them.
  if (!r->copied && stat(r->finalPath.c_str(), &st) == 0) {
    if (fchown(fd, st.st_uid, st.st_gid) == 0) fchmod(fd, st.st_mode & 07777);
  }
  r->file = fd;
  return true;
}

}  // namespace

bool BeginReplacement(const std::string& target, Replacement* r, std::string* error) {
  return Begin(target, false, r, error);
}

bool BeginOutput(const std::string& target, Replacement* r, std::string* error) {
  return Begin(target, true, r, error);
}

namespace {

std::string& FifoToRelease() {
  static std::string path;
  return path;
}

void ReleaseAtExit() { ReleaseWaitingReader(FifoToRelease()); }

}  // namespace

void ReleaseWaitingReaderAtExit(const std::string& target) {
  struct stat st;
  if (target.empty() || target == "-" || stat(target.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const bool first = FifoToRelease().empty();
  FifoToRelease() = target;
  if (first) std::atexit(ReleaseAtExit);
}

void ReleaseWaitingReader(const std::string& target) {
  struct stat st;
  if (target.empty() || target == "-" || stat(target.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // With no reader this fails at once (ENXIO); with one, the close is its end of file.
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

bool FinishReplacementFile(Replacement* r, std::string* error) {
  if (r->file < 0) return true;
  const int fd = r->file;
  r->file = -1;
  const bool synced = !r->replacing || fsync(fd) == 0;
  const int syncErrno = errno;
  const bool closed = close(fd) == 0;
  if (!synced) errno = syncErrno;
  if (!synced || !closed) return Fail(r, "cannot finish writing " + r->target, error);
  return true;
}

FILE* TakeReplacementStream(Replacement* r, std::string* error) {
  // A direct output is open for writing only.
  FILE* stream = fdopen(r->file, r->direct ? "wb" : "w+b");
  if (stream == nullptr) {
    Fail(r, "cannot write " + r->target, error);
    return nullptr;
  }
  r->file = -1;
  return stream;
}

bool FinishReplacementStream(Replacement* r, FILE* stream, std::string* error) {
  bool ok = std::fflush(stream) == 0;
  int failure = errno;
  // A pipe or a device has no disk to flush to.
  if (ok && !r->direct && r->replacing && fsync(fileno(stream)) != 0) {
    ok = false;
    failure = errno;
  }
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    errno = failure;
    return Fail(r, "cannot finish writing " + r->target, error);
  }
  return true;
}

bool CommitReplacement(Replacement* r, std::string* error) {
  if (r->direct) {
    // Everything went out as it was written; only the descriptor is left to close.
    if (r->file >= 0 && close(r->file) != 0) {
      r->file = -1;
      return Fail(r, "cannot finish writing " + r->target, error);
    }
    r->file = -1;
    return true;
  }
  if (!FinishReplacementFile(r, error)) return false;
  if (r->tempPath.empty()) {
    *error = "cannot write " + r->target + ": its new contents are gone";
    return false;
  }
  if (!r->copied) {
    if (rename(r->tempPath.c_str(), r->finalPath.c_str()) != 0) return Fail(r, "cannot replace " + r->target, error);
    Unregister(r->tempPath);
    r->tempPath.clear();
    // The rename is on the disk once the folder is.
    if (r->replacing) SyncFolder(Folder(r->finalPath));
    // The rename gave this name a new file; the file's other hard links still hold the old one.
    if (r->links > 1)
      std::fprintf(stderr, "plughost: warning: %s had %lld names (hard links); only this name has the new contents, "
                   "the other names keep the old ones\n", NameWords(r->target).c_str(), static_cast<long long>(r->links));
    return true;
  }
  const int from = open(r->tempPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(r, "cannot read back the new contents of " + r->target, error);
  // Not truncated and not created: a FIFO or a device is only written to.
  const int to = r->target == "-" ? STDOUT_FILENO
                 : r->fifo         ? OpenFifoForWriting(r->finalPath)
                                   : open(r->finalPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (to < 0) {
    Fail(r, "cannot write " + r->target, error);
    close(from);
    return false;
  }
  // A reader that goes away gives EPIPE rather than ending plughost before it has cleaned up.
  IgnoreBrokenPipes();
  const bool ok = CopyFile(from, to);
  const int failure = errno;
  close(from);
  if (to != STDOUT_FILENO) close(to);
  errno = failure;
  if (!ok) return Fail(r, "cannot write " + r->target, error);
  // The FIFO's reader has had its end of file from the close above.
  r->fifo = false;
  AbandonReplacement(r);
  return true;
}

void AbandonReplacement(Replacement* r) {
  if (r->file >= 0) close(r->file);
  r->file = -1;
  if (r->direct) return;
  // A FIFO that was to be copied to after success has a reader waiting for an end of file.
  if (r->copied && r->fifo) ReleaseWaitingReader(r->finalPath);
  r->fifo = false;
  if (!r->tempPath.empty()) {
    unlink(r->tempPath.c_str());
    Unregister(r->tempPath);
  }
  r->tempPath.clear();
}

bool SameFile(const std::string& a, bool aIsInput, const std::string& b, bool bIsInput) {
  struct stat sa, sb;
  auto look = [](const std::string& name, bool input, struct stat* st) {
    if (name == "-") return fstat(input ? STDIN_FILENO : STDOUT_FILENO, st) == 0;
    return stat(name.c_str(), st) == 0;
  };
  if (!look(a, aIsInput, &sa) || !look(b, bIsInput, &sb)) return false;
  // Two distinct pipes or terminals are not one file in the sense that matters here.
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FILE* CreateTemporaryStream(const std::string& stem, std::string* tempPath, std::string* error) {
  const int fd = CreateTemporary(TemporaryFolder(), stem, 0600, tempPath);
  if (fd < 0) {
    *error = "no new file can be made in " + TemporaryFolder() + ": " + SystemErrorWords(errno);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    *error = SystemErrorWords(errno);
    close(fd);
    RemoveTemporary(*tempPath);
  }
  return stream;
}

void RemoveTemporary(const std::string& path) {
  unlink(path.c_str());
  Unregister(path);
}

void RemoveTemporariesNow() {
  for (Slot& s : slots)
    if (s.used.load()) unlink(s.path);
}

void WatchTemporaries(void (*created)(const char* path)) { temporaryWatcher = created; }

void DeferFolderSyncs() { deferFolderSyncs = true; }

void SyncDeferredFolders() {
  deferFolderSyncs = false;
  for (const std::string& folder : deferredFolders) SyncFolder(folder);
  deferredFolders.clear();
}

}  // namespace plughost

#endif
