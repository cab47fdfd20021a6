// The report: one aligned table per part of the run, then the targets and the checks.
#include <algorithm>
#include <map>

#include "Bench.h"
#include "TextTable.h"

namespace bench {

namespace {

// The time targets, as fractions of the rival's time.
const double kOpenVsLibpng = 0.85;
const double kOpenVsFloor = 1.15;
const double kChoiceShare = 0.10;
// A flat memory ladder: the buffer peak the same at every height, the resident peak within this.
const int64_t kFlatResidentKiB = 1024;

std::string Throughput(int64_t bytes, double seconds) {
  if (seconds <= 0) return "n/a";
  return Fixed(static_cast<double>(bytes) / 1e6 / seconds, 1);
}

std::string Micro(double seconds) { return seconds <= 0 ? "n/a" : Fixed(seconds * 1e6, 1); }
std::string Milli(double seconds) { return seconds <= 0 ? "n/a" : Fixed(seconds * 1e3, 1); }

struct Tally {
  int pass = 0, miss = 0;
  std::string Mark(bool ok) {
    ++(ok ? pass : miss);
    return PassMiss(ok);
  }
};

std::string OpenSection(const BenchResults& r, Tally* tally) {
  TextTable t;
  t.leftColumns = 3;
  t.header = {"open: image", "filter", "adam7", "host MB", "plug-in MB/s", "libpng MB/s", "spng MB/s",
              "inflate MB/s", "libpng64 MB/s", "t/libpng", "t/spng", "t/inflate", "<=0.85 libpng",
              "<=1.15 inflate", "pixels"};
  if (r.opens.empty()) return "";
  for (const OpenFigures& f : r.opens) {
    const bool vsLibpng = f.plugin > 0 && f.libpng > 0 && f.plugin <= kOpenVsLibpng * f.libpng;
    const bool vsFloor = f.plugin > 0 && f.floor > 0 && f.plugin <= kOpenVsFloor * f.floor;
    t.rows.push_back({f.c.label, FilterName(f.c.filter), f.c.interlaced ? "yes" : "no",
                      Fixed(static_cast<double>(f.hostBytes) / 1e6, 1), Throughput(f.hostBytes, f.plugin),
                      Throughput(f.hostBytes, f.libpng), Throughput(f.hostBytes, f.spng),
                      Throughput(f.hostBytes, f.floor), Throughput(f.hostBytes, f.libpng64), Ratio(f.plugin, f.libpng),
                      Ratio(f.plugin, f.spng), Ratio(f.plugin, f.floor), tally->Mark(vsLibpng), tally->Mark(vsFloor),
                      f.pixelsMatch ? "equal" : "DIFFER"});
  }
  return RenderTable(t);
}

std::string IconSection(const BenchResults& r, Tally* tally) {
  const IconFigures& f = r.icons;
  TextTable t;
  t.header = {"icons", "files", "host KB/file", "plug-in us/file", "libpng us/file", "spng us/file",
              "inflate us/file", "t/libpng", "t/spng", "t/inflate", "<=libpng", "pixels"};
  if (f.files == 0) return "";
  const bool ok = f.plugin > 0 && f.libpng > 0 && f.plugin <= f.libpng;
  t.rows.push_back({"16..64 px", std::to_string(f.files), Fixed(static_cast<double>(f.hostBytes) / f.files / 1e3, 1),
                    Micro(f.plugin), Micro(f.libpng), Micro(f.spng), Micro(f.floor), Ratio(f.plugin, f.libpng),
                    Ratio(f.plugin, f.spng), Ratio(f.plugin, f.floor), tally->Mark(ok),
                    f.mismatches == 0 ? "equal" : std::to_string(f.mismatches) + " DIFFER"});
  return RenderTable(t);
}

std::string SaveSection(const BenchResults& r, Tally* tally) {
  TextTable t;
  t.leftColumns = 2;
  t.header = {"save: image", "filter", "plug-in ms", "libpng ms", "t/libpng", "plug-in MB/s", "plug-in bytes",
              "libpng bytes", "size plug/libpng", "<=libpng", "decodes"};
  if (r.saves.empty()) return "";
  for (const SaveFigures& f : r.saves) {
    const bool ok = f.plugin > 0 && f.libpng > 0 && f.plugin <= f.libpng;
    // libpng's own default for an 8-bit image without a palette is its adaptive choice.
    const std::string filter = f.filter == 5 ? "adaptive (libpng's default)" : FilterName(f.filter);
    t.rows.push_back({f.image, filter, Milli(f.plugin), Milli(f.libpng), Ratio(f.plugin, f.libpng),
                      Throughput(f.hostBytes, f.plugin), std::to_string(f.pluginSize), std::to_string(f.libpngSize),
                      Ratio(static_cast<double>(f.pluginSize), static_cast<double>(f.libpngSize)), tally->Mark(ok),
                      f.decodes ? "yes" : "NO"});
  }
  return RenderTable(t);
}

// The cost of the adaptive choice is its five sums over every row, timed alone, beside the save
// of the same picture with a fixed filter (Paeth, the dearest to compress). The whole adaptive save
// is shown beside the fixed ones too, for the plug-in and for libpng: deflate takes longer on
// the rows the choice leaves, in both.
std::string AdaptiveSection(const BenchResults& r, Tally* tally) {
  TextTable t;
  t.header = {"adaptive save: image", "choice ms", "paeth save ms", "choice/paeth save", "<=0.10",
              "adaptive save/paeth save: plug-in", "libpng"};
  std::map<std::string, std::vector<const SaveFigures*>> saves;  // filter 0..5
  for (const SaveFigures& f : r.saves) {
    saves[f.image].resize(6, nullptr);
    saves[f.image][static_cast<size_t>(f.filter)] = &f;
  }
  for (const ChoiceFigures& c : r.choices) {
    const std::vector<const SaveFigures*>& m = saves[c.image];
    const SaveFigures* paeth = m.size() == 6 ? m[4] : nullptr;
    const SaveFigures* adaptive = m.size() == 6 ? m[5] : nullptr;
    if (paeth == nullptr || adaptive == nullptr) continue;
    const bool ok = c.seconds > 0 && paeth->plugin > 0 && c.seconds <= kChoiceShare * paeth->plugin;
    t.rows.push_back({c.image, Milli(c.seconds), Milli(paeth->plugin), Ratio(c.seconds, paeth->plugin),
                      tally->Mark(ok), Ratio(adaptive->plugin, paeth->plugin),
                      Ratio(adaptive->libpng, paeth->libpng)});
  }
  return t.rows.empty() ? "" : RenderTable(t);
}

std::string MemorySection(const BenchResults& r, Tally* tally) {
  TextTable t;
  t.leftColumns = 2;
  t.header = {"memory: operation", "size", "buffer peak bytes", "VmHWM before KiB", "VmHWM after KiB",
              "growth KiB", "decodes", "flat"};
  for (const char* operation : {"open", "save"}) {
    std::vector<const MemoryRow*> rows;
    for (const MemoryRow& m : r.memory)
      if (m.operation == operation) rows.push_back(&m);
    if (rows.empty()) continue;
    bool allOk = true;
    int64_t bufferLow = INT64_MAX, bufferHigh = 0, peakLow = INT64_MAX, peakHigh = 0;
    for (const MemoryRow* m : rows) {
      allOk = allOk && m->figures.ok && m->decodes;
      bufferLow = std::min(bufferLow, m->figures.bufferPeak);
      bufferHigh = std::max(bufferHigh, m->figures.bufferPeak);
      peakLow = std::min(peakLow, m->figures.peakKiB);
      peakHigh = std::max(peakHigh, m->figures.peakKiB);
    }
    const bool flat = allOk && bufferLow == bufferHigh && peakHigh - peakLow <= kFlatResidentKiB;
    for (size_t i = 0; i < rows.size(); ++i) {
      const MemoryRow* m = rows[i];
      const bool last = i + 1 == rows.size();
      t.rows.push_back({m->operation, std::to_string(m->width) + " x " + std::to_string(m->height),
                        m->figures.ok ? std::to_string(m->figures.bufferPeak) : "failed",
                        std::to_string(m->figures.baseKiB), std::to_string(m->figures.peakKiB),
                        std::to_string(m->figures.peakKiB - m->figures.baseKiB),
                        m->operation == std::string("save") ? (m->decodes && m->figures.ok ? "yes" : "NO") : "-",
                        last ? tally->Mark(flat) : ""});
    }
  }
  return r.memory.empty() ? "" : RenderTable(t);
}

}  // namespace

std::string RenderReport(const BenchConfig& config, const BenchResults& results, int* misses) {
  Tally tally;
  std::string out;
  out += "PNG plug-in benchmark (" + std::string(config.quick ? "quick" : "full") + " run: medians of " +
         std::to_string(config.runs) + " opens and " + std::to_string(config.saveRuns) +
         " saves; MB = 10^6 bytes of the host's image; t/X = plug-in time / X's time)\n\n";
  for (const std::string& section : {OpenSection(results, &tally), IconSection(results, &tally),
                                     SaveSection(results, &tally), AdaptiveSection(results, &tally),
                                     MemorySection(results, &tally)}) {
    if (section.empty()) continue;
    out += section + "\n";
  }
  for (const std::string& note : results.notes) out += "note: " + note + "\n";
  if (config.reference64.empty()) out += "note: the 64-bit libpng reader was not built; libpng64 shows n/a\n";
  out += "targets: " + std::to_string(tally.pass) + " PASS, " + std::to_string(tally.miss) + " MISS\n";
  if (results.failures.empty()) {
    out += "checks: every delivered and every saved image equals libpng's reading of it\n";
  } else {
    out += "checks: " + std::to_string(results.failures.size()) + " FAILED\n";
    for (const std::string& f : results.failures) out += "  " + f + "\n";
  }
  *misses = tally.miss;
  return out;
}

}  // namespace bench
