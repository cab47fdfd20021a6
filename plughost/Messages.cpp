// The words of plughost's messages.
#include "Messages.h"

#include "FilterLook.h"
#include "FormatParams.h"

nlohmann::ordered_json InterlaceName(int interlace) {
  if (interlace == 0) return "none";
  if (interlace == 1) return "adam7";
  return nullptr;
}

nlohmann::ordered_json FilterName(int filterChoice) {
  static const char* const kNames[] = {"none", "sub", "up", "average", "paeth", "adaptive"};
  if (filterChoice >= FilterNone && filterChoice <= FilterAdaptive) return kNames[filterChoice];
  return nullptr;
}

bool ResultIsAboutTheFile(int16_t result) {
  return result == ResultCannotRead || result == ResultReadError || result == -39 || result == -36;
}

std::string OpenFailureReason(const PngLook& look, int16_t result, int16_t failedSelector) {
  const std::string seen = OpenProblem(look);
  if (!seen.empty()) return seen;
  // The structure is sound; the rows' filter bytes are the next thing that can be wrong.
  if (result == ResultCannotRead) {
    const std::string rows = FilterTypeProblem(look);
    if (!rows.empty()) return rows;
  }
  // The file looks whole and sound to the host: then what failed was the image data or the plug-in.
  if (result == ResultCannotRead && failedSelector == SelReadContinue)
    return "damaged: the plug-in could not decompress the image data, though every chunk checksum matches";
  return "";
}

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
