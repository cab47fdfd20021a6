// The subcommands of plughost, their options and the exit statuses they answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostCore.h"
#include "HostPlugin.h"
#include "HostRecord.h"

// Every status plughost ends with; --help and the README list them.
enum ExitStatus : int {
  ExitOk = 0,
  ExitPluginFailed = 1,  // the plug-in failed or was cancelled; in a batch, any file failed
  ExitUsage = 2,         // a bad command line, or an output that is the same file as an input
  ExitHostError = 3,     // the host failed: a file it could not read or write, or a fault in the plug-in
  ExitInterrupted = 130  // SIGINT (SIGTERM 143, SIGHUP 129): cancelled and cleaned up, then ended by the signal
};

struct OpenOptions {
  std::vector<std::string> inputs;
  bool json = false;
  bool verbose = false;
  std::string raw;
  std::string palette;
  std::string pam;        // -o: the netpbm picture
  std::string format;     // --format: pam, ppm, pgm or pbm; empty: by -o's name, else PAM
  bool quiet = false;     // -q: no summary line
  std::string directory;  // batch: a netpbm picture for every input in this folder
  int jobs = 0;           // batch workers; 0: one per processor
  std::string pieces;  // --pieces: the JSON lines of the pieces
  std::string plugin;
  bool noProgress = false;
  std::vector<std::string> workerDeaths;  // batch test hook: FILE:SIGNAL
  plughost::FaultPlan faults;
  int64_t inputLimit = -1;  // for tests: a stream input longer than this is refused; -1: the host's 2 GiB
  bool force = false;       // read from or write to a terminal all the same
};

struct SaveOptions {
  std::vector<std::string> files;  // IN OUT, or with --directory every input
  std::string input;
  std::string output;
  std::string directory;
  int jobs = 0;
  std::string interlace;  // none or adam7; empty: the document's own
  std::string filter;     // none, sub, up, average, paeth or adaptive; empty: the document's own
  std::string displayGamma, gammaBias, chromaticities;  // empty: the host's defaults
  bool noGamma = false;                                 // write no gAMA chunk
  bool dialog = false;
  std::string dialogScript;  // what the user does in the dialog, for the window-system stand-in
  bool json = false;
  bool verbose = false;
  bool quiet = false;  // -q: no summary line
  std::string plugin;
  bool noProgress = false;
  std::vector<std::string> workerDeaths;  // batch test hook: FILE:SIGNAL
  plughost::FaultPlan faults;  // counted from the start of the save, after any open of the input
  int64_t failWriteAfter = -1;
  int64_t inputLimit = -1;
  bool force = false;
};

struct InfoOptions {
  std::vector<std::string> inputs;
  bool json = false;
  bool verbose = false;  // -v: every chunk on a line of its own, a run of IDAT chunks too
  int64_t inputLimit = -1;
  bool force = false;
};

// Lays the command line's display settings over `settings`; answers why they are unusable, or "".
std::string ParseDisplaySettings(const SaveOptions& options, plughost::MonitorSettings* settings);

int RunOpen(const OpenOptions& options);
int RunSave(const SaveOptions& options);
int RunAbout(const std::string& plugin);
int RunInfo(const InfoOptions& options);
// One file of a batch: the plughost command that converts it, its input and its output.
struct BatchRun {
  std::vector<std::string> arguments;
  std::string input, output;
  int dieBy = 0;  // test hook: the signal its worker dies by once it has made a temporary file
};
// Converts every run in a pool of `jobs` worker processes (0: one per processor), each loading the
// plug-in once; one progress line on a terminal, the JSON lines in input order, a summary at the end
// (with `quiet`, only the names of the files that failed).
int RunBatch(const std::vector<BatchRun>& runs, int jobs, bool progress, bool quiet = false);
// The hidden test hook: each "FILE:SIGNAL" makes the worker that converts FILE die by SIGNAL
// (KILL, SEGV, ABRT or TERM) as soon as it has made a temporary file. False, with the message on
// stderr, for a hook that names no input of the batch or no such signal.
bool ApplyWorkerDeaths(const std::vector<std::string>& deaths, std::vector<BatchRun>* runs);
// The output of every batch input: DIR/NAME`extension`, NAME being the input's file name without its
// last extension. False, with the message on stderr, for standard input or two inputs that would
// both be written to one name (compared as the file system compares names: on Windows, without
// regard to case).
bool BatchOutputs(const std::vector<std::string>& inputs, const std::string& directory, const char* extension,
                  std::vector<std::string>* outputs);
// Why `directory` cannot take a batch's outputs (it is missing, or not a folder), in words; "" when
// it can. A batch does not make its folder: a mistyped name would otherwise spread the pictures
// into a new folder nobody looks in.
std::string FolderProblem(const std::string& directory);
// True when two file names in one folder name the same file; `ignoreCase` as on Windows.
bool SameNameInFolder(const std::string& a, const std::string& b, bool ignoreCase);

// plughost's command line, once: the subcommand it names, run to its end; its exit status.
int RunCommandLine(int argc, char** argv);
// `plughost worker`: a batch's worker process, converting the items its batch sends.
int RunWorker(int argc, char** argv);

// The plug-in for a command: loaded and unloaded with it, or, once KeepPluginLoaded was called (in
// a worker), loaded by the first command and kept for the others until UnloadKeptPlugin.
void KeepPluginLoaded();
bool LoadCommandPlugin(const std::string& given, plughost::PluginModule* module, std::string* error);
void UnloadCommandPlugin(plughost::PluginModule* module);
void UnloadKeptPlugin();

// The image mode's name as the JSON lines and messages give it: bitmap, grayscale, indexed, rgb.
const char* ModeName(int16_t mode);

// pngformat.so beside the plughost executable, unless --plugin names another.
std::string PluginPath(const std::string& given);
// The plughost executable itself, for the batch's workers.
std::string SelfPath();

// "-" for standard input, and any other input that is not a regular file (a FIFO, /dev/stdin, a
// shell's <(...)): opened once and read into a temporary file first, whose name replaces it; the
// file is removed by ReleaseInput. False, with the reason, when the input cannot be read, is longer
// than `limit` bytes (negative: the host's 2 GiB), or a signal came meanwhile.
// A stream whose first bytes are not the PNG signature is refused before anything of it is kept
// (*notPng then true: the file's fault, as for a regular file that is no PNG).
bool PrepareInput(std::string* path, std::string* temporary, std::string* error, int64_t limit = -1,
                  bool* notPng = nullptr);
void ReleaseInput(const std::string& temporary);
// The usage error for a command that would read its picture from a terminal or write one to a
// terminal (each output with the words for what it carries: "a PAM picture is"), or "" when none
// would; --force (`force`) lets both through, as gzip's -f does.
std::string TerminalProblem(const std::string& input, const std::vector<std::pair<std::string, std::string>>& outputs,
                            bool force);
// The message for an output that is the same file as the input, or "" when none is.
std::string SameFileProblem(const std::string& input, const std::vector<std::string>& outputs);
