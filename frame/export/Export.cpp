// The plug-in's one export, through which the host makes every call.
#include "frame/Globals.h"

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, FormatParams* record,
                                                                   intptr_t* globalsHandle, int16_t* result) {
  RunEntryPoint(selector, record, globalsHandle, result);
}
