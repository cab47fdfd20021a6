// The display settings given on the save command line: --display-gamma, --gamma-bias, --no-gamma
// and --chromaticities, checked and laid over the host's defaults.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Commands.h"

namespace {

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

std::string ParseDisplaySettings(const SaveOptions& options, plughost::MonitorSettings* settings) {
  // The record holds 16.16 values; the gAMA and cHRM chunks hold positive ones.
  if (!options.displayGamma.empty()) {
    double gamma = 0;
    if (!ParseNumber(options.displayGamma, &gamma) || gamma <= 0 || gamma >= 32768)
      return "--display-gamma " + options.displayGamma + ": not a number above 0 and below 32768";
    settings->displayGamma = gamma;
  }
  if (!options.gammaBias.empty()) {
    double bias = 0;
    // A bias of 1.5 or more would make the file's gamma 0 or negative.
    if (!ParseNumber(options.gammaBias, &bias) || bias < 0 || bias >= 1.5)
      return "--gamma-bias " + options.gammaBias + ": not a number from 0 up to (not including) 1.5";
    settings->gammaBias = bias;
  }
  if (options.noGamma) {
    if (!options.displayGamma.empty() || !options.gammaBias.empty())
      return "--no-gamma writes no gAMA chunk; it does not go with --display-gamma or --gamma-bias";
    // The plug-in writes no gAMA for a negative display gamma; the record can carry one, the
    // command line's numbers cannot.
    settings->displayGamma = -1.0;
  }
  if (!options.chromaticities.empty()) {
    double values[8];
    size_t start = 0;
    int count = 0;
    for (;;) {
      const size_t comma = options.chromaticities.find(',', start);
      const std::string part = options.chromaticities.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (count == 8 || !ParseNumber(part, &values[count]) || values[count] < 0 || values[count] > 1)
        return "--chromaticities " + options.chromaticities + ": not eight numbers from 0 to 1, separated by commas";
      ++count;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (count != 8)
      return "--chromaticities " + options.chromaticities + ": not eight numbers from 0 to 1, separated by commas";
    settings->whiteX = values[0], settings->whiteY = values[1];
    settings->redX = values[2], settings->redY = values[3];
    settings->greenX = values[4], settings->greenY = values[5];
    settings->blueX = values[6], settings->blueY = values[7];
  }
  return "";
}
