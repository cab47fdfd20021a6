// The host's parameter record: made with the host's callbacks filled in, freed, and its display
// settings (its MonitorSettings fields): the display gamma, the gamma bias, and the chromaticities
// of the white point and the three primaries.
#pragma once

#include <cstdint>

#include "HostExport.h"

namespace plughost {

// A zeroed record with the host's callbacks, buffer suite, window blocks and the default display
// settings (below) filled in.
PLUGHOST_API FormatParams* NewRecord();
// Frees the record and its window blocks. A handle left in fileInfoHandle belongs to the
// document, not to the record, and is not freed here.
PLUGHOST_API void DisposeRecord(FormatParams* record);

// A 2.2-gamma display with sRGB primaries and a D65 white point, unless told otherwise.
struct MonitorSettings {
  double displayGamma = 2.2;
  double gammaBias = 0.5;
  double whiteX = 0.3127, whiteY = 0.3290;
  double redX = 0.64, redY = 0.33;
  double greenX = 0.30, greenY = 0.60;
  double blueX = 0.15, blueY = 0.06;
};

// The 16.16 fixed-point value nearest to `value`; values outside the 32-bit range saturate.
PLUGHOST_API int32_t ToFixed(double value);
// Stores the settings in the record's MonitorSettings fields.
PLUGHOST_API void ApplyMonitorSettings(const MonitorSettings& settings, FormatParams* record);

}  // namespace plughost
