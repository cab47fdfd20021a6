// The open comparison: every large file and the icons through the plug-in, libpng, spng and the
// inflate floor, pixels checked against the reference decoder's before anything is timed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Bench.h"
#include "ChildProcess.h"
#include "HostLayout.h"
#include "InflateFloor.h"
#include "LibpngOpen.h"
#include "PluginOpen.h"
#include "SpngOpen.h"
#include "Timing.h"
#include "testing/ReferenceDecode.h"

namespace bench {

namespace {

// Reads the file once, so that every reader finds it in the page cache.
void WarmPageCache(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  // A file that does not open is passed over silently; both callers ask GatherCompressedImage
  // about the same path next and record the failure there.
  if (file == nullptr) return;
  char block[65536];
  while (std::fread(block, 1, sizeof block, file) > 0) {
  }
  std::fclose(file);
}

std::string SpngWord(SpngOutcome outcome) {
  return outcome == SpngOutcome::Failed ? "spng failed" : outcome == SpngOutcome::NoLayout ? "no layout" : "done";
}

// The image as the host must receive it, from the reference decoder that the corpus check and the
// fuzz targets hold the plug-in to; false when it cannot decode the file.
bool ReferenceRows(const std::string& path, RowHash* hash) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // No size limit of its own here: the benchmark's images are the largest the host takes.
  const harness::ReferenceImage image = harness::DecodeReference(file.data(), file.size(), INT64_MAX);
  // On failure *hash stays as the caller passed it, so only the return value tells that there is
  // no reference.
  if (!image.ok) return false;
  HashRow(hash, image.pixels.data(), image.pixels.size());
  return true;
}

// What every reader delivers for one file, compared with the reference decoder's; answers an empty
// string when all that can deliver agree. *spngUsable says whether spng is to be timed.
std::string CheckOneFile(plughost::PluginModule* module, const std::string& path, int64_t hostBytes,
                         bool* pluginMatches, bool* spngUsable, const CompressedImage& compressed,
                         int64_t* bufferPeak, RowHash* libpngHash) {
  // Each check runs even when an earlier one has failed, and the messages are joined with "; ", so
  // one string names every reader that disagreed about the file.
  std::string problem;
  RowHash fromLibpng, fromPlugin, fromSpng;
  RowHash reference;
  const bool referenceOk = ReferenceRows(path, &reference);
  // The byte count is checked apart from the pixels: hostBytes is computed from the image's
  // dimensions, so a picture of another size than the plan or the header states is caught here.
  if (!referenceOk || static_cast<int64_t>(reference.bytes) != hostBytes)
    problem = "the reference decoder delivered " + std::to_string(reference.bytes) + " bytes, not " +
              std::to_string(hostBytes);
  // The timed libpng reader must do the same work: its rows are the reference's.
  const bool libpngOk = LibpngOpenFile(path, &fromLibpng);
  if (!libpngOk || !SameRows(fromLibpng, reference))
    problem += (problem.empty() ? "" : "; ") + std::string("the timed libpng reader's pixels differ from the reference's");
  // This open fills a fingerprint of the rows; the timed opens pass nullptr in its place and are
  // judged by their success alone.
  const PluginOpenResult plugin = PluginOpenFile(module, path, &fromPlugin);
  *bufferPeak = plugin.bufferPeak;
  *pluginMatches = plugin.ok && referenceOk && SameRows(fromPlugin, reference);
  if (!plugin.ok) {
    problem += (problem.empty() ? "" : "; ") + std::string("plug-in failed: ") + plugin.error;
  } else if (!*pluginMatches) {
    // Also reached when the reference decoder failed, because *pluginMatches needs a good
    // reference; the message then follows the reference's own.
    problem += (problem.empty() ? "" : "; ") + std::string("plug-in pixels differ from the reference's (") +
               std::to_string(fromPlugin.bytes) + " bytes)";
  }
  const SpngOutcome spng = SpngOpenFile(path, &fromSpng);
  *spngUsable = spng == SpngOutcome::Done && SameRows(fromSpng, fromLibpng);
  // NoLayout is not a problem: spng is then simply left untimed. A failure is reported, and so are
  // rows that differ from libpng's, which were themselves held to the reference above.
  if (spng == SpngOutcome::Failed || (spng == SpngOutcome::Done && !*spngUsable))
    problem += (problem.empty() ? "" : "; ") +
               (spng == SpngOutcome::Done ? std::string("spng pixels differ from libpng's") : SpngWord(spng));
  std::vector<uint8_t> row;
  *libpngHash = fromLibpng;
  // The inflate floor means something only if the whole stream was inflated, so the byte count
  // must be exactly the one gathered from the file. The output itself is scratch.
  const int64_t inflated = InflateAll(compressed, &row);
  if (inflated != static_cast<int64_t>(compressed.inflatedBytes))
    problem += (problem.empty() ? "" : "; ") + std::string("inflate produced ") + std::to_string(inflated) +
               " bytes, not " + std::to_string(compressed.inflatedBytes);
  return problem;
}

}  // namespace

namespace {

// One large file: checked against libpng, then every reader timed.
void OpenOne(const BenchConfig& config, plughost::PluginModule* module, const CorpusCase& c,
             const std::string& category, BenchResults* results) {
  // A real picture's name already starts with "real/", so the same join serves both kinds of case.
  const std::string path = config.corpusDir + "/" + c.name;
  WarmPageCache(path);
  OpenFigures f;
  f.c = c;
  f.category = category;
  CompressedImage compressed;
  // The entry is stored even when the file cannot be read: its times stay at -1, which the report
  // prints as n/a, and the recorded failure makes the run exit with 1.
  if (!GatherCompressedImage(path, &compressed)) {
    f.problem = "cannot read " + path;
    results->failures.push_back(c.name + ": " + f.problem);
    results->opens.push_back(f);
    return;
  }
  if (!category.empty()) {
    // A real picture is described by its own header.
    f.c.width = compressed.width;
    f.c.height = compressed.height;
    f.c.colourType = compressed.colourType;
    f.c.bitDepth = compressed.bitDepth;
    f.c.interlaced = compressed.interlace != 0;
  }
  // Computed from f.c and not from c: a real picture arrives without dimensions, so the header's
  // values must have been copied in before this line.
  f.hostBytes = HostImageBytes(f.c.colourType, f.c.bitDepth, f.c.width, f.c.height);
  bool spngUsable = false;
  f.problem = CheckOneFile(module, path, f.hostBytes, &f.pixelsMatch, &spngUsable, compressed, &f.bufferPeak,
                           &f.libpngHash);
  // A problem is recorded but does not end the work on this file; its readers are still timed,
  // except spng when it is not usable.
  if (!f.problem.empty()) results->failures.push_back(c.name + ": " + f.problem);

  // These buffers live outside the lambdas, which capture them by reference, so the same vectors
  // serve every timed run and must outlive the call of InterleavedMedians.
  std::vector<uint8_t> row, buffer, whole;
  // The position in this list is the reader's identity: plug-in, libpng, spng, zlib by rows,
  // zlib-ng into a small buffer, zlib-ng in one call. The medians below are read back by the same
  // index, so a new reader belongs at the end or every index after it must change.
  std::vector<Contender> contenders = {
      TimeWhole([&]() { return PluginOpenFile(module, path, nullptr).ok; }),
      TimeWhole([&]() { return LibpngOpenFile(path, nullptr); }),
      nullptr,
      TimeWhole([&]() { return InflateAll(compressed, &row) == static_cast<int64_t>(compressed.inflatedBytes); }),
      TimeWhole([&]() {
        return InflateAllZlibNg(compressed, &buffer) == static_cast<int64_t>(compressed.inflatedBytes);
      }),
      TimeWhole([&]() {
        return InflateOnceZlibNg(compressed, &whole) == static_cast<int64_t>(compressed.inflatedBytes);
      }),
  };
  // Slot 2 stays empty unless spng delivered libpng's pixels, since a time for other output could
  // not be compared.
  if (spngUsable) contenders[2] = TimeWhole([&]() { return SpngOpenFile(path, nullptr) == SpngOutcome::Done; });
  std::vector<bool> failed;
  const std::vector<double> m = InterleavedMedians(contenders, config.runs, &failed);
  f.plugin = m[0];
  f.libpng = m[1];
  f.spng = m[2];
  f.floor = m[3];
  f.floorNg = m[4];
  f.limitNg = m[5];
  // The number in the message is the slot in contenders: "reader 3" is zlib by rows.
  for (size_t i = 0; i < failed.size(); ++i)
    if (failed[i]) results->failures.push_back(c.name + ": a timed run of reader " + std::to_string(i) + " failed");
  // Progress goes to stderr, which leaves stdout to the report alone.
  std::cerr << "open  " << c.name << "  plug-in " << f.plugin * 1000 << " ms, libpng " << f.libpng * 1000
            << " ms\n";
  results->opens.push_back(f);
}

}  // namespace

// Fills results->opens, the generated cases first and the real pictures after them. RunReference64
// later sends the files to its child in this order and matches the answers by position.
void RunOpenBench(const BenchConfig& config, plughost::PluginModule* module, const CorpusPlan& plan,
                  BenchResults* results) {
  for (const CorpusCase& c : plan.cases) {
    if (c.kind != CaseKind::Large) continue;
    if (!config.only.empty() && c.name != config.only) continue;
    OpenOne(config, module, c, "", results);
  }
  const std::vector<RealPicture> real = ReadRealPictures(config.corpusDir + "/real");
  if (real.empty()) results->notes.push_back("no real pictures in " + config.corpusDir + "/real (not fetched)");
  // OpenOne tells a real picture by its category, so p.category must not be empty: the dimensions
  // are left unset here and would then not be taken from the header.
  for (const RealPicture& p : real) {
    CorpusCase c;
    c.kind = CaseKind::Real;
    c.name = "real/" + p.file;
    // Drops the last four characters, so "artwork-Stripes.png" is labelled "artwork-Stripes".
    c.label = p.file.substr(0, p.file.size() - 4);
    c.filter = kFilterAsFound;
    // The name compared includes the folder, so one real picture is chosen with --only
    // real/NAME.png.
    if (!config.only.empty() && c.name != config.only) continue;
    OpenOne(config, module, c, p.category, results);
  }
}

// One timed run passes over the whole set of icons, and the medians are divided by the number of
// files afterwards: a pass of 4 ms over 200 icons is reported as 20 us per file.
void RunIconBench(const BenchConfig& config, plughost::PluginModule* module, const CorpusPlan& plan,
                  BenchResults* results) {
  IconFigures& f = results->icons;
  std::vector<std::string> paths;
  std::vector<CompressedImage> compressed;
  // One icon that spng cannot deliver takes spng out of the timing altogether, as its pass would
  // otherwise not cover the same work as the others.
  bool spngAll = true;
  for (const CorpusCase& c : plan.cases) {
    if (c.kind != CaseKind::Icon) continue;
    const std::string path = config.corpusDir + "/" + c.name;
    WarmPageCache(path);
    CompressedImage image;
    if (!GatherCompressedImage(path, &image)) {
      // An unreadable icon counts as a mismatch but enters neither list, so the divisor below
      // stays the number of files really timed.
      ++f.mismatches;
      results->failures.push_back(c.name + ": cannot read it");
      continue;
    }
    const int64_t hostBytes = HostImageBytes(c.colourType, c.bitDepth, c.width, c.height);
    bool matches = false, spngUsable = false;
    int64_t peak = 0;
    RowHash libpngHash;
    const std::string problem =
        CheckOneFile(module, path, hostBytes, &matches, &spngUsable, image, &peak, &libpngHash);
    // An icon with a problem is still timed. Only the first problem is kept for the figures, while
    // the failures list receives each one.
    if (!problem.empty()) {
      ++f.mismatches;
      if (f.problem.empty()) f.problem = c.name + ": " + problem;
      results->failures.push_back(c.name + ": " + problem);
    }
    spngAll = spngAll && spngUsable;
    // Both lists grow together: the readers that open files walk paths, the inflate floors walk
    // the gathered streams, and both cover the same icons.
    paths.push_back(path);
    compressed.push_back(std::move(image));
    f.hostBytes += hostBytes;
  }
  f.files = static_cast<int>(paths.size());
  // Without icons there is nothing to time and no divisor; the times keep their -1.
  if (paths.empty()) return;

  std::vector<uint8_t> row, buffer;
  std::vector<Contender> contenders = {
      TimeWhole([&]() {
        bool ok = true;
        // The open stands before "&& ok" so that it runs for every file: the other way round, the
        // first failure would skip the remaining files and shorten the timed pass.
        for (const std::string& p : paths) ok = PluginOpenFile(module, p, nullptr).ok && ok;
        return ok;
      }),
      TimeWhole([&]() {
        bool ok = true;
        for (const std::string& p : paths) ok = LibpngOpenFile(p, nullptr) && ok;
        return ok;
      }),
      nullptr,
      TimeWhole([&]() {
        bool ok = true;
        // Only a negative result fails here; the exact byte count was compared in CheckOneFile
        // before the timing.
        for (const CompressedImage& image : compressed) ok = InflateAll(image, &row) >= 0 && ok;
        return ok;
      }),
      TimeWhole([&]() {
        bool ok = true;
        for (const CompressedImage& image : compressed) ok = InflateAllZlibNg(image, &buffer) >= 0 && ok;
        return ok;
      }),
  };
  if (spngAll)
    contenders[2] = TimeWhole([&]() {
      bool ok = true;
      for (const std::string& p : paths) ok = SpngOpenFile(p, nullptr) == SpngOutcome::Done && ok;
      return ok;
    });
  std::vector<bool> failed;
  const std::vector<double> m = InterleavedMedians(contenders, config.runs, &failed);
  const double n = static_cast<double>(paths.size());
  // A slot without a time stays exactly -1 instead of becoming -1/n.
  f.plugin = m[0] > 0 ? m[0] / n : -1;
  f.libpng = m[1] > 0 ? m[1] / n : -1;
  f.spng = m[2] > 0 ? m[2] / n : -1;
  f.floor = m[3] > 0 ? m[3] / n : -1;
  f.floorNg = m[4] > 0 ? m[4] / n : -1;
  for (size_t i = 0; i < failed.size(); ++i)
    if (failed[i]) results->failures.push_back("icons: a timed run of reader " + std::to_string(i) + " failed");
  std::cerr << "icons " << f.files << " files  plug-in " << f.plugin * 1e6 << " us, libpng " << f.libpng * 1e6
            << " us per file\n";
}

// Must run after RunOpenBench, whose entries supply both the file names and the libpng
// fingerprints that the child's answers are compared with. One child reads all files.
void RunReference64(const BenchConfig& config, BenchResults* results) {
  if (config.reference64.empty()) return;
  // Reference figures only: three runs are enough, and keep the whole benchmark within its time.
  std::vector<std::string> argv = {config.reference64, std::to_string(config.runs < 3 ? config.runs : 3)};
  for (const OpenFigures& f : results->opens) argv.push_back(config.corpusDir + "/" + f.c.name);
  // The first two arguments are the program and the number of runs, so a size of two means that no
  // file was opened.
  if (argv.size() == 2) return;
  const ChildOutput child = RunChild(argv);
  // A child that does not run gives a note and not a failure, so it does not change the exit code.
  if (!child.started || child.exitCode != 0) {
    results->notes.push_back("the 64-bit libpng reader did not run (exit " + std::to_string(child.exitCode) + ")");
    return;
  }
  // One line a file: median seconds, CRC and byte count of the rows, path.
  std::istringstream lines(child.output);
  std::string line;
  size_t i = 0;
  // Lines are matched to files by position and the path in the line is not read. Files beyond the
  // last line keep libpng64 at -1.
  while (std::getline(lines, line) && i < results->opens.size()) {
    std::istringstream in(line);
    double seconds = -1;
    unsigned long crc = 0;
    unsigned long long bytes = 0;
    in >> seconds >> crc >> bytes;
    // The index moves on before the line is judged, so that an unreadable line uses up its own
    // file and the later answers do not shift to the wrong entries.
    OpenFigures& f = results->opens[i++];
    if (in.fail()) continue;
    if (static_cast<uint64_t>(bytes) != f.libpngHash.bytes || static_cast<uint32_t>(crc) != f.libpngHash.crc) {
      results->notes.push_back(f.c.name + ": the 64-bit libpng reader's pixels differ from the 32-bit one's");
      continue;
    }
    // The time is taken only once the byte count and the CRC both agree with the 32-bit reader's
    // rows.
    f.libpng64 = seconds;
  }
}

}  // namespace bench
