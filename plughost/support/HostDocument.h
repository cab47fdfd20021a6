// The document: what the host keeps of an opened image between operations.
#pragma once

#include <cstdint>
#include <string>

#include "HostPieces.h"

namespace plughost {

struct Document {
  std::string path;
  ImageLayout layout;
  int32_t horizontalResolution = 0, verticalResolution = 0;  // 16.16 fixed
  uint8_t redTable[256] = {}, greenTable[256] = {}, blueTable[256] = {};
  // The plug-in's PngFileInfo block, given back to it in fileInfoHandle with every operation.
  Handle fileInfo = nullptr;
};

// The file-info block, or null when the plug-in made none (or one too small to be it).
PLUGHOST_API const PngFileInfo* DocumentFileInfo(const Document& document);
// Frees the file-info handle.
PLUGHOST_API void DisposeDocument(Document* document);

}  // namespace plughost
