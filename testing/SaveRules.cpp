// The rules every save must keep, checked on the record of one save and the file it left.
#include "testing/SaveRules.h"

#include <cstring>

#include "testing/HostTap.h"
#include "testing/MemoryFile.h"
#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"
#include "testing/ReferenceDecode.h"
#include "testing/SavedFile.h"

namespace harness {

// The checks run in order and the first one broken is the answer. Those down to the give-up test
// hold for every save; after them a success returns from its own block, so the checks below it see
// failed saves alone. Each message ends with Describe's trace of the calls.
std::string SaveFault(const SaveRecord& s, const SaveImage& image, const std::vector<uint8_t>& file,
                      bool writesRefusable) {
  const std::string what = " (" + Describe(s) + ")";
  for (int16_t code : s.results)
    if (!IsPluginResult(code) && !tap::Produced(code)) return "unknown result " + std::to_string(code) + what;
  if (s.afterFinish.buffersHeld != 0 || s.afterFinish.pointersHeld != 0)
    return std::to_string(s.afterFinish.buffersHeld) + " buffers and " + std::to_string(s.afterFinish.pointersHeld) +
           " zlib blocks held after write finish" + what;
  if (!s.hostErrors.empty()) return "host function misused: " + s.hostErrors.front() + what;
  if (!s.protocolFault.empty()) return "out of protocol" + what;
  if (s.gaveUp) return "the save did not end" + what;
  if (Succeeded(s)) {
    if (s.stoppedByHost) return "a save the host stopped succeeded" + what;
    if (s.cancelAnswered) return "a cancelled save succeeded" + what;
    // Fill counts a row each time it places one, so rows asked for twice count twice and the test
    // is a lower bound, not an equality.
    if (s.rowsPlaced < image.height) return "success after " + std::to_string(s.rowsPlaced) + " rows" + what;
    if (!ClaimsComplete(file)) return "a successful save left an incomplete file" + what;
    return "";
  }
  if (s.firstFailure == 0) return "a save that did not end well reported no failure" + what;
  if (s.finished && s.finishResult == 0) return "write finish answered 0 for a failed save" + what;
  if (ClaimsComplete(file)) return "a failed save left a file that claims to be complete" + what;
  if (!s.faultHit && !s.cancelAnswered && !writesRefusable && !s.stoppedByHost)
    return "the save failed with no fault, cancel, refused write or stop" + what;
  // When several causes meet, an injected host fault excuses any failure code, and a cancel comes
  // before a refused write: with both of the latter the code must be ResultUserCancelled.
  if (s.cancelAnswered && !s.faultHit && s.firstFailure != ResultUserCancelled)
    return "a cancel reported as " + std::to_string(s.firstFailure) + what;
  if (writesRefusable && !s.faultHit && !s.cancelAnswered && s.firstFailure != ResultWriteError)
    return "a refused write reported as " + std::to_string(s.firstFailure) + what;
  return "";
}

std::string RoundTripMismatch(const SaveImage& image, const SaveChoices& choices, const std::vector<uint8_t>& bytes) {
  MemoryFile file(bytes);
  intptr_t slot = 0;
  const OpenRecord r = RunOpen(file.fd, OpenChoices{}, &slot);
  ReleaseGlobals(&slot);
  const std::string what = " (reopen: " + Describe(r) + ")";
  const std::string fault = OpenFault(r);
  if (!fault.empty()) return "reopen: " + fault;
  if (!Succeeded(r)) return "the saved file does not open" + what;
  // KeptPlanes gives the expected count, since planes past the kept ones are dropped: RGB with 5
  // planes must reopen with 4.
  if (r.layout.mode != image.mode || r.layout.width != image.width || r.layout.height != image.height ||
      r.layout.planes != KeptPlanes(image.mode, image.planes))
    return "reopened as another image" + what;
  if (r.interlaced != (choices.interlace == 1)) return "interlacing lost" + what;
  std::vector<uint8_t> got = r.pixels;
  // ExpectedRows clears its padding, so this side must be cleared too: a row 10 pixels wide fills
  // 2 bytes, whose last 6 bits belong to no pixel.
  if (image.mode == ModeBitmap) MaskBitmapPadding(&got, image.width, image.height);
  const std::vector<uint8_t> expected = ExpectedRows(image);
  if (got != expected) {
    // Where one buffer is the start of the other, the scan stops at the shorter one's end, so a
    // length difference is reported as that offset.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return "pixels differ from byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + what;
  }
  // The compare covers all 256 entries of each table, used or not.
  if (image.mode == ModeIndexed && std::memcmp(r.palette.data(), image.tables, 768) != 0)
    return "colour tables differ" + what;

  // An independent reader sees the same pixels.
  const ReferenceImage ref = DecodeReference(bytes.data(), bytes.size(), 64 << 20);
  if (!ref.ok) return "libpng cannot read the saved file";
  std::vector<uint8_t> theirs = ref.pixels;
  if (image.mode == ModeBitmap) MaskBitmapPadding(&theirs, image.width, image.height);
  if (theirs != expected) return "libpng reads other pixels";
  return "";
}

}  // namespace harness
