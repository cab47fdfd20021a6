// Resource bounds: the row buffers of a plain open and of every save do not grow with the image's
// height; files of many empty chunks or many zero-length IDAT chunks cost work in proportion to
// their size and read no byte twice; and an image stream that inflates far beyond what its rows
// need is left alone once the last row is complete.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>

#include "ProcessReads.h"
#include "SampleFiles.h"
#include "testing/HostTap.h"
#include "testing/MemoryFile.h"
#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"
#include "testing/SaveRules.h"
#include "testing/SaveSequence.h"

namespace png = harness::png;

namespace {

struct Measured {
  harness::OpenRecord record;
  robust::ProcessReads reads;  // the process's reads during the open
  double seconds = 0;
};

Measured OpenMeasured(const std::vector<uint8_t>& bytes) {
  harness::MemoryFile file(bytes);
  intptr_t slot = 0;
  Measured m;
  const robust::ProcessReads before = robust::ReadsSoFar();
  const auto start = std::chrono::steady_clock::now();
  m.record = harness::RunOpen(file.fd, harness::OpenChoices{}, &slot);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const robust::ProcessReads after = robust::ReadsSoFar();
  harness::ReleaseGlobals(&slot);
  m.seconds = took.count();
  // Less the one read of /proc/self/io itself.
  m.reads.calls = after.calls - before.calls;
  m.reads.bytes = after.bytes - before.bytes;
  return m;
}

// The work of an open: the host's file calls and the plug-in's own reads of the file.
int64_t Work(const Measured& m) { return m.record.fileCalls + m.reads.calls; }

harness::SaveImage RandomImage(int16_t mode, int32_t width, int32_t height, int32_t planes) {
  harness::SaveImage im;
  im.mode = mode;
  im.width = width;
  im.height = height;
  im.planes = planes;
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  im.pixels.resize(static_cast<size_t>(im.Stride()) * static_cast<size_t>(height));
  for (uint8_t& b : im.pixels) b = static_cast<uint8_t>(random());
  return im;
}

// A file with `count` chunks of `type` and no data, all before the image data or, with `between`,
// spread between pieces of it.
std::vector<uint8_t> WithEmptyChunks(uint32_t width, uint32_t height, const char* type, int count, bool between) {
  const std::vector<uint8_t> raw = robust::RandomScanlines(width, height, 8, false, 9);
  const std::vector<uint8_t> z = png::Compress(raw);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png::Chunk(out, "IHDR", png::Header(width, height, 8, ColourGray));
  if (!between) {
    for (int i = 0; i < count; ++i) png::Chunk(out, type, {});
    png::Chunk(out, "IDAT", z);
  } else {
    // The data in 100 pieces, the empty chunks spread evenly behind them.
    const size_t piece = z.size() / 100 + 1;
    for (size_t at = 0; at < z.size(); at += piece) {
      png::Chunk(out, "IDAT",
                 std::vector<uint8_t>(z.begin() + static_cast<long>(at),
                                      z.begin() + static_cast<long>(std::min(z.size(), at + piece))));
      for (int i = 0; i < count / 100; ++i) png::Chunk(out, type, {});
    }
  }
  png::Chunk(out, "IEND", {});
  return out;
}

}  // namespace

TEST(Bounds, PlainOpenHoldsRowsNotTheImage) {
  struct Format {
    uint8_t depth, colourType;
  };
  const Format formats[] = {{1, 0}, {4, 3}, {8, 0}, {16, 0}, {8, 4}, {8, 2}, {16, 6}};
  for (const Format& f : formats) {
    const robust::SampleFile shortFile = robust::MakeSample(40, 10, f.depth, f.colourType, false);
    const robust::SampleFile tallFile = robust::MakeSample(40, 5000, f.depth, f.colourType, false);
    const Measured a = OpenMeasured(shortFile.bytes), b = OpenMeasured(tallFile.bytes);
    ASSERT_TRUE(harness::Succeeded(a.record)) << shortFile.name << ": " << harness::Describe(a.record);
    ASSERT_TRUE(harness::Succeeded(b.record)) << tallFile.name << ": " << harness::Describe(b.record);
    EXPECT_GT(a.record.bufferPeak, 0) << shortFile.name;
    EXPECT_EQ(a.record.bufferPeak, b.record.bufferPeak) << shortFile.name << " and " << tallFile.name;
    EXPECT_EQ(a.record.pointerPeak, b.record.pointerPeak) << shortFile.name << ": zlib's memory";
  }
}

TEST(Bounds, EverySaveHoldsRowsNotTheImage) {
  struct Mode {
    int16_t mode;
    int32_t planes;
  };
  const Mode modes[] = {{ModeBitmap, 1}, {ModeGrayscale, 1}, {ModeGrayscale, 2}, {ModeIndexed, 1}, {ModeRGB, 3},
                        {ModeRGB, 4}};
  for (const Mode& m : modes) {
    for (uint8_t interlace : {0, 1}) {
      int64_t peaks[2][2] = {};
      const int32_t heights[2] = {10, 5000};
      for (int i = 0; i < 2; ++i) {
        const harness::SaveImage im = RandomImage(m.mode, 40, heights[i], m.planes);
        harness::SaveChoices choices;
        choices.interlace = interlace;
        choices.filter = FilterAdaptive;
        harness::MemoryFile file;
        intptr_t slot = 0;
        const harness::SaveRecord s = harness::RunSave(file.fd, im, choices, &slot);
        harness::ReleaseGlobals(&slot);
        ASSERT_TRUE(harness::Succeeded(s)) << "mode " << m.mode << " height " << heights[i] << ": " << harness::Describe(s);
        peaks[i][0] = s.bufferPeak;
        peaks[i][1] = s.pointerPeak;
      }
      const std::string what = "mode " + std::to_string(m.mode) + " planes " + std::to_string(m.planes) +
                               (interlace ? " Adam7" : "");
      EXPECT_GT(peaks[0][0], 0) << what;
      EXPECT_EQ(peaks[0][0], peaks[1][0]) << what << ": heights 10 and 5000";
      EXPECT_EQ(peaks[0][1], peaks[1][1]) << what << ": zlib's memory";
    }
  }
}

TEST(Bounds, EmptyChunksCostWorkInProportionAndNoRereading) {
  struct Case {
    const char* what;
    const char* type;
    bool between;
  };
  const Case cases[] = {
      {"empty ancillary chunks before the image data", "prVt", false},
      {"zero-length IDAT chunks before the image data", "IDAT", false},
      {"zero-length IDAT chunks between pieces of it", "IDAT", true},
  };
  const std::vector<uint8_t> normal = robust::MakeSample(200, 200, 8, 0, false).bytes;
  const Measured plain = OpenMeasured(normal);
  ASSERT_TRUE(harness::Succeeded(plain.record));
  const double plainSecondsPerByte = plain.seconds / static_cast<double>(normal.size());
  for (const Case& c : cases) {
    const std::vector<uint8_t> some = WithEmptyChunks(64, 64, c.type, 2000, c.between);
    const std::vector<uint8_t> more = WithEmptyChunks(64, 64, c.type, 4000, c.between);
    const std::vector<uint8_t> none = WithEmptyChunks(64, 64, c.type, 0, c.between);
    const Measured m0 = OpenMeasured(none), m1 = OpenMeasured(some), m2 = OpenMeasured(more);
    for (const Measured* m : {&m0, &m1, &m2}) {
      ASSERT_TRUE(harness::Succeeded(m->record)) << c.what << ": " << harness::Describe(m->record);
      EXPECT_EQ(harness::OpenFault(m->record), "") << c.what;
    }
    // Linear in the number of chunks: 2000 more cost what the first 2000 did (within 5%).
    const double first = static_cast<double>(Work(m1) - Work(m0)), second = static_cast<double>(Work(m2) - Work(m1));
    EXPECT_GT(first, 0) << c.what;
    EXPECT_NEAR(second, first, first * 0.05) << c.what << ": work " << Work(m0) << ", " << Work(m1) << ", " << Work(m2);
    // Each byte of the file is read at most once (the small slack is the kernel's count of the
    // process's other reads).
    EXPECT_LE(m2.reads.bytes, static_cast<int64_t>(more.size()) + 4096) << c.what;
    // Wall time per byte, loosely: an empty chunk costs four calls of the system for twelve bytes
    // (its header and CRC read four bytes at a time, its data skipped by a seek), so such a file
    // runs some 10 to 20 times an ordinary file's time per byte on an idle machine. A walk that went
    // back over the chunks already passed would cost thousands of times as much here.
    const double secondsPerByte = m2.seconds / static_cast<double>(more.size());
    EXPECT_LT(secondsPerByte, 200 * plainSecondsPerByte + 1e-6) << c.what << ": " << m2.seconds << " s for "
                                                                << more.size() << " bytes";
  }
}

TEST(Bounds, InflationStopsWithTheLastRow) {
  const uint32_t width = 64, height = 64;
  const std::vector<uint8_t> raw = robust::RandomScanlines(width, height, 8, false, 11);
  struct Surplus {
    const char* what;
    int level;  // of the surplus: 9 makes a small file that inflates to a lot, 0 a large file
    size_t bytes;
  };
  const Surplus surpluses[] = {{"16 MiB of deflated zeros", 9, 16u << 20}, {"1 MiB stored", 0, 1u << 20}};
  for (const Surplus& surplus : surpluses) {
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, 6), Z_OK);
    std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size() + surplus.bytes)) + 1024);
    s.next_in = const_cast<Bytef*>(raw.data());
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = z.data();
    s.avail_out = static_cast<uInt>(z.size());
    ASSERT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);
    const size_t rowsEnd = s.total_out;  // every row's bytes are in the stream up to here
    ASSERT_EQ(deflateParams(&s, surplus.level, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> extra(surplus.bytes, 0);
    if (surplus.level == 0) {
      std::mt19937 random(5);
      for (uint8_t& b : extra) b = static_cast<uint8_t>(random());
    }
    s.next_in = extra.data();
    s.avail_in = static_cast<uInt>(extra.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    z.resize(s.total_out);
    deflateEnd(&s);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png::Chunk(file, "IHDR", png::Header(width, height, 8, ColourGray));
    const size_t dataStart = file.size() + 8;
    png::Chunk(file, "IDAT", z);
    png::Chunk(file, "IEND", {});
    ASSERT_GT(z.size(), rowsEnd + 8192) << surplus.what << ": the surplus must be worth not reading";

    const Measured m = OpenMeasured(file);
    ASSERT_TRUE(harness::Succeeded(m.record)) << surplus.what << ": " << harness::Describe(m.record);
    EXPECT_EQ(harness::OpenFault(m.record), "") << surplus.what;
    const Measured reference = OpenMeasured(png::File(png::Header(width, height, 8, ColourGray), raw));
    EXPECT_EQ(m.record.pixels, reference.record.pixels) << surplus.what;
    EXPECT_EQ(m.record.continueCalls, static_cast<int32_t>(height) + 1) << surplus.what;
    // The rest of the IDAT in which the last row ends is read for the chunk's CRC, a buffer at a
    // time, but never inflated: the open takes no longer than reading it. Nothing after the chunk
    // (its IEND) is read.
    EXPECT_EQ(m.record.bytesRead, static_cast<int64_t>(z.size()))
        << surplus.what << ": " << m.record.bytesRead << " of " << z.size() << " bytes of image data read";
    EXPECT_LE(m.reads.bytes, static_cast<int64_t>(dataStart + z.size() + 4) + 4096) << surplus.what;
  }
}

// A small file's headers, palette and chunk walk cost a read or two, not one per field: the
// signature, the header chunk, its CRC and the next chunk header come in one read, each chunk up
// to the next header in one more (a chunk too large for the plug-in's read-ahead is sought past),
// the image data in one FSRead and its CRC in one read. No byte is read twice, the host's FSRead
// gets exactly the image data, and the pixels are those of the same image without the chunks.
TEST(Bounds, ASmallFileCostsAFewReads) {
  struct Case {
    const char* what;
    uint8_t depth, colourType;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;  // before the image data
    int64_t reads;                                                     // system calls at most
  };
  const std::vector<uint8_t> text = {'T', 'i', 't', 'l', 'e', 0, 'i', 'c', 'o', 'n'};
  const Case cases[] = {
      {"16x16 RGBA icon", 8, 6, {}, 3},
      {"16x16 RGBA icon behind three small chunks", 8, 6, {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"tEXt", text},
                                                          {"prVt", std::vector<uint8_t>(1500, 3)}}, 6},
      {"16x16 palette icon, 256 entries", 8, 3, {}, 4},
      {"16x16 gray icon behind a chunk larger than the read-ahead", 8, 0, {{"prVt", std::vector<uint8_t>(6000, 5)}},
       5},
  };
  for (const Case& c : cases) {
    const uint32_t size = 16;
    const uint32_t channels = c.colourType == 6 ? 4 : 1;
    const std::vector<uint8_t> raw = robust::RandomScanlines(size, size, c.depth * channels, false, 3);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    if (c.colourType == 3) {
      std::vector<uint8_t> palette(768);
      for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
      chunks.push_back({"PLTE", palette});
    }
    const std::vector<uint8_t> plain = png::File(png::Header(size, size, c.depth, c.colourType), raw, chunks);
    chunks.insert(chunks.end(), c.chunks.begin(), c.chunks.end());
    const std::vector<uint8_t> file = png::File(png::Header(size, size, c.depth, c.colourType), raw, chunks);
    const size_t imageData = png::Compress(raw).size();

    const Measured m = OpenMeasured(file), reference = OpenMeasured(plain);
    ASSERT_TRUE(harness::Succeeded(m.record)) << c.what << ": " << harness::Describe(m.record);
    EXPECT_EQ(harness::OpenFault(m.record), "") << c.what;
    EXPECT_EQ(m.record.pixels, reference.record.pixels) << c.what;
    EXPECT_EQ(m.record.bytesRead, static_cast<int64_t>(imageData)) << c.what << ": the host's FSRead";
    // Besides the open's reads, the count takes in up to two reads of /proc/self/io around it.
    EXPECT_LE(m.reads.calls, c.reads + 2) << c.what;
    EXPECT_LE(m.reads.bytes, static_cast<int64_t>(file.size()) + 1024) << c.what << ": bytes read twice";
  }
}

// Rows are cut from the staging buffer that inflate works ahead into: rows that straddle its end,
// a row nearly as long as it, and pass rows of every length come out exactly as they went in, whether the
// image data comes in one chunk or in many small ones.
TEST(Bounds, RowsCutFromTheStagingBufferAreTheRowsOfTheFile) {
  struct Case {
    uint32_t width, height;
    uint8_t depth;
    bool interlace;
  };
  const Case cases[] = {{1000, 150, 8, false}, {32767, 3, 16, false}, {30000, 5, 16, false},
                        {1, 300, 8, false},    {999, 70, 8, true},   {16, 16, 8, false}};
  for (const Case& c : cases) {
    for (size_t idatSize : {size_t{1} << 20, size_t{977}}) {
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " depth " +
                               std::to_string(c.depth) + (c.interlace ? " Adam7" : "") + ", IDATs of " +
                               std::to_string(idatSize);
      // Filter None everywhere: the delivered samples are the file's own bytes (the high byte of
      // each 16-bit sample), placed where Adam7 puts them.
      std::mt19937 random(c.width + c.height);
      std::vector<uint8_t> image(static_cast<size_t>(c.width) * c.height * (c.depth / 8));
      for (uint8_t& b : image) b = static_cast<uint8_t>(random());
      const size_t sampleBytes = c.depth / 8;
      std::vector<uint8_t> raw, expected(static_cast<size_t>(c.width) * c.height);
      const int passes = c.interlace ? 7 : 1;
      const uint32_t rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
      const uint32_t colStart[7] = {0, 4, 0, 2, 0, 1, 0}, colStep[7] = {8, 8, 4, 4, 2, 2, 1};
      for (int p = 0; p < passes; ++p) {
        const uint32_t y0 = c.interlace ? rowStart[p] : 0, dy = c.interlace ? rowStep[p] : 1;
        const uint32_t x0 = c.interlace ? colStart[p] : 0, dx = c.interlace ? colStep[p] : 1;
        if (x0 >= c.width) continue;
        for (uint32_t y = y0; y < c.height; y += dy) {
          raw.push_back(0);
          for (uint32_t x = x0; x < c.width; x += dx) {
            const size_t at = (static_cast<size_t>(y) * c.width + x) * sampleBytes;
            raw.insert(raw.end(), image.begin() + static_cast<long>(at),
                       image.begin() + static_cast<long>(at + sampleBytes));
            expected[static_cast<size_t>(y) * c.width + x] = image[at];
          }
        }
      }
      const std::vector<uint8_t> file =
          png::File(png::Header(c.width, c.height, c.depth, 0, c.interlace ? 1 : 0), raw, {}, idatSize);
      const Measured m = OpenMeasured(file);
      ASSERT_TRUE(harness::Succeeded(m.record)) << what << ": " << harness::Describe(m.record);
      EXPECT_EQ(harness::OpenFault(m.record), "") << what;
      EXPECT_TRUE(m.record.pixels == expected) << what;
    }
  }
}
