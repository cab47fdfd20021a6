// `plughost worker`, which a batch starts and no person runs: it loads the plug-in once, then takes
// work items from standard input one after another, runs each as the plughost command it names,
// and answers on its reply pipe the temporary files it made and each item's exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BatchWorker.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "PluginKeeper.h"
#include "HostConsole.h"
#include "HostProgress.h"
#include "HostReplacement.h"
#include "WorkerProtocol.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// The test hook of the item in hand: the signal to die by once a temporary file exists.
int dieBy = 0;

#if defined(_WIN32)
HANDLE replies = nullptr;

void Reply(const std::string& bytes) {
  DWORD n = 0;
  if (replies != nullptr) WriteFile(replies, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

// What arrived on standard input; 0 at its end.
long ReadItems(char* buffer, unsigned size) { return _read(0, buffer, size); }

void Die(int signal) {
  if (signal == 9) TerminateProcess(GetCurrentProcess(), 137);
  // A crash as a fault in the plug-in would give it: a write through a null pointer.
  *static_cast<volatile int*>(nullptr) = 1;
}
#else
const int kReplyDescriptor = 3;

void Reply(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(kReplyDescriptor, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

long ReadItems(char* buffer, unsigned size) {
  for (;;) {
    const ssize_t n = read(0, buffer, size);
    // A signal while no item is in hand ends the worker, as its end of input does.
    if (n < 0 && errno == EINTR && plughost::CaughtSignal() == 0) continue;
    return n < 0 ? 0 : static_cast<long>(n);
  }
}

void Die(int signal) {
  // The default action, past any handler a sanitizer installed: the worker ends as a crash ends it.
  std::signal(signal, SIG_DFL);
  raise(signal);
  std::_Exit(128 + signal);
}
#endif

void Announce(const char* path) {
  Reply(EncodeReply('T', path));
  if (dieBy != 0) Die(dieBy);
}

}  // namespace

int RunWorker(int argc, char** argv) {
#if defined(_WIN32)
  // The reply pipe's handle, inherited, is the only argument.
  replies = argc == 3 ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(argv[2], nullptr, 10))) : nullptr;
  const bool started = replies != nullptr && GetFileType(replies) == FILE_TYPE_PIPE;
  if (started) _setmode(0, _O_BINARY);
#else
  // The batch's process id follows: the worker ends with that process.
  struct stat st;
  char* end = nullptr;
  const long parent = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
  const bool started = parent > 1 && end != nullptr && *end == '\0' && fstat(kReplyDescriptor, &st) == 0 &&
                       S_ISFIFO(st.st_mode);
#endif
  if (!started) {
    std::fprintf(stderr, "plughost: worker is started by a batch (-d DIR), not by hand\n");
    return ExitUsage;
  }
  plughost::InstallInterruptHandler();
#if defined(_WIN32)
  plughost::WorkForBatch(0);
#else
  // The batch ended before the worker could hear of its end: nothing is to be done.
  if (!plughost::WorkForBatch(parent)) return ExitInterrupted;
#endif
  KeepPluginLoaded();
  plughost::WatchTemporaries(Announce);
  // Many files replaced in one folder: the folder is flushed once, when the worker is done.
  plughost::DeferFolderSyncs();
  std::string pending;
  char chunk[65536];
  for (;;) {
    WorkItem item;
    bool whole = TakeWorkItem(&pending, &item);
    while (!whole) {
      const long n = ReadItems(chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<size_t>(n));
      whole = TakeWorkItem(&pending, &item);
    }
    if (!whole || plughost::CaughtSignal() != 0) break;
    int status = ExitUsage;
    if (!item.arguments.empty()) {
      std::vector<char*> args = {argv[0]};
      for (std::string& a : item.arguments) args.push_back(&a[0]);
      args.push_back(nullptr);
      dieBy = item.dieBy;
      status = RunCommandLine(static_cast<int>(args.size()) - 1, args.data());
      dieBy = 0;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    Reply(EncodeReply('D', std::to_string(status)));
    if (plughost::CaughtSignal() != 0) break;
  }
  plughost::WatchTemporaries(nullptr);
  plughost::SyncDeferredFolders();
  UnloadKeptPlugin();
  return plughost::CaughtSignal() != 0 ? ExitInterrupted : ExitOk;
}
