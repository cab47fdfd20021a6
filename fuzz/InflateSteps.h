// One way of inflating a compressed stream, run the same way by zlib-ng and by the system zlib so
// that the two can be compared: the input handed over in pieces of one size, the output taken in
// pieces of another, one flush mode, a zlib or a raw deflate stream. Each library's side lives in
// a file of its own (their headers cannot share one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

struct InflateSteps {
  size_t inputPiece = 1;   // bytes given at a time
  size_t outputPiece = 1;  // room given at a time
  int flush = 0;           // Z_NO_FLUSH 0, Z_PARTIAL_FLUSH 1, Z_SYNC_FLUSH 2 or Z_FINISH 4
  bool raw = false;        // a raw deflate stream instead of a zlib stream
  size_t outputLimit = 0;  // inflating stops once this many bytes have come out
};

enum class InflateOutcome {
  StreamEnd,        // the stream ended (and its check value matched)
  DataError,        // the data is not a valid stream (Z_DATA_ERROR)
  NeedsInput,       // all input used, the stream not ended
  NeedsDictionary,  // a zlib header asks for a preset dictionary
  OutputLimit,      // stopped at outputLimit bytes
  Failed,           // any other answer (memory, stream state): never expected
};

struct InflateResult {
  InflateOutcome outcome = InflateOutcome::Failed;
  std::vector<uint8_t> bytes;  // every byte that came out, up to outputLimit
  int code = 0;                // the library's last answer
};

InflateResult InflateWithZlibNg(const uint8_t* data, size_t size, const InflateSteps& steps);
InflateResult InflateWithSystemZlib(const uint8_t* data, size_t size, const InflateSteps& steps);

const char* OutcomeName(InflateOutcome outcome);

// The loop both sides run, over a library described by Api: Stream, Init(stream, windowBits),
// Inflate(stream, flush), End(stream), and the codes StreamEnd, NeedDict, DataError, BufError.
template <typename Api>
InflateResult InflateInSteps(const uint8_t* data, size_t size, const InflateSteps& steps) {
  InflateResult result;
  typename Api::Stream stream{};
  if (Api::Init(&stream, steps.raw ? -15 : 15) != 0) return result;
  std::vector<uint8_t> room(steps.outputPiece);
  size_t given = 0;
  for (;;) {
    if (stream.avail_in == 0 && given < size) {
      const size_t n = size - given < steps.inputPiece ? size - given : steps.inputPiece;
      stream.next_in = const_cast<decltype(stream.next_in)>(data + given);
      stream.avail_in = static_cast<decltype(stream.avail_in)>(n);
      given += n;
    }
    stream.next_out = room.data();
    stream.avail_out = static_cast<decltype(stream.avail_out)>(room.size());
    const auto inBefore = stream.avail_in;
    const int r = Api::Inflate(&stream, steps.flush);
    result.code = r;
    const size_t produced = room.size() - stream.avail_out;
    const size_t keep = result.bytes.size() + produced > steps.outputLimit ? steps.outputLimit - result.bytes.size()
                                                                             : produced;
    result.bytes.insert(result.bytes.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(keep));
    if (result.bytes.size() >= steps.outputLimit) {
      result.outcome = InflateOutcome::OutputLimit;
      break;
    }
    if (r == Api::StreamEnd) {
      result.outcome = InflateOutcome::StreamEnd;
      break;
    }
    if (r == Api::NeedDict) {
      result.outcome = InflateOutcome::NeedsDictionary;
      break;
    }
    if (r == Api::DataError) {
      result.outcome = InflateOutcome::DataError;
      break;
    }
    if (r < 0 && r != Api::BufError) break;  // Failed
    // Output room left over with every byte of input given and taken: the stream needs more input.
    // (A call that used no input and gave no output, with input all given, says the same.)
    const bool noProgress = produced == 0 && stream.avail_in == inBefore;
    if (given == size && stream.avail_in == 0 && (stream.avail_out > 0 || noProgress)) {
      result.outcome = InflateOutcome::NeedsInput;
      break;
    }
    if (noProgress && r == Api::BufError) break;  // Failed: stuck with input and room
  }
  Api::End(&stream);
  return result;
}

}  // namespace fuzzing
