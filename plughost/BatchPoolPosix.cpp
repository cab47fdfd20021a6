// The batch's worker processes on POSIX systems: posix_spawn with four pipes, poll, kill, waitpid.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BatchPool.h"

extern char** environ;

namespace {

// The worker reads its items on descriptor 0 and writes its replies on this one; 1 and 2 are its
// standard output and error as always.
const int kReplyDescriptor = 3;

void CloseQuietly(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Reads what the stream holds now; marks its end.
void ReadAvailable(PoolWorker* w, int stream) {
  char chunk[65536];
  while (w->open[stream]) {
    const ssize_t n = read(w->streams[stream], chunk, sizeof chunk);
    if (n > 0) {
      w->received[stream].append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) return;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    w->open[stream] = false;
    CloseQuietly(&w->streams[stream]);
  }
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGXCPU: return "SIGXCPU";
    case SIGQUIT: return "SIGQUIT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return nullptr;
  }
}

}  // namespace

bool StartPoolWorker(const std::string& self, PoolWorker* w, std::string* error) {
  // [0]: items to the worker; [1..3]: its standard output, standard error and replies.
  int pipes[4][2];
  int made = 0;
  for (; made < 4; ++made)
    if (pipe2(pipes[made], O_CLOEXEC) != 0) break;
  if (made < 4) {
    *error = std::string("cannot make a pipe for a worker: ") + std::strerror(errno);
    for (int i = 0; i < made; ++i) {
      close(pipes[i][0]);
      close(pipes[i][1]);
    }
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies; every other end closes when the worker starts.
  posix_spawn_file_actions_adddup2(&actions, pipes[0][0], 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes[2][1], 2);
  posix_spawn_file_actions_adddup2(&actions, pipes[3][1], kReplyDescriptor);
  // The worker ends with this process: it is told whose end to watch for.
  const std::string parent = std::to_string(getpid());
  const char* argv[] = {self.c_str(), "worker", parent.c_str(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipes[0][0]);
  for (int i = 1; i < 4; ++i) close(pipes[i][1]);
  if (failed != 0) {
    *error = "cannot start a worker: " + std::string(std::strerror(failed));
    close(pipes[0][1]);
    for (int i = 1; i < 4; ++i) close(pipes[i][0]);
    return false;
  }
  w->process = pid;
  w->input = pipes[0][1];
  for (int i = 0; i < 3; ++i) {
    w->streams[i] = pipes[i + 1][0];
    fcntl(w->streams[i], F_SETFL, fcntl(w->streams[i], F_GETFL) | O_NONBLOCK);
    w->open[i] = true;
    w->received[i].clear();
  }
  return true;
}

bool SendToWorker(PoolWorker* w, const std::string& bytes) {
  if (w->input < 0) return false;
  // A worker that died gives EPIPE here rather than ending plughost by SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(w->input, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return ok;
}

void CloseWorkerInput(PoolWorker* w) { CloseQuietly(&w->input); }

void AwaitWorkers(const std::vector<PoolWorker*>& workers, int milliseconds) {
  std::vector<pollfd> waits;
  std::vector<std::pair<PoolWorker*, int>> owners;
  for (PoolWorker* w : workers) {
    for (int s = 0; s < 3; ++s) {
      if (!w->open[s]) continue;
      waits.push_back(pollfd{w->streams[s], POLLIN, 0});
      owners.emplace_back(w, s);
    }
  }
  if (waits.empty()) return;
  // poll is never restarted after a signal handler, whatever its flags: a signal ends the wait.
  if (poll(waits.data(), waits.size(), milliseconds) <= 0) return;
  for (size_t i = 0; i < waits.size(); ++i)
    if (waits[i].revents != 0) ReadAvailable(owners[i].first, owners[i].second);
}

void DrainWorker(PoolWorker* w) {
  for (int s = 0; s < 3; ++s) ReadAvailable(w, s);
}

void StopWorker(PoolWorker* w, int signal) {
  if (w->process > 0) kill(w->process, signal);
}

WorkerEnd ReapWorker(PoolWorker* w) {
  WorkerEnd end;
  CloseQuietly(&w->input);
  for (int s = 0; s < 3; ++s) {
    w->open[s] = false;
    CloseQuietly(&w->streams[s]);
  }
  if (w->process <= 0) return end;
  int code = 0;
  pid_t done;
  do {
    done = waitpid(w->process, &code, 0);
  } while (done < 0 && errno == EINTR);
  w->process = -1;
  if (done < 0) {
    end.words = "ended unseen";
    end.status = 1;
    return end;
  }
  if (WIFSIGNALED(code)) {
    end.signal = WTERMSIG(code);
    const char* name = SignalName(end.signal);
    end.words = std::string("killed by ") + (name != nullptr ? name : "signal " + std::to_string(end.signal));
    const char* what = strsignal(end.signal);
    if (name != nullptr && what != nullptr) end.words += std::string(" (") + what + ")";
    return end;
  }
  end.status = WIFEXITED(code) ? static_cast<uint32_t>(WEXITSTATUS(code)) : 1;
  end.words = "ended with status " + std::to_string(end.status);
  return end;
}

bool RemoveLeftover(const std::string& path) { return unlink(path.c_str()) == 0; }

int PoolProcessors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

#endif
