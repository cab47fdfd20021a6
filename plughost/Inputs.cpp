// Inputs and outputs as the commands check them before anything is written: "-" and every other
// input that is not a regular file, read once into a file of plughost's own, and an output that
// would be the input itself.
#include <sys/stat.h>

#include "Commands.h"
#include "HostInput.h"
#include "HostReplacement.h"

bool PrepareInput(std::string* path, std::string* temporary, std::string* error, int64_t limit) {
  temporary->clear();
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
  // bytes once, so they are kept in a file first.
  if (limit >= 0) source.limit = limit;
  const bool kept = plughost::SpoolStream(&source, temporary, error);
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
