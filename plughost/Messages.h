// The words plughost's messages and JSON lines use: save options, summaries, and why a file failed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostExport.h"
#include "HostPieces.h"
#include "PngLook.h"

// The words of the filter choices, indexed by the choice (FilterNone to FilterAdaptive): what save's
// --filter takes, what the JSON lines and the scripting descriptor's words say.
inline constexpr const char* kFilterWords[] = {
    "none",      // FilterNone
    "sub",       // FilterSub
    "up",        // FilterUp
    "average",   // FilterAverage
    "paeth",     // FilterPaeth
    "adaptive",  // FilterAdaptive
};

// "none" or "adam7", as save's --interlace takes them; null for a value that is neither.
nlohmann::ordered_json InterlaceName(int interlace);
// The filter choice's word in kFilterWords; null for FilterUnset and other values.
nlohmann::ordered_json FilterName(int filterChoice);

// True for the plug-in's codes that say the file could not be read: then plughost says why.
bool ResultIsAboutTheFile(int16_t result);
// Why the open failed, from plughost's own look at the file and the phase the plug-in failed in.
std::string OpenFailureReason(const PngLook& look, int16_t result, int16_t failedSelector);
// The words of the line that tells a failed open: why, when plughost knows it, else the result
// code's meaning. The caller adds the code itself.
std::string OpenFailureWords(const PngLook& look, int16_t result, int16_t failedSelector);
// "photo.png: 640 × 480 RGB with alpha, 8-bit, from a 12345-byte file"
std::string OpenSummary(const std::string& name, const plughost::ImageLayout& layout, const PngLook& look);
// "RGB", "RGB with alpha", "grey", "grey with alpha", "indexed", "bitmap"
std::string ModeWords(const plughost::ImageLayout& layout);
// Transparency dropped changes what a person sees, so it is a warning, not a notice: the line for a
// PNG file whose tRNS chunk an open or a save does not carry over.
std::string TransparencyDroppedWarning();
// A JSON line whose first keys hold file names, each as JsonName writes it (null for a null
// pointer), followed by the keys of `rest`.
std::string JsonLineWithNames(const std::vector<std::pair<std::string, const std::string*>>& names,
                              const nlohmann::ordered_json& rest);
// The warning for samples of more than 8 bits (a 16-bit PNG, a netpbm maxval above 255): the host
// keeps 8 bits of each, so finer steps of tone are lost.
std::string SamplesCutWarning(int bits);
// The chunk types of ChunksNotKept without tRNS, which has its own warning: the harmless ones.
std::vector<std::string> DroppedApartFromTransparency(const std::vector<std::string>& dropped);
