// The globals block's creation, the tables it carries, and the document's file-info block.
#include "frame/Globals.h"

#include <cstring>

#include "host/HostServices.h"
#include "host/PngFormat.h"

namespace {

// Adam7: the pass (1 to 7) that carries each pixel of every 8 x 8 block of the image.
//
//   1 6 4 6 2 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
//   3 6 4 6 3 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
//
// Each pass takes every RowStep-th row from RowStart and every ColumnStep-th column from
// ColumnStart (the tables are indexed by pass - 1).
const int16_t kPassRowStart[7] = {0, 0, 4, 0, 2, 0, 1};
const int16_t kPassColumnStart[7] = {0, 4, 0, 2, 0, 1, 0};
const int16_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
const int16_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

}  // namespace

void InitGlobals(PngGlobals* g) {
  std::memset(g, 0, sizeof *g);
  std::memcpy(g->signature, kFileSignature, sizeof g->signature);
  std::memcpy(g->passRowStart, kPassRowStart, sizeof kPassRowStart);
  std::memcpy(g->passColumnStart, kPassColumnStart, sizeof kPassColumnStart);
  std::memcpy(g->passRowStep, kPassRowStep, sizeof kPassRowStep);
  std::memcpy(g->passColumnStep, kPassColumnStep, sizeof kPassColumnStep);
  for (int i = 0; i < 8; ++i) g->bitMasks[i] = static_cast<uint8_t>(0x80 >> i);
}

int16_t CreateFileInfo(PngGlobals* g) {
  FormatParams* record = g->record;
  if (record->fileInfoHandle != nullptr) return g->resultCode;
  Handle handle = NewHostHandle(g->record, sizeof(PngFileInfo));
  if (handle == nullptr) return FailWith(g, ResultOutOfMemory);
  record->fileInfoHandle = handle;
  // All zero: options not yet confirmed, no interlacing, FilterNone.
  std::memset(*handle, 0, sizeof(PngFileInfo));
  return g->resultCode;
}
