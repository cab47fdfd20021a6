// Saving through the entry point with the host's record: the file's layout, the row protocol,
// faults, and every mode, filter and interlacing decoded back by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "HostDriver.h"
#include "png/Buffers.h"
#include "testing/SystemZlib.h"
#include "testing/TestHost.h"
#include "write/Writer.h"

using harness::TempFile;

namespace {

struct Image {
  int16_t mode;
  int width, height, planes;
  std::vector<uint8_t> pixels;  // interleaved planes; bitmap rows packed
  int stride() const { return mode == ModeBitmap ? (width + 7) / 8 : width * planes; }
};

Image RandomImage(int16_t mode, int width, int height, int planes, unsigned seed) {
  Image im{mode, width, height, planes, {}};
  std::mt19937 random(seed);
  im.pixels.resize(static_cast<size_t>(im.stride()) * height);
  // Smooth-ish content so that every filter has something to predict.
  for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i * 3 + (random() % 7));
  return im;
}

uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

std::vector<int32_t> progressSeen;
uint8_t abortAfter = 0;  // CheckAbort answers true from this call on (0: never)
int abortCalls = 0;
void HOSTCALL RecordProgress(int32_t done, int32_t total) {
  progressSeen.push_back(done);
  progressSeen.push_back(total);
}
// The display settings the host reports: 2.2 and a bias of 0.5 unless a test changes them.
int32_t displayGammaSetting = 0x23333, gammaBiasSetting = 0x8000;
uint8_t HOSTCALL AbortSometimes() { return abortAfter != 0 && ++abortCalls >= abortAfter; }

struct SaveRun {
  int16_t estimateResult = 0, startResult = 0, finishResult = 0, continueResult = 0;
  int continueCalls = 0;
  std::vector<int> rowsAsked;
  std::vector<long> sizeAfterContinue;  // the file's length after each continue call
};

// Drives selectors 9 to 16 as the host does, placing the row pixelRect names before every continue.
SaveRun Save(const Image& im, int fd, uint8_t interlace, uint8_t filter) {
  plughost::SetFaultPlan(plughost::FaultPlan{});
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  plughost::DescribeForSave(record, plughost::ImageLayout{im.mode, 0, im.width, im.height, im.planes, im.stride()});
  // The record already describes the display with sRGB primaries and D65 white; a test may change
  // its gamma.
  record->displayGamma = displayGammaSetting;
  record->gammaBias = gammaBiasSetting;
  for (int i = 0; i < 256; ++i) {
    record->redTable[i] = static_cast<uint8_t>(i);
    record->greenTable[i] = static_cast<uint8_t>(255 - i);
    record->blueTable[i] = static_cast<uint8_t>(i * 7);
  }
  record->ReportProgress = RecordProgress;
  record->CheckAbort = AbortSometimes;
  progressSeen.clear();
  abortCalls = 0;
  // The host's side: the options the dialog would set go into the block estimate start made, and
  // each row asked for is placed from the image; the file's length is taken after every continue.
  struct Host : plughost::SaveObserver {
    const Image& im;
    int fd;
    uint8_t interlace, filter;
    SaveRun* run;
    Host(const Image& i, int f, uint8_t il, uint8_t fi, SaveRun* r) : im(i), fd(f), interlace(il), filter(fi), run(r) {}
    void AfterCall(int16_t selector, int16_t result, FormatParams*) override {
      if (selector == SelEstimateStart) run->estimateResult = result;
      if (selector == SelWriteStart) run->startResult = result;
      if (selector == SelWriteFinish) run->finishResult = result;
      if (selector != SelWriteContinue) return;
      ++run->continueCalls;
      run->continueResult = result;
      struct stat st {};
      run->sizeAfterContinue.push_back(fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1);
    }
    void Started(int16_t prepare, FormatParams* record) override {
      if (prepare != SelEstimatePrepare || record->fileInfoHandle == nullptr) return;
      PngFileInfo* info = static_cast<PngFileInfo*>(*record->fileInfoHandle);
      info->interlace = interlace;
      info->filterChoice = filter;
    }
    bool Fill(int16_t, int32_t, FormatParams* record) override {
      const PixelRect r = record->pixelRect;
      if (r.top >= im.height) return true;
      run->rowsAsked.push_back(r.top);
      uint8_t* dst = static_cast<uint8_t*>(record->pixelData);
      const uint8_t* src = im.pixels.data() + static_cast<size_t>(r.top) * im.stride();
      if (im.mode == ModeBitmap) {
        std::memcpy(dst, src, static_cast<size_t>(im.stride()));
      } else {
        for (int c = r.left; c < r.right; ++c)
          for (int p = record->firstPlane; p <= record->lastPlane; ++p)
            dst[(c - r.left) * record->pixelStride + (p - record->firstPlane) * (record->lastPlane > record->firstPlane ? record->planeStride : 1)] =
                src[c * im.planes + p];
      }
      return true;
    }
  };
  intptr_t slot = 0;
  SaveRun run;
  Host host(im, fd, interlace, filter, &run);
  const plughost::PluginEntry plugin{harness::LinkedEntry, &slot};
  // The write family runs even after a refused estimate, so that a test sees what write start says.
  plughost::FirstFailure estimateFailure, writeFailure;
  plughost::ContinueRun estimate, write;
  (void)plughost::DriveSaveFamily(plugin, SelEstimatePrepare, record, &host, &estimateFailure, &estimate);
  (void)plughost::DriveSaveFamily(plugin, SelWritePrepare, record, &host, &writeFailure, &write);
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
  return run;
}

// The pixels libpng decodes from `bytes`, in the same layout as Image (no transforms).
struct Decoded {
  bool ok = false;
  int width = 0, height = 0, depth = 0, colourType = 0, interlace = 0;
  std::vector<uint8_t> rows;
  std::vector<png_color> palette;
};

Decoded DecodeWithLibpng(const std::vector<uint8_t>& bytes) {
  Decoded d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } reader{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    d.ok = false;
    return d;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    Reader* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + n > r->bytes->size()) png_error(p, "short");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  d.depth = png_get_bit_depth(png, info);
  d.colourType = png_get_color_type(png, info);
  d.interlace = png_get_interlace_type(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  d.rows.resize(rowBytes * static_cast<size_t>(d.height));
  std::vector<png_bytep> pointers(static_cast<size_t>(d.height));
  for (int y = 0; y < d.height; ++y) pointers[static_cast<size_t>(y)] = d.rows.data() + rowBytes * static_cast<size_t>(y);
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count)) d.palette.assign(palette, palette + count);
  png_destroy_read_struct(&png, &info, nullptr);
  d.ok = true;
  return d;
}

// The pixels that should arrive: planes cut to what the writer keeps.
std::vector<uint8_t> ExpectedRows(const Image& im, int keptPlanes) {
  if (im.mode == ModeBitmap) {
    std::vector<uint8_t> out = im.pixels;
    const int stride = im.stride();
    const int spare = stride * 8 - im.width;  // bits after the last pixel are not the writer's to keep
    for (int y = 0; y < im.height; ++y) out[static_cast<size_t>(y * stride + stride - 1)] &= static_cast<uint8_t>(0xFF << spare);
    return out;
  }
  std::vector<uint8_t> out;
  for (int i = 0; i < im.width * im.height; ++i)
    for (int p = 0; p < keptPlanes; ++p) out.push_back(im.pixels[static_cast<size_t>(i * im.planes + p)]);
  return out;
}

void MaskBitmapPadding(Decoded& d, int width) {
  const int stride = (width + 7) / 8;
  const int spare = stride * 8 - width;
  for (int y = 0; y < d.height; ++y) d.rows[static_cast<size_t>(y * stride + stride - 1)] &= static_cast<uint8_t>(0xFF << spare);
}

}  // namespace

TEST(Save, EveryModeFilterAndInterlacingDecodesToTheSamePixels) {
  struct Mode {
    int16_t mode;
    int planes, kept, colourType, depth;
  };
  const Mode modes[] = {
      {ModeBitmap, 1, 1, 0, 1},    {ModeGrayscale, 1, 1, 0, 8}, {ModeGrayscale, 2, 2, 4, 8},
      {ModeGrayscale, 3, 2, 4, 8}, {ModeIndexed, 1, 1, 3, 8},   {ModeIndexed, 2, 1, 3, 8},
      {ModeRGB, 3, 3, 2, 8},       {ModeRGB, 4, 4, 6, 8},       {ModeRGB, 5, 4, 6, 8},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {8, 1}, {1, 8}, {3, 5}, {9, 9}, {17, 4}, {16, 16}, {300, 7}};
  unsigned seed = 1;
  for (const Mode& m : modes) {
    for (auto [w, h] : sizes) {
      for (uint8_t interlace : {0, 1}) {
        for (uint8_t filter : {0, 1, 2, 3, 4, 5}) {
          TempFile file;
          const Image im = RandomImage(m.mode, w, h, m.planes, seed++);
          SaveRun run = Save(im, file.fd, interlace, filter);
          const std::string what = "mode " + std::to_string(m.mode) + " planes " + std::to_string(m.planes) + " " +
                                   std::to_string(w) + "x" + std::to_string(h) + " interlace " +
                                   std::to_string(interlace) + " filter " + std::to_string(filter);
          ASSERT_EQ(run.startResult, ResultOk) << what;
          ASSERT_EQ(run.finishResult, ResultOk) << what;
          Decoded d = DecodeWithLibpng(file.Contents());
          ASSERT_TRUE(d.ok) << what;
          EXPECT_EQ(d.colourType, m.colourType) << what;
          EXPECT_EQ(d.depth, m.depth) << what;
          EXPECT_EQ(d.interlace, interlace) << what;
          if (m.mode == ModeBitmap) MaskBitmapPadding(d, w);
          ASSERT_EQ(d.rows, ExpectedRows(im, m.kept)) << what;
          if (m.mode == ModeIndexed) {
            ASSERT_EQ(d.palette.size(), 256u) << what;
            EXPECT_EQ(d.palette[200].red, 200);
            EXPECT_EQ(d.palette[200].green, 55);
          }
          EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0) << what;
          EXPECT_EQ(plughost::GetAccounting().pointersHeld, 0) << what << ": zlib's memory";
        }
      }
    }
  }
}

// Rows are not flushed one by one: a continue call writes what deflate has ready, which for a small
// image is nothing until the call that ends the stream; a large noisy image has blocks written
// along the way and more than one output buffer (4 rows) left for the end.
TEST(Save, ContinueCallsWriteWhatDeflateHasReady) {
  struct Case {
    const char* name;
    Image image;
    uint8_t interlace;
    bool writesBeforeTheEnd;
  };
  Image noise{ModeGrayscale, 200, 200, 1, {}};
  std::mt19937 random(11);
  noise.pixels.resize(200 * 200);
  for (uint8_t& b : noise.pixels) b = static_cast<uint8_t>(random());
  const Case cases[] = {
      {"4x3 gray", RandomImage(ModeGrayscale, 4, 3, 1, 21), 0, false},
      {"8x8 gray, Adam7", RandomImage(ModeGrayscale, 8, 8, 1, 22), 1, false},
      {"200x200 noise", noise, 0, true},
  };
  const long headers = 93 + 8;  // signature, IHDR, gAMA, cHRM, the IDAT length and type
  for (const Case& c : cases) {
    TempFile file;
    SaveRun run = Save(c.image, file.fd, c.interlace, FilterNone);
    ASSERT_EQ(run.finishResult, ResultOk) << c.name;
    ASSERT_GE(run.sizeAfterContinue.size(), 2u) << c.name;
    const size_t last = run.sizeAfterContinue.size() - 1;
    const long beforeEnd = run.sizeAfterContinue[last - 1];
    if (c.writesBeforeTheEnd) {
      EXPECT_GT(beforeEnd, headers) << c.name << ": deflate's finished blocks reach the file during the rows";
      const long rowLength = c.image.width + 1;
      EXPECT_GT(run.sizeAfterContinue[last] - beforeEnd, 4 * rowLength)
          << c.name << ": the end of the stream writes what deflate held back, more than four rows of it";
    } else {
      // Only the zlib stream's two-byte header goes out before the end.
      for (size_t i = 0; i < last; ++i)
        EXPECT_EQ(run.sizeAfterContinue[i], headers + 2) << c.name << ": continue call " << i + 1;
      EXPECT_GT(run.sizeAfterContinue[last], headers) << c.name;
    }
    Decoded d = DecodeWithLibpng(file.Contents());
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.rows, ExpectedRows(c.image, 1)) << c.name;
  }
}

// The process's count of write system calls so far (the kernel's I/O accounting), or -1 where the
// system keeps none.
long WriteCalls() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  char line[128];
  long calls = -1;
  while (std::fgets(line, sizeof line, io) != nullptr)
    if (std::sscanf(line, "syscw: %ld", &calls) == 1) break;
  std::fclose(io);
  return calls;
}

// The compressed-data buffer has the 32 KiB floor the reader's has: a one-pixel-wide image, whose
// four rows are 8 bytes, is not written 8 bytes at a time. Its size follows the row alone, so
// the buffers a save holds are the same at every height.
TEST(Save, ANarrowImageIsWrittenInFewCallsAndHoldsTheSameAtEveryHeight) {
  if (WriteCalls() < 0) GTEST_SKIP() << "no write accounting in /proc/self/io";
  // Noise, so that deflate's output is about as long as the image: 1 x 32767 is 40 KB of it.
  auto noise = [](int height) {
    Image im{ModeGrayscale, 1, height, 1, {}};
    std::mt19937 random(static_cast<unsigned>(height));
    im.pixels.resize(static_cast<size_t>(height));
    for (uint8_t& b : im.pixels) b = static_cast<uint8_t>(random());
    return im;
  };
  struct Measured {
    long writes;
    int64_t peak;
    size_t bytes;
  };
  auto measure = [](const Image& im) {
    TempFile file;
    plughost::ResetPeaks();
    const long before = WriteCalls();
    SaveRun run = Save(im, file.fd, 0, FilterNone);
    const long writes = WriteCalls() - before;
    EXPECT_EQ(run.finishResult, ResultOk) << im.height;
    const std::vector<uint8_t> bytes = file.Contents();
    Decoded d = DecodeWithLibpng(bytes);
    EXPECT_TRUE(d.ok) << im.height;
    EXPECT_EQ(d.rows, im.pixels) << im.height;
    return Measured{writes, plughost::GetAccounting().bufferBytesPeak, bytes.size()};
  };
  // One row: the header chunks, the image data in one write, the IDAT's length after its seek, IEND.
  const Measured one = measure(noise(1));
  for (const int height : {100, 4000, 32767}) {
    const Measured m = measure(noise(height));
    // Beyond the one row's writes: at most one per deflate block that comes out during the rows
    // (a block of noise takes thousands of rows) and one per full buffer at the end.
    const long blocks = static_cast<long>(m.bytes / kLeastCompressedBytes) + 1;
    EXPECT_LE(m.writes - one.writes, 2 * blocks + 2) << height << " rows, " << m.bytes << " bytes";
    if (height == 32767) {
      EXPECT_GT(m.bytes, size_t{kLeastCompressedBytes}) << "more than one buffer's worth";
    }
    EXPECT_EQ(m.peak, one.peak) << height << " rows hold what one row held";
  }
  EXPECT_GE(one.peak, int64_t{kLeastCompressedBytes});
}

TEST(Save, FileLayout) {
  for (int16_t mode : {ModeRGB, ModeIndexed}) {
    TempFile file;
    const Image im = RandomImage(mode, 5, 3, mode == ModeRGB ? 3 : 1, 3);
    ASSERT_EQ(Save(im, file.fd, 0, FilterNone).finishResult, ResultOk);
    const std::vector<uint8_t> f = file.Contents();
    const size_t p = mode == ModeIndexed ? 873 : 93;
    // signature, IHDR fields, gAMA and cHRM at their offsets
    EXPECT_EQ(Be32(f, 8), 13u);
    EXPECT_EQ(Be32(f, 12), 0x49484452u);
    EXPECT_EQ(Be32(f, 16), 5u);
    EXPECT_EQ(Be32(f, 20), 3u);
    EXPECT_EQ(f[24], 8);
    EXPECT_EQ(f[25], mode == ModeRGB ? 2 : 3);
    EXPECT_EQ(f[26], 0);
    EXPECT_EQ(f[27], 0);
    EXPECT_EQ(f[28], 0);
    EXPECT_EQ(Be32(f, 33), 4u);
    EXPECT_EQ(Be32(f, 37), 0x67414D41u);
    EXPECT_EQ(Be32(f, 41), 45454u);  // (1.5 - 0.5) / 2.2
    EXPECT_EQ(Be32(f, 49), 32u);
    EXPECT_EQ(Be32(f, 53), 0x6348524Du);
    EXPECT_EQ(Be32(f, 57), 31269u);
    if (mode == ModeIndexed) {
      EXPECT_EQ(Be32(f, 93), 768u);
      EXPECT_EQ(Be32(f, 97), 0x504C5445u);
    }
    const uint32_t idatLength = Be32(f, p);
    EXPECT_EQ(Be32(f, p + 4), 0x49444154u);
    ASSERT_EQ(f.size(), (mode == ModeIndexed ? 897u : 117u) + idatLength);
    const uint32_t crc = harness::systemzlib::Crc32(0, f.data() + p + 4, 4 + idatLength);
    EXPECT_EQ(Be32(f, p + 8 + idatLength), crc);
    const std::vector<uint8_t> iend(f.end() - 12, f.end());
    EXPECT_EQ(iend, (std::vector<uint8_t>{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
  }
}

TEST(Save, RowProtocolAndProgress) {
  {
    TempFile file;
    SaveRun run = Save(RandomImage(ModeGrayscale, 4, 3, 1, 5), file.fd, 0, FilterSub);
    EXPECT_EQ(run.continueCalls, 4);
    EXPECT_EQ(run.rowsAsked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{1, 3, 2, 3, 3, 3}));
  }
  {
    TempFile file;
    SaveRun run = Save(RandomImage(ModeGrayscale, 8, 8, 1, 6), file.fd, 1, FilterPaeth);
    EXPECT_EQ(run.rowsAsked, (std::vector<int>{0, 0, 4, 0, 4, 2, 6, 0, 2, 4, 6, 1, 3, 5, 7}));
    ASSERT_EQ(progressSeen.size(), 28u) << "calls 1 to 14 report progress, the last does not";
    EXPECT_EQ(progressSeen[26], 14);
    EXPECT_EQ(progressSeen[27], 15);
  }
  {
    TempFile file;
    SaveRun run = Save(RandomImage(ModeRGB, 1, 1, 3, 7), file.fd, 1, FilterNone);
    EXPECT_EQ(run.continueCalls, 1) << "a 1x1 interlaced image is written and ended in one call";
    EXPECT_TRUE(progressSeen.empty());
  }
}

TEST(Save, CancelAndFaultsLeaveNoFileThatClaimsToBeWhole) {
  {
    TempFile file;
    abortAfter = 2;
    SaveRun run = Save(RandomImage(ModeRGB, 6, 5, 3, 8), file.fd, 0, FilterUp);
    abortAfter = 0;
    EXPECT_EQ(run.continueResult, ResultUserCancelled);
    EXPECT_EQ(run.finishResult, ResultUserCancelled);
    const std::vector<uint8_t> f = file.Contents();
    EXPECT_EQ(Be32(f, 93), 0u) << "the IDAT length is never patched";
    EXPECT_NE(std::vector<uint8_t>(f.end() - 8, f.end() - 4), (std::vector<uint8_t>{0x49, 0x45, 0x4E, 0x44}));
    EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0);
    EXPECT_EQ(plughost::GetAccounting().pointersHeld, 0);
  }
  {
    // A file opened read-only: the first write fails.
    TempFile file;
    int readOnly = open(file.path.c_str(), O_RDONLY);
    SaveRun run = Save(RandomImage(ModeGrayscale, 4, 4, 1, 9), readOnly, 0, FilterNone);
    EXPECT_EQ(run.startResult, ResultWriteError);
    EXPECT_NE(run.finishResult, ResultOk);
    EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0);
    close(readOnly);
  }
}

TEST(Save, RefusesWhatItCannotWrite) {
  struct Case {
    const char* what;
    int16_t mode;
    int width, planes;
    int16_t estimateResult;  // what estimate start answers first
  };
  const Case cases[] = {
      {"unknown mode", 7, 4, 1, ResultBadParameters},
      {"RGB with 2 planes", ModeRGB, 4, 2, ResultOk},
      {"rows of more than 65535 bytes", ModeRGB, 16384, 4, ResultBadParameters},
  };
  for (const Case& c : cases) {
    TempFile file;
    Image im{c.mode, c.width, 1, c.planes, std::vector<uint8_t>(static_cast<size_t>(c.width * c.planes))};
    SaveRun run = Save(im, file.fd, 0, FilterNone);
    EXPECT_EQ(run.estimateResult, c.estimateResult) << c.what;
    EXPECT_EQ(run.startResult, ResultBadParameters) << c.what;
    EXPECT_TRUE(file.Contents().empty()) << c.what << ": nothing written";
    EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0) << c.what;
  }
}

// Write finish answers what happened when it had nothing to complete: a save stopped by the host
// before its last row is a cancelled one (the file left without IDAT length and IEND, as for a
// cancel); a finish with no save started is a call out of place.
TEST(Save, WriteFinishWithNothingToCompleteSaysWhatHappened) {
  plughost::SetFaultPlan({});
  TempFile file;
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = file.fd;
  record->colourMode = ModeGrayscale;
  record->columnCount = 4;
  record->rowCount = 3;
  record->planeCount = 1;
  intptr_t slot = 0;
  int16_t result = 0;
  harness::HostCall(SelWriteFinish, record, &slot, &result);
  EXPECT_EQ(result, ResultBadParameters) << "no write start at all";
  harness::HostCall(SelWriteStart, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  harness::HostCall(SelWriteContinue, record, &slot, &result);
  ASSERT_EQ(result, ResultOk);
  harness::HostCall(SelWriteFinish, record, &slot, &result);
  EXPECT_EQ(result, ResultUserCancelled) << "finished after one row of three";
  const std::vector<uint8_t> f = file.Contents();
  EXPECT_EQ(Be32(f, 93), 0u) << "the IDAT length is never patched";
  EXPECT_EQ(plughost::GetAccounting().buffersHeld, 0);
  EXPECT_EQ(plughost::GetAccounting().pointersHeld, 0) << "zlib's memory";
  harness::HostCall(SelWriteFinish, record, &slot, &result);
  EXPECT_EQ(result, ResultBadParameters) << "a second finish";
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
}

// A display gamma of 0 is a host that reports none (a standard 2.2 display is taken). A negative
// one, or a bias of 1.5 or more (no positive exponent left), names no gamma: the file gets no gAMA
// chunk rather than a value of 0, a negative one or a made-up one. Sensible settings keep their
// bytes (FileLayout pins the whole layout of 2.2 and 0.5).
TEST(Save, DisplaySettingsThatNameNoGammaWriteNoGammaChunk) {
  struct Case {
    const char* what;
    int32_t displayGamma, gammaBias;
    uint32_t gamma;  // the gAMA value, 0 for none
  };
  const Case cases[] = {
      {"2.2, bias 0.5", 0x23333, 0x8000, 45454},
      {"none reported, bias 0.5", 0, 0x8000, 45454},
      {"1.8, bias 0", 0x1CCCD, 0, 83333},
      {"bias just below 1.5", 0x23333, 0x17FFF, 0},  // a few millionths: truncates to 0, not written
      {"bias 1.4", 0x23333, 0x16666, 4545},
      {"-2.2", -0x23333, 0x8000, 0},
      {"bias 1.5", 0x23333, 0x18000, 0},
      {"bias 2.0", 0x23333, 0x20000, 0},
      {"bias -1.0", 0x23333, -0x10000, 113636},
  };
  for (const Case& c : cases) {
    displayGammaSetting = c.displayGamma;
    gammaBiasSetting = c.gammaBias;
    TempFile file;
    const Image im = RandomImage(ModeRGB, 5, 3, 3, 3);
    const SaveRun run = Save(im, file.fd, 0, FilterNone);
    displayGammaSetting = 0x23333;
    gammaBiasSetting = 0x8000;
    EXPECT_EQ(run.finishResult, ResultOk) << c.what;
    EXPECT_EQ(GammaValue(c.displayGamma, c.gammaBias), static_cast<int32_t>(c.gamma)) << c.what;
    const std::vector<uint8_t> f = file.Contents();
    if (c.gamma != 0) {
      EXPECT_EQ(Be32(f, 37), 0x67414D41u) << c.what;
      EXPECT_EQ(Be32(f, 41), c.gamma) << c.what;
    } else {
      EXPECT_EQ(Be32(f, 37), 0x6348524Du) << c.what << ": cHRM right after IHDR";
    }
    const Decoded d = DecodeWithLibpng(f);
    ASSERT_TRUE(d.ok) << c.what;
    EXPECT_EQ(d.rows, im.pixels) << c.what;
  }
}

// The save driver's hooks around its families: BeforeFamily before a family's prepare, AfterFamily
// right after its last call with whether it succeeded. A family that BeforeFamily refuses, or that
// follows a failed one, is not called and gets no AfterFamily.
TEST(Write, TheDriverWrapsEveryFamilyThatRunsInItsTwoHooks) {
  struct Log : plughost::SaveObserver {
    bool refuseWrite = false;
    std::vector<std::string> events;
    bool BeforeFamily(int16_t prepare, FormatParams*) override {
      events.push_back("before " + std::to_string(prepare));
      return !(refuseWrite && prepare == SelWritePrepare);
    }
    void AfterFamily(int16_t prepare, bool succeeded, FormatParams*) override {
      events.push_back("after " + std::to_string(prepare) + (succeeded ? " ok" : " failed"));
    }
    // Every call but continue: how many continue calls a family takes is the plug-in's affair.
    void AfterCall(int16_t selector, int16_t result, FormatParams*) override {
      if (selector != SelEstimateContinue && selector != SelWriteContinue)
        events.push_back("call " + std::to_string(selector) + (result == 0 ? "" : " failed"));
    }
  };
  const struct {
    const char* what;
    int16_t mode;
    bool refuseWrite;
    std::vector<std::string> expected;
  } cases[] = {
      {"a save that succeeds", ModeRGB, false,
       {"before 9", "call 9", "call 10", "call 12", "after 9 ok", "before 13", "call 13", "call 14", "call 16",
        "after 13 ok"}},
      {"a write family refused by the host", ModeRGB, true,
       {"before 9", "call 9", "call 10", "call 12", "after 9 ok", "before 13"}},
      {"an estimate the plug-in refuses", 99, false, {"before 9", "call 9", "call 10 failed", "call 12", "after 9 failed"}},
  };
  for (const auto& c : cases) {
    TempFile file;
    plughost::SetFaultPlan(plughost::FaultPlan{});
    FormatParams* record = plughost::NewRecord();
    record->fileHandle = file.fd;
    plughost::DescribeForSave(record, plughost::ImageLayout{c.mode, 0, 3, 2, 3, 9});
    record->ReportProgress = RecordProgress;
    intptr_t slot = 0;
    Log log;
    log.refuseWrite = c.refuseWrite;
    (void)plughost::DriveSave(plughost::PluginEntry{harness::LinkedEntry, &slot}, record, &log, /*withOptions=*/false);
    EXPECT_EQ(log.events, c.expected) << c.what;
    harness::DisposeDocument(record, slot);
    plughost::DisposeRecord(record);
  }
}
