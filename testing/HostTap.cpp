// The tap between the plug-in and the host: a watcher of the host library's file functions and
// scripting utilities, and a buffer suite in front of the host's, each noting what the host answered.
#include "testing/HostTap.h"

#include <bitset>

namespace harness {
namespace tap {

namespace {

std::bitset<65536> codes;
int64_t fileCalls = 0;
int64_t bytesRead = 0;

void Note(int16_t code) {
  if (code != 0) codes.set(static_cast<uint16_t>(code));
}

void Watcher(plughost::WatchedCall call, int16_t code, int32_t bytes) {
  switch (call) {
    case plughost::WatchedCall::GetEOF:
    case plughost::WatchedCall::GetFPos:
    case plughost::WatchedCall::SetFPos:
    case plughost::WatchedCall::FSRead: ++fileCalls; break;
    case plughost::WatchedCall::ReadDescriptors:
    case plughost::WatchedCall::WriteDescriptors: break;
  }
  bytesRead += bytes;
  Note(code);
}

HostBufferSuite* hostSuite = nullptr;
int32_t bufferLimit = 0;
// The host's code for a buffer it cannot give: the one its own suite answers.
const int16_t kNoMemory = -108;

int16_t HOSTCALL TappedAlloc(int32_t size, int32_t* id) {
  if (bufferLimit > 0 && size > bufferLimit) {
    Note(kNoMemory);
    return kNoMemory;
  }
  const int16_t code = hostSuite->BufferAlloc(size, id);
  Note(code);
  return code;
}

void* HOSTCALL TappedLock(int32_t id, uint8_t moveHigh) { return hostSuite->BufferLock(id, moveHigh); }
void HOSTCALL TappedUnlock(int32_t id) { hostSuite->BufferUnlock(id); }
void HOSTCALL TappedRelease(int32_t id) { hostSuite->BufferRelease(id); }

HostBufferSuite tappedSuite = {2, 4, TappedAlloc, TappedLock, TappedUnlock, TappedRelease};

}  // namespace

Watch::Watch() {
  codes.reset();
  fileCalls = 0;
  bytesRead = 0;
  previous = plughost::WatchHostCalls(Watcher);
}

Watch::~Watch() { plughost::WatchHostCalls(previous); }

bool Produced(int16_t code) { return codes.test(static_cast<uint16_t>(code)); }

int64_t FileCalls() { return fileCalls; }
int64_t BytesRead() { return bytesRead; }

HostBufferSuite* TappedBufferSuite(HostBufferSuite* host, int32_t largestBuffer) {
  hostSuite = host;
  bufferLimit = largestBuffer;
  tappedSuite.suiteVersion = host->suiteVersion;
  tappedSuite.functionCount = host->functionCount;
  return &tappedSuite;
}

}  // namespace tap
}  // namespace harness
