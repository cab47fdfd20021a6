// The open sequence and the save families, driven the one way every harness shares.
#include "HostDriver.h"

#include "HostHandles.h"
#include "HostQuirks.h"
#include "ShiftedCall.h"

namespace plughost {

namespace {

// Supplies the word for fault messages only; every prepare selector other than options and
// estimate is reported as write.
const char* FamilyName(int16_t prepare) {
  switch (prepare) {
    case SelOptionsPrepare: return "options";
    case SelEstimatePrepare: return "estimate";
    default: return "write";
  }
}

// One call, watched; true when the plug-in answered 0. The first failure is kept.
bool Call(const PluginEntry& plugin, int16_t selector, FormatParams* record, CallObserver* observer,
          FirstFailure* failure) {
  observer->BeforeCall(selector, record);
  const int16_t result = CallEntry(plugin, selector, record);
  observer->AfterCall(selector, result, record);
  // Later calls still run after a failure, finish among them, so their results must not replace
  // the one that explains it.
  if (result != 0 && failure->result == 0) {
    failure->result = result;
    failure->selector = selector;
  }
  return result == 0;
}

// True when the host may make continue call run->continueCalls + 1; otherwise says why not.
bool MayContinue(int16_t continueSelector, const char* family, CallObserver* observer, FirstFailure* failure,
                 ContinueRun* run) {
  // The observer is asked before the limit is tested, so a stop at the limit counts as the host's
  // and not as a plug-in fault. A stop leaves the failure untouched: callers learn of it from
  // stoppedByHost.
  if (!observer->MayContinue(continueSelector, run->continueCalls + 1)) {
    run->stoppedByHost = true;
    return false;
  }
  // The count holds the calls already made: with a limit of 36, call 36 is still allowed and call
  // 37 is refused.
  if (run->continueCalls >= run->continueLimit) {
    run->limitReached = true;
    failure->Fault("the plug-in did not finish after " + std::to_string(run->continueLimit) + " " + family +
                   "-continue calls");
    return false;
  }
  return true;
}

}  // namespace

// The entry borrows the module's slot and trace, so globals persist from call to call and the
// module must outlive the entry.
PluginEntry EntryOf(PluginModule* module) { return PluginEntry{module->entry, &module->globals, &module->trace}; }

int16_t CallEntry(const PluginEntry& plugin, int16_t selector, FormatParams* record) {
  int16_t result = 0;
  // Between two calls the host may move whatever the plug-in has not locked.
  MoveHostBlocks();
  const uint32_t shift = CurrentHostQuirks().stackShift;
  // The shifted path passes every argument as one 32-bit word, so the record, slot and result
  // addresses must fit in 32 bits there.
  if (shift == 0) {
    plugin.entry(selector, record, plugin.slot, &result);
  } else {
    // As a host that keeps only 4-byte alignment calls it.
    ShiftedCall4(reinterpret_cast<const void*>(plugin.entry), shift, static_cast<uint32_t>(static_cast<uint16_t>(selector)),
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)),
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(plugin.slot)),
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&result)));
  }
  if (plugin.trace != nullptr) plugin.trace->push_back(PluginCall{selector, result});
  return result;
}

void DescribeForSave(FormatParams* record, const ImageLayout& layout) {
  // DriveSaveFamily reads its layout back from these fields, so they must be set before a save.
  // The counts are 16-bit: height and width must not exceed 32767.
  record->colourMode = layout.mode;
  record->rowCount = static_cast<int16_t>(layout.height);
  record->columnCount = static_cast<int16_t>(layout.width);
  record->planeCount = static_cast<int16_t>(layout.planes);
  record->sampleDepth = layout.sampleDepth;
}

// Widened before multiplying, so a large height cannot overflow. For height 8 the limit is 32,
// while Adam7 needs 15 pass rows, plus a whole image and a closing call: 17.
int64_t ReadContinueLimit(int32_t height) { return static_cast<int64_t>(height) * 2 + 16; }

int64_t SaveContinueLimit(int32_t height) { return static_cast<int64_t>(height) * 2 * 2 + 16; }

OpenDrive DriveOpen(const PluginEntry& plugin, FormatParams* record, OpenObserver* observer) {
  OpenDrive drive;
  FirstFailure* failure = &drive.failure;
  ContinueRun* run = &drive.run;
  drive.prepared = Call(plugin, SelReadPrepare, record, observer, failure);
  if (!drive.prepared) {
    drive.layout = LayoutFromRecord(*record);
    return drive;
  }
  // Start fills in the description, so the layout is read again after it, even when it failed.
  run->started = Call(plugin, SelReadStart, record, observer, failure);
  drive.layout = LayoutFromRecord(*record);
  if (run->started) {
    const std::string fault = CheckLayout(drive.layout);
    run->continueLimit = ReadContinueLimit(drive.layout.height);
    if (!fault.empty()) {
      failure->Fault("read start described " + fault);
    } else if (observer->Started(drive.layout, record)) {
      while (MayContinue(SelReadContinue, "read", observer, failure, run)) {
        ++run->continueCalls;
        if (!Call(plugin, SelReadContinue, record, observer, failure)) break;
        // Tested after the call, unlike in a save: a read's buffer is the call's output.
        if (record->pixelData == nullptr) {
          run->endedByPlugin = true;
          break;
        }
        const Piece piece = PieceFromRecord(*record);
        const std::string misfit = CheckPiece(drive.layout, piece);
        if (!misfit.empty()) {
          failure->Fault("read continue " + std::to_string(run->continueCalls) + ": " + misfit);
          break;
        }
        if (!observer->TakePiece(piece, run->continueCalls, record)) break;
      }
    }
  }
  // Read finish comes once start has been called, whatever happened after it.
  Call(plugin, SelReadFinish, record, observer, failure);
  return drive;
}

bool DriveSaveFamily(const PluginEntry& plugin, int16_t prepare, FormatParams* record, SaveObserver* observer,
                     FirstFailure* failure, ContinueRun* run) {
  const char* family = FamilyName(prepare);
  // The four selectors of a family are consecutive: prepare, then start, continue and finish at
  // +1, +2 and +3.
  const int16_t continueSelector = static_cast<int16_t>(prepare + 2);
  // Taken before the plug-in runs, so pieces are checked against the image the host described,
  // whatever the calls change in the record.
  const ImageLayout layout = LayoutFromRecord(*record);
  // A pointer left by an earlier family would otherwise pass for a buffer if start did not set
  // one.
  record->pixelData = nullptr;
  if (!Call(plugin, prepare, record, observer, failure)) return false;
  run->started = Call(plugin, static_cast<int16_t>(prepare + 1), record, observer, failure);
  if (run->started) {
    observer->Started(prepare, record);
    run->continueLimit = SaveContinueLimit(layout.height);
    for (;;) {
      // Tested before each continue call, so a start that holds out no buffer ends the family with
      // zero continue calls.
      if (record->pixelData == nullptr) {
        run->endedByPlugin = true;
        break;
      }
      if (!MayContinue(continueSelector, family, observer, failure, run)) break;
      const Piece piece = PieceFromRecord(*record);
      // After the last row the plug-in's closing call names the row below the image: there is
      // nothing to place for it.
      if (piece.top != layout.height) {
        const std::string misfit = CheckPiece(layout, piece);
        if (!misfit.empty()) {
          failure->Fault(std::string(family) + " continue " + std::to_string(run->continueCalls + 1) + ": " + misfit);
          break;
        }
      }
      // A refusal records no failure and the call is not counted, but finish still follows.
      if (!observer->Fill(prepare, run->continueCalls + 1, record)) break;
      ++run->continueCalls;
      if (!Call(plugin, continueSelector, record, observer, failure)) break;
    }
  }
  Call(plugin, static_cast<int16_t>(prepare + 3), record, observer, failure);
  // The failure is shared by the families of a save, so an earlier one makes this false even when
  // every call here answered 0.
  return !failure->Failed();
}

SaveDrive DriveSave(const PluginEntry& plugin, FormatParams* record, SaveObserver* observer, bool withOptions) {
  SaveDrive drive;
  const struct {
    int16_t prepare;
    ContinueRun* run;
  } families[] = {{SelOptionsPrepare, &drive.options}, {SelEstimatePrepare, &drive.estimate},
                  {SelWritePrepare, &drive.write}};
  for (const auto& f : families) {
    if (f.prepare == SelOptionsPrepare && !withOptions) continue;
    // Stopping here leaves the remaining runs at their defaults, with started false.
    if (!observer->BeforeFamily(f.prepare, record)) break;
    const bool succeeded = DriveSaveFamily(plugin, f.prepare, record, observer, &drive.failure, f.run);
    // Comes before the break so that the observer also hears of a family that failed.
    observer->AfterFamily(f.prepare, succeeded, record);
    if (!succeeded) break;
  }
  return drive;
}

}  // namespace plughost
