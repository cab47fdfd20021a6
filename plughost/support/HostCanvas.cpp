// The whole-image canvas and its record of painted samples.
#include "HostCanvas.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace plughost {

namespace {

int64_t SampleCount(const ImageLayout& l) { return static_cast<int64_t>(l.width) * l.height * l.planes; }

// A layout that passed CheckLayout has rows of at least width * planes bytes, so this fits.
int32_t RowSamples(const ImageLayout& l) { return l.width * l.planes; }

bool CoversWholeRows(const ImageLayout& l, const Piece& p) {
  return p.left == 0 && p.right == l.width && p.firstPlane == 0 && p.lastPlane == l.planes - 1;
}

// Adds the samples [first, end) to a row's sorted runs; answers how many were not painted before.
int32_t AddRun(std::vector<std::pair<int32_t, int32_t>>* runs, int32_t first, int32_t end) {
  // The first run that ends at or after `first`: every run before it lies wholly to the left.
  auto from = std::lower_bound(runs->begin(), runs->end(), first,
                               [](const std::pair<int32_t, int32_t>& run, int32_t at) { return run.second < at; });
  int32_t added = end - first, joinedFirst = first, joinedEnd = end;
  auto to = from;
  // Every run that overlaps or touches [first, end) becomes part of one.
  for (; to != runs->end() && to->first <= end; ++to) {
    added -= std::max(0, std::min(end, to->second) - std::max(first, to->first));
    joinedFirst = std::min(joinedFirst, to->first);
    joinedEnd = std::max(joinedEnd, to->second);
  }
  const auto at = runs->erase(from, to);
  runs->insert(at, {joinedFirst, joinedEnd});
  return added;
}

int32_t AddBits(std::vector<uint8_t>* bits, int32_t first, int32_t end) {
  int32_t added = 0;
  for (int32_t s = first; s < end; ++s) {
    uint8_t& byte = (*bits)[static_cast<size_t>(s / 8)];
    const uint8_t mask = static_cast<uint8_t>(1u << (s % 8));
    if ((byte & mask) == 0) {
      byte = static_cast<uint8_t>(byte | mask);
      ++added;
    }
  }
  return added;
}

// Marks the piece's samples of one row that is not yet full, counting those not painted before.
void MarkPartialRow(Canvas* canvas, const Piece& piece, int32_t row) {
  const ImageLayout& l = canvas->layout;
  RowMarks& marks = canvas->marks[static_cast<size_t>(row)];
  const bool wholePixels = piece.firstPlane == 0 && piece.lastPlane == l.planes - 1;
  // A piece of some planes only is a run per pixel: too many of them, and the row takes bits.
  const size_t newRuns = wholePixels ? 1 : static_cast<size_t>(piece.right - piece.left);
  if (marks.bits.empty() && marks.runs.size() + newRuns > kMarkRuns) {
    marks.bits.assign(static_cast<size_t>((RowSamples(l) + 7) / 8), 0);
    for (const auto& run : marks.runs) AddBits(&marks.bits, run.first, run.second);
    std::vector<std::pair<int32_t, int32_t>>().swap(marks.runs);
  }
  int32_t added = 0;
  for (int32_t c = wholePixels ? piece.right - 1 : piece.left; c < piece.right; ++c) {
    const int32_t first = wholePixels ? piece.left * l.planes : c * l.planes + piece.firstPlane;
    const int32_t end = c * l.planes + piece.lastPlane + 1;
    added += marks.bits.empty() ? AddRun(&marks.runs, first, end) : AddBits(&marks.bits, first, end);
  }
  canvas->rowPainted[static_cast<size_t>(row)] += added;
  canvas->paintedCount += added;
}

bool MakeRecord(const ImageLayout& layout, Canvas* canvas, std::string* why) {
  canvas->layout = layout;
  canvas->paintedCount = 0;
  try {
    canvas->rowPainted.assign(static_cast<size_t>(layout.height), 0);
    canvas->marks.clear();
    canvas->marks.resize(static_cast<size_t>(layout.height));
  } catch (const std::bad_alloc&) {
    canvas->rowPainted.clear();
    canvas->marks.clear();
    *why = "not enough memory for the record of which rows have come";
    return false;
  }
  return true;
}

bool CheckSize(const ImageLayout& layout, std::string* why) {
  const int64_t bytes = static_cast<int64_t>(layout.rowStride) * layout.height;
  // Half the address space is already more than a 32-bit host can hand out.
  if (bytes > static_cast<int64_t>(PTRDIFF_MAX / 2) || SampleCount(layout) > static_cast<int64_t>(PTRDIFF_MAX / 2)) {
    *why = "the picture's " + std::to_string(bytes) + " bytes do not fit the host's address space";
    return false;
  }
  return true;
}

}  // namespace

bool MakeCanvas(const ImageLayout& layout, Canvas* canvas) {
  std::string why;
  return MakeCanvas(layout, canvas, &why);
}

bool MakeCanvas(const ImageLayout& layout, Canvas* canvas, std::string* why) {
  if (!CheckSize(layout, why)) return false;
  ReleaseCanvasBytes(&canvas->pixels.bytes);
  const bool pixelsTaken =
      TakeCanvasBytes(static_cast<int64_t>(layout.rowStride) * layout.height, &canvas->pixels.bytes, why);
  if (!pixelsTaken) {
    if (why->empty()) *why = "not enough memory for a whole-image canvas";
    return false;
  }
  if (!MakeRecord(layout, canvas, why)) {
    ReleaseCanvasBytes(&canvas->pixels.bytes);
    return false;
  }
  return true;
}

bool MakePaintRecord(const ImageLayout& layout, Canvas* canvas, std::string* why) {
  if (!CheckSize(layout, why)) return false;
  ReleaseCanvasBytes(&canvas->pixels.bytes);
  return MakeRecord(layout, canvas, why);
}

bool PaintPiece(Canvas* canvas, const Piece& piece) {
  const ImageLayout& l = canvas->layout;
  const int32_t rowSamples = RowSamples(l);
  const bool wholeRows = CoversWholeRows(l, piece);
  for (int32_t row = piece.top; row < piece.bottom; ++row) {
    if (canvas->pixels.get() != nullptr)
      CopyPieceRow(l, piece, row, canvas->pixels.get() + static_cast<ptrdiff_t>(row) * l.rowStride);
    int32_t& painted = canvas->rowPainted[static_cast<size_t>(row)];
    if (painted == rowSamples) continue;
    if (wholeRows) {
      canvas->paintedCount += rowSamples - painted;
      painted = rowSamples;
    } else {
      try {
        MarkPartialRow(canvas, piece, row);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    // A full row needs no marks any more.
    if (painted == rowSamples) canvas->marks[static_cast<size_t>(row)] = RowMarks{};
  }
  return true;
}

bool CanvasComplete(const Canvas& canvas) { return canvas.paintedCount == SampleCount(canvas.layout); }

int32_t FirstUnpaintedRow(const Canvas& canvas) {
  const ImageLayout& l = canvas.layout;
  const int32_t rowSamples = RowSamples(l);
  for (int32_t row = 0; row < l.height; ++row)
    if (canvas.rowPainted[static_cast<size_t>(row)] < rowSamples) return row;
  return l.height;
}

const uint8_t* CanvasRow(const Canvas& canvas, int32_t row) {
  return canvas.pixels.get() + static_cast<ptrdiff_t>(row) * canvas.layout.rowStride;
}

}  // namespace plughost
