// The document's outputs: the raw rows exactly as the host received them, nothing else, and the
// PAM picture, each image mode as the netpbm tuple type a viewer shows the same way.
//
// A 1-bit grey PNG means 0 black and 1 white, and so does BLACKANDWHITE, so bitmap pixels go out
// as their bit values.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "HostOutputFile.h"
#include "HostOutputs.h"

namespace plughost {

namespace {

// What both outputs do alike: the rows go into an output file of the host's, which takes its
// target's place only when committed.
//
// Placed pieces (an interlaced picture, to a regular file): each piece row is copied into a document
// row and written at its place in the file; where the piece does not decide every byte it covers
// (some planes only, or bitmap pixels that share a byte with others), those bytes are read back
// from the file first. An output whose samples are not the document's (indexed as RGB, bitmap as a
// byte a pixel) converts only the piece's own pixels, which decide their bytes whole.
struct FileOutput : RowSink {
  OutputFile out;
  ImageLayout layout;
  const FormatParams* record = nullptr;
  std::vector<uint8_t> placeRow;   // one document row, for placing pieces
  std::vector<uint8_t> converted;  // one row of the output's own samples

  bool Restart() override { return RewindToData(&out); }
  bool End() override { return CloseOutput(&out); }
  bool Commit() override { return CommitOutput(&out); }
  void Abandon() override { RemoveOutput(&out); }
  bool Direct() const override { return IsDirect(out); }
  std::string Incomplete() const override { return plughost::Incomplete(out); }
  std::string Error() const override { return out.error; }

  // Bytes of one row in the file.
  virtual int64_t FileRowBytes() const = 0;
  // True when the file's rows are the document's samples as they are (the first FileRowBytes of each).
  virtual bool SameSamples() const = 0;

  bool Placeable() const override { return out.file != nullptr && !IsDirect(out); }

  bool BeginPlacing() override {
    placeRow.assign(static_cast<size_t>(layout.rowStride), 0);
    return ReserveOutputData(&out, FileRowBytes() * layout.height);
  }

  bool Place(const Piece& p) override {
    const int64_t fileRow = FileRowBytes();
    if (!SameSamples()) {
      // Each of the piece's pixels becomes its own bytes; the document row holds only the piece.
      const int depth = PamDepth(layout);
      const size_t bytes = static_cast<size_t>(p.right - p.left) * static_cast<size_t>(depth);
      for (int32_t r = p.top; r < p.bottom; ++r) {
        CopyPieceRow(layout, p, r, placeRow.data());
        PamColumns(layout, *record, placeRow.data(), p.left, p.right, converted.data());
        if (!WriteOutputDataAt(&out, r * fileRow + static_cast<int64_t>(p.left) * depth, converted.data(), bytes))
          return false;
      }
      return true;
    }
    int64_t first, end;
    bool whole;
    if (layout.mode == ModeBitmap) {
      first = p.left / 8;
      end = (p.right - 1) / 8 + 1;
      whole = p.left % 8 == 0 && (p.right % 8 == 0 || p.right == layout.width);
      if (p.left % 8 == 0 && p.right == layout.width) end = (layout.width + 7) / 8;
    } else {
      first = static_cast<int64_t>(p.left) * layout.planes;
      end = static_cast<int64_t>(p.right) * layout.planes;
      whole = p.firstPlane == 0 && p.lastPlane == layout.planes - 1;
    }
    end = std::min(end, fileRow);
    if (end <= first) return true;
    const size_t bytes = static_cast<size_t>(end - first);
    for (int32_t r = p.top; r < p.bottom; ++r) {
      if (!whole && !ReadOutputDataAt(&out, r * fileRow + first, placeRow.data() + first, bytes)) return false;
      CopyPieceRow(layout, p, r, placeRow.data());
      if (!WriteOutputDataAt(&out, r * fileRow + first, placeRow.data() + first, bytes)) return false;
    }
    return true;
  }
};

struct RawOutput : FileOutput {
  bool Begin(const ImageLayout& l, const FormatParams& r) override {
    layout = l;
    record = &r;
    return CreateOutput(&out) && MarkDataStart(&out);
  }
  bool Row(const uint8_t* row) override { return WriteOutput(&out, row, static_cast<size_t>(layout.rowStride)); }
  int64_t FileRowBytes() const override { return layout.rowStride; }
  bool SameSamples() const override { return true; }
};

const char* TupleType(const ImageLayout& l) {
  switch (l.mode) {
    case ModeBitmap: return "BLACKANDWHITE";
    case ModeGrayscale: return l.planes == 2 ? "GRAYSCALE_ALPHA" : "GRAYSCALE";
    case ModeIndexed: return "RGB";
    default: return l.planes == 4 ? "RGB_ALPHA" : "RGB";
  }
}

struct PamOutput : FileOutput {
  bool Begin(const ImageLayout& l, const FormatParams& r) override {
    layout = l;
    record = &r;
    converted.assign(static_cast<size_t>(l.width) * PamDepth(l), 0);
    const std::string header = PamHeader(l);
    return CreateOutput(&out) && WriteOutput(&out, header.data(), header.size()) && MarkDataStart(&out);
  }
  // The colour tables are read row by row, so they are whatever the read has put there by now.
  bool Row(const uint8_t* row) override {
    // Grey and RGB rows are already PAM samples: they go out as they are.
    if (SameSamples()) return WriteOutput(&out, row, converted.size());
    PamRow(layout, *record, row, converted.data());
    return WriteOutput(&out, converted.data(), converted.size());
  }
  int64_t FileRowBytes() const override { return static_cast<int64_t>(layout.width) * PamDepth(layout); }
  bool SameSamples() const override { return layout.mode != ModeBitmap && layout.mode != ModeIndexed; }
};

}  // namespace

std::unique_ptr<RowSink> MakeRawOutput(const std::string& path) {
  auto sink = std::make_unique<RawOutput>();
  sink->out.path = path;
  return sink;
}

std::unique_ptr<RowSink> MakePamOutput(const std::string& path) {
  auto sink = std::make_unique<PamOutput>();
  sink->out.path = path;
  return sink;
}

int PamDepth(const ImageLayout& l) { return l.mode == ModeIndexed ? 3 : (l.mode == ModeBitmap ? 1 : l.planes); }

std::string PamHeader(const ImageLayout& l) {
  return "P7\nWIDTH " + std::to_string(l.width) + "\nHEIGHT " + std::to_string(l.height) + "\nDEPTH " +
         std::to_string(PamDepth(l)) + "\nMAXVAL " + (l.mode == ModeBitmap ? "1" : "255") + "\nTUPLTYPE " +
         TupleType(l) + "\nENDHDR\n";
}

void PamRow(const ImageLayout& l, const FormatParams& tables, const uint8_t* row, uint8_t* out) {
  PamColumns(l, tables, row, 0, l.width, out);
}

void PamColumns(const ImageLayout& l, const FormatParams& tables, const uint8_t* row, int32_t left, int32_t right,
                uint8_t* out) {
  switch (l.mode) {
    case ModeBitmap:
      for (int32_t c = left; c < right; ++c) out[c - left] = (row[c / 8] >> (7 - c % 8)) & 1;
      break;
    case ModeIndexed:
      for (int32_t c = left; c < right; ++c) {
        const uint8_t index = row[c];
        uint8_t* pixel = out + 3 * (c - left);
        pixel[0] = tables.redTable[index];
        pixel[1] = tables.greenTable[index];
        pixel[2] = tables.blueTable[index];
      }
      break;
    default:
      std::memcpy(out, row + static_cast<ptrdiff_t>(left) * l.planes,
                  static_cast<size_t>(right - left) * static_cast<size_t>(l.planes));
      break;
  }
}

}  // namespace plughost
