// The round-trip fuzzer: a small image and save options taken from the input, saved through the whole
// save sequence into a memory-backed file, then opened again; a save that succeeds must give back
// exactly the pixels (and colour tables) the file keeps, one that fails must say so with a clear code,
// leave a file that does not claim to be complete, and in every case release all it took.
//
// Input bytes: mode, planes, width - 1, height - 1, options (bit 0 Adam7, bits 1-3 filter, bit 4 the
// host brings no file-info block), the host's trouble (0 none, 1 buffer, 2 handle, 3 pointer
// allocation, 4 seek, 5 cancel at the Nth CheckAbort, 6 writes fail past the file's first N bytes,
// 7 the host stops after N continue calls, else none), N as two bytes, a seed for the colour tables; the rest are the pixel bytes, repeated.
#include <string>

#include "HostAccounting.h"
#include "HostFaults.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/InputBytes.h"
#include "testing/MemoryFile.h"
#include "testing/OpenSequence.h"
#include "testing/SaveRules.h"
#include "testing/SaveSequence.h"
#include "testing/WriteLimit.h"

namespace {

using harness::SaveChoices;
using harness::SaveImage;
using harness::SaveRecord;

struct Trial {
  SaveImage image;
  SaveChoices choices;
  int64_t writeLimit = -1;  // the file refuses to grow past this many bytes (-1: never)
};

Trial TrialFromInput(const uint8_t* data, size_t size) {
  fuzzing::InputBytes in{data, size};
  Trial t;
  SaveImage& im = t.image;
  im.mode = static_cast<int16_t>(in.Byte() % 4);
  const uint8_t planes = in.Byte();
  switch (im.mode) {
    case ModeBitmap: im.planes = 1; break;
    case ModeGrayscale: im.planes = 1 + planes % 3; break;
    case ModeIndexed: im.planes = 1 + planes % 2; break;
    default: im.planes = 3 + planes % 3; break;
  }
  im.width = 1 + in.Byte() % 64;
  im.height = 1 + in.Byte() % 64;
  const uint8_t options = in.Byte();
  t.choices.interlace = options & 1;
  t.choices.filter = static_cast<uint8_t>(((options >> 1) & 7) % 6);
  t.choices.documentBlock = (options & 0x10) == 0;
  const int trouble = in.Byte() % 8;
  const uint16_t n = in.Word();
  plughost::FaultPlan& plan = t.choices.plan;
  const int index = n % 512 + 1;
  switch (trouble) {
    case 1: plan.bufferAlloc = index; break;
    case 2: plan.handleAlloc = index; break;
    case 3: plan.pointerAlloc = index; break;
    case 4: plan.seek = index; break;
    case 5: t.choices.abortAt = index; break;
    case 6: t.writeLimit = n; break;
    case 7: t.choices.giveUpAfter = n % 160 + 1; break;
    default: break;
  }
  const uint8_t seed = in.Byte();
  for (int i = 0; i < 768; ++i) im.tables[i] = static_cast<uint8_t>(i * 97 + seed * 31 + (i >> 8) * seed);
  const size_t count = static_cast<size_t>(im.Stride()) * static_cast<size_t>(im.height);
  im.pixels.resize(count);
  const uint8_t* rest = in.Rest();
  const size_t left = in.Left();
  for (size_t i = 0; i < count; ++i)
    im.pixels[i] = left > 0 ? static_cast<uint8_t>(rest[i % left] + 29 * (i / left)) : static_cast<uint8_t>(i * 7);
  return t;
}

void Check(const std::string& fault, const std::string& what) {
  FUZZ_CHECK(fault.empty(), "%s; %s", fault.c_str(), what.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Trial t = TrialFromInput(data, size);
  harness::MemoryFile file;
  intptr_t slot = 0;
  SaveRecord s;
  if (t.writeLimit >= 0) {
    const harness::WriteLimit full(t.writeLimit);
    s = harness::RunSave(file.fd, t.image, t.choices, &slot);
  } else {
    s = harness::RunSave(file.fd, t.image, t.choices, &slot);
  }
  harness::ReleaseGlobals(&slot);
  const std::string what = "mode " + std::to_string(t.image.mode) + " planes " + std::to_string(t.image.planes) + " " +
                           std::to_string(t.image.width) + "x" + std::to_string(t.image.height) + " interlace " +
                           std::to_string(t.choices.interlace) + " filter " + std::to_string(t.choices.filter);

  Check(harness::SaveFault(s, t.image, file.Contents(), t.writeLimit >= 0), what);
  FUZZ_CHECK(plughost::GetAccounting().handlesHeld == 0, "%d host handles left (%s)",
             plughost::GetAccounting().handlesHeld, what.c_str());
  if (harness::Succeeded(s)) Check(harness::RoundTripMismatch(t.image, t.choices, file.Contents()), what);
  return 0;
}
