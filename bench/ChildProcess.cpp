// Running a child process with a pipe on its standard output.
#include "ChildProcess.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

// The default result, with started false and exitCode -1, comes back when argv is empty or when
// pipe or fork fails.
ChildOutput RunChild(const std::vector<std::string>& argv) {
  ChildOutput result;
  int pipeEnds[2];
  if (argv.empty() || pipe(pipeEnds) != 0) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    execv(args[0], args.data());
    // Reached when execv fails: _exit leaves the stdio buffers copied by fork unflushed, and the
    // parent sees started true with exitCode 127.
    _exit(127);
  }
  // The parent's copy of the write end has to go first, or the read below would never meet end of
  // file.
  close(pipeEnds[1]);
  result.started = true;
  char block[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(block, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
  // would block.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string SelfExecutable() {
  char self[PATH_MAX];
  // readlink adds no terminator, so the string takes its length from n.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

}  // namespace bench
