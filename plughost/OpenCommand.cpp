// `plughost open`: one document opened through the plug-in, its outputs, the JSON line, the
// messages and the exit status.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "Commands.h"
#include "HostChunkScan.h"
#include "HostOpen.h"
#include "HostOutputFile.h"
#include "HostOutputs.h"
#include "HostProgress.h"
#include "HostResultWords.h"
#include "PieceFile.h"

namespace {

void PrintJson(const OpenOptions& options, const plughost::OpenOutcome& outcome, const plughost::Document& document) {
  const plughost::ImageLayout& d = outcome.described;
  const PngFileInfo* info = plughost::DocumentFileInfo(document);
  nlohmann::ordered_json line;
  line["result"] = outcome.result;
  line["mode"] = ModeName(d.mode);
  line["width"] = d.width;
  line["height"] = d.height;
  line["planes"] = d.planes;
  line["rowStride"] = d.rowStride;
  line["paletteCount"] = plughost::PaletteEntryCountOfFile(options.input);
  // Without the plug-in's file-info block there is nothing to tell.
  if (info != nullptr) {
    line["interlace"] = info->interlace;
    line["filter"] = info->filterChoice;
  } else {
    line["interlace"] = nullptr;
    line["filter"] = nullptr;
  }
  line["bufferPeak"] = outcome.bufferPeak;
  std::printf("%s\n", line.dump().c_str());
}

// The colour tables after the read: red, green and blue, 256 bytes each.
bool WritePalette(const std::string& path, const plughost::Document& document, std::string* error) {
  plughost::OutputFile out;
  out.path = path;
  bool ok = plughost::CreateOutput(&out) && plughost::WriteOutput(&out, document.redTable, 256) &&
            plughost::WriteOutput(&out, document.greenTable, 256) &&
            plughost::WriteOutput(&out, document.blueTable, 256) && plughost::CloseOutput(&out);
  if (!ok) {
    *error = out.error;
    plughost::RemoveOutput(&out);
  }
  return ok;
}

}  // namespace

int RunOpen(const OpenOptions& options) {
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(PluginPath(options.plugin), &module, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return ExitHostError;
  }
  plughost::InstallInterruptHandler();
  plughost::SetFaultPlan(options.faults);

  std::vector<std::unique_ptr<plughost::RowSink>> outputs;
  if (!options.raw.empty()) outputs.push_back(plughost::MakeRawOutput(options.raw));
  if (!options.pam.empty()) outputs.push_back(plughost::MakePamOutput(options.pam));
  std::vector<plughost::RowSink*> sinks;
  for (auto& output : outputs) sinks.push_back(output.get());

  plughost::Document document;
  plughost::PieceLog pieces;
  plughost::OpenOutcome outcome = plughost::OpenDocument(&module, options.input, &document, sinks,
                                                         options.pieces.empty() ? nullptr : &pieces);
  const bool pluginRan = !module.trace.empty();
  // The pieces as they came, also those of an open that failed: they are what a host showed.
  if (!options.pieces.empty() && pluginRan && !WritePieceFile(options.pieces, pieces, &error))
    outcome.hostErrors.push_back(error);

  if (plughost::OpenSucceeded(outcome) && !options.palette.empty() && !WritePalette(options.palette, document, &error)) {
    outcome.hostErrors.push_back(error);
    for (plughost::RowSink* sink : sinks) sink->Abandon();
  }
  if (options.json && pluginRan) PrintJson(options, outcome, document);
  std::fflush(stdout);

  const char* name = options.input.c_str();
  if (outcome.result != 0)
    std::fprintf(stderr, "plughost: %s: %s (result %d)\n", name, plughost::ResultWords(outcome.result).c_str(),
                 outcome.result);
  for (const std::string& fault : outcome.hostErrors) std::fprintf(stderr, "plughost: %s: %s\n", name, fault.c_str());
  for (const std::string& leak : outcome.leaks) std::fprintf(stderr, "plughost: leak: %s\n", leak.c_str());

  plughost::DisposeDocument(&document);
  plughost::UnloadPlugin(&module);
  if (!outcome.hostErrors.empty() || !outcome.leaks.empty()) return ExitHostError;
  return outcome.result != 0 ? ExitPluginFailed : ExitOk;
}
