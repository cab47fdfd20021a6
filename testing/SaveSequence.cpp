// One save as the host drives it, calling the plug-in's entry point linked into this program.
#include "testing/SaveSequence.h"

#include <cstring>

#include "HostDriver.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostOperation.h"
#include "HostPieces.h"
#include "frame/Entry.h"
#include "frame/Globals.h"
#include "testing/HostTap.h"
#include "testing/LinkedPlugin.h"
#include "testing/ReferenceDecode.h"

namespace harness {

namespace {

// CheckAbort takes no argument, so its script and its counts live at file scope. RunSave resets
// them before the drive and copies them out after it, so two saves must not run at once.
int32_t abortAt = 0;
int32_t abortCalls = 0;
bool cancelAnswered = false;

uint8_t HOSTCALL ScriptedAbort() {
  ++abortCalls;
  // With abortAt 3, calls 1 and 2 answer 0 and call 3 and each later one answer 1; a cancel is not
  // withdrawn.
  const bool cancel = abortAt > 0 && abortCalls >= abortAt;
  if (cancel) cancelAnswered = true;
  return cancel ? 1 : 0;
}

void SetOptions(Handle block, const SaveChoices& choices) {
  PngFileInfo* info = static_cast<PngFileInfo*>(*block);
  info->optionsSet = 1;
  info->interlace = choices.interlace;
  info->filterChoice = choices.filter;
}

// The host's view of one save: every call and its result, and the rows the plug-in asked for placed
// from the image (the driver checked each request against it first).
struct Run : plughost::SaveObserver {
  FormatParams* record;
  const SaveImage& image;
  const SaveChoices& choices;
  SaveRecord* out;
  plughost::ImageLayout layout;

  Run(FormatParams* r, const SaveImage& i, const SaveChoices& c, SaveRecord* o) : record(r), image(i), choices(c), out(o) {
    layout.mode = image.mode;
    layout.sampleDepth = image.mode == ModeBitmap ? 1 : 8;
    layout.width = image.width;
    layout.height = image.height;
    layout.planes = image.planes;
    layout.rowStride = image.Stride();
  }

  // Both lists grow together, so index i in one belongs to index i in the other; Describe pairs
  // them that way.
  void AfterCall(int16_t selector, int16_t result, FormatParams*) override {
    out->selectors.push_back(selector);
    out->results.push_back(result);
    if (selector == SelWriteFinish) {
      out->finished = true;
      out->finishResult = result;
    }
  }

  // Only write continue is limited, so the estimate family runs on. With giveUpAfter 2, calls 1
  // and 2 go ahead and call 3 does not.
  bool MayContinue(int16_t continueSelector, int32_t call) override {
    return continueSelector != SelWriteContinue || choices.giveUpAfter <= 0 || call <= choices.giveUpAfter;
  }

  // The options dialog's part, for a document whose block the plug-in made at estimate start.
  bool BeforeFamily(int16_t prepare, FormatParams* r) override {
    // The write family comes after the estimate, so a block the plug-in made there exists by now.
    // A block RunSave made already has its options, and a caller's block must keep its own.
    if (prepare == SelWritePrepare && choices.fileInfo == nullptr && !choices.documentBlock && r->fileInfoHandle != nullptr)
      SetOptions(r->fileInfoHandle, choices);
    return true;
  }

  bool Fill(int16_t, int32_t, FormatParams* r) override {
    const plughost::Piece piece = plughost::PieceFromRecord(*r);
    if (piece.top == image.height) return true;
    uint8_t* dst = static_cast<uint8_t*>(r->pixelData);
    for (int32_t row = piece.top; row < piece.bottom; ++row) {
      const uint8_t* src = image.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image.Stride());
      uint8_t* target = dst + static_cast<ptrdiff_t>(row - piece.top) * piece.rowStride;
      // A whole bitmap row goes as the document holds it, padding bits and all.
      if (image.mode == ModeBitmap && piece.left == 0 && piece.right == image.width)
        std::memcpy(target, src, static_cast<size_t>(image.Stride()));
      else
        plughost::PlacePieceRow(layout, piece, row, src, target);
      ++out->rowsPlaced;
    }
    return true;
  }
};

}  // namespace

SaveRecord RunSave(int fd, const SaveImage& image, const SaveChoices& choices, intptr_t* slot) {
  SaveRecord out;
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  plughost::DescribeForSave(record, plughost::ImageLayout{image.mode, 0, image.width, image.height, image.planes,
                                                         image.Stride()});
  std::memcpy(record->redTable, image.tables, 256);
  std::memcpy(record->greenTable, image.tables + 256, 256);
  std::memcpy(record->blueTable, image.tables + 512, 256);
  record->ReportProgress = QuietProgress;
  record->CheckAbort = ScriptedAbort;
  record->hostBufferSuite = tap::TappedBufferSuite(record->hostBufferSuite, choices.largestBuffer);
  // A caller's block wins over documentBlock. With neither, the handle stays as NewRecord left it
  // and BeforeFamily writes the options later.
  if (choices.fileInfo != nullptr) {
    record->fileInfoHandle = choices.fileInfo;
  } else if (choices.documentBlock) {
    record->fileInfoHandle = plughost::NewHostHandle(static_cast<int32_t>(sizeof(PngFileInfo)));
    SetOptions(record->fileInfoHandle, choices);
  }
  abortAt = choices.abortAt;
  abortCalls = 0;
  cancelAnswered = false;
  const tap::Watch watch;
  // Begun after the setup above, as the plan counts host calls from the save's start and the
  // host's own block must not use up that count.
  const plughost::OperationMark mark = BeginDrive(choices.plan);

  Run run(record, image, choices, &out);
  const plughost::SaveDrive drive =
      plughost::DriveSave(plughost::PluginEntry{LinkedEntry, slot}, record, &run, /*withOptions=*/false);
  out.firstFailure = drive.failure.result;
  out.started = drive.write.started;
  out.continueCalls = drive.write.continueCalls;
  out.continueLimit = static_cast<int32_t>(drive.write.continueLimit);
  out.endedByPlugin = drive.write.endedByPlugin;
  out.stoppedByHost = drive.write.stoppedByHost;
  out.gaveUp = drive.write.limitReached || drive.estimate.limitReached;
  // The driver's own word for a plug-in that does not end is the rule "the save did not end".
  if (!out.gaveUp) out.protocolFault = drive.failure.protocolFault;
  // The drive is closed before the host's own cleanup, which is no part of the save's cost.
  EndDrive(mark, &out);
  out.abortCalls = abortCalls;
  out.cancelAnswered = cancelAnswered;
  std::string infoFault;
  const Handle info = plughost::TakeFileInfo(record, &infoFault);
  if (out.protocolFault.empty()) out.protocolFault = infoFault;
  // The caller's block stays the caller's; one made by RunSave or by the plug-in is freed here,
  // before the host errors are read, so a misuse found in freeing it counts.
  if (info != nullptr && info != choices.fileInfo) plughost::DisposeHostHandle(info);
  out.hostErrors = plughost::HostErrorsSince(mark.hostErrors);
  plughost::DisposeRecord(record);
  return out;
}

bool Succeeded(const SaveRecord& r) {
  // finishResult starts at 0, so it says nothing until finished is true; a save that never reached
  // write finish must not pass on that default.
  return r.started && r.firstFailure == 0 && r.endedByPlugin && r.finished && r.finishResult == 0;
}

// Planes past the kept ones are dropped: grayscale with 3 planes keeps 2, and RGB with 5 keeps 4.
// A mode not named takes the RGB counts.
int32_t KeptPlanes(int16_t mode, int32_t planes) {
  switch (mode) {
    case ModeBitmap:
    case ModeIndexed: return 1;
    case ModeGrayscale: return planes >= 2 ? 2 : 1;
    default: return planes >= 4 ? 4 : 3;
  }
}

std::vector<uint8_t> ExpectedRows(const SaveImage& image) {
  if (image.mode == ModeBitmap) {
    std::vector<uint8_t> rows = image.pixels;
    MaskBitmapPadding(&rows, image.width, image.height);
    return rows;
  }
  const int32_t kept = KeptPlanes(image.mode, image.planes);
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * static_cast<size_t>(kept));
  // i counts pixels and image.planes is the step between them: with 5 planes and 4 kept, pixel 2
  // gives bytes 10 to 13 and byte 14 is left out.
  for (int32_t i = 0; i < image.width * image.height; ++i)
    for (int32_t p = 0; p < kept; ++p) rows.push_back(image.pixels[static_cast<size_t>(i * image.planes + p)]);
  return rows;
}

std::string Describe(const SaveRecord& r) {
  std::string text = "results";
  for (size_t i = 0; i < r.results.size(); ++i) {
    // A zero continue result with a continue on both sides is left out to keep long saves
    // readable: five in a row that answer 0 show as the first and the last.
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

}  // namespace harness
