// The open sequence, per document.
//
// A non-interlaced file arrives as whole rows from the top: each goes straight to the sinks and the
// host never holds the image. The first piece that is not the next run of whole rows (an Adam7 file
// delivers single pixels, then the whole image) ends that. When every sink can take pieces at their
// places (outputs staged in regular files), each piece goes straight to its place in them from then
// on, and the host keeps only the record of which samples have come: the picture is held once, in
// the plug-in's own buffer. Otherwise (a stream among the outputs, which must get its rows in
// order) the read moves onto a whole-image canvas, and the sinks get its rows once the plug-in is
// done.
#include "HostOpen.h"

#include <cstring>
#include <memory>

#include "HostAccounting.h"
#include "HostCanvas.h"
#include "HostDriver.h"
#include "HostOperation.h"
#include "HostHandles.h"
#include "HostProgress.h"
#include "HostSystemFiles.h"

namespace plughost {

namespace {

struct OpenRun : OpenObserver {
  const std::vector<RowSink*>& sinks;
  OpenOutcome* outcome;
  PieceLog* pieces;
  ImageLayout layout;
  std::vector<uint8_t> row;  // one document row, for streaming
  int32_t nextRow = 0;       // rows already sent to the sinks
  std::unique_ptr<Canvas> canvas;  // pixels and painting record, or the record alone when placing
  bool placing = false;            // every piece goes straight to its place in the sinks
  bool sinksBegun = false;

  OpenRun(const std::vector<RowSink*>& s, OpenOutcome* o, PieceLog* p) : sinks(s), outcome(o), pieces(p) {}

  bool Failed() const { return outcome->result != 0 || !outcome->hostErrors.empty(); }

  void HostError(const std::string& message) { outcome->hostErrors.push_back(message); }

  bool EachSink(bool (*step)(RowSink*, const uint8_t*), const uint8_t* rowBytes) {
    for (RowSink* sink : sinks) {
      if (!step(sink, rowBytes)) {
        HostError(sink->Error());
        return false;
      }
    }
    return true;
  }

  bool SendRow(const uint8_t* rowBytes) {
    return EachSink([](RowSink* s, const uint8_t* r) { return s->Row(r); }, rowBytes);
  }

  bool StreamPiece(const Piece& piece) {
    for (int32_t r = piece.top; r < piece.bottom; ++r) {
      CopyPieceRow(layout, piece, r, row.data());
      if (!SendRow(row.data())) return false;
      ++nextRow;
    }
    return true;
  }

  bool EverySinkPlaceable() const {
    for (RowSink* sink : sinks)
      if (!sink->Placeable()) return false;
    return true;
  }

  bool MoveToCanvas() {
    canvas = std::make_unique<Canvas>();
    std::string why;
    placing = EverySinkPlaceable();
    if (placing) {
      if (!MakePaintRecord(layout, canvas.get(), &why)) {
        HostError("cannot follow the " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                  " picture's pieces: " + why);
        return false;
      }
      outcome->placedPieces = true;
      // The rows already sent stay in the files; the pieces that come again overwrite them.
      return EachSink([](RowSink* s, const uint8_t*) { return s->BeginPlacing(); }, nullptr);
    }
    if (!MakeCanvas(layout, canvas.get(), &why)) {
      HostError("cannot hold the " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                " picture until its rows can go out in order: " + why);
      return false;
    }
    outcome->usedCanvas = true;
    // The rows already streamed are taken again from the canvas at the end.
    if (nextRow > 0 && !EachSink([](RowSink* s, const uint8_t*) { return s->Restart(); }, nullptr)) return false;
    return true;
  }

  bool Started(const ImageLayout& described, FormatParams* record) override {
    layout = described;
    row.assign(static_cast<size_t>(layout.rowStride), 0);
    return BeginSinks(*record);
  }

  // One delivered piece (the driver checked it): streamed or painted. False ends the read.
  bool TakePiece(const Piece& piece, int32_t call, FormatParams*) override {
    if (pieces != nullptr) LogPiece(pieces, layout, piece, call);
    if (canvas == nullptr && IsNextRows(layout, piece, nextRow)) return StreamPiece(piece);
    if (canvas == nullptr && !MoveToCanvas()) return false;
    if (!PaintPiece(canvas.get(), piece)) {
      HostError("not enough memory for the record of which samples have come");
      return false;
    }
    if (!placing) return true;
    for (RowSink* sink : sinks) {
      if (!sink->Place(piece)) {
        HostError(sink->Error());
        return false;
      }
    }
    return true;
  }

  bool BeginSinks(const FormatParams& record) {
    for (RowSink* sink : sinks) {
      if (!sink->Begin(layout, record)) {
        HostError(sink->Error());
        return false;
      }
    }
    sinksBegun = true;
    return true;
  }

  // After read finish: the image must be whole before any output is complete.
  void CompleteImage() {
    if (canvas == nullptr) {
      if (nextRow < layout.height)
        HostError("the plug-in delivered " + std::to_string(nextRow) + " of " + std::to_string(layout.height) +
                  " rows");
      return;
    }
    if (!CanvasComplete(*canvas)) {
      const int32_t missing = FirstUnpaintedRow(*canvas);
      HostError("the plug-in left part of the image undelivered, from row " + std::to_string(missing) +
                (nextRow > missing ? " (rows it had delivered in order before going back were not sent again)" : ""));
      return;
    }
    // Placed pieces are in the files already.
    if (placing) return;
    for (int32_t r = 0; r < layout.height; ++r)
      if (!SendRow(CanvasRow(*canvas, r))) return;
  }

  // Outputs survive only a complete, clean open; a sink that never began has nothing to remove,
  // but is told all the same.
  void EndSinks() {
    if (sinksBegun && !Failed()) {
      for (RowSink* sink : sinks)
        if (!sink->End()) HostError(sink->Error());
    }
    if (!sinksBegun || Failed() || !outcome->leaks.empty())
      for (RowSink* sink : sinks) sink->Abandon();
  }
};

void KeepDescription(const FormatParams& record, Document* document) {
  document->horizontalResolution = record.horizontalResolution;
  document->verticalResolution = record.verticalResolution;
  std::memcpy(document->redTable, record.redTable, sizeof document->redTable);
  std::memcpy(document->greenTable, record.greenTable, sizeof document->greenTable);
  std::memcpy(document->blueTable, record.blueTable, sizeof document->blueTable);
}

}  // namespace

bool OpenSucceeded(const OpenOutcome& outcome) {
  return outcome.result == 0 && outcome.hostErrors.empty() && outcome.leaks.empty();
}

OpenOutcome OpenDocument(PluginModule* module, const std::string& path, Document* document,
                         const std::vector<RowSink*>& sinks) {
  return OpenDocument(module, path, document, sinks, nullptr);
}

OpenOutcome OpenDocument(PluginModule* module, const std::string& path, Document* document,
                         const std::vector<RowSink*>& sinks, PieceLog* pieces) {
  OpenOutcome outcome;
  document->path = path;
  std::string error;
  const int32_t file = OpenFileForReading(path, &error);
  if (file == kNoFile) {
    outcome.hostErrors.push_back(error);
    return outcome;
  }
  FormatParams* record = NewRecord();
  if (record == nullptr) {
    CloseFile(file, &error);
    outcome.hostErrors.push_back("no memory for the parameter record");
    return outcome;
  }
  record->fileHandle = file;
  record->fileInfoHandle = document->fileInfo;

  const OperationMark mark = MarkOperation();

  OpenRun run(sinks, &outcome, pieces);
  const OpenDrive drive = DriveOpen(EntryOf(module), record, &run);
  outcome.result = drive.failure.result;
  outcome.failedSelector = drive.failure.selector;
  outcome.continueCalls = drive.run.continueCalls;
  outcome.described = drive.layout;
  if (!drive.failure.protocolFault.empty()) run.HostError(drive.failure.protocolFault);
  EndProgress();

  if (!run.Failed()) run.CompleteImage();
  // Every piece must have held what the finished image holds at the pixels it named.
  if (!run.Failed() && pieces != nullptr) {
    const std::string disagreement = CheckPieceLog(*pieces);
    if (!disagreement.empty()) run.HostError(disagreement);
  }
  EndOperation(mark, &outcome);

  // A file-info block the host never gave fails the open before the outputs are ended.
  KeepFileInfo(record, document, &outcome.hostErrors);
  run.EndSinks();
  KeepDescription(*record, document);
  if (OpenSucceeded(outcome)) document->layout = run.layout;
  CloseFile(file, &error);
  DisposeRecord(record);
  return outcome;
}

}  // namespace plughost
