// The compressed-data feed: IDAT bytes from the file into inflate, inflate into the staging buffer,
// and rows cut from it into the row buffer.
#include <cstring>

#include "host/HostServices.h"
#include "host/PngFormat.h"
#include "png/Adam7.h"
#include "png/Buffers.h"
#include "png/Compression.h"
#include "png/Primitives.h"
#include "png/ReadAhead.h"
#include "read/Reader.h"

uint32_t ReadImageData(PngGlobals* g, uint32_t wanted) {
  // FSRead may answer 0 with fewer bytes than asked: the host is then asked again for the rest. It
  // stops at an error code (whose bytes still count) or a call that delivers nothing, which is the
  // end of the file, so every turn makes progress or ends the loop.
  uint32_t done = 0;
  while (done < wanted) {
    int32_t count = static_cast<int32_t>(wanted - done);
    const int16_t code = FSRead(FileRef(g->record), &count, g->compressedBuffer + done);
    if (count < 0 || static_cast<uint32_t>(count) > wanted - done) count = 0;
    done += static_cast<uint32_t>(count);
    if (code != 0) {
      FailWith(g, ResultCannotRead);
      break;
    }
    if (count == 0) break;
  }
  g->idatRemaining -= done;
  g->readCrc = zng_crc32(g->readCrc, g->compressedBuffer, done);
  return done;
}

void FeedInflate(PngGlobals* g) {
  zng_stream& stream = *g->inflateStream;
  if (stream.avail_in != 0) return;
  // A step taken ahead that did not simply give input (FeedAhead) is the step this one would
  // take: its reads are done, so only its outcome is given now. Nothing has failed in the call
  // before it, since the fill of a row is the first step of a continue call that can fail, so
  // recording its code now is what the step itself did, whether it kept a code or replaced one.
  if (g->feedHeld) {
    g->feedHeld = 0;
    if (g->heldFeedCode != ResultOk) FailWith(g, g->heldFeedCode);
    stream.next_in = g->compressedBuffer;
    stream.avail_in = g->heldFeedBytes;
    return;
  }
  PngFileInfo* info = FileInfo(g);
  // Move on to the next IDAT with data, checking the CRC of the one used up; zero-length ones are
  // passed over, their CRC checked too. Each turn reads a CRC and a header, so the loop ends at the
  // end of the file at the latest.
  if (g->idatRemaining == 0) {
    // The CRC and the next header come in one read.
    ReadAheadScope ahead(g);
    while (g->idatRemaining == 0) {
      PlanReadAhead(g, 4 + 8);
      if (CheckCrc(g, g->readCrc) != ResultOk || ReadChunkHeader(g) != ResultOk) {
        ReplaceFailure(g, ResultCannotRead);
        return;
      }
      if (info->chunkType != ChunkIDAT) {
        FailWith(g, ResultCannotRead);
        return;
      }
      g->idatRemaining = info->chunkLength;
      g->readCrc = CrcInt32BE(0, ChunkIDAT);
    }
  }
  uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
  stream.next_in = g->compressedBuffer;
  stream.avail_in = static_cast<uint32_t>(ReadImageData(g, wanted));
}

namespace {

// The feed step that the next row short of bytes would take, taken now, while the fill has room:
// the same reads in the same order with the same sizes, only sooner. A step that gives input
// answers true and the fill goes on. Any other outcome (a failure, a short read, the end of the
// file) must come where it comes when the step is taken for a row: its code is taken back out of
// resultCode and held with the bytes that did arrive (feedHeld), the fill stops, and the next
// FeedInflate, which a row then needs, gives that outcome. A call that has already failed takes
// no step ahead.
bool FeedAhead(PngGlobals* g) {
  if (g->resultCode != ResultOk) return false;
  zng_stream& stream = *g->inflateStream;
  FeedInflate(g);
  if (g->resultCode == ResultOk && stream.avail_in > 0) return true;
  g->feedHeld = 1;
  g->heldFeedCode = g->resultCode;
  g->heldFeedBytes = stream.avail_in;
  stream.avail_in = 0;
  g->resultCode = ResultOk;
  return false;
}

// Inflates ahead into the staging buffer, which is empty, stopping at its end or at the last row's
// last byte. Once the row being cut (`need` more bytes) is complete, each time the input read so
// far is used up the fill reads on only through a feed step that gives input (FeedAhead): a step
// that fails waits for the row that needs it, so that a failure surfaces at the same call, after
// the same rows, as when every fill stopped there. A stream that ends or fails leaves its reason
// in stagingStop; the bytes inflated before it stay good.
void FillStaging(PngGlobals* g, uint32_t need) {
  zng_stream& stream = *g->inflateStream;
  const uint32_t want = g->imageBytesLeft < g->stagingSize ? g->imageBytesLeft : g->stagingSize;
  stream.next_out = g->stagingBuffer;
  stream.avail_out = want;
  // A fill that ended with the buffer full may have left inflate holding input it had no room to
  // decode: the bits of the symbols after the last byte it gave, their bytes already taken from
  // the IDAT. The first turn takes that output before the file is read any further, so that the
  // reader never reads (and checks) an IDAT beyond the one in which the last row ends. Input that
  // inflate used up with room to spare leaves nothing held: then it answers Z_BUF_ERROR at once.
  bool heldInputFirst = stream.avail_in == 0;
  while (stream.avail_out > 0) {
    // Where the fill would have stopped for the row just completed: the input fed ahead of it,
    // if any, starts here.
    bool fedAhead = false;
    if (stream.avail_in == 0 && want - stream.avail_out >= need) {
      if (!FeedAhead(g)) break;
      fedAhead = true;
    } else if (!heldInputFirst) {
      FeedInflate(g);
    }
    const uint32_t roomBefore = stream.avail_out;
    const int r = zng_inflate(&stream, Z_PARTIAL_FLUSH);
    if (heldInputFirst) {
      heldInputFirst = false;
      if (r == Z_BUF_ERROR) continue;  // nothing held: the next turn reads on
    }
    // Besides errors (no progress included), a stream that asks for a preset dictionary can never
    // be satisfied here: inflate would answer the same on every turn.
    if (r < 0 || r == Z_NEED_DICT) {
      // A fault in input fed ahead, found before inflate gave a byte of it, lies beyond every
      // row inflated so far: a row that ends at the last byte is as good as when the fill stopped
      // there, and the next row is refused, as it is when its own fill finds the fault.
      g->stagingStop = fedAhead && stream.avail_out == roomBefore ? StagingFailedBeyond : StagingFailed;
      break;
    }
    if (r == Z_STREAM_END) {
      g->stagingStop = StagingEnded;
      break;
    }
  }
  const uint32_t produced = want - stream.avail_out;
  g->stagingStart = 0;
  g->stagingEnd = produced;
  g->stagingUnfiltered = 0;
  g->imageBytesLeft -= produced;
  if (want == 0) g->stagingStop = StagingFailed;  // rows beyond the image's bytes: never asked for
}

}  // namespace

void StartStaging(PngGlobals* g) {
  const PngFileInfo* info = FileInfo(g);
  uint32_t bytes = 0;
  if (!g->interlaced) {
    bytes = info->height * static_cast<uint32_t>(g->rowLength);
  } else {
    const int32_t pass = g->pass;
    for (g->pass = 0; g->pass <= 6; ++g->pass) {
      const int32_t rowBytes = PassRowBytes(g);
      if (rowBytes == 0) continue;
      const uint32_t rows = (info->height - 1 - static_cast<uint32_t>(g->passRowStart[g->pass])) /
                                static_cast<uint32_t>(g->passRowStep[g->pass]) + 1;
      bytes += rows * (static_cast<uint32_t>(rowBytes) + 1);
    }
    g->pass = pass;
  }
  g->imageBytesLeft = bytes;
  g->stagingStart = g->stagingEnd = g->stagingUnfiltered = 0;
  g->stagingStop = StagingGoing;
  g->feedHeld = 0;
  g->rowUnfiltered = 0;
  // The image's reconstruction forms, once for the whole read.
  ChooseUnfilterForms(g);
}

namespace {

// The rows of the image (of the current pass) still to be cut, the one about to be cut included.
uint32_t RowsLeft(PngGlobals* g) {
  const uint32_t height = FileInfo(g)->height;
  if (!g->interlaced) return height - static_cast<uint32_t>(g->rowCounter);
  const uint32_t row = static_cast<uint32_t>(g->passRow);
  if (row >= height) return 0;
  return (height - 1 - row) / static_cast<uint32_t>(g->passRowStep[g->pass]) + 1;
}

// Before the row at stagingStart is cut, whole: when it is not reconstructed yet, the run of rows
// of its filter that follows it in the staging buffer is reconstructed there, side by side, where
// the image's forms have such a form. Each of those rows is then copied out as it is and only has
// its filter recorded. Only rows of the image (or of the current pass) go into a run: the next
// pass starts against zeros. A row that inflate will fail to complete cannot be in a run, since
// only whole rows are, and one whose last byte came with a failure is reconstructed for nothing:
// it is refused when it is cut, as before. A run ends where the fill ends: the row that straddles
// two fills is cut from both and goes alone. Fills that go on through the IDATs hold up to 64 rows
// (21 of a 4000-pixel RGB image), so that is one row in dozens; moving that row's head to the start
// of the next fill, so that runs went on from fill to fill, took no measurable time off (within
// 1 %, Paeth and Average opens of wide images), and is not done.
void ReconstructAhead(PngGlobals* g, int32_t rowBytes) {
  if (g->stagingStart < g->stagingUnfiltered) return;
  const uint32_t stride = static_cast<uint32_t>(rowBytes) + 1;
  uint32_t rows = (g->stagingEnd - g->stagingStart) / stride;
  const uint32_t left = RowsLeft(g);
  if (left < rows) rows = left;
  if (rows < 2) return;
  const uint32_t done = UnfilterAhead(g, g->stagingBuffer + g->stagingStart, rowBytes, rows);
  if (done > 0) g->stagingUnfiltered = g->stagingStart + done * stride;
}

}  // namespace

bool InflateRow(PngGlobals* g, int32_t rowBytes) {
  uint8_t* out = g->rowBuffer;
  uint32_t need = static_cast<uint32_t>(rowBytes) + 1;
  g->rowUnfiltered = 0;
  for (;;) {
    const uint32_t have = g->stagingEnd - g->stagingStart;
    const uint8_t* from = g->stagingBuffer + g->stagingStart;
    // A row is good when its bytes were inflated before the stream stopped. One whose last byte
    // came with a failure is not: inflate found the fault while the row was being completed, as
    // it does with a damaged check value right behind the last row.
    if (have > need || (have == need && g->stagingStop != StagingFailed)) {
      if (out == g->rowBuffer) {
        ReconstructAhead(g, rowBytes);
        g->rowUnfiltered = g->stagingStart < g->stagingUnfiltered;
      }
      std::memcpy(out, from, need);
      g->stagingStart += need;
      return true;
    }
    if (have >= need || g->stagingStop != StagingGoing) break;
    std::memcpy(out, from, have);
    out += have;
    need -= have;
    FillStaging(g, need);
  }
  FailWith(g, ResultCannotRead);
  g->record->pixelData = nullptr;
  return false;
}

int16_t FinishImageData(PngGlobals* g) {
  // The rest of the IDAT in which the last row ended (the end of the zlib stream, and whatever
  // else a writer left there) is read for its CRC; later chunks are never looked at.
  while (g->idatRemaining > 0 && g->resultCode == ResultOk) {
    const uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
    if (ReadImageData(g, wanted) != wanted) FailWith(g, ResultCannotRead);
  }
  const bool sound = g->resultCode == ResultOk && CheckCrc(g, g->readCrc) == ResultOk;
  EndInflate(g);
  if (!sound) g->record->pixelData = nullptr;
  return g->resultCode;
}

int16_t OpenInflate(PngGlobals* g) {
  zng_stream* stream = NewCompressionStream();
  if (stream == nullptr) return FailWith(g, ResultCannotRead);
  if (zng_inflateInit(stream) != Z_OK) {
    DisposPtr(stream);
    return FailWith(g, ResultCannotRead);
  }
  g->inflateStream = stream;
  return g->resultCode;
}
