// Sample unpacking: reconstructed rows of 1, 2, 4 and 16 bits become the host's 8-bit rows.
#include "read/Reader.h"

#include "frame/Invariant.h"
#include "host/PngFormat.h"

void UnpackLowDepthScalar(const uint8_t* bitMasks, uint8_t depth, bool gray, const uint8_t* in, uint8_t* out,
                          int32_t inputBytes) {
  switch (depth) {
    case 1:  // indexed only: 1-bit gray stays packed
      for (int32_t i = 0; i < inputBytes; ++i) {
        const uint8_t b = in[i];
        for (int j = 0; j < 8; ++j) *out++ = (b & bitMasks[j]) ? 1 : 0;
      }
      break;
    case 2: {
      const uint8_t scale = gray ? 85 : 1;
      for (int32_t i = 0; i < inputBytes; ++i) {
        const uint8_t b = in[i];
        *out++ = static_cast<uint8_t>((b >> 6) * scale);
        *out++ = static_cast<uint8_t>(((b >> 4) & 3) * scale);
        *out++ = static_cast<uint8_t>(((b >> 2) & 3) * scale);
        *out++ = static_cast<uint8_t>((b & 3) * scale);
      }
      break;
    }
    case 4: {
      const uint8_t scale = gray ? 17 : 1;
      for (int32_t i = 0; i < inputBytes; ++i) {
        const uint8_t b = in[i];
        *out++ = static_cast<uint8_t>((b >> 4) * scale);
        *out++ = static_cast<uint8_t>((b & 15) * scale);
      }
      break;
    }
    // Only rows of 1, 2 and 4 bits come here; anything else is left as it is.
    default: BrokenInvariant("unpacking a depth other than 1, 2 or 4"); break;
  }
}

void CutToHighBytesScalar(const uint8_t* in, uint8_t* out, int32_t outputBytes) {
  for (int32_t i = 0; i < outputBytes; ++i) out[i] = in[2 * i];
}

namespace {

// Converts `inputBytes` bytes of samples below 8 bits; each input byte yields 8 / depth outputs.
// The vector form takes the whole blocks of sixteen input bytes, the scalar loop the rest.
void UnpackLowDepth(const PngGlobals* g, const uint8_t* in, uint8_t* out, int32_t inputBytes) {
  const PngFileInfo* info = FileInfo(g);
  const bool gray = info->colourType == ColourGray;
  const int32_t done = UnpackLowDepthSse2(info->bitDepth, gray, in, out, inputBytes);
  UnpackLowDepthScalar(g->bitMasks, info->bitDepth, gray, in + done, out + done * (8 / info->bitDepth),
                       inputBytes - done);
}

// 16-bit samples are cut to their high byte, the first of each pair.
void CutToHighBytes(const uint8_t* in, uint8_t* out, int32_t outputBytes) {
  const int32_t done = CutToHighBytesSse2(in, out, outputBytes);
  CutToHighBytesScalar(in + 2 * done, out + done, outputBytes - done);
}

void Unpack(PngGlobals* g, int32_t inputBytes, int32_t outputBytes16) {
  g->hostRowBuffer[0] = g->rowBuffer[0];
  const PngFileInfo* info = FileInfo(g);
  if (info->bitDepth == 16) {
    CutToHighBytes(g->rowBuffer + 1, g->hostRowBuffer + 1, outputBytes16);
  } else {
    UnpackLowDepth(g, g->rowBuffer + 1, g->hostRowBuffer + 1, inputBytes);
  }
}

}  // namespace

bool RowsNeedConversion(const PngGlobals* g) {
  const PngFileInfo* info = FileInfo(g);
  if (info->bitDepth == 8) return false;
  return !IsBitmap(info->colourType, info->bitDepth);
}

void UnpackRow(PngGlobals* g) { Unpack(g, g->compressedRowBytes, g->record->rowStride); }

void UnpackPassRow(PngGlobals* g) { Unpack(g, g->passRowBytes, g->passRowBytes / 2); }
