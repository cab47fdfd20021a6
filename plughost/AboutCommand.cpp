// `plughost about`: the about call, and a line saying whether the box came up.
#include <cstdio>

#include "Commands.h"
#include "HostAbout.h"

int RunAbout(const std::string& plugin) {
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(PluginPath(plugin), &module, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return ExitHostError;
  }
  const plughost::AboutOutcome about = plughost::ShowAbout(&module);
  std::printf("plughost: about: %s (result %d)\n", about.dialogRan ? "the about box ran" : "the about box did not run",
              about.result);
  plughost::UnloadPlugin(&module);
  return ExitOk;
}
