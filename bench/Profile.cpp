// The plug-in alone, repeated: opens of one file or saves of the large picture, for perf or
// callgrind.
#include "Profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "CorpusPlan.h"
#include "HostPlugin.h"
#include "PluginOpen.h"
#include "PluginSave.h"
#include "Timing.h"

namespace bench {

namespace {

// A path that is not a folder, or cannot be examined, is answered as it stands, so that a wrong
// name shows up as a failed open. A folder that holds no match gives an empty list.
std::vector<std::string> PngFilesAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {path};
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The length test keeps the subtraction from wrapping on short names, and leaves out a file
      // named just ".png".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) files.push_back(path + "/" + name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting makes runs over the same folder open the files in the same
  // sequence.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int RunProfile(const std::vector<std::string>& args) {
  if (args.size() < 4 || (args[0] != "open" && args[0] != "save")) {
    std::cerr << "usage: --profile open PLUGIN FILE|FOLDER COUNT | --profile save PLUGIN FILTER COUNT [--quick]\n";
    return 2;
  }
  plughost::PluginModule module;
  std::string error;
  if (!plughost::LoadPlugin(args[1], &module, &error)) {
    std::cerr << "cannot load the plug-in: " << error << "\n";
    return 1;
  }
  const int count = std::stoi(args[3]);
  bool ok = true;
  const double start = NowSeconds();
  if (args[0] == "open") {
    // A folder stands for every PNG file in it, opened in turn: the per-file cost of the icons.
    const std::vector<std::string> files = PngFilesAt(args[2]);
    // One count is a pass over the whole list, and the first failure stops all further opens.
    for (int i = 0; i < count && ok; ++i)
      for (const std::string& file : files) ok = ok && PluginOpenFile(&module, file, nullptr).ok;
  } else {
    int32_t width = 0, height = 0;
    LargeSize(args.size() > 4 && args[4] == "--quick", &width, &height);
    PictureRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.seed = 11;
    const Picture picture = MakePicture(recipe);
    // All rows are computed up front, so that the repeated saves read finished pixels instead of
    // evaluating the waves again.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) PictureRow(picture, y, pixels.data() + static_cast<size_t>(y) * width * 3);
    SaveImage image;
    image.mode = ModeRGB;
    image.width = width;
    image.height = height;
    image.planes = 3;
    image.colourType = 2;
    image.pixels = pixels.data();
    char name[] = "/tmp/png_bench_profileXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 1;
    // The open descriptor keeps the nameless file alive until close, so nothing stays behind in
    // /tmp even if the run is killed.
    unlink(name);
    for (int i = 0; i < count && ok; ++i) {
      // PluginSaveFile expects an empty file positioned at 0. Truncating does not move the offset,
      // so both calls are needed before each save.
      if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) ok = false;
      ok = ok && PluginSaveFile(&module, image, fd, static_cast<uint8_t>(std::stoi(args[2])), 0).ok;
    }
    close(fd);
  }
  const double elapsed = NowSeconds() - start;
  plughost::UnloadPlugin(&module);
  // The time is per count, so for a folder it covers one pass over all its files, not one file.
  std::cerr << args[0] << " x " << count << ": " << elapsed / count * 1000 << " ms each" << (ok ? "" : " (FAILED)")
            << "\n";
  return ok ? 0 : 1;
}

}  // namespace bench
