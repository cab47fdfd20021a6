// The names of the host's image modes, as plughost prints them.
#include "ModeName.h"

#include "FormatParams.h"

const char* ModeName(int16_t mode) {
  switch (mode) {
    case ModeBitmap: return "bitmap";
    case ModeGrayscale: return "grayscale";
    case ModeIndexed: return "indexed";
    case ModeRGB: return "rgb";
    default: return "unknown";
  }
}
