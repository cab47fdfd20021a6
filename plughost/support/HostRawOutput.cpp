// The raw output: the document's rows exactly as the host received them, nothing else.
#include "HostOutputFile.h"
#include "HostOutputs.h"

namespace plughost {

namespace {

// Each row goes out as rowStride bytes, padding included, with no header before the first. Begin
// must come first: it sets the row size and marks where the data starts, the point Restart goes
// back to. End closes the file; keeping or removing it is left to Commit or Abandon.
struct RawOutput : RowSink {
  OutputFile out;
  int32_t rowBytes = 0;

  bool Begin(const ImageLayout& layout, const FormatParams&) override {
    rowBytes = layout.rowStride;
    return CreateOutput(&out) && MarkDataStart(&out);
  }
  bool Row(const uint8_t* row) override { return WriteOutput(&out, row, static_cast<size_t>(rowBytes)); }
  bool Restart() override { return RewindToData(&out); }
  bool End() override { return CloseOutput(&out); }
  bool Commit() override { return CommitOutput(&out); }
  void Abandon() override { RemoveOutput(&out); }
  bool Direct() const override { return IsDirect(out); }
  std::string Incomplete() const override { return plughost::Incomplete(out); }
  std::string Error() const override { return out.error; }
};

}  // namespace

std::unique_ptr<RowSink> MakeRawOutput(const std::string& path) {
  auto sink = std::make_unique<RawOutput>();
  // Begin takes no path, so it is set here.
  sink->out.path = path;
  return sink;
}

}  // namespace plughost
