// Peak memory of one operation, measured in a child process that does nothing else.
#include "MemoryProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ChildProcess.h"
#include "HostPlugin.h"
#include "Picture.h"
#include "PluginOpen.h"
#include "PluginSave.h"

namespace bench {

namespace {

// The process's resident high-water mark in KiB, from the kernel's status file.
int64_t HighWaterKiB() {
  // The mark covers the whole life of the process and does not drop when memory is freed, so two
  // readings can differ only by growth beyond the earlier peak.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long; stoll skips the blanks after it and stops at the unit, so
    // "VmHWM:   5120 kB" gives 5120.
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Turns the child's line, "ok" and three numbers, into figures. The numbers are read only after a
// successful start, exit code 0 and that first word; otherwise whatever the child printed goes
// into the error text.
MemoryFigures Parse(const ChildOutput& child) {
  MemoryFigures figures;
  std::istringstream in(child.output);
  std::string word;
  in >> word;
  if (!child.started || child.exitCode != 0 || word != "ok") {
    figures.error = "probe failed (exit " + std::to_string(child.exitCode) + "): " + child.output;
    return figures;
  }
  in >> figures.bufferPeak >> figures.baseKiB >> figures.peakKiB;
  // A missing or malformed number sets the fail bit, whereas merely reaching the end of the text
  // after the third one does not.
  figures.ok = !in.fail();
  if (!figures.ok) figures.error = "probe printed: " + child.output;
  return figures;
}

}  // namespace

MemoryFigures ProbeOpen(const std::string& plugin, const std::string& file) {
  return Parse(RunChild({SelfExecutable(), "--probe", "open", plugin, file}));
}

MemoryFigures ProbeSave(const std::string& plugin, int32_t width, int32_t height, const std::string& file,
                        bool interlace) {
  return Parse(RunChild({SelfExecutable(), "--probe", "save", plugin, std::to_string(width), std::to_string(height),
                         file, interlace ? "adam7" : "plain"}));
}

int RunProbe(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::cout << "usage: --probe open PLUGIN FILE | --probe save PLUGIN WIDTH HEIGHT FILE [plain|adam7]\n";
    return 2;
  }
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(args[1], &module, &error)) {
    std::cout << "cannot load the plug-in: " << error << "\n";
    return 1;
  }
  int64_t bufferPeak = 0, base = 0;
  bool ok = false;
  if (args[0] == "open") {
    // Read once the plug-in is loaded, so that the cost of loading lies in the base and not in the
    // open.
    base = HighWaterKiB();
    const PluginOpenResult r = PluginOpenFile(&module, args[2], nullptr);
    ok = r.ok;
    bufferPeak = r.bufferPeak;
    if (!ok) error = r.error;
  } else if (args[0] == "save" && args.size() >= 5) {
    PictureRecipe recipe;
    recipe.width = std::stoi(args[2]);
    recipe.height = std::stoi(args[3]);
    recipe.colourType = 2;
    recipe.seed = 77;
    // Built before the base is read, so that its wave tables count towards the base and not
    // towards the save.
    const Picture picture = MakePicture(recipe);
    SaveImage image;
    image.mode = ModeRGB;
    image.width = recipe.width;
    image.height = recipe.height;
    image.planes = 3;
    image.colourType = 2;
    image.picture = &picture;
    const int fd = open(args[4].c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::cout << "cannot create " << args[4] << "\n";
      return 1;
    }
    base = HighWaterKiB();
    const uint8_t interlace = args.size() >= 6 && args[5] == "adam7" ? 1 : 0;
    const PluginSaveResult r = PluginSaveFile(&module, image, fd, FilterAdaptive, interlace);
    close(fd);
    ok = r.ok;
    bufferPeak = r.bufferPeak;
    if (!ok) error = r.error;
  } else {
    std::cout << "unknown probe " << args[0] << "\n";
    return 2;
  }
  // Read before the unload, so that memory touched while unloading cannot raise it.
  const int64_t peak = HighWaterKiB();
  plughost::UnloadPlugin(&module);
  if (!ok) {
    std::cout << "failed: " << error << "\n";
    return 1;
  }
  // Parse reads the three numbers in this order; swapping them here would mix up the figures
  // without an error.
  std::cout << "ok " << bufferPeak << " " << base << " " << peak << "\n";
  return 0;
}

}  // namespace bench
