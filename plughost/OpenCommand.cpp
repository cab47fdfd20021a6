// `plughost open`: one document opened through the plug-in, its outputs, the JSON line, the
// messages and the exit status; with -d, a batch of them.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "Batch.h"
#include "BatchNames.h"
#include "CommandSession.h"
#include "ExitStatus.h"
#include "Inputs.h"
#include "ModeName.h"
#include "OpenCommand.h"
#include "HostConsole.h"
#include "HostOpen.h"
#include "HostOutputFile.h"
#include "HostOutputs.h"
#include "HostProgress.h"
#include "HostReplacement.h"
#include "HostPlugin.h"
#include "Messages.h"
#include "PngLook.h"
#include "PieceFile.h"
#include "PrintableBytes.h"

namespace {

// Stops the open at the next row once a signal has asked plughost to end; the outputs then go.
struct InterruptWatch : plughost::RowSink {
  bool Begin(const plughost::ImageLayout&, const FormatParams&) override { return plughost::CaughtSignal() == 0; }
  bool Row(const uint8_t*) override { return plughost::CaughtSignal() == 0; }
  bool Restart() override { return true; }
  bool End() override { return plughost::CaughtSignal() == 0; }
  void Abandon() override {}
  std::string Error() const override { return "interrupted"; }
  // It keeps nothing, so it never stands in the way of pieces that go to their places.
  bool Placeable() const override { return true; }
  bool BeginPlacing() override { return plughost::CaughtSignal() == 0; }
  bool Place(const plughost::Piece&) override { return plughost::CaughtSignal() == 0; }
};

void PrintJson(const plughost::OpenOutcome& outcome, const plughost::Document& document, const PngLook& look) {
  const plughost::ImageLayout& d = outcome.described;
  const PngFileInfo* info = plughost::DocumentFileInfo(document);  // cleared below when not filled
  // What read start described is there only once it succeeded; nothing else is given as if read.
  const bool described = !(outcome.result != 0 && outcome.failedSelector >= 0 && outcome.failedSelector <= SelReadStart);
  auto field = [described](int32_t value) -> nlohmann::ordered_json {
    if (!described || value <= 0) return nullptr;
    return value;
  };
  nlohmann::ordered_json line;
  line["result"] = outcome.result;
  if (described) {
    line["mode"] = ModeName(d.mode);
  } else {
    line["mode"] = nullptr;
  }
  line["width"] = field(d.width);
  line["height"] = field(d.height);
  line["planes"] = field(d.planes);
  line["rowStride"] = field(d.rowStride);
  line["paletteCount"] = look.paletteCount;
  // Without the plug-in's file-info block, or before read start has filled it, there is nothing to tell.
  if (!described) info = nullptr;
  if (info != nullptr) {
    line["interlace"] = info->interlace;
    line["filter"] = info->filterChoice;
  } else {
    line["interlace"] = nullptr;
    line["filter"] = nullptr;
  }
  line["bufferPeak"] = outcome.bufferPeak;
  if (look.header) {
    line["bitDepth"] = look.bitDepth;
    line["colourType"] = look.colourType;
  } else {
    line["bitDepth"] = nullptr;
    line["colourType"] = nullptr;
  }
  if (look.signature) {
    line["transparency"] = look.transparencyBytes >= 0;
  } else {
    line["transparency"] = nullptr;
  }
  if (info != nullptr) {
    line["interlaceName"] = InterlaceName(info->interlace);
    line["filterName"] = FilterName(info->filterChoice);
  } else {
    line["interlaceName"] = nullptr;
    line["filterName"] = nullptr;
  }
  std::printf("%s\n", line.dump().c_str());
}

// The colour tables after the read: red, green and blue, 256 bytes each. Finished, not yet in place.
bool WritePalette(plughost::OutputFile* out, const plughost::Document& document, std::string* error) {
  // The && chain stops at the first step that fails, so no later step runs and out->error is read
  // straight after the failure. A full file is 3 × 256 = 768 bytes; RunOpen puts it in place with
  // CommitOutput.
  bool ok = plughost::CreateOutput(out) && plughost::WriteOutput(out, document.redTable, 256) &&
            plughost::WriteOutput(out, document.greenTable, 256) &&
            plughost::WriteOutput(out, document.blueTable, 256) && plughost::CloseOutput(out);
  if (!ok) {
    *error = out->error;
    plughost::RemoveOutput(out);
  }
  return ok;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ", ") + (n == "-" ? std::string("standard output") : plughost::NameWords(n));
  return all;
}

// For a rename that failed after others went through: the targets that already hold their new contents.
std::string ReplacedWords(const std::vector<std::string>& replaced) {
  if (replaced.empty()) return "";
  return "; already replaced with the new contents: " + JoinNames(replaced);
}

// The lower-case extension of a file name, dot included; "" when it has none.
std::string Extension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = name.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// The picture format of -o: --format when given, else what the name's extension asks for (.ppm,
// .pgm, .pbm), else PAM, for .pam, for standard output and for any other name. A name whose
// extension asks for another format than --format is refused: one of the two is a slip.
bool ChoosePictureFormat(const std::string& name, const std::string& given, plughost::NetpbmFormat* format,
                         std::string* error) {
  const struct {
    const char* word;
    plughost::NetpbmFormat format;
  } kFormats[] = {{"pam", plughost::NetpbmFormat::Pam},
                  {"ppm", plughost::NetpbmFormat::Ppm},
                  {"pgm", plughost::NetpbmFormat::Pgm},
                  {"pbm", plughost::NetpbmFormat::Pbm}};
  const std::string extension = Extension(name);
  bool named = false;
  *format = plughost::NetpbmFormat::Pam;
  for (const auto& f : kFormats) {
    if (extension == std::string(".") + f.word) {
      *format = f.format;
      named = true;
    }
  }
  if (given.empty()) return true;
  plughost::NetpbmFormat chosen = plughost::NetpbmFormat::Pam;
  for (const auto& f : kFormats)
    if (given == f.word) chosen = f.format;
  if (named && chosen != *format) {
    *error = "-o " + plughost::NameWords(name) + " names a " + plughost::NetpbmFormatName(*format) + " picture, but --format " +
             given + " asks for " + plughost::NetpbmFormatName(chosen) + "; give one of the two";
    return false;
  }
  *format = chosen;
  return true;
}

int RunOpenBatch(const OpenOptions& options) {
  if (!options.raw.empty() || !options.palette.empty() || !options.pam.empty() || !options.pieces.empty()) {
    std::fprintf(stderr,
                 "plughost: -d writes one picture per input; --raw, --palette, -o and --pieces take a single input\n");
    return ExitUsage;
  }
  // The folder is there before any work starts: one error, not one for every file.
  const std::string folder = FolderProblem(options.directory);
  if (!folder.empty()) {
    std::fprintf(stderr, "plughost: %s\n", folder.c_str());
    return ExitUsage;
  }
  // --format names each picture's extension, PAM's by default.
  const std::string extension = "." + (options.format.empty() ? std::string("pam") : options.format);
  std::vector<std::string> outputs;
  if (!BatchOutputs(options.inputs, options.directory, extension.c_str(), &outputs)) return ExitUsage;
  std::vector<BatchRun> runs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // The names go where no option can be read into them: the output joined to its option, the
    // input after "--", so that a name starting with "-" stays a name.
    BatchRun run{{"open", "--output=" + outputs[i], "--no-progress"}, options.inputs[i], outputs[i]};
    if (!options.format.empty()) run.arguments.push_back("--format=" + options.format);
    if (options.json) run.arguments.push_back("--json");
    if (options.verbose) run.arguments.push_back("--verbose");
    if (options.quiet) run.arguments.push_back("--quiet");
    if (!options.plugin.empty()) run.arguments.insert(run.arguments.end(), {"--plugin", options.plugin});
    run.arguments.insert(run.arguments.end(), {"--", options.inputs[i]});
    runs.push_back(run);
  }
  if (!ApplyWorkerDeaths(options.workerDeaths, &runs)) return ExitUsage;
  return RunBatch(runs, options.jobs, !options.noProgress && !options.quiet, options.quiet);
}

// The names of the outputs, in the order their checks take them.
std::vector<std::string> OutputNames(const OpenOptions& options) {
  return {options.raw, options.palette, options.pam, options.pieces};
}

// What keeps a single open from starting, in the words of its message; "" when nothing does.
// `format` is then -o's picture format.
std::string OpenUsageProblem(const OpenOptions& options, plughost::NetpbmFormat* format) {
  for (const std::string& out : OutputNames(options))
    if (!out.empty() && plughost::OwnDescriptorOf(out) == 1 && options.json)
      return "--json and an output on standard output (-) cannot go together";
  if (!options.format.empty() && options.pam.empty()) return "--format sets the picture format of -o or of -d";
  std::string formatError;
  if (!ChoosePictureFormat(options.pam, options.format, format, &formatError)) return formatError;
  const std::string& given = options.inputs[0];
  const std::string terminal = TerminalProblem(
      given, {{options.pam, "a PAM picture is"}, {options.raw, "the rows are"}, {options.palette, "the colour tables are"}},
      options.force);
  if (!terminal.empty()) return terminal;
  const std::string same = SameFileProblem(given, OutputNames(options));
  return same.empty() ? "" : plughost::NameWords(same);
}

// The outputs of one open. They exist from the start, so that every failure, however early,
// releases a FIFO's waiting reader through Abandon; they are abandoned at their end unless
// CommitOutputs settled them.
struct OpenOutputs {
  std::vector<std::unique_ptr<plughost::RowSink>> sinks;
  std::vector<plughost::RowSink*> targets;  // the interrupt watch first, then the sinks that write
  std::vector<std::string> names;           // the name each target writes, in the same order; the watch writes nothing
  plughost::OutputFile palette;
  bool settled = false;

  OpenOutputs(const OpenOptions& options, plughost::NetpbmFormat format) {
    sinks.push_back(std::make_unique<InterruptWatch>());
    if (!options.raw.empty()) sinks.push_back(plughost::MakeRawOutput(options.raw));
    if (!options.pam.empty()) sinks.push_back(plughost::MakeNetpbmOutput(options.pam, format));
    for (auto& sink : sinks) targets.push_back(sink.get());
    names = {""};
    if (!options.raw.empty()) names.push_back(options.raw);
    if (!options.pam.empty()) names.push_back(options.pam);
    palette.path = options.palette;
  }
  OpenOutputs(const OpenOutputs&) = delete;
  OpenOutputs& operator=(const OpenOutputs&) = delete;
  ~OpenOutputs() {
    if (!settled) Abandon();
  }
  void Abandon() {
    for (plughost::RowSink* sink : targets) sink->Abandon();
    plughost::RemoveOutput(&palette);
  }
};

// What became of the outputs once the open was over.
struct CommittedOutputs {
  bool ok = false;                      // every output is in its place
  std::vector<std::string> replaced;    // the regular files that took their places
  std::vector<std::string> delivered;   // the direct outputs that went out whole
  std::vector<std::string> incomplete;  // the words about outputs left short
};

// The outputs of an open that went well (`ok`) put in their places, else abandoned: the colour
// tables written, then, only once every output is complete, the direct ones closed first and the
// regular files renamed after them, so that no rename happens before the last byte went out. Each
// failure goes to the outcome's host errors, with the targets already replaced.
CommittedOutputs CommitOutputs(OpenOutputs* outputs, const plughost::Document& document, bool ok,
                               plughost::OpenOutcome* outcome) {
  CommittedOutputs done;
  std::vector<plughost::RowSink*>& targets = outputs->targets;
  plughost::OutputFile& palette = outputs->palette;
  std::string error;
  if (ok && !palette.path.empty() && !WritePalette(&palette, document, &error)) {
    outcome->hostErrors.push_back(error);
    ok = false;
  }
  if (ok) {
    std::vector<std::pair<plughost::RowSink*, std::string>> order;
    for (size_t i = 1; i < targets.size(); ++i)
      if (targets[i]->Direct()) order.emplace_back(targets[i], outputs->names[i]);
    for (size_t i = 1; i < targets.size(); ++i)
      if (!targets[i]->Direct()) order.emplace_back(targets[i], outputs->names[i]);
    for (const auto& [sink, target] : order) {
      // A signal that comes while the outputs go into place stops the renames still to come.
      if (plughost::CaughtSignal() != 0) {
        ok = false;
        break;
      }
      if (!sink->Commit()) {
        outcome->hostErrors.push_back(sink->Error() + ReplacedWords(done.replaced));
        ok = false;
        break;
      }
      if (!sink->Direct()) done.replaced.push_back(target);
    }
    if (ok && !palette.path.empty() && plughost::CaughtSignal() != 0) ok = false;
    if (ok && !palette.path.empty()) {
      if (plughost::CommitOutput(&palette)) {
        if (!plughost::IsDirect(palette)) done.replaced.push_back(palette.path);
      } else {
        outcome->hostErrors.push_back(palette.error + ReplacedWords(done.replaced));
        ok = false;
      }
    }
  }
  // The direct outputs that went out whole: every row had reached them when the open ended.
  for (size_t i = 1; i < targets.size(); ++i)
    if (targets[i]->Direct() && plughost::OpenSucceeded(*outcome)) done.delivered.push_back(outputs->names[i]);
  if (plughost::IsDirect(palette) && palette.delivered) done.delivered.push_back(palette.path);
  if (!ok) {
    for (plughost::RowSink* sink : targets) {
      sink->Abandon();
      const std::string words = sink->Incomplete();
      if (!words.empty()) done.incomplete.push_back(words);
    }
    plughost::RemoveOutput(&palette);
  }
  outputs->settled = true;
  done.ok = ok;
  return done;
}

// The words after "interrupted; ": what the outputs had become when the signal came.
std::string InterruptedWords(const CommittedOutputs& done) {
  if (done.ok) return "every output had already been written";
  if (!done.replaced.empty() || !done.delivered.empty()) {
    std::vector<std::string> written = done.delivered;
    written.insert(written.end(), done.replaced.begin(), done.replaced.end());
    return "already written: " + JoinNames(written) + "; no other output was written";
  }
  if (!done.incomplete.empty()) return JoinNames(done.incomplete);
  return "no output was written";
}

// The summary line of an open that went well: what was read, and what was written where.
std::string OpenSummaryLine(const OpenOptions& options, plughost::NetpbmFormat format, const char* name,
                            const plughost::OpenOutcome& outcome, const PngLook& look) {
  std::string line = OpenSummary(name, outcome.described, look);
  std::vector<std::string> written;
  if (!options.pam.empty())
    written.push_back(std::string(plughost::NetpbmFormatName(format)) + " picture " +
                      (options.pam == "-" ? std::string("to standard output") : plughost::NameWords(options.pam)));
  if (!options.raw.empty()) written.push_back("rows " + (options.raw == "-" ? std::string("to standard output") : plughost::NameWords(options.raw)));
  if (!options.palette.empty()) written.push_back("colour tables " + plughost::NameWords(options.palette));
  line += written.empty() ? "; nothing written" : "; wrote ";
  for (size_t i = 0; i < written.size(); ++i) line += (i ? ", " : "") + written[i];
  return line;
}

// The warnings and the summary line of an open whose outputs are all in place.
void TellSoundOpen(const OpenOptions& options, plughost::NetpbmFormat format, const char* name,
                   const plughost::OpenOutcome& outcome, const PngLook& look) {
  for (const std::string& warning : PassedOverChecksumWarnings(look))
    std::fprintf(stderr, "plughost: %s: %s\n", name, warning.c_str());
  if (look.transparencyBytes >= 0) std::fprintf(stderr, "plughost: %s: %s\n", name, TransparencyDroppedWarning().c_str());
  if (look.header && look.bitDepth > 8) std::fprintf(stderr, "plughost: %s: %s\n", name, SamplesCutWarning(look.bitDepth).c_str());
  if (!options.pam.empty()) {
    const std::string lost = plughost::NetpbmLossWords(outcome.described, format);
    if (!lost.empty())
      std::fprintf(stderr, "plughost: %s: %s\n", options.pam == "-" ? "standard output" : plughost::NameWords(options.pam).c_str(),
                   lost.c_str());
  }
  if (!options.quiet && (options.verbose || plughost::ErrorStreamIsTerminal()))
    std::fprintf(stderr, "plughost: %s\n", OpenSummaryLine(options, format, name, outcome, look).c_str());
}

// The JSON line and every message of an open, its outputs committed or abandoned; answers whether a
// signal had come by the time the messages were said.
bool ReportOpen(const OpenOptions& options, plughost::NetpbmFormat format, const CommandSession& session,
                const plughost::OpenOutcome& outcome, const CommittedOutputs& done) {
  const std::string& input = session.input;
  // The image data is looked at only to say why an open failed: it costs another inflate. A sound
  // open needs only the chunk headers (for the notices) and the small chunks the plug-in passed
  // over; an open that failed in the host only is told from a full walk.
  const PngLook look = outcome.result != 0             ? LookAtPngAndImageData(input)
                       : plughost::OpenSucceeded(outcome) ? LookAtPng(input, LookDepth::AfterSoundOpen)
                                                          : LookAtPng(input);
  if (options.json && !session.module.trace.empty()) PrintJson(outcome, session.document, look);
  std::fflush(stdout);

  // Every message names the input with its control bytes escaped.
  const std::string& given = options.inputs[0];
  const std::string inputWords = given == "-" ? "standard input" : plughost::NameWords(given);
  const char* name = inputWords.c_str();
  const bool interrupted = plughost::CaughtSignal() != 0;
  if (interrupted) {
    if (plughost::InterruptionToBeTold())
      std::fprintf(stderr, "plughost: %s: interrupted; %s\n", name, InterruptedWords(done).c_str());
  } else {
    if (outcome.result != 0)
      std::fprintf(stderr, "plughost: %s: %s (result %d)\n", name,
                   OpenFailureWords(look, outcome.result, outcome.failedSelector).c_str(), outcome.result);
    // The host's errors and the words about incomplete outputs may name files.
    for (const std::string& fault : outcome.hostErrors)
      std::fprintf(stderr, "plughost: %s: %s\n", name, plughost::NameWords(fault).c_str());
    for (const std::string& words : done.incomplete) std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(words).c_str());
  }
  for (const std::string& leak : outcome.leaks) std::fprintf(stderr, "plughost: leak: %s\n", leak.c_str());
  if (done.ok) TellSoundOpen(options, format, name, outcome, look);
  return interrupted;
}

int OpenStatus(bool interrupted, const plughost::OpenOutcome& outcome) {
  if (interrupted) return ExitInterrupted;
  if (!outcome.hostErrors.empty() || !outcome.leaks.empty()) return ExitHostError;
  return outcome.result != 0 ? ExitPluginFailed : ExitOk;
}

}  // namespace

int RunOpen(const OpenOptions& options) {
  if (!options.directory.empty()) return RunOpenBatch(options);
  if (options.inputs.size() != 1) {
    std::fprintf(stderr, "plughost: open takes one FILE, or several with -d DIR\n");
    return ExitUsage;
  }
  plughost::NetpbmFormat format = plughost::NetpbmFormat::Pam;
  const std::string usage = OpenUsageProblem(options, &format);
  if (!usage.empty()) {
    std::fprintf(stderr, "plughost: %s\n", usage.c_str());
    for (const std::string& o : OutputNames(options)) plughost::ReleaseWaitingReader(o);
    return ExitUsage;
  }

  CommandSession session;
  OpenOutputs outputs(options, format);
  // -q: no progress bar either.
  if (!session.Start(options.plugin, !options.noProgress && !options.quiet)) return ExitHostError;
  std::string error;
  bool notPng = false;
  if (!session.PrepareInput(options.inputs[0], options.inputLimit, &error, &notPng)) {
    if (plughost::CaughtSignal() == 0 || plughost::InterruptionToBeTold())
      std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(error).c_str());
    // No PNG is the file's fault, as when a regular file is none: the plug-in would refuse it.
    return notPng ? ExitPluginFailed : ExitHostError;
  }

  plughost::SetFaultPlan(options.faults);
  plughost::PieceLog pieces;
  plughost::OpenOutcome outcome = plughost::OpenDocument(&session.module, session.input, &session.document,
                                                         outputs.targets, options.pieces.empty() ? nullptr : &pieces);
  const bool interrupted = plughost::CaughtSignal() != 0;
  // The pieces as they came, also those of an open that failed: they are what a host showed.
  if (!options.pieces.empty() && !session.module.trace.empty() && !interrupted &&
      !WritePieceFile(options.pieces, pieces, &error))
    outcome.hostErrors.push_back(error);

  const CommittedOutputs done =
      CommitOutputs(&outputs, session.document, plughost::OpenSucceeded(outcome) && !interrupted, &outcome);
  // The status goes by whether a signal had come by the time the messages were said.
  const bool interruptedByThen = ReportOpen(options, format, session, outcome, done);
  return OpenStatus(interruptedByThen, outcome);
}
