// The display settings given on the save command line: --display-gamma, --gamma-bias, --no-gamma
// and --chromaticities, checked and laid over the host's defaults.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DisplayArguments.h"
#include "HostRecord.h"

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

// The gAMA value a save writes for these settings: the plug-in takes the record's 16.16 values and
// writes (1.5 - bias) / gamma in units of 1/100000, cut to a whole number.
double WrittenGamma(double gamma, double bias) {
  const double g = plughost::ToFixed(gamma) / 65536.0, b = plughost::ToFixed(bias) / 65536.0;
  if (g <= 0 || 1.5 - b <= 0) return 0;  // none written (a gamma of 0 would be the default one)
  return std::trunc((1.5 - b) / g * 100000.0);
}

// Why settings that parse cannot be written as given, or "": the record carries 16.16 values and
// the gAMA chunk whole units of 1/100000, so a gamma or bias whose chunk would come out more than
// 0.1 % (and a unit) off the exact (1.5 - bias) / gamma, or not at all, is refused rather than
// replaced by another one without a word.
std::string GammaProblem(const plughost::MonitorSettings& s) {
  const double exact = (1.5 - s.gammaBias) / s.displayGamma * 100000.0;
  const double written = WrittenGamma(s.displayGamma, s.gammaBias);
  if (exact >= 1 && exact <= 2147483647.0 && written > 0 && std::fabs(written - exact) <= 1 + exact * 0.001) return "";
  char instead[120];
  if (plughost::ToFixed(s.displayGamma) == 0) {
    std::snprintf(instead, sizeof instead, "the record would carry a gamma of 0, and the default display's gamma would be written instead");
  } else if (written == 0) {
    std::snprintf(instead, sizeof instead, "no gAMA chunk would be written");
  } else {
    std::snprintf(instead, sizeof instead, "it would be written as %.5f", written / 100000.0);
  }
  char words[320];
  std::snprintf(words, sizeof words,
                "--display-gamma %.9g with --gamma-bias %.9g: the file's gamma, (1.5 - bias) / gamma = %.9g, cannot be "
                "written as given (%s)",
                s.displayGamma, s.gammaBias, exact / 100000.0, instead);
  return words;
}

// Why chromaticities cannot describe a display, or "": a white point with y = 0 (its luminance
// divides by y), a point outside the chromaticity diagram's triangle x + y <= 1, or primaries on
// one line, which span no colours. A cHRM chunk of them would say nothing a reader could use.
std::string ChromaticityProblem(const double v[8]) {
  const char* names[4] = {"white point", "red", "green", "blue"};
  for (int i = 0; i < 4; ++i)
    if (v[2 * i] + v[2 * i + 1] > 1 + 1e-9) return std::string("the ") + names[i] + "'s x + y is more than 1";
  if (v[1] <= 0) return "the white point's y is 0";
  const double area = (v[4] - v[2]) * (v[7] - v[3]) - (v[6] - v[2]) * (v[5] - v[3]);
  if (std::fabs(area) < 1e-9) return "the red, green and blue points lie on one line";
  return "";
}

}  // namespace

std::string ParseDisplaySettings(const DisplayArguments& options, plughost::MonitorSettings* settings) {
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
  if (!options.noGamma && (!options.displayGamma.empty() || !options.gammaBias.empty())) {
    const std::string unusable = GammaProblem(*settings);
    if (!unusable.empty()) return unusable;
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
    const std::string unusable = ChromaticityProblem(values);
    if (!unusable.empty())
      return "--chromaticities " + options.chromaticities + ": " + unusable + "; no display has them";
    settings->whiteX = values[0], settings->whiteY = values[1];
    settings->redX = values[2], settings->redY = values[3];
    settings->greenX = values[4], settings->greenY = values[5];
    settings->blueX = values[6], settings->blueY = values[7];
  }
  return "";
}
