// The plug-in's own save in process, the yardstick of a whole `plughost save`: the netpbm picture
// is read into memory first, untimed, and only the save through the plug-in is timed, into a new
// file, with the adaptive filter and no interlacing (plughost's default for such a picture).
//
// Usage: bench_plugin_save PLUGIN IN.pam OUT.png   prints the save's seconds on stdout
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "HostNetpbm.h"
#include "HostPlugin.h"
#include "PluginSave.h"
#include "Timing.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_plugin_save PLUGIN IN.pam OUT.png\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plughost::NetpbmImage picture;
  std::string error;
  if (!plughost::ParseNetpbm(bytes, &picture, &error)) {
    std::fprintf(stderr, "bench_plugin_save: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  plughost::PluginModule module;
  if (!plughost::LoadPlugin(argv[1], &module, &error)) {
    std::fprintf(stderr, "bench_plugin_save: %s\n", error.c_str());
    return 1;
  }
  bench::SaveImage image;
  image.mode = picture.layout.mode;
  image.width = picture.layout.width;
  image.height = picture.layout.height;
  image.planes = picture.layout.planes;
  image.pixels = picture.pixels.data();
  unlink(argv[3]);
  const int fd = open(argv[3], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  const double start = bench::NowSeconds();
  const bench::PluginSaveResult result = bench::PluginSaveFile(&module, image, fd, /*adaptive*/ 5, /*interlace*/ 0);
  const double seconds = bench::NowSeconds() - start;
  close(fd);
  plughost::UnloadPlugin(&module);
  if (!result.ok) {
    std::fprintf(stderr, "bench_plugin_save: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}
