// The entry point's work: dispatching selectors, and the prepare handlers it answers itself.
#include "frame/Entry.h"

#include "frame/Handlers.h"
#include "ui/About.h"
#include "ui/Options.h"

namespace {

// The parent of the about box: the first field of the host's window block, if the host gave one.
WindowRef AboutParent(const FormatParams* record) {
  if (record == nullptr || record->hostWindowInfo == nullptr) return 0;
  return record->hostWindowInfo->window;
}

}  // namespace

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
    case SelOptionsContinue:
    case SelOptionsFinish:
    case SelEstimateContinue:
    case SelEstimateFinish: break;
    case SelOptionsStart: OptionsStart(g); break;
    case SelEstimateStart: EstimateStart(g); break;
    case SelWriteStart: WriteStart(g); break;
    case SelWriteContinue: WriteContinue(g); break;
    case SelWriteFinish:
      WriteFinish(g);
      // A good save's choices go back to the document, for the next save to start from.
      if (g->resultCode == ResultOk) WriteBackOptions(g);
      break;
    default: FailWith(g, ResultBadParameters); break;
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
