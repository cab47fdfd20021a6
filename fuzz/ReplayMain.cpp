// Runs a fuzz target without libFuzzer: once on every file named, or on every file in each directory
// named, in name order. An input that breaks an invariant aborts, as under the fuzzer.
//
// Usage: fuzz_TARGET_replay [--suffix=.png] FILE_OR_DIRECTORY...
// With --suffix, only the files of the directories that end so are taken.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> FilesIn(const std::string& directory, const std::string& suffix) {
  std::vector<std::string> files;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Hidden files (.gitkeep and the like) and notes are no inputs.
    if (name.empty() || name[0] == '.' || EndsWith(name, ".md") || !EndsWith(name, suffix)) continue;
    const std::string path = directory + "/" + name;
    if (!IsDirectory(path)) files.push_back(path);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  struct Input {
    std::string path;
    bool listed;  // found in a directory, which a running fuzzer may have changed since
  };
  std::vector<Input> inputs;
  std::string suffix;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, 9, "--suffix=") == 0) {
      suffix = arg.substr(9);
    } else if (IsDirectory(arg)) {
      for (const std::string& f : FilesIn(arg, suffix)) inputs.push_back({f, true});
    } else {
      inputs.push_back({arg, false});
    }
  }
  int replayed = 0;
  std::vector<uint8_t> bytes;
  for (const Input& input : inputs) {
    const std::string& path = input.path;
    if (!ReadFile(path, &bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      if (input.listed) continue;  // a corpus entry the fuzzer has replaced meanwhile
      return 2;
    }
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++replayed;
  }
  std::printf("%d inputs replayed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
