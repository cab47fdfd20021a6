// The names of the host's image modes.
#pragma once

#include <cstdint>

// The image mode's name as the JSON lines and messages give it: bitmap, grayscale, indexed, rgb.
const char* ModeName(int16_t mode);
