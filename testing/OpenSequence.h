// One open as the host drives it, in process, through the host's own driver: read prepare, read
// start, read continue until the plug-in hands over no more pixels (or the host gives up), then read
// finish. The driver checks every piece against the image that read start described before a byte
// of it is read; here it is painted into the document, and what the plug-in holds of the host's
// memory is taken right after read finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "HostPieces.h"
#include "testing/LinkedPlugin.h"

namespace harness {

struct OpenChoices {
  plughost::FaultPlan plan;            // the host call that fails, counted from the open's start
  int32_t giveUpAfter = 0;             // the host stops after this many continue calls (0: never)
  int32_t largestBuffer = 16 << 20;    // the host refuses any one buffer above this many bytes
  int64_t keepPixelsUpTo = 16 << 20;   // a bigger image is checked piece by piece but not kept
  bool keepFileInfo = false;           // hand the document's file-info block to the caller
};

struct OpenRecord : DriveCost {
  std::vector<int16_t> selectors, results;  // every call in order
  int16_t firstFailure = 0;                 // the first result that was not 0
  bool started = false;                     // read start answered 0
  int32_t continueCalls = 0;
  int32_t continueLimit = 0;    // the driver's ReadContinueLimit of the image
  bool limitReached = false;    // the plug-in did not end within that limit
  bool endedByPlugin = false;   // a continue call answered 0 and left pixelData null
  bool gaveUp = false;          // the host stopped the read (giveUpAfter, or the limit)
  plughost::ImageLayout layout;  // as read start described it
  bool interlaced = false;       // the file-info block said Adam7 after read start
  std::string protocolFault;     // the first thing the plug-in did outside the protocol
  // How the plug-in cut the image, for messages and for comparing two opens of one file; none of
  // it is a rule, since the protocol lets the plug-in hand over any rectangle of the image.
  int32_t rowsInOrder = 0;       // rows delivered as the next whole rows from the top
  bool wholeImage = false;       // a piece held the whole image
  int32_t otherPieces = 0;       // any other piece (an Adam7 pass's pixels, say)
  bool everyPixelCovered = false;  // every pixel was named by some piece (of an image too large to
                                   // keep: every row, by pieces as wide as the image)
  bool pixelsKept = false;
  std::vector<uint8_t> pixels;   // the document: height rows of rowStride bytes, when kept
  std::vector<uint8_t> palette;  // the 768 bytes of the colour tables after read finish
  std::vector<std::string> hostErrors;  // the plug-in's misuse of host functions
  int64_t fileCalls = 0, bytesRead = 0;  // host file calls, and bytes that FSRead delivered
  bool pixelDataClearedByFinish = false;
  Handle fileInfo = nullptr;  // with keepFileInfo: the block the read made, for the caller to dispose of
};

// Opens the file on `fd` with the globals handle in *slot (0: a plug-in never called before); the
// globals handle stays in *slot. The file-info block the read made is disposed of here unless the
// choices keep it.
OpenRecord RunOpen(int fd, const OpenChoices& choices, intptr_t* slot);

// Gives the globals handle in *slot back to the host.
void ReleaseGlobals(intptr_t* slot);

// The plug-in answered 0 to every call and ended the image itself.
bool Succeeded(const OpenRecord& record);

// Every pixel of the image was handed over by some piece, whichever way the plug-in cut it.
bool DeliveredEveryRow(const OpenRecord& record);

// Codes the plug-in itself may answer (FormatParams.h).
bool IsPluginResult(int16_t code);

// One line naming the outcome, for messages.
std::string Describe(const OpenRecord& record);

}  // namespace harness
