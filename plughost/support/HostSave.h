// The save sequence: options (selectors 5 to 8), estimate (9 to 12) and write (13 to 16) of a
// document into a new file, with the document's rows placed wherever the plug-in asks for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostDocument.h"
#include "HostOperation.h"
#include "HostPlugin.h"
#include "HostRecord.h"

namespace plughost {

struct SaveSettings {
  uint32_t scriptingParameters = 0;  // a descriptor's id (HostDescriptors.h), or 0 for none
  MonitorSettings monitor;
  int64_t failWriteAfter = -1;  // the size past which the output's writes fail; -1: no limit
};

struct SaveOutcome : OperationReport {
  int16_t result = 0;           // the plug-in's first failing result, or 0
  int16_t failedSelector = -1;  // the selector that answered it
  bool estimated = false;       // estimate start answered
  int32_t estimateMinimum = 0, estimateMaximum = 0;
  bool fileKept = false;  // the output is complete and stays
  int64_t bytes = 0;      // its size; 0 when no file was left
  int32_t continueCalls = 0;            // write-continue calls
  std::vector<int32_t> rowsAsked;       // the top row of every rectangle placed, in order
  int writeErrno = 0;                   // the system's error number behind a failed write, or 0
  std::string inputError;               // why a row could not be had from the input, or empty
  bool inputInterrupted = false;        // the input stopped because a signal asked plughost to stop
  std::string folderMoved;              // how the target's folder moved while it was written, or ""
};

// Saves `document` through the plug-in as the file at `path`, its rows taken from the pixels the host
// holds or from its row source as the plug-in asks for them. The
// plug-in writes into a temporary file made once options and estimate have succeeded, which takes
// the place of `path` only when the whole save succeeds; otherwise `path` is left as it was
// (HostReplacement.h). The document keeps the file-info block the plug-in leaves in the record.
PLUGHOST_API SaveOutcome SaveDocument(PluginModule* module, Document* document, const std::string& path,
                                      const SaveSettings& settings);

// True when the plug-in succeeded and the host found nothing wrong.
PLUGHOST_API bool SaveSucceeded(const SaveOutcome& outcome);

// Why the host cannot save the document at all (no pixels and no row source, or too few pixels for
// its layout), or empty.
PLUGHOST_API std::string CheckDocumentForSave(const Document& document);

}  // namespace plughost
