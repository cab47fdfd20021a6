// An output file that is written in one pass, can go back to the end of its header, and is
// removed again if the operation that writes it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "HostCore.h"

namespace plughost {

struct OutputFile {
  std::string path;
  FILE* file = nullptr;
  int64_t dataStart = 0;  // where the rows begin, after any header
  bool created = false;   // only a file this host created is ever removed
  std::string error;
};

PLUGHOST_API bool CreateOutput(OutputFile* out);
PLUGHOST_API bool WriteOutput(OutputFile* out, const void* bytes, size_t count);
// Marks the current position as the start of the rows.
PLUGHOST_API bool MarkDataStart(OutputFile* out);
PLUGHOST_API bool RewindToData(OutputFile* out);
PLUGHOST_API bool CloseOutput(OutputFile* out);
PLUGHOST_API void RemoveOutput(OutputFile* out);

}  // namespace plughost
