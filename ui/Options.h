// The two save options as scripting parameters, and the options dialog that sets them.
#pragma once

#include "frame/Globals.h"
#include "host/PluginLibrary.h"
#include "ui/ResourceIds.h"

// Scripting keys and enumerated values, their four letters read as a big-endian number; the
// resource script's terminology declares the same codes.
enum : uint32_t {
  KeyInterlace = CODE_PGIT,
  InterlaceNone = CODE_PGIN,
  InterlaceAdam7 = CODE_PGIA,
  KeyFilter = CODE_PNGf,
  FilterCodeNone = CODE_PGNo,
  FilterCodeSub = CODE_PGSb,
  FilterCodeUp = CODE_PGUp,
  FilterCodeAverage = CODE_PGAv,
  FilterCodePaeth = CODE_PGPt,
  FilterCodeAdaptive = CODE_PGAd
};

uint8_t HOSTCALL ReadOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result);
uint8_t HOSTCALL WriteOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result);

// Hands the save options back to the host's scripting system; leaves the code in resultCode.
void WriteBackOptions(PngGlobals* g);

// Runs the options dialog; true when the user confirmed with OK.
bool RunOptionsDialog(PngGlobals* g);
