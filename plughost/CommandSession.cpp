// What one command holds while it runs, given back when it ends.
#include "CommandSession.h"

#include "Inputs.h"
#include "PluginKeeper.h"

CommandSession::~CommandSession() {
  plughost::DisposeDocument(&document);
  if (loaded) UnloadCommandPlugin(&module);
  ReleaseInput(temporary);
}

bool CommandSession::LoadPlugin(const std::string& given, std::string* error) {
  loaded = LoadCommandPlugin(given, &module, error);
  return loaded;
}

bool CommandSession::PrepareInput(const std::string& given, int64_t limit, std::string* error, bool* notPng) {
  input = given;
  return ::PrepareInput(&input, &temporary, error, limit, notPng);
}
