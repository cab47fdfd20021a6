// The codes the host's file functions answer besides 0.
#pragma once

#include <cstdint>

namespace plughost {

const int16_t kFileEnded = -39;      // a read found the end of the file before the count
const int16_t kBadPosition = -40;    // a position before the start or beyond the end
const int16_t kIoError = -36;        // the system refused the read or seek
const int16_t kBadParameter = -50;   // a null pointer, a negative count or an unknown mode
const int16_t kBadFileRef = -51;     // the reference names no open file

}  // namespace plughost
