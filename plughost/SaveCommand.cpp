// `plughost save`: a document (a PNG opened through the plug-in, or a netpbm picture) saved through
// the plug-in with the command line's options as scripting parameters; the JSON line, the messages
// and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "DialogUser.h"
#include "HostDescriptors.h"
#include "HostFiles.h"
#include "HostNetpbm.h"
#include "HostOpen.h"
#include "HostProgress.h"
#include "HostResultWords.h"
#include "HostReplacement.h"
#include "HostSave.h"
#include "HostConsole.h"
#include "Messages.h"
#include "PngLook.h"

namespace {

// The save options' scripting keys, and the enumerated values with the words that stand for them.
const uint32_t kKeyInterlace = 0x50474954;  // 'PGIT', also the value type
const uint32_t kKeyFilter = 0x504E4766;     // 'PNGf', also the value type

struct Choice {
  const char* word;
  uint32_t code;
};

const Choice kInterlaceChoices[] = {{"none", 0x5047494E}, {"adam7", 0x50474941}};
const Choice kFilterChoices[] = {{"none", 0x50474E6F},    {"sub", 0x50475362},   {"up", 0x50475570},
                                 {"average", 0x50474176}, {"paeth", 0x50475074}, {"adaptive", 0x50474164}};

template <size_t N>
uint32_t CodeOf(const Choice (&choices)[N], const std::string& word) {
  for (const Choice& c : choices)
    if (word == c.word) return c.code;
  return 0;
}

template <size_t N>
nlohmann::ordered_json WordOf(const Choice (&choices)[N], uint32_t code) {
  for (const Choice& c : choices)
    if (code == c.code) return c.word;
  return nullptr;
}

// The 72 dpi a picture without a resolution of its own is given, in 16.16.
const int32_t kDefaultResolution = 72 << 16;

// The input, in full when it is a netpbm picture; otherwise only its first bytes, enough to tell.
bool ReadInput(const std::string& path, std::string* bytes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char chunk[65536];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0 && std::ferror(file)) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      std::fclose(file);
      return false;
    }
    if (n == 0) break;
    try {
      bytes->append(chunk, static_cast<size_t>(n));
    } catch (const std::exception&) {
      *error = "not enough memory to read " + path;
      std::fclose(file);
      return false;
    }
    // Only a netpbm picture is read here in full; the plug-in reads anything else itself.
    if (!plughost::LooksLikeNetpbm(*bytes) && bytes->size() >= 3) break;
    if (static_cast<int64_t>(bytes->size()) > 2 * plughost::kNetpbmMaxPixelBytes) {
      *error = path + " is larger than any netpbm picture the host keeps";
      std::fclose(file);
      return false;
    }
  }
  std::fclose(file);
  return true;
}

struct Loaded {
  bool ok = false;
  bool pluginRan = false;
  int16_t result = 0;
  std::vector<std::string> hostErrors, leaks;
};

Loaded LoadDocument(plughost::PluginModule* module, const std::string& path, plughost::Document* document) {
  Loaded loaded;
  std::string bytes, error;
  if (!ReadInput(path, &bytes, &error)) {
    loaded.hostErrors.push_back(error);
    return loaded;
  }
  if (plughost::LooksLikeNetpbm(bytes)) {
    plughost::NetpbmImage image;
    if (!plughost::ParseNetpbm(bytes, &image, &error)) {
      loaded.hostErrors.push_back("not a usable netpbm picture: " + error);
      return loaded;
    }
    document->path = path;
    document->layout = image.layout;
    document->pixels.swap(image.pixels);
    document->horizontalResolution = document->verticalResolution = kDefaultResolution;
    loaded.ok = true;
    return loaded;
  }
  // Anything else is the plug-in's to open; its faults are not the save's.
  plughost::SetFaultPlan(plughost::FaultPlan{});
  std::unique_ptr<plughost::RowSink> image = plughost::MakeDocumentImage(document);
  const plughost::OpenOutcome opened = plughost::OpenDocument(module, path, document, {image.get()});
  loaded.pluginRan = !module->trace.empty();
  loaded.result = opened.result;
  loaded.hostErrors = opened.hostErrors;
  loaded.leaks = opened.leaks;
  loaded.ok = plughost::OpenSucceeded(opened);
  return loaded;
}

uint32_t BuildDescriptor(const SaveOptions& options) {
  const uint32_t id = plughost::NewDescriptor(options.dialog ? 1 : 0);
  if (!options.interlace.empty())
    plughost::AddEnumItem(id, kKeyInterlace, kKeyInterlace, CodeOf(kInterlaceChoices, options.interlace));
  if (!options.filter.empty()) plughost::AddEnumItem(id, kKeyFilter, kKeyFilter, CodeOf(kFilterChoices, options.filter));
  return id;
}

std::string FailureWords(const plughost::SaveOutcome& outcome, const plughost::Document& document) {
  const plughost::ImageLayout& l = document.layout;
  // Options start takes bitmap, gray, indexed and RGB images; it refuses one of those (as estimate
  // start and write start do) for its size or planes.
  const bool kindTaken = l.mode == ModeBitmap || l.mode == ModeGrayscale || l.mode == ModeIndexed || l.mode == ModeRGB;
  if (outcome.result == ResultBadParameters && outcome.failedSelector == SelOptionsStart && !kindTaken)
    return std::string("the plug-in cannot save this kind of image (") + ModeName(l.mode) + ")";
  if (outcome.result == ResultBadParameters &&
      (outcome.failedSelector == SelOptionsStart || outcome.failedSelector == SelEstimateStart ||
       outcome.failedSelector == SelWriteStart))
    return std::string("the plug-in cannot save this image (") + ModeName(l.mode) + ", " + std::to_string(l.width) +
           " x " + std::to_string(l.height) + ", " + std::to_string(l.planes) + " planes)";
  // The plug-in answers a row buffer it could not obtain as it does for a read.
  if (outcome.result == ResultCannotRead && outcome.failedSelector == SelWriteStart)
    return "the plug-in could not obtain its row buffers";
  return plughost::ResultWords(outcome.result);
}

int RunSaveBatch(const SaveOptions& options) {
  std::vector<std::string> outputs;
  if (!BatchOutputs(options.files, options.directory, ".png", &outputs)) return ExitUsage;
  std::vector<BatchRun> runs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    BatchRun run{{"save", options.files[i], outputs[i], "--no-progress"}, options.files[i], outputs[i]};
    std::vector<std::string>& a = run.arguments;
    if (!options.interlace.empty()) a.insert(a.end(), {"--interlace", options.interlace});
    if (!options.filter.empty()) a.insert(a.end(), {"--filter", options.filter});
    if (!options.displayGamma.empty()) a.insert(a.end(), {"--display-gamma", options.displayGamma});
    if (!options.gammaBias.empty()) a.insert(a.end(), {"--gamma-bias", options.gammaBias});
    if (!options.chromaticities.empty()) a.insert(a.end(), {"--chromaticities", options.chromaticities});
    if (options.json) a.push_back("--json");
    if (options.verbose) a.push_back("--verbose");
    if (!options.plugin.empty()) a.insert(a.end(), {"--plugin", options.plugin});
    runs.push_back(run);
  }
  if (!ApplyWorkerDeaths(options.workerDeaths, &runs)) return ExitUsage;
  return RunBatch(runs, options.jobs, !options.noProgress);
}

std::string InterlaceWords(const nlohmann::ordered_json& word) {
  if (!word.is_string()) return "interlacing not told";
  return word == "adam7" ? "Adam7 interlacing" : "no interlacing";
}

std::string FilterWords(const nlohmann::ordered_json& word) {
  if (!word.is_string()) return "filter not told";
  return word == "none" ? "no filter" : word.get<std::string>() + " filter";
}

void PrintFailure(const char* name, int16_t result, const std::string& words, const std::vector<std::string>& errors,
                  const std::vector<std::string>& leaks) {
  if (result != 0) std::fprintf(stderr, "plughost: %s: %s (result %d)\n", name, words.c_str(), result);
  for (const std::string& fault : errors) std::fprintf(stderr, "plughost: %s: %s\n", name, fault.c_str());
  for (const std::string& leak : leaks) std::fprintf(stderr, "plughost: leak: %s\n", leak.c_str());
}

int ExitFor(int16_t result, const std::vector<std::string>& errors, const std::vector<std::string>& leaks) {
  if (!errors.empty() || !leaks.empty()) return ExitHostError;
  return result != 0 ? ExitPluginFailed : ExitOk;
}

}  // namespace

int RunSave(const SaveOptions& given) {
  SaveOptions options = given;
  if (!options.directory.empty()) {
    if (options.dialog) {
      std::fprintf(stderr, "plughost: --dialog asks for one file at a time; it does not go with -d\n");
      return ExitUsage;
    }
    return RunSaveBatch(options);
  }
  if (options.files.size() != 2) {
    std::fprintf(stderr, "plughost: save takes IN and OUT (or several inputs with -d DIR); %zu FILE%s given\n",
                 options.files.size(), options.files.size() == 1 ? "" : "s");
    return ExitUsage;
  }
  options.input = options.files[0];
  options.output = options.files[1];
  if (options.output == "-" && options.json) {
    std::fprintf(stderr, "plughost: --json and the output on standard output (-) cannot go together\n");
    return ExitUsage;
  }
  const std::string same = SameFileProblem(options.input, {options.output});
  if (!same.empty()) {
    std::fprintf(stderr, "plughost: %s\n", same.c_str());
    return ExitUsage;
  }
  plughost::SaveSettings settings;
  settings.failWriteAfter = options.failWriteAfter;
  const std::string unusable = ParseDisplaySettings(options, &settings.monitor);
  if (!unusable.empty()) {
    std::fprintf(stderr, "plughost: %s\n", unusable.c_str());
    return ExitUsage;
  }
  const std::string noUser = PrepareDialogUser(options.dialogScript, options.dialog, options.output);
  if (!noUser.empty()) {
    std::fprintf(stderr, "plughost: %s\n", noUser.c_str());
    return ExitUsage;
  }
  plughost::PluginModule module;
  std::string error;
  if (!LoadCommandPlugin(options.plugin, &module, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return ExitHostError;
  }
  plughost::InstallInterruptHandler();
  if (options.noProgress) plughost::SetProgressStream(nullptr);
  std::string input = options.input, temporary;
  if (!PrepareInput(&input, &temporary, &error, options.inputLimit)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    UnloadCommandPlugin(&module);
    return ExitHostError;
  }
  const std::string inputName = options.input == "-" ? "standard input" : options.input;
  const std::string outputName = options.output == "-" ? "standard output" : options.output;
  const char* name = inputName.c_str();

  plughost::Document document;
  const Loaded loaded = LoadDocument(&module, input, &document);
  if (!loaded.ok) {
    if (options.json && loaded.pluginRan) {
      nlohmann::ordered_json line;
      line["result"] = loaded.result;
      line["estimate"] = nullptr;
      line["bytes"] = 0;
      line["interlace"] = nullptr;
      line["filter"] = nullptr;
      line["bufferPeak"] = 0;
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
    }
    PrintFailure(name, loaded.result, plughost::ResultWords(loaded.result), loaded.hostErrors, loaded.leaks);
    if (loaded.pluginRan && ResultIsAboutTheFile(loaded.result)) {
      const std::string why = OpenFailureReason(LookAtPng(input), loaded.result, -1);
      if (!why.empty()) std::fprintf(stderr, "plughost: %s: %s\n", name, why.c_str());
    }
    plughost::DisposeDocument(&document);
    UnloadCommandPlugin(&module);
    ReleaseInput(temporary);
    if (plughost::CaughtSignal() != 0) return ExitInterrupted;
    return ExitFor(loaded.result, loaded.hostErrors, loaded.leaks);
  }

  // A signal while the input was read: nothing is saved.
  if (plughost::CaughtSignal() != 0) {
    std::fprintf(stderr, "plughost: %s: interrupted; nothing was written to %s\n", name, outputName.c_str());
    plughost::DisposeDocument(&document);
    UnloadCommandPlugin(&module);
    ReleaseInput(temporary);
    return ExitInterrupted;
  }
  settings.scriptingParameters = BuildDescriptor(options);
  // Nothing goes to stdout while the save runs: a file-size limit may hold.
  std::fflush(stdout);
  std::fflush(stderr);
  plughost::SetFaultPlan(options.faults);
  const plughost::SaveOutcome outcome = plughost::SaveDocument(&module, &document, options.output, settings);
  plughost::SetFaultPlan(plughost::FaultPlan{});
  const bool interrupted = plughost::CaughtSignal() != 0;

  std::vector<plughost::DescriptorItem> written;
  const bool wroteBack =
      outcome.fileKept && plughost::WrittenDescriptor(settings.scriptingParameters, &written);
  const nlohmann::ordered_json interlace =
      wroteBack ? WordOf(kInterlaceChoices, plughost::EnumValue(written, kKeyInterlace)) : nullptr;
  const nlohmann::ordered_json filter =
      wroteBack ? WordOf(kFilterChoices, plughost::EnumValue(written, kKeyFilter)) : nullptr;
  if (options.json) {
    nlohmann::ordered_json line;
    line["result"] = outcome.result;
    if (outcome.estimated) {
      line["estimate"] = outcome.estimateMinimum;
    } else {
      line["estimate"] = nullptr;
    }
    line["bytes"] = outcome.bytes;
    line["interlace"] = interlace;
    line["filter"] = filter;
    line["bufferPeak"] = outcome.bufferPeak;
    std::printf("%s\n", line.dump().c_str());
  }
  std::fflush(stdout);
  // With --json the line on stdout says it all, unless --verbose asks for the words too.
  if (outcome.fileKept && (!options.json || options.verbose)) {
    const plughost::ImageLayout& l = document.layout;
    std::fprintf(stderr, "plughost: saved %s (%d × %d %s, %lld bytes, %s, %s)\n", outputName.c_str(), l.width,
                 l.height, ModeWords(l).c_str(), static_cast<long long>(outcome.bytes),
                 InterlaceWords(interlace).c_str(), FilterWords(filter).c_str());
    if (loaded.pluginRan) {
      const std::vector<std::string> dropped = ChunksNotKept(LookAtPng(input));
      if (!dropped.empty()) {
        std::string list;
        for (const std::string& type : dropped) list += (list.empty() ? "" : ", ") + type;
        std::fprintf(stderr,
                     "plughost: %s: notice: only gAMA and cHRM from the display settings are written; the input's "
                     "other chunks (%s) are not kept\n",
                     outputName.c_str(), list.c_str());
      }
    }
  }
  if (options.dialog && outcome.result == ResultUserCancelled) {
    const std::string notShown = DialogNotShownReason();
    if (!notShown.empty()) std::fprintf(stderr, "plughost: %s: %s\n", outputName.c_str(), notShown.c_str());
  }
  if (interrupted) {
    std::fprintf(stderr, "plughost: %s: interrupted; %s\n", name,
                 outcome.fileKept ? "the save had already finished" : ("nothing was written to " + outputName).c_str());
  } else {
    // A write or a seek on the output that failed is the output's problem, and named so.
    const bool outputProblem = outcome.result == ResultWriteError ||
                               (outcome.result == plughost::kIoError && outcome.failedSelector >= SelWritePrepare);
    PrintFailure(outputProblem ? outputName.c_str() : name, outcome.result, FailureWords(outcome, document),
                 outcome.hostErrors, outcome.leaks);
  }
  if (!outcome.fileKept && outcome.writeErrno != 0 && !interrupted)
    std::fprintf(stderr, "plughost: %s: %s\n", outputName.c_str(), plughost::SystemErrorWords(outcome.writeErrno).c_str());
  if (!outcome.fileKept && options.output != "-" && !interrupted && (outcome.result != 0 || !outcome.hostErrors.empty()))
    std::fprintf(stderr, "plughost: %s: not written; %s\n", outputName.c_str(),
                 plughost::SameFile(options.output, false, options.output, false) ? "the file that was there is left as it was"
                                                                                  : "no file was made");

  plughost::DisposeDescriptor(settings.scriptingParameters);
  plughost::DisposeDocument(&document);
  UnloadCommandPlugin(&module);
  ReleaseInput(temporary);
  if (interrupted && !outcome.fileKept) return ExitInterrupted;
  return ExitFor(outcome.result, outcome.hostErrors, outcome.leaks);
}
