// Output files written by the host: created, written, rewound to the rows, closed or removed.
#define _FILE_OFFSET_BITS 64
#include "HostOutputFile.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace plughost {

namespace {

bool Fail(OutputFile* out, const char* what) {
  out->error = std::string("cannot ") + what + " " + out->path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool CreateOutput(OutputFile* out) {
  out->file = std::fopen(out->path.c_str(), "wb");
  if (out->file == nullptr) return Fail(out, "create");
  out->created = true;
  out->dataStart = 0;
  return true;
}

bool WriteOutput(OutputFile* out, const void* bytes, size_t count) {
  if (out->file == nullptr) return false;
  if (count != 0 && std::fwrite(bytes, 1, count, out->file) != count) return Fail(out, "write");
  return true;
}

bool MarkDataStart(OutputFile* out) {
  const off_t at = ftello(out->file);
  if (at < 0) return Fail(out, "find the position in");
  out->dataStart = at;
  return true;
}

bool RewindToData(OutputFile* out) {
  if (out->file == nullptr) return false;
  if (fseeko(out->file, static_cast<off_t>(out->dataStart), SEEK_SET) != 0) return Fail(out, "rewind");
  return true;
}

bool CloseOutput(OutputFile* out) {
  if (out->file == nullptr) return false;
  const bool flushed = std::fflush(out->file) == 0;
  const bool closed = std::fclose(out->file) == 0;
  out->file = nullptr;
  if (!flushed || !closed) return Fail(out, "finish writing");
  return true;
}

void RemoveOutput(OutputFile* out) {
  if (out->file != nullptr) std::fclose(out->file);
  out->file = nullptr;
  if (out->created) std::remove(out->path.c_str());
  out->created = false;
}

}  // namespace plughost
