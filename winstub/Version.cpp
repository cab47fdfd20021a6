// The system's version word, as the host chooses it: 6.1 unless told otherwise.
#include "StubParts.h"

namespace {
// Windows 6.1, build 7601, of the NT family: what a current system answers.
const uint32_t kDefaultVersion = 0x1DB10106;
uint32_t versionWord = kDefaultVersion;
}  // namespace

namespace winstub {
void ResetVersion() { versionWord = kDefaultVersion; }
}  // namespace winstub

extern "C" WINSTUB_API uint32_t GetVersion(void) { return versionWord; }

extern "C" WINSTUB_API void WinStubSetVersion(uint32_t word) { versionWord = word; }
