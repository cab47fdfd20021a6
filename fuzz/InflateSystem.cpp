// The system zlib's side of the differential inflate target.
#include <zlib.h>

#include "fuzz/InflateSteps.h"

namespace fuzzing {
namespace {

// Fits zlib's functions to the names InflateInSteps expects, so the shared loop runs on a
// z_stream; a nonzero answer from Init makes that loop return at once with the outcome still
// Failed.
struct SystemZlibApi {
  using Stream = z_stream;
  static int Init(Stream* s, int windowBits) { return inflateInit2(s, windowBits); }
  static int Inflate(Stream* s, int flush) { return inflate(s, flush); }
  static void End(Stream* s) { inflateEnd(s); }
  static constexpr int StreamEnd = Z_STREAM_END, NeedDict = Z_NEED_DICT, DataError = Z_DATA_ERROR,
                       BufError = Z_BUF_ERROR;
};

}  // namespace

InflateResult InflateWithSystemZlib(const uint8_t* data, size_t size, const InflateSteps& steps) {
  return InflateInSteps<SystemZlibApi>(data, size, steps);
}

}  // namespace fuzzing
