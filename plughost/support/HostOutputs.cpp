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
#include <cstring>
#include <vector>

#include "HostOutputFile.h"
#include "HostOutputs.h"

namespace plughost {

namespace {

// What both outputs do alike: the rows go into an output file of the host's, which takes its
// target's place only when committed.
struct FileOutput : RowSink {
  OutputFile out;
  bool Restart() override { return RewindToData(&out); }
  bool End() override { return CloseOutput(&out); }
  bool Commit() override { return CommitOutput(&out); }
  void Abandon() override { RemoveOutput(&out); }
  bool Direct() const override { return IsDirect(out); }
  std::string Incomplete() const override { return plughost::Incomplete(out); }
  std::string Error() const override { return out.error; }
};

struct RawOutput : FileOutput {
  int32_t rowBytes = 0;

  bool Begin(const ImageLayout& layout, const FormatParams&) override {
    rowBytes = layout.rowStride;
    return CreateOutput(&out) && MarkDataStart(&out);
  }
  bool Row(const uint8_t* row) override { return WriteOutput(&out, row, static_cast<size_t>(rowBytes)); }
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
  ImageLayout layout;
  const FormatParams* record = nullptr;
  std::vector<uint8_t> converted;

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
    if (layout.mode != ModeBitmap && layout.mode != ModeIndexed) return WriteOutput(&out, row, converted.size());
    PamRow(layout, *record, row, converted.data());
    return WriteOutput(&out, converted.data(), converted.size());
  }
};

// PPM, PGM or PBM: the header, then each row converted from its PAM samples.
struct OldNetpbmOutput : FileOutput {
  NetpbmFormat format = NetpbmFormat::Ppm;
  ImageLayout layout;
  const FormatParams* record = nullptr;
  std::vector<uint8_t> pam, converted;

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
  switch (l.mode) {
    case ModeBitmap:
      for (int32_t c = 0; c < l.width; ++c) out[c] = (row[c / 8] >> (7 - c % 8)) & 1;
      break;
    case ModeIndexed:
      for (int32_t c = 0; c < l.width; ++c) {
        const uint8_t index = row[c];
        out[3 * c] = tables.redTable[index];
        out[3 * c + 1] = tables.greenTable[index];
        out[3 * c + 2] = tables.blueTable[index];
      }
      break;
    default:
      std::memcpy(out, row, static_cast<size_t>(l.width) * static_cast<size_t>(l.planes));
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
