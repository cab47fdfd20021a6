// The words of plughost's messages.
#include "Messages.h"

#include "FormatParams.h"
#include "HostBuffers.h"
#include "HostPlugin.h"
#include "PrintableBytes.h"

// Turns numeric settings, results and layouts into the words that plughost prints. The two name
// functions answer JSON values, null for a number without a name; the others answer plain text or
// a yes or no. OpenFailureReason leans on OpenProblem, and OpenSummary on ModeWords.
nlohmann::ordered_json InterlaceName(int interlace) {
  if (interlace == 0) return "none";
  if (interlace == 1) return "adam7";
  return nullptr;
}

nlohmann::ordered_json FilterName(int filterChoice) {
  static_assert(sizeof kFilterWords / sizeof kFilterWords[0] == FilterAdaptive + 1, "a word for each choice");
  if (filterChoice >= FilterNone && filterChoice <= FilterAdaptive) return kFilterWords[filterChoice];
  return nullptr;
}

bool ResultIsAboutTheFile(int16_t result) {
  return result == ResultCannotRead || result == ResultReadError || result == -39 || result == -36;
}

std::string OpenFailureReason(const PngLook& look, int16_t result, int16_t failedSelector) {
  const std::string seen = OpenProblem(look);
  // The plug-in's own inflate failed where plughost's did: said as what the plug-in met.
  const std::string broken = "damaged: the image data cannot be decompressed";
  if (look.data.outcome == ImageDataLook::BadStream && result == ResultCannotRead && seen == ImageDataWords(look) &&
      seen.compare(0, broken.size(), broken) == 0)
    return "damaged: the plug-in could not decompress the image data" + seen.substr(broken.size());
  if (!seen.empty()) return seen;
  // OpenProblem has looked at the rows' filter bytes too. The file looks whole to the host: then
  // what failed was the image data or the plug-in.
  if (result == ResultCannotRead && failedSelector == SelReadContinue)
    return std::string("damaged: the plug-in could not decompress the image data") +
           (look.badChecksums == 0 ? ", though every chunk checksum matches" : "");
  return "";
}

std::string OpenFailureWords(const PngLook& look, int16_t result, int16_t failedSelector) {
  if (ResultIsAboutTheFile(result)) {
    const std::string why = OpenFailureReason(look, result, failedSelector);
    if (!why.empty()) return why;
  }
  // A buffer the host would not give: when the file asks more than the host's limits, that is why.
  if (result == plughost::kBufferAllocFailed) {
    bool hostLimit = false;
    const std::string why = OpenProblem(look, &hostLimit);
    if (hostLimit) return why;
  }
  return plughost::ResultWords(result);
}

// Alpha shows only in the plane count: a second plane for grey, a fourth for RGB.
std::string ModeWords(const plughost::ImageLayout& l) {
  switch (l.mode) {
    case ModeBitmap: return "bitmap";
    case ModeGrayscale: return l.planes == 2 ? "grey with alpha" : "grey";
    case ModeIndexed: return "indexed";
    case ModeRGB: return l.planes == 4 ? "RGB with alpha" : "RGB";
    default: return "mode " + std::to_string(l.mode);
  }
}

std::string OpenSummary(const std::string& name, const plughost::ImageLayout& l, const PngLook& look) {
  std::string line = name + ": " + std::to_string(l.width) + " × " + std::to_string(l.height) + " " + ModeWords(l);
  if (look.header) line += ", " + std::to_string(look.bitDepth) + "-bit in the file";
  if (look.header && look.interlace == 1) line += ", Adam7-interlaced";
  line += ", " + std::to_string(look.size) + " bytes";
  return line;
}

std::string TransparencyDroppedWarning() {
  return "warning: the file's transparency (tRNS) is not kept: the host's modes do not carry it, so its transparent "
         "pixels show opaque";
}

std::vector<std::string> DroppedApartFromTransparency(const std::vector<std::string>& dropped) {
  std::vector<std::string> rest;
  for (const std::string& type : dropped)
    if (type != "tRNS") rest.push_back(type);
  return rest;
}

std::string JsonLineWithNames(const std::vector<std::pair<std::string, const std::string*>>& names,
                              const nlohmann::ordered_json& rest) {
  std::string line = "{";
  for (const auto& [key, name] : names) {
    if (line.size() > 1) line += ",";
    line += nlohmann::ordered_json(key).dump() + ":" + (name != nullptr ? plughost::JsonName(*name) : std::string("null"));
  }
  // Whatever else the line holds came from the file escaped already, or from plughost's own words.
  const std::string others = rest.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (others.size() > 2) line += (line.size() > 1 ? "," : "") + others.substr(1, others.size() - 2);
  return line + "}";
}

std::string SamplesCutWarning(int bits) {
  return "warning: its " + std::to_string(bits) +
         "-bit samples are cut to 8 bits: the host's modes hold 8 bits a sample, so finer steps of tone are lost";
}
