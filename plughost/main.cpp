// plughost's start: a command a person gives, or a batch's worker process that plughost started.
#include <cstdio>
#include <cstring>
#include <string>

#include "BatchWorker.h"
#include "CommandLine.h"
#include "HostConsole.h"
#include "HostQuirks.h"

int main(int argc, char** argv) {
  // A host's quirks that the parent plughost passed on to its workers (a test's hidden options).
  plughost::HostQuirks quirks;
  std::string error;
  if (!plughost::HostQuirksFromEnvironment(&quirks, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return 2;
  }
  plughost::UseHostQuirks(quirks);
  // A batch's worker process, started by plughost itself: not a command a person gives.
  const bool worker = argc >= 2 && std::strcmp(argv[1], "worker") == 0;
  const int status = worker ? RunWorker(argc, argv) : RunCommandLine(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  // Cleaned up: a Ctrl-C now ends plughost as it would have, so that a shell loop stops too.
  plughost::EndByCaughtSignal();
  return status;
}
