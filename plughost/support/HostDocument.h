// The document: what the host keeps of an opened image between operations, where an open's rows go
// as they are completed (row sinks, the document's own image among them) and where a save's rows come
// from when the host does not hold them (a row source).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostPieces.h"

namespace plughost {

// A row sink: where the document's rows go as they are completed, in order from the top.
struct RowSink {
  virtual ~RowSink() = default;
  // Called once read start has described the image; the record stays valid until End or Abandon.
  virtual bool Begin(const ImageLayout& layout, const FormatParams& record) = 0;
  // The next row of the document, rowStride bytes in the document's layout.
  virtual bool Row(const uint8_t* row) = 0;
  // Forgets the rows so far: they will all come again from row 0.
  virtual bool Restart() = 0;
  // Every row is in; completes the output, which does not take the place of anything yet.
  virtual bool End() = 0;
  // The whole operation succeeded: the completed output takes its place. A sink that keeps nothing
  // outside the host has nothing to do.
  virtual bool Commit() { return true; }
  // The operation failed: leaves nothing behind, and never removes what was there before. Also
  // for a sink that never began: a FIFO target's waiting reader then gets its end of file.
  virtual void Abandon() = 0;
  // True when the output goes straight to its target as it is written (standard output, a pipe, a
  // FIFO, a device): its Commit replaces nothing, and an Abandon cannot take back what went out.
  virtual bool Direct() const { return false; }
  // After Abandon: the words for what of a direct output had already gone out, or "".
  virtual std::string Incomplete() const { return ""; }
  // What went wrong in the last call that answered false.
  virtual std::string Error() const = 0;

  // Pieces that come out of row order (an interlaced file) go to a sink that can take each at its
  // place, when every sink can: then the host holds no whole-image canvas. Placeable: an output
  // staged in a regular file, which writes each piece into it by position (and a sink that keeps
  // nothing). After BeginPlacing (which reserves the room for every row), Place is called for
  // every piece from then on, and Row, Restart and the rows at the end are not; End and the rest
  // follow as usual. The rows already sent stay where they are; a piece may overwrite them.
  virtual bool Placeable() const { return false; }
  virtual bool BeginPlacing() { return false; }
  // One piece that passed CheckPiece, written where its samples go.
  virtual bool Place(const Piece&) { return false; }
};


// Rows served on demand from where the picture lies (its input file), for a document whose pixels
// the host does not hold.
struct RowSource {
  virtual ~RowSource() = default;
  // Row `row` in the document's layout, valid until the next call; null, with Error(), when it
  // cannot be had.
  virtual const uint8_t* Row(int32_t row) = 0;
  // True when any row can be asked for at any time, again and again; false for an input read
  // once, in order.
  virtual bool AnyOrder() const = 0;
  // Reads the whole picture into memory, for a save that asks for rows out of order; false, with
  // Error(). Only before the first row.
  virtual bool HoldWhole() = 0;
  virtual std::string Error() const = 0;
  // True when the input stopped because a signal asked plughost to stop.
  virtual bool Interrupted() const = 0;
};

struct Document {
  std::string path;
  ImageLayout layout;
  int32_t horizontalResolution = 0, verticalResolution = 0;  // 16.16 fixed
  uint8_t redTable[256] = {}, greenTable[256] = {}, blueTable[256] = {};
  // The plug-in's PngFileInfo block, given back to it in fileInfoHandle with every operation.
  Handle fileInfo = nullptr;
  // The image itself, height rows of layout.rowStride bytes, when the host keeps it (for a save).
  std::vector<uint8_t> pixels;
  // Where the rows come from instead, when the host reads them from the input as a save asks.
  std::shared_ptr<RowSource> rows;
};

// The file-info block, or null when the plug-in made none (or one too small to be it).
PLUGHOST_API const PngFileInfo* DocumentFileInfo(const Document& document);
// Frees the file-info handle (the pixels go with the document).
PLUGHOST_API void DisposeDocument(Document* document);
// After an operation the document takes the file-info block the plug-in left in the record (a save's
// options start makes one for a document that had none) in place of its own, and the record holds
// none. A block the host did not give cannot be kept: the line saying so goes to `hostErrors`.
PLUGHOST_API void KeepFileInfo(FormatParams* record, Document* document, std::vector<std::string>* hostErrors);
// A sink that keeps the rows of an open as the document's pixels; they are kept only when the open
// ends well. The document must outlive the sink.
PLUGHOST_API std::unique_ptr<RowSink> MakeDocumentImage(Document* document);

}  // namespace plughost
