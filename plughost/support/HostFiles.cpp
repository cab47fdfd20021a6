// The host's file functions on the document's open file: length, position, seek and read, each
// answer shown to the watcher a harness may set.
//
// A file reference is the low 16 bits of the record's fileHandle; HostSystemFiles.h turns it back
// into the system's file.
#include "HostFiles.h"

#include <climits>

#include "HostFaults.h"
#include "HostQuirks.h"
#include "HostSystemFiles.h"
#include "PluginLibrary.h"

using namespace plughost;

namespace {

// A plain pointer, tested once a call: plughost sets none, so its calls cost one comparison more.
HostCallWatcher watcher = nullptr;

int16_t Length(int16_t file, int32_t* length) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  if (length == nullptr) return kBadParameter;
  int64_t size = 0;
  if (ReferenceLength(file, &size) != 0) return kBadFileRef;
  // The host counts file positions in 32 signed bits.
  if (size > INT32_MAX) return kBadPosition;
  *length = static_cast<int32_t>(size);
  return 0;
}

int16_t Position(int16_t file, int32_t* position) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  if (position == nullptr) return kBadParameter;
  int64_t at = 0;
  const int16_t code = ReferencePosition(file, &at);
  if (code != 0) return code;
  if (at > INT32_MAX) return kBadPosition;
  *position = static_cast<int32_t>(at);
  return 0;
}

int16_t Seek(int16_t file, int16_t mode, int32_t offset) {
  if (FaultNow(FaultKind::Seek)) return kIoError;
  int64_t size = 0;
  if (ReferenceLength(file, &size) != 0) return kBadFileRef;
  int64_t base = 0;
  if (mode == 1) {
    if (ReferencePosition(file, &base) != 0) return kIoError;
  } else if (mode != 0) {
    return kBadParameter;
  }
  const int64_t target = base + offset;
  // Refused positions leave the file where it was.
  if (target < 0 || target > size) return kBadPosition;
  return ReferenceSeek(file, target);
}

int16_t Read(int16_t file, int32_t* count, void* buffer) {
  if (count == nullptr) return kBadParameter;
  if (FaultNow(FaultKind::Read)) {
    *count = 0;
    return kIoError;
  }
  if (*count < 0 || (buffer == nullptr && *count > 0)) {
    *count = 0;
    return kBadParameter;
  }
  // A host may deliver fewer bytes than asked, with no error: a short count is a legal answer.
  const int32_t wanted = LimitReadCount(*count);
  int32_t done = 0;
  const int16_t code = ReferenceRead(file, buffer, wanted, &done);
  *count = done;
  if (code != 0) return code;
  return done < wanted ? kFileEnded : 0;
}

}  // namespace

namespace plughost {

HostCallWatcher WatchHostCalls(HostCallWatcher next) {
  const HostCallWatcher previous = watcher;
  watcher = next;
  return previous;
}

int16_t Watched(WatchedCall call, int16_t code, int32_t bytes) {
  if (watcher != nullptr) watcher(call, code, bytes);
  return code;
}

}  // namespace plughost

extern "C" PLUGIN_API int16_t HOSTCALL GetEOF(int16_t file, int32_t* length) {
  return Watched(WatchedCall::GetEOF, Length(file, length));
}

extern "C" PLUGIN_API int16_t HOSTCALL GetFPos(int16_t file, int32_t* position) {
  return Watched(WatchedCall::GetFPos, Position(file, position));
}

extern "C" PLUGIN_API int16_t HOSTCALL SetFPos(int16_t file, int16_t mode, int32_t offset) {
  return Watched(WatchedCall::SetFPos, Seek(file, mode, offset));
}

extern "C" PLUGIN_API int16_t HOSTCALL FSRead(int16_t file, int32_t* count, void* buffer) {
  const int16_t code = Read(file, count, buffer);
  return Watched(WatchedCall::FSRead, code, count != nullptr && *count > 0 ? *count : 0);
}
