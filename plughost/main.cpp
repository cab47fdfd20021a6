// plughost's command line: `open` reads a file through the plug-in, `about` shows its about box.
#include <CLI/CLI.hpp>

#include "Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Runs the PNG format plug-in the way the image editor does, without a window system."};
  app.require_subcommand(1);

  OpenOptions open;
  CLI::App* openCommand = app.add_subcommand("open", "Open a file through the plug-in.");
  openCommand->add_option("IN", open.input, "the file to open")->required();
  openCommand->add_flag("--json", open.json, "print one line describing the result");
  openCommand->add_option("--raw", open.raw, "write the rows as received");
  openCommand->add_option("--palette", open.palette, "write the 768 bytes of the colour tables");
  openCommand->add_option("-o,--output", open.pam, "write a PAM picture");
  openCommand->add_option("--plugin", open.plugin, "the plug-in module (default: pngformat.so beside plughost)");
  // Fault injection for tests: the Nth call of each kind fails. Kept out of the help.
  openCommand->add_option("--fail-buffer", open.faults.bufferAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-handle", open.faults.handleAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-pointer", open.faults.pointerAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-read", open.faults.read)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-seek", open.faults.seek)->check(CLI::NonNegativeNumber)->group("");

  std::string aboutPlugin;
  CLI::App* aboutCommand = app.add_subcommand("about", "Show the plug-in's about box.");
  aboutCommand->add_option("--plugin", aboutPlugin, "the plug-in module (default: pngformat.so beside plughost)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse error is a usage error.
    return app.exit(e) == 0 ? ExitOk : ExitUsage;
  }
  if (*openCommand) return RunOpen(open);
  return RunAbout(aboutPlugin);
}
