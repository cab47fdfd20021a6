// What one command holds while it runs, given back when it ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

#include "HostDocument.h"
#include "HostPlugin.h"

// The plug-in module a command loaded, the document it opened or saved and the temporary file a
// stream input was kept in. Its end disposes of the document, unloads the module (in a worker,
// keeps it for the next item) and removes the temporary file, in that order.
struct CommandSession {
  plughost::PluginModule module;
  plughost::Document document;
  std::string input;      // the file the plug-in reads: the name given, or the temporary file
  std::string temporary;  // the copy of a stream input, "" when there is none
  bool loaded = false;

  CommandSession() = default;
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;
  ~CommandSession();

  // The plug-in of --plugin (`given`), or the one beside plughost; false, with the reason, when it
  // cannot be loaded.
  bool LoadPlugin(const std::string& given, std::string* error);
  // The start that open and save share: the plug-in loaded (a failure said on stderr), the
  // interruption handlers installed, the progress bar left out unless `progress`. False when the
  // plug-in cannot be loaded.
  bool Start(const std::string& given, bool progress);
  // `given` as the plug-in can read it (see PrepareInput); false, with the reason, when it cannot.
  bool PrepareInput(const std::string& given, int64_t limit, std::string* error, bool* notPng);
};
