// The entry to Paeth reconstruction with SSE4.1, kept apart from the reader's other declarations.
#pragma once

#include <cstdint>

// Reverses Paeth on the row `cur` of `length` bytes against `prior`, in place, for pixels of 2, 3
// or 4 bytes on rows of whole pixels. Answers false, leaving the row untouched, for anything else.
// Only after HasSse41() (png/Cpu.h): the file that defines it is compiled for that processor.
bool UnfilterPaethSse41(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);
