// Saving through the plug-in: estimate prepare and start make the document's file-info block, the
// benchmark sets its options there, then write prepare, start, a continue for every row asked for
// and finish.
#include "PluginSave.h"

#include <cstring>
#include <vector>

#include "HostDocument.h"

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

}  // namespace

PluginSaveResult PluginSaveFile(plughost::PluginModule* module, const SaveImage& image, int fd, uint8_t filter,
                                uint8_t interlace) {
  PluginSaveResult result;
  module->trace.clear();
  FormatParams* record = plughost::NewRecord();
  record->fileHandle = fd;
  record->colourMode = image.mode;
  record->columnCount = static_cast<int16_t>(image.width);
  record->rowCount = static_cast<int16_t>(image.height);
  record->planeCount = static_cast<int16_t>(image.planes);
  record->sampleDepth = 8;
  record->displayGamma = 0x23333;  // 2.2 in 16.16
  record->gammaBias = 0x8000;
  plughost::ResetPeaks();
  const int64_t heldBefore = plughost::GetAccounting().bufferBytesHeld;
  const int errorsBefore = plughost::HostErrorCount();

  int16_t code = 0;
  int16_t failedSelector = -1;
  auto call = [&](int16_t selector) {
    const int16_t r = plughost::CallPlugin(module, selector, record);
    if (r != 0 && code == 0) {
      code = r;
      failedSelector = selector;
    }
    return r == 0;
  };
  std::vector<uint8_t> scratch;
  if (call(SelEstimatePrepare) && call(SelEstimateStart) && record->fileInfoHandle != nullptr) {
    PngFileInfo* info = static_cast<PngFileInfo*>(plughost::HandleBlock(record->fileInfoHandle));
    info->interlace = interlace;
    info->filterChoice = filter;
    call(SelEstimateFinish);
    if (code == 0 && call(SelWritePrepare) && call(SelWriteStart)) {
      // Adam7 asks for every row once per pass that has pixels in it: under 4 passes a row.
      const int64_t limit = 4 * static_cast<int64_t>(image.height) + 16;
      int64_t continues = 0;
      while (record->pixelData != nullptr && continues < limit) {
        // After the last row the rectangle lies below the image: the call that ends the stream
        // takes no pixels.
        const int32_t row = record->pixelRect.top;
        if (row < 0) {
          result.error = "write continue asked for row " + std::to_string(row);
          break;
        }
        if (row < image.height) PlaceRow(*record, SaveRow(image, row, &scratch), image.planes);
        ++continues;
        if (!call(SelWriteContinue)) break;
      }
      if (record->pixelData != nullptr && result.error.empty() && code == 0)
        result.error = "the plug-in still asked for rows after " + std::to_string(continues) + " continue calls";
    }
    call(SelWriteFinish);
  }
  result.bufferPeak = plughost::GetAccounting().bufferBytesPeak - heldBefore;
  if (code != 0)
    result.error = "result " + std::to_string(code) + " from selector " + std::to_string(failedSelector) +
                   (result.error.empty() ? "" : "; " + result.error);
  if (plughost::HostErrorCount() > errorsBefore) {
    const std::vector<std::string> log = plughost::HostErrorLog();
    for (size_t i = static_cast<size_t>(errorsBefore); i < log.size(); ++i)
      result.error += (result.error.empty() ? "" : "; ") + log[i];
  }
  if (plughost::GetAccounting().bufferBytesHeld != heldBefore)
    result.error += (result.error.empty() ? "" : "; ") + std::string("buffers still held after write finish");
  result.ok = result.error.empty();

  // The file-info block belongs to the document; this one ends with the save.
  plughost::Document document;
  document.fileInfo = record->fileInfoHandle;
  record->fileInfoHandle = nullptr;
  plughost::DisposeDocument(&document);
  plughost::DisposeRecord(record);
  return result;
}

}  // namespace bench
