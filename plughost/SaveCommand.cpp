// `plughost save`: a document (a PNG opened through the plug-in, or a netpbm picture) saved through
// the plug-in with the command line's options as scripting parameters; the JSON line, the messages
// and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "Batch.h"
#include "BatchNames.h"
#include "CommandSession.h"
#include "ExitStatus.h"
#include "Inputs.h"
#include "ModeName.h"
#include "SaveCommand.h"
#include "PrintableBytes.h"
#include "DialogUser.h"
#include "HostDescriptors.h"
#include "HostFiles.h"
#include "HostInputStream.h"
#include "HostNetpbm.h"
#include "HostNetpbmSource.h"
#include "HostOpen.h"
#include "HostProgress.h"
#include "HostPlugin.h"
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
const Choice kFilterChoices[] = {{kFilterWords[FilterNone], 0x50474E6F},    {kFilterWords[FilterSub], 0x50475362},
                                 {kFilterWords[FilterUp], 0x50475570},      {kFilterWords[FilterAverage], 0x50474176},
                                 {kFilterWords[FilterPaeth], 0x50475074},   {kFilterWords[FilterAdaptive], 0x50474164}};

template <size_t N>
uint32_t CodeOf(const Choice (&choices)[N], const std::string& word) {
  for (const Choice& c : choices)
    if (word == c.word) return c.code;
  // No entry in the tables has the code 0, so it can stand for an unknown word.
  return 0;
}

// An unknown code becomes JSON null, which InterlaceWords and FilterWords then put as not told.
template <size_t N>
nlohmann::ordered_json WordOf(const Choice (&choices)[N], uint32_t code) {
  for (const Choice& c : choices)
    if (code == c.code) return c.word;
  return nullptr;
}

// The 72 dpi a picture without a resolution of its own is given, in 16.16.
const int32_t kDefaultResolution = 72 << 16;

struct Loaded {
  bool ok = false;
  bool pluginRan = false;
  int16_t result = 0;
  std::vector<std::string> hostErrors, leaks;
  std::string streamProblem;  // why a stream could not be kept in a file, in words that name it
  bool notPicture = false;    // a stream that starts as neither a PNG nor a netpbm picture
  int netpbmBits = 0;         // a netpbm input's bits a sample (its maxval's), 0 for a PNG
};

// A netpbm picture's header is read and checked now, before any of its raster; its rows are read
// from the input as the save asks for them, from a stream too. Anything else is the plug-in's to
// open, and its faults are not the save's; the plug-in seeks in its file, so a stream is kept in a
// temporary file first (*temporary), which *path then names. That file is made before the stream's
// first read, as for every command's stream input; a netpbm picture needs none, and a file that
// could not be made counts only when the stream turns out to need it.
Loaded LoadDocument(plughost::PluginModule* module, std::string* path, std::string* temporary, int64_t inputLimit,
                    plughost::Document* document) {
  Loaded loaded;
  plughost::InputStream stream;
  std::string error;
  if (!plughost::OpenInputStream(*path, &stream, &error)) {
    loaded.hostErrors.push_back(error);
    return loaded;
  }
  if (inputLimit >= 0) stream.source.limit = inputLimit;
  FILE* keep = nullptr;
  std::string keepError;
  if (stream.source.stream) keep = plughost::CreateTemporaryStream("input", temporary, &keepError);
  const auto dropKept = [&] {
    if (keep == nullptr) return;
    std::fclose(keep);
    keep = nullptr;
    plughost::RemoveTemporary(*temporary);
    temporary->clear();
  };
  if (plughost::StreamLooksLikeNetpbm(&stream)) {
    dropKept();
    plughost::NetpbmHeader header;
    if (!plughost::ReadNetpbmHeader(&stream, &header, &error)) {
      loaded.hostErrors.push_back(stream.interrupted ? "interrupted" : "not a usable netpbm picture: " + error);
      plughost::CloseInputStream(&stream);
      return loaded;
    }
    document->path = *path;
    document->layout = header.layout;
    document->rows = plughost::MakeNetpbmSource(&stream, header);
    document->horizontalResolution = document->verticalResolution = kDefaultResolution;
    for (loaded.netpbmBits = 1; loaded.netpbmBits < 16 && (header.maxval >> loaded.netpbmBits) != 0; ++loaded.netpbmBits) {
    }
    loaded.ok = true;
    return loaded;
  }
  if (stream.interrupted || !stream.error.empty()) {
    dropKept();
    loaded.hostErrors.push_back(stream.interrupted ? "interrupted" : "cannot read " + *path + ": " + stream.error);
    plughost::CloseInputStream(&stream);
    return loaded;
  }
  if (stream.source.stream) {
    // Neither signature at the start: refused before anything more of the stream is read or kept.
    while (stream.end - stream.pos < plughost::kSignatureBytes && plughost::StreamRefill(&stream)) {
    }
    if (!stream.interrupted && stream.error.empty() &&
        !plughost::StartsAsPng(std::string(reinterpret_cast<const char*>(stream.buffer.data() + stream.pos),
                                           stream.end - stream.pos))) {
      dropKept();
      loaded.streamProblem = stream.source.name +
                             ": neither a PNG file nor a netpbm picture: it starts with neither signature; it was "
                             "not read further";
      loaded.notPicture = true;
      plughost::CloseInputStream(&stream);
      return loaded;
    }
    const bool kept = keep != nullptr && plughost::KeepRestOfStream(&stream, keep, temporary, &error);
    if (keep == nullptr) error = "cannot keep " + stream.source.name + " in a temporary file: " + keepError;
    keep = nullptr;
    plughost::CloseInputStream(&stream);
    if (!kept) {
      loaded.streamProblem = error;
      return loaded;
    }
    *path = *temporary;
  }
  plughost::CloseInputStream(&stream);
  plughost::SetFaultPlan(plughost::FaultPlan{});
  std::unique_ptr<plughost::RowSink> image = plughost::MakeDocumentImage(document);
  const plughost::OpenOutcome opened = plughost::OpenDocument(module, *path, document, {image.get()});
  loaded.pluginRan = !module->trace.empty();
  loaded.result = opened.result;
  loaded.hostErrors = opened.hostErrors;
  loaded.leaks = opened.leaks;
  loaded.ok = plughost::OpenSucceeded(opened);
  return loaded;
}

// A document with stored save options (a PNG's own, in the file-info block its open left) keeps
// those the command line does not name. One without them (a netpbm picture) is saved with no
// interlacing and, as libpng chooses by default, the adaptive filter for 8-bit samples and none for
// a bitmap's 1-bit rows, where filters gain little: the small files people expect. The plug-in's
// own defaults stay as they are; the choice travels in the scripting parameters.
uint32_t BuildDescriptor(const SaveOptions& options, bool storedOptions, int16_t mode) {
  const char* const defaultFilter = kFilterWords[mode == ModeBitmap ? FilterNone : FilterAdaptive];
  const std::string interlace = !options.interlace.empty() || storedOptions ? options.interlace : "none";
  const std::string filter = !options.filter.empty() || storedOptions ? options.filter : defaultFilter;
  const uint32_t id = plughost::NewDescriptor(options.dialog ? 1 : 0);
  if (!interlace.empty()) plughost::AddEnumItem(id, kKeyInterlace, kKeyInterlace, CodeOf(kInterlaceChoices, interlace));
  if (!filter.empty()) plughost::AddEnumItem(id, kKeyFilter, kKeyFilter, CodeOf(kFilterChoices, filter));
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
  if (options.dialog) {
    std::fprintf(stderr, "plughost: --dialog asks for one file at a time; it does not go with -d\n");
    return ExitUsage;
  }
  // Display settings the save could not write as given are a usage error of the whole batch,
  // before any worker starts, as they are of a single save.
  plughost::MonitorSettings monitor;
  const std::string unusable = ParseDisplaySettings(options.display, &monitor);
  if (!unusable.empty()) {
    std::fprintf(stderr, "plughost: %s\n", unusable.c_str());
    return ExitUsage;
  }
  // The folder is there before any work starts: one error, not one for every file.
  const std::string folder = FolderProblem(options.directory);
  if (!folder.empty()) {
    std::fprintf(stderr, "plughost: %s\n", folder.c_str());
    return ExitUsage;
  }
  std::vector<std::string> outputs;
  if (!BatchOutputs(options.files, options.directory, ".png", &outputs)) return ExitUsage;
  std::vector<BatchRun> runs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    BatchRun run{{"save", "--no-progress"}, options.files[i], outputs[i]};
    std::vector<std::string>& a = run.arguments;
    if (!options.interlace.empty()) a.insert(a.end(), {"--interlace", options.interlace});
    if (!options.filter.empty()) a.insert(a.end(), {"--filter", options.filter});
    if (!options.display.displayGamma.empty()) a.insert(a.end(), {"--display-gamma", options.display.displayGamma});
    if (!options.display.gammaBias.empty()) a.insert(a.end(), {"--gamma-bias", options.display.gammaBias});
    if (!options.display.chromaticities.empty()) a.insert(a.end(), {"--chromaticities", options.display.chromaticities});
    if (options.display.noGamma) a.push_back("--no-gamma");
    if (options.json) a.push_back("--json");
    if (options.verbose) a.push_back("--verbose");
    if (options.quiet) a.push_back("--quiet");
    if (!options.plugin.empty()) a.insert(a.end(), {"--plugin", options.plugin});
    // After "--", so that a name starting with "-" stays a name.
    a.insert(a.end(), {"--", options.files[i], outputs[i]});
    runs.push_back(run);
  }
  if (!ApplyWorkerDeaths(options.workerDeaths, &runs)) return ExitUsage;
  return RunBatch(runs, options.jobs, !options.noProgress && !options.quiet, options.quiet);
}

// The test for a string comes first, because the word is null when nothing was read back.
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
  for (const std::string& fault : errors) std::fprintf(stderr, "plughost: %s: %s\n", name, plughost::NameWords(fault).c_str());
  for (const std::string& leak : leaks) std::fprintf(stderr, "plughost: leak: %s\n", leak.c_str());
}

// Host faults and leaks outweigh the plug-in's result: a result of 0 with one leak still exits
// with ExitHostError.
int ExitFor(int16_t result, const std::vector<std::string>& errors, const std::vector<std::string>& leaks) {
  if (!errors.empty() || !leaks.empty()) return ExitHostError;
  return result != 0 ? ExitPluginFailed : ExitOk;
}

// What keeps a single save from starting, in the words of its message; "" when nothing does. The
// display settings go into `settings`.
std::string SaveUsageProblem(const SaveOptions& options, plughost::SaveSettings* settings) {
  if (plughost::OwnDescriptorOf(options.output) == 1 && options.json)
    return "--json and the output on standard output (-) cannot go together";
  const std::string terminal = TerminalProblem(options.input, {{options.output, "a PNG file is"}}, options.force);
  if (!terminal.empty()) return terminal;
  const std::string same = SameFileProblem(options.input, {options.output});
  if (!same.empty()) return plughost::NameWords(same);
  settings->failWriteAfter = options.failWriteAfter;
  const std::string unusable = ParseDisplaySettings(options.display, &settings->monitor);
  if (!unusable.empty()) return unusable;
  return PrepareDialogUser(options.dialogScript, options.dialog, options.output);
}

// The JSON line and the messages of a save whose document could not be had.
void ReportLoadFailure(const SaveOptions& options, const Loaded& loaded, const std::string& input, const char* name) {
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
  // An interruption is said only where it is plughost's to say (not after SIGPIPE, not in a worker).
  if (plughost::CaughtSignal() == 0 || plughost::InterruptionToBeTold()) {
    if (!loaded.streamProblem.empty())
      std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(loaded.streamProblem).c_str());
    // The first line names the reason when plughost knows it.
    const std::string words = loaded.pluginRan ? OpenFailureWords(LookAtPngAndImageData(input), loaded.result, -1)
                                               : plughost::ResultWords(loaded.result);
    PrintFailure(name, loaded.result, words, loaded.hostErrors, loaded.leaks);
  }
}

int LoadFailureStatus(const Loaded& loaded) {
  if (plughost::CaughtSignal() != 0) return ExitInterrupted;
  // No picture is the file's fault, as when a regular file is none: the plug-in would refuse it.
  if (loaded.notPicture) return ExitPluginFailed;
  if (!loaded.streamProblem.empty()) return ExitHostError;
  return ExitFor(loaded.result, loaded.hostErrors, loaded.leaks);
}

// The file was not kept: the plug-in or the host failed, or the input did.
bool SaveFailed(const plughost::SaveOutcome& outcome) {
  return !outcome.fileKept && (outcome.result != 0 || !outcome.hostErrors.empty() || !outcome.inputError.empty());
}

// A write that failed, in the plug-in or in the host's copy: told in one line, naming the output.
bool WriteFailed(const plughost::SaveOutcome& outcome, bool interrupted) {
  return SaveFailed(outcome) && !interrupted && outcome.leaks.empty() && outcome.inputError.empty() &&
         (outcome.result == ResultWriteError || (outcome.writeErrno != 0 && outcome.result == 0));
}

// The interlacing and filter the plug-in wrote back, as the JSON line and the summary name them.
struct SavedChoices {
  nlohmann::ordered_json interlace, filter;
};

SavedChoices ChoicesWritten(const plughost::SaveOutcome& outcome, uint32_t descriptor) {
  std::vector<plughost::DescriptorItem> written;
  const bool wroteBack = outcome.fileKept && plughost::WrittenDescriptor(descriptor, &written);
  SavedChoices choices;
  choices.interlace = wroteBack ? WordOf(kInterlaceChoices, plughost::EnumValue(written, kKeyInterlace)) : nullptr;
  choices.filter = wroteBack ? WordOf(kFilterChoices, plughost::EnumValue(written, kKeyFilter)) : nullptr;
  return choices;
}

void PrintSaveJson(const plughost::SaveOutcome& outcome, const SavedChoices& choices) {
  nlohmann::ordered_json line;
  line["result"] = outcome.result;
  if (outcome.estimated) {
    line["estimate"] = outcome.estimateMinimum;
  } else {
    line["estimate"] = nullptr;
  }
  line["bytes"] = outcome.bytes;
  line["interlace"] = choices.interlace;
  line["filter"] = choices.filter;
  line["bufferPeak"] = outcome.bufferPeak;
  std::printf("%s\n", line.dump().c_str());
}

// The summary line of a kept file, the notice of what it does not carry over, and the warnings
// about how it looks other than the input.
void TellSaved(const SaveOptions& options, const Loaded& loaded, const plughost::Document& document,
               const plughost::SaveOutcome& outcome, const SavedChoices& choices, const PngLook& inputLook,
               const char* name, const std::string& outputName) {
  // With --json the line on stdout says it all, unless --verbose asks for the words too; -q asks
  // for none.
  if (outcome.fileKept && !options.quiet && (!options.json || options.verbose)) {
    const plughost::ImageLayout& l = document.layout;
    std::fprintf(stderr, "plughost: saved %s (%d × %d %s, %lld bytes, %s, %s)\n", outputName.c_str(), l.width,
                 l.height, ModeWords(l).c_str(), static_cast<long long>(outcome.bytes),
                 InterlaceWords(choices.interlace).c_str(), FilterWords(choices.filter).c_str());
    if (loaded.pluginRan) {
      const std::vector<std::string> dropped = DroppedApartFromTransparency(ChunksNotKept(inputLook));
      if (!dropped.empty() || inputLook.chunksOfUnlistedTypes > 0) {
        const std::string list = ChunksNotKeptWords(dropped, inputLook);
        std::fprintf(stderr,
                     "plughost: %s: notice: only gAMA and cHRM from the display settings are written; the input's "
                     "other chunks (%s) are not kept\n",
                     outputName.c_str(), list.c_str());
      }
    }
  }
  // Shown with --json too: the saved picture looks other than the input.
  if (inputLook.transparencyBytes >= 0)
    std::fprintf(stderr, "plughost: %s: %s\n", name, TransparencyDroppedWarning().c_str());
  // Samples of more than 8 bits, from a 16-bit PNG or a netpbm maxval above 255.
  const int inputBits = loaded.pluginRan ? (inputLook.header ? inputLook.bitDepth : 0) : loaded.netpbmBits;
  if (outcome.fileKept && inputBits > 8) std::fprintf(stderr, "plughost: %s: %s\n", name, SamplesCutWarning(inputBits).c_str());
}

// Why the save did not end well, said once, with what became of the target at the end of the line
// that explains it.
void TellSaveFailure(const SaveOptions& options, const plughost::Document& document,
                     const plughost::SaveOutcome& outcome, bool interrupted, const char* name,
                     const std::string& outputName) {
  // A folder moved meanwhile holds the old file, if there was one, under its new name.
  const std::string left = plughost::OwnDescriptorOf(options.output) >= 0 ? ""
                           : !outcome.folderMoved.empty()
                               ? outcome.folderMoved + "; what was there is left as it was, and the temporary file "
                                 "was removed from it"
                           : plughost::SameFile(options.output, false, options.output, false)
                               ? "the file that was there is left as it was"
                               : "no file was made";
  const std::string fate = left.empty() ? "" : "not written; " + left;
  if (interrupted) {
    if (plughost::InterruptionToBeTold())
      std::fprintf(stderr, "plughost: %s: interrupted; %s\n", name,
                   outcome.fileKept ? "the save had already finished" : ("nothing was written to " + outputName).c_str());
  } else if (WriteFailed(outcome, interrupted)) {
    std::string line = outcome.result == ResultWriteError ? "cannot write it" : "";
    if (outcome.result == ResultWriteError && outcome.writeErrno != 0)
      line += ", as " + plughost::SystemErrorWords(outcome.writeErrno);
    for (const std::string& fault : outcome.hostErrors) line += (line.empty() ? "" : "; ") + fault;
    if (!left.empty()) line += "; " + left;
    // The result code ends the line, as on every other failure's line.
    if (outcome.result == ResultWriteError) line += " (result " + std::to_string(outcome.result) + ")";
    std::fprintf(stderr, "plughost: %s: %s\n", outputName.c_str(), plughost::NameWords(line).c_str());
  } else {
    // A write or a seek on the output that failed is the output's problem, and named so.
    const bool outputProblem = outcome.result == ResultWriteError ||
                               (outcome.result == plughost::kIoError && outcome.failedSelector >= SelWritePrepare);
    if (!outcome.inputError.empty()) {
      // The plug-in only answers the rows it did not get; the input is what failed.
      std::fprintf(stderr, "plughost: %s: not a usable netpbm picture: %s\n", name, plughost::NameWords(outcome.inputError).c_str());
      PrintFailure(name, 0, "", outcome.hostErrors, outcome.leaks);
    } else {
      PrintFailure(outputProblem ? outputName.c_str() : name, outcome.result, FailureWords(outcome, document),
                   outcome.hostErrors, outcome.leaks);
    }
    if (SaveFailed(outcome) && !fate.empty())
      std::fprintf(stderr, "plughost: %s: %s\n", outputName.c_str(), plughost::NameWords(fate).c_str());
  }
}

// The JSON line and every message of a save that ran.
void ReportSave(const SaveOptions& options, const Loaded& loaded, const CommandSession& session, uint32_t descriptor,
                const plughost::SaveOutcome& outcome, bool interrupted, const char* name,
                const std::string& outputName) {
  const SavedChoices choices = ChoicesWritten(outcome, descriptor);
  if (options.json) PrintSaveJson(outcome, choices);
  std::fflush(stdout);
  // What the saved file does not carry over from a PNG input, looked at once.
  const PngLook inputLook =
      outcome.fileKept && loaded.pluginRan ? LookAtPng(session.input, LookDepth::AfterSoundOpen) : PngLook{};
  TellSaved(options, loaded, session.document, outcome, choices, inputLook, name, outputName);
  if (options.dialog && outcome.result == ResultUserCancelled) {
    const std::string notShown = DialogNotShownReason();
    if (!notShown.empty()) std::fprintf(stderr, "plughost: %s: %s\n", outputName.c_str(), notShown.c_str());
  }
  TellSaveFailure(options, session.document, outcome, interrupted, name, outputName);
}

int SaveStatus(const plughost::SaveOutcome& outcome, bool interrupted) {
  if (interrupted && !outcome.fileKept) return ExitInterrupted;
  // An output that cannot be written is a host error, whichever side's write failed, and so is
  // an input that turned out not to be usable.
  if (WriteFailed(outcome, interrupted) || !outcome.inputError.empty()) return ExitHostError;
  return ExitFor(outcome.result, outcome.hostErrors, outcome.leaks);
}

}  // namespace

int RunSave(const SaveOptions& given) {
  SaveOptions options = given;
  if (!options.directory.empty()) return RunSaveBatch(options);
  if (options.files.size() != 2) {
    std::fprintf(stderr, "plughost: save takes IN and OUT (or several inputs with -d DIR); %zu FILE%s given\n",
                 options.files.size(), options.files.size() == 1 ? "" : "s");
    return ExitUsage;
  }
  options.input = options.files[0];
  options.output = options.files[1];
  plughost::ReleaseWaitingReaderAtExit(options.output);  // a FIFO's reader is never left waiting
  plughost::SaveSettings settings;
  const std::string usage = SaveUsageProblem(options, &settings);
  if (!usage.empty()) {
    std::fprintf(stderr, "plughost: %s\n", usage.c_str());
    return ExitUsage;
  }

  CommandSession session;
  // -q: no progress bar either.
  if (!session.Start(options.plugin, !options.noProgress && !options.quiet)) return ExitHostError;
  std::string error;
  // Every message names the files with their control bytes escaped.
  const std::string inputName = options.input == "-" ? "standard input" : plughost::NameWords(options.input);
  const std::string outputName = options.output == "-" ? "standard output" : plughost::NameWords(options.output);
  const char* name = inputName.c_str();
  session.input = options.input;
  const Loaded loaded =
      LoadDocument(&session.module, &session.input, &session.temporary, options.inputLimit, &session.document);
  if (!loaded.ok) {
    ReportLoadFailure(options, loaded, session.input, name);
    return LoadFailureStatus(loaded);
  }
  // A signal while the input was read: nothing is saved.
  if (plughost::CaughtSignal() != 0) {
    if (plughost::InterruptionToBeTold())
      std::fprintf(stderr, "plughost: %s: interrupted; nothing was written to %s\n", name, outputName.c_str());
    return ExitInterrupted;
  }

  settings.scriptingParameters =
      BuildDescriptor(options, session.document.fileInfo != nullptr, session.document.layout.mode);
  // Nothing goes to stdout while the save runs: a file-size limit may hold.
  std::fflush(stdout);
  std::fflush(stderr);
  plughost::SetFaultPlan(options.faults);
  const plughost::SaveOutcome outcome = plughost::SaveDocument(&session.module, &session.document, options.output, settings);
  plughost::SetFaultPlan(plughost::FaultPlan{});
  const bool interrupted = plughost::CaughtSignal() != 0;

  ReportSave(options, loaded, session, settings.scriptingParameters, outcome, interrupted, name, outputName);
  plughost::DisposeDescriptor(settings.scriptingParameters);
  return SaveStatus(outcome, interrupted);
}
