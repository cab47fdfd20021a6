// The document's file-info block: what the host reads of it, the block it takes after an operation
// and its release.
#include "HostDocument.h"

#include "HostHandles.h"
#include "HostOperation.h"

namespace plughost {

const PngFileInfo* DocumentFileInfo(const Document& document) {
  if (document.fileInfo == nullptr) return nullptr;
  if (HandleSize(document.fileInfo) < static_cast<int32_t>(sizeof(PngFileInfo))) return nullptr;
  return static_cast<const PngFileInfo*>(*document.fileInfo);
}

void DisposeDocument(Document* document) {
  if (document->fileInfo != nullptr) DisposeHostHandle(document->fileInfo);
  document->fileInfo = nullptr;
}

void KeepFileInfo(FormatParams* record, Document* document, std::vector<std::string>* hostErrors) {
  std::string fault;
  const Handle handle = TakeFileInfo(record, &fault);
  if (!fault.empty()) hostErrors->push_back(fault);
  if (handle == nullptr || handle == document->fileInfo) return;
  DisposeDocument(document);
  document->fileInfo = handle;
}

}  // namespace plughost
