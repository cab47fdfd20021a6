// One open as the host drives it, calling the plug-in's entry point linked into this program.
#include "testing/OpenSequence.h"

#include <cstring>

#include "HostDriver.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostOperation.h"
#include "HostPieceLog.h"
#include "frame/Entry.h"
#include "frame/Globals.h"
#include "testing/HostTap.h"
#include "testing/LinkedPlugin.h"

namespace harness {

namespace {

// The host's view of one open: every call and its result, every piece painted into the document
// (or only read, for an image too large to keep), which pixels were covered, and the pieces logged
// for the check that each held what the finished image holds. How the plug-in chooses to cut the
// image into pieces is its own affair.
struct Run : plughost::OpenObserver {
  const OpenChoices& choices;
  FormatParams* record;
  OpenRecord* out;
  std::vector<uint8_t> scratch;  // a document row for pieces whose pixels are not kept
  // Which part of the image some piece named: every pixel of an image whose pixels are kept; of a
  // larger one only the rows that whole-width pieces covered, so that the host's memory stays
  // within a row a pixel.
  std::vector<bool> covered;
  int64_t coveredCount = 0;
  plughost::PieceLog pieces;     // every piece, when the pixels are kept, for the agreement check

  Run(const OpenChoices& c, FormatParams* r, OpenRecord* o) : choices(c), record(r), out(o) {}

  void AfterCall(int16_t selector, int16_t result, FormatParams*) override {
    out->selectors.push_back(selector);
    out->results.push_back(result);
  }

  bool MayContinue(int16_t, int32_t call) override {
    return choices.giveUpAfter <= 0 || call <= choices.giveUpAfter;
  }

  uint8_t* DocumentRow(int32_t row) {
    if (!out->pixelsKept) return scratch.data();
    return out->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(out->layout.rowStride);
  }

  void Mark(size_t at) {
    if (covered[at]) return;
    covered[at] = true;
    ++coveredCount;
  }

  void Cover(const plughost::Piece& piece) {
    const plughost::ImageLayout& l = out->layout;
    if (!out->pixelsKept) {
      if (piece.left == 0 && piece.right == l.width)
        for (int32_t r = piece.top; r < piece.bottom; ++r) Mark(static_cast<size_t>(r));
      return;
    }
    for (int32_t r = piece.top; r < piece.bottom; ++r)
      for (int32_t c = piece.left; c < piece.right; ++c)
        Mark(static_cast<size_t>(r) * static_cast<size_t>(l.width) + static_cast<size_t>(c));
  }

  bool TakePiece(const plughost::Piece& piece, int32_t call, FormatParams*) override {
    const plughost::ImageLayout& l = out->layout;
    if (out->pixelsKept) plughost::LogPiece(&pieces, l, piece, call);
    if (plughost::IsNextRows(l, piece, out->rowsInOrder)) {
      out->rowsInOrder = piece.bottom;
    } else if (piece.top == 0 && piece.left == 0 && piece.bottom == l.height && piece.right == l.width) {
      out->wholeImage = true;
    } else {
      ++out->otherPieces;
    }
    for (int32_t r = piece.top; r < piece.bottom; ++r) plughost::CopyPieceRow(l, piece, r, DocumentRow(r));
    Cover(piece);
    return true;
  }

  bool Started(const plughost::ImageLayout& layout, FormatParams*) override {
    out->layout = layout;
    const void* info = plughost::HandleBlock(record->fileInfoHandle);
    if (info == nullptr || plughost::HandleSize(record->fileInfoHandle) < static_cast<int32_t>(sizeof(PngFileInfo))) {
      out->protocolFault = "read start left no file-info block";
      return false;
    }
    out->interlaced = static_cast<const PngFileInfo*>(info)->interlace != 0;
    const int64_t bytes = static_cast<int64_t>(out->layout.rowStride) * out->layout.height;
    out->pixelsKept = bytes <= choices.keepPixelsUpTo;
    if (out->pixelsKept) out->pixels.assign(static_cast<size_t>(bytes), 0);
    scratch.assign(static_cast<size_t>(out->layout.rowStride), 0);
    covered.assign(out->pixelsKept ? static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height)
                                   : static_cast<size_t>(layout.height),
                   false);
    return true;
  }
};

}  // namespace

OpenRecord RunOpen(int fd, const OpenChoices& choices, intptr_t* slot) {
  OpenRecord out;
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  record->ReportProgress = QuietProgress;
  record->hostBufferSuite = tap::TappedBufferSuite(record->hostBufferSuite, choices.largestBuffer);
  const tap::Watch watch;
  const plughost::OperationMark mark = BeginDrive(choices.plan);

  Run run(choices, record, &out);
  const plughost::OpenDrive drive = plughost::DriveOpen(plughost::PluginEntry{LinkedEntry, slot}, record, &run);
  out.firstFailure = drive.failure.result;
  out.started = drive.run.started;
  out.continueCalls = drive.run.continueCalls;
  out.continueLimit = drive.run.continueLimit;
  out.endedByPlugin = drive.run.endedByPlugin;
  out.limitReached = drive.run.limitReached;
  out.gaveUp = drive.run.stoppedByHost || drive.run.limitReached;
  if (drive.run.started) out.layout = drive.layout;
  // The driver's own word for a plug-in that does not end is the rule "the read did not end".
  if (out.protocolFault.empty() && !drive.run.limitReached) out.protocolFault = drive.failure.protocolFault;
  out.everyPixelCovered = drive.run.started && run.coveredCount == static_cast<int64_t>(run.covered.size()) &&
                          !run.covered.empty();
  if (out.endedByPlugin && out.protocolFault.empty()) {
    // Each piece must have held, at every pixel it named, what the finished image holds.
    const std::string disagreement = plughost::CheckPieceLog(run.pieces);
    if (!disagreement.empty()) out.protocolFault = disagreement;
  }
  if (drive.prepared) out.pixelDataClearedByFinish = record->pixelData == nullptr;
  EndDrive(mark, &out);
  out.fileCalls = tap::FileCalls();
  out.bytesRead = tap::BytesRead();
  out.palette.resize(768);
  std::memcpy(out.palette.data(), record->redTable, 256);
  std::memcpy(out.palette.data() + 256, record->greenTable, 256);
  std::memcpy(out.palette.data() + 512, record->blueTable, 256);

  std::string infoFault;
  const Handle info = plughost::TakeFileInfo(record, &infoFault);
  if (out.protocolFault.empty()) out.protocolFault = infoFault;
  if (info != nullptr && choices.keepFileInfo) out.fileInfo = info;
  else if (info != nullptr) plughost::DisposeHostHandle(info);
  out.hostErrors = plughost::HostErrorsSince(mark.hostErrors);
  plughost::DisposeRecord(record);
  return out;
}

void ReleaseGlobals(intptr_t* slot) {
  if (*slot != 0) plughost::DisposeHostHandle(reinterpret_cast<Handle>(*slot));
  *slot = 0;
}

bool Succeeded(const OpenRecord& r) { return r.started && r.firstFailure == 0 && r.endedByPlugin; }

bool DeliveredEveryRow(const OpenRecord& r) { return r.everyPixelCovered; }

bool IsPluginResult(int16_t code) {
  switch (code) {
    case ResultOk:
    case ResultBadParameters:
    case ResultCannotRead:
    case ResultOutOfMemory:
    case ResultUserCancelled:
    case ResultReadError:
    case ResultWriteError: return true;
    default: return false;
  }
}

std::string Describe(const OpenRecord& r) {
  std::string text = "results";
  for (size_t i = 0; i < r.results.size(); ++i) {
    if (i > 0 && r.selectors[i] == SelReadContinue && r.selectors[i - 1] == SelReadContinue && i + 1 < r.results.size() &&
        r.selectors[i + 1] == SelReadContinue && r.results[i] == 0)
      continue;
    text += " " + std::to_string(r.selectors[i]) + ":" + std::to_string(r.results[i]);
  }
  text += "; " + std::to_string(r.layout.width) + "x" + std::to_string(r.layout.height) + " mode " +
          std::to_string(r.layout.mode) + (r.interlaced ? " interlaced" : "") + "; continue calls " +
          std::to_string(r.continueCalls) + "; rows " + std::to_string(r.rowsInOrder) +
          (r.wholeImage ? "; whole image" : "") +
          (r.otherPieces > 0 ? "; other pieces " + std::to_string(r.otherPieces) : "");
  if (!r.protocolFault.empty()) text += "; fault: " + r.protocolFault;
  return text;
}

}  // namespace harness
