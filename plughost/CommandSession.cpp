// What one command holds while it runs, given back when it ends.
#include "CommandSession.h"

#include <cstdio>

#include "HostConsole.h"
#include "HostNames.h"
#include "HostProgress.h"
#include "Inputs.h"
#include "PluginKeeper.h"

// Each step records what it acquired in a member that the destructor reads, so a command can
// return early after a failure at any step.
CommandSession::~CommandSession() {
  plughost::DisposeDocument(&document);
  // Still false when no load was tried or it failed, so there is no module to unload.
  if (loaded) UnloadCommandPlugin(&module);
  ReleaseInput(temporary);
}

bool CommandSession::LoadPlugin(const std::string& given, std::string* error) {
  loaded = LoadCommandPlugin(given, &module, error);
  return loaded;
}

bool CommandSession::Start(const std::string& given, bool progress) {
  std::string error;
  if (!LoadPlugin(given, &error)) {
    std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(error).c_str());
    return false;
  }
  plughost::InstallInterruptHandler();
  if (!progress) plughost::SetProgressStream(nullptr);
  return true;
}

bool CommandSession::PrepareInput(const std::string& given, int64_t limit, std::string* error, bool* notPng) {
  input = given;
  // The leading :: picks the free function; the bare name would find this member. It may overwrite
  // input with the temporary file's name.
  return ::PrepareInput(&input, &temporary, error, limit, notPng);
}
