// `plughost info`: what is in PNG files, from plughost's own look and without the plug-in: the
// chunks in order, the header, palette and transparency sizes, gamma and colour chunks, text
// keywords, and what an open through the plug-in keeps and drops.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Messages.h"
#include "HostConsole.h"
#include "HostProgress.h"
#include "PngFormat.h"
#include "PngLook.h"
#include "PrintableBytes.h"

namespace {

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

// The JSON line without its "file" key, which JsonLineWithNames puts first.
nlohmann::ordered_json Json(const PngLook& look, const std::string& problem) {
  nlohmann::ordered_json line;
  line["size"] = look.size;
  line["png"] = look.signature;
  nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
  for (const PngChunk& c : look.chunks) {
    nlohmann::ordered_json chunk;
    chunk["type"] = ChunkTypeWords(c.type);
    chunk["offset"] = c.offset;
    chunk["length"] = c.length;
    if (c.complete) {
      chunk["crcMatches"] = c.crcMatches;
    } else {
      chunk["crcMatches"] = nullptr;
    }
    chunks.push_back(chunk);
  }
  line["chunks"] = chunks;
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
  nlohmann::ordered_json keywords = nlohmann::ordered_json::array();
  for (const std::string& k : look.textKeywords) keywords.push_back(LatinTextWords(k));
  line["textKeywords"] = keywords;
  line["truncated"] = look.truncated;
  line["notKept"] = ChunksNotKept(look);
  if (problem.empty()) {
    line["problem"] = nullptr;
  } else {
    line["problem"] = problem;
  }
  line["hostLimit"] = !problem.empty() && ProblemIsAHostLimit(look);
  return line;
}

const char* ChecksumWords(const PngChunk& c) {
  return !c.complete ? "missing (the file ends)" : (c.crcMatches ? "matches" : "DOES NOT MATCH");
}

// The chunk lines: every chunk on its own with `everyChunk`; else a run of two or more IDAT chunks
// (a file may hold thousands) as one line with their count, their bytes and whether every checksum
// matches, naming the first that does not.
void PrintChunks(const std::vector<PngChunk>& chunks, bool everyChunk) {
  for (size_t i = 0; i < chunks.size();) {
    const PngChunk& c = chunks[i];
    size_t run = 1;
    while (!everyChunk && c.type == "IDAT" && i + run < chunks.size() && chunks[i + run].type == "IDAT") ++run;
    if (run == 1) {
      std::printf("    %-4s at %10lld, %10u bytes, checksum %s\n", ChunkTypeWords(c.type).c_str(),
                  static_cast<long long>(c.offset), c.length, ChecksumWords(c));
      ++i;
      continue;
    }
    long long bytes = 0;
    const PngChunk* first = nullptr;
    size_t firstNumber = 0;
    for (size_t k = 0; k < run; ++k) {
      const PngChunk& d = chunks[i + k];
      bytes += d.length;
      if (first == nullptr && !(d.complete && d.crcMatches)) first = &d, firstNumber = k + 1;
    }
    std::string checksums = "every checksum matches";
    if (first != nullptr)
      checksums = "the checksum of chunk " + std::to_string(firstNumber) + " (at " + std::to_string(first->offset) +
                  ") " + ChecksumWords(*first);
    std::printf("    IDAT at %10lld, %10lld bytes in %zu chunks, %s (-v lists each)\n", static_cast<long long>(c.offset),
                bytes, run, checksums.c_str());
    i += run;
  }
}

void PrintText(const std::string& name, const PngLook& look, const std::string& problem, bool everyChunk) {
  std::printf("%s: %lld bytes\n", name.c_str(), static_cast<long long>(look.size));
  if (look.header) {
    std::printf("  header: %u × %u, %s, bit depth %d, compression %d, filter method %d, %s\n", look.width, look.height,
                ColourTypeWords(look.colourType), look.bitDepth, look.compression, look.filterMethod,
                look.interlace == 1 ? "Adam7-interlaced" : (look.interlace == 0 ? "not interlaced" : "interlace method ?"));
  }
  if (!look.chunks.empty()) std::printf("  chunks:\n");
  PrintChunks(look.chunks, everyChunk);
  if (look.paletteEntries >= 0) std::printf("  palette: %d entries\n", look.paletteEntries);
  if (look.transparencyBytes >= 0) std::printf("  transparency (tRNS): %d bytes\n", look.transparencyBytes);
  if (look.gamma) std::printf("  gamma: %.5f\n", look.gammaValue / 100000.0);
  if (look.chromaticities) std::printf("  chromaticities (cHRM): present\n");
  if (look.srgb) std::printf("  sRGB: present\n");
  if (look.iccp) std::printf("  ICC profile (iCCP): present\n");
  for (const std::string& k : look.textKeywords) std::printf("  text: %s\n", LatinTextWords(k).c_str());
  if (look.signature) {
    const std::vector<std::string> dropped = ChunksNotKept(look);
    std::string list;
    for (const std::string& t : dropped) list += (list.empty() ? "" : ", ") + t;
    // The host's modes hold 8 bits a sample: a 16-bit file's are cut.
    const bool cut = look.header && look.bitDepth > 8;
    std::printf("  an open through the plug-in keeps: the image (IHDR, the first PLTE, IDAT)%s%s%s\n",
                cut ? ", its 16-bit samples cut to 8 bits" : "", dropped.empty() ? "" : "; drops: ", list.c_str());
  }
  // A sound file beyond the host's limits is told apart from a damaged one.
  if (!problem.empty()) std::printf("  %s: %s\n", ProblemIsAHostLimit(look) ? "the host cannot take it" : "problem", problem.c_str());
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
  const std::string name = given == "-" ? "standard input" : plughost::NameWords(given);
  const PngLook look = LookAtPngAndImageData(input);
  // The reason may read the file again (the rows' filter bytes): the copy of a stream goes after it.
  const std::string problem = look.readable || look.directory ? OpenProblem(look) : "";
  ReleaseInput(temporary);
  if (!look.readable && !look.directory) {
    std::fprintf(stderr, "plughost: %s: cannot read it: %s\n", name.c_str(), look.readError.c_str());
    return ExitHostError;
  }
  if (options.json) {
    // Every byte from the file is escaped already; the file name is written as JsonName writes it.
    const std::string file = given == "-" ? "standard input" : given;
    const std::string line = JsonLineWithNames({{"file", &file}}, Json(look, problem));
    std::printf("%s\n", line.c_str());
  } else {
    PrintText(name, look, problem, options.verbose);
  }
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
