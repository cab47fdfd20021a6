// plughost's command line: `open` reads files through the plug-in, `save` writes documents through
// it, `info` tells what is in a PNG file without it, `about` shows its about box. A batch's worker
// runs each job's command line through it too.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "AboutCommand.h"
#include "ExitStatus.h"
#include "InfoCommand.h"
#include "OpenCommand.h"
#include "SaveCommand.h"
#include "HostConsole.h"
#include "HostNames.h"
#include "HostQuirks.h"
#include "Messages.h"

// Both come from the build: plughost's from the project's version, the plug-in's from its resource
// script's version block, which is also what its about box shows.
#ifndef PLUGHOST_VERSION
#define PLUGHOST_VERSION "1.0"
#endif
#ifndef PLUGIN_VERSION
#define PLUGIN_VERSION "5.0"
#endif

namespace {

const char* const kCommands[] = {"open", "save", "info", "about"};

const char* kExitStatuses =
    "Exit status:\n"
    "  0    success\n"
    "  1    the plug-in failed or was cancelled (in a batch: any file failed)\n"
    "  2    usage error, an output that is the same file as the input or as another output, or a\n"
    "       picture to be written to a terminal or read from one (-f forces it)\n"
    "  3    host error: a file that cannot be read or written, or a fault found in the plug-in\n"
    "  130  interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP, 131 Ctrl-\\): cancelled and cleaned up\n"
    "  141  the reader of an output went away (SIGPIPE): cleaned up, nothing said\n"
    "\n"
    "Outputs are written to a temporary file beside them and take their place only when the whole\n"
    "command succeeded; after any failure an existing file is left exactly as it was.\n";

const char* kMainExamples =
    "Examples:\n"
    "  plughost open photo.png -o photo.pam       read a PNG, write a PAM picture\n"
    "  plughost save photo.pam photo.png          write a PNG from a netpbm picture\n"
    "  plughost save *.ppm -d png/                write many files into a folder (which must exist)\n"
    "  plughost info photo.png                    list the chunks of a PNG\n"
    "  plughost about                             the plug-in's about box\n\n";

// `--help-all` as the manual page is made from it: each command under a heading of its own
// ("plughost open:", a section of the page), its description, arguments, options and examples
// indented below it.
class AllCommandsFormatter : public CLI::Formatter {
 public:
  std::string make_expanded(const CLI::App* sub) const override {
    std::string text = Indented(make_description(sub) + make_positionals(sub) + make_groups(sub, CLI::AppFormatMode::Sub),
                                false);
    // The footer's paragraphs stay apart, and each example is a paragraph of its own.
    text += "\n" + Indented(make_footer(sub), true);
    return "\nplughost " + sub->get_name() + ":\n" + text;
  }

 private:
  static std::string Indented(const std::string& body, bool keepParagraphs) {
    std::string text;
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find('\n', at);
      if (end == std::string::npos) end = body.size();
      const std::string line = body.substr(at, end - at);
      if (!line.empty()) text += "  " + line + "\n";
      if (keepParagraphs && (line.empty() || line.rfind("  ", 0) == 0)) text += "\n";
      at = end + 1;
    }
    return text;
  }
};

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
    std::fprintf(stderr, "plughost: unknown command '%s' (the commands are open, save, info and about; see plughost --help)\n",
                 plughost::NameWords(a).c_str());
    return true;
  }
  return false;
}

// A whole number of at least `least`, said in plain words when it is not one.
// A whole number of `least` or more that the option's variable can hold (`most`: an int's largest
// unless it is wider), so that a number too large for it gets the same usage line as one too small.
CLI::Validator WholeNumber(long least, const std::string& option = "", long long most = INT_MAX) {
  return CLI::Validator(
      [least, option, most](std::string& given) -> std::string {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(given.c_str(), &end, 10);
        if (!given.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= least && value <= most)
          return "";
        const bool tooLarge = !given.empty() && end != nullptr && *end == '\0' && (errno == ERANGE || value > most);
        return option + "takes a whole number of " + std::to_string(least) + " or more" +
               (tooLarge ? ", up to " + std::to_string(most) : std::string()) + ", not '" + given + "'";
      },
      "");
}

// A file or folder name: an empty one names nothing and is refused, rather than taken as not given.
const CLI::Validator kName(
    [](std::string& given) -> std::string { return given.empty() ? "an empty name is no file" : ""; }, "");

void FaultOptions(CLI::App* command, plughost::FaultPlan* faults) {
  // Fault injection for tests: the Nth call of each kind fails. Kept out of the help.
  // CLI11 does not name a hidden option in its message: the check does.
  command->add_option("--fail-buffer", faults->bufferAlloc)->check(WholeNumber(0, "--fail-buffer "))->group("");
  command->add_option("--fail-handle", faults->handleAlloc)->check(WholeNumber(0, "--fail-handle "))->group("");
  command->add_option("--fail-pointer", faults->pointerAlloc)->check(WholeNumber(0, "--fail-pointer "))->group("");
  command->add_option("--fail-seek", faults->seek)->check(WholeNumber(0, "--fail-seek "))->group("");
}

// CLI11's message as plughost says it: after "plughost: ", starting in lower case unless it starts
// with a name (an option, FILE), and pointing at the help of the command that was being read.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& e) {
  std::string words = e.what();
  if (words.rfind(": ", 0) == 0) words.erase(0, 2);  // a hidden option's empty name
  if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && words[1] >= 'a' && words[1] <= 'z')
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  std::string help = "plughost --help";
  for (const CLI::App* command : app.get_subcommands()) help = "plughost " + command->get_name() + " --help";
  // CLI11 quotes the words it could not take, which may be file names.
  return "plughost: " + plughost::NameWords(words) + " (see " + help + ")";
}

// The words after the first "--": names of files, whatever they look like. They are kept from
// CLI11, which does not take them after a first FILE, and given to the command after the parse.
std::vector<std::string> SplitAtDoubleDash(int* argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--") != 0) continue;
    for (int j = i + 1; j < *argc; ++j) names.emplace_back(argv[j]);
    *argc = i;
    break;
  }
  return names;
}

// What CLI11 cannot check: the names after "--" go to the command, every command but about needs a
// FILE, and -j only means something in a batch. Answers the usage error, or "".
std::string CheckCommandLine(const std::vector<std::string>& names, CLI::App* openCommand, OpenOptions* open,
                             CLI::App* saveCommand, SaveOptions* save, CLI::App* infoCommand, InfoOptions* info) {
  std::vector<std::string>* files = nullptr;
  const char* command = "about";
  if (*openCommand) files = &open->inputs, command = "open";
  if (*saveCommand) files = &save->files, command = "save";
  if (*infoCommand) files = &info->inputs, command = "info";
  const std::string help = std::string(" (see plughost ") + command + " --help)";
  if (files == nullptr) return names.empty() ? "" : "about takes no FILE" + help;
  for (const std::string& name : names) {
    if (name.empty()) return "FILE: an empty name is no file" + help;
    files->push_back(name);
  }
  if (files->empty()) return std::string(command) + " needs a FILE" + help;
  const bool jobs =
      (*openCommand && openCommand->count("--jobs") > 0) || (*saveCommand && saveCommand->count("--jobs") > 0);
  const bool batch = (*openCommand && !open->directory.empty()) || (*saveCommand && !save->directory.empty());
  if (jobs && !batch) return "-j sets how many files a batch converts at once; it goes with -d DIR" + help;
  return "";
}

// The options that go before or after any command, the help and the version: `plugin` and the
// hidden test quirks are filled in by the parse.
void AddCommonOptions(CLI::App* app, std::string* plugin, plughost::HostQuirks* quirks) {
  app->name("plughost");
  app->formatter(std::make_shared<AllCommandsFormatter>());
  app->require_subcommand(1);
  // Paths start with a slash on Linux; on Windows too such an argument is never an option.
  app->allow_windows_style_options(false);
  app->set_version_flag("--version", "plughost " PLUGHOST_VERSION ", for the PNG format plug-in " PLUGIN_VERSION);
  app->footer(std::string(kMainExamples) + kExitStatuses);
  // Every command's help at once: the manual page is made from it.
  app->set_help_all_flag("--help-all", "print the help of every command and exit");
  // Before or after the command alike: the commands let it fall through to here.
  app->add_option("--plugin", *plugin, "the plug-in module (default: pngformat.so beside plughost, else ../lib/plughost/pngformat.so from it)")
      ->type_name("FILE")
      ->check(kName);

  // Tests: call the plug-in as a host that keeps only 4-byte stack alignment (shift 4, 8 or 12), or
  // whose reads and writes move at most N bytes a call. Kept out of the help; batch workers inherit
  // them.
  app->add_option("--stack-shift", quirks->stackShift)
      ->check(CLI::IsMember({0, 4, 8, 12}).name("--stack-shift "))
      ->group("");
  app->add_option("--short-reads", quirks->readCount)->check(WholeNumber(0, "--short-reads "))->group("");
  app->add_option("--short-writes", quirks->writeCount)->check(WholeNumber(0, "--short-writes "))->group("");
}

// Each command's words: its arguments, options and help, filled into its options by the parse.
// `filesRequired` is false when the names come after "--", which the parse does not see.
CLI::App* AddOpenCommand(CLI::App* app, OpenOptions* open, bool filesRequired) {
  CLI::App* command = app->add_subcommand("open", "Open PNG files through the plug-in.");
  command->fallthrough();
  command->add_option("FILE", open->inputs, "the PNG file to open (- for standard input); several with -d")
      ->type_name("FILE")
      ->check(kName)
      ->required(filesRequired);
  command->add_flag("--json", open->json, "print one line describing the result on standard output");
  CLI::Option* verbose =
      command->add_flag("-v,--verbose", open->verbose, "print a summary line on standard error (always on a terminal)");
  command->add_flag("-q,--quiet", open->quiet, "print no summary line and no progress, not even on a terminal; errors and warnings stay")
      ->excludes(verbose);
  command->add_option("--raw", open->raw, "write the rows as received (- for standard output)")
      ->type_name("FILE")
      ->check(kName);
  command->add_option("--palette", open->palette, "write the 768 bytes of the colour tables")
      ->type_name("FILE")
      ->check(kName);
  command->add_option("-o,--output", open->pam,
                          "write a netpbm picture (- for standard output): NAME.ppm a PPM (P6), NAME.pgm a PGM (P5), "
                          "NAME.pbm a PBM (P4), any other name a PAM (P7), which keeps every plane")
      ->type_name("FILE")
      ->check(kName);
  command->add_flag("-f,--force", open->force,
                        "read the picture from a terminal, or write it to one (refused otherwise, as the bytes "
                        "would only garble the screen)");
  command->add_option("--format", open->format,
                          "pam, ppm, pgm or pbm: the picture format of -o (for - and names without those extensions) "
                          "and of -d (see below)")
      ->check(CLI::IsMember({"pam", "ppm", "pgm", "pbm"}));
  command->add_option("--pieces", open->pieces,
                          "write one JSON line per piece the plug-in handed over, and check every piece against "
                          "the finished image")
      ->type_name("FILE")
      ->check(kName);
  command->add_option("-d,--directory", open->directory,
                          "batch: write NAME.pam (or the --format's NAME.ppm, .pgm, .pbm) into this folder, which must "
                          "exist, for every FILE")
      ->type_name("DIR")
      ->check(kName);
  command->add_option("-j,--jobs", open->jobs,
                 "batch: worker processes, each converting one file after another (default: one per processor)")
      ->type_name("N")
      ->check(WholeNumber(1));
  command->add_flag("--no-progress", open->noProgress)->group("");
  // A test hook: FILE:SIGNAL makes the worker converting FILE die by SIGNAL. Kept out of the help.
  command->add_option("--worker-dies-on", open->workerDeaths)->group("");
  FaultOptions(command, &open->faults);
  command->add_option("--fail-read", open->faults.read)->check(WholeNumber(0, "--fail-read "))->group("");
  // For tests: a lower bound than the host's 2 GiB on an input that is not a regular file.
  command->add_option("--input-limit", open->inputLimit)->check(WholeNumber(0, "--input-limit ", LLONG_MAX))->group("");
  command->footer(
      "A PPM, PGM or PBM holds less than a PAM. What it cannot hold is decided as netpbm's converters\n"
      "decide it, and a warning says so: alpha is left out (as pamtopnm leaves it), PGM gives a colour\n"
      "its luminance (as ppmtopgm), PBM makes a grey of 128 or more white, any other black (as\n"
      "pamthreshold -simple). A 16-bit PNG's samples are cut to 8 bits, with a warning.\n"
      "\n"
      "Examples:\n"
      "  plughost open photo.png -o photo.pam\n"
      "  plughost open photo.png -o photo.ppm        a PPM, for tools that read no PAM\n"
      "  plughost open photo.png --json\n"
      "  cat photo.png | plughost open - -o - --format ppm > photo.ppm\n"
      "  plughost open *.png -d pictures/ -j 4\n");
  return command;
}

CLI::App* AddSaveCommand(CLI::App* app, SaveOptions* save, bool filesRequired) {
  CLI::App* command = app->add_subcommand("save", "Save PNG or netpbm pictures as PNG through the plug-in.");
  command->fallthrough();
  command->add_option("FILE", save->files,
                          "IN OUT: the picture to save (PNG or netpbm, - for standard input) and the PNG file to "
                          "write (- for standard output); with -d, every FILE is an input")
      ->type_name("FILE")
      ->check(kName)
      ->required(filesRequired);
  command->add_option("-d,--directory", save->directory,
                          "batch: write NAME.png into this folder, which must exist, for every FILE")
      ->type_name("DIR")
      ->check(kName);
  command->add_option("-j,--jobs", save->jobs,
                 "batch: worker processes, each converting one file after another (default: one per processor)")
      ->type_name("N")
      ->check(WholeNumber(1));
  command->add_option("--interlace", save->interlace, "none or adam7 (default: a PNG's own; none for a netpbm picture)")
      ->check(CLI::IsMember({"none", "adam7"}));
  command
      ->add_option("--filter", save->filter,
                   "none, sub, up, average, paeth or adaptive (default: a PNG's own; adaptive for a netpbm "
                   "picture, none for a bitmap); no one of them gives the smallest file (see below)")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kFilterWords), std::end(kFilterWords))));
  command->add_option("--display-gamma", save->display.displayGamma, "the display's gamma (default 2.2)")->type_name("G");
  command
      ->add_option("--gamma-bias", save->display.gammaBias,
                   "the gamma bias (default 0.5): the file's gAMA is (1.5 - B) / G, so the defaults write 1/2.2")
      ->type_name("B");
  command->add_flag("--no-gamma", save->display.noGamma, "write no gAMA chunk");
  command->add_option("--chromaticities", save->display.chromaticities,
                          "wx,wy,rx,ry,gx,gy,bx,by: white point and primaries (default sRGB, D65)")
      ->type_name("LIST");
  command->add_flag("--dialog", save->dialog, "ask the plug-in to show its options dialog");
  command->add_flag("-f,--force", save->force,
                        "read the picture from a terminal, or write the PNG file to one (refused otherwise)");
  // The user's steps in the options dialog, for tests on the window-system stand-in. Kept out of the help.
  command->add_option("--dialog-script", save->dialogScript)->group("");
  command->add_flag("--json", save->json, "print one line describing the result on standard output");
  CLI::Option* verbose =
      command->add_flag("-v,--verbose", save->verbose, "with --json, print the summary line on standard error too");
  command->add_flag("-q,--quiet", save->quiet, "print no summary line and no progress; errors and warnings stay")->excludes(verbose);
  command->add_flag("--no-progress", save->noProgress)->group("");
  command->add_option("--worker-dies-on", save->workerDeaths)->group("");
  FaultOptions(command, &save->faults);
  // Fault injection for tests, counted from the start of the save-> Kept out of the help.
  command->add_option("--fail-scripting", save->faults.scripting)
      ->check(WholeNumber(0, "--fail-scripting "))
      ->group("");
  command->add_option("--cancel-after-rows", save->faults.abortCheck)
      ->check(WholeNumber(0, "--cancel-after-rows "))
      ->group("");
  command->add_option("--fail-write-after", save->failWriteAfter)
      ->check(WholeNumber(0, "--fail-write-after ", LLONG_MAX))
      ->group("");
  command->add_option("--input-limit", save->inputLimit)->check(WholeNumber(0, "--input-limit ", LLONG_MAX))->group("");
  command->footer(
      "Netpbm pictures (PBM, PGM, PPM, PAM) the host takes: width and height 1 to 32767, maxval 1 to\n"
      "65535, at most 512 MiB of pixels (width x height x planes), a header of at most 1 MiB, and rows\n"
      "of at most 65535 bytes as the plug-in saves them (RGB up to 21845 pixels wide, RGB with alpha\n"
      "16383, gray with alpha 32767). A PAM's planes follow its TUPLTYPE; planes beyond it (DEPTH 4 of\n"
      "an RGB picture) are left out. Comments may stand wherever whitespace may. The header\n"
      "is checked before any of the raster is read; the rows are then read as the plug-in asks for them,\n"
      "from a file, a pipe or standard input, so a save holds a few rows, not the picture (an interlaced\n"
      "save from a pipe, or of a plain-text raster, holds the picture once).\n"
      "\n"
      "No one filter gives the smallest file. Saving 16 photographs, artworks and screenshots with each\n"
      "filter, adaptive (a filter picked for every row) came within 2 % of the smallest on 11 but was the\n"
      "smallest on only 2, and 41 % larger than none on one wallpaper; none was the smallest on 5 (3 of\n"
      "the 4 screenshots) and up to 58 % larger on photographs. Try a few and keep the smallest.\n"
      "\n"
      "Re-saving a PNG keeps its own interlacing and filter unless told otherwise, and compresses at the\n"
      "plug-in's one default level whatever the file's own encoder used, so the file may grow: of 16\n"
      "photographs, artworks and screenshots re-saved, 13 grew, by up to 9 %. It keeps only the image\n"
      "(a notice names the chunks it leaves out) and cuts 16-bit samples to 8 bits (a warning says so).\n"
      "\n"
      "Examples:\n"
      "  plughost save photo.pam photo.png\n"
      "  plughost save photo.png again.png --filter paeth --interlace none   not the file's own choices\n"
      "  cat photo.ppm | plughost save - - > photo.png\n"
      "  plughost save *.ppm -d png/ -j 8\n");
  return command;
}

CLI::App* AddInfoCommand(CLI::App* app, InfoOptions* info, bool filesRequired) {
  CLI::App* command = app->add_subcommand("info", "Tell what is in PNG files, without the plug-in.");
  command->fallthrough();
  command->add_option("FILE", info->inputs, "the PNG files to look at")
      ->type_name("FILE")
      ->check(kName)
      ->required(filesRequired);
  command->add_flag("--json", info->json, "print one line per file on standard output");
  command->add_flag("-f,--force", info->force, "read a PNG file from a terminal (refused otherwise)");
  command->add_flag("-v,--verbose", info->verbose,
                        "list every chunk on a line of its own; without it a run of IDAT chunks takes one line");
  command->add_option("--input-limit", info->inputLimit)->check(WholeNumber(0, "--input-limit ", LLONG_MAX))->group("");
  command->footer("Examples:\n  plughost info photo.png\n  plughost info *.png --json\n");
  return command;
}

CLI::App* AddAboutCommand(CLI::App* app) {
  CLI::App* command = app->add_subcommand("about", "Show the plug-in's about box and print its texts.");
  command->fallthrough();
  command->footer("Example:\n  plughost about\n");
  return command;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  if (UnknownCommand(argc, argv)) return ExitUsage;
  const std::vector<std::string> afterDoubleDash = SplitAtDoubleDash(&argc, argv);
  CLI::App app{"Runs the PNG format plug-in the way the image editor does, without a window system."};
  std::string plugin;
  plughost::HostQuirks quirks = plughost::CurrentHostQuirks();
  AddCommonOptions(&app, &plugin, &quirks);
  OpenOptions open;
  SaveOptions save;
  InfoOptions info;
  CLI::App* openCommand = AddOpenCommand(&app, &open, afterDoubleDash.empty());
  CLI::App* saveCommand = AddSaveCommand(&app, &save, afterDoubleDash.empty());
  CLI::App* infoCommand = AddInfoCommand(&app, &info, afterDoubleDash.empty());
  AddAboutCommand(&app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are a success, printed by CLI11; every other parse error is a usage error.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "%s\n", UsageMessage(app, e).c_str());
    return ExitUsage;
  }
  const std::string usage = CheckCommandLine(afterDoubleDash, openCommand, &open, saveCommand, &save, infoCommand,
                                             &info);
  if (!usage.empty()) {
    std::fprintf(stderr, "plughost: %s\n", plughost::NameWords(usage).c_str());
    return ExitUsage;
  }
  open.plugin = save.plugin = plugin;
  plughost::UseHostQuirks(quirks);
  plughost::PassHostQuirksOn();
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
