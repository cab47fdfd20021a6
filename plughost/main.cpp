// plughost's command line: `open` reads files through the plug-in, `save` writes documents through
// it, `info` tells what is in a PNG file without it, `about` shows its about box.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "HostConsole.h"

#ifndef PLUGHOST_VERSION
#define PLUGHOST_VERSION "1.0"
#endif

namespace {

const char* const kCommands[] = {"open", "save", "info", "about"};

const char* kExitStatuses =
    "Exit status:\n"
    "  0    success\n"
    "  1    the plug-in failed or was cancelled (in a batch: any file failed)\n"
    "  2    usage error, or an output that is the same file as the input\n"
    "  3    host error: a file that cannot be read or written, or a fault found in the plug-in\n"
    "  130  interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): cancelled and cleaned up\n"
    "\n"
    "Outputs are written to a temporary file beside them and take their place only when the whole\n"
    "command succeeded; after any failure an existing file is left exactly as it was.\n";

const char* kMainExamples =
    "Examples:\n"
    "  plughost open photo.png -o photo.pam       read a PNG, write a PAM picture\n"
    "  plughost save photo.pam photo.png          write a PNG from a netpbm picture\n"
    "  plughost save *.png -d small/ --filter adaptive   convert many files into a folder\n"
    "  plughost info photo.png                    list the chunks of a PNG\n"
    "  plughost about                             the plug-in's about box\n\n";

// The first word that is not an option, when it is not a command: named as such.
bool UnknownCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--plugin") == 0) {
      ++i;
      continue;
    }
    if (a[0] == '-') return false;
    for (const char* c : kCommands)
      if (std::strcmp(a, c) == 0) return false;
    std::fprintf(stderr, "plughost: unknown command '%s' (the commands are open, save, info and about; see plughost --help)\n", a);
    return true;
  }
  return false;
}

void FaultOptions(CLI::App* command, plughost::FaultPlan* faults) {
  // Fault injection for tests: the Nth call of each kind fails. Kept out of the help.
  command->add_option("--fail-buffer", faults->bufferAlloc)->check(CLI::NonNegativeNumber)->group("");
  command->add_option("--fail-handle", faults->handleAlloc)->check(CLI::NonNegativeNumber)->group("");
  command->add_option("--fail-pointer", faults->pointerAlloc)->check(CLI::NonNegativeNumber)->group("");
  command->add_option("--fail-seek", faults->seek)->check(CLI::NonNegativeNumber)->group("");
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  if (UnknownCommand(argc, argv)) return ExitUsage;
  CLI::App app{"Runs the PNG format plug-in the way the image editor does, without a window system."};
  app.name("plughost");
  app.require_subcommand(1);
  // Paths start with a slash on Linux; on Windows too such an argument is never an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "plughost " PLUGHOST_VERSION);
  app.footer(std::string(kMainExamples) + kExitStatuses);
  std::string plugin;
  // Before or after the command alike: the commands let it fall through to here.
  app.add_option("--plugin", plugin, "the plug-in module (default: pngformat.so beside plughost)")->type_name("FILE");

  OpenOptions open;
  CLI::App* openCommand = app.add_subcommand("open", "Open PNG files through the plug-in.");
  openCommand->fallthrough();
  openCommand->add_option("FILE", open.inputs, "the PNG file to open (- for standard input); several with -d")
      ->type_name("FILE")
      ->required();
  openCommand->add_flag("--json", open.json, "print one line describing the result on standard output");
  openCommand->add_flag("-v,--verbose", open.verbose, "print a summary line on standard error (always on a terminal)");
  openCommand->add_option("--raw", open.raw, "write the rows as received (- for standard output)")->type_name("FILE");
  openCommand->add_option("--palette", open.palette, "write the 768 bytes of the colour tables")->type_name("FILE");
  openCommand->add_option("-o,--output", open.pam, "write a PAM picture (- for standard output)")->type_name("FILE");
  openCommand->add_option("--pieces", open.pieces,
                          "write one JSON line per piece the plug-in handed over, and check every piece against "
                          "the finished image")
      ->type_name("FILE");
  openCommand->add_option("-d,--directory", open.directory, "batch: write NAME.pam into this folder for every FILE")
      ->type_name("DIR");
  openCommand->add_option("-j,--jobs", open.jobs, "batch: worker processes, each converting one file after another (default: one per processor)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  openCommand->add_flag("--no-progress", open.noProgress)->group("");
  // A test hook: FILE:SIGNAL makes the worker converting FILE die by SIGNAL. Kept out of the help.
  openCommand->add_option("--worker-dies-on", open.workerDeaths)->group("");
  FaultOptions(openCommand, &open.faults);
  openCommand->add_option("--fail-read", open.faults.read)->check(CLI::NonNegativeNumber)->group("");
  // For tests: a lower bound than the host's 2 GiB on an input that is not a regular file.
  openCommand->add_option("--input-limit", open.inputLimit)->check(CLI::NonNegativeNumber)->group("");
  openCommand->footer(
      "Examples:\n"
      "  plughost open photo.png -o photo.pam\n"
      "  plughost open photo.png --json\n"
      "  cat photo.png | plughost open - -o - > photo.pam\n"
      "  plughost open *.png -d pictures/ -j 4\n");

  SaveOptions save;
  CLI::App* saveCommand =
      app.add_subcommand("save", "Save PNG or netpbm pictures as PNG through the plug-in.");
  saveCommand->fallthrough();
  saveCommand->add_option("FILE", save.files,
                          "IN OUT: the picture to save (PNG or netpbm, - for standard input) and the PNG file to "
                          "write (- for standard output); with -d, every FILE is an input")
      ->type_name("FILE")
      ->required();
  saveCommand->add_option("-d,--directory", save.directory, "batch: write NAME.png into this folder for every FILE")
      ->type_name("DIR");
  saveCommand->add_option("-j,--jobs", save.jobs, "batch: worker processes, each converting one file after another (default: one per processor)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  saveCommand->add_option("--interlace", save.interlace, "none or adam7 (default: a PNG's own; none for a netpbm picture)")
      ->check(CLI::IsMember({"none", "adam7"}));
  saveCommand
      ->add_option("--filter", save.filter,
                   "none, sub, up, average, paeth or adaptive (default: a PNG's own; adaptive for a netpbm "
                   "picture, none for a bitmap); adaptive, which picks a filter for every row, usually gives the smallest file")
      ->check(CLI::IsMember({"none", "sub", "up", "average", "paeth", "adaptive"}));
  saveCommand->add_option("--display-gamma", save.displayGamma, "the display's gamma (default 2.2)")->type_name("G");
  saveCommand
      ->add_option("--gamma-bias", save.gammaBias,
                   "the gamma bias (default 0.5): the file's gAMA is (1.5 - B) / G, so the defaults write 1/2.2")
      ->type_name("B");
  saveCommand->add_flag("--no-gamma", save.noGamma, "write no gAMA chunk");
  saveCommand->add_option("--chromaticities", save.chromaticities,
                          "wx,wy,rx,ry,gx,gy,bx,by: white point and primaries (default sRGB, D65)")
      ->type_name("LIST");
  saveCommand->add_flag("--dialog", save.dialog, "ask the plug-in to show its options dialog");
  // The user's steps in the options dialog, for tests on the window-system stand-in. Kept out of the help.
  saveCommand->add_option("--dialog-script", save.dialogScript)->group("");
  saveCommand->add_flag("--json", save.json, "print one line describing the result on standard output");
  saveCommand->add_flag("-v,--verbose", save.verbose, "with --json, print the summary line on standard error too");
  saveCommand->add_flag("--no-progress", save.noProgress)->group("");
  saveCommand->add_option("--worker-dies-on", save.workerDeaths)->group("");
  FaultOptions(saveCommand, &save.faults);
  // Fault injection for tests, counted from the start of the save. Kept out of the help.
  saveCommand->add_option("--fail-scripting", save.faults.scripting)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--cancel-after-rows", save.faults.abortCheck)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--fail-write-after", save.failWriteAfter)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->add_option("--input-limit", save.inputLimit)->check(CLI::NonNegativeNumber)->group("");
  saveCommand->footer(
      "Netpbm pictures (PBM, PGM, PPM, PAM) the host takes: width and height 1 to 32767, maxval 1 to\n"
      "65535, at most 512 MiB of pixels (width x height x planes), a header of at most 1 MiB. The header\n"
      "is checked before any of the raster is read; the rows are then read as the plug-in asks for them,\n"
      "from a file, a pipe or standard input, so a save holds a few rows, not the picture (an interlaced\n"
      "save from a pipe, or of a plain-text raster, holds the picture once).\n"
      "\n"
      "Examples:\n"
      "  plughost save photo.pam photo.png\n"
      "  plughost save big.png small.png --filter adaptive --interlace none\n"
      "  cat photo.ppm | plughost save - - > photo.png\n"
      "  plughost save *.ppm -d png/ -j 8\n");

  InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "Tell what is in PNG files, without the plug-in.");
  infoCommand->fallthrough();
  infoCommand->add_option("FILE", info.inputs, "the PNG files to look at")->type_name("FILE")->required();
  infoCommand->add_flag("--json", info.json, "print one line per file on standard output");
  infoCommand->add_option("--input-limit", info.inputLimit)->check(CLI::NonNegativeNumber)->group("");
  infoCommand->footer("Examples:\n  plughost info photo.png\n  plughost info *.png --json\n");

  CLI::App* aboutCommand = app.add_subcommand("about", "Show the plug-in's about box and print its texts.");
  aboutCommand->fallthrough();
  aboutCommand->footer("Example:\n  plughost about\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are a success; every other parse error is a usage error.
    return app.exit(e) == 0 ? ExitOk : ExitUsage;
  }
  open.plugin = save.plugin = plugin;
  // The JSON lines and raw bytes on stdout go out exactly as written, on Windows too.
  plughost::UseBinaryStandardOutput();
  int status = ExitOk;
  if (*openCommand) {
    status = RunOpen(open);
  } else if (*saveCommand) {
    status = RunSave(save);
  } else if (*infoCommand) {
    status = RunInfo(info);
  } else {
    status = RunAbout(plugin);
  }
  return status;
}

int main(int argc, char** argv) {
  // A batch's worker process, started by plughost itself: not a command a person gives.
  const bool worker = argc >= 2 && std::strcmp(argv[1], "worker") == 0;
  const int status = worker ? RunWorker(argc, argv) : RunCommandLine(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  // Cleaned up: a Ctrl-C now ends plughost as it would have, so that a shell loop stops too.
  plughost::EndByCaughtSignal();
  return status;
}
