// The subcommands of plughost, their options and the exit statuses they answer.
#pragma once

#include <string>

#include "HostCore.h"

enum ExitStatus : int { ExitOk = 0, ExitPluginFailed = 1, ExitUsage = 2, ExitHostError = 3 };

struct OpenOptions {
  std::string input;
  bool json = false;
  std::string raw;
  std::string palette;
  std::string pam;
  std::string plugin;
  plughost::FaultPlan faults;
};

int RunOpen(const OpenOptions& options);
int RunAbout(const std::string& plugin);

// pngformat.so beside the plughost executable, unless --plugin names another.
std::string PluginPath(const std::string& given);
