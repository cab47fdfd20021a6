// A batch: many files converted by a pool of worker processes.
#pragma once

#include <string>
#include <vector>

// One file of a batch: the plughost command that converts it, its input and its output.
struct BatchRun {
  std::vector<std::string> arguments;
  std::string input, output;
  int dieBy = 0;  // test hook: the signal its worker dies by once it has made a temporary file
};
// Converts every run in a pool of `jobs` worker processes (0: one per processor), each loading the
// plug-in once; one progress line on a terminal, the JSON lines in input order, a summary at the end
// (with `quiet`, only the names of the files that failed).
int RunBatch(const std::vector<BatchRun>& runs, int jobs, bool progress, bool quiet = false);
// The hidden test hook: each "FILE:SIGNAL" makes the worker that converts FILE die by SIGNAL
// (KILL, SEGV, ABRT or TERM) as soon as it has made a temporary file. False, with the message on
// stderr, for a hook that names no input of the batch or no such signal.
bool ApplyWorkerDeaths(const std::vector<std::string>& deaths, std::vector<BatchRun>* runs);
