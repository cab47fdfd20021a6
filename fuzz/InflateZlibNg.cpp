// zlib-ng's side of the differential inflate target.
#include "fuzz/InflateSteps.h"
#include "png/Compression.h"

namespace fuzzing {
namespace {

// Gives InflateInSteps the same shape as the system side, but over zng_stream and the zng_
// functions, so any difference in results comes from the libraries and not from the loop.
// OutcomeName also lives here and serves both sides.
struct ZlibNgApi {
  using Stream = zng_stream;
  static int Init(Stream* s, int windowBits) { return zng_inflateInit2(s, windowBits); }
  static int Inflate(Stream* s, int flush) { return zng_inflate(s, flush); }
  static void End(Stream* s) { zng_inflateEnd(s); }
  static constexpr int StreamEnd = Z_STREAM_END, NeedDict = Z_NEED_DICT, DataError = Z_DATA_ERROR,
                       BufError = Z_BUF_ERROR;
};

}  // namespace

InflateResult InflateWithZlibNg(const uint8_t* data, size_t size, const InflateSteps& steps) {
  return InflateInSteps<ZlibNgApi>(data, size, steps);
}

const char* OutcomeName(InflateOutcome outcome) {
  switch (outcome) {
    case InflateOutcome::StreamEnd: return "stream end";
    case InflateOutcome::DataError: return "data error";
    case InflateOutcome::NeedsInput: return "needs more input";
    case InflateOutcome::NeedsDictionary: return "needs a dictionary";
    case InflateOutcome::OutputLimit: return "output limit";
    case InflateOutcome::Failed: return "failed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled one.
  return "?";
}

}  // namespace fuzzing
