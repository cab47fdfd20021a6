// The corruption sweep: every single-byte change (four values per position) and every truncation of
// small valid files. Each damaged file opens or fails with a clear code, releases everything, keeps
// within the protocol and its continue budget, ends quickly, and where libpng reads it as well the
// host has received the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "SampleFiles.h"
#include "SweepFailures.h"
#include "testing/MemoryFile.h"
#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"

namespace {

using robust::SampleFile;
using robust::SweepFailures;

// One open is a matter of microseconds; a second means a loop that should not be there.
const double kSlowOpenSeconds = 1.0;

struct Tally {
  int opened = 0, refused = 0;
};

// Opens `bytes` and notes every rule it breaks; `mustFail` when no reader could take the file.
void OpenDamaged(const std::vector<uint8_t>& bytes, const std::string& what, bool mustFail, Tally* tally,
                 SweepFailures* failures) {
  harness::MemoryFile file(bytes);
  intptr_t slot = 0;
  const auto start = std::chrono::steady_clock::now();
  const harness::OpenRecord r = harness::RunOpen(file.fd, harness::OpenChoices{}, &slot);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  harness::ReleaseGlobals(&slot);
  if (failures->Note(what, harness::OpenFault(r))) return;
  if (took.count() > kSlowOpenSeconds)
    failures->Note(what, "took " + std::to_string(took.count()) + " s (" + harness::Describe(r) + ")");
  const bool opened = harness::Succeeded(r);
  if (opened && mustFail) failures->Note(what, "opened (" + harness::Describe(r) + ")");
  failures->Note(what, harness::ReferenceMismatch(r, bytes.data(), bytes.size(), 1 << 20));
  ++(opened ? tally->opened : tally->refused);
}

// Where the first IDAT chunk's data starts: a file cut before it holds no pixel at all.
size_t FirstImageData(const std::vector<uint8_t>& f) {
  size_t at = 8;
  while (at + 8 <= f.size()) {
    const uint32_t length = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
    if (f[at + 4] == 'I' && f[at + 5] == 'D' && f[at + 6] == 'A' && f[at + 7] == 'T') return at + 8;
    at += 12 + length;
  }
  return f.size();
}

// The bytes whose change no sound reader may take: the signature, and the type, data and CRC of
// IHDR, and the data and CRC of PLTE and of every IDAT chunk that holds image data the rows need.
// The chunks' CRCs guard them; the reader's refusal of unknown critical chunks and of an indexed
// image without a palette guards the palette's type and the first IDAT's. (IHDR's length is not consulted; a changed type byte can make PLTE
// or IDAT a chunk of another kind.) The samples' zlib streams are one compress() each: everything
// but the end-of-block code and the check value, at most the last 6 bytes, is needed for the rows,
// so an IDAT is guarded when it starts 8 or more bytes before the stream's end.
std::vector<bool> GuardedBytes(const std::vector<uint8_t>& f) {
  std::vector<bool> guarded(f.size(), false);
  for (size_t i = 0; i < 8 && i < f.size(); ++i) guarded[i] = true;
  auto length = [&](size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
  };
  auto is = [&](size_t at, const char* type) { return std::equal(type, type + 4, f.begin() + static_cast<long>(at + 4)); };
  const bool indexed = f.size() > 25 && f[25] == ColourIndexed;
  size_t streamSize = 0;
  for (size_t at = 8; at + 12 <= f.size(); at += 12 + length(at))
    if (is(at, "IDAT")) streamSize += length(at);
  size_t streamAt = 0;
  for (size_t at = 8; at + 12 <= f.size(); at += 12 + length(at)) {
    const size_t end = std::min(f.size(), at + 12 + length(at));
    size_t from = 0;
    if (is(at, "IHDR")) from = at + 4;
    // An indexed image's palette has its type guarded too: changed, it is a critical chunk the
    // reader does not know, or an ancillary one that leaves the image without a palette.
    if (is(at, "PLTE")) from = indexed ? at + 4 : at + 8;
    if (is(at, "IDAT")) {
      // The first IDAT's type keeps its upper-case I: any change of its other letters makes it an
      // unknown critical chunk.
      if (streamAt == 0)
        for (size_t i = at + 5; i < at + 8; ++i) guarded[i] = true;
      if (streamAt + 8 <= streamSize) from = at + 8;
      streamAt += length(at);
    }
    if (from != 0)
      for (size_t i = from; i < end; ++i) guarded[i] = true;
  }
  return guarded;
}

}  // namespace

TEST(CorruptionSweep, EverySingleByteChange) {
  for (const SampleFile& sample : robust::SweepSamples()) {
    SweepFailures failures;
    Tally tally;
    const std::vector<bool> guarded = GuardedBytes(sample.bytes);
    for (size_t at = 0; at < sample.bytes.size(); ++at) {
      const uint8_t was = sample.bytes[at];
      const uint8_t values[4] = {static_cast<uint8_t>(was ^ 0x01), static_cast<uint8_t>(was ^ 0x80), 0x00, 0xFF};
      for (uint8_t value : values) {
        if (value == was) continue;
        std::vector<uint8_t> damaged = sample.bytes;
        damaged[at] = value;
        // A changed signature byte makes any file a stranger; a changed byte of a critical chunk
        // does not match its CRC.
        OpenDamaged(damaged, "byte " + std::to_string(at) + " := " + std::to_string(value), guarded[at], &tally,
                    &failures);
      }
    }
    EXPECT_EQ(failures.count, 0) << sample.name << ": " << failures.Report();
    // The sweep must have taken both roads: changes the reader shrugs off (ancillary chunks, the
    // IHDR length, the end of the stream) and changes it refuses.
    EXPECT_GT(tally.opened, 0) << sample.name;
    EXPECT_GT(tally.refused, 0) << sample.name;
  }
}

TEST(CorruptionSweep, EveryTruncation) {
  for (const SampleFile& sample : robust::SweepSamples()) {
    SweepFailures failures;
    Tally tally;
    const size_t imageData = FirstImageData(sample.bytes);
    ASSERT_LT(imageData, sample.bytes.size()) << sample.name;
    for (size_t length = 0; length < sample.bytes.size(); ++length) {
      const std::vector<uint8_t> cut(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(length));
      OpenDamaged(cut, "cut to " + std::to_string(length) + " bytes", length <= imageData, &tally, &failures);
    }
    EXPECT_EQ(failures.count, 0) << sample.name << ": " << failures.Report();
    EXPECT_GT(tally.refused, 0) << sample.name;
    // Only the very end (the zlib check value, CRCs, IEND) can go without losing a row.
    EXPECT_LT(tally.opened, 40) << sample.name;
  }
}
