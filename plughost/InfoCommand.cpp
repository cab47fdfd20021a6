// `plughost info`: what is in PNG files, from plughost's own look and without the plug-in: the
// chunks in order, the header, palette and transparency sizes, gamma and colour chunks, text
// keywords, and what an open through the plug-in keeps and drops.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "HostConsole.h"
#include "HostProgress.h"
#include "PngFormat.h"
#include "PngLook.h"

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

nlohmann::ordered_json Json(const std::string& name, const PngLook& look, const std::string& problem) {
  nlohmann::ordered_json line;
  line["file"] = name;
  line["size"] = look.size;
  line["png"] = look.signature;
  nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
  for (const PngChunk& c : look.chunks) {
    nlohmann::ordered_json chunk;
    chunk["type"] = c.type;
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
  line["textKeywords"] = look.textKeywords;
  line["truncated"] = look.truncated;
  line["notKept"] = ChunksNotKept(look);
  if (problem.empty()) {
    line["problem"] = nullptr;
  } else {
    line["problem"] = problem;
  }
  return line;
}

void PrintText(const std::string& name, const PngLook& look, const std::string& problem) {
  std::printf("%s: %lld bytes\n", name.c_str(), static_cast<long long>(look.size));
  if (look.header) {
    std::printf("  header: %u × %u, %s, bit depth %d, compression %d, filter method %d, %s\n", look.width, look.height,
                ColourTypeWords(look.colourType), look.bitDepth, look.compression, look.filterMethod,
                look.interlace == 1 ? "Adam7-interlaced" : (look.interlace == 0 ? "not interlaced" : "interlace method ?"));
  }
  if (!look.chunks.empty()) std::printf("  chunks:\n");
  for (const PngChunk& c : look.chunks)
    std::printf("    %-4s at %10lld, %10u bytes, checksum %s\n", c.type.c_str(), static_cast<long long>(c.offset),
                c.length, !c.complete ? "missing (the file ends)" : (c.crcMatches ? "matches" : "DOES NOT MATCH"));
  if (look.paletteEntries >= 0) std::printf("  palette: %d entries\n", look.paletteEntries);
  if (look.transparencyBytes >= 0) std::printf("  transparency (tRNS): %d bytes\n", look.transparencyBytes);
  if (look.gamma) std::printf("  gamma: %.5f\n", look.gammaValue / 100000.0);
  if (look.chromaticities) std::printf("  chromaticities (cHRM): present\n");
  if (look.srgb) std::printf("  sRGB: present\n");
  if (look.iccp) std::printf("  ICC profile (iCCP): present\n");
  for (const std::string& k : look.textKeywords) std::printf("  text: %s\n", k.c_str());
  if (look.signature) {
    const std::vector<std::string> dropped = ChunksNotKept(look);
    std::string list;
    for (const std::string& t : dropped) list += (list.empty() ? "" : ", ") + t;
    std::printf("  an open through the plug-in keeps: the image (IHDR, the first PLTE, IDAT)%s%s\n",
                dropped.empty() ? "" : "; drops: ", list.c_str());
  }
  if (!problem.empty()) std::printf("  problem: %s\n", problem.c_str());
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  // A pipe or a FIFO may keep info waiting: a signal ends the wait, and the temporary file goes.
  plughost::InstallInterruptHandler();
  int status = ExitOk;
  for (const std::string& given : options.inputs) {
    if (plughost::CaughtSignal() != 0) break;
    std::string input = given, temporary, error;
    if (!PrepareInput(&input, &temporary, &error, options.inputLimit)) {
      std::fprintf(stderr, "plughost: %s\n", error.c_str());
      status = ExitHostError;
      continue;
    }
    const std::string name = given == "-" ? "standard input" : given;
    const PngLook look = LookAtPng(input);
    ReleaseInput(temporary);
    if (!look.readable && !look.directory) {
      std::fprintf(stderr, "plughost: %s: cannot read it: %s\n", name.c_str(), look.readError.c_str());
      status = ExitHostError;
      continue;
    }
    const std::string problem = OpenProblem(look);
    if (options.json) {
      std::printf("%s\n", Json(name, look, problem).dump().c_str());
    } else {
      PrintText(name, look, problem);
    }
    // A file that is not a sound PNG is a failure of the command, as it would be of an open.
    if (!problem.empty() && status == ExitOk) status = ExitPluginFailed;
  }
  return status;
}
