// The entry point's work: creating the globals block, dispatching selectors, the prepare handlers.
#include <cstring>

#include "frame/Handlers.h"
#include "host/HostServices.h"
#include "png/Buffers.h"
#include "read/Reader.h"
#include "ui/About.h"
#include "write/Writer.h"

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

// Adam7 geometry, indexed by pass from 0. Pass 1, for example, starts at row 0, column 4 and steps
// 8 both ways, so it takes columns 4, 12, 20 of rows 0, 8, 16.
const int16_t kPassRowStart[7] = {0, 0, 4, 0, 2, 0, 1};
const int16_t kPassColumnStart[7] = {0, 4, 0, 2, 0, 1, 0};
const int16_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
const int16_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// The parent of the about box: the first field of the host's window block, if the host gave one.
WindowRef AboutParent(const FormatParams* record) {
  if (record == nullptr || record->hostWindowInfo == nullptr) return 0;
  return record->hostWindowInfo->window;
}

}  // namespace

void InitGlobals(PngGlobals* g) {
  // Clearing comes first, since it would wipe the tables copied below; it also leaves every stream
  // and buffer pointer null.
  std::memset(g, 0, sizeof *g);
  std::memcpy(g->signature, kPngSignature, sizeof g->signature);
  std::memcpy(g->passRowStart, kPassRowStart, sizeof kPassRowStart);
  std::memcpy(g->passColumnStart, kPassColumnStart, sizeof kPassColumnStart);
  std::memcpy(g->passRowStep, kPassRowStep, sizeof kPassRowStep);
  std::memcpy(g->passColumnStep, kPassColumnStep, sizeof kPassColumnStep);
  // Leftmost pixel in the highest bit: index 0 gives 0x80, index 7 gives 0x01.
  for (int i = 0; i < 8; ++i) g->bitMasks[i] = static_cast<uint8_t>(0x80 >> i);
}

int16_t CreateFileInfo(PngGlobals* g) {
  FormatParams* record = g->record;
  // A block already in the record is kept with its settings. The code returned may then be that of
  // an earlier failure in the same call.
  if (record->fileInfoHandle != nullptr) return g->resultCode;
  Handle handle = NewHostHandle(g, sizeof(PngFileInfo));
  if (handle == nullptr) {
    g->resultCode = ResultOutOfMemory;
    return g->resultCode;
  }
  record->fileInfoHandle = handle;
  // All zero: options not yet confirmed, no interlacing, FilterNone.
  std::memset(*handle, 0, sizeof(PngFileInfo));
  return g->resultCode;
}

void ReleaseLeftovers(PngGlobals* g) {
  EndInflate(g);
  AbandonDeflate(g);
  ReleaseImageBuffers(g);
  ReleaseRowBuffers(g);
}

void ReadPrepare(PngGlobals* g) { g->record->prepareReply = 0; }

void OptionsPrepare(PngGlobals* g) { g->record->prepareReply = 0; }

void EstimatePrepare(PngGlobals* g) {
  g->record->prepareReply = 0;
  // Drops any pixel pointer left in the record by an earlier call.
  g->record->pixelData = nullptr;
}

void WritePrepare(PngGlobals* g) {
  g->record->prepareReply = 0;
  g->record->pixelData = nullptr;
}

void DispatchSelector(int16_t selector, FormatParams* record, PngGlobals* g, int16_t* result) {
  // Both are set afresh on every call: the host passes the record each time, and an old failure
  // must not colour this result. Failures that have to outlast a call are kept in readFailure and
  // writeFailure.
  g->record = record;
  g->resultCode = ResultOk;
  switch (selector) {
    case SelAbout: ShowAboutBox(AboutParent(record)); break;
    case SelReadPrepare: ReadPrepare(g); break;
    case SelReadStart: ReadStart(g); break;
    case SelReadContinue: ReadContinue(g); break;
    case SelReadFinish: ReadFinish(g); break;
    case SelOptionsPrepare: OptionsPrepare(g); break;
    case SelEstimatePrepare: EstimatePrepare(g); break;
    case SelWritePrepare: WritePrepare(g); break;
    // These phases need no work and succeed, unlike an unknown selector, which is refused as a bad
    // parameter.
    case SelOptionsContinue:
    case SelOptionsFinish:
    case SelEstimateContinue:
    case SelEstimateFinish: break;
    case SelOptionsStart: OptionsStart(g); break;
    case SelEstimateStart: EstimateStart(g); break;
    case SelWriteStart: WriteStart(g); break;
    case SelWriteContinue: WriteContinue(g); break;
    case SelWriteFinish: WriteFinish(g); break;
    default: g->resultCode = ResultBadParameters; break;
  }
  *result = g->resultCode;
}

void RunEntryPoint(int16_t selector, FormatParams* record, intptr_t* globalsHandle, int16_t* result) {
  // The first call other than the about box creates the globals; later calls find them through the
  // handle.
  if (*globalsHandle == 0) {
    if (selector == SelAbout) {
      // Only the record's first field may be looked at here, and the host's result value stands.
      ShowAboutBox(AboutParent(record));
      return;
    }
    // Asked of the record directly, because there is no globals block yet to pass to the
    // NewHostHandle helper.
    Handle handle = record->NewHostHandle(static_cast<int32_t>(sizeof(PngGlobals)));
    // The caller's handle stays 0 here, so the next call tries the allocation again.
    if (handle == nullptr) {
      *result = ResultOutOfMemory;
      return;
    }
    *globalsHandle = reinterpret_cast<intptr_t>(handle);
    InitGlobals(static_cast<PngGlobals*>(*handle));
  }
  // The block's address is fetched from the handle on each call, as the host may have moved it
  // since the last one.
  Handle handle = reinterpret_cast<Handle>(*globalsHandle);
  DispatchSelector(selector, record, static_cast<PngGlobals*>(*handle), result);
}
