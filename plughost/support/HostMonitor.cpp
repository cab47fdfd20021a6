// The display's colour settings turned into the record's 16.16 fixed-point fields.
#include "HostMonitor.h"

#include <climits>
#include <cmath>

namespace plughost {

// Scales each display setting by 65536 and stores the nearest integer in the record; 2.2, for
// example, becomes 144179.
int32_t ToFixed(double value) {
  const double scaled = std::round(value * 65536.0);
  // NaN must be caught first: it fails both range comparisons below and would reach the integer
  // cast, whose result would be undefined.
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

void ApplyMonitorSettings(const MonitorSettings& s, FormatParams* record) {
  record->displayGamma = ToFixed(s.displayGamma);
  record->gammaBias = ToFixed(s.gammaBias);
  record->whiteX = ToFixed(s.whiteX);
  record->whiteY = ToFixed(s.whiteY);
  record->redX = ToFixed(s.redX);
  record->redY = ToFixed(s.redY);
  record->greenX = ToFixed(s.greenX);
  record->greenY = ToFixed(s.greenY);
  record->blueX = ToFixed(s.blueX);
  record->blueY = ToFixed(s.blueY);
}

}  // namespace plughost
