// An output file that is written in one pass and can go back to the end of its header. It is
// written into a temporary file of its own (HostReplacement.h): finishing it leaves the target as
// it was, committing puts it in the target's place, and removing it removes only the temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "HostCore.h"
#include "HostReplacement.h"

namespace plughost {

struct OutputFile {
  std::string path;
  FILE* file = nullptr;
  int64_t dataStart = 0;  // where the rows begin, after any header
  Replacement replacement;
  bool finished = false;  // every byte is in the temporary file, which is on the disk
  std::string error;
};

PLUGHOST_API bool CreateOutput(OutputFile* out);
PLUGHOST_API bool WriteOutput(OutputFile* out, const void* bytes, size_t count);
// Marks the current position as the start of the rows.
PLUGHOST_API bool MarkDataStart(OutputFile* out);
PLUGHOST_API bool RewindToData(OutputFile* out);
// Completes the temporary file; the target is not touched yet.
PLUGHOST_API bool CloseOutput(OutputFile* out);
// Puts the completed file in the target's place.
PLUGHOST_API bool CommitOutput(OutputFile* out);
// Removes what plughost wrote, never the target.
PLUGHOST_API void RemoveOutput(OutputFile* out);

}  // namespace plughost
