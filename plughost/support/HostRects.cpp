// PISetRect: the host's helper that fills a pixel rectangle from its four sides.
#include "PluginLibrary.h"

extern "C" PLUGIN_API void HOSTCALL PISetRect(PixelRect* rect, int16_t left, int16_t top, int16_t right,
                                              int16_t bottom) {
  if (rect == nullptr) return;
  rect->top = top;
  rect->left = left;
  rect->bottom = bottom;
  rect->right = right;
}
