// One open as the host drives it, calling the plug-in's entry point linked into this program.
#include "fuzz/OpenSequence.h"

#include <cstring>

#include "HostErrors.h"
#include "HostFaults.h"
#include "HostHandles.h"
#include "HostPieceLog.h"
#include "frame/Globals.h"
#include "fuzz/HostTap.h"

namespace fuzzing {

namespace {

void HOSTCALL QuietProgress(int32_t, int32_t) {}

// True when a planned fault came due during the run. A plan index of 0 or less means no fault of
// that kind; an index of 3 for reads counts as hit once three or more reads were made. It has to
// be asked while the counts of the run still stand, so RunOpen calls it before it sets the empty
// plan.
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

// The state of one open. It owns only scratch and pieces; record, slot and out belong to RunOpen
// and must outlive it.
struct Run {
  FormatParams* record;
  intptr_t* slot;
  OpenRecord* out;
  std::vector<uint8_t> scratch;  // a document row for pieces whose pixels are not kept
  plughost::PieceLog pieces;     // every piece, when the pixels are kept, for the agreement check

  // Makes one call into the plug-in and logs selector and result side by side, so the two vectors
  // stay the same length. Host blocks may move here, so an address taken from a handle before a
  // Call must not be used after it.
  bool Call(int16_t selector) {
    int16_t result = 0;
    plughost::MoveHostBlocks();  // as a real host may between any two calls
    RunEntryPoint(selector, record, slot, &result);
    out->selectors.push_back(selector);
    out->results.push_back(result);
    // Only the first nonzero result is kept, so the result of read finish cannot hide the failure
    // that led to it.
    if (result != 0 && out->firstFailure == 0) out->firstFailure = result;
    return result == 0;
  }

  // Keeps the first fault only, since later ones may merely follow from it.
  void Fault(const std::string& what) {
    if (out->protocolFault.empty()) out->protocolFault = what;
  }

  // Where a document row goes. When pixels are not kept, every row lands on the one scratch row
  // and overwrites the last, so the piece is still read in full without the memory for the image.
  uint8_t* DocumentRow(int32_t row) {
    if (!out->pixelsKept) return scratch.data();
    return out->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(out->layout.rowStride);
  }

  void Paint(const plughost::Piece& piece) {
    for (int32_t r = piece.top; r < piece.bottom; ++r) plughost::CopyPieceRow(out->layout, piece, r, DocumentRow(r));
  }

  // One piece: checked before it is read, then placed. False ends the read.
  bool Take() {
    const plughost::ImageLayout& l = out->layout;
    const plughost::Piece piece = plughost::PieceFromRecord(*record);
    const std::string why = plughost::CheckPiece(l, piece);
    // This check has to pass before anything below reads through the piece's pixel address.
    if (!why.empty()) {
      Fault("continue " + std::to_string(out->continueCalls) + ": " + why);
      return false;
    }
    // Once the whole image has come, only a null pixelData may follow, and Continue handles that
    // before it gets here.
    if (out->wholeImage) {
      Fault("a piece after the whole image");
      return false;
    }
    if (out->pixelsKept) plughost::LogPiece(&pieces, l, piece, out->continueCalls);
    // Both tests hold for a 1x1 image, so the interlaced path asks for the whole image first;
    // otherwise such an image would count as a pixel piece and never as delivered.
    const bool whole = piece.top == 0 && piece.left == 0 && piece.bottom == l.height && piece.right == l.width;
    const bool onePixel = piece.bottom == piece.top + 1 && piece.right == piece.left + 1;
    if (!out->interlaced) {
      // Without interlacing each piece must be exactly one row and the next one due. rowsInOrder
      // is both the count of rows taken and the index of the row expected.
      if (!plughost::IsNextRows(l, piece, out->rowsInOrder) || piece.bottom != piece.top + 1) {
        Fault("continue " + std::to_string(out->continueCalls) + ": not row " + std::to_string(out->rowsInOrder));
        return false;
      }
      Paint(piece);
      ++out->rowsInOrder;
      return true;
    }
    if (whole) {
      out->wholeImage = true;
      Paint(piece);
      return true;
    }
    if (!onePixel) {
      Fault("continue " + std::to_string(out->continueCalls) + ": an interlaced piece that is neither one pixel nor the image");
      return false;
    }
    ++out->pixelPieces;
    plughost::CopyPieceRow(l, piece, piece.top, scratch.data());  // read, not kept: the image comes whole
    return true;
  }

  void Continue(const OpenChoices& choices) {
    // A bound against a plug-in that never ends the read. An interlaced image of height 8 has at
    // most 15 pass rows and one ending call, well within the limit of 32.
    out->continueLimit = 2 * out->layout.height + 16;
    for (;;) {
      // A giveUpAfter of 0 means no early stop. Either way the loop just ends, and RunOpen still
      // sends read finish.
      if ((choices.giveUpAfter > 0 && out->continueCalls >= choices.giveUpAfter) ||
          out->continueCalls > out->continueLimit) {
        out->gaveUp = true;
        return;
      }
      ++out->continueCalls;
      if (!Call(SelReadContinue)) return;
      // A successful call that leaves pixelData null is the plug-in's sign that the image is
      // complete.
      if (record->pixelData == nullptr) {
        out->endedByPlugin = true;
        // Each piece must have held, at every pixel it named, what the finished image holds.
        const std::string disagreement = plughost::CheckPieceLog(pieces);
        if (!disagreement.empty()) Fault(disagreement);
        return;
      }
      if (!Take()) return;
    }
  }

  // Takes the layout that read start left in the record and sizes the buffers from it. It must run
  // before Continue, which needs the layout, the interlace flag and the scratch row; any fault
  // here keeps Continue from running.
  void Describe(const OpenChoices& choices) {
    out->layout = plughost::LayoutFromRecord(*record);
    const std::string why = plughost::CheckLayout(out->layout);
    if (!why.empty()) {
      Fault("read start described " + why);
      return;
    }
    const void* info = plughost::HandleBlock(record->fileInfoHandle);
    // The size is checked before the interlace byte is read, as a shorter block would not hold all
    // 32 bytes of PngFileInfo.
    if (info == nullptr || plughost::HandleSize(record->fileInfoHandle) < static_cast<int32_t>(sizeof(PngFileInfo))) {
      Fault("read start left no file-info block");
      return;
    }
    out->interlaced = static_cast<const PngFileInfo*>(info)->interlace != 0;
    // The product is taken in 64 bits and held against the caller's limit before it is narrowed to
    // size_t, which has 32 bits in this build.
    const int64_t bytes = static_cast<int64_t>(out->layout.rowStride) * out->layout.height;
    out->pixelsKept = bytes <= choices.keepPixelsUpTo;
    if (out->pixelsKept) out->pixels.assign(static_cast<size_t>(bytes), 0);
    scratch.assign(static_cast<size_t>(out->layout.rowStride), 0);
  }
};

}  // namespace

OpenRecord RunOpen(int fd, const OpenChoices& choices, intptr_t* slot) {
  OpenRecord out;
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  record->ReportProgress = QuietProgress;
  record->hostBufferSuite = hosttap::TappedBufferSuite(record->hostBufferSuite, choices.largestBuffer);
  // Marks where the error count stood, so that only errors from this open are reported.
  const int errorsBefore = plughost::HostErrorCount();
  hosttap::Reset();
  plughost::ResetPeaks();
  const plughost::Accounting before = plughost::GetAccounting();
  plughost::SetFaultPlan(choices.plan);

  Run run{record, slot, &out, {}, {}};
  // A failed prepare skips all the rest, but a failed start is still followed by finish.
  if (run.Call(SelReadPrepare)) {
    out.started = run.Call(SelReadStart);
    if (out.started) {
      run.Describe(choices);
      if (out.protocolFault.empty()) run.Continue(choices);
    }
    // As the host does: read finish follows a read start, whatever happened after it.
    run.Call(SelReadFinish);
    out.pixelDataClearedByFinish = record->pixelData == nullptr;
  }
  // Taken before the file-info block and the record are released below, so it shows what the
  // plug-in left behind. The peaks are then measured from what was held beforehand, such as
  // globals kept from an earlier open on the same slot.
  out.afterFinish = plughost::GetAccounting();
  out.bufferPeak = out.afterFinish.bufferBytesPeak - before.bufferBytesHeld;
  out.pointerPeak = out.afterFinish.pointerBytesPeak - before.pointerBytesHeld;
  out.faultHit = FaultHit(choices.plan);
  // The empty plan keeps planned faults away from the clean-up below and from whatever the caller
  // runs next.
  plughost::SetFaultPlan(plughost::FaultPlan{});
  out.fileCalls = hosttap::FileCalls();
  out.bytesRead = hosttap::BytesRead();
  // Stored as three tables in a row: entry i has its red at i, green at 256 + i and blue at 512 +
  // i.
  out.palette.resize(768);
  std::memcpy(out.palette.data(), record->redTable, 256);
  std::memcpy(out.palette.data() + 256, record->greenTable, 256);
  std::memcpy(out.palette.data() + 512, record->blueTable, 256);

  if (record->fileInfoHandle != nullptr) {
    if (plughost::HandleSize(record->fileInfoHandle) < 0) {
      run.Fault("fileInfoHandle holds a handle the host never gave");
    } else if (choices.keepFileInfo) {
      // The handle passes to the caller, who must dispose of it or hand it on to a save.
      out.fileInfo = record->fileInfoHandle;
    } else {
      plughost::DisposeHostHandle(record->fileInfoHandle);
    }
  }
  // Read after the block is disposed of, so an error raised by that is counted too.
  out.hostErrors = plughost::HostErrorsSince(errorsBefore);
  plughost::DisposeRecord(record);
  return out;
}

// The slot outlives RunOpen so that several opens can share globals. Zeroing it makes a second
// release do nothing.
void ReleaseGlobals(intptr_t* slot) {
  if (*slot != 0) plughost::DisposeHostHandle(reinterpret_cast<Handle>(*slot));
  *slot = 0;
}

// Looks at results and the plug-in's own ending only; protocolFault, hostErrors and missing rows
// have to be checked separately.
bool Succeeded(const OpenRecord& r) { return r.started && r.firstFailure == 0 && r.endedByPlugin; }

// Counts the rows of all seven Adam7 passes, leaving out passes that hold no pixel. An 8x8 image
// gives 1 + 1 + 1 + 2 + 2 + 4 + 4 = 15, a 1x1 image just 1.
int32_t PassRows(int32_t width, int32_t height) {
  const int32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};  // column, row
  const int32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  int32_t rows = 0;
  for (int p = 0; p < 7; ++p)
    if (width > start[p][0] && height > start[p][1]) rows += (height - start[p][1] + step[p][1] - 1) / step[p][1];
  return rows;
}

bool DeliveredEveryRow(const OpenRecord& r) {
  // Adam7: one pixel for each pass row but the last, which brings the whole image instead.
  if (r.interlaced) return r.wholeImage && r.pixelPieces == PassRows(r.layout.width, r.layout.height) - 1;
  // rowsInOrder grows only when the expected row arrives, so reaching the height means each row
  // came once and in order.
  return r.rowsInOrder == r.layout.height;
}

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
    // Leaves out a successful continue that stands between two other continues, so a long read
    // shows only its first and last continue and any that failed.
    if (i > 0 && r.selectors[i] == SelReadContinue && r.selectors[i - 1] == SelReadContinue && i + 1 < r.results.size() &&
        r.selectors[i + 1] == SelReadContinue && r.results[i] == 0)
      continue;
    text += " " + std::to_string(r.selectors[i]) + ":" + std::to_string(r.results[i]);
  }
  text += "; " + std::to_string(r.layout.width) + "x" + std::to_string(r.layout.height) + " mode " +
          std::to_string(r.layout.mode) + (r.interlaced ? " interlaced" : "") + "; continue calls " +
          std::to_string(r.continueCalls) + "; rows " + std::to_string(r.rowsInOrder) +
          (r.wholeImage ? "; whole image" : "");
  if (!r.protocolFault.empty()) text += "; fault: " + r.protocolFault;
  return text;
}

}  // namespace fuzzing
