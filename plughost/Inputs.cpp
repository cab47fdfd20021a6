// Inputs and outputs as the commands check them before anything is written: "-" and every other
// input that is not a regular file, read once into a file of plughost's own, and an output that
// would be the input itself.
#include <sys/stat.h>

#include <cstdio>

#include "Inputs.h"
#include "HostConsole.h"
#include "HostInput.h"
#include "HostReplacement.h"

bool PrepareInput(std::string* path, std::string* temporary, std::string* error, int64_t limit, bool* notPng) {
  temporary->clear();
  if (notPng != nullptr) *notPng = false;
  // A folder is a file that cannot be read, as a missing one is: no plug-in is asked to open it.
  struct stat st;
  if (stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = *path + ": cannot read it: it is a folder, not a file";
    return false;
  }
  plughost::InputSource source;
  if (!plughost::OpenInput(*path, &source, error)) return false;
  if (!source.stream) return true;
  // The plug-in seeks in its file, and the look at the file reads it again; a stream gives its
  // bytes once, so they are kept in a file first. That file is made before the stream's first
  // read; it counts only once the stream turns out to be worth keeping.
  std::string keepError;
  FILE* keep = plughost::CreateTemporaryStream("input", temporary, &keepError);
  const auto fail = [&](const std::string& why) {
    *error = why;
    if (keep != nullptr) {
      std::fclose(keep);
      plughost::RemoveTemporary(*temporary);
    }
    temporary->clear();
    plughost::CloseInput(&source);
    return false;
  };
  // The signature first: a stream that is no PNG (`yes`, /dev/urandom) is not copied up to 2 GiB
  // only to be refused then.
  std::string why;
  switch (plughost::PeekStream(&source, plughost::kSignatureBytes, &why)) {
    case plughost::StreamStatus::Interrupted:
      return fail(source.name + ": interrupted while it was read; no output was written");
    case plughost::StreamStatus::Failed:
      return fail(why);
    default:
      break;
  }
  if (!plughost::StartsAsPng(source.prefix)) {
    if (notPng != nullptr) *notPng = true;
    return fail(source.name + ": not a PNG file: it does not start with the PNG signature; it was not read further");
  }
  if (keep == nullptr) return fail("cannot keep " + source.name + " in a temporary file: " + keepError);
  if (limit >= 0) source.limit = limit;
  const bool kept = plughost::SpoolStreamInto(&source, keep, temporary, error);
  plughost::CloseInput(&source);
  if (!kept) return false;
  *path = *temporary;
  return true;
}

void ReleaseInput(const std::string& temporary) {
  if (!temporary.empty()) plughost::RemoveTemporary(temporary);
}

std::string SameFileProblem(const std::string& input, const std::vector<std::string>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& out = outputs[i];
    if (out.empty()) continue;
    if (plughost::SameFile(input, true, out, false))
      return out + " is the same file as the input " + input + "; it is not overwritten (give another name)";
    for (size_t j = 0; j < i; ++j)
      if (!outputs[j].empty() && plughost::SameTarget(outputs[j], out))
        return outputs[j] == out ? out + " is given for two outputs"
                                 : outputs[j] + " and " + out + " name one file; it is given for two outputs";
  }
  return "";
}

std::string TerminalProblem(const std::string& input, const std::vector<std::pair<std::string, std::string>>& outputs,
                            bool force) {
  if (force) return "";
  if (!input.empty() && plughost::NamesTerminal(input, 0))
    return (input == "-" ? std::string("standard input") : input) +
           " is a terminal: a picture is not read from a terminal (give a FILE or a pipe, or --force to read it "
           "all the same)";
  for (const auto& [name, what] : outputs)
    if (!name.empty() && plughost::NamesTerminal(name, 1))
      return (name == "-" ? std::string("standard output") : name) + " is a terminal: " + what +
             " not written to a terminal (redirect it, give a FILE, or --force to write it all the same)";
  return "";
}
