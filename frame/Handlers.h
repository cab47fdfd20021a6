// The selector handlers: each takes the globals block and leaves its outcome in resultCode.
#pragma once

#include "frame/Globals.h"

// Prepare handlers, answered by the frame itself.
void ReadPrepare(PngGlobals* g);
void OptionsPrepare(PngGlobals* g);
void EstimatePrepare(PngGlobals* g);
void WritePrepare(PngGlobals* g);

// Reading.
void ReadStart(PngGlobals* g);
void ReadContinue(PngGlobals* g);
void ReadFinish(PngGlobals* g);

// Saving.
void OptionsStart(PngGlobals* g);
void EstimateStart(PngGlobals* g);
void WriteStart(PngGlobals* g);
void WriteContinue(PngGlobals* g);
void WriteFinish(PngGlobals* g);
