// Result codes in plain words.
#include "HostResultWords.h"

#include "HostDescriptors.h"
#include "HostFiles.h"

namespace plughost {

std::string ResultWords(int16_t result) {
  switch (result) {
    case ResultCannotRead: return "not a PNG file, or damaged";
    case ResultBadParameters: return "the plug-in was called with bad parameters";
    case ResultOutOfMemory: return "out of memory";
    case ResultUserCancelled: return "cancelled";
    case ResultReadError: return "the file ended too early";
    case ResultWriteError: return "the file could not be written";
    case kIoError: return "the host could not read or position the file";
    case kScriptingFailed: return "the scripting parameters could not be read or written";
    default: return "error";
  }
}

}  // namespace plughost
