// A scripted plug-in for the host's tests. The file being "opened" is a scenario of lines such as
// `mode 3`, `size 5 4`, `order adam7`, `fail 3 -30501 2`; the plug-in reads it through the host's
// file functions and then behaves as it says, using the record, callbacks and support functions
// exactly as a real plug-in does. It is built for the tests only.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FakePattern.h"
#include "PluginLibrary.h"

namespace {

struct Scenario {
  int mode = ModeRGB, planes = 3, width = 4, height = 3;
  int sampleDepth = -1;      // -1: what the mode needs
  int pixelPad = 0;          // bytes after each pixel's samples
  int rowPad = 0;            // bytes after each row
  bool planar = false;       // each plane a rectangle of its own
  std::string order = "rows";  // rows, reverse, whole, adam7, tiles, planes
  int failSelector = -1, failCode = 0, failAt = 1;
  bool leakBuffer = false, leakPointer = false, doubleRelease = false;
  int stopAfter = -1;  // pieces before the plug-in says it is done
  bool endless = false;
  bool extra = false;
  PixelRect extraRect = {};
  int interlace = 0, filter = FilterAdaptive;
  int paletteEntries = 0;
  bool paddingOnes = false;  // bitmap rows end in set bits after the last pixel
};

struct Run {
  Scenario s;
  bool parsed = false;
  int calls[5] = {};
  int32_t imageId = 0, scratchId = 0;
  uint8_t* image = nullptr;
  uint8_t* scratch = nullptr;
  void* pointer = nullptr;
  int32_t pixelStride = 0, rowStride = 0, planeStride = 0;
  std::vector<PixelRect> pieces;
  std::vector<int> piecePlane;  // -1: all planes
  size_t next = 0;
};

Run run;

bool Bitmap() { return run.s.mode == ModeBitmap; }

bool Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  Scenario& s = run.s;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key;
    if (!(in >> key) || key[0] == '#') continue;
    if (key == "mode") in >> s.mode;
    else if (key == "planes") in >> s.planes;
    else if (key == "size") in >> s.width >> s.height;
    else if (key == "depth") in >> s.sampleDepth;
    else if (key == "pixelpad") in >> s.pixelPad;
    else if (key == "rowpad") in >> s.rowPad;
    else if (key == "planar") s.planar = true;
    else if (key == "paddingones") s.paddingOnes = true;
    else if (key == "order") in >> s.order;
    else if (key == "fail") {
      if (!(in >> s.failSelector >> s.failCode)) return false;
      // The call to fail is optional: the first one by default.
      if (!(in >> s.failAt)) {
        s.failAt = 1;
        in.clear();
      }
    } else if (key == "leak") {
      std::string what;
      in >> what;
      (what == "pointer" ? s.leakPointer : s.leakBuffer) = true;
    } else if (key == "doublerelease") s.doubleRelease = true;
    else if (key == "stop") in >> s.stopAfter;
    else if (key == "endless") s.endless = true;
    else if (key == "extra") {
      s.extra = true;
      in >> s.extraRect.top >> s.extraRect.left >> s.extraRect.bottom >> s.extraRect.right;
    } else if (key == "interlace") in >> s.interlace;
    else if (key == "filter") in >> s.filter;
    else if (key == "palette") in >> s.paletteEntries;
    else return false;
    if (in.fail()) return false;
  }
  return true;
}

bool ReadScenario(FormatParams* record) {
  const int16_t file = static_cast<int16_t>(record->fileHandle);
  int32_t length = 0;
  if (GetEOF(file, &length) != 0 || SetFPos(file, 0, 0) != 0) return false;
  std::string text(static_cast<size_t>(length), '\0');
  int32_t count = length;
  if (FSRead(file, &count, &text[0]) != 0 || count != length) return false;
  return Parse(text);
}

size_t Offset(int row, int column, int plane) {
  return static_cast<size_t>(row) * run.rowStride + static_cast<size_t>(column) * run.pixelStride +
         static_cast<size_t>(plane) * run.planeStride;
}

void FillImage(size_t bytes) {
  const Scenario& s = run.s;
  // The host's fresh buffers are not zeroed; the unused bits of bitmap rows are zeros, or ones
  // when the scenario asks, as a PNG file may carry either.
  std::memset(run.image, 0, bytes);
  if (Bitmap() && s.paddingOnes)
    for (int r = 0; r < s.height; ++r)
      for (int c = s.width; c < (s.width + 7) / 8 * 8; ++c) run.image[r * run.rowStride + c / 8] |= static_cast<uint8_t>(0x80 >> c % 8);
  for (int r = 0; r < s.height; ++r)
    for (int c = 0; c < s.width; ++c) {
      if (Bitmap()) {
        uint8_t& byte = run.image[r * run.rowStride + c / 8];
        byte = static_cast<uint8_t>(fake::Bit(r, c) ? byte | (0x80 >> c % 8) : byte & ~(0x80 >> c % 8));
      } else {
        for (int p = 0; p < s.planes; ++p) run.image[Offset(r, c, p)] = fake::Sample(r, c, p);
      }
    }
}

void AddPiece(int top, int left, int bottom, int right, int plane = -1) {
  run.pieces.push_back(PixelRect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                                 static_cast<int16_t>(right)});
  run.piecePlane.push_back(plane);
}

void PlanPieces() {
  const Scenario& s = run.s;
  const int W = s.width, H = s.height;
  if (s.order == "rows") {
    for (int r = 0; r < H; ++r) AddPiece(r, 0, r + 1, W);
  } else if (s.order == "reverse") {
    for (int r = H - 1; r >= 0; --r) AddPiece(r, 0, r + 1, W);
  } else if (s.order == "whole") {
    AddPiece(0, 0, H, W);
  } else if (s.order == "planes") {
    for (int r = 0; r < H; ++r)
      for (int p = 0; p < s.planes; ++p) AddPiece(r, 0, r + 1, W, p);
  } else if (s.order == "tiles") {
    for (int r = 0; r < H; r += 3)
      for (int c = 0; c < W; c += 3) AddPiece(r, c, r + 3 < H ? r + 3 : H, c + 3 < W ? c + 3 : W);
  } else if (s.order == "adam7") {
    // One pixel per pass row, as an interlaced read delivers them, then the whole image.
    const int rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, columnStart[7] = {0, 4, 0, 2, 0, 1, 0};
    const int rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
      if (columnStart[pass] >= W) continue;
      for (int r = rowStart[pass]; r < H; r += rowStep[pass])
        AddPiece(r, columnStart[pass], r + 1, columnStart[pass] + 1);
    }
    AddPiece(0, 0, H, W);
  }
  if (s.stopAfter >= 0 && static_cast<size_t>(s.stopAfter) < run.pieces.size()) run.pieces.resize(s.stopAfter);
  if (s.extra) {
    run.pieces.push_back(s.extraRect);
    run.piecePlane.push_back(-1);
  }
}

// A bitmap piece must start its rows at the top bit: one that does not start on a byte is
// packed afresh into the scratch buffer.
const uint8_t* BitmapPiece(const PixelRect& rect) {
  if (rect.left % 8 == 0) return run.image + rect.top * run.rowStride + rect.left / 8;
  for (int r = rect.top; r < rect.bottom; ++r) {
    uint8_t* out = run.scratch + (r - rect.top) * run.rowStride;
    std::memset(out, 0, static_cast<size_t>(run.rowStride));
    for (int c = rect.left; c < rect.right; ++c)
      if (fake::Bit(r, c)) out[(c - rect.left) / 8] |= static_cast<uint8_t>(0x80 >> (c - rect.left) % 8);
  }
  return run.scratch;
}

int16_t Start(FormatParams* record) {
  if (!ReadScenario(record)) return ResultCannotRead;
  run.parsed = true;
  Scenario& s = run.s;
  if (record->fileInfoHandle == nullptr) {
    record->fileInfoHandle = record->NewHostHandle(sizeof(PngFileInfo));
    if (record->fileInfoHandle == nullptr) return ResultOutOfMemory;
  }
  PngFileInfo* info = static_cast<PngFileInfo*>(*record->fileInfoHandle);
  info->interlace = static_cast<uint8_t>(s.interlace);
  info->filterChoice = static_cast<uint8_t>(s.filter);

  if (Bitmap()) s.planes = 1;
  run.pixelStride = s.planar ? 1 : s.planes + s.pixelPad;
  run.rowStride = Bitmap() ? (s.width + 7) / 8 + s.rowPad
                           : (s.planar ? s.width * s.planes : s.width * run.pixelStride) + s.rowPad;
  run.planeStride = s.planar ? s.height * run.rowStride : 1;
  record->colourMode = static_cast<int16_t>(s.mode);
  record->columnCount = static_cast<int16_t>(s.width);
  record->rowCount = static_cast<int16_t>(s.height);
  record->planeCount = static_cast<int16_t>(s.planes);
  record->sampleDepth = static_cast<int16_t>(s.sampleDepth >= 0 ? s.sampleDepth : (Bitmap() ? 1 : 8));
  record->rowStride = run.rowStride;
  record->pixelStride = static_cast<int16_t>(run.pixelStride);
  if (s.planes > 1) record->planeStride = run.planeStride;
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(s.planes - 1);
  for (int i = 0; i < s.paletteEntries && i < 256; ++i) {
    record->redTable[i] = fake::Red(i);
    record->greenTable[i] = fake::Green(i);
    record->blueTable[i] = fake::Blue(i);
  }

  const int32_t bytes = s.planar ? s.planes * s.height * run.rowStride : s.height * run.rowStride;
  HostBufferSuite* suite = record->hostBufferSuite;
  if (suite->BufferAlloc(bytes, &run.imageId) != 0) return ResultOutOfMemory;
  run.image = static_cast<uint8_t*>(suite->BufferLock(run.imageId, 1));
  if (suite->BufferAlloc(bytes, &run.scratchId) != 0) return ResultOutOfMemory;
  run.scratch = static_cast<uint8_t*>(suite->BufferLock(run.scratchId, 1));
  run.pointer = NewPtrClear(100);
  if (run.pointer == nullptr) return ResultOutOfMemory;
  FillImage(static_cast<size_t>(bytes));
  PlanPieces();
  record->pixelData = nullptr;
  return ResultOk;
}

void Continue(FormatParams* record) {
  if (run.s.endless) run.next = 0;
  if (run.next >= run.pieces.size()) {
    record->pixelData = nullptr;
    return;
  }
  const PixelRect rect = run.pieces[run.next];
  const int plane = run.piecePlane[run.next];
  ++run.next;
  record->pixelRect = rect;
  record->firstPlane = static_cast<int16_t>(plane < 0 ? 0 : plane);
  record->lastPlane = static_cast<int16_t>(plane < 0 ? run.s.planes - 1 : plane);
  const bool inside = rect.top >= 0 && rect.left >= 0 && rect.top < run.s.height && rect.left < run.s.width;
  if (Bitmap()) {
    record->pixelData = const_cast<uint8_t*>(inside ? BitmapPiece(rect) : run.image);
  } else {
    record->pixelData = run.image + (inside ? Offset(rect.top, rect.left, record->firstPlane) : 0);
  }
  ReportProgressProc progress = record->ReportProgress;
  progress(static_cast<int32_t>(run.next), static_cast<int32_t>(run.pieces.size()));
}

void Finish(FormatParams* record) {
  record->pixelData = nullptr;
  HostBufferSuite* suite = record->hostBufferSuite;
  if (run.imageId != 0 && !run.s.leakBuffer) suite->BufferRelease(run.imageId);
  if (run.imageId != 0 && run.s.doubleRelease) suite->BufferRelease(run.imageId);
  if (run.scratchId != 0) suite->BufferRelease(run.scratchId);
  if (run.pointer != nullptr && !run.s.leakPointer) DisposPtr(run.pointer);
  run.imageId = run.scratchId = 0;
  run.pointer = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, FormatParams* record,
                                                                   intptr_t* globals, int16_t* result) {
  if (selector == SelAbout) {
    AboutDlgProc(0, 0x0110, 0, 0);
    return;
  }
  if (*globals == 0) {
    Handle handle = record->NewHostHandle(16);
    if (handle == nullptr) {
      *result = ResultOutOfMemory;
      return;
    }
    *globals = reinterpret_cast<intptr_t>(handle);
  }
  if (selector < SelReadPrepare || selector > SelReadFinish) {
    *result = ResultBadParameters;
    return;
  }
  if (selector == SelReadPrepare) run = Run{};
  const int call = ++run.calls[selector];
  int16_t code = ResultOk;
  switch (selector) {
    case SelReadStart: code = Start(record); break;
    case SelReadContinue: Continue(record); break;
    case SelReadFinish: Finish(record); break;
    default: break;
  }
  if (code == ResultOk && selector == run.s.failSelector && call == run.s.failAt) code = static_cast<int16_t>(run.s.failCode);
  *result = code;
}
