// The POSIX half of replacing outputs (HostReplacementSystem.h): names followed link by link,
// exclusive temporary files held by an flock, fsync, renameat(2) over the target within the folder
// held open, the direct outputs' descriptors and FIFOs.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include "HostConsole.h"
#include "HostNames.h"
#include "HostReplacement.h"
#include "HostReplacementSystem.h"

namespace plughost {
namespace replacement {

static_assert(kPathRoom == PATH_MAX, "the registry's paths have PATH_MAX bytes");

const char kTemporaryLead = '.';
// The longest name a folder entry may have.
const size_t kNameMax = NAME_MAX;
const char kFileWord[] = "descriptor";
const int kFolderErrno = EISDIR;

namespace {
std::mutex registryLock;
}  // namespace

void LockRegistry() { registryLock.lock(); }
void UnlockRegistry() { registryLock.unlock(); }
void CloseLock(intptr_t lock) { close(static_cast<int>(lock)); }
void RemoveNow(int dir, const char* name, const char*) { unlinkat(dir, name, 0); }
void RemoveNamed(const std::string& path) { unlink(path.c_str()); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

namespace {

// The descriptors that were open when plughost started: the ones a name such as /dev/fd/3 may mean.
// A descriptor plughost opened itself (an input, a temporary file) is never an output's target. The
// first kStartDescriptors are looked at once, before main; one above them cannot be plughost's own,
// which are the lowest free numbers, and is taken when it is open.
const int kStartDescriptors = 256;
struct StartDescriptors {
  bool open[kStartDescriptors] = {};
  StartDescriptors() {
    for (int fd = 0; fd < kStartDescriptors; ++fd) open[fd] = fcntl(fd, F_GETFD) != -1;
  }
};
const StartDescriptors startDescriptors;

bool AllDigits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// True for the folder of the process's own descriptors as the walk below spells it: /proc/PID/fd, or
// /proc/PID/task/TID/fd (/proc/thread-self/fd).
bool IsOwnDescriptorFolder(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(getpid());
  if (folder == own + "/fd") return true;
  const std::string task = own + "/task/";
  if (folder.size() <= task.size() + 3 || folder.compare(0, task.size(), task) != 0) return false;
  if (folder.compare(folder.size() - 3, 3, "/fd") != 0) return false;
  return AllDigits(folder, task.size(), folder.size() - 3);
}

// What an output name names once plughost has followed it itself, component by component, as the
// kernel would: the path with every symbolic link followed (its last part need not exist yet), or
// one of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N and links to them).
//
// plughost follows the links itself, so the system's protected-links setting never applies to them;
// its rule is applied here whatever that setting is: a link in a sticky folder that everyone may
// write to (such as /tmp) is followed only when it belongs to the user or to the folder's owner.
// Anyone can plant a link there, and one that led root's save onto a file of root's own would
// destroy it.
struct WalkedName {
  std::string path;
  int descriptor = -1;
};

bool WalkName(const std::string& name, WalkedName* walked, std::string* error) {
  *walked = WalkedName{};
  // The parts still to walk, the next one last.
  std::vector<std::string> rest;
  auto push = [&rest](const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
      const size_t slash = path.find('/', start);
      const size_t end = slash == std::string::npos ? path.size() : slash;
      parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  // Where the walk stands, without a trailing slash ("" is the root).
  std::string at;
  if (name.empty() || name[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      *error = "cannot write " + name + ": the current folder cannot be named: " + SystemErrorWords(errno);
      return false;
    }
    at = std::strcmp(cwd, "/") == 0 ? "" : cwd;
  }
  push(name);
  auto onlyDotsLeft = [&rest] {
    for (const std::string& part : rest)
      if (!part.empty() && part != ".") return false;
    return true;
  };
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = at.rfind('/');
      at = slash == std::string::npos ? "" : at.substr(0, slash);
      continue;
    }
    const std::string next = at + "/" + part;
    if (onlyDotsLeft() && IsOwnDescriptorFolder(at) && part.size() <= 9 && AllDigits(part, 0, part.size())) {
      walked->descriptor = std::atoi(part.c_str());
      walked->path = next;
      return true;
    }
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        *error = "cannot write " + name + ": " + SystemErrorWords(errno);
        return false;
      }
      // Not there (yet): the rest is taken as it is written; making the file will say what is missing.
      at = next;
      while (!rest.empty()) {
        const std::string more = rest.back();
        rest.pop_back();
        if (more.empty() || more == ".") continue;
        if (more == "..") {
          at = at.substr(0, at.rfind('/'));
        } else {
          at += "/" + more;
        }
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40) {
      *error = "cannot write " + name + ": too many levels of symbolic links";
      return false;
    }
    const std::string folder = at.empty() ? "/" : at;
    struct stat dir;
    if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0 &&
        st.st_uid != geteuid() && st.st_uid != dir.st_uid) {
      *error = "cannot write " + name + ": the symbolic link " + next + " belongs to another user (uid " +
               std::to_string(st.st_uid) + ") and lies in " + folder +
               ", a sticky folder that everyone may write to; plughost does not follow such a link, which "
               "anyone could have planted there";
      return false;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(next.c_str(), link, sizeof link - 1);
    if (n < 0) {
      *error = "cannot follow the link " + next + ": " + SystemErrorWords(errno);
      return false;
    }
    link[n] = '\0';
    if (link[0] == '/') at = "";
    push(link);
  }
  walked->path = at.empty() ? "/" : at;
  return true;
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

bool deferFolderSyncs = false;
std::set<std::string> deferredFolders;

// `dir` is the folder's open descriptor when there is one (-1: none); a descriptor that cannot be
// flushed (opened only to name the folder) is stood in for by one opened by name.
void SyncFolder(int dir, const std::string& folder) {
  if (deferFolderSyncs) {
    deferredFolders.insert(folder);
    return;
  }
  if (dir >= 0 && fsync(dir) == 0) return;
  const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

// Opens a folder for the *at calls: for reading where that is allowed, else only to name it (a
// folder the user may write to but not list).
int OpenFolder(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 || errno != EACCES) return dir;
  return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void CloseFolder(int dir) {
  const int failure = errno;
  close(dir);
  errno = failure;
}

namespace {

// The temporary names of plughost's own (".STEM.plughost-" and eight hex digits) found in a folder,
// read once per folder and process: a batch writes many targets into one folder, and a pass over
// the folder for each of them would cost a pass per file.
struct FolderTemporaries {
  dev_t device;
  ino_t inode;
  std::vector<std::string> names;
};
std::vector<FolderTemporaries> foldersRead;
std::mutex foldersLock;

std::vector<std::string>* TemporariesIn(int dir, const struct stat& folder) {
  for (FolderTemporaries& f : foldersRead)
    if (f.device == folder.st_dev && f.inode == folder.st_ino) return &f.names;
  FolderTemporaries found{folder.st_dev, folder.st_ino, {}};
  const int list = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = list >= 0 ? fdopendir(list) : nullptr;
  if (entries == nullptr && list >= 0) close(list);
  if (entries != nullptr) {
    while (const dirent* e = readdir(entries))
      if (HasTemporarySuffix(e->d_name)) found.names.push_back(e->d_name);
    closedir(entries);
  }
  foldersRead.push_back(found);
  return &foldersRead.back().names;
}

}  // namespace

// Removes the temporary files of `stem` in the folder whose writer is provably gone. Every writer
// holds an exclusive flock on its temporary file from the moment the file exists until its name is
// gone (renamed into place or removed), and the system lets go of a lock only when the last
// descriptor of it closes, which happens when its process ends, however it ends. A file whose lock
// can be taken therefore has no writer; one that is locked is never touched, whatever process id
// may or may not still run. A writer that finds its new file locked by this clean-up gives that
// name up and makes another, so that the clean-up never removes a file its writer still means to
// lock. The name is checked again against the file locked, so that only that file is removed.
void RemoveAbandoned(int dir, const std::string& folder, const std::string& stem) {
  struct stat here;
  if (dir < 0 || fstat(dir, &here) != 0) return;
  const std::string prefix = TemporaryPrefix(stem);
  std::vector<std::string> candidates;
  {
    std::lock_guard<std::mutex> hold(foldersLock);
    std::vector<std::string>* names = TemporariesIn(dir, here);
    for (auto it = names->begin(); it != names->end();) {
      if (it->size() == prefix.size() + 8 && it->compare(0, prefix.size(), prefix) == 0) {
        candidates.push_back(*it);
        it = names->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& name : candidates) {
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && unlinkat(dir, name.c_str(), 0) == 0) {
      SayAbandonedRemoved(NameWords(folder) + "/" + NameWords(name));
    }
    close(fd);
  }
}

unsigned TemporarySeed() {
  return static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
}

// The stop signals wait while the file is made, locked and registered: a signal that came between
// the two would end plughost with a temporary file that no clean-up knows of.
Attempt TryCreateTemporary(int dir, const std::string& name, const std::string& path, unsigned mode, bool keepsDir,
                           intptr_t* file) {
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int openErrno = errno;
  bool taken = false;
  if (fd >= 0) {
    // Another plughost's clean-up that opened the name in the moment before the lock has it
    // now, and will remove it: the name is given up, not removed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      fd = -1;
      taken = true;
    } else {
      // A file system without flock leaves the file unlocked, and no clean-up can take its lock.
      RegisterTemporary(keepsDir ? dir : AT_FDCWD, keepsDir ? name : path, path, fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = openErrno;
  if (fd >= 0) {
    // The final permissions only once the name is plughost's own.
    fchmod(fd, static_cast<mode_t>(mode));
    *file = fd;
    return Attempt::Made;
  }
  if (!taken && errno != EEXIST) return Attempt::Failed;
  return Attempt::NameTaken;
}

void NoNameLeft() { errno = EEXIST; }

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

namespace {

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

}  // namespace

bool Fail(Replacement* r, const std::string& what, std::string* error) {
  r->savedErrno = errno;
  *error = what + ": " + SystemErrorWords(r->savedErrno);
  return false;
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

}  // namespace

// The target itself, for a direct output: one of the process's own descriptors (standard output,
// /dev/fd/N), a FIFO or a device, never created.
bool OpenDirect(Replacement* r, std::string* error) {
  IgnoreBrokenPipes();
  int fd;
  if (r->descriptor >= 0) {
    fd = fcntl(r->descriptor, F_DUPFD_CLOEXEC, 0);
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
bool WriteProtected(int dir, const std::string& name, const std::string&) {
  if (geteuid() == 0) return false;
  return faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

namespace {

// An output that names one of the process's own descriptors is written through it, at its offset
// and with its flags (a log opened for appending stays appended to), as "-" is: the file behind it
// is never replaced, and the descriptor must have been there when plughost started.
bool UseDescriptor(int descriptor, Replacement* r, std::string* error) {
  const bool inherited = descriptor >= kStartDescriptors || startDescriptors.open[descriptor];
  const int flags = inherited ? fcntl(descriptor, F_GETFL) : -1;
  if (flags < 0) {
    r->savedErrno = EBADF;
    *error = "cannot write " + r->target + ": it names descriptor " + std::to_string(descriptor) +
             ", which was not open when plughost started";
    return false;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    r->savedErrno = EBADF;
    *error = "cannot write " + r->target + ": it names descriptor " + std::to_string(descriptor) +
             ", which is open for reading only";
    return false;
  }
  r->descriptor = descriptor;
  return true;
}

// Whether the folder open as `dir` still lies at `folder`; "" when it does, else the words for
// where it went while plughost was writing into it.
std::string FolderMoveWords(int dir, const std::string& folder, std::string* moved = nullptr) {
  struct stat held, named;
  if (dir < 0 || fstat(dir, &held) != 0) return "";
  if (stat(folder.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return "";
  char where[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  const ssize_t n = readlink(link.c_str(), where, sizeof where - 1);
  std::string now = n > 0 ? std::string(where, static_cast<size_t>(n)) : "";
  const std::string deleted = " (deleted)";
  if (now.empty() || (now.size() > deleted.size() && now.compare(now.size() - deleted.size(), deleted.size(), deleted) == 0))
    return "the folder " + folder + " was removed while plughost wrote into it";
  if (moved != nullptr) *moved = now;
  return "the folder " + folder + " was moved to " + now + " while plughost wrote into it";
}

}  // namespace

bool LookAtTarget(const std::string& target, Replacement* r, TargetLook* look, std::string* error) {
  look->mode = 0666 & ~CurrentUmask();
  struct stat st;
  WalkedName walked;
  if (target == "-") {
    walked.descriptor = STDOUT_FILENO;
  } else if (!WalkName(target, &walked, error)) {
    r->savedErrno = EACCES;
    return false;
  }
  if (walked.descriptor >= 0) {
    if (!UseDescriptor(walked.descriptor, r, error)) return false;
    look->kind = TargetLook::Other;
  } else if (stat(walked.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      look->kind = TargetLook::Folder;
    } else if (S_ISREG(st.st_mode)) {
      look->kind = TargetLook::Regular;
      look->mode = st.st_mode & 07777;
      r->replacing = true;
      r->links = static_cast<int64_t>(st.st_nlink);
      // The file the name ends at through every link, so that the links stay.
      r->finalPath = walked.path;
    } else {
      // Written to as it is: a FIFO or a device is opened by its own name.
      look->kind = TargetLook::Other;
      r->fifo = S_ISFIFO(st.st_mode);
      r->finalPath = walked.path;
    }
  } else if (errno == ENOENT) {
    // A new name, or a link to a file that does not exist yet.
    look->kind = TargetLook::New;
    r->finalPath = walked.path;
  } else {
    return Fail(r, "cannot write " + target, error);
  }
  return true;
}

bool CheckCopyTarget(Replacement* r, std::string* error) {
  if (r->descriptor < 0 && access(r->finalPath.c_str(), W_OK) != 0) return Fail(r, "cannot write " + r->target, error);
  return true;
}

void HoldFolder(Replacement* r, int dir, const std::string& folder, const std::string& name) {
  r->folder = dir;
  r->folderPath = folder;
  r->finalName = name;
}

void CopyOwner(Replacement* r, intptr_t file) {
  struct stat st;
  if (!r->copied && fstatat(r->folder, r->finalName.c_str(), &st, 0) == 0) {
    const int fd = static_cast<int>(file);
    if (fchown(fd, st.st_uid, st.st_gid) == 0) fchmod(fd, st.st_mode & 07777);
  }
}

void CloseFile(intptr_t file) { close(static_cast<int>(file)); }

}  // namespace replacement

using namespace replacement;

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

int OwnDescriptorOf(const std::string& name) {
  if (name == "-") return STDOUT_FILENO;
  WalkedName walked;
  std::string error;
  return WalkName(name, &walked, &error) ? walked.descriptor : -1;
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
  if (target.empty() || target == "-" || OwnDescriptorOf(target) >= 0 || stat(target.c_str(), &st) != 0 ||
      !S_ISFIFO(st.st_mode))
    return;
  const bool first = FifoToRelease().empty();
  FifoToRelease() = target;
  if (first) std::atexit(ReleaseAtExit);
}

void ReleaseWaitingReader(const std::string& target) {
  struct stat st;
  if (target.empty() || target == "-" || OwnDescriptorOf(target) >= 0 || stat(target.c_str(), &st) != 0 ||
      !S_ISFIFO(st.st_mode))
    return;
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

namespace {

void LetGoOfFolder(Replacement* r) {
  if (r->folder >= 0) close(r->folder);
  r->folder = -1;
}

}  // namespace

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
    // Within the folder held open since the start, wherever it lies now.
    if (renameat(r->folder, r->tempName.c_str(), r->folder, r->finalName.c_str()) != 0) {
      Fail(r, "cannot replace " + r->target, error);
      r->folderMoved = FolderMoveWords(r->folder, r->folderPath);
      if (!r->folderMoved.empty()) *error += " (" + r->folderMoved + ")";
      return false;
    }
    Unregister(r->tempPath);
    r->tempPath.clear();
    r->tempName.clear();
    // The rename is on the disk once the folder is.
    if (r->replacing) SyncFolder(r->folder, r->folderPath);
    std::string now;
    r->folderMoved = FolderMoveWords(r->folder, r->folderPath, &now);
    LetGoOfFolder(r);
    if (!r->folderMoved.empty())
      std::fprintf(stderr, "plughost: warning: %s; the new contents of %s are in it%s, not at the name given\n",
                   NameWords(r->folderMoved).c_str(), NameWords(r->target).c_str(),
                   now.empty() ? "" : NameWords(", as " + now + "/" + r->finalName).c_str());
    // The rename gave this name a new file; the file's other hard links still hold the old one.
    if (r->links > 1)
      std::fprintf(stderr, "plughost: warning: %s had %lld names (hard links); only this name has the new contents, "
                   "the other names keep the old ones\n", NameWords(r->target).c_str(), static_cast<long long>(r->links));
    return true;
  }
  const int from = open(r->tempPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(r, "cannot read back the new contents of " + r->target, error);
  // Not truncated and not created: a FIFO or a device is only written to, a descriptor of the
  // process's own at its offset.
  const int to = r->descriptor >= 0 ? r->descriptor
                 : r->fifo          ? OpenFifoForWriting(r->finalPath)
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
  if (to != r->descriptor) close(to);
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
    // Removed from the folder it was made in, wherever that folder lies now.
    if (r->folder >= 0) {
      unlinkat(r->folder, r->tempName.c_str(), 0);
      if (r->folderMoved.empty()) r->folderMoved = FolderMoveWords(r->folder, r->folderPath);
    } else {
      unlink(r->tempPath.c_str());
    }
    Unregister(r->tempPath);
  }
  LetGoOfFolder(r);
  r->tempPath.clear();
  r->tempName.clear();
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

namespace {

// What an output name writes to, as a pair of numbers and a name: an existing file, device or
// stream by its device and file number (a descriptor of the process's own by what it is open on);
// a new file by its folder's device and number and its name there. False when nothing can be said
// (a folder that is not there), in which case the name cannot be written anyway.
struct TargetIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;   // empty for an existing file
  bool anyWriters = false;  // a character device (a terminal, /dev/null): nothing of one output is lost to another
};

bool IdentityOf(const std::string& target, TargetIdentity* id) {
  WalkedName walked;
  std::string error;
  struct stat st;
  if (target == "-") {
    walked.descriptor = STDOUT_FILENO;
  } else if (!WalkName(target, &walked, &error)) {
    return false;
  }
  if (walked.descriptor >= 0) {
    if (fstat(walked.descriptor, &st) != 0) return false;
  } else if (stat(walked.path.c_str(), &st) != 0) {
    if (errno != ENOENT || stat(FolderOf(walked.path).c_str(), &st) != 0) return false;
    id->name = BaseNameOf(walked.path);
  }
  id->device = st.st_dev;
  id->inode = st.st_ino;
  id->anyWriters = id->name.empty() && S_ISCHR(st.st_mode);
  return true;
}

}  // namespace

bool SameTarget(const std::string& a, const std::string& b) {
  if (a == b) return true;
  TargetIdentity ia, ib;
  if (!IdentityOf(a, &ia) || !IdentityOf(b, &ib)) return false;
  // Two names of one terminal or of /dev/null write nothing over each other: only the same name
  // twice is refused there, as before.
  if (ia.anyWriters || ib.anyWriters) return false;
  return ia.device == ib.device && ia.inode == ib.inode && ia.name == ib.name;
}

FILE* CreateTemporaryStream(const std::string& stem, std::string* tempPath, std::string* error) {
  const std::string folder = TemporaryFolder();
  const int dir = OpenFolder(folder);
  std::string name;
  const int fd = dir < 0 ? -1 : static_cast<int>(CreateTemporary(dir, folder, stem, 0600, false, &name, tempPath));
  const int failure = errno;
  if (dir >= 0) close(dir);
  if (fd < 0) {
    *error = "no new file can be made in " + folder + ": " + SystemErrorWords(failure);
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

bool ReserveFileSpace(FILE* stream, int64_t size) {
  // posix_fallocate answers the error rather than setting errno; on a file system without the call
  // the C library writes the blocks itself, which reserves them as well.
  const int failure = posix_fallocate(fileno(stream), 0, static_cast<off_t>(size));
  if (failure == 0) return true;
  errno = failure;
  return false;
}

bool WriteFileAt(FILE* stream, int64_t at, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(fileno(stream), p, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadFileAt(FILE* stream, int64_t at, void* bytes, size_t count) {
  char* p = static_cast<char*>(bytes);
  while (count > 0) {
    const ssize_t n = pread(fileno(stream), p, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      std::memset(p, 0, count);
      return true;
    }
    p += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void DeferFolderSyncs() { deferFolderSyncs = true; }

void SyncDeferredFolders() {
  deferFolderSyncs = false;
  for (const std::string& folder : deferredFolders) SyncFolder(-1, folder);
  deferredFolders.clear();
}

}  // namespace plughost

#endif
