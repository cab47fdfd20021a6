// A test's view of one host call: a record from the host stand-in, a globals block and a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "HostHandles.h"
#include "HostRecord.h"
#include "frame/Globals.h"
#include "testing/LinkedPlugin.h"

namespace harness {

// A temporary file holding `bytes`, open for reading and writing, removed on destruction.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const std::vector<uint8_t>& bytes = {}) {
    char name[] = "/tmp/pngunitXXXXXX";
    fd = mkstemp(name);
    path = name;
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    lseek(fd, 0, SEEK_SET);
  }
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) std::abort();
    return out;
  }
  long Position() const { return lseek(fd, 0, SEEK_CUR); }
};

// One call's worth of state: the host's record, an initialised globals block and the document's
// PngFileInfo, with the file attached.
struct Call {
  FormatParams* record;
  PngGlobals* g;
  explicit Call(const TempFile* file = nullptr) {
    plughost::SetFaultPlan(plughost::FaultPlan{});
    record = plughost::NewRecord();
    g = new PngGlobals;
    InitGlobals(g);
    g->record = record;
    if (file != nullptr) record->fileHandle = file->fd;
    if (CreateFileInfo(g) != ResultOk) std::abort();
  }
  ~Call() {
    if (record->fileInfoHandle != nullptr) plughost::DisposeHostHandle(record->fileInfoHandle);
    delete g;
    plughost::DisposeRecord(record);
  }
  PngFileInfo* info() { return FileInfo(g); }
};

// One call of the entry point as the host makes it: first every block the plug-in may not rely on
// keeping in place is moved, as a real host may do between any two calls.
inline void HostCall(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result) {
  plughost::MoveHostBlocks();
  LinkedEntry(selector, record, slot, result);
}

// What the host frees when a document and the plug-in go away: the file-info block and the
// globals block whose handle the host kept in the slot.
inline void DisposeDocument(FormatParams* record, intptr_t slot) {
  if (record->fileInfoHandle != nullptr) plughost::DisposeHostHandle(record->fileInfoHandle);
  record->fileInfoHandle = nullptr;
  if (slot != 0) plughost::DisposeHostHandle(reinterpret_cast<Handle>(slot));
}

}  // namespace harness
