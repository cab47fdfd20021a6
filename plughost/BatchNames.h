// The names a batch writes, and the folder it writes them in.
#pragma once

#include <string>
#include <vector>

// The output of every batch input: DIR/NAME`extension`, NAME being the input's file name without its
// last extension. False, with the message on stderr, for standard input or two inputs that would
// both be written to one name (compared as the file system compares names: on Windows, without
// regard to case).
bool BatchOutputs(const std::vector<std::string>& inputs, const std::string& directory, const char* extension,
                  std::vector<std::string>* outputs);
// Why `directory` cannot take a batch's outputs (it is missing, or not a folder), in words; "" when
// it can. A batch does not make its folder: a mistyped name would otherwise spread the pictures
// into a new folder nobody looks in.
std::string FolderProblem(const std::string& directory);
// True when two file names in one folder name the same file; `ignoreCase` as on Windows.
bool SameNameInFolder(const std::string& a, const std::string& b, bool ignoreCase);
