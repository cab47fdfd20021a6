// The differential inflate fuzzer: the same compressed stream inflated by zlib-ng (the plug-in's
// library) and by the system zlib, the same way, must give the same bytes and the same kind of
// outcome: stream end, data error, more input needed, a preset dictionary asked for.
//
// Input: two bytes of choices, then the stream. Byte 0: bits 0-1 the flush mode (none, partial,
// sync, finish), bit 3 a raw deflate stream instead of a zlib stream, bits 4-7 the input piece
// (1 << n bytes, n above 12 taken as "all at once"). Byte 1: bits 0-3 the output piece (1 << n
// bytes). Other bits are unused. (Z_BLOCK is left out: called again at a block boundary, inflate
// returns at once without moving, by design.)
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "fuzz/InflateSteps.h"

namespace {

// A bomb stops here on both sides; what came out before must still agree.
const size_t kOutputLimit = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  using fuzzing::InflateSteps;
  static const int kFlush[4] = {0, 1, 2, 4};
  InflateSteps steps;
  steps.flush = kFlush[data[0] & 3];
  steps.raw = (data[0] & 8) != 0;
  const int in = data[0] >> 4;
  steps.inputPiece = in > 12 ? size : size_t{1} << in;
  steps.outputPiece = size_t{1} << (data[1] & 15);
  steps.outputLimit = kOutputLimit;
  const uint8_t* stream = data + 2;
  const size_t length = size - 2;

  const fuzzing::InflateResult ng = fuzzing::InflateWithZlibNg(stream, length, steps);
  const fuzzing::InflateResult sys = fuzzing::InflateWithSystemZlib(stream, length, steps);
  FUZZ_CHECK(ng.outcome != fuzzing::InflateOutcome::Failed, "zlib-ng answered %d", ng.code);
  FUZZ_CHECK(sys.outcome != fuzzing::InflateOutcome::Failed, "the system zlib answered %d", sys.code);
  FUZZ_CHECK(ng.outcome == sys.outcome, "zlib-ng: %s, the system zlib: %s", fuzzing::OutcomeName(ng.outcome),
             fuzzing::OutcomeName(sys.outcome));
  FUZZ_CHECK(ng.bytes.size() == sys.bytes.size(), "%s after %zu bytes from zlib-ng, %zu from the system zlib",
             fuzzing::OutcomeName(ng.outcome), ng.bytes.size(), sys.bytes.size());
  FUZZ_CHECK(ng.bytes.empty() || std::memcmp(ng.bytes.data(), sys.bytes.data(), ng.bytes.size()) == 0,
             "the same number of bytes (%zu), different bytes", ng.bytes.size());
  return 0;
}
