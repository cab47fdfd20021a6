// The save options: read from the host's scripting parameters before a save, written back after.
#include "ui/Options.h"

#include "frame/Handlers.h"
#include "write/Writer.h"

namespace {

// The position in this table is the filter choice itself: FilterFromCode returns it and
// CodeFromFilter indexes with it, so the order has to follow the numbering of the Filter
// constants, from none at 0 to adaptive at 5.
const uint32_t kFilterCodes[6] = {FilterCodeNone,    FilterCodeSub,   FilterCodeUp,
                                  FilterCodeAverage, FilterCodePaeth, FilterCodeAdaptive};

// Reading is lenient: a value not in the table means no filter.
uint8_t FilterFromCode(uint32_t code) {
  for (uint8_t i = 0; i < 6; ++i)
    if (kFilterCodes[i] == code) return i;
  return FilterNone;
}

// FilterNone, FilterUnset and anything outside 1 to 5 are written as none.
uint32_t CodeFromFilter(uint8_t choice) {
  return choice >= FilterSub && choice <= FilterAdaptive ? kFilterCodes[choice] : FilterCodeNone;
}

}  // namespace

// Runs as the callback of UtilReadDescriptors in OptionsStart. A key that is absent leaves its
// field in the file info as it was; the return value is 1 only while *result is still 0.
uint8_t HOSTCALL ReadOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result) {
  PngGlobals* g = static_cast<PngGlobals*>(globals);
  g->showOptionsDialog = block->dialogRequest == 1;
  ReadDescriptorSuite* suite = block->readSuite;
  PngFileInfo* info = FileInfo(g);
  uint32_t key = 0;
  // *result is tested before the next key is fetched, so the first failed ReadEnum ends the loop
  // with its code intact.
  while (*result == 0 && suite->ReadNextKey(*token, &key, nullptr, nullptr)) {
    uint32_t value = 0;
    if (key == KeyInterlace) {
      *result = suite->ReadEnum(*token, &value);
      if (*result == 0) info->interlace = value == InterlaceAdam7 ? 1 : 0;
    } else if (key == KeyFilter) {
      *result = suite->ReadEnum(*token, &value);
      if (*result == 0) info->filterChoice = FilterFromCode(value);
    }
  }
  return *result == 0;
}

uint8_t HOSTCALL WriteOptionKeys(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result) {
  PngGlobals* g = static_cast<PngGlobals*>(globals);
  const PngFileInfo* info = FileInfo(g);
  block->writeFlag = 0;
  WriteDescriptorSuite* suite = block->writeSuite;
  *result = suite->WriteEnum(*token, KeyInterlace, KeyInterlace, info->interlace == 0 ? InterlaceNone : InterlaceAdam7);
  // The filter is written only after the interlace key succeeded, so a first error is not
  // overwritten.
  if (*result == 0) *result = suite->WriteEnum(*token, KeyFilter, KeyFilter, CodeFromFilter(info->filterChoice));
  return *result == 0;
}

void WriteBackOptions(PngGlobals* g) {
  const FormatParams* record = g->record;
  UtilWriteDescriptors(g, record->scriptingParameters, record->scriptingServices, WriteOptionKeys, &g->resultCode);
}

void OptionsStart(PngGlobals* g) {
  FormatParams* record = g->record;
  record->pixelData = nullptr;
  // Every mode the writer maps: a bitmap becomes a 1-bit grayscale file, and its options are a
  // grayscale image's (the same dialog, scripting parameters and stored choices).
  if (record->colourMode != ModeBitmap && record->colourMode != ModeGrayscale && record->colourMode != ModeIndexed &&
      record->colourMode != ModeRGB) {
    FailWith(g, ResultBadParameters);
    return;
  }
  // Rows that write start would refuse are refused before the dialog asks anything, with its code.
  if (RowsTooLong(record)) {
    FailWith(g, ResultBadParameters);
    return;
  }
  if (CreateFileInfo(g) != ResultOk) return;
  g->showOptionsDialog = 1;
  int16_t code = 0;
  UtilReadDescriptors(g, record->scriptingParameters, record->scriptingServices, ReadOptionKeys, &code);
  FailWith(g, code);
  if (code != 0) g->showOptionsDialog = 1;
  bool confirmed = true;
  if (g->showOptionsDialog) confirmed = RunOptionsDialog(g);
  if (confirmed) {
    FileInfo(g)->optionsSet = 1;
  } else {
    // The user's cancel is the outcome, whatever the scripting parameters answered.
    ReplaceFailure(g, ResultUserCancelled);
  }
}
