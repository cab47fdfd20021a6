// The rules every save must keep: each check answers what broke, or an empty string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/SaveSequence.h"

namespace harness {

// Clear codes only, nothing held after write finish, no misuse of the host, rows asked for within
// the image and in a bounded number of calls. A save that failed says so at write finish, leaves a
// file that does not claim to be complete, and failed for a reason: a host call that was made to
// fail, a cancel (then reported as such), a write the file refused (`writesRefusable`, reported as
// a write error), or the host stopping it. A save that succeeded was neither cancelled nor stopped,
// was given every row and left a complete file.
std::string SaveFault(const SaveRecord& record, const SaveImage& image, const std::vector<uint8_t>& file,
                      bool writesRefusable);

// The saved file, opened again and read by libpng, gives back the image's pixels as the file
// keeps them, its colour tables (indexed) and its interlacing.
std::string RoundTripMismatch(const SaveImage& image, const SaveChoices& choices, const std::vector<uint8_t>& file);

}  // namespace harness
