// Inputs and outputs as the commands check them before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "-" for standard input, and any other input that is not a regular file (a FIFO, /dev/stdin, a
// shell's <(...)): opened once and read into a temporary file first, whose name replaces it; the
// file is removed by ReleaseInput. False, with the reason, when the input cannot be read, is longer
// than `limit` bytes (negative: the host's 2 GiB), or a signal came meanwhile.
// A stream whose first bytes are not the PNG signature is refused before anything of it is kept
// (*notPng then true: the file's fault, as for a regular file that is no PNG).
bool PrepareInput(std::string* path, std::string* temporary, std::string* error, int64_t limit = -1,
                  bool* notPng = nullptr);
void ReleaseInput(const std::string& temporary);
// The usage error for a command that would read its picture from a terminal or write one to a
// terminal (each output with the words for what it carries: "a PAM picture is"), or "" when none
// would; --force (`force`) lets both through, as gzip's -f does.
std::string TerminalProblem(const std::string& input, const std::vector<std::pair<std::string, std::string>>& outputs,
                            bool force);
// The message for an output that is the same file as the input, or "" when none is.
std::string SameFileProblem(const std::string& input, const std::vector<std::string>& outputs);
