// `plughost about`: the about call, the texts of the about box as its template holds them, and a
// line saying whether the box came up.
#include <cstdio>

#include "AboutCommand.h"
#include "ExitStatus.h"
#include "PluginPath.h"
#include "PrintableBytes.h"
#include "HostDialogs.h"

// The static texts of the about box (dialog 16000 of the plug-in's resources), top to bottom; a
// host test holds them against the resource script.
const char* const kAboutTexts[] = {"PNG 文件句柄", "由 Tessary PNG 增效工具团队制作", "5.0", "便携网络图形格式"};

int RunAbout(const std::string& plugin) {
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(PluginPath(plugin), &module, &error)) {
    std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(error).c_str());
    return ExitHostError;
  }
  const plughost::AboutOutcome about = plughost::ShowAbout(&module);
  for (const char* text : kAboutTexts) std::printf("%s\n", text);
  std::fprintf(stderr, "plughost: about: %s (result %d)\n",
               about.dialogRan ? "the about box ran" : "the about box did not run", about.result);
  plughost::UnloadPlugin(&module);
  return ExitOk;
}
