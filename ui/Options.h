// The two save options as scripting parameters, and the options dialog that sets them.
#pragma once

#include "frame/Globals.h"
#include "host/PluginLibrary.h"

// Scripting keys and enumerated values, their four letters read as a big-endian number.
enum : uint32_t {
  KeyInterlace = 0x50474954,     // 'PGIT'
  InterlaceNone = 0x5047494E,    // 'PGIN'
  InterlaceAdam7 = 0x50474941,   // 'PGIA'
  KeyFilter = 0x504E4766,        // 'PNGf'
  FilterCodeNone = 0x50474E6F,   // 'PGNo'
  FilterCodeSub = 0x50475362,    // 'PGSb'
  FilterCodeUp = 0x50475570,     // 'PGUp'
  FilterCodeAverage = 0x50474176,  // 'PGAv'
  FilterCodePaeth = 0x50475074,  // 'PGPt'
  FilterCodeAdaptive = 0x50474164  // 'PGAd'
};

uint8_t HOSTCALL ReadOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result);
uint8_t HOSTCALL WriteOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result);

// Hands the save options back to the host's scripting system; leaves the code in resultCode.
void WriteBackOptions(PngGlobals* g);

// Runs the options dialog; true when the user confirmed with OK.
bool RunOptionsDialog(PngGlobals* g);
