// Result codes in plain words, for the messages a person reads.
#pragma once

#include <cstdint>
#include <string>

#include "HostCore.h"

namespace plughost {

PLUGHOST_API std::string ResultWords(int16_t result);

}  // namespace plughost
