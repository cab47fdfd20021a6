// The working buffers: sizes, zeroing, partial failure and release, with the host's accounting.
#include <gtest/gtest.h>

#include "png/Buffers.h"
#include "testing/TestHost.h"

using harness::Call;

namespace {

// Sets up the fields that read start would have set before obtaining the buffers.
void Describe(Call& call, uint8_t depth, uint8_t colourType, uint16_t rowBytes, int32_t rowStride,
              int16_t rows = 1, bool interlaced = false) {
  call.info()->bitDepth = depth;
  call.info()->colourType = colourType;
  call.g->compressedRowBytes = rowBytes;
  call.record->rowStride = rowStride;
  // The row count matters only to tests of the image buffer, where it multiplies the row size when
  // the image is interlaced; the row buffer tests leave it at 1.
  call.record->rowCount = rows;
  call.g->interlaced = interlaced;
}

}  // namespace

TEST(AllocateRowBuffers, SizesFollowTheRowLength) {
  struct Case {
    const char* what;
    uint8_t depth, colourType;
    uint16_t rowBytes;
    int32_t rowStride;
    // The row length is the packed row plus its filter byte, so 600 gives 601. The host row is
    // twice the stride unless a low-depth row unpacks to more: one packed byte at 1, 2 or 4 bits
    // gives 8, 4 or 2 samples, and with one byte more that makes 9, 5 or 3. At 100 one-bit pixels
    // 13 * 8 + 1 = 105 stays below 2 * 100, so 200 stands.
    int32_t rowLength, hostRowBufferSize;
    // Four times the row length once that passes the floor: 4 * 8192 is exactly 32768, 4 * 8193 is
    // 32772 and 4 * 12001 is 48004.
    uint32_t compressedBufferSize;
  };
  // The compressed buffer holds four rows, never less than the 32 KiB floor.
  const Case cases[] = {
      {"8-bit gray, 1 pixel", 8, 0, 1, 1, 2, 2, kLeastCompressedBytes},
      {"16-bit RGB, 100 pixels", 16, 2, 600, 300, 601, 600, kLeastCompressedBytes},
      {"1-bit gray stays packed", 1, 0, 1, 1, 2, 2, kLeastCompressedBytes},
      // Unpacked rows of the narrowest low-depth images need more than twice the stride.
      {"1-bit indexed, 1 pixel", 1, 3, 1, 1, 2, 9, kLeastCompressedBytes},
      {"2-bit gray, 2 pixels", 2, 0, 1, 2, 2, 5, kLeastCompressedBytes},
      {"4-bit indexed, 1 pixel", 4, 3, 1, 1, 2, 3, kLeastCompressedBytes},
      {"1-bit indexed, 100 pixels", 1, 3, 13, 100, 14, 200, kLeastCompressedBytes},
      {"8-bit gray, four rows just the floor", 8, 0, 8191, 8191, 8192, 16382, 32768},
      {"8-bit gray, four rows a byte a row above it", 8, 0, 8192, 8192, 8193, 16384, 32772},
      {"16-bit RGB, 2000 pixels", 16, 2, 12000, 6000, 12001, 12000, 48004},
  };
  static_assert(kLeastCompressedBytes == 32768, "the floor the table's larger rows are measured against");
  for (const Case& c : cases) {
    Call call;
    Describe(call, c.depth, c.colourType, c.rowBytes, c.rowStride);
    ASSERT_EQ(AllocateRowBuffers(call.g), ResultOk) << c.what;
    EXPECT_EQ(call.g->rowLength, c.rowLength) << c.what;
    EXPECT_EQ(call.g->compressedBufferSize, c.compressedBufferSize) << c.what;
    EXPECT_EQ(call.g->hostRowBufferSize, c.hostRowBufferSize) << c.what;
    // PNG filters take the row above the first one as zeros, so a previous row with stale bytes
    // would corrupt the first row of an image.
    for (uint8_t* zeroed : {call.g->rowBuffer, call.g->previousRow, call.g->unfilteredRow})
      for (int32_t i = 0; i < c.rowLength; ++i) ASSERT_EQ(zeroed[i], 0) << c.what;
    ReleaseRowBuffers(call.g);
    EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0) << c.what;
  }
}

TEST(AllocateImageBuffers, HoldsTheWholeImageOnlyWhenInterlaced) {
  for (bool interlaced : {true, false}) {
    Call call;
    Describe(call, 8, 2, 300, 300, 50, interlaced);
    plughost::ResetPeaks();
    ASSERT_EQ(AllocateImageBuffers(call.g, 300), ResultOk);
    // Interlaced, 50 rows of 300 bytes are held at once, 15000 in all; otherwise a single row of
    // 300 is enough.
    EXPECT_EQ(plughost::GetAccounting().bufferBytesHeld, interlaced ? 15000 : 300);
    EXPECT_EQ(call.record->pixelData, call.g->imageBuffer);
    ReleaseImageBuffers(call.g);
  }
}

TEST(AllocateImageBuffers, PassesTheHostCodeThrough) {
  Call call;
  Describe(call, 8, 0, 10, 10);
  plughost::FaultPlan plan;
  plan.bufferAlloc = 1;
  plughost::SetFaultPlan(plan);
  int16_t code = AllocateImageBuffers(call.g, 10);
  EXPECT_NE(code, ResultOk);
  // AllocateRowBuffers turns a failed allocation into ResultCannotRead; here the host's own error
  // code has to reach the caller instead.
  EXPECT_NE(code, ResultCannotRead);
  EXPECT_EQ(call.g->imageBufferId, 0);
}

TEST(AllocateRowBuffers, AFailureKeepsWhatWasObtainedForRelease) {
  Call call;
  Describe(call, 8, 0, 10, 10);
  plughost::FaultPlan plan;
  plan.bufferAlloc = 3;  // the host row buffer
  plughost::SetFaultPlan(plan);
  EXPECT_EQ(AllocateRowBuffers(call.g), ResultCannotRead);
  EXPECT_NE(call.g->compressedBufferId, 0);
  EXPECT_NE(call.g->rowBufferId, 0);
  EXPECT_EQ(call.g->hostRowBufferId, 0);
  EXPECT_EQ(call.g->previousRowId, 0);
  // The two held are the compressed buffer and the row buffer, obtained before the third request
  // failed; nothing is requested successfully after it, and the caller still has to release these
  // two.
  EXPECT_EQ(plughost::GetAccounting().buffersHeld, 2);
  ReleaseRowBuffers(call.g);
  ReleaseRowBuffers(call.g);  // a second release finds every id 0
  EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0);
  EXPECT_TRUE(plughost::HeldBlockReport().empty());
}
