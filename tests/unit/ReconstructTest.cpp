// Row reconstruction, filter recording, sample unpacking and Adam7 pass geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "png/Adam7.h"
#include "png/Cpu.h"
#include "png/Paeth.h"
#include "png/PredictorsSse2.h"
#include "png/PredictorsSse41.h"
#include "read/Reader.h"
#include "testing/TestHost.h"

using harness::Call;

namespace {

// The PNG forward filters, written from their definition, to check that reconstruction inverts them.
std::vector<uint8_t> ForwardFilter(int type, const std::vector<uint8_t>& row, const std::vector<uint8_t>& prior,
                                   int bpp) {
  std::vector<uint8_t> out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    // The first bpp bytes have no pixel to their left, so a and c read as 0 there. The cast keeps
    // the comparison unsigned on both sides.
    int a = i >= size_t(bpp) ? row[i - bpp] : 0;
    int b = prior[i];
    int c = i >= size_t(bpp) ? prior[i - bpp] : 0;
    int predictor = 0;
    if (type == 1) predictor = a;
    if (type == 2) predictor = b;
    // The sum is held in int, so it cannot wrap: 255 and 255 give 510 / 2 = 255, where an 8-bit
    // sum would give 127.
    if (type == 3) predictor = (a + b) / 2;
    if (type == 4) {
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Ties go to a, then b, then c. Reconstruction has to break them in the same order, or it
      // adds back another predictor than the one subtracted here.
      predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    }
    // The difference is kept modulo 256: a byte of 10 with predictor 30 is stored as 236, and
    // adding 30 back gives 266, which is 10 again in eight bits.
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  return out;
}

// Reconstruction works in place, so the filtered row is taken by value: the caller's copy stays
// filtered and can go through the scalar loops next.
std::vector<uint8_t> Unfiltered(int type, std::vector<uint8_t> filtered, const std::vector<uint8_t>& prior, int bpp) {
  Unfilter(static_cast<uint8_t>(type), filtered.data(), prior.data(), static_cast<int32_t>(filtered.size()), bpp);
  return filtered;
}

// The loops a processor without SSE2 runs, which this one would otherwise never reach for Up or
// for whole pixels of 3 to 8 bytes.
std::vector<uint8_t> UnfilteredScalar(int type, std::vector<uint8_t> filtered, const std::vector<uint8_t>& prior,
                                      int bpp) {
  UnfilterScalar(static_cast<uint8_t>(type), filtered.data(), prior.data(), static_cast<int32_t>(filtered.size()),
                 bpp);
  return filtered;
}

}  // namespace

// Round trip: a random row is filtered by definition, then undone once through Unfilter and once
// through UnfilterScalar, and both must give the row back. The row above is random too, so the
// predictors meet unrelated neighbours.
TEST(Unfilter, InvertsEveryFilterForEveryPixelSize) {
  // The seed is fixed, so a failure comes back with the same bytes on the next run.
  std::mt19937 random(7);
  for (int bpp : {1, 2, 3, 4, 6, 8}) {
    // Whole-pixel rows on either side of the vector widths (blocks of 12 and 16 bytes), a long
    // row, and rows that end in part of a pixel.
    for (int length : {bpp, bpp + 1, 3 * bpp, 4 * bpp, 5 * bpp, 6 * bpp, 7 * bpp, 37 * bpp, 1000, 4000 * bpp}) {
      std::vector<uint8_t> row(length), prior(length);
      for (auto& v : row) v = static_cast<uint8_t>(random());
      for (auto& v : prior) v = static_cast<uint8_t>(random());
      // Type 0 takes part as well: ForwardFilter leaves its predictor at 0, so the filtered row
      // equals the row and reconstruction must not change it.
      for (int type = 0; type <= 4; ++type) {
        const std::vector<uint8_t> filtered = ForwardFilter(type, row, prior, bpp);
        EXPECT_EQ(Unfiltered(type, filtered, prior, bpp), row) << "type " << type << " bpp " << bpp << " length " << length;
        EXPECT_EQ(UnfilteredScalar(type, filtered, prior, bpp), row)
            << "scalar: type " << type << " bpp " << bpp << " length " << length;
      }
    }
  }
}

// Expected bytes are spelled out instead of taken from ForwardFilter, so a misreading of the
// definition shared by the filter and its inverse would still show here.
TEST(Unfilter, GoldenRows) {
  struct Case {
    const char* what;
    int type, bpp;
    std::vector<uint8_t> filtered, prior, expected;
  };
  // Worked for the second case: 10 + 0 = 10, then 0 + 10 / 2 = 5, then 1 + 5 / 2 = 3, the half
  // rounded down. In the case where pb equals pc, the first byte has a = 0, b = 10, c = 0 and so
  // takes b: 246 + 10 = 256, stored as 0. That 0 is the left neighbour of the second byte, which
  // becomes 1 + 30 = 31.
  const Case cases[] = {
      {"Up against a zero row reads as None", 2, 1, {5, 6, 7}, {0, 0, 0}, {5, 6, 7}},
      {"Average first row: head kept, then half the left", 3, 1, {10, 0, 1}, {0, 0, 0}, {10, 5, 3}},
      {"Average left 255 and above 255 adds 255", 3, 1, {255, 0}, {0, 255}, {255, 255}},
      {"Paeth first row reads as Sub", 4, 2, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 4, 6}},
      {"Paeth a = b = c", 4, 1, {0, 1}, {9, 9}, {9, 10}},
      // second byte: left a = 0, above b = 30, upper-left c = 10, so pa = 20 and pb = pc = 10
      {"Paeth pb = pc < pa takes b, not c", 4, 1, {246, 1}, {10, 30}, {0, 31}},
      {"Sub at bpp 1 uses the previous byte", 1, 1, {1, 1, 1}, {0, 0, 0}, {1, 2, 3}},
      {"type 9 leaves the row as inflated", 9, 1, {1, 2, 3}, {4, 5, 6}, {1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Unfiltered(c.type, c.filtered, c.prior, c.bpp), c.expected) << c.what;
}

// Feeds rows one by one to UnfilterRow and looks at what filterChoice holds afterwards. Without
// interlacing, differing filters turn it into FilterAdaptive; with interlacing, the latest
// accepted row replaces what was there. A refused row must leave the earlier value alone.
TEST(UnfilterRow, RecordsTheFilterTheFileUses) {
  struct Case {
    const char* what;
    bool interlaced;
    std::vector<uint8_t> types;
    uint8_t recorded;
    bool refused;  // the last row's filter byte is no filter type
  };
  const Case cases[] = {
      {"all rows Paeth", false, {4, 4, 4}, FilterPaeth, false},
      {"None then Sub", false, {0, 1}, FilterAdaptive, false},
      {"a first row of 9 is refused, nothing recorded", false, {9}, FilterUnset, true},
      {"5, the first byte past Paeth, is refused", false, {5}, FilterUnset, true},
      {"255 after Sub rows is refused, Sub stays recorded", false, {1, 1, 255}, FilterSub, true},
      {"interlaced: the last row wins", true, {1, 3, 2}, FilterUp, false},
      {"interlaced: 9 is refused, the row before stays recorded", true, {3, 9}, FilterAverage, true},
  };
  for (const Case& c : cases) {
    Call call;
    call.info()->bitDepth = 8;
    call.g->channelCount = 1;
    call.g->compressedRowBytes = 2;
    call.g->passRowBytes = 2;
    // One filter byte followed by the two data bytes that the row sizes above announce.
    uint8_t row[3] = {0, 0, 0}, prior[3] = {0, 0, 0};
    call.g->rowBuffer = row;
    call.g->previousRow = prior;
    // Starting from FilterUnset lets a refused first row be told apart from one that recorded
    // something.
    call.info()->filterChoice = FilterUnset;
    bool ok = true;
    for (uint8_t t : c.types) {
      // Checked before each row, so a refusal anywhere but at the end of the list fails the case
      // instead of being overwritten by the next result.
      ASSERT_TRUE(ok) << c.what << ": only the last row may be refused";
      row[0] = t;
      // Set again for each row because reconstruction changes the buffer in place; the check on
      // refused rows below relies on finding this 7.
      row[1] = 7;
      ok = UnfilterRow(call.g, 2, c.interlaced);
    }
    EXPECT_EQ(ok, !c.refused) << c.what;
    EXPECT_EQ(call.g->resultCode, c.refused ? ResultCannotRead : ResultOk) << c.what;
    EXPECT_EQ(call.info()->filterChoice, c.recorded) << c.what;
    if (c.refused) {
      EXPECT_EQ(row[1], 7) << c.what << ": a refused row is not reconstructed";
      EXPECT_EQ(call.record->pixelData, nullptr) << c.what;
    }
  }
}

TEST(Unpack, ConvertsSamplesToTheHostLayout) {
  struct Case {
    const char* what;
    uint8_t colourType, depth;
    int32_t width;
    std::vector<uint8_t> in, out;
  };
  // Samples are packed from the high bits down. 0xD8 is 11 01 10 00, so 3, 1, 2, 0, and gray is
  // stretched to 0..255: times 85 for two bits, times 17 for four (8 becomes 136). Palette indices
  // keep their value. Input bytes are unpacked whole, so ten 1-bit pixels in two bytes write 16
  // outputs, and the host row needs room for that rounded-up count.
  const Case cases[] = {
      {"2-bit gray 3, 1, 2, 0", 0, 2, 4, {0xD8}, {255, 85, 170, 0}},
      {"4-bit gray 15 and 8", 0, 4, 2, {0xF8}, {255, 136}},
      {"16-bit gray keeps the high byte", 0, 16, 2, {0x12, 0xFF, 0x00, 0xFF}, {0x12, 0x00}},
      {"1-bit indexed, width 10, unpacks 16", 3, 1, 10, {0xA5, 0xC0}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"2-bit indexed is not scaled", 3, 2, 4, {0x1B}, {0, 1, 2, 3}},
      {"4-bit indexed 0xA3", 3, 4, 2, {0xA3}, {10, 3}},
      {"width 1: 2-bit gray sample 2", 0, 2, 1, {0x80}, {170, 0, 0, 0}},
      {"width 1: 4-bit index 9", 3, 4, 1, {0x90}, {9, 0}},
      {"16-bit RGBA, width 2", 6, 16, 2,
       {1, 0xF1, 2, 0xF2, 3, 0xF3, 4, 0xF4, 5, 0xF5, 6, 0xF6, 7, 0xF7, 8, 0xF8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    Call call;
    call.info()->colourType = c.colourType;
    call.info()->bitDepth = c.depth;
    call.g->compressedRowBytes = static_cast<uint16_t>(c.in.size());
    // Samples per pixel by PNG colour type: 4 for RGBA, 3 for RGB, 2 for gray with alpha, 1 for
    // gray and indexed.
    const int32_t planes = c.colourType == 6 ? 4 : c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : 1;
    call.record->rowStride = planes * c.width;
    // Both rows begin with the filter byte. The host row gets 8 spare bytes of 0xEE, so a write
    // past the expected output lands inside the vector and the first spare byte shows it.
    std::vector<uint8_t> row(1 + c.in.size()), host(1 + c.out.size() + 8, 0xEE);
    row[0] = 3;
    std::copy(c.in.begin(), c.in.end(), row.begin() + 1);
    call.g->rowBuffer = row.data();
    call.g->hostRowBuffer = host.data();
    ASSERT_TRUE(RowsNeedConversion(call.g)) << c.what;
    UnpackRow(call.g);
    EXPECT_EQ(host[0], 3) << "the filter byte is copied";
    EXPECT_EQ(std::vector<uint8_t>(host.begin() + 1, host.begin() + 1 + c.out.size()), c.out) << c.what;
    EXPECT_EQ(host[1 + c.out.size()], 0xEE) << c.what << ": nothing written past the row";
  }
}

TEST(Unpack, PassRowOf16BitGrayHalvesTheBytes) {
  Call call;
  call.info()->colourType = 0;
  call.info()->bitDepth = 16;
  // Six bytes of 16-bit samples make three output bytes. The fourth byte compared below must still
  // hold the 0 it was initialised with.
  call.g->passRowBytes = 6;
  uint8_t row[7] = {0, 0xA0, 1, 0xB0, 2, 0xC0, 3};
  uint8_t host[8] = {};
  call.g->rowBuffer = row;
  call.g->hostRowBuffer = host;
  UnpackPassRow(call.g);
  EXPECT_EQ(std::vector<uint8_t>(host + 1, host + 5), (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0}));
}

TEST(Unpack, EightBitAndBitmapRowsAreNotConverted) {
  struct Case {
    uint8_t colourType, depth;
    bool converted;
  };
  // Depth alone does not decide: 1-bit gray stays packed while 1-bit indexed is converted.
  for (Case c : {Case{0, 1, false}, Case{0, 8, false}, Case{2, 8, false}, Case{6, 8, false}, Case{3, 8, false},
                 Case{3, 1, true}, Case{0, 2, true}, Case{0, 16, true}, Case{4, 16, true}}) {
    Call call;
    call.info()->colourType = c.colourType;
    call.info()->bitDepth = c.depth;
    EXPECT_EQ(RowsNeedConversion(call.g), c.converted) << int(c.colourType) << "/" << int(c.depth);
  }
}

// Sizes are for pixel data alone, without the filter byte, and passes count from 0. A pass with no
// columns or no rows in the picture gives 0: at 8x1, passes 2, 4 and 6 begin below the only row.
TEST(PassRowBytes, FollowsTheAdam7Geometry) {
  struct Case {
    uint32_t width, height;
    uint8_t depth;
    int16_t channels;
    int32_t bytes[7];
  };
  // Bits are rounded up to whole bytes after counting the pass's pixels. At width 17 and 2 bits,
  // pass 4 takes every second column, so 9 pixels, 18 bits, 3 bytes; pass 6 takes all 17, so 34
  // bits, 5 bytes.
  const Case cases[] = {
      {1, 1, 8, 1, {1, 0, 0, 0, 0, 0, 0}},
      {8, 1, 8, 1, {1, 1, 0, 2, 0, 4, 0}},
      {3, 8, 8, 3, {3, 0, 3, 3, 6, 3, 9}},  // pass 1 starts at column 4
      {3, 4, 8, 1, {1, 0, 0, 1, 2, 1, 3}},  // pass 2 starts at row 4
      {16, 16, 1, 1, {1, 1, 1, 1, 1, 1, 2}},
      {17, 9, 2, 1, {1, 1, 2, 1, 3, 2, 5}},
      {10, 10, 16, 4, {16, 8, 24, 16, 40, 40, 80}},
  };
  for (const Case& c : cases) {
    Call call;
    call.info()->width = c.width;
    call.info()->height = c.height;
    call.info()->bitDepth = c.depth;
    call.g->channelCount = c.channels;
    for (int pass = 0; pass < 7; ++pass) {
      call.g->pass = pass;
      EXPECT_EQ(PassRowBytes(call.g), c.bytes[pass]) << c.width << "x" << c.height << " pass " << pass;
    }
  }
}

namespace {

// The predictor's forms, each answering eight (a, b, c) triples at a time.
void PaethScalarLanes(const int16_t* a, const int16_t* b, const int16_t* c, int16_t* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<int16_t>(PaethPredictor(a[i], b[i], c[i]));
}

#if defined(__i386__) || defined(__x86_64__)
// The target attribute allows these instructions in this function even when the rest of the build
// does not enable them. The caller must therefore check the processor first.
__attribute__((target("sse2"))) inline __m128i Lanes(const int16_t* p) {
  // An unaligned load, because the int16_t arrays passed in are not promised to sit on a 16-byte
  // boundary.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) void PaethSse2Lanes(const int16_t* a, const int16_t* b, const int16_t* c, int16_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Paeth16(Lanes(a), Lanes(b), Lanes(c)));
}

__attribute__((target("sse4.1"))) void PaethSse41Lanes(const int16_t* a, const int16_t* b, const int16_t* c,
                                                        int16_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Paeth16Sse41(Lanes(a), Lanes(b), Lanes(c)));
}
#endif

}  // namespace

// Goes through all 256 * 256 * 256 triples of byte values, with a and b the same in all eight
// lanes and c running through eight neighbouring values.
TEST(PaethPredictor, EveryFormMatchesTheDefinitionOnEveryInput) {
  struct Form {
    const char* name;
    bool available;
    void (*lanes)(const int16_t*, const int16_t*, const int16_t*, int16_t*);
  };
  const Form forms[] = {
      {"scalar", true, PaethScalarLanes},
#if defined(__i386__) || defined(__x86_64__)
      {"sse2", HasSse2(), PaethSse2Lanes},
      {"sse4.1", HasSse41(), PaethSse41Lanes},
#endif
  };
  for (const Form& form : forms) {
    // Running a form the processor lacks would stop the whole test program with an illegal
    // instruction.
    if (!form.available) continue;
    // Mismatches are counted and reported once per form, since an expectation on each of some 16.7
    // million inputs would be slow and could flood the output.
    int mismatches = 0;
    int16_t a[8], b[8], c[8], out[8];
    for (int va = 0; va < 256; ++va) {
      for (int vb = 0; vb < 256; ++vb) {
        for (int vc = 0; vc < 256; vc += 8) {
          for (int i = 0; i < 8; ++i) {
            a[i] = static_cast<int16_t>(va);
            b[i] = static_cast<int16_t>(vb);
            c[i] = static_cast<int16_t>(vc + i);
          }
          form.lanes(a, b, c, out);
          for (int i = 0; i < 8; ++i) {
            // The distances need more than eight bits: with a = b = 255 and c = 0, p is 510 and so
            // is pc. This is why the lanes are 16 bits wide.
            const int p = va + vb - c[i], pa = std::abs(p - va), pb = std::abs(p - vb), pc = std::abs(p - c[i]);
            const int reference = (pa <= pb && pa <= pc) ? va : (pb <= pc ? vb : c[i]);
            mismatches += out[i] != reference;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << form.name;
  }
}

// The vector conversions take whole blocks of sixteen input bytes and leave the rest to the scalar
// loops; together they must give exactly the scalar answer for every length and sample value.
TEST(Unpack, VectorFormsMatchTheScalarLoops) {
  const uint8_t masks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  std::mt19937 random(11);
  for (int32_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000, 4001}) {
    // Two bytes per unit of length, because the 16-bit cut at the end of the loop reads 2 * length
    // bytes; the low-depth forms read only the first length bytes.
    std::vector<uint8_t> in(2 * static_cast<size_t>(length));
    for (auto& v : in) v = static_cast<uint8_t>(random());
    for (uint8_t depth : {1, 2, 4}) {
      for (bool gray : {false, true}) {
        const size_t outputs = static_cast<size_t>(length) * (8 / depth);
        // The extra 0xEE byte at the end is part of the final comparison, so a write just past the
        // output fails the test.
        std::vector<uint8_t> expected(outputs + 1, 0xEE), actual(outputs + 1, 0xEE);
        UnpackLowDepthScalar(masks, depth, gray, in.data(), expected.data(), length);
        const int32_t done = UnpackLowDepthSse2(depth, gray, in.data(), actual.data(), length);
        ASSERT_GE(done, 0);
        ASSERT_LE(done, length);
        // At depth 1 and below sixteen bytes the vector form may answer 0 and leave the whole row
        // to the scalar loop. Elsewhere a 0 would mean that the comparison only tested the scalar
        // code against itself.
        if (depth != 1 && length >= 16 && HasSse2()) {
          EXPECT_GT(done, 0) << "the vector form ran";
        }
        // The count returned is in input bytes, so the output moves on by 8 / depth for each. With
        // length 33, depth 2 and 32 bytes done, the scalar loop takes input byte 32 and writes
        // from output 128.
        UnpackLowDepthScalar(masks, depth, gray, in.data() + done, actual.data() + done * (8 / depth), length - done);
        EXPECT_EQ(actual, expected) << "depth " << int(depth) << (gray ? " gray" : " indexed") << " length " << length;
      }
    }
    // The copy is made before either conversion runs, so both buffers start as 0xEE throughout.
    std::vector<uint8_t> expected(static_cast<size_t>(length) + 1, 0xEE), actual(expected);
    CutToHighBytesScalar(in.data(), expected.data(), length);
    const int32_t done = CutToHighBytesSse2(in.data(), actual.data(), length);
    ASSERT_LE(done, length);
    if (length >= 16 && HasSse2()) {
      EXPECT_GT(done, 0) << "the vector form ran";
    }
    // Here the count is in samples: two input bytes but one output byte for each one done.
    CutToHighBytesScalar(in.data() + 2 * done, actual.data() + done, length - done);
    EXPECT_EQ(actual, expected) << "16-bit length " << length;
  }
}
