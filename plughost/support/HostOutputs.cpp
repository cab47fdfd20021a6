// The document's outputs: the raw rows exactly as the host received them, nothing else, and the
// PAM picture, each image mode as the netpbm tuple type a viewer shows the same way.
//
// A 1-bit grey PNG means 0 black and 1 white, and so does BLACKANDWHITE, so bitmap pixels go out
// as their bit values.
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

}  // namespace plughost
