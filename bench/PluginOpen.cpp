// Opening a file through the host stand-in's open sequence, with a sink that keeps nothing.
#include "PluginOpen.h"

#include "HostOpen.h"

namespace bench {

namespace {

// The host's rows go nowhere, or only into a fingerprint: the benchmark times the reading, not
// an output format.
struct FingerprintSink : plughost::RowSink {
  RowHash* hash = nullptr;
  size_t rowBytes = 0;
  bool Begin(const plughost::ImageLayout& layout, const FormatParams&) override {
    rowBytes = static_cast<size_t>(layout.rowStride);
    return true;
  }
  bool Row(const uint8_t* row) override {
    if (hash != nullptr) HashRow(hash, row, rowBytes);
    return true;
  }
  bool Restart() override {
    if (hash != nullptr) *hash = RowHash{};
    return true;
  }
  bool End() override { return true; }
  void Abandon() override {}
  std::string Error() const override { return {}; }
};

}  // namespace

PluginOpenResult PluginOpenFile(plughost::PluginModule* module, const std::string& path, RowHash* hash) {
  FingerprintSink sink;
  sink.hash = hash;
  plughost::Document document;
  // The host's trace of calls is not needed here, and would grow with every row of every open.
  module->trace.clear();
  const plughost::OpenOutcome outcome = plughost::OpenDocument(module, path, &document, {&sink});
  plughost::DisposeDocument(&document);
  PluginOpenResult result;
  result.ok = plughost::OpenSucceeded(outcome);
  result.bufferPeak = outcome.bufferPeak;
  result.usedCanvas = outcome.usedCanvas;
  if (!result.ok) {
    result.error = outcome.result != 0 ? "result " + std::to_string(outcome.result) + " from selector " +
                                             std::to_string(outcome.failedSelector)
                                       : "";
    for (const std::string& e : outcome.hostErrors) result.error += (result.error.empty() ? "" : "; ") + e;
    for (const std::string& e : outcome.leaks) result.error += (result.error.empty() ? "leak: " : "; leak: ") + e;
  }
  return result;
}

}  // namespace bench
