// `plughost info`: what is in PNG files, from plughost's own look and without the plug-in: the
// chunks in order, the header, palette and transparency sizes, gamma and colour chunks, text
// keywords, and what an open through the plug-in keeps and drops.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "InfoCommand.h"
#include "ExitStatus.h"
#include "Inputs.h"
#include "HostConsole.h"
#include "HostNames.h"
#include "HostProgress.h"
#include "PngFormat.h"
#include "PngLook.h"
#include "PrintableBytes.h"

namespace {

// Reports on each input in turn, as one JSON line or as indented text, from a single PngLook.
// RunInfo fetches the input, has LookAtPng examine it, asks OpenProblem for a verdict and hands
// all three results to Json or PrintText. Those two only format and decide nothing about the exit
// status. An input that fails does not stop the ones after it.
const char* ColourTypeWords(int t) {
  switch (t) {
    case ColourGray: return "grey";
    case ColourRGB: return "RGB";
    case ColourIndexed: return "indexed";
    case ColourGrayAlpha: return "grey with alpha";
    case ColourRGBAlpha: return "RGB with alpha";
    default: return "unknown";
  }
}

// The JSON of one value as the line carries it: every byte from the file is escaped already, and the
// file name is written apart, by JsonName.
std::string Dumped(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The members of an object, without its braces, for a line written piece by piece.
std::string Members(const nlohmann::ordered_json& object) {
  const std::string all = Dumped(object);
  return all.size() > 2 ? all.substr(1, all.size() - 2) : "";
}

nlohmann::ordered_json ChunkJson(const PngChunk& c) {
  nlohmann::ordered_json chunk;
  chunk["type"] = ChunkTypeWords(c.type);
  chunk["offset"] = c.offset;
  chunk["length"] = c.length;
  if (c.complete) {
    chunk["crcMatches"] = c.crcMatches;
  } else {
    chunk["crcMatches"] = nullptr;
  }
  return chunk;
}

bool IsText(const std::string& type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

// Every text keyword in order, from the look when it listed them all, else from another walk.
void EachKeyword(const std::string& path, const PngLook& look, const std::function<void(const std::string&)>& each) {
  if (look.textChunks <= look.textKeywords.size()) {
    for (const std::string& k : look.textKeywords) each(k);
    return;
  }
  LookAtPng(path, LookDepth::Full, [&](const PngChunk& c, const std::vector<uint8_t>& head) {
    if (IsText(c.type) && c.complete) each(TextKeyword(head));
  });
}

// The line is written as the chunks are walked again, so that it costs no memory per chunk.
// `file` is the name as given (or "standard input"), which JsonName writes reversibly.
void PrintJson(const std::string& file, const std::string& path, const PngLook& look, const std::string& problem,
               bool hostLimit) {
  nlohmann::ordered_json head;
  head["size"] = look.size;
  head["png"] = look.signature;
  std::printf("{\"file\":%s,%s,\"chunks\":[", plughost::JsonName(file).c_str(), Members(head).c_str());
  bool first = true;
  if (look.chunkCount > 0) {
    LookAtPng(path, LookDepth::Full, [&first](const PngChunk& c, const std::vector<uint8_t>&) {
      std::printf("%s%s", first ? "" : ",", Dumped(ChunkJson(c)).c_str());
      first = false;
    });
  }
  nlohmann::ordered_json line;
  if (look.header) {
    line["width"] = look.width;
    line["height"] = look.height;
    line["bitDepth"] = look.bitDepth;
    line["colourType"] = look.colourType;
    line["compression"] = look.compression;
    line["filterMethod"] = look.filterMethod;
    line["interlace"] = look.interlace;
  } else {
    for (const char* key : {"width", "height", "bitDepth", "colourType", "compression", "filterMethod", "interlace"})
      line[key] = nullptr;
  }
  line["paletteEntries"] = look.paletteEntries >= 0 ? nlohmann::ordered_json(look.paletteEntries) : nullptr;
  line["transparencyBytes"] = look.transparencyBytes >= 0 ? nlohmann::ordered_json(look.transparencyBytes) : nullptr;
  line["gamma"] = look.gamma ? nlohmann::ordered_json(look.gammaValue) : nullptr;
  line["chromaticities"] = look.chromaticities;
  line["sRGB"] = look.srgb;
  line["iCCP"] = look.iccp;
  std::printf("],%s,\"textKeywords\":[", Members(line).c_str());
  first = true;
  EachKeyword(path, look, [&first](const std::string& k) {
    std::printf("%s%s", first ? "" : ",", Dumped(LatinTextWords(k)).c_str());
    first = false;
  });
  nlohmann::ordered_json tail;
  tail["truncated"] = look.truncated;
  tail["notKept"] = ChunksNotKept(look);
  // Only a file of more chunk types than are listed has the count of the others.
  if (look.chunksOfUnlistedTypes > 0) tail["chunksOfUnlistedTypes"] = look.chunksOfUnlistedTypes;
  if (problem.empty()) {
    tail["problem"] = nullptr;
  } else {
    tail["problem"] = problem;
  }
  tail["hostLimit"] = !problem.empty() && hostLimit;
  std::printf("],%s}\n", Members(tail).c_str());
}

const char* ChecksumWords(const PngChunk& c) {
  return !c.complete ? "missing (the file ends)" : (c.crcMatches ? "matches" : "DOES NOT MATCH");
}

// The chunk lines as the chunks come: every chunk on its own with `everyChunk`; else a run of two or
// more IDAT chunks (a file may hold thousands) as one line with their count, their bytes and whether
// every checksum matches, naming the first that does not. Only the run's sums are held.
class ChunkLines {
 public:
  explicit ChunkLines(bool everyChunk) : everyChunk_(everyChunk) {}

  void Add(const PngChunk& c) {
    if (!everyChunk_ && c.type == "IDAT") {
      if (count_ == 0) first_ = c;
      ++count_;
      bytes_ += c.length;
      if (!failing_ && !(c.complete && c.crcMatches)) {
        failing_ = true;
        failingChunk_ = c;
        failingNumber_ = count_;
      }
      return;
    }
    Flush();
    PrintOne(c);
  }

  // The run held, if any, goes out.
  void Flush() {
    if (count_ == 1) {
      PrintOne(first_);
    } else if (count_ > 1) {
      std::string checksums = "every checksum matches";
      if (failing_)
        checksums = "the checksum of chunk " + std::to_string(failingNumber_) + " (at " +
                    std::to_string(failingChunk_.offset) + ") " + ChecksumWords(failingChunk_);
      std::printf("    IDAT at %10lld, %10lld bytes in %lld chunks, %s (-v lists each)\n",
                  static_cast<long long>(first_.offset), bytes_, count_, checksums.c_str());
    }
    count_ = 0;
    bytes_ = 0;
    failing_ = false;
  }

 private:
  static void PrintOne(const PngChunk& c) {
    std::printf("    %-4s at %10lld, %10u bytes, checksum %s\n", ChunkTypeWords(c.type).c_str(),
                static_cast<long long>(c.offset), c.length, ChecksumWords(c));
  }

  bool everyChunk_;
  PngChunk first_, failingChunk_;
  long long count_ = 0, bytes_ = 0, failingNumber_ = 0;
  bool failing_ = false;
};

void PrintText(const std::string& name, const std::string& path, const PngLook& look, const std::string& problem,
               bool hostLimit, bool everyChunk) {
  std::printf("%s: %lld bytes\n", name.c_str(), static_cast<long long>(look.size));
  if (look.header) {
    std::printf("  header: %u × %u, %s, bit depth %d, compression %d, filter method %d, %s\n", look.width, look.height,
                ColourTypeWords(look.colourType), look.bitDepth, look.compression, look.filterMethod,
                look.interlace == 1 ? "Adam7-interlaced" : (look.interlace == 0 ? "not interlaced" : "interlace method ?"));
  }
  if (look.chunkCount > 0) {
    std::printf("  chunks:\n");
    ChunkLines lines(everyChunk);
    LookAtPng(path, LookDepth::Full, [&lines](const PngChunk& c, const std::vector<uint8_t>&) { lines.Add(c); });
    lines.Flush();
  }
  if (look.paletteEntries >= 0) std::printf("  palette: %d entries\n", look.paletteEntries);
  if (look.transparencyBytes >= 0) std::printf("  transparency (tRNS): %d bytes\n", look.transparencyBytes);
  if (look.gamma) std::printf("  gamma: %.5f\n", look.gammaValue / 100000.0);
  if (look.chromaticities) std::printf("  chromaticities (cHRM): present\n");
  if (look.srgb) std::printf("  sRGB: present\n");
  if (look.iccp) std::printf("  ICC profile (iCCP): present\n");
  EachKeyword(path, look, [](const std::string& k) { std::printf("  text: %s\n", LatinTextWords(k).c_str()); });
  if (look.signature) {
    const std::string list = ChunksNotKeptWords(ChunksNotKept(look), look);
    // The host's modes hold 8 bits a sample: a 16-bit file's are cut.
    const bool cut = look.header && look.bitDepth > 8;
    std::printf("  an open through the plug-in keeps: the image (IHDR, the first PLTE, IDAT)%s%s%s\n",
                cut ? ", its 16-bit samples cut to 8 bits" : "", list.empty() ? "" : "; drops: ", list.c_str());
  }
  // A sound file beyond the host's limits is told apart from a damaged one.
  if (!problem.empty()) std::printf("  %s: %s\n", hostLimit ? "the host cannot take it" : "problem", problem.c_str());
  if (problem.empty() && look.truncated && look.data.outcome == ImageDataLook::Whole)
    std::printf("  note: the file ends at byte %lld without IEND, after the whole image; an open reads none of what is "
                "missing\n", static_cast<long long>(look.truncatedAt));
}

}  // namespace

namespace {

// One file's lines; false when it could not be read at all.
int DescribeOne(const std::string& given, const InfoOptions& options) {
  std::string input = given, temporary, error;
  bool notPng = false;
  if (!PrepareInput(&input, &temporary, &error, options.inputLimit, &notPng)) {
    if (plughost::CaughtSignal() == 0 || plughost::InterruptionToBeTold())
      std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(error).c_str());
    // A stream that is no PNG is told as a file that is none: an open of it would fail.
    return notPng ? ExitPluginFailed : ExitHostError;
  }
  // The name as messages and text show it, its control bytes escaped; JSON keeps it reversibly.
  const std::string file = given == "-" ? "standard input" : given;
  const std::string name = given == "-" ? "standard input" : plughost::NameWords(given);
  const PngLook look = LookAtPngAndImageData(input);
  if (!look.readable && !look.directory) {
    ReleaseInput(temporary);
    std::fprintf(stderr, "plughost: %s: cannot read it: %s\n", name.c_str(), look.readError.c_str());
    return ExitHostError;
  }
  // The reason may read the file again (the rows' filter bytes), and so do the lines (the chunks):
  // the copy of a stream goes after them.
  bool hostLimit = false;
  const std::string problem = OpenProblem(look, &hostLimit);
  if (options.json) {
    PrintJson(file, input, look, problem, hostLimit);
  } else {
    PrintText(name, input, look, problem, hostLimit, options.verbose);
  }
  ReleaseInput(temporary);
  // A file that an open would fail on is a failure of the command, as it would be of the open.
  return problem.empty() ? ExitOk : ExitPluginFailed;
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  // A pipe or a FIFO may keep info waiting: a signal ends the wait, and the temporary file goes.
  for (const std::string& given : options.inputs) {
    const std::string terminal = TerminalProblem(given, {}, options.force);
    if (!terminal.empty()) {
      std::fprintf(stderr, "plughost: %s\n", terminal.c_str());
      return ExitUsage;
    }
  }
  plughost::InstallInterruptHandler();
  int status = ExitOk;
  for (const std::string& given : options.inputs) {
    if (plughost::CaughtSignal() != 0) break;
    int one = ExitOk;
    // Whatever a file holds, the command goes on to the next one and ends by its status.
    try {
      one = DescribeOne(given, options);
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "plughost: %s: cannot describe it: %s\n", plughost::NameWords(given).c_str(), e.what());
      one = ExitHostError;
    }
    if (one == ExitHostError) status = ExitHostError;
    if (one == ExitPluginFailed && status == ExitOk) status = ExitPluginFailed;
  }
  return status;
}
