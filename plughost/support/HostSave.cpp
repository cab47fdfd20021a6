// The save sequence, per document.
//
// Each family runs prepare, start, continue for as long as the plug-in holds out a buffer, and
// finish once start has been called, whatever happened after it. Before every continue call the
// host fills the buffer with the rectangle of document rows the record names, as often as the
// plug-in asks (an Adam7 save goes over the image seven times); the rows always come from the
// document, never from the input file again.
#include "HostSave.h"

#include <cerrno>
#include <cstring>

#include "HostAccounting.h"
#include "HostErrors.h"
#include "HostHandles.h"
#include "HostProgress.h"
#include "HostReplacement.h"
#include "HostRowPlacement.h"
#include "HostSystemFiles.h"
#include "HostWriteLimit.h"

namespace plughost {

namespace {

const char* FamilyName(int16_t prepare) {
  switch (prepare) {
    case SelOptionsPrepare: return "options";
    case SelEstimatePrepare: return "estimate";
    default: return "write";
  }
}

struct SaveRun {
  PluginModule* module;
  FormatParams* record;
  Document* document;
  SaveOutcome* outcome;
  std::vector<bool> rowAsked;

  bool Failed() const { return outcome->result != 0 || !outcome->hostErrors.empty(); }

  bool Call(int16_t selector) {
    return CallKeepingFirstFailure(module, selector, record, &outcome->result, &outcome->failedSelector);
  }

  void HostError(const std::string& message) { outcome->hostErrors.push_back(message); }

  const uint8_t* DocumentRow(int32_t row) const {
    return document->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(document->layout.rowStride);
  }

  // Fills the plug-in's buffer with what the record asks for; false ends the family.
  bool PlaceRequest(const char* family, int32_t call) {
    const ImageLayout& layout = document->layout;
    const Piece piece = PieceFromRecord(*record);
    // After the last row the plug-in's closing call names the row below the image: there is
    // nothing to place for it.
    if (piece.top == layout.height) return true;
    const std::string fault = CheckPiece(layout, piece);
    if (!fault.empty()) {
      HostError(std::string(family) + " continue " + std::to_string(call) + ": " + fault);
      return false;
    }
    uint8_t* target = static_cast<uint8_t*>(record->pixelData);
    for (int32_t r = piece.top; r < piece.bottom; ++r) {
      PlacePieceRow(layout, piece, r, DocumentRow(r), target);
      rowAsked[static_cast<size_t>(r)] = true;
    }
    outcome->rowsAsked.push_back(piece.top);
    return true;
  }

  // A plug-in that never ends is stopped: no save asks for a row more than twice per pass it
  // makes, and there are a few calls more than rows.
  void Transfer(int16_t continueSelector, const char* family, int32_t* calls) {
    const int64_t limit = static_cast<int64_t>(document->layout.height) * 2 * 2 + 16;
    while (record->pixelData != nullptr) {
      if (*calls >= limit) {
        HostError("the plug-in did not finish after " + std::to_string(limit) + " " + family + "-continue calls");
        return;
      }
      if (!PlaceRequest(family, *calls + 1)) return;
      ++*calls;
      if (!Call(continueSelector)) return;
    }
  }

  // One family: prepare, start, continue while asked, finish.
  bool Family(int16_t prepare, int32_t* calls) {
    const char* family = FamilyName(prepare);
    record->pixelData = nullptr;
    if (!Call(prepare)) return false;
    const bool started = Call(static_cast<int16_t>(prepare + 1));
    if (prepare == SelEstimatePrepare && started) {
      outcome->estimated = true;
      outcome->estimateMinimum = record->estimateMinimum;
      outcome->estimateMaximum = record->estimateMaximum;
    }
    if (started) Transfer(static_cast<int16_t>(prepare + 2), family, calls);
    Call(static_cast<int16_t>(prepare + 3));
    return !Failed();
  }

  // A save that succeeded must have taken every row of the image.
  void CheckEveryRowTaken() {
    for (size_t r = 0; r < rowAsked.size(); ++r) {
      if (!rowAsked[r]) {
        HostError("the plug-in completed the save without asking for row " + std::to_string(r));
        return;
      }
    }
  }
};

void Describe(FormatParams* record, const Document& document, const SaveSettings& settings) {
  const ImageLayout& l = document.layout;
  record->colourMode = l.mode;
  record->rowCount = static_cast<int16_t>(l.height);
  record->columnCount = static_cast<int16_t>(l.width);
  record->planeCount = static_cast<int16_t>(l.planes);
  record->sampleDepth = l.sampleDepth;
  record->horizontalResolution = document.horizontalResolution;
  record->verticalResolution = document.verticalResolution;
  std::memcpy(record->redTable, document.redTable, sizeof record->redTable);
  std::memcpy(record->greenTable, document.greenTable, sizeof record->greenTable);
  std::memcpy(record->blueTable, document.blueTable, sizeof record->blueTable);
  record->fileInfoHandle = document.fileInfo;
  record->scriptingParameters = settings.scriptingParameters;
  ApplyMonitorSettings(settings.monitor, record);
  // No file is open before the write family.
  record->fileHandle = -1;
}

// The document takes the file-info block the plug-in left (options start makes one for a document
// that had none); a block the host never gave cannot be kept.
void KeepFileInfo(FormatParams* record, Document* document, SaveOutcome* outcome) {
  Handle handle = record->fileInfoHandle;
  record->fileInfoHandle = nullptr;
  if (handle == nullptr || handle == document->fileInfo) return;
  if (HandleSize(handle) < 0) {
    outcome->hostErrors.push_back("fileInfoHandle holds a handle the host did not give");
    return;
  }
  if (document->fileInfo != nullptr) DisposeHostHandle(document->fileInfo);
  document->fileInfo = handle;
}

}  // namespace

bool SaveSucceeded(const SaveOutcome& outcome) {
  return outcome.result == 0 && outcome.hostErrors.empty() && outcome.leaks.empty();
}

std::string CheckDocumentForSave(const Document& document) {
  const ImageLayout& l = document.layout;
  if (l.mode < ModeBitmap || l.mode > ModeRGB) return "the document has unknown image mode " + std::to_string(l.mode);
  // The record carries sizes and the plane count in 16 bits.
  if (l.width < 1 || l.height < 1 || l.width > 32767 || l.height > 32767)
    return "the document is " + std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels";
  if (l.planes < 1 || l.planes > 32767 || (l.mode == ModeBitmap && l.planes != 1))
    return "the document has " + std::to_string(l.planes) + " planes";
  if (l.rowStride < MinimumRowBytes(l)) return "the document's rows are shorter than its width";
  if (document.pixels.size() < static_cast<size_t>(l.rowStride) * static_cast<size_t>(l.height))
    return "the host holds only " + std::to_string(document.pixels.size()) + " bytes of the document's pixels";
  return "";
}

SaveOutcome SaveDocument(PluginModule* module, Document* document, const std::string& path,
                         const SaveSettings& settings) {
  SaveOutcome outcome;
  const std::string unfit = CheckDocumentForSave(*document);
  if (!unfit.empty()) {
    outcome.hostErrors.push_back(unfit);
    return outcome;
  }
  FormatParams* record = NewRecord();
  if (record == nullptr) {
    outcome.hostErrors.push_back("no memory for the parameter record");
    return outcome;
  }
  Describe(record, *document, settings);

  const BlockMark mark = MarkBlocks();
  const int errorsBefore = HostErrorCount();
  ResetPeaks();
  const Accounting before = GetAccounting();

  SaveRun run{module, record, document, &outcome, std::vector<bool>(static_cast<size_t>(document->layout.height))};
  int32_t optionsCalls = 0, estimateCalls = 0;
  int32_t file = kNoFile;
  Replacement replacement;
  if (run.Family(SelOptionsPrepare, &optionsCalls) && run.Family(SelEstimatePrepare, &estimateCalls)) {
    std::string why;
    // The plug-in writes into a temporary file of the host's; the target is left alone until the
    // whole save has succeeded. The file functions take the file back from 16 bits: one that does
    // not fit is refused here.
    if (!BeginReplacement(path, &replacement, &why)) {
      run.HostError(why);
    } else if (!BeginWriteLimit(settings.failWriteAfter, &why)) {
      run.HostError(why);
    } else {
      file = replacement.file;
      record->fileHandle = file;
      errno = 0;
      const bool written = run.Family(SelWritePrepare, &outcome.continueCalls);
      // The system's reason for a write the plug-in saw fail, for the messages.
      outcome.writeErrno = written ? 0 : errno;
      EndWriteLimit();
      if (written) run.CheckEveryRowTaken();
    }
  }
  EndProgress();

  for (const HeldBlock& block : HeldSince(mark)) outcome.leaks.push_back(DescribeBlock(block));
  const Accounting afterFinish = GetAccounting();
  ReclaimSince(mark);
  for (const std::string& e : HostErrorsSince(errorsBefore)) outcome.hostErrors.push_back(e);
  outcome.bufferPeak = afterFinish.bufferBytesPeak - before.bufferBytesHeld;
  outcome.pointerPeak = afterFinish.pointerBytesPeak - before.pointerBytesHeld;
  KeepFileInfo(record, document, &outcome);

  if (file != kNoFile) {
    const int64_t size = OpenFileSize(file);
    std::string why;
    if (!SaveSucceeded(outcome) || size < 0) {
      // Only the host's temporary file goes; whatever the target was stays as it was.
      AbandonReplacement(&replacement);
    } else if (!CommitReplacement(&replacement, &why)) {
      outcome.hostErrors.push_back(why);
      outcome.writeErrno = replacement.savedErrno;
      AbandonReplacement(&replacement);
    } else {
      outcome.fileKept = true;
      outcome.bytes = size;
    }
  }
  DisposeRecord(record);
  return outcome;
}

}  // namespace plughost
