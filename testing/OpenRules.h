// The rules every open must keep, whatever the file and whatever the host refused: each check
// answers what broke, or an empty string when the rule holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/OpenSequence.h"

namespace harness {

// Clear codes only (the plug-in's own or one a host function answered), nothing held after read
// finish, no misuse of the host, pieces within the protocol, a bounded number of continue calls,
// and every row delivered when every call answered 0.
std::string OpenFault(const OpenRecord& record);

// Where libpng reads the same bytes (up to `maxBytes` of image), a successful open delivered the
// same image and colour tables.
std::string ReferenceMismatch(const OpenRecord& record, const uint8_t* file, size_t size, int64_t maxBytes);

// A clean open after anything gives what a fresh plug-in gives.
std::string OutcomeMismatch(const OpenRecord& reused, const OpenRecord& fresh);

}  // namespace harness
