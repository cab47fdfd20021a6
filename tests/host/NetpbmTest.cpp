// Netpbm pictures as documents: every format read into the host's rows (PBM inverted, samples
// scaled, PAM's extra planes kept), and the headers and rasters refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostNetpbm.h"

namespace {

// Makes raster bytes from numbers 0 to 255. Appending them one by one keeps the zeros that many
// rasters below contain, where a C string would stop at the first.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// One picture and what it must parse to. planes counts only the planes that are kept, and
// rowStride is the bytes of one output row: 10 bitmap pixels take 2, 3 gray pixels take 3 and 2
// RGB pixels take 6.
struct Good {
  const char* what;
  std::string file;
  const char* format;
  int16_t mode;
  int width, height, planes, rowStride;
  std::vector<uint8_t> pixels;
};

}  // namespace

TEST(Netpbm, EachFormatBecomesTheHostsRows) {
  // Worked values: the plain PBM row 0 1 0 is inverted to 1 0 1 and packed from the high bit,
  // giving 0xA0. In the raw PBM, 0xF0 0x3F holds the pixels 1111000000 and six padding bits that
  // are set; inverted, the pixels give 0x0F 0xC0 with the padding cleared. Of maxval 15, 7 becomes
  // 7 x 255 / 15 = 119. Of maxval 1000, 0x01F4 is 500, which lands on 127.5 and goes up to 128. Of
  // maxval 65535, 0x1234 is 4660, and 4660 / 257 = 18.1 gives 0x12.
  const Good cases[] = {
      // PBM's 1 is black; the host's bitmap 1 is white. The bits after the last pixel are 0.
      {"plain PBM", "P1\n# a comment\n3 2\n0 1 0\n1 0 1\n", "PBM", ModeBitmap, 3, 2, 1, 1, {0xA0, 0x40}},
      {"plain PBM without spaces", "P1 3 2 010101", "PBM", ModeBitmap, 3, 2, 1, 1, {0xA0, 0x40}},
      {"raw PBM, 10 wide", "P4\n10 2\n" + Bytes({0xF0, 0x3F, 0x00, 0xC0}), "PBM", ModeBitmap, 10, 2, 1, 2,
       {0x0F, 0xC0, 0xFF, 0x00}},
      {"plain PGM", "P2\n2 2\n255\n0 10\n200 255\n", "PGM", ModeGrayscale, 2, 2, 1, 2, {0, 10, 200, 255}},
      {"raw PGM", "P5 3 1 255\n" + Bytes({1, 2, 3}), "PGM", ModeGrayscale, 3, 1, 1, 3, {1, 2, 3}},
      {"raw PGM, maxval 15", "P5 3 1 15\n" + Bytes({0, 7, 15}), "PGM", ModeGrayscale, 3, 1, 1, 3, {0, 119, 255}},
      {"raw PGM, 16 bits", "P5 2 1 65535\n" + Bytes({0x12, 0x34, 0xFF, 0xFF}), "PGM", ModeGrayscale, 2, 1, 1, 2,
       {0x12, 0xFF}},
      {"raw PGM, maxval 1000", "P5 2 1 1000\n" + Bytes({0x01, 0xF4, 0x03, 0xE8}), "PGM", ModeGrayscale, 2, 1, 1, 2,
       {128, 255}},
      {"plain PPM", "P3 1 2 255 1 2 3 4 5 6", "PPM", ModeRGB, 1, 2, 3, 3, {1, 2, 3, 4, 5, 6}},
      {"raw PPM, maxval 1", "P6 2 1 1\n" + Bytes({0, 1, 0, 1, 1, 1}), "PPM", ModeRGB, 2, 1, 3, 6,
       {0, 255, 0, 255, 255, 255}},
      {"PAM gray", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" + Bytes({9, 8}), "PAM",
       ModeGrayscale, 2, 1, 1, 2, {9, 8}},
      {"PAM gray with alpha", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + Bytes({9, 8}),
       "PAM", ModeGrayscale, 1, 1, 2, 2, {9, 8}},
      // The planes follow the tuple type; the planes after its own are extra ones, left out.
      {"PAM RGB with alpha and an extra plane",
       "P7\n# extras\nWIDTH 1\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
           Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       "PAM", ModeRGB, 1, 2, 4, 4, {1, 2, 3, 4, 6, 7, 8, 9}},
      {"PAM RGB of depth 4: the fourth plane is no alpha",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + Bytes({1, 2, 3, 4, 5, 6, 7, 8}), "PAM",
       ModeRGB, 2, 1, 3, 6, {1, 2, 3, 5, 6, 7}},
      {"PAM gray of depth 3, maxval 1000",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 1000\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
           Bytes({0x03, 0xE8, 0, 1, 0, 2, 0, 0, 3, 0xE8, 3, 0xE8}),
       "PAM", ModeGrayscale, 2, 1, 1, 2, {255, 0}},
      {"PAM gray with alpha of depth 3", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
           Bytes({9, 8, 7}), "PAM", ModeGrayscale, 1, 1, 2, 2, {9, 8}},
      // Comments wherever whitespace may come: after the magic number, right after a number, before
      // the whitespace that ends the header, between the samples of a plain raster.
      {"raw PPM with a comment after P6", "P6#c\n1 1\n255\n" + Bytes({1, 2, 3}), "PPM", ModeRGB, 1, 1, 3, 3, {1, 2, 3}},
      {"raw PGM with a comment after each number", "P5\n2#w\n1#h\n255#m\n" + Bytes({7, 8}), "PGM", ModeGrayscale, 2,
       1, 1, 2, {7, 8}},
      {"plain PGM with comments in the raster", "P2 2 1 255\n1 # one\n#\n2#two", "PGM", ModeGrayscale, 2, 1, 1, 2,
       {1, 2}},
      {"plain PBM with comments in the raster", "P1#c\n3 1 0#x\n1 0", "PBM", ModeBitmap, 3, 1, 1, 1, {0xA0}},
      {"the widest RGB row the plug-in saves", "P6 21845 1 255\n" + std::string(65535, '\x05'), "PPM", ModeRGB,
       21845, 1, 3, 65535, std::vector<uint8_t>(65535, 5)},
      {"PAM RGB, 16 bits", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n" +
           Bytes({0xAB, 0xCD, 0x00, 0xFF, 0x80, 0x00}),
       "PAM", ModeRGB, 1, 1, 3, 3, {0xAB, 0x01, 0x80}},  // 255 of 65535 is 0.99 of 255
      // PAM's BLACKANDWHITE already has 1 = white.
      {"PAM black and white", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
           Bytes({1, 0, 1}),
       "PAM", ModeBitmap, 3, 1, 1, 1, {0xA0}},
  };
  for (const Good& c : cases) {
    plughost::NetpbmImage image;
    std::string error;
    // Asserted because the checks after it read the image. A refusal ends the test, so the cases
    // that follow do not run.
    ASSERT_TRUE(plughost::ParseNetpbm(c.file, &image, &error)) << c.what << ": " << error;
    EXPECT_EQ(image.format, c.format) << c.what;
    EXPECT_EQ(image.layout.mode, c.mode) << c.what;
    // Two-byte samples are scaled down as they are read, so a picture that is not a bitmap has
    // 8-bit samples whatever its maxval.
    EXPECT_EQ(image.layout.sampleDepth, c.mode == ModeBitmap ? 1 : 8) << c.what;
    EXPECT_EQ(image.layout.width, c.width) << c.what;
    EXPECT_EQ(image.layout.height, c.height) << c.what;
    EXPECT_EQ(image.layout.planes, c.planes) << c.what;
    EXPECT_EQ(image.layout.rowStride, c.rowStride) << c.what;
    // Comparing whole vectors checks the length too: a plane that should have been left out would
    // show up as extra bytes.
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
  }
}

TEST(Netpbm, ScalingKeepsTheEndsAndRoundsInBetween) {
  for (uint32_t maxval : {1u, 3u, 15u, 100u, 255u, 256u, 1000u, 4095u, 65535u}) {
    EXPECT_EQ(plughost::ScaleSample(0, maxval), 0) << maxval;
    EXPECT_EQ(plughost::ScaleSample(maxval, maxval), 255) << maxval;
    // The step is more than a seventh of maxval, so each maxval is tried at seven values at most,
    // and the + 1 keeps the step from being 0 when maxval is below 7. For 1000 the step is 143 and
    // the last value 858.
    for (uint32_t v = 0; v <= maxval; v += maxval / 7 + 1) {
      const double exact = v * 255.0 / maxval;
      // A distance of exactly 0.5 passes, so this does not tell which way a half goes: for 500 of
      // 1000, which is 127.5, both 127 and 128 would do. IsNearestLevel is strict about it.
      EXPECT_LE(std::abs(plughost::ScaleSample(v, maxval) - exact), 0.5) << v << "/" << maxval;
    }
  }
}

namespace {

// The level nearest to value x 255 / maxval, halves up, told without dividing: k is it when
// (2k - 1) x maxval <= 2 x value x 255 < (2k + 1) x maxval.
bool IsNearestLevel(uint32_t value, uint32_t maxval, int level) {
  // The arithmetic is signed 64-bit because the lower bound for level 0 is -maxval. In 32 bits the
  // unsigned maxval would make it wrap to a huge number, and level 0 would be rejected.
  const int64_t twice = 2 * int64_t{value} * 255;
  // For 500 of 1000, twice is 255000. Level 128 covers 255000 up to but not including 257000 and
  // is accepted; level 127 covers 253000 up to but not including 255000 and is not. The ranges of
  // neighbouring levels meet without overlapping, so exactly one level fits a value.
  return (2 * int64_t{level} - 1) * maxval <= twice && twice < (2 * int64_t{level} + 1) * maxval;
}

}  // namespace

TEST(Netpbm, EverySampleBecomesTheNearestLevel) {
  // Every maxval, at both ends and on either side of every half-way point between two levels.
  for (uint32_t maxval = 1; maxval <= 65535; ++maxval) {
    ASSERT_EQ(plughost::ScaleSample(0, maxval), 0) << maxval;
    ASSERT_EQ(plughost::ScaleSample(maxval, maxval), 255) << maxval;
    // Stops at 254 because each pass looks at the step from level to level + 1, and 255 has
    // nothing above it.
    for (uint32_t level = 0; level < 255; ++level) {
      // The smallest value that reaches level + 1.
      const uint32_t up = static_cast<uint32_t>(((2 * uint64_t{level} + 1) * maxval + 509) / 510);
      // Adding 509 before dividing by 510 rounds up. For maxval 1000 and level 127, 255 x 1000 /
      // 510 is exactly 500, so 499, 500 and 501 are tried and must give 127, 128 and 128. up is at
      // least 1, since maxval is, so up - 1 does not wrap.
      for (uint32_t v : {up - 1, up, up + 1}) {
        // Near the top up + 1 can pass maxval, as with maxval 1, where up is 1 and 2 is no sample.
        if (v > maxval) continue;
        const int got = plughost::ScaleSample(v, maxval);
        // An assert, so the first wrong level ends the test; the loops make up to about 50 million
        // of these checks.
        ASSERT_TRUE(IsNearestLevel(v, maxval, got)) << v << "/" << maxval << " gave " << got;
      }
    }
  }
  // Every value of a few maxvals.
  for (uint32_t maxval : {2u, 254u, 256u, 1000u, 4095u, 65534u, 65535u})
    for (uint32_t v = 0; v <= maxval; ++v)
      ASSERT_TRUE(IsNearestLevel(v, maxval, plughost::ScaleSample(v, maxval))) << v << "/" << maxval;
}

TEST(Netpbm, AMaxval1000PictureKeepsTheNearestLevels) {
  // All 1001 samples of maxval 1000, read from a raw PGM as any picture is.
  std::string file = "P5 1001 1 1000\n";
  // A maxval above 255 makes each sample two bytes, high byte first: 500 is written as 0x01 0xF4.
  for (int v = 0; v <= 1000; ++v) file += Bytes({v >> 8, v & 0xFF});
  plughost::NetpbmImage image;
  std::string error;
  ASSERT_TRUE(plughost::ParseNetpbm(file, &image, &error)) << error;
  // One gray plane gives one byte per sample, so pixels[v] below is the level of sample v. The
  // size is asserted first because the loop indexes up to 1000.
  ASSERT_EQ(image.pixels.size(), 1001u);
  for (uint32_t v = 0; v <= 1000; ++v) EXPECT_TRUE(IsNearestLevel(v, 1000, image.pixels[v])) << v;
}

TEST(Netpbm, BadPicturesAreRefusedWithAReason) {
  // reason is a part of the expected message, not the whole of it, so a case pins down only the
  // words that tell its refusal from the others.
  struct Bad {
    const char* what;
    std::string file;
    const char* reason;
  };
  // Some limits in numbers: 9 PBM pixels take 2 bytes a row, so two rows need 4. RGB rows fit up
  // to 21845 x 3 = 65535 bytes, and with alpha up to 16383 x 4 = 65532. The 32767-square picture
  // breaks the row limit as well, yet the reason expected is its total size. The RGB picture of
  // depth 4 shows that a sample in a plane that is left out is still held to maxval.
  const Bad cases[] = {
      {"no magic", "P8 1 1 255\n.", "not a netpbm file"},
      {"zero width", "P5 0 1 255\n", "width 0 is not between 1 and 32767"},
      {"too tall", "P5 1 32768 255\n", "height 32768 is not between 1 and 32767"},
      {"huge number", "P5 99999999999 1 255\n", "width is larger than"},
      {"no height", "P5 4\n", "the header has no height"},
      {"maxval 0", "P5 1 1 0\n" + Bytes({0}), "maxval 0 is not between 1 and 65535"},
      {"maxval too large", "P2 1 1 65536\n0", "maxval 65536 is not between 1 and 65535"},
      {"header runs into the raster", "P5 1 1 255", "does not end in whitespace"},
      {"short raw raster", "P6 2 2 255\n" + Bytes({1, 2, 3}), "the raster has 3 bytes, 12 are needed"},
      {"short 16-bit raster", "P5 2 1 65535\n" + Bytes({1, 2, 3}), "the raster has 3 bytes, 4 are needed"},
      {"short PBM raster", "P4 9 2\n" + Bytes({1, 2, 3}), "the raster has 3 bytes, 4 are needed"},
      {"short plain raster", "P2 2 2 255\n1 2 3", "the raster ends early"},
      {"plain PBM with a 2", "P1 2 1\n0 2", "not 0 or 1"},
      {"plain sample above maxval", "P2 1 1 10\n11", "sample 11 is larger than maxval 10"},
      {"raw sample above maxval", "P5 1 1 10\n" + Bytes({11}), "sample 11 is larger than maxval 10"},
      {"plain raster with a letter", "P3 1 1 255\n1 x 3", "not a sample"},
      {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "no ENDHDR"},
      {"PAM without DEPTH", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n.", "no DEPTH"},
      {"PAM without TUPLTYPE", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n.", "no TUPLTYPE"},
      {"PAM with an unknown tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n....",
       "TUPLTYPE CMYK is not"},
      {"PAM RGB_ALPHA of depth 3", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n...",
       "DEPTH 3 does not fit TUPLTYPE RGB_ALPHA, which needs 4"},
      {"PAM GRAYSCALE_ALPHA of depth 1",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n.", "which needs 2"},
      {"PAM depth 0", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", "DEPTH 0 does not fit"},
      {"PAM width twice", "P7\nWIDTH 1\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n..",
       "WIDTH twice"},
      {"PAM unknown line", "P7\nWIDTH 1\nHEIGHT 1\nCOLOURS 3\nENDHDR\n", "unknown line: COLOURS"},
      {"PAM width not a number", "P7\nWIDTH 1x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n.",
       "WIDTH is not a number"},
      {"PAM black and white of maxval 255",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n.", "DEPTH 1 and MAXVAL 1"},
      {"PAM short raster", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + Bytes({1, 2}),
       "the raster has 2 bytes, 8 are needed"},
      {"too large for the host", "P6 32767 32767 255\n", "more than the host keeps"},
      // Rows the plug-in cannot save are refused with the header, before the raster is read.
      {"an RGB row one pixel too wide", "P6 21846 1 255\n",
       "a row of this 21846-pixel-wide RGB picture takes 65538 bytes, more than the 65535 bytes of a row the plug-in "
       "can save (RGB: at most 21845 pixels wide)"},
      {"an RGB with alpha row too wide", "P7\nWIDTH 16384\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
       "(RGB with alpha: at most 16383 pixels wide)"},
      {"an extra plane's sample above maxval", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 10\nTUPLTYPE RGB\nENDHDR\n" +
           Bytes({1, 2, 3, 11}), "sample 11 is larger than maxval 10"},
      // Header text is quoted escaped and cut: it never reaches a terminal raw, nor as a whole page.
      {"an escape sequence in TUPLTYPE", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE \x1b[2J\\\nENDHDR\n",
       "TUPLTYPE \\x1b[2J\\x5c is not"},
      {"a TUPLTYPE of 100000 bytes", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE " + std::string(100000, 'Q') +
           "\nENDHDR\n", "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ... (100000 bytes) is not"},
      {"an unknown line with a control byte", "P7\nWID\x07TH 1\nENDHDR\n", "unknown line: WID\\x07TH"},
      {"a comment past the header's bound", "P5 1 1\n#" + std::string(1024 * 1024, 'x') + "\n255\n" + Bytes({0}),
       "the header is longer than 1048576 bytes"},
  };
  for (const Bad& c : cases) {
    plughost::NetpbmImage image;
    std::string error;
    // Not asserted, so one picture wrongly taken does not keep the remaining cases from running.
    EXPECT_FALSE(plughost::ParseNetpbm(c.file, &image, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Three bytes decide: a capital P, a digit from 1 to 7, and whitespace or the # of a comment. The
// start is not parsed any further, so a picture taken here can still be refused by ParseNetpbm.
TEST(Netpbm, OnlyAMagicNumberAndWhitespaceOrACommentMakeANetpbmFile) {
  struct Case {
    std::string start;
    bool netpbm;
  };
  // P6 alone is false because the third byte is missing, and P6x because that byte is neither
  // whitespace nor #. P0 and P8 lie just outside the range of digits on either side.
  const Case cases[] = {{"P1\n", true},  {"P4 ", true},          {"P7\n", true}, {"P6\t", true}, {"P6#c", true},
                        {"P8\n", false}, {"P0\n", false},        {"P6x", false}, {"P6", false},
                        {"", false},     {"\x89PNG\r\n", false}, {"p6\n", false}};
  for (const Case& c : cases) EXPECT_EQ(plughost::LooksLikeNetpbm(c.start), c.netpbm) << c.start;
}
