// A row sink: where the document's rows go as they are completed, in order from the top.
#pragma once

#include <cstdint>
#include <string>

#include "HostPieces.h"

namespace plughost {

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
};

}  // namespace plughost
