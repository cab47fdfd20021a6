// The open fuzzer: any bytes as a file, with the host's behaviour taken from the input, through the
// whole open sequence; the plug-in must answer clear codes, release everything, stay within its
// buffers and its continue budget, deliver every row when it says it succeeded, and agree with
// libpng's pixels whenever both read the file.
//
// Input: a file that starts with the PNG signature's first byte is opened with every chunk's CRC
// made right first, so that changed bytes reach the parts of the reader behind the CRC checks.
// Anything else starts with four bytes of host choices, then the file: the kind of host call that
// fails (0 none, 1 buffer, 2 handle, 3 pointer allocation, 4 FSRead, 5 seek, else none), its index
// less one, the number of continue calls after which the host gives up (0 never), and flags (bit 0:
// open the file a second time, cleanly, with the same globals, and demand what a fresh plug-in
// gives; bit 1: save what was opened, with the document's file-info block as the open left it, and
// demand the same image back from the saved file; bit 2: leave the CRCs as they are; bits 3 and 4:
// a host whose stack is 4, 8 or 12 bytes off its 16-byte boundary at every call; bits 5 to 7: a host
// whose reads, and the system's reads and writes, move at most that many bytes a call, 0 none).
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "HostAccounting.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostQuirks.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/InputBytes.h"
#include "testing/MemoryFile.h"
#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"
#include "testing/SaveRules.h"
#include "testing/SaveSequence.h"

namespace {

using harness::OpenChoices;
using harness::OpenRecord;

const int64_t kCompareUpTo = 4 << 20;

struct OpenInput {
  OpenChoices choices;
  bool reopen = false;
  bool saveBack = false;
  plughost::HostQuirks quirks;
  std::vector<uint8_t> file;
};

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Each whole chunk after the signature gets the CRC of its type and data.
void MakeCrcsRight(std::vector<uint8_t>* file) {
  std::vector<uint8_t>& f = *file;
  size_t at = 8;
  while (at + 12 <= f.size() && Be32(&f[at]) <= f.size() - at - 12) {
    const uint32_t length = Be32(&f[at]);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &f[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) f[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

OpenInput Split(const uint8_t* data, size_t size) {
  OpenInput in;
  if (size > 0 && data[0] == 0x89) {
    in.file.assign(data, data + size);
    MakeCrcsRight(&in.file);
    return in;
  }
  fuzzing::InputBytes bytes{data, size};
  const int kind = bytes.Byte() % 8;
  const int index = bytes.Byte() + 1;
  plughost::FaultPlan& plan = in.choices.plan;
  switch (kind) {
    case 1: plan.bufferAlloc = index; break;
    case 2: plan.handleAlloc = index; break;
    case 3: plan.pointerAlloc = index; break;
    case 4: plan.read = index; break;
    case 5: plan.seek = index; break;
    default: break;
  }
  in.choices.giveUpAfter = bytes.Byte();
  const uint8_t flags = bytes.Byte();
  in.reopen = (flags & 1) != 0;
  in.saveBack = (flags & 2) != 0;
  in.choices.keepFileInfo = in.saveBack;
  in.quirks.stackShift = ((flags >> 3) & 3u) * 4;
  in.quirks.readCount = in.quirks.writeCount = (flags >> 5) & 7u;
  in.file.assign(bytes.Rest(), bytes.Rest() + bytes.Left());
  if ((flags & 4) == 0) MakeCrcsRight(&in.file);
  return in;
}

void Check(const std::string& fault) { FUZZ_CHECK(fault.empty(), "%s", fault.c_str()); }

// Images of up to this many bytes are saved back; larger ones only cost time.
const int64_t kSaveBackUpTo = 1 << 20;

// The host saves the document it opened: the image as delivered, with the file's own options.
void SaveBack(const OpenRecord& opened) {
  if (!harness::Succeeded(opened) || !opened.pixelsKept || opened.fileInfo == nullptr ||
      static_cast<int64_t>(opened.pixels.size()) > kSaveBackUpTo)
    return;
  harness::SaveImage image;
  image.mode = opened.layout.mode;
  image.width = opened.layout.width;
  image.height = opened.layout.height;
  image.planes = opened.layout.planes;
  image.pixels = opened.pixels;
  std::memcpy(image.tables, opened.palette.data(), sizeof image.tables);
  harness::SaveChoices choices;
  choices.fileInfo = opened.fileInfo;
  choices.interlace = static_cast<const PngFileInfo*>(*opened.fileInfo)->interlace == 1 ? 1 : 0;
  harness::MemoryFile file;
  intptr_t slot = 0;
  const harness::SaveRecord saved = harness::RunSave(file.fd, image, choices, &slot);
  harness::ReleaseGlobals(&slot);
  const std::vector<uint8_t> bytes = file.Contents();
  Check(harness::SaveFault(saved, image, bytes, false));
  FUZZ_CHECK(harness::Succeeded(saved), "the opened image could not be saved (%s)", harness::Describe(saved).c_str());
  Check(harness::RoundTripMismatch(image, choices, bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const OpenInput in = Split(data, size);
  harness::MemoryFile file(in.file.data(), in.file.size());
  // The quirks hold for the whole input, reopen and save-back included; the next input sets its own.
  plughost::UseHostQuirks(in.quirks);
  intptr_t slot = 0;
  const OpenRecord first = harness::RunOpen(file.fd, in.choices, &slot);
  Check(harness::OpenFault(first));
  const bool clean = !first.faultHit && in.choices.giveUpAfter == 0;
  if (clean) Check(harness::ReferenceMismatch(first, in.file.data(), in.file.size(), kCompareUpTo));
  if (in.reopen) {
    const OpenRecord reused = harness::RunOpen(file.fd, OpenChoices{}, &slot);
    Check(harness::OpenFault(reused));
    intptr_t freshSlot = 0;
    const OpenRecord fresh = harness::RunOpen(file.fd, OpenChoices{}, &freshSlot);
    Check(harness::OpenFault(fresh));
    harness::ReleaseGlobals(&freshSlot);
    Check(harness::OutcomeMismatch(reused, fresh));
  }
  if (in.saveBack) {
    SaveBack(first);
    if (first.fileInfo != nullptr) plughost::DisposeHostHandle(first.fileInfo);
  }
  harness::ReleaseGlobals(&slot);
  FUZZ_CHECK(plughost::GetAccounting().handlesHeld == 0, "%d host handles left", plughost::GetAccounting().handlesHeld);
  return 0;
}
