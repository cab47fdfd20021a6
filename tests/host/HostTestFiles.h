// Test helpers: temporary files, scenario files for the test plug-in, and the rows it must deliver.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostPieces.h"
#include "fake/FakePattern.h"

namespace hosttest {

// A temporary file holding `bytes`, open read-only at position 0, removed on destruction.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const std::string& bytes, const char* suffix = "") {
    char name[] = "/tmp/hosttestXXXXXX";
    int made = mkstemp(name);
    if (made < 0) std::abort();
    close(made);
    path = std::string(name) + suffix;
    if (*suffix != '\0') std::rename(name, path.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    fd = open(path.c_str(), O_RDONLY);
  }
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
  int16_t ref() const { return static_cast<int16_t>(fd); }
};

// A path for an output that the code under test creates; removed on destruction.
struct OutPath {
  std::string path;
  explicit OutPath(const char* suffix) {
    char name[] = "/tmp/hostoutXXXXXX";
    int made = mkstemp(name);
    if (made < 0) std::abort();
    close(made);
    unlink(name);
    path = std::string(name) + suffix;
  }
  ~OutPath() { unlink(path.c_str()); }
  bool Exists() const { return access(path.c_str(), F_OK) == 0; }
  std::string Contents() const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// The document rows the test plug-in's image must arrive as: planes interleaved, or packed bits
// in bitmap mode, each row padded with zeros to the row stride (bitmap rows end in set bits after
// the last pixel when `paddingOnes`).
inline std::vector<uint8_t> ExpectedImage(const plughost::ImageLayout& l, bool paddingOnes = false) {
  std::vector<uint8_t> image(static_cast<size_t>(l.rowStride) * l.height, 0);
  for (int r = 0; r < l.height; ++r) {
    uint8_t* row = image.data() + static_cast<size_t>(r) * l.rowStride;
    if (l.mode == ModeBitmap && paddingOnes)
      for (int c = l.width; c < (l.width + 7) / 8 * 8; ++c) row[c / 8] |= static_cast<uint8_t>(0x80 >> c % 8);
    for (int c = 0; c < l.width; ++c) {
      if (l.mode == ModeBitmap) {
        if (fake::Bit(r, c)) row[c / 8] |= static_cast<uint8_t>(0x80 >> c % 8);
      } else {
        for (int p = 0; p < l.planes; ++p) row[c * l.planes + p] = fake::Sample(r, c, p);
      }
    }
  }
  return image;
}

}  // namespace hosttest
