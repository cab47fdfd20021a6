// The subcommands of plughost, their options and the exit statuses they answer.
#pragma once

#include <string>

#include "HostCore.h"
#include "HostMonitor.h"

enum ExitStatus : int { ExitOk = 0, ExitPluginFailed = 1, ExitUsage = 2, ExitHostError = 3 };

struct OpenOptions {
  std::string input;
  bool json = false;
  std::string raw;
  std::string palette;
  std::string pam;
  std::string pieces;  // --pieces: the JSON lines of the pieces
  std::string plugin;
  plughost::FaultPlan faults;
};

struct SaveOptions {
  std::string input;
  std::string output;
  std::string interlace;  // none or adam7; empty: the document's own
  std::string filter;     // none, sub, up, average, paeth or adaptive; empty: the document's own
  std::string displayGamma, gammaBias, chromaticities;  // empty: the host's defaults
  bool dialog = false;
  std::string dialogScript;  // what the user does in the dialog, for the window-system stand-in
  bool json = false;
  std::string plugin;
  plughost::FaultPlan faults;  // counted from the start of the save, after any open of the input
  int64_t failWriteAfter = -1;
};

// Lays the command line's display settings over `settings`; answers why they are unusable, or "".
std::string ParseDisplaySettings(const SaveOptions& options, plughost::MonitorSettings* settings);

int RunOpen(const OpenOptions& options);
int RunSave(const SaveOptions& options);
int RunAbout(const std::string& plugin);

// The image mode's name as the JSON lines and messages give it: bitmap, grayscale, indexed, rgb.
const char* ModeName(int16_t mode);

// pngformat.so beside the plughost executable, unless --plugin names another.
std::string PluginPath(const std::string& given);
