// The save sequence, per document.
//
// Each family runs prepare, start, continue for as long as the plug-in holds out a buffer, and
// finish once start has been called, whatever happened after it. Before every continue call the
// host fills the buffer with the rectangle of document rows the record names, as often as the
// plug-in asks (an Adam7 save goes over the image seven times). The rows come from the pixels the
// document holds, or from its row source, which reads them from the input as they are asked for;
// a source read once, in order, is told to hold the whole picture before a save that goes over
// the image more than once.
#include "HostSave.h"

#include <cerrno>
#include <cstring>

#include "HostAccounting.h"
#include "HostDriver.h"
#include "HostHandles.h"
#include "HostOperation.h"
#include "HostPieces.h"
#include "HostProgress.h"
#include "HostReplacement.h"
#include "HostSystemFiles.h"
#include "HostWriteLimit.h"
#include "PngFormat.h"

namespace plughost {

namespace {

// The plug-in's file-info block says how the write asks for rows: an interlaced save goes over the
// image seven times. Without a block the host cannot tell, and takes the careful answer.
bool RowsMayComeOutOfOrder(const FormatParams& record) {
  const Handle handle = record.fileInfoHandle;
  if (handle == nullptr || HandleSize(handle) < static_cast<int32_t>(sizeof(PngFileInfo))) return true;
  return static_cast<const PngFileInfo*>(*handle)->interlace != 0;
}

struct SaveRun : SaveObserver {
  Document* document;
  SaveOutcome* outcome;
  const std::string* path;
  int64_t failWriteAfter = -1;
  std::vector<bool> rowAsked;
  // The host's temporary file for the write family, once it was made (begun).
  Replacement replacement;
  bool begun = false;
  std::string setupFault;  // why the write family could not begin, or empty
  bool written = false;    // the write family succeeded

  // The plug-in writes into a temporary file of the host's; the target is left alone until the
  // whole save has succeeded. The file functions take the file back from 16 bits: one that does
  // not fit is refused here. A temporary file made before the write limit failed is still the
  // host's to remove.
  bool BeforeFamily(int16_t prepare, FormatParams* record) override {
    if (prepare != SelWritePrepare) return true;
    if (!BeginReplacement(*path, &replacement, &setupFault)) return false;
    begun = true;
    if (!BeginWriteLimit(failWriteAfter, &setupFault)) return false;
    record->fileHandle = replacement.file;
    errno = 0;
    return true;
  }

  void AfterFamily(int16_t prepare, bool succeeded, FormatParams*) override {
    if (prepare != SelWritePrepare) return;
    written = succeeded;
    // The system's reason for a write the plug-in saw fail, for the messages.
    // A row the input could not give is no write's failure.
    outcome->writeErrno = succeeded || !outcome->inputError.empty() ? 0 : errno;
    EndWriteLimit();
  }

  const uint8_t* DocumentRow(int32_t row) {
    RowSource* source = document->rows.get();
    if (source == nullptr)
      return document->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(document->layout.rowStride);
    const uint8_t* bytes = source->Row(row);
    if (bytes == nullptr) InputFailed(source);
    return bytes;
  }

  void InputFailed(const RowSource* source) {
    if (!outcome->inputError.empty()) return;
    outcome->inputError = source->Error();
    outcome->inputInterrupted = source->Interrupted();
  }

  void Started(int16_t prepare, FormatParams* record) override {
    if (prepare == SelWritePrepare) {
      RowSource* source = document->rows.get();
      if (source != nullptr && !source->AnyOrder() && RowsMayComeOutOfOrder(*record) && !source->HoldWhole())
        InputFailed(source);
    }
    if (prepare != SelEstimatePrepare) return;
    outcome->estimated = true;
    outcome->estimateMinimum = record->estimateMinimum;
    outcome->estimateMaximum = record->estimateMaximum;
  }

  // Fills the plug-in's buffer with what the record asks for (the driver checked the request).
  bool Fill(int16_t, int32_t, FormatParams* record) override {
    const ImageLayout& layout = document->layout;
    const Piece piece = PieceFromRecord(*record);
    if (piece.top == layout.height) return true;
    if (!outcome->inputError.empty()) return false;
    uint8_t* target = static_cast<uint8_t*>(record->pixelData);
    for (int32_t r = piece.top; r < piece.bottom; ++r) {
      const uint8_t* row = DocumentRow(r);
      if (row == nullptr) return false;
      PlacePieceRow(layout, piece, r, row, target);
      rowAsked[static_cast<size_t>(r)] = true;
    }
    outcome->rowsAsked.push_back(piece.top);
    return true;
  }

  // A save that succeeded must have taken every row of the image.
  void CheckEveryRowTaken() {
    for (size_t r = 0; r < rowAsked.size(); ++r) {
      if (!rowAsked[r]) {
        outcome->hostErrors.push_back("the plug-in completed the save without asking for row " + std::to_string(r));
        return;
      }
    }
  }
};

void Describe(FormatParams* record, const Document& document, const SaveSettings& settings) {
  DescribeForSave(record, document.layout);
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

}  // namespace

bool SaveSucceeded(const SaveOutcome& outcome) {
  return outcome.result == 0 && outcome.hostErrors.empty() && outcome.leaks.empty() && outcome.inputError.empty();
}

std::string CheckDocumentForSave(const Document& document) {
  const ImageLayout& l = document.layout;
  if (l.mode < ModeBitmap || l.mode > ModeRGB) return "the document has unknown image mode " + std::to_string(l.mode);
  // The record carries sizes and the plane count in 16 bits.
  if (l.width < 1 || l.height < 1 || l.width > static_cast<int32_t>(kMaxDimension) ||
      l.height > static_cast<int32_t>(kMaxDimension))
    return "the document is " + std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels";
  if (l.planes < 1 || l.planes > 32767 || (l.mode == ModeBitmap && l.planes != 1))
    return "the document has " + std::to_string(l.planes) + " planes";
  if (l.rowStride < MinimumRowBytes(l)) return "the document's rows are shorter than its width";
  if (document.rows == nullptr &&
      document.pixels.size() < static_cast<size_t>(l.rowStride) * static_cast<size_t>(l.height))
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

  const OperationMark mark = MarkOperation();

  SaveRun run;
  run.document = document;
  run.outcome = &outcome;
  run.path = &path;
  run.failWriteAfter = settings.failWriteAfter;
  run.rowAsked.assign(static_cast<size_t>(document->layout.height), false);
  const SaveDrive drive = DriveSave(EntryOf(module), record, &run, /*withOptions=*/true);
  FirstFailure failure = drive.failure;
  // A temporary file or a write limit the host could not set up ends the save before the write
  // family, as the first thing that went wrong.
  if (!run.setupFault.empty()) failure.Fault(run.setupFault);
  outcome.result = failure.result;
  outcome.failedSelector = failure.selector;
  outcome.continueCalls = drive.write.continueCalls;
  if (!failure.protocolFault.empty()) outcome.hostErrors.push_back(failure.protocolFault);
  if (run.written) run.CheckEveryRowTaken();
  EndProgress();

  EndOperation(mark, &outcome);
  KeepFileInfo(record, document, &outcome.hostErrors);

  if (run.begun) {
    Replacement& replacement = run.replacement;
    const int64_t size = OpenFileSize(replacement.file);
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
    outcome.folderMoved = replacement.folderMoved;
  }
  DisposeRecord(record);
  return outcome;
}

}  // namespace plughost
