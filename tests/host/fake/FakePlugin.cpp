// A scripted plug-in for the host's tests. The file being "opened" is a scenario of lines such as
// `mode 3`, `size 5 4`, `order adam7`, `fail 3 -30501 2`; the plug-in reads it through the host's
// file functions and then behaves as it says, using the record, callbacks and support functions
// exactly as a real plug-in does. A save of the document it opened follows the scenario's `save...`
// lines: it asks for rows in the order and layout they name, checks every delivered sample against
// the pattern it opened, and writes a log of what it asked and found as the saved file. It is
// built for the tests only.
#include <unistd.h>

#include <cstdio>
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
  // The save: rows, twice (every row, then all again), halves (each row as a left and a right
  // half) or whole (one rectangle of the image).
  std::string saveOrder = "rows";
  int savePixelPad = 0, saveRowPad = 0;
  bool savePlanar = false;
  int saveFirstPlane = 0, saveLastPlane = -1;  // -1: the last plane
  bool saveExtra = false;
  PixelRect saveExtraRect = {};
  int saveSkip = -1;  // a row never asked for
  bool saveEndless = false, saveLeak = false;
  // Read start, or write finish, leaves a file-info block in the record that the host never made.
  bool foreignInfo = false, saveForeignInfo = false;
};

// The state of one open. It is replaced at read prepare and not at read finish, so the scenario
// and its failure settings are still there for the save.
struct Run {
  Scenario s;
  bool parsed = false;
  // Indexed by the selector itself, so it needs a slot up to SelReadFinish.
  int calls[5] = {};
  int32_t imageId = 0, scratchId = 0;
  uint8_t* image = nullptr;
  uint8_t* scratch = nullptr;
  void* pointer = nullptr;
  // Distances in bytes from one pixel, row or plane to the next within image, set by Start before
  // anything is filled or planned.
  int32_t pixelStride = 0, rowStride = 0, planeStride = 0;
  std::vector<PixelRect> pieces;
  std::vector<int> piecePlane;  // -1: all planes
  size_t next = 0;
};

Run run;
// A file-info block of the plug-in's own making, not the host's, behind its master pointer.
PngFileInfo foreignInfo;
void* foreignBlock = &foreignInfo;

// Bitmaps pack 8 pixels into a byte, so the code branches on this wherever it would otherwise
// address a sample by its strides.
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
    else if (key == "saveorder") in >> s.saveOrder;
    else if (key == "savepixelpad") in >> s.savePixelPad;
    else if (key == "saverowpad") in >> s.saveRowPad;
    else if (key == "saveplanar") s.savePlanar = true;
    else if (key == "saveplanes") in >> s.saveFirstPlane >> s.saveLastPlane;
    else if (key == "saveextra") {
      s.saveExtra = true;
      in >> s.saveExtraRect.top >> s.saveExtraRect.left >> s.saveExtraRect.bottom >> s.saveExtraRect.right;
    } else if (key == "saveskip") in >> s.saveSkip;
    else if (key == "saveendless") s.saveEndless = true;
    else if (key == "saveleak") s.saveLeak = true;
    else if (key == "foreigninfo") s.foreignInfo = true;
    else if (key == "saveforeigninfo") s.saveForeignInfo = true;
    else return false;
    if (in.fail()) return false;
  }
  return true;
}

bool ReadScenario(FormatParams* record) {
  const int16_t file = static_cast<int16_t>(record->fileHandle);
  int32_t length = 0;
  // The length is asked for first and the position then set to the start, so the read covers the
  // whole file wherever the host had left it.
  if (GetEOF(file, &length) != 0 || SetFPos(file, 0, 0) != 0) return false;
  std::string text(static_cast<size_t>(length), '\0');
  // Goes in as the number of bytes wanted and is compared afterwards, so a short read counts as a
  // failure too.
  int32_t count = length;
  if (FSRead(file, &count, &text[0]) != 0 || count != length) return false;
  return Parse(text);
}

// Finds a sample of a whole byte; bitmap code works out its bytes itself. For RGB, 5 wide and
// without padding, the strides are 3, 15 and 1, so row 1, column 2, plane 1 is at 15 + 6 + 1 = 22.
size_t Offset(int row, int column, int plane) {
  return static_cast<size_t>(row) * run.rowStride + static_cast<size_t>(column) * run.pixelStride +
         static_cast<size_t>(plane) * run.planeStride;
}

void FillImage(size_t bytes) {
  const Scenario& s = run.s;
  // The host's fresh buffers are not zeroed; the unused bits of bitmap rows are zeros, or ones
  // when the scenario asks, as a PNG file may carry either.
  std::memset(run.image, 0, bytes);
  // Sets the bits from the last pixel up to the end of its byte: 13 columns fill 2 bytes and the
  // loop sets columns 13 to 15, which is 0x07 in the second. Bytes added by rowpad stay zero.
  if (Bitmap() && s.paddingOnes)
    for (int r = 0; r < s.height; ++r)
      for (int c = s.width; c < (s.width + 7) / 8 * 8; ++c) run.image[r * run.rowStride + c / 8] |= static_cast<uint8_t>(0x80 >> c % 8);
  for (int r = 0; r < s.height; ++r)
    for (int c = 0; c < s.width; ++c) {
      if (Bitmap()) {
        uint8_t& byte = run.image[r * run.rowStride + c / 8];
        // Changes this pixel's bit alone, so the padding bits set above survive in the same byte.
        byte = static_cast<uint8_t>(fake::Bit(r, c) ? byte | (0x80 >> c % 8) : byte & ~(0x80 >> c % 8));
      } else {
        for (int p = 0; p < s.planes; ++p) run.image[Offset(r, c, p)] = fake::Sample(r, c, p);
      }
    }
}

// The default plane of -1 stands for all planes at once; only the "planes" order passes a real
// one.
void AddPiece(int top, int left, int bottom, int right, int plane = -1) {
  run.pieces.push_back(PixelRect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                                 static_cast<int16_t>(right)});
  run.piecePlane.push_back(plane);
}

// Turns the order word into the full list of rectangles that Continue works through. A word that
// matches none of the branches plans nothing, so the first Continue reports the end.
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
    // Tiles are 3 x 3 and cut off at the edges: a width of 5 gives columns 0 to 3 and 3 to 5.
    for (int r = 0; r < H; r += 3)
      for (int c = 0; c < W; c += 3) AddPiece(r, c, r + 3 < H ? r + 3 : H, c + 3 < W ? c + 3 : W);
  } else if (s.order == "adam7") {
    // One pixel per pass row, as an interlaced read delivers them, then the whole image.
    const int rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, columnStart[7] = {0, 4, 0, 2, 0, 1, 0};
    const int rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
      // A narrow image has no pixels in some passes. With a width of 4 the second pass, which
      // starts at column 4, is left out; a pass that starts below the image ends in the row loop
      // by itself.
      if (columnStart[pass] >= W) continue;
      for (int r = rowStart[pass]; r < H; r += rowStep[pass])
        AddPiece(r, columnStart[pass], r + 1, columnStart[pass] + 1);
    }
    AddPiece(0, 0, H, W);
  }
  // "stop 0" removes all the pieces, so the plug-in is done at once. A number at or above the
  // count changes nothing.
  if (s.stopAfter >= 0 && static_cast<size_t>(s.stopAfter) < run.pieces.size()) run.pieces.resize(s.stopAfter);
  // Added after the cut, so this rectangle is delivered even when the scenario stops early. Its
  // values are passed on as they stand.
  if (s.extra) {
    run.pieces.push_back(s.extraRect);
    run.piecePlane.push_back(-1);
  }
}

// A bitmap piece must start its rows at the top bit: one that does not start on a byte is
// packed afresh into the scratch buffer.
const uint8_t* BitmapPiece(const PixelRect& rect) {
  // On a byte boundary the piece can be read from the image in place, with the same row stride.
  if (rect.left % 8 == 0) return run.image + rect.top * run.rowStride + rect.left / 8;
  for (int r = rect.top; r < rect.bottom; ++r) {
    uint8_t* out = run.scratch + (r - rect.top) * run.rowStride;
    // The scratch buffer is used again for each such piece, and bits are only ever set below, so
    // the bits of the piece before have to go first.
    std::memset(out, 0, static_cast<size_t>(run.rowStride));
    // Columns count from the left edge of the piece: for a piece starting at column 3, column 3
    // goes to the top bit and column 10 to the lowest bit of the first byte.
    for (int c = rect.left; c < rect.right; ++c)
      if (fake::Bit(r, c)) out[(c - rect.left) / 8] |= static_cast<uint8_t>(0x80 >> (c - rect.left) % 8);
  }
  return run.scratch;
}

int16_t Start(FormatParams* record) {
  if (!ReadScenario(record)) return ResultCannotRead;
  run.parsed = true;
  Scenario& s = run.s;
  // A plug-in that makes its block itself never asks the host for one.
  if (s.foreignInfo) record->fileInfoHandle = &foreignBlock;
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

// Delivers the next planned piece by pointing the record at it. A null pixelData tells the host
// that there are no more.
void Continue(FormatParams* record) {
  // Going back to the first piece on each call keeps the end from being reached.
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
  // Looks at the top left corner only. A piece that starts outside the image still goes to the
  // host with its odd rectangle, but the pointer is then the start of the image, as no offset can
  // be worked out for it.
  const bool inside = rect.top >= 0 && rect.left >= 0 && rect.top < run.s.height && rect.left < run.s.width;
  if (Bitmap()) {
    record->pixelData = const_cast<uint8_t*>(inside ? BitmapPiece(rect) : run.image);
  } else {
    record->pixelData = run.image + (inside ? Offset(rect.top, rect.left, record->firstPlane) : 0);
  }
  ReportProgressProc progress = record->ReportProgress;
  // next has already moved on, so the first of 3 pieces reports 1 of 3.
  progress(static_cast<int32_t>(run.next), static_cast<int32_t>(run.pieces.size()));
}

void Finish(FormatParams* record) {
  record->pixelData = nullptr;
  HostBufferSuite* suite = record->hostBufferSuite;
  if (run.imageId != 0 && !run.s.leakBuffer) suite->BufferRelease(run.imageId);
  // Releases the same id a second time when the scenario asks for it.
  if (run.imageId != 0 && run.s.doubleRelease) suite->BufferRelease(run.imageId);
  if (run.scratchId != 0) suite->BufferRelease(run.scratchId);
  if (run.pointer != nullptr && !run.s.leakPointer) DisposPtr(run.pointer);
  // An id of 0 means nothing is held, so a repeated Finish releases nothing. Leaked memory is
  // forgotten here as well, and only the host still knows of it.
  run.imageId = run.scratchId = 0;
  run.pointer = nullptr;
}


// ---- the save ----

struct Save {
  // Indexed by selector up to SelWriteFinish, which is 16, hence 17 slots.
  int calls[17] = {};
  int32_t bufferId = 0;
  uint8_t* buffer = nullptr;
  int firstPlane = 0, lastPlane = 0;
  int32_t pixelStride = 0, rowStride = 0, planeStride = 0;
  std::vector<PixelRect> requests;
  // The request now waiting for delivery. A value at or past the end of requests means that the
  // closing call is due.
  size_t next = 0;
  int mismatches = 0;
  std::string log;
};

Save save;

// Builds the list of rectangles the host will be asked to fill.
void PlanRequests() {
  const Scenario& s = run.s;
  const int W = s.width, H = s.height;
  auto add = [](int top, int left, int bottom, int right) {
    // Drops each rectangle that covers the skipped row, which for "whole" is the only one. The
    // default of -1 lies above all rows and drops nothing.
    if (run.s.saveSkip >= top && run.s.saveSkip < bottom) return;
    save.requests.push_back(PixelRect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                                      static_cast<int16_t>(bottom), static_cast<int16_t>(right)});
  };
  if (s.saveOrder == "whole") {
    add(0, 0, H, W);
  } else {
    const int rounds = s.saveOrder == "twice" ? 2 : 1;
    for (int round = 0; round < rounds; ++round)
      for (int r = 0; r < H; ++r) {
        // An image one pixel wide has no left half, and splitting it would ask for an empty
        // rectangle.
        if (s.saveOrder == "halves" && W > 1) {
          add(r, 0, r + 1, W / 2);
          add(r, W / 2, r + 1, W);
        } else {
          add(r, 0, r + 1, W);
        }
      }
  }
  // Does not go through add, so saveskip cannot remove it. It comes last, as request 4 after 3
  // rows.
  if (s.saveExtra) save.requests.push_back(s.saveExtraRect);
}

// Whether the host put the pattern where the current request said.
void CheckDelivery(const PixelRect& rect) {
  char line[64];
  std::snprintf(line, sizeof line, "asked %d %d %d %d\n", rect.top, rect.left, rect.bottom, rect.right);
  // Logged before the samples are looked at, so the file lists each rectangle delivered whether or
  // not it was right.
  save.log += line;
  for (int r = rect.top; r < rect.bottom; ++r) {
    // The host places each rectangle at the start of the buffer, so rows count from its top and
    // not from the top of the image.
    const uint8_t* row = save.buffer + (r - rect.top) * save.rowStride;
    for (int c = rect.left; c < rect.right; ++c) {
      const int i = c - rect.left;
      if (Bitmap()) {
        // Columns count from the left edge of the rectangle: in the right half of a row of 13,
        // image column 6 is expected in the top bit of the first byte.
        if ((((row[i / 8] >> (7 - i % 8)) & 1) != 0) != fake::Bit(r, c)) ++save.mismatches;
        continue;
      }
      for (int p = save.firstPlane; p <= save.lastPlane; ++p)
        if (row[i * save.pixelStride + (p - save.firstPlane) * save.planeStride] != fake::Sample(r, c, p))
          ++save.mismatches;
    }
    // The bits after a bitmap rectangle's last pixel are the host's to clear.
    const int columns = rect.right - rect.left;
    // A rectangle of 7 columns leaves one spare bit, mask 0x01, and one of 6 leaves two, mask
    // 0x03. A multiple of 8 leaves none, and there the byte after it is not looked at.
    if (Bitmap() && columns % 8 != 0 && (row[columns / 8] & (0xFF >> (columns % 8))) != 0) ++save.mismatches;
  }
}

// Puts the next rectangle into the record, or the closing request once the list is used up.
void Ask(FormatParams* record) {
  if (save.next >= save.requests.size()) {
    if (!run.s.saveEndless) {
      // As the real writer does, the closing call is asked for with the row below the image.
      record->pixelRect = PixelRect{static_cast<int16_t>(run.s.height), 0, static_cast<int16_t>(run.s.height + 1),
                                    static_cast<int16_t>(run.s.width)};
      // Past the end of the list, so the next WriteContinue ends the save and does not check a
      // delivery.
      save.next = save.requests.size() + 1;
      return;
    }
    // An endless save starts over with the first request and does not close.
    save.next = 0;
  }
  record->pixelRect = save.requests[save.next];
}

// Lays out the save buffer as the scenario wants it, tells the host through the record and makes
// the first request. The host fills the buffer before the next call, which is where the check
// happens.
int16_t WriteStart(FormatParams* record) {
  const Scenario& s = run.s;
  save.firstPlane = s.saveFirstPlane;
  // A missing saveplanes line leaves -1, which selects up to the last plane.
  save.lastPlane = s.saveLastPlane >= 0 ? s.saveLastPlane : s.planes - 1;
  const int planes = save.lastPlane - save.firstPlane + 1;
  // The buffer holds the tallest planned rectangle: the whole image, or one row for the other
  // orders.
  const int H = s.saveOrder == "whole" ? s.height : 1;
  if (Bitmap()) {
    save.pixelStride = 1;
    save.rowStride = (s.width + 7) / 8 + s.saveRowPad;
    save.planeStride = 0;
  } else if (s.savePlanar) {
    save.pixelStride = 1;
    save.rowStride = s.width + s.saveRowPad;
    // One plane's rows lie together. RGB of 4 x 2 saved whole has a plane stride of 4 * 2 = 8 and
    // needs 24 bytes.
    save.planeStride = save.rowStride * H;
  } else {
    save.pixelStride = planes + s.savePixelPad;
    // For 6 RGBA pixels with a pixel pad of 2 and a row pad of 3 this is 6 * 6 + 3 = 39.
    save.rowStride = s.width * save.pixelStride + s.saveRowPad;
    save.planeStride = 1;
  }
  // A scenario may name a last plane below the first, and the buffer then still has room for one
  // plane.
  const int32_t bytes = s.savePlanar ? save.planeStride * (planes > 0 ? planes : 1) : save.rowStride * H;
  HostBufferSuite* suite = record->hostBufferSuite;
  if (suite->BufferAlloc(bytes, &save.bufferId) != 0) return ResultOutOfMemory;
  save.buffer = static_cast<uint8_t*>(suite->BufferLock(save.bufferId, 1));
  record->firstPlane = static_cast<int16_t>(save.firstPlane);
  record->lastPlane = static_cast<int16_t>(save.lastPlane);
  record->pixelStride = static_cast<int16_t>(save.pixelStride);
  record->rowStride = save.rowStride;
  record->planeStride = save.planeStride;
  PlanRequests();
  Ask(record);
  // A pixelData that is not null tells the host there is a buffer to fill, and it stays set until
  // the closing call.
  record->pixelData = save.buffer;
  return ResultOk;
}

// Called once for each rectangle and once more to close, so 3 rows take 4 calls. The check has to
// come before Ask, which replaces the rectangle that the buffer was filled for.
void WriteContinue(FormatParams* record) {
  if (save.next >= save.requests.size()) {
    record->pixelData = nullptr;
    return;
  }
  CheckDelivery(save.requests[save.next]);
  ++save.next;
  Ask(record);
}

int16_t WriteFinish(FormatParams* record) {
  record->pixelData = nullptr;
  if (save.bufferId != 0 && !run.s.saveLeak) record->hostBufferSuite->BufferRelease(save.bufferId);
  save.bufferId = 0;
  if (run.s.saveForeignInfo) record->fileInfoHandle = &foreignBlock;
  char line[32];
  std::snprintf(line, sizeof line, "mismatches %d\n", save.mismatches);
  save.log += line;
  const ssize_t n = write(record->fileHandle, save.log.data(), save.log.size());
  return n == static_cast<ssize_t>(save.log.size()) ? static_cast<int16_t>(ResultOk) : static_cast<int16_t>(ResultWriteError);
}

int16_t SaveCall(int16_t selector, FormatParams* record) {
  switch (selector) {
    // Clears the requests, the log and the call counts of an earlier save. The caller has already
    // copied the count for this call, so a scripted failure of options prepare still sees it as
    // the first.
    case SelOptionsPrepare: save = Save{}; return ResultOk;
    case SelOptionsStart:
      record->pixelData = nullptr;
      // A document that was not opened by the plug-in may bring no block, and one is made here.
      if (record->fileInfoHandle == nullptr) record->fileInfoHandle = record->NewHostHandle(sizeof(PngFileInfo));
      return record->fileInfoHandle != nullptr ? static_cast<int16_t>(ResultOk) : static_cast<int16_t>(ResultOutOfMemory);
    case SelEstimateStart:
      record->pixelData = nullptr;
      // One byte per sample whatever the mode: 5 rows of 6 RGBA pixels give 120.
      record->estimateMinimum = record->estimateMaximum = record->rowCount * record->columnCount * record->planeCount;
      return ResultOk;
    case SelWriteStart: return WriteStart(record);
    case SelWriteContinue: WriteContinue(record); return ResultOk;
    case SelWriteFinish: return WriteFinish(record);
    // The remaining prepare and finish calls have nothing to do and succeed.
    default: return ResultOk;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, FormatParams* record,
                                                                   intptr_t* globals, int16_t* result) {
  if (selector == SelAbout) {
    AboutDlgProc(0, 0x0110, 0, 0);
    // Leaves before the globals are made, and without setting the result.
    return;
  }
  // The first call makes the block and later calls find it through the value kept by the host.
  if (*globals == 0) {
    Handle handle = record->NewHostHandle(16);
    if (handle == nullptr) {
      *result = ResultOutOfMemory;
      return;
    }
    *globals = reinterpret_cast<intptr_t>(handle);
  }
  // Also keeps the selector within the two arrays of counts that it indexes below.
  if (selector < SelReadPrepare || selector > SelWriteFinish) {
    *result = ResultBadParameters;
    return;
  }
  // Has to come before the count, so that this call is counted in the new run.
  if (selector == SelReadPrepare) run = Run{};
  const int call = selector <= SelReadFinish ? ++run.calls[selector] : ++save.calls[selector];
  int16_t code = ResultOk;
  switch (selector) {
    case SelReadStart: code = Start(record); break;
    case SelReadContinue: Continue(record); break;
    case SelReadFinish: Finish(record); break;
    default: code = SaveCall(selector, record); break;
  }
  // Applied after the call has done its work, so a failing start already holds its buffers and it
  // takes the finish to release them. A real error is kept and not replaced.
  if (code == ResultOk && selector == run.s.failSelector && call == run.s.failAt) code = static_cast<int16_t>(run.s.failCode);
  *result = code;
}
