// One save as the host drives it, in process, through the host's own driver: the estimate family,
// then the write family (prepare, start, continue until the plug-in asks for no more rows or the
// host gives up, finish). Before each continue the host places the rows that pixelRect names; the
// driver checks every rectangle against the image first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "testing/LinkedPlugin.h"

namespace harness {

// The document being saved: rows of interleaved planes, or packed pixels in bitmap mode.
struct SaveImage {
  int16_t mode = ModeGrayscale;
  int32_t width = 1, height = 1, planes = 1;
  std::vector<uint8_t> pixels;
  uint8_t tables[768] = {};  // red, green and blue colour tables, 256 entries each

  int32_t Stride() const { return mode == ModeBitmap ? (width + 7) / 8 : width * planes; }
};

struct SaveChoices {
  plughost::FaultPlan plan;   // the host call that fails, counted from the save's start
  int32_t abortAt = 0;        // CheckAbort answers a cancel from its Nth call on (0: never)
  int32_t giveUpAfter = 0;    // the host stops after this many continue calls (0: never)
  uint8_t interlace = 0;      // the save options: 1 for Adam7
  uint8_t filter = FilterNone;
  // The document already has its file-info block (as after an open); otherwise the plug-in makes
  // one at estimate start and the options are written into it as the options dialog would.
  bool documentBlock = true;
  // The document's own block, as an open left it, to save with instead (options and all); it stays
  // the caller's.
  Handle fileInfo = nullptr;
  int32_t largestBuffer = 64 << 20;
};

struct SaveRecord : DriveCost {
  std::vector<int16_t> selectors, results;
  int16_t firstFailure = 0;
  bool started = false;      // write start answered 0
  bool finished = false;     // write finish was called
  int16_t finishResult = 0;
  int32_t continueCalls = 0;
  int32_t continueLimit = 0;  // the driver's SaveContinueLimit of the image
  bool endedByPlugin = false;  // a continue answered 0 and left pixelData null
  bool gaveUp = false;          // the save did not end within its continue budget
  bool stoppedByHost = false;   // the host stopped it (giveUpAfter) before the plug-in ended it
  int32_t rowsPlaced = 0;
  std::string protocolFault;
  std::vector<std::string> hostErrors;
  int32_t abortCalls = 0;
  bool cancelAnswered = false;  // CheckAbort answered a cancel at least once
};

// Saves `image` into the file on `fd` (at its start) with the globals in *slot, left there after.
SaveRecord RunSave(int fd, const SaveImage& image, const SaveChoices& choices, intptr_t* slot);

// Every call answered 0, the plug-in ended the rows itself and write finish answered 0.
bool Succeeded(const SaveRecord& record);

// The planes of each host mode that the file keeps, and the mode and planes an open gives back.
int32_t KeptPlanes(int16_t mode, int32_t planes);

// The rows an open of the saved file must deliver: planes cut to those kept, bitmap padding cleared.
std::vector<uint8_t> ExpectedRows(const SaveImage& image);

std::string Describe(const SaveRecord& record);

}  // namespace harness
