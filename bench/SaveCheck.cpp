// The check that a saved file decodes to the saved pixels: libpng's reading, fingerprinted.
#include "SaveCheck.h"

#include "LibpngOpen.h"

namespace bench {

bool DecodesTo(const std::string& path, const RowHash& expected, std::string* why) {
  RowHash decoded;
  // The saved files are 8-bit, so the host-layout reader takes their samples unchanged.
  if (!LibpngOpenFile(path, &decoded)) {
    *why = "libpng cannot decode it";
    return false;
  }
  if (!SameRows(decoded, expected)) {
    *why = "decoded pixels differ (" + std::to_string(decoded.bytes) + " bytes, expected " +
           std::to_string(expected.bytes) + ")";
    return false;
  }
  return true;
}

}  // namespace bench
