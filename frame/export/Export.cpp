// The plug-in's one export, through which the host makes every call.
#include "frame/Entry.h"
#include "frame/Platform.h"

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PLUGIN_EXPORT REALIGNED_ENTRY void ENTRYPOINT1(int16_t selector, FormatParams* record,
                                                          intptr_t* globalsHandle, int16_t* result) {
  RunEntryPoint(selector, record, globalsHandle, result);
}
