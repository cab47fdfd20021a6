// One save as the host drives it, calling the plug-in's entry point linked into this program.
#include "fuzz/SaveSequence.h"

#include <cstring>

#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "frame/Globals.h"
#include "fuzz/HostTap.h"
#include "fuzz/ReferenceDecode.h"

namespace fuzzing {

namespace {

// Kept at file level because the CheckAbort callback takes no argument that could carry them.
// RunSave sets all three afresh, so only one save may run at a time.
int32_t abortAt = 0;
int32_t abortCalls = 0;
bool cancelAnswered = false;

uint8_t HOSTCALL ScriptedAbort() {
  ++abortCalls;
  // With abortAt at 3, calls one and two answer 0, and the third and all later ones answer 1. An
  // abortAt of 0 never cancels.
  const bool cancel = abortAt > 0 && abortCalls >= abortAt;
  if (cancel) cancelAnswered = true;
  return cancel ? 1 : 0;
}

void HOSTCALL QuietProgress(int32_t, int32_t) {}

// Must be asked before the plan is replaced, while the call counts still belong to this save. An
// index of 0 or less plans nothing.
bool FaultHit(const plughost::FaultPlan& plan) {
  using plughost::FaultKind;
  const struct {
    int index;
    FaultKind kind;
  } planned[] = {{plan.bufferAlloc, FaultKind::BufferAlloc}, {plan.handleAlloc, FaultKind::HandleAlloc},
                 {plan.pointerAlloc, FaultKind::PointerAlloc}, {plan.read, FaultKind::Read},
                 {plan.seek, FaultKind::Seek}, {plan.write, FaultKind::Write},
                 {plan.scripting, FaultKind::Scripting}};
  for (const auto& p : planned)
    if (p.index > 0 && plughost::FaultCallCount(p.kind) >= p.index) return true;
  return false;
}

// Writes the save options into an existing block, which must hold a full PngFileInfo. The address
// is taken from the handle afresh, as the block may have moved since the last call; the other
// fields stay as they are.
void SetOptions(Handle block, const SaveChoices& choices) {
  PngFileInfo* info = static_cast<PngFileInfo*>(*block);
  info->optionsSet = 1;
  info->interlace = choices.interlace;
  info->filterChoice = choices.filter;
}

// The state of one save. It owns nothing: image is a reference and out a pointer, so both must
// outlive it.
struct Run {
  FormatParams* record;
  intptr_t* slot;
  const SaveImage& image;
  SaveRecord* out;

  // Makes one call and logs its selector and result as a pair. RunSave relies on the result being
  // the last entry in results right afterwards.
  bool Call(int16_t selector) {
    int16_t result = 0;
    plughost::MoveHostBlocks();  // as a real host may between any two calls
    RunEntryPoint(selector, record, slot, &result);
    out->selectors.push_back(selector);
    out->results.push_back(result);
    if (result != 0 && out->firstFailure == 0) out->firstFailure = result;
    return result == 0;
  }

  void Fault(const std::string& what) {
    if (out->protocolFault.empty()) out->protocolFault = what;
  }

  // Places the row that pixelRect names at pixelData. False when the rectangle is no row of the
  // image; a rectangle just below the last row asks for nothing (the call that ends the stream).
  bool PlaceRow() {
    const PixelRect r = record->pixelRect;
    // Asked first, because the rectangle of the ending call need not pass the row test below.
    // Nothing is written and rowsPlaced does not grow.
    if (r.top == image.height) return true;
    if (r.top < 0 || r.top > image.height || r.bottom != r.top + 1 || r.left != 0 || r.right != image.width) {
      Fault("continue " + std::to_string(out->continueCalls) + ": rectangle (" + std::to_string(r.top) + ", " +
            std::to_string(r.left) + ", " + std::to_string(r.bottom) + ", " + std::to_string(r.right) +
            ") is no row of the image");
      return false;
    }
    const int32_t first = record->firstPlane, last = record->lastPlane;
    // Planes must form an ascending range within the image, or the copy below would read samples
    // of another pixel. Bitmaps are exempt, as their packed rows are copied whole.
    if (image.mode != ModeBitmap && (first < 0 || first > last || last >= image.planes)) {
      Fault("planes " + std::to_string(first) + " to " + std::to_string(last) + " of " + std::to_string(image.planes));
      return false;
    }
    uint8_t* dst = static_cast<uint8_t*>(record->pixelData);
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(r.top) * static_cast<size_t>(image.Stride());
    if (image.mode == ModeBitmap) {
      std::memcpy(dst, src, static_cast<size_t>(image.Stride()));
    } else {
      // For a single plane the offset within the pixel is 0, so planeStride is not consulted.
      const int32_t planeStride = last > first ? record->planeStride : 1;
      // The source is interleaved by the image's planes, the target by the plug-in's strides. With
      // 4 planes, planes 0 to 2 asked for, a pixelStride of 3 and a planeStride of 1, plane 1 of
      // column 2 goes from src[9] to dst[7].
      for (int32_t c = 0; c < image.width; ++c)
        for (int32_t p = first; p <= last; ++p)
          dst[c * record->pixelStride + (p - first) * planeStride] = src[c * image.planes + p];
    }
    ++out->rowsPlaced;
    return true;
  }

  // Alternates between placing the row that the record asks for and calling the plug-in to take
  // it. A null pixelData after a successful call is the plug-in's normal end; any failed call or
  // bad rectangle returns with endedByPlugin still false.
  void Continue(int32_t giveUpAfter) {
    out->continueLimit = 2 * image.height + 16;
    while (record->pixelData != nullptr) {
      // A stop that the caller chose is recorded apart from the one below, which catches a plug-in
      // that never finishes. For a height of 10 that limit is 36.
      if (giveUpAfter > 0 && out->continueCalls >= giveUpAfter) {
        out->stoppedByHost = true;
        return;
      }
      if (out->continueCalls > out->continueLimit) {
        out->gaveUp = true;
        return;
      }
      if (!PlaceRow()) return;
      ++out->continueCalls;
      if (!Call(SelWriteContinue)) return;
    }
    out->endedByPlugin = true;
  }
};

}  // namespace

SaveRecord RunSave(int fd, const SaveImage& image, const SaveChoices& choices, intptr_t* slot) {
  SaveRecord out;
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  record->colourMode = image.mode;
  // The record holds 16-bit sizes, so width and height must not exceed 32767.
  record->columnCount = static_cast<int16_t>(image.width);
  record->rowCount = static_cast<int16_t>(image.height);
  record->planeCount = static_cast<int16_t>(image.planes);
  std::memcpy(record->redTable, image.tables, 256);
  std::memcpy(record->greenTable, image.tables + 256, 256);
  std::memcpy(record->blueTable, image.tables + 512, 256);
  record->displayGamma = 0x23333;  // 2.2
  record->gammaBias = 0x8000;
  record->ReportProgress = QuietProgress;
  record->CheckAbort = ScriptedAbort;
  record->hostBufferSuite = hosttap::TappedBufferSuite(record->hostBufferSuite, choices.largestBuffer);
  // The file-info block comes from one of three places: the caller, a new block filled in before
  // the first call, or the plug-in itself. A block from the caller keeps the options already in
  // it.
  if (choices.fileInfo != nullptr) {
    record->fileInfoHandle = choices.fileInfo;
  } else if (choices.documentBlock) {
    record->fileInfoHandle = plughost::NewHostHandle(static_cast<int32_t>(sizeof(PngFileInfo)));
    SetOptions(record->fileInfoHandle, choices);
  }
  abortAt = choices.abortAt;
  abortCalls = 0;
  cancelAnswered = false;
  const int errorsBefore = plughost::HostErrorCount();
  hosttap::Reset();
  plughost::ResetPeaks();
  const plughost::Accounting before = plughost::GetAccounting();
  plughost::SetFaultPlan(choices.plan);

  Run run{record, slot, image, &out};
  // The calls run strictly in this order, and the first failure skips everything after it, so no
  // write call follows a failed estimate.
  if (run.Call(SelEstimatePrepare) && run.Call(SelEstimateStart) && run.Call(SelEstimateContinue) &&
      run.Call(SelEstimateFinish)) {
    // In the third case the block can exist only once the plug-in has made it, so the options go
    // in between estimate and write.
    if (choices.fileInfo == nullptr && !choices.documentBlock && record->fileInfoHandle != nullptr)
      SetOptions(record->fileInfoHandle, choices);
    if (run.Call(SelWritePrepare)) {
      out.started = run.Call(SelWriteStart);
      if (out.started) run.Continue(choices.giveUpAfter);
      // As the host does: write finish follows a write start, whatever happened after it.
      out.finished = true;
      run.Call(SelWriteFinish);
      out.finishResult = out.results.back();
    }
  }
  // Measured before the clean-up below, so it shows what the plug-in still holds after its last
  // call.
  out.afterFinish = plughost::GetAccounting();
  out.bufferPeak = out.afterFinish.bufferBytesPeak - before.bufferBytesHeld;
  out.pointerPeak = out.afterFinish.pointerBytesPeak - before.pointerBytesHeld;
  out.faultHit = FaultHit(choices.plan);
  // Lifts the planned faults before the clean-up.
  plughost::SetFaultPlan(plughost::FaultPlan{});
  out.abortCalls = abortCalls;
  out.cancelAnswered = cancelAnswered;
  if (record->fileInfoHandle != nullptr) {
    if (plughost::HandleSize(record->fileInfoHandle) < 0) {
      run.Fault("fileInfoHandle holds a handle the host never gave");
    } else if (record->fileInfoHandle != choices.fileInfo) {
      plughost::DisposeHostHandle(record->fileInfoHandle);
    }
  }
  out.hostErrors = plughost::HostErrorsSince(errorsBefore);
  plughost::DisposeRecord(record);
  return out;
}

// Needs a clean finish as well as a clean run; a save cut short by giveUpAfter has no failing
// result but does not count, since endedByPlugin stays false.
bool Succeeded(const SaveRecord& r) {
  return r.started && r.firstFailure == 0 && r.endedByPlugin && r.finished && r.finishResult == 0;
}

// How many planes of the image are expected in the file: colour and at most one alpha. Grey with 5
// planes keeps 2, RGB with 5 keeps 4.
int32_t KeptPlanes(int16_t mode, int32_t planes) {
  switch (mode) {
    case ModeBitmap:
    case ModeIndexed: return 1;
    case ModeGrayscale: return planes >= 2 ? 2 : 1;
    default: return planes >= 4 ? 4 : 3;
  }
}

// The samples that a decode of the saved file should give, for comparison. Bitmap rows stay
// packed, with their padding bits cleared because those carry no pixel.
std::vector<uint8_t> ExpectedRows(const SaveImage& image) {
  if (image.mode == ModeBitmap) {
    std::vector<uint8_t> rows = image.pixels;
    MaskBitmapPadding(&rows, image.width, image.height);
    return rows;
  }
  const int32_t kept = KeptPlanes(image.mode, image.planes);
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * static_cast<size_t>(kept));
  // Steps by all the image's planes but copies only the kept ones. For RGB with 5 planes, pixel 1
  // takes samples 5 to 8 and skips 9.
  for (int32_t i = 0; i < image.width * image.height; ++i)
    for (int32_t p = 0; p < kept; ++p) rows.push_back(image.pixels[static_cast<size_t>(i * image.planes + p)]);
  return rows;
}

std::string Describe(const SaveRecord& r) {
  std::string text = "results";
  for (size_t i = 0; i < r.results.size(); ++i) {
    // Skips a successful continue with a continue on either side, so the text stays short for tall
    // images while failures still show.
    if (i > 0 && r.selectors[i] == SelWriteContinue && r.selectors[i - 1] == SelWriteContinue &&
        i + 1 < r.results.size() && r.selectors[i + 1] == SelWriteContinue && r.results[i] == 0)
      continue;
    text += " " + std::to_string(r.selectors[i]) + ":" + std::to_string(r.results[i]);
  }
  text += "; continue calls " + std::to_string(r.continueCalls) + "; rows placed " + std::to_string(r.rowsPlaced) +
          "; CheckAbort calls " + std::to_string(r.abortCalls);
  if (!r.protocolFault.empty()) text += "; fault: " + r.protocolFault;
  return text;
}

}  // namespace fuzzing
