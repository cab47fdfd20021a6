// plughost's command line: `open` reads a file through the plug-in, `save` writes a document through
// it, `about` shows its about box.
#include <CLI/CLI.hpp>

#include "Commands.h"
#include "HostConsole.h"

int main(int argc, char** argv) {
  CLI::App app{"Runs the PNG format plug-in the way the image editor does, without a window system."};
  app.require_subcommand(1);
  // Paths start with a slash on Linux; on Windows too such an argument is never an option.
  app.allow_windows_style_options(false);

  OpenOptions open;
  CLI::App* openCommand = app.add_subcommand("open", "Open a file through the plug-in.");
  openCommand->add_option("IN", open.input, "the file to open")->required();
  openCommand->add_flag("--json", open.json, "print one line describing the result");
  openCommand->add_option("--raw", open.raw, "write the rows as received");
  openCommand->add_option("--palette", open.palette, "write the 768 bytes of the colour tables");
  openCommand->add_option("-o,--output", open.pam, "write a PAM picture");
  openCommand->add_option("--pieces", open.pieces,
                          "write one JSON line per piece the plug-in handed over, and check every piece against "
                          "the finished image");
  openCommand->add_option("--plugin", open.plugin, "the plug-in module (default: pngformat.so beside plughost)");
  // Fault injection for tests: the Nth call of each kind fails. Kept out of the help.
  openCommand->add_option("--fail-buffer", open.faults.bufferAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-handle", open.faults.handleAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-pointer", open.faults.pointerAlloc)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-read", open.faults.read)->check(CLI::NonNegativeNumber)->group("");
  openCommand->add_option("--fail-seek", open.faults.seek)->check(CLI::NonNegativeNumber)->group("");

  SaveOptions save;
  CLI::App* saveCommand = app.add_subcommand("save", "Save a PNG or netpbm picture as PNG through the plug-in.");
  saveCommand->add_option("IN", save.input, "the picture to save: PNG (opened through the plug-in) or netpbm")->required();
  saveCommand->add_option("OUT", save.output, "the PNG file to write")->required();
  saveCommand->add_option("--interlace", save.interlace, "none or adam7 (default: the document's own)")
      ->check(CLI::IsMember({"none", "adam7"}));
  saveCommand->add_option("--filter", save.filter, "none, sub, up, average, paeth or adaptive (default: the document's own)")
      ->check(CLI::IsMember({"none", "sub", "up", "average", "paeth", "adaptive"}));
  saveCommand->add_option("--display-gamma", save.displayGamma, "the display's gamma (default 2.2)");
  saveCommand->add_option("--gamma-bias", save.gammaBias, "the gamma bias (default 0.5)");
  saveCommand->add_option("--chromaticities", save.chromaticities,
                          "wx,wy,rx,ry,gx,gy,bx,by: white point and primaries (default sRGB, D65)");
  saveCommand->add_flag("--dialog", save.dialog, "ask the plug-in to show its options dialog");
  // The user's steps in the options dialog, for tests on the window-system stand-in. Kept out of the help.
  saveCommand->add_option("--dialog-script", save.dialogScript)->group("");
  saveCommand->add_flag("--json", save.json, "print one line describing the result");
  saveCommand->add_option("--plugin", save.plugin, "the plug-in module (default: pngformat.so beside plughost)");
  // Fault injection for tests, counted from the start of the save. Kept out of the help.
  saveCommand->add_option("--fail-buffer", save.faults.bufferAlloc)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-handle", save.faults.handleAlloc)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-pointer", save.faults.pointerAlloc)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-seek", save.faults.seek)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-scripting", save.faults.scripting)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--cancel-after-rows", save.faults.abortCheck)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-write-after", save.failWriteAfter)->check(CLI::NonNegativeNumber)->group("");

  std::string aboutPlugin;
  CLI::App* aboutCommand = app.add_subcommand("about", "Show the plug-in's about box.");
  aboutCommand->add_option("--plugin", aboutPlugin, "the plug-in module (default: pngformat.so beside plughost)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse error is a usage error.
    return app.exit(e) == 0 ? ExitOk : ExitUsage;
  }
  // The JSON lines and raw bytes on stdout go out exactly as written, on Windows too.
  plughost::UseBinaryStandardOutput();
  if (*openCommand) return RunOpen(open);
  if (*saveCommand) return RunSave(save);
  return RunAbout(aboutPlugin);
}
