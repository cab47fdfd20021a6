// The rules every open must keep, checked on the record of one open.
#include "testing/OpenRules.h"

#include "testing/HostTap.h"
#include "testing/ReferenceDecode.h"

namespace harness {

std::string OpenFault(const OpenRecord& r) {
  const std::string what = " (" + Describe(r) + ")";
  // The tap remembers host codes only until the next Watch is made, and RunOpen makes one, so this
  // has to run before another open.
  for (int16_t code : r.results)
    if (!IsPluginResult(code) && !tap::Produced(code)) return "unknown result " + std::to_string(code) + what;
  if (r.afterFinish.buffersHeld != 0 || r.afterFinish.pointersHeld != 0)
    return std::to_string(r.afterFinish.buffersHeld) + " buffers and " + std::to_string(r.afterFinish.pointersHeld) +
           " zlib blocks held after read finish" + what;
  if (!r.hostErrors.empty()) return "host function misused: " + r.hostErrors.front() + what;
  // Describe already ends with the fault's own text.
  if (!r.protocolFault.empty()) return "out of protocol" + what;
  if (r.limitReached) return "the read did not end" + what;
  // RunOpen fills this flag in only for a prepared read; otherwise it stays false, hence the test
  // of started.
  if (r.started && !r.pixelDataClearedByFinish) return "pixelData left set by read finish" + what;
  if (Succeeded(r) && !DeliveredEveryRow(r)) return "success with rows missing" + what;
  return "";
}

std::string ReferenceMismatch(const OpenRecord& r, const uint8_t* file, size_t size, int64_t maxBytes) {
  if (!Succeeded(r) || !r.pixelsKept) return "";
  const ReferenceImage ref = DecodeReference(file, size, maxBytes);
  // A file libpng refuses, or an image above maxBytes, gives no verdict.
  if (!ref.ok) return "";
  const std::string what = " (" + Describe(r) + ")";
  // This comes before the pixels: equal stride and height make both buffers the same size, which
  // the scan below relies on.
  if (ref.mode != r.layout.mode || ref.width != r.layout.width || ref.height != r.layout.height ||
      ref.planes != r.layout.planes || ref.rowStride != r.layout.rowStride)
    return "libpng sees mode " + std::to_string(ref.mode) + " " + std::to_string(ref.width) + "x" +
           std::to_string(ref.height) + " planes " + std::to_string(ref.planes) + " stride " +
           std::to_string(ref.rowStride) + what;
  std::vector<uint8_t> ours = r.pixels, theirs = ref.pixels;
  if (ref.mode == ModeBitmap) {
    // Bits past the last pixel don't count: at width 10 a row takes 2 bytes with 6 spare bits, so
    // its last byte is masked with 0xC0.
    MaskBitmapPadding(&ours, ref.width, ref.height);
    MaskBitmapPadding(&theirs, ref.width, ref.height);
  }
  if (ours != theirs) {
    size_t at = 0;
    while (at < ours.size() && ours[at] == theirs[at]) ++at;
    return "pixels differ from libpng's from byte " + std::to_string(at) + ", row " +
           std::to_string(at / static_cast<size_t>(ref.rowStride)) + what;
  }
  if (ref.mode == ModeIndexed) {
    // The record holds 256 reds, then greens, then blues; the reference holds triples. Entry 2's
    // green is byte 258 here and byte 7 there. Entries beyond the file's palette are not compared.
    for (size_t i = 0; i < ref.palette.size() / 3 && i < 256; ++i)
      if (r.palette[i] != ref.palette[3 * i] || r.palette[256 + i] != ref.palette[3 * i + 1] ||
          r.palette[512 + i] != ref.palette[3 * i + 2])
        return "palette entry " + std::to_string(i) + " differs from libpng's" + what;
  }
  return "";
}

std::string OutcomeMismatch(const OpenRecord& reused, const OpenRecord& fresh) {
  const std::string what = " (" + Describe(reused) + " / fresh: " + Describe(fresh) + ")";
  if (reused.results != fresh.results) return "other results" + what;
  if (reused.rowsInOrder != fresh.rowsInOrder || reused.wholeImage != fresh.wholeImage) return "other pieces" + what;
  // Pixels that were not kept are empty on both sides and compare equal.
  if (reused.pixels != fresh.pixels) return "other pixels" + what;
  if (reused.palette != fresh.palette) return "other colour tables" + what;
  return "";
}

}  // namespace harness
