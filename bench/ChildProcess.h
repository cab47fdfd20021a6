// Running another program (or this one again) as a child process and collecting what it prints.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ChildOutput {
  bool started = false;
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string output;  // its standard output
};

// Runs argv[0] with the arguments argv, standard input closed, standard error shared.
ChildOutput RunChild(const std::vector<std::string>& argv);

// This program's own executable, for a child that measures one case in a fresh process.
std::string SelfExecutable();

}  // namespace bench
