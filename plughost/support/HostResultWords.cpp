// Result codes in plain words.
#include "HostResultWords.h"

#include "HostDescriptors.h"
#include "HostFiles.h"

namespace plughost {

// Plug-in results and the host's own codes share one switch, so their values must all differ or it
// will not compile.
std::string ResultWords(int16_t result) {
  switch (result) {
    case ResultCannotRead: return "not a PNG file, or damaged";
    case ResultBadParameters: return "the plug-in was called with bad parameters";
    case ResultOutOfMemory: return "out of memory";
    case ResultUserCancelled: return "cancelled";
    // Worded for the plug-in's own verdict; kFileEnded below is the host's code for a read that
    // ran past the end.
    case ResultReadError: return "the file ended too early";
    case ResultWriteError: return "the file could not be written";
    case kIoError: return "the host could not read or position the file";
    case kScriptingFailed: return "the scripting parameters could not be read or written";
    case kNotAnEnumeration: return "a scripting parameter is not one of its choices";
    case kFileEnded: return "the file ended before the plug-in had read what it asked for";
    case kBadPosition: return "the plug-in asked for a position outside the file";
    case kBadParameter: return "the plug-in called a host file function with a bad parameter";
    case kBadFileRef: return "the plug-in named a file that is not open";
    // A new code without a case lands here, and the message does not show its number.
    default: return "the plug-in failed with a code the host does not know";
  }
}

}  // namespace plughost
