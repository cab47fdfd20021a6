// The document: its own copy of an opened image (the rows of the open, kept for a later save), and
// its file-info block: what the host reads of it, the block it takes after an operation and its
// release.
#include "HostDocument.h"

#include <exception>

#include "HostHandles.h"
#include "HostOperation.h"

namespace plughost {

namespace {

struct DocumentImage : RowSink {
  Document* document;
  std::vector<uint8_t> rows;
  size_t rowBytes = 0;
  std::string error;

  explicit DocumentImage(Document* d) : document(d) {}

  bool Begin(const ImageLayout& layout, const FormatParams&) override {
    rowBytes = static_cast<size_t>(layout.rowStride);
    const int64_t total = static_cast<int64_t>(layout.rowStride) * layout.height;
    try {
      rows.clear();
      rows.reserve(static_cast<size_t>(total));
    } catch (const std::exception&) {
      error = "not enough memory to keep the image of " + std::to_string(total) + " bytes";
      return false;
    }
    return true;
  }
  bool Row(const uint8_t* row) override {
    rows.insert(rows.end(), row, row + rowBytes);
    return true;
  }
  bool Restart() override {
    rows.clear();
    return true;
  }
  bool End() override {
    document->pixels.swap(rows);
    rows.clear();
    return true;
  }
  void Abandon() override {
    rows.clear();
    rows.shrink_to_fit();
  }
  std::string Error() const override { return error; }
};

}  // namespace

std::unique_ptr<RowSink> MakeDocumentImage(Document* document) { return std::make_unique<DocumentImage>(document); }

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

void KeepFileInfo(FormatParams* record, Document* document, std::vector<std::string>* hostErrors) {
  std::string fault;
  const Handle handle = TakeFileInfo(record, &fault);
  if (!fault.empty()) hostErrors->push_back(fault);
  if (handle == nullptr || handle == document->fileInfo) return;
  DisposeDocument(document);
  document->fileInfo = handle;
}

}  // namespace plughost
