// Faults in the middle of the image data (a CRC that differs, a file that ends, a chunk other than
// IDAT, an FSRead that fails) surface at the continue call whose row first needs the bytes behind
// them, after every row that lies before them: each expectation is worked out here from the zlib
// stream itself, by how many bytes inflate gives from the input that comes before the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "HostQuirks.h"
#include "SampleFiles.h"
#include "testing/MemoryFile.h"
#include "testing/OpenSequence.h"
#include "testing/PngBuilder.h"
#include "testing/TestHost.h"

namespace png = harness::png;

namespace {

// The reader's pieces of IDAT data: four rows, at least 32 KiB (png/Buffers.h). The expectations
// follow the pieces, since a failing read fails the piece it reads.
uint32_t PieceBytes(uint32_t rowLength) { return std::max<uint32_t>(4 * rowLength, 32768); }

struct Picture {
  const char* name;
  uint32_t width, height;
  uint8_t depth, colourType;
  bool interlace, smooth;  // smooth rows compress many to an IDAT, noise few
  size_t idatBytes;        // 0: stored blocks of kStoredRows rows, two an IDAT
};

// Rows in each stored block of a stream written that way.
const size_t kStoredRows = 3;

uint32_t Channels(uint8_t colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// The rows of the picture behind their filter bytes, in file order (Adam7: pass after pass), and
// where each row (each pass row) ends in them.
struct Scanlines {
  std::vector<uint8_t> raw;
  std::vector<size_t> rowEnds;
  uint32_t rowLength = 0;  // a whole row with its filter byte
};

Scanlines MakeScanlines(const Picture& p) {
  const uint32_t bits = p.depth * Channels(p.colourType);
  Scanlines s;
  s.rowLength = static_cast<uint32_t>(robust::ScanlineBytes(p.width, bits)) + 1;
  if (!p.smooth) {
    s.raw = robust::RandomScanlines(p.width, p.height, bits, p.interlace, p.width * 7 + p.height);
  } else {
    // Up on every row but the first, and small differences: long matches, many rows an IDAT.
    const size_t bytes = robust::ScanlineBytes(p.width, bits);
    for (uint32_t y = 0; y < p.height; ++y) {
      s.raw.push_back(y == 0 ? 0 : 2);
      for (size_t x = 0; x < bytes; ++x) s.raw.push_back(static_cast<uint8_t>(y == 0 ? x / 64 : (x + y) % 97 == 0));
    }
  }
  auto rows = [&](uint32_t count, uint32_t pixels) {
    if (pixels == 0) return;
    for (uint32_t y = 0; y < count; ++y)
      s.rowEnds.push_back((s.rowEnds.empty() ? 0 : s.rowEnds.back()) + robust::ScanlineBytes(pixels, bits) + 1);
  };
  if (!p.interlace) {
    rows(p.height, p.width);
  } else {
    const uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};  // column, row
    const uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int q = 0; q < 7; ++q) {
      const uint32_t pixels = p.width > start[q][0] ? (p.width - start[q][0] + step[q][0] - 1) / step[q][0] : 0;
      const uint32_t count = p.height > start[q][1] ? (p.height - start[q][1] + step[q][1] - 1) / step[q][1] : 0;
      rows(count, pixels);
    }
  }
  EXPECT_EQ(s.rowEnds.back(), s.raw.size()) << p.name;
  return s;
}

enum class Fault {
  None,              // the file as written
  CrcOf,             // the CRC of IDAT `at` differs
  ChunkBefore,       // a tEXt chunk stands before IDAT `at`
  EmptyBefore,       // a zero-length IDAT stands before IDAT `at`, its CRC right: no fault at all
  EmptyWithBadCrc,   // the same with a CRC that differs
  CutInside,         // the file ends `offset` bytes into the data of IDAT `at`
  ReadFails,         // FSRead call number `at` (from 1) fails, delivering nothing
  BadBlock,          // stored block `at` has lengths that disagree: inflate fails on its header
};

struct Damage {
  const char* what;
  Fault fault;
  size_t at;
  size_t offset = 0;
};

// The zlib stream of `raw` in stored blocks of `blockBytes`, and where each block starts in it.
std::vector<uint8_t> StoredStream(const std::vector<uint8_t>& raw, size_t blockBytes, std::vector<size_t>* blocks) {
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;  // the Adler-32 sums
  for (size_t from = 0; from < raw.size(); from += blockBytes) {
    const size_t n = std::min(blockBytes, raw.size() - from);
    blocks->push_back(z.size());
    z.push_back(from + n == raw.size() ? 1 : 0);
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), raw.begin() + static_cast<long>(from), raw.begin() + static_cast<long>(from + n));
    for (size_t i = from; i < from + n; ++i) {
      a = (a + raw[i]) % 65521;
      b = (b + a) % 65521;
    }
  }
  png::Put32(z, b << 16 | a);
  return z;
}

// Where each IDAT's data starts in the stream: every `idatBytes`, or at every other stored block.
std::vector<size_t> IdatStarts(const Picture& p, const std::vector<uint8_t>& z, const std::vector<size_t>& blocks) {
  std::vector<size_t> starts;
  if (p.idatBytes == 0) {
    for (size_t k = 0; k < blocks.size(); k += 2) starts.push_back(k == 0 ? 0 : blocks[k]);
  } else {
    for (size_t from = 0; from < z.size(); from += p.idatBytes) starts.push_back(from);
  }
  starts.push_back(z.size());
  return starts;
}

// The file with its stream in IDATs starting at `streamAt` (its last entry the stream's end),
// damaged as `d` says.
std::vector<uint8_t> Build(const Picture& p, std::vector<uint8_t> z, const std::vector<size_t>& streamAt,
                           const std::vector<size_t>& blocks, const Damage& d) {
  if (d.fault == Fault::BadBlock) z[blocks.at(d.at) + 3] ^= 0x01;  // NLEN is no longer ~LEN
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png::Chunk(out, "IHDR", png::Header(p.width, p.height, p.depth, p.colourType, p.interlace ? 1 : 0));
  size_t cutAt = 0;
  for (size_t k = 0; k + 1 < streamAt.size(); ++k) {
    if (k == d.at && d.fault == Fault::ChunkBefore) png::Chunk(out, "tEXt", {'N', 'o', 't', 'e', 0, 'x'});
    if (k == d.at && (d.fault == Fault::EmptyBefore || d.fault == Fault::EmptyWithBadCrc)) {
      png::Chunk(out, "IDAT", {});
      if (d.fault == Fault::EmptyWithBadCrc) out.back() ^= 0x01;
    }
    if (k == d.at && d.fault == Fault::CutInside) cutAt = out.size() + 8 + d.offset;
    png::Chunk(out, "IDAT", std::vector<uint8_t>(z.begin() + static_cast<long>(streamAt[k]),
                                                 z.begin() + static_cast<long>(streamAt[k + 1])));
    if (k == d.at && d.fault == Fault::CrcOf) out.back() ^= 0x01;
  }
  png::Chunk(out, "IEND", {});
  if (d.fault == Fault::CutInside) out.resize(cutAt);
  return out;
}

// What the open must show: the rows handed over by calls that succeed, and whether the failing
// call (the one after them) still hands over the row it was asked for.
struct Expected {
  bool fails = false;
  size_t rowsBefore = 0;
  bool failingCallHasItsRow = false;
};

// The failing feed step comes with `before` bytes of the stream read and gives `arrived` more.
// Rows whose bytes inflate gives from `before` bytes come first; the next row needs the step, and
// its call fails, handing the row over if the bytes that arrived complete it.
Expected Expect(const std::vector<uint8_t>& z, const Scanlines& s, size_t before, size_t arrived) {
  const size_t total = s.raw.size();
  const size_t give = harness::systemzlib::InflatedBytes(z.data(), before, total);
  const size_t giveWith = harness::systemzlib::InflatedBytes(z.data(), before + arrived, total);
  Expected e;
  e.fails = true;
  while (e.rowsBefore < s.rowEnds.size() && s.rowEnds[e.rowsBefore] <= give) ++e.rowsBefore;
  e.failingCallHasItsRow = e.rowsBefore < s.rowEnds.size() && s.rowEnds[e.rowsBefore] <= giveWith;
  return e;
}

// The stream offset and length of every piece the reader reads, IDAT by IDAT.
std::vector<std::pair<size_t, size_t>> Pieces(const std::vector<size_t>& streamAt, uint32_t pieceBytes) {
  std::vector<std::pair<size_t, size_t>> pieces;
  for (size_t k = 0; k + 1 < streamAt.size(); ++k)
    for (size_t from = streamAt[k]; from < streamAt[k + 1]; from += pieceBytes)
      pieces.push_back({from, std::min<size_t>(pieceBytes, streamAt[k + 1] - from)});
  return pieces;
}

Expected ExpectFor(const Damage& d, const std::vector<uint8_t>& z, const Scanlines& s,
                   const std::vector<size_t>& streamAt, const std::vector<size_t>& blocks) {
  switch (d.fault) {
    case Fault::BadBlock: {
      // Inflate gives every byte before the block and fails on its header. A row that ends
      // there is good when the block starts an IDAT: the fill that gave the row stopped with its
      // input used up, and the fault is found by the next row's. A fault found in the inflate
      // call that gives the row's last byte refuses the row.
      const size_t give = harness::systemzlib::InflatedBytes(z.data(), blocks.at(d.at), s.raw.size());
      const bool startsIdat = std::find(streamAt.begin(), streamAt.end(), blocks[d.at]) != streamAt.end();
      Expected e;
      e.fails = true;
      while (e.rowsBefore < s.rowEnds.size() &&
             (s.rowEnds[e.rowsBefore] < give || (startsIdat && s.rowEnds[e.rowsBefore] == give)))
        ++e.rowsBefore;
      return e;
    }
    case Fault::None:
    case Fault::EmptyBefore: return {};
    case Fault::CrcOf: return Expect(z, s, streamAt[d.at + 1], 0);  // checked on leaving the chunk
    case Fault::ChunkBefore:
    case Fault::EmptyWithBadCrc: return Expect(z, s, streamAt[d.at], 0);
    case Fault::CutInside:
    case Fault::ReadFails: {
      const auto pieces = Pieces(streamAt, PieceBytes(s.rowLength));
      if (d.fault == Fault::ReadFails) return Expect(z, s, pieces.at(d.at - 1).first, 0);
      const size_t cut = streamAt[d.at] + d.offset;
      for (const auto& [from, length] : pieces)
        if (cut < from + length) return Expect(z, s, from, cut - from);
      break;
    }
  }
  ADD_FAILURE() << d.what << ": no piece holds the fault";
  return {};
}

struct Seen {
  int16_t startResult = 0, failure = 0;
  int32_t continueCalls = 0;
  size_t rowsTaken = 0;          // pieces the successful continue calls handed over
  bool failingCallHadRow = false;
  int32_t failingCallTop = -1;   // the row (pass row: image row) it handed over
  // The bytes of every one-row piece in turn (a pass row's piece names its first pixel), the
  // failing call's last.
  std::vector<std::vector<uint8_t>> rows;
};

// The bytes a one-row piece names: its pixels, side by side.
std::vector<uint8_t> PieceBytes(const uint8_t* data, int32_t left, int32_t right, int32_t pixelStride) {
  return std::vector<uint8_t>(data, data + static_cast<size_t>(right - left) * static_cast<size_t>(pixelStride));
}

Seen Open(const std::vector<uint8_t>& bytes, const plughost::FaultPlan& plan) {
  struct Host : plughost::OpenObserver {
    Seen* seen;
    explicit Host(Seen* s) : seen(s) {}
    void AfterCall(int16_t selector, int16_t result, FormatParams* record) override {
      if (selector == SelReadStart) seen->startResult = result;
      if (selector == SelReadContinue && result != 0 && seen->failure == 0) {
        seen->failure = result;
        seen->failingCallHadRow = record->pixelData != nullptr;
        if (seen->failingCallHadRow) {
          const PixelRect& r = record->pixelRect;
          seen->failingCallTop = r.top;
          seen->rows.push_back(
              PieceBytes(static_cast<const uint8_t*>(record->pixelData), r.left, r.right, record->pixelStride));
        }
      }
    }
    bool TakePiece(const plughost::Piece& piece, int32_t, FormatParams*) override {
      ++seen->rowsTaken;
      if (piece.bottom - piece.top == 1)
        seen->rows.push_back(PieceBytes(piece.data, piece.left, piece.right, piece.pixelStride));
      return true;
    }
  };
  harness::MemoryFile file(bytes);
  plughost::SetFaultPlan(plan);
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = file.fd;
  record->ReportProgress = harness::QuietProgress;
  Seen seen;
  Host host(&seen);
  intptr_t slot = 0;
  const plughost::OpenDrive drive =
      plughost::DriveOpen(plughost::PluginEntry{harness::LinkedEntry, &slot}, record, &host);
  seen.continueCalls = drive.run.continueCalls;
  EXPECT_EQ(drive.failure.protocolFault, "");
  harness::DisposeDocument(record, slot);
  plughost::DisposeRecord(record);
  plughost::SetFaultPlan({});
  return seen;
}

// The pass row that continue call `call` (from 1) hands over starts at this image row.
int32_t TopOfPassRow(const Picture& p, size_t passRow) {
  if (!p.interlace) return static_cast<int32_t>(passRow);
  const uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  const uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  for (int q = 0; q < 7; ++q) {
    if (p.width <= start[q][0] || p.height <= start[q][1]) continue;
    const size_t count = (p.height - start[q][1] + step[q][1] - 1) / step[q][1];
    if (passRow < count) return static_cast<int32_t>(start[q][1] + passRow * step[q][1]);
    passRow -= count;
  }
  return -1;
}

}  // namespace

TEST(ImageDataFaults, SurfaceAtTheRowThatNeedsTheBytesBehindThem) {
  const Picture pictures[] = {
      // Noise: a few rows an IDAT, so that chunk ends and fills of the staging buffer interleave.
      {"gray8 noise 300x200, IDATs of 8192", 300, 200, 8, 0, false, false, 8192},
      // Smooth: many rows an IDAT, more than the staging buffer holds.
      {"gray8 smooth 500x900, IDATs of 997", 500, 900, 8, 0, false, true, 997},
      // Rows of 12001 bytes: pieces of 48004 bytes, two of them in each IDAT.
      {"gray8 noise 12000x40, IDATs of 65536", 12000, 40, 8, 0, false, false, 65536},
      {"RGB8 noise 120x90 Adam7, IDATs of 4096", 120, 90, 8, 2, true, false, 4096},
      // Stored blocks of three rows, two blocks an IDAT: rows end where chunks end.
      {"gray8 noise 100x60, stored", 100, 60, 8, 0, false, false, 0},
  };
  for (const bool shortReads : {false, true}) {
    plughost::HostQuirks quirks;
    quirks.readCount = shortReads ? 1000 : 0;
    plughost::UseHostQuirks(quirks);
    for (const Picture& p : pictures) {
      const Scanlines s = MakeScanlines(p);
      std::vector<size_t> blocks;
      const std::vector<uint8_t> z =
          p.idatBytes == 0 ? StoredStream(s.raw, kStoredRows * s.rowLength, &blocks) : png::Compress(s.raw);
      const std::vector<size_t> streamAt = IdatStarts(p, z, blocks);
      const size_t idats = streamAt.size() - 1;
      ASSERT_GE(idats, 5u) << p.name;
      auto idatSize = [&](size_t k) { return streamAt[k + 1] - streamAt[k]; };
      std::vector<Damage> damages = {
          {"nothing", Fault::None, 0},
          {"the CRC of the first IDAT", Fault::CrcOf, 0},
          {"the CRC of the third IDAT", Fault::CrcOf, 2},
          {"the CRC of the IDAT before the last", Fault::CrcOf, idats - 2},
          {"a tEXt before the second IDAT", Fault::ChunkBefore, 1},
          {"a tEXt before the fourth IDAT", Fault::ChunkBefore, 3},
          {"an empty IDAT before the second", Fault::EmptyBefore, 1},
          {"an empty IDAT before the fourth", Fault::EmptyBefore, 3},
          {"an empty IDAT with a wrong CRC before the fourth", Fault::EmptyWithBadCrc, 3},
          {"the end of the file at the start of the third IDAT's data", Fault::CutInside, 2, 0},
          {"the end of the file 1 byte into the third IDAT", Fault::CutInside, 2, 1},
          {"the end of the file half way through the fourth IDAT", Fault::CutInside, 3, idatSize(3) / 2},
          {"the end of the file 1 byte before the fourth IDAT's end", Fault::CutInside, 3, idatSize(3) - 1},
          {"the second FSRead failing", Fault::ReadFails, 2},
          {"the fourth FSRead failing", Fault::ReadFails, 4},
      };
      if (p.idatBytes == 0) {
        damages.push_back({"a bad stored block at the start of the third IDAT", Fault::BadBlock, 4});
        damages.push_back({"a bad stored block in the middle of the third IDAT", Fault::BadBlock, 5});
      }
      const Seen clean = Open(Build(p, z, streamAt, blocks, damages[0]), {});
      for (const Damage& d : damages) {
        // Each short read is an FSRead of its own: the count of the failing one would differ.
        if (shortReads && d.fault == Fault::ReadFails) continue;
        const std::string what = std::string(p.name) + (shortReads ? ", short reads" : "") + ": " + d.what;
        const std::vector<uint8_t> file = Build(p, z, streamAt, blocks, d);
        const Expected e = ExpectFor(d, z, s, streamAt, blocks);
        ASSERT_LT(e.rowsBefore, s.rowEnds.size()) << what << ": the fault lies behind the last row";
        plughost::FaultPlan plan;
        if (d.fault == Fault::ReadFails) plan.read = static_cast<int>(d.at);
        const Seen seen = Open(file, plan);
        EXPECT_EQ(seen.startResult, ResultOk) << what;
        if (!e.fails) {
          EXPECT_EQ(seen.failure, ResultOk) << what;
          // Every row; for Adam7 every pass row, the last one's call handing over the whole image.
          EXPECT_EQ(seen.rowsTaken, s.rowEnds.size()) << what;
          continue;
        }
        EXPECT_EQ(seen.failure, ResultCannotRead) << what;
        EXPECT_EQ(seen.rowsTaken, e.rowsBefore) << what << ": rows handed over before the failing call";
        EXPECT_EQ(seen.continueCalls, static_cast<int32_t>(e.rowsBefore) + 1) << what << ": the failing call";
        EXPECT_EQ(seen.failingCallHadRow, e.failingCallHasItsRow) << what << ": the failing call's own row";
        if (e.failingCallHasItsRow) {
          EXPECT_EQ(seen.failingCallTop, TopOfPassRow(p, e.rowsBefore)) << what;
        }
        // The rows that came are the image's own, the failing call's included.
        EXPECT_EQ(seen.rows.size(), e.rowsBefore + (e.failingCallHasItsRow ? 1 : 0)) << what;
        const size_t came = std::min(seen.rows.size(), clean.rows.size());
        EXPECT_EQ(came, seen.rows.size()) << what;
        EXPECT_TRUE(std::equal(seen.rows.begin(), seen.rows.begin() + static_cast<long>(came), clean.rows.begin()))
            << what << ": a row handed over differs from the same row of the sound file";
      }
    }
    plughost::UseHostQuirks({});
  }
}
