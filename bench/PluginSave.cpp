// Saving through the plug-in: estimate prepare and start make the document's file-info block, the
// benchmark sets its options there, then write prepare, start, a continue for every row asked for
// and finish.
#include "PluginSave.h"

#include <cstring>
#include <vector>

#include "HostDriver.h"
#include "HostErrors.h"
#include "HostHandles.h"
#include "HostOperation.h"

namespace bench {

namespace {

// Places row r of the image where the plug-in asked, in the planes and strides it set.
void PlaceRow(const FormatParams& record, const uint8_t* source, int32_t planes) {
  uint8_t* out = static_cast<uint8_t*>(record.pixelData);
  const PixelRect& r = record.pixelRect;
  const int32_t first = record.firstPlane, last = record.lastPlane;
  const int32_t planeStride = last > first ? record.planeStride : 1;
  // The usual case, every plane of whole rows interleaved as the host holds them, is one copy.
  if (first == 0 && last == planes - 1 && record.pixelStride == planes && planeStride == 1) {
    std::memcpy(out, source + static_cast<size_t>(r.left) * planes,
                static_cast<size_t>(r.right - r.left) * static_cast<size_t>(planes));
    return;
  }
  for (int32_t c = r.left; c < r.right; ++c)
    for (int32_t p = first; p <= last; ++p)
      out[(c - r.left) * record.pixelStride + (p - first) * planeStride] = source[c * planes + p];
}

// The benchmark's side of the save: the options go into the block estimate start made, and every
// row asked for is placed from the image.
struct BenchHost : plughost::SaveObserver {
  const SaveImage& image;
  uint8_t filter, interlace;
  std::vector<uint8_t> scratch;
  BenchHost(const SaveImage& i, uint8_t f, uint8_t il) : image(i), filter(f), interlace(il) {}

  void Started(int16_t prepare, FormatParams* record) override {
    if (prepare != SelEstimatePrepare || record->fileInfoHandle == nullptr) return;
    PngFileInfo* info = static_cast<PngFileInfo*>(plughost::HandleBlock(record->fileInfoHandle));
    info->interlace = interlace;
    info->filterChoice = filter;
  }
  bool BeforeFamily(int16_t prepare, FormatParams* record) override {
    return prepare != SelWritePrepare || record->fileInfoHandle != nullptr;
  }
  bool Fill(int16_t, int32_t, FormatParams* record) override {
    // After the last row the rectangle lies below the image: the call that ends the stream takes
    // no pixels.
    const int32_t row = record->pixelRect.top;
    if (row < image.height) PlaceRow(*record, SaveRow(image, row, &scratch), image.planes);
    return true;
  }
};

}  // namespace

PluginSaveResult PluginSaveFile(plughost::PluginModule* module, const SaveImage& image, int fd, uint8_t filter,
                                uint8_t interlace) {
  PluginSaveResult result;
  module->trace.clear();
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  plughost::DescribeForSave(record, plughost::ImageLayout{image.mode, 8, image.width, image.height, image.planes,
                                                         SaveRowBytes(image)});
  const plughost::OperationMark mark = plughost::MarkOperation();

  BenchHost host(image, filter, interlace);
  const plughost::SaveDrive drive = plughost::DriveSave(plughost::EntryOf(module), record, &host, /*withOptions=*/false);
  const int16_t code = drive.failure.result;
  const int16_t failedSelector = drive.failure.selector;
  result.error = drive.failure.protocolFault;
  const plughost::OperationTotals totals = plughost::TotalsSince(mark);
  result.bufferPeak = totals.bufferPeak;
  if (code != 0)
    result.error = "result " + std::to_string(code) + " from selector " + std::to_string(failedSelector) +
                   (result.error.empty() ? "" : "; " + result.error);
  for (const std::string& e : plughost::HostErrorsSince(mark.hostErrors))
    result.error += (result.error.empty() ? "" : "; ") + e;
  if (totals.after.bufferBytesHeld != mark.before.bufferBytesHeld)
    result.error += (result.error.empty() ? "" : "; ") + std::string("buffers still held after write finish");
  // The file-info block belongs to the document; this one ends with the save.
  std::string infoFault;
  plughost::DisposeHostHandle(plughost::TakeFileInfo(record, &infoFault));
  if (!infoFault.empty()) result.error += (result.error.empty() ? "" : "; ") + infoFault;
  result.ok = result.error.empty();
  plughost::DisposeRecord(record);
  return result;
}

}  // namespace bench
