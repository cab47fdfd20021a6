// Estimate start and write start: the host mode mapped to PNG, and the file up to the open IDAT.
#include <climits>
#include <cstring>

#include "frame/Handlers.h"
#include "frame/Invariant.h"
#include "host/HostServices.h"
#include "host/PngFormat.h"
#include "png/Buffers.h"
#include "png/Primitives.h"
#include "write/Writer.h"

namespace {

const uint32_t kEstimateOverhead = 6144;
// The display gamma taken when the host reports none: a standard display's.
const double kDefaultDisplayGamma = 2.2;

inline int16_t Min16(int16_t a, int16_t b) { return a < b ? a : b; }

// Doubles outside the 32-bit range saturate instead of overflowing the conversion.
int32_t TruncateToInt32(double v) {
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// One chunk of 32-bit values: length, type, data, CRC.
int16_t WriteValueChunk(PngGlobals* g, uint32_t type, const int32_t* values, int count) {
  uint32_t crc = BeginChunk(g, type, static_cast<uint32_t>(4 * count));
  for (int i = 0; i < count && g->resultCode == ResultOk; ++i)
    crc = AppendChunkInt32(g, crc, static_cast<uint32_t>(values[i]));
  if (g->resultCode != ResultOk) return g->resultCode;
  return EndChunk(g, crc);
}

void SetUpTransfer(PngGlobals* g) {
  FormatParams* record = g->record;
  const PngFileInfo* info = FileInfo(g);
  const int32_t width = static_cast<int32_t>(info->width);
  const int16_t planes = static_cast<int16_t>(ChannelsOf(info->colourType));
  record->planeCount = planes;
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(planes - 1);
  record->pixelStride = planes;
  if (planes > 1) record->planeStride = 1;
  record->rowStride = info->bitDepth == 1 ? (width + 7) / 8 : planes * width;
}

// Samples per pixel that the writer takes from the record: what MapModeToPng keeps.
int32_t SavedChannels(const FormatParams* record) {
  const int32_t planes = record->planeCount;
  const int32_t most = record->colourMode == ModeGrayscale ? 2 : record->colourMode == ModeRGB ? 4 : 1;
  return planes < most ? planes : most;
}

// Images whose rows the writer cannot carry: no columns or rows, fewer planes than the colour
// type needs, or rows longer than the 16-bit row size.
bool Writable(const PngGlobals* g) {
  const FormatParams* record = g->record;
  if (record->columnCount <= 0 || record->rowCount <= 0 || record->planeCount < 1) return false;
  if (record->colourMode == ModeRGB && record->planeCount < 3) return false;
  return !RowsTooLong(record);
}

}  // namespace

bool RowsTooLong(const FormatParams* record) {
  const int32_t width = record->columnCount;
  const int32_t rowBytes = record->colourMode == ModeBitmap ? (width + 7) / 8 : SavedChannels(record) * width;
  return rowBytes > static_cast<int32_t>(kMaxRowBytes);
}

// A display gamma of 0 means that the host reports none: a standard display is taken. Settings
// that name no display (a negative gamma) or leave no positive exponent (a bias of 1.5 or more)
// give 0: the file then says nothing about its gamma rather than something false, since a gAMA
// value of 0 or below is no gamma at all and a made-up one would mislead every reader.
int32_t GammaValue(int32_t displayGamma, int32_t gammaBias) {
  if (displayGamma < 0) return 0;
  const double a = gammaBias / 65536.0;
  const double t = 1.5 - a;
  if (t <= 0) return 0;
  const double gamma = displayGamma > 0 ? displayGamma / 65536.0 : kDefaultDisplayGamma;
  const int32_t value = TruncateToInt32((t / gamma) * 100000.0);
  return value > 0 ? value : 0;
}

int32_t ChromaValue(int32_t fixed) { return TruncateToInt32((fixed / 65536.0) * 100000.0); }

int16_t MapModeToPng(PngGlobals* g) {
  const FormatParams* record = g->record;
  if (record->colourMode < ModeBitmap || record->colourMode > ModeRGB) return FailWith(g, ResultBadParameters);
  PngFileInfo* info = FileInfo(g);
  info->width = static_cast<uint32_t>(static_cast<int32_t>(record->columnCount));
  info->height = static_cast<uint32_t>(static_cast<int32_t>(record->rowCount));
  const int16_t planes = record->planeCount;
  switch (record->colourMode) {
    case ModeBitmap:
      g->channelCount = Min16(planes, 1);
      info->bitDepth = 1;
      info->colourType = ColourGray;
      break;
    case ModeGrayscale:
      g->channelCount = Min16(planes, 2);
      info->bitDepth = 8;
      info->colourType = g->channelCount == 2 ? ColourGrayAlpha : ColourGray;
      break;
    case ModeIndexed:
      g->channelCount = Min16(planes, 1);
      info->bitDepth = 8;
      info->colourType = ColourIndexed;
      break;
    case ModeRGB:
      g->channelCount = Min16(planes, 4);
      info->bitDepth = 8;
      info->colourType = g->channelCount == 4 ? ColourRGBAlpha : ColourRGB;
      break;
    // The range check above lets no other mode through; the header would stay as it was.
    default: BrokenInvariant("mapping a mode other than bitmap, grayscale, indexed or RGB"); break;
  }
  info->compressionMethod = 0;
  info->filterMethod = 0;
  g->interlaced = info->interlace == 1 ? 1 : 0;
  return g->resultCode;
}

void EstimateStart(PngGlobals* g) {
  FormatParams* record = g->record;
  // Rows the writer cannot carry are refused here already, with write start's code.
  if (RowsTooLong(record)) {
    record->pixelData = nullptr;
    FailWith(g, ResultBadParameters);
    return;
  }
  if (CreateFileInfo(g) != ResultOk) return;
  // A mode the writer cannot map leaves its code in resultCode; the estimate is given all the same.
  static_cast<void>(MapModeToPng(g));
  record->pixelData = nullptr;
  const PngFileInfo* info = FileInfo(g);
  // Computed wide and capped: 4 channels of 32767 x 32767 pixels do not fit 32 bits.
  uint64_t estimate = static_cast<uint64_t>(g->channelCount > 0 ? g->channelCount : 0) * info->width * info->height +
                      kEstimateOverhead;
  if (estimate > INT32_MAX) estimate = INT32_MAX;
  record->estimateMinimum = static_cast<int32_t>(estimate);
  record->estimateMaximum = static_cast<int32_t>(estimate);
}

int16_t WriteHeaderChunk(PngGlobals* g) {
  const PngFileInfo* info = FileInfo(g);
  uint32_t crc = BeginChunk(g, ChunkIHDR, 13);
  crc = AppendChunkInt32(g, crc, info->width);
  crc = AppendChunkInt32(g, crc, info->height);
  const uint8_t fields[5] = {info->bitDepth, info->colourType, info->compressionMethod, info->filterMethod,
                             info->interlace};
  for (uint8_t field : fields) crc = AppendChunkByte(g, crc, field);
  if (g->resultCode != ResultOk) return g->resultCode;
  return EndChunk(g, crc);
}

int16_t WriteGammaChunk(PngGlobals* g) {
  const int32_t value = GammaValue(g->record->displayGamma, g->record->gammaBias);
  if (value == 0) return g->resultCode;  // no sensible gamma: no gAMA chunk
  return WriteValueChunk(g, ChunkGAMA, &value, 1);
}

int16_t WriteChromaChunk(PngGlobals* g) {
  const FormatParams* r = g->record;
  const int32_t values[8] = {ChromaValue(r->whiteX), ChromaValue(r->whiteY), ChromaValue(r->redX),
                             ChromaValue(r->redY),   ChromaValue(r->greenX), ChromaValue(r->greenY),
                             ChromaValue(r->blueX),  ChromaValue(r->blueY)};
  return WriteValueChunk(g, ChunkCHRM, values, 8);
}

int16_t WritePaletteChunk(PngGlobals* g) {
  if (FileInfo(g)->colourType != ColourIndexed) return g->resultCode;
  const FormatParams* record = g->record;
  g->paletteCount = 256;
  uint32_t crc = BeginChunk(g, ChunkPLTE, 768);
  for (int i = 0; i < g->paletteCount && g->resultCode == ResultOk; ++i) {
    crc = AppendChunkByte(g, crc, record->redTable[i]);
    crc = AppendChunkByte(g, crc, record->greenTable[i]);
    crc = AppendChunkByte(g, crc, record->blueTable[i]);
  }
  if (g->resultCode != ResultOk) return g->resultCode;
  return EndChunk(g, crc);
}

int16_t OpenImageData(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  info->chunkLength = 0;
  int32_t position = 0;
  int16_t code = GetFPos(FileRef(g->record), &position);
  if (code != 0) return FailWith(g, code);
  g->idatLengthPosition = static_cast<uint32_t>(position);
  // The length is a placeholder until CloseImageData knows it.
  g->idatCrc = BeginChunk(g, ChunkIDAT, 0);
  return g->resultCode;
}

namespace {

void StartWriting(PngGlobals* g) {
  FormatParams* record = g->record;
  // An operation the host abandoned without its finish call may have left streams and buffers:
  // a read's image buffer (the whole image of an Adam7 open) and inflate memory among them.
  ReleaseLeftovers(g);
  g->writeFailure = ResultOk;
  g->streamEnded = 0;

  // A mode the writer cannot map and one it cannot write are both refused as bad parameters.
  if (MapModeToPng(g) != ResultOk || !Writable(g)) {
    ReplaceFailure(g, ResultBadParameters);
    return;
  }
  PngFileInfo* info = FileInfo(g);
  SettleRowFilter(g);

  if (WriteSignature(g) != ResultOk || WriteHeaderChunk(g) != ResultOk || WriteGammaChunk(g) != ResultOk ||
      WriteChromaChunk(g) != ResultOk || WritePaletteChunk(g) != ResultOk || OpenImageData(g) != ResultOk)
    return;

  SetUpTransfer(g);
  g->compressedRowBytes = static_cast<uint16_t>(record->rowStride);
  if (AllocateRowBuffers(g) != ResultOk) {
    ReleaseRowBuffers(g);
    return;
  }
  record->pixelData = g->rowBuffer + 1;
  g->rowCounter = 0;
  g->pass = 0;
  g->compressedWritten = 0;
  g->idatLength = 0;
  g->passRow = g->passRowStart[0];
  record->pixelRect.top = 0;
  record->pixelRect.left = 0;
  record->pixelRect.bottom = 1;
  record->pixelRect.right = static_cast<int16_t>(info->width);

  static_cast<void>(OpenDeflate(g));  // the last step: its code is the outcome
}

}  // namespace

void WriteStart(PngGlobals* g) {
  // The document's options block, created as options start would if the host brings none.
  if (CreateFileInfo(g) != ResultOk) return;
  StartWriting(g);
  // Remembered, so that later continue and finish calls of this save answer the same failure.
  g->writeFailure = g->resultCode;
}
