// The replacement policy of both systems: which target is replaced, staged and copied, or written
// directly; how temporary files are named, made, registered for removal and watched. The system
// calls it rests on are HostReplacementPosix.cpp's and HostReplacementWin32.cpp's
// (HostReplacementSystem.h).
#include "HostReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostReplacementSystem.h"

namespace plughost {
namespace replacement {

namespace {

// The temporary files that exist right now, for a signal handler that must remove them without
// taking a lock: a slot is written before it is marked used. On POSIX a temporary file is named
// relative to the folder descriptor it was made in (AT_FDCWD and its path for one of $TMPDIR), so
// that it is found again even when its folder was moved meanwhile. `lock` is a descriptor (a
// handle) of the file that holds its lock until the name is gone (the writer's own may close
// before that): an flock on POSIX; on Windows a handle that keeps the file from being opened
// exclusively (see RemoveAbandoned).
const int kSlots = 64;
struct Slot {
  std::atomic<bool> used{false};
  int dir = -1;
  intptr_t lock = kNoFile;
  char name[kPathRoom];
  char path[kPathRoom];
};
Slot slots[kSlots];

struct Hold {
  Hold() { LockRegistry(); }
  ~Hold() { UnlockRegistry(); }
};

void (*temporaryWatcher)(const char*) = nullptr;

// What a temporary name adds to its stem: the lead before, ".plughost-" and eight hex digits after.
const char kTemporaryMark[] = ".plughost-";
const size_t kTemporaryNameExtra = 1 + 10 + 8;

// The stem cut so that the temporary name fits a folder entry, on a UTF-8 character's start so
// that the name stays readable; a target's own name may use all of the entry.
std::string ShortStem(const std::string& stem) {
  const size_t room = kNameMax - kTemporaryNameExtra;
  if (stem.size() <= room) return stem;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return stem.substr(0, cut);
}

// Every output begins here, on both systems, as HostReplacement.h tells: a folder is refused; a
// target that is not a regular file is written directly (`directOutput`) or staged in the system's
// temporary folder and copied after success; a regular file, new or existing, is staged beside it
// in its folder (held open on POSIX) and renamed over it, unless it is write-protected.
bool Begin(const std::string& target, bool directOutput, Replacement* r, std::string* error) {
  *r = Replacement{};
  r->target = target;
  TargetLook look;
  if (!LookAtTarget(target, r, &look, error)) return false;
  if (look.kind == TargetLook::Folder) {
    r->savedErrno = kFolderErrno;
    *error = "cannot write " + target + ": it is a folder";
    return false;
  }
  const bool nonRegular = look.kind == TargetLook::Other;
  if (nonRegular && directOutput) {
    r->direct = true;
    return OpenDirect(r, error);
  }
  r->copied = nonRegular;
  std::string folder, stem;
  unsigned mode = look.mode;
  int dir = -1;
  if (r->copied) {
    // Checked now, so that nothing is done for a target that cannot be opened at the end; a FIFO is
    // not opened here, as that would wait for a reader.
    if (!CheckCopyTarget(r, error)) return false;
    folder = TemporaryFolder();
    stem = "output";
    mode = 0600;
    dir = OpenFolder(folder);
  } else {
    folder = FolderOf(r->finalPath);
    stem = BaseNameOf(r->finalPath);
    // The folder is held open from now on: the temporary file is made, renamed and removed in it
    // even when another program moves it meanwhile, and nothing lands in a folder that took its name.
    dir = OpenFolder(folder);
    // The right a shell's `>` checks, though the folder would let the rename through.
    if (dir >= 0 && r->replacing && WriteProtected(dir, stem, r->finalPath)) {
      CloseFolder(dir);
      r->savedErrno = EACCES;
      *error = target + " is write-protected; not replaced";
      return false;
    }
  }
  if (dir < 0) return Fail(r, "cannot create " + target + ": no new file can be made in " + folder, error);
  const intptr_t file = CreateTemporary(dir, folder, stem, mode, !r->copied, &r->tempName, &r->tempPath);
  if (file == kNoFile) {
    CloseFolder(dir);
    r->tempPath.clear();
    r->tempName.clear();
    return Fail(r, "cannot create " + target + ": no new file can be made in " + folder, error);
  }
  if (r->copied) {
    CloseFolder(dir);
  } else {
    HoldFolder(r, dir, folder, stem);
  }
  if (static_cast<uintptr_t>(file) > 0xFFFF) {
    CloseFile(file);
    AbandonReplacement(r);
    *error = "cannot write " + target + ": the " + kFileWord + " does not fit a 16-bit file reference";
    return false;
  }
  CopyOwner(r, file);
  r->file = static_cast<int32_t>(file);
  return true;
}

}  // namespace

void RegisterTemporary(int dir, const std::string& name, const std::string& path, intptr_t lock) {
  {
    Hold hold;
    bool registered = false;
    if (path.size() < kPathRoom && name.size() < kPathRoom) {
      for (Slot& s : slots) {
        if (s.used.load()) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.dir = dir;
        s.lock = lock;
        s.used.store(true);
        registered = true;
        break;
      }
    }
    // Not registered: the file is not removed by a signal's clean-up, and holds its lock only while
    // the writer's own descriptor is open.
    if (!registered && lock != kNoFile) CloseLock(lock);
  }
  if (temporaryWatcher != nullptr) temporaryWatcher(path.c_str());
}

void Unregister(const std::string& path) {
  Hold hold;
  for (Slot& s : slots) {
    if (!s.used.load() || path != s.path) continue;
    s.used.store(false);
    if (s.lock != kNoFile) CloseLock(s.lock);
    s.lock = kNoFile;
  }
}

std::string TemporaryPrefix(const std::string& stem) {
  return std::string(1, kTemporaryLead) + ShortStem(stem) + kTemporaryMark;
}

bool HasTemporaryDigits(const std::string& name, size_t from) {
  if (name.size() != from + 8) return false;
  for (size_t i = from; i < name.size(); ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  return true;
}

bool HasTemporarySuffix(const std::string& name) {
  const size_t mark = sizeof kTemporaryMark - 1;
  if (name.size() < 1 + mark + 8 || name[0] != kTemporaryLead) return false;
  if (name.compare(name.size() - 8 - mark, mark, kTemporaryMark) != 0) return false;
  return HasTemporaryDigits(name, name.size() - 8);
}

void SayAbandonedRemoved(const std::string& shown) {
  std::fprintf(stderr,
               "plughost: removed %s, a temporary file that an earlier plughost left behind when it ended without "
               "cleaning up (no program holds it any more)\n",
               shown.c_str());
}

intptr_t CreateTemporary(int dir, const std::string& folder, const std::string& stem, unsigned mode, bool keepsDir,
                         std::string* name, std::string* path) {
  static std::atomic<unsigned> counter{0};
  const unsigned seed = TemporarySeed();
  const std::string prefix = TemporaryPrefix(stem);
  RemoveAbandoned(dir, folder, stem);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x", seed + 7919u * counter.fetch_add(1));
    *name = prefix + suffix;
    *path = InFolder(folder, *name);
    intptr_t file = kNoFile;
    switch (TryCreateTemporary(dir, *name, *path, mode, keepsDir, &file)) {
      case Attempt::Made: return file;
      case Attempt::NameTaken: break;
      case Attempt::Failed: return kNoFile;
    }
  }
  NoNameLeft();
  return kNoFile;
}

}  // namespace replacement

bool BeginReplacement(const std::string& target, Replacement* r, std::string* error) {
  return replacement::Begin(target, false, r, error);
}

bool BeginOutput(const std::string& target, Replacement* r, std::string* error) {
  return replacement::Begin(target, true, r, error);
}

void RemoveTemporary(const std::string& path) {
  replacement::RemoveNamed(path);
  replacement::Unregister(path);
}

void RemoveTemporariesNow() {
  for (replacement::Slot& s : replacement::slots)
    if (s.used.load()) replacement::RemoveNow(s.dir, s.name, s.path);
}

void WatchTemporaries(void (*created)(const char* path)) { replacement::temporaryWatcher = created; }

}  // namespace plughost
