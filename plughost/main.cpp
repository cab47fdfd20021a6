// plughost's start: a command a person gives, or a batch's worker process that plughost started.
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "HostConsole.h"

int main(int argc, char** argv) {
  // A batch's worker process, started by plughost itself: not a command a person gives.
  const bool worker = argc >= 2 && std::strcmp(argv[1], "worker") == 0;
  const int status = worker ? RunWorker(argc, argv) : RunCommandLine(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  // Cleaned up: a Ctrl-C now ends plughost as it would have, so that a shell loop stops too.
  plughost::EndByCaughtSignal();
  return status;
}
