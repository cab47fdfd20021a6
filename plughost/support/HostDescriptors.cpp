// The scripting utilities. Without scripting parameters there is nothing to read or write: they
// answer success at once and never call the plug-in's callback.
#include "PluginLibrary.h"

namespace {

int16_t NoParameters(int16_t* result) {
  if (result != nullptr) *result = 0;
  return 0;
}

}  // namespace

extern "C" PLUGIN_API int16_t HOSTCALL UtilReadDescriptors(void*, uint32_t, uint32_t, DescriptorProc,
                                                           int16_t* result) {
  return NoParameters(result);
}

extern "C" PLUGIN_API int16_t HOSTCALL UtilWriteDescriptors(void*, uint32_t, uint32_t, DescriptorProc,
                                                            int16_t* result) {
  return NoParameters(result);
}
