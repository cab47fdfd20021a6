// The document's outputs: the raw rows exactly as the host received them, nothing else, and the
// netpbm picture: a PAM with each image mode as the tuple type a viewer shows the same way, or the
// PPM, PGM or PBM a name asks for, made from the PAM's samples.
//
// A 1-bit grey PNG means 0 black and 1 white, and so does BLACKANDWHITE, so bitmap pixels go out
// as their bit values; PBM's 1 is black, so its bits are the other way round.
//
// What the older formats cannot hold is decided as netpbm's own converters decide it: pamtopnm
// leaves alpha out (PPM and PGM have no plane for it), ppmtopgm turns a colour into its luminance,
// and a PBM pixel is white where that grey is at least half of 255 (pamthreshold -simple's and
// pgmtopbm -threshold's rule), black elsewhere. The caller says so in a warning
// (NetpbmLossWords).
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

// PPM, PGM or PBM: the header, then each row converted from its PAM samples.
//
// Placed pieces: a pixel's grey (PGM, PBM) or its grey as RGB (a PPM of a grey picture) comes from
// its first plane alone, and the planes of a colour PPM are the picture's own, so a piece's pixels
// are converted and written where they go; the bytes a piece does not decide whole (colour planes
// it does not bring, PBM bits of other pixels) are read back first. A colour picture as grey or
// black and white needs all three colour planes of a pixel at once, and a piece may bring fewer:
// that output takes its rows in order, from a canvas.
uint8_t GreyOf(const ImageLayout& l, const uint8_t* pixel);
bool HasColour(const ImageLayout& l);

struct OldNetpbmOutput : FileOutput {
  NetpbmFormat format = NetpbmFormat::Ppm;
  std::vector<uint8_t> pam;

  bool Begin(const ImageLayout& l, const FormatParams& r) override {
    layout = l;
    record = &r;
    pam.assign(static_cast<size_t>(l.width) * PamDepth(l), 0);
    converted.assign(NetpbmRowBytes(l, format), 0);
    const std::string header = NetpbmHeaderFor(l, format);
    return CreateOutput(&out) && WriteOutput(&out, header.data(), header.size()) && MarkDataStart(&out);
  }
  bool Row(const uint8_t* row) override {
    PamRow(layout, *record, row, pam.data());
    NetpbmRowFromPam(layout, format, pam.data(), converted.data());
    return WriteOutput(&out, converted.data(), converted.size());
  }
  int64_t FileRowBytes() const override { return static_cast<int64_t>(NetpbmRowBytes(layout, format)); }
  bool SameSamples() const override { return false; }
  bool Placeable() const override {
    return FileOutput::Placeable() && !(layout.mode == ModeRGB && format != NetpbmFormat::Ppm);
  }

  bool Place(const Piece& p) override {
    const int64_t fileRow = FileRowBytes();
    const int depth = PamDepth(layout);
    const bool colourPlanes = layout.mode == ModeRGB && format == NetpbmFormat::Ppm;
    // Which of the output's own samples the piece decides: the colour planes it brings, or the
    // first plane that every other conversion takes its value from.
    const int32_t firstColour = colourPlanes ? p.firstPlane : 0;
    const int32_t lastColour = colourPlanes ? std::min(p.lastPlane, 2) : 0;
    if (colourPlanes ? firstColour > 2 : p.firstPlane > 0) return true;  // alpha only: nothing to write
    const int32_t columns = p.right - p.left;
    for (int32_t r = p.top; r < p.bottom; ++r) {
      CopyPieceRow(layout, p, r, placeRow.data());
      PamColumns(layout, *record, placeRow.data(), p.left, p.right, pam.data());
      const int64_t at = r * fileRow;
      if (format == NetpbmFormat::Pbm) {
        const int32_t first = p.left / 8, end = (p.right - 1) / 8 + 1;
        uint8_t* bits = converted.data() + first;
        const size_t bytes = static_cast<size_t>(end - first);
        const bool whole = p.left % 8 == 0 && (p.right % 8 == 0 || p.right == layout.width);
        // A byte the piece fills has its bits after the last pixel 0, as a row in order has them.
        if (whole) std::memset(bits, 0, bytes);
        if (!whole && !ReadOutputDataAt(&out, at + first, bits, bytes)) return false;
        for (int32_t c = p.left; c < p.right; ++c) {
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (c % 8));
          uint8_t& byte = converted[static_cast<size_t>(c / 8)];
          // PBM: 1 is black.
          byte = GreyOf(layout, pam.data() + static_cast<size_t>(c - p.left) * depth) < 128
                     ? static_cast<uint8_t>(byte | mask)
                     : static_cast<uint8_t>(byte & ~mask);
        }
        if (!WriteOutputDataAt(&out, at + first, bits, bytes)) return false;
        continue;
      }
      const int width = format == NetpbmFormat::Ppm ? 3 : 1;
      uint8_t* samples = converted.data() + static_cast<size_t>(p.left) * width;
      const size_t bytes = static_cast<size_t>(columns) * width;
      const bool whole = !colourPlanes || (firstColour == 0 && lastColour == 2);
      if (!whole && !ReadOutputDataAt(&out, at + static_cast<int64_t>(p.left) * width, samples, bytes)) return false;
      for (int32_t i = 0; i < columns; ++i) {
        const uint8_t* pixel = pam.data() + static_cast<size_t>(i) * depth;
        uint8_t* to = samples + static_cast<size_t>(i) * width;
        if (colourPlanes) {
          for (int32_t plane = firstColour; plane <= lastColour; ++plane) to[plane] = pixel[plane];
        } else if (width == 3 && HasColour(layout)) {
          std::memcpy(to, pixel, 3);
        } else {
          std::memset(to, GreyOf(layout, pixel), static_cast<size_t>(width));
        }
      }
      if (!WriteOutputDataAt(&out, at + static_cast<int64_t>(p.left) * width, samples, bytes)) return false;
    }
    return true;
  }
};

// The PAM samples of a pixel as grey, and whether they hold a colour plane (not alpha) at all.
uint8_t GreyOf(const ImageLayout& l, const uint8_t* pixel) {
  switch (l.mode) {
    case ModeBitmap: return pixel[0] ? 255 : 0;
    case ModeGrayscale: return pixel[0];
    default: return Luminance(pixel[0], pixel[1], pixel[2]);
  }
}

bool HasColour(const ImageLayout& l) { return l.mode == ModeRGB || l.mode == ModeIndexed; }
bool HasAlpha(const ImageLayout& l) {
  return (l.mode == ModeGrayscale && l.planes >= 2) || (l.mode == ModeRGB && l.planes >= 4);
}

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

std::unique_ptr<RowSink> MakeNetpbmOutput(const std::string& path, NetpbmFormat format) {
  if (format == NetpbmFormat::Pam) return MakePamOutput(path);
  auto sink = std::make_unique<OldNetpbmOutput>();
  sink->out.path = path;
  sink->format = format;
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

uint8_t Luminance(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

const char* NetpbmFormatName(NetpbmFormat format) {
  switch (format) {
    case NetpbmFormat::Ppm: return "PPM";
    case NetpbmFormat::Pgm: return "PGM";
    case NetpbmFormat::Pbm: return "PBM";
    default: return "PAM";
  }
}

std::string NetpbmHeaderFor(const ImageLayout& l, NetpbmFormat format) {
  const std::string size = std::to_string(l.width) + " " + std::to_string(l.height) + "\n";
  switch (format) {
    case NetpbmFormat::Ppm: return "P6\n" + size + "255\n";
    case NetpbmFormat::Pgm: return "P5\n" + size + "255\n";
    case NetpbmFormat::Pbm: return "P4\n" + size;
    default: return PamHeader(l);
  }
}

size_t NetpbmRowBytes(const ImageLayout& l, NetpbmFormat format) {
  const size_t width = static_cast<size_t>(l.width);
  switch (format) {
    case NetpbmFormat::Ppm: return 3 * width;
    case NetpbmFormat::Pgm: return width;
    case NetpbmFormat::Pbm: return (width + 7) / 8;
    default: return width * static_cast<size_t>(PamDepth(l));
  }
}

void NetpbmRowFromPam(const ImageLayout& l, NetpbmFormat format, const uint8_t* pam, uint8_t* out) {
  const int depth = PamDepth(l);
  if (format == NetpbmFormat::Pam) {
    std::memcpy(out, pam, NetpbmRowBytes(l, format));
    return;
  }
  if (format == NetpbmFormat::Pbm) std::memset(out, 0, NetpbmRowBytes(l, format));
  for (int32_t c = 0; c < l.width; ++c) {
    const uint8_t* pixel = pam + static_cast<size_t>(c) * depth;
    switch (format) {
      case NetpbmFormat::Ppm:
        if (HasColour(l)) {
          std::memcpy(out + 3 * c, pixel, 3);
        } else {
          std::memset(out + 3 * c, GreyOf(l, pixel), 3);
        }
        break;
      case NetpbmFormat::Pgm:
        out[c] = GreyOf(l, pixel);
        break;
      default:  // PBM: 1 is black
        if (GreyOf(l, pixel) < 128) out[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
        break;
    }
  }
}

std::string NetpbmLossWords(const ImageLayout& l, NetpbmFormat format) {
  if (format == NetpbmFormat::Pam) return "";
  const std::string name = NetpbmFormatName(format);
  std::vector<std::string> lost;
  if (HasAlpha(l)) lost.push_back("its alpha plane is left out, as pamtopnm leaves it out");
  if (format == NetpbmFormat::Pgm && HasColour(l))
    lost.push_back("its colours become their luminance, as ppmtopgm makes them grey");
  if (format == NetpbmFormat::Pbm && l.mode != ModeBitmap)
    lost.push_back(std::string(HasColour(l) ? "its colours become their luminance, and " : "") +
                   "a pixel of grey 128 or more is white, any other black, as pamthreshold -simple decides");
  if (lost.empty()) return "";
  const char* holds = format == NetpbmFormat::Ppm   ? "holds RGB, no alpha"
                      : format == NetpbmFormat::Pgm ? "holds grey only"
                                                    : "holds black and white only";
  std::string words = "warning: " + name + " " + holds + ": ";
  for (size_t i = 0; i < lost.size(); ++i) words += (i ? "; " : "") + lost[i];
  return words + " (write a PAM to keep every plane)";
}

}  // namespace plughost
