// The document: what the host keeps of an opened image between operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostPieces.h"
#include "HostRowSink.h"

namespace plughost {

struct Document {
  std::string path;
  ImageLayout layout;
  int32_t horizontalResolution = 0, verticalResolution = 0;  // 16.16 fixed
  uint8_t redTable[256] = {}, greenTable[256] = {}, blueTable[256] = {};
  // The plug-in's PngFileInfo block, given back to it in fileInfoHandle with every operation.
  Handle fileInfo = nullptr;
  // The image itself, height rows of layout.rowStride bytes, when the host keeps it (for a save).
  std::vector<uint8_t> pixels;
};

// The file-info block, or null when the plug-in made none (or one too small to be it).
PLUGHOST_API const PngFileInfo* DocumentFileInfo(const Document& document);
// Frees the file-info handle (the pixels go with the document).
PLUGHOST_API void DisposeDocument(Document* document);
// A sink that keeps the rows of an open as the document's pixels; they are kept only when the open
// ends well. The document must outlive the sink.
PLUGHOST_API std::unique_ptr<RowSink> MakeDocumentImage(Document* document);

}  // namespace plughost
