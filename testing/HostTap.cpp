// The tap between the plug-in and the host: the file functions and the scripting utilities are
// defined here as well as in the host's library, so the plug-in's code linked into this program calls these, and each forwards to
// the host's own (the next definition the dynamic linker finds) and notes what it answered.
#include "fuzz/HostTap.h"

#include <dlfcn.h>

#include <bitset>
#include <cstdlib>

#include "host/PluginLibrary.h"

namespace hosttap {

namespace {

std::bitset<65536> codes;
int64_t fileCalls = 0;
int64_t bytesRead = 0;

void Note(int16_t code) {
  if (code != 0) codes.set(static_cast<uint16_t>(code));
}

template <typename Function>
Function HostFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Function>(symbol);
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

void Reset() {
  codes.reset();
  fileCalls = 0;
  bytesRead = 0;
}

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

}  // namespace hosttap

extern "C" int16_t HOSTCALL GetEOF(int16_t file, int32_t* length) {
  static const auto host = hosttap::HostFunction<int16_t(HOSTCALL*)(int16_t, int32_t*)>("GetEOF");
  ++hosttap::fileCalls;
  const int16_t code = host(file, length);
  hosttap::Note(code);
  return code;
}

extern "C" int16_t HOSTCALL GetFPos(int16_t file, int32_t* position) {
  static const auto host = hosttap::HostFunction<int16_t(HOSTCALL*)(int16_t, int32_t*)>("GetFPos");
  ++hosttap::fileCalls;
  const int16_t code = host(file, position);
  hosttap::Note(code);
  return code;
}

extern "C" int16_t HOSTCALL SetFPos(int16_t file, int16_t mode, int32_t offset) {
  static const auto host = hosttap::HostFunction<int16_t(HOSTCALL*)(int16_t, int16_t, int32_t)>("SetFPos");
  ++hosttap::fileCalls;
  const int16_t code = host(file, mode, offset);
  hosttap::Note(code);
  return code;
}

extern "C" int16_t HOSTCALL FSRead(int16_t file, int32_t* count, void* buffer) {
  static const auto host = hosttap::HostFunction<int16_t(HOSTCALL*)(int16_t, int32_t*, void*)>("FSRead");
  ++hosttap::fileCalls;
  const int16_t code = host(file, count, buffer);
  if (count != nullptr && *count > 0) hosttap::bytesRead += *count;
  hosttap::Note(code);
  return code;
}

extern "C" int16_t HOSTCALL UtilReadDescriptors(void* globals, uint32_t parameters, uint32_t services,
                                                DescriptorProc callback, int16_t* result) {
  static const auto host =
      hosttap::HostFunction<int16_t(HOSTCALL*)(void*, uint32_t, uint32_t, DescriptorProc, int16_t*)>(
          "UtilReadDescriptors");
  const int16_t code = host(globals, parameters, services, callback, result);
  hosttap::Note(code);
  if (result != nullptr) hosttap::Note(*result);
  return code;
}

extern "C" int16_t HOSTCALL UtilWriteDescriptors(void* globals, uint32_t parameters, uint32_t services,
                                                 DescriptorProc callback, int16_t* result) {
  static const auto host =
      hosttap::HostFunction<int16_t(HOSTCALL*)(void*, uint32_t, uint32_t, DescriptorProc, int16_t*)>(
          "UtilWriteDescriptors");
  const int16_t code = host(globals, parameters, services, callback, result);
  hosttap::Note(code);
  if (result != nullptr) hosttap::Note(*result);
  return code;
}
