// The document's file-info block and its release.
#include "HostDocument.h"

#include "HostHandles.h"

namespace plughost {

const PngFileInfo* DocumentFileInfo(const Document& document) {
  if (document.fileInfo == nullptr) return nullptr;
  if (HandleSize(document.fileInfo) < static_cast<int32_t>(sizeof(PngFileInfo))) return nullptr;
  // This points into the handle's own block, so it must not be used after DisposeDocument.
  return static_cast<const PngFileInfo*>(*document.fileInfo);
}

void DisposeDocument(Document* document) {
  if (document->fileInfo != nullptr) DisposeHostHandle(document->fileInfo);
  // Cleared so that a second call frees nothing and DocumentFileInfo answers null.
  document->fileInfo = nullptr;
}

}  // namespace plughost
