// Inputs and outputs as the commands check them before anything is written: "-" for standard input,
// and an output that would be the input itself.
#include "Commands.h"
#include "HostReplacement.h"

bool PrepareInput(std::string* path, std::string* temporary, std::string* error) {
  temporary->clear();
  if (*path != "-") return true;
  // The plug-in seeks in its file; a pipe cannot, so what comes in is kept in a file first.
  if (!plughost::CopyStandardInput(temporary, error)) return false;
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
      if (outputs[j] == out || plughost::SameFile(outputs[j], false, out, false))
        return out + " is given for two outputs";
  }
  return "";
}
