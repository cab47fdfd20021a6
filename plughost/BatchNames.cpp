// The names a batch writes: one output per input in the output folder, no two the same as the file
// system compares names.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BatchNames.h"
#include "PrintableBytes.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

std::string Stem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

// Windows file systems compare names without regard to case, and not only for ASCII letters: the
// system's own upper-casing of the ANSI code page's letters stands in for the volume's case table.
#if defined(_WIN32)
const bool kNamesIgnoreCase = true;

std::string Folded(const std::string& name) {
  std::string upper = name;
  if (!upper.empty()) CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
  return upper;
}
#else
const bool kNamesIgnoreCase = false;

std::string Folded(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}
#endif

}  // namespace

std::string FolderProblem(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    const int error = errno;
    return "-d " + plughost::NameWords(directory) + ": " +
           (error == ENOENT ? std::string("no such folder (plughost does not make it: mkdir it first)")
                            : std::string(std::strerror(error)));
  }
  if (!S_ISDIR(st.st_mode)) return "-d " + plughost::NameWords(directory) + ": not a folder";
  return "";
}

bool SameNameInFolder(const std::string& a, const std::string& b, bool ignoreCase) {
  return ignoreCase ? Folded(a) == Folded(b) : a == b;
}

bool BatchOutputs(const std::vector<std::string>& inputs, const std::string& directory, const char* extension,
                  std::vector<std::string>* outputs) {
  outputs->clear();
  std::vector<std::string> names;
  for (const std::string& input : inputs) {
    if (input == "-") {
      std::fprintf(stderr, "plughost: -d takes files, not standard input\n");
      return false;
    }
    // Every output lies in the one folder: their names alone tell whether two are one file.
    const std::string name = Stem(input) + extension;
    const std::string output = directory + "/" + name;
    for (size_t i = 0; i < names.size(); ++i) {
      if (SameNameInFolder(names[i], name, kNamesIgnoreCase)) {
        std::fprintf(stderr, "plughost: %s: two inputs would both be written to %s\n", plughost::NameWords(input).c_str(),
                     plughost::NameWords((*outputs)[i]).c_str());
        return false;
      }
    }
    names.push_back(name);
    outputs->push_back(output);
  }
  return true;
}
