// The report: one aligned table per part of the run, then the targets and the checks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "Bench.h"
#include "TextTable.h"

namespace bench {

namespace {

// The time targets, as fractions of the rival's time (libpng's), and the file-size targets.
const double kOpenRealMean = 0.45;       // geometric mean over the real pictures
const double kOpenRealCell = 0.60;       // every real picture
const double kOpenStripes = 0.45;        // the gray-with-alpha artwork, whose rows are nearly all Paeth
// Compared with the end of a case's name, because real pictures are listed as "real/" plus the
// file name.
const char* const kStripes = "artwork-Stripes.png";
const double kOpenGeneratedMean = 0.55;  // geometric mean over the generated cells
const double kOpenGeneratedCell = 0.90;  // every generated cell
const double kOpenCell = 1.00;           // every cell
const double kOpenAdam7 = 0.80;          // every Adam7 cell
const double kIconsPerFile = 0.80;
const double kSaveRealMean = 0.45;       // the same filter, geometric mean over the real pictures
const double kSaveCell = 0.75;           // every save cell
const double kSizeRealMean = 1.00;       // file size, geometric mean over the real pictures
// A limit of 1.03 lets the plug-in's file be 3 per cent larger: 1,030,000 bytes against libpng's
// 1,000,000 still passes.
const double kSizeFile = 1.03;           // every real picture's file
// The largest share of a Paeth save's time that the adaptive choice may take: 20 ms beside a save
// of 200 ms.
const double kChoiceShare = 0.10;
// A flat memory ladder: the buffer peak the same at every height, the resident peak within this.
const int64_t kFlatResidentKiB = 1024;

// Megabytes of 10^6 bytes per second: 48,000,000 bytes in 0.25 s give 192.0. Zero and the -1 of a
// missing time both become n/a, which also keeps the division from a zero divisor.
std::string Throughput(int64_t bytes, double seconds) {
  if (seconds <= 0) return "n/a";
  return Fixed(static_cast<double>(bytes) / 1e6 / seconds, 1);
}

std::string Micro(double seconds) { return seconds <= 0 ? "n/a" : Fixed(seconds * 1e6, 1); }
std::string Milli(double seconds) { return seconds <= 0 ? "n/a" : Fixed(seconds * 1e3, 1); }

// Counts the verdicts behind the report's last totals. Mark both counts and answers the text, so
// it must be called exactly once for each verdict shown.
struct Tally {
  int pass = 0, miss = 0;
  std::string Mark(bool ok) {
    // The conditional names one of the two members itself, not a copy, so the increment reaches
    // the counter.
    ++(ok ? pass : miss);
    return PassMiss(ok);
  }
};

// A cell's own mark in a table; the targets table counts them.
std::string Within(double value, double limit) { return value <= 0 ? "n/a" : value <= limit ? "ok" : "ABOVE"; }

// Ratios and their geometric mean; a missing figure makes the mean missing too.
struct Ratios {
  std::vector<double> values;
  bool missing = false;
  // A figure that is zero or negative sets missing for good. One unavailable cell therefore voids
  // the mean and the maximum, and a target cannot be met on the remaining cells alone.
  void Add(double numerator, double denominator) {
    if (numerator > 0 && denominator > 0)
      values.push_back(numerator / denominator);
    else
      missing = true;
  }
  // The exponential of the mean logarithm, so that a ratio and its inverse cancel out: 0.5 and 2.0
  // give 1.0, where the plain average would be 1.25. Add admits only positive ratios, so each
  // logarithm is defined.
  double GeoMean() const {
    if (values.empty() || missing) return -1;
    double logs = 0;
    for (double v : values) logs += std::log(v);
    return std::exp(logs / static_cast<double>(values.size()));
  }
  // Answers -1 under the same conditions as GeoMean; the targets table shows that as n/a and
  // counts it as a miss.
  double Max() const { return values.empty() || missing ? -1 : *std::max_element(values.begin(), values.end()); }
};

std::string OpenSection(const BenchResults& r) {
  // The cells below must follow the header's order. The heading "<=1.00" is plain text, so a
  // change to kOpenCell has to be made there as well.
  TextTable t;
  t.leftColumns = 4;
  t.header = {"open: image", "kind", "filter", "adam7", "host MB", "plug-in MB/s", "libpng MB/s", "spng MB/s",
              "zlib row MB/s", "zlib-ng 64K MB/s", "zlib-ng 1 call MB/s", "libpng64 MB/s", "t/libpng", "t/spng",
              "t/zlib row", "t/zlib-ng 64K", "t/zlib-ng 1 call", "<=1.00", "pixels"};
  if (r.opens.empty()) return "";
  for (const OpenFigures& f : r.opens) {
    // Every MB/s in the row divides the same number of host bytes, not the compressed file's size,
    // so the readers can be compared directly. A column t/X below 1 means that the plug-in was
    // faster than X.
    t.rows.push_back({f.c.label, f.category.empty() ? "generated" : f.category, FilterName(f.c.filter),
                      f.c.interlaced ? "yes" : "no", Fixed(static_cast<double>(f.hostBytes) / 1e6, 1),
                      Throughput(f.hostBytes, f.plugin), Throughput(f.hostBytes, f.libpng),
                      Throughput(f.hostBytes, f.spng), Throughput(f.hostBytes, f.floor),
                      Throughput(f.hostBytes, f.floorNg), Throughput(f.hostBytes, f.limitNg),
                      Throughput(f.hostBytes, f.libpng64), Ratio(f.plugin, f.libpng), Ratio(f.plugin, f.spng),
                      Ratio(f.plugin, f.floor), Ratio(f.plugin, f.floorNg), Ratio(f.plugin, f.limitNg),
                      Within(f.plugin > 0 && f.libpng > 0 ? f.plugin / f.libpng : -1, kOpenCell),
                      f.pixelsMatch ? "equal" : "DIFFER"});
  }
  return RenderTable(t);
}

std::string IconSection(const BenchResults& r) {
  const IconFigures& f = r.icons;
  TextTable t;
  t.header = {"icons", "files", "host KB/file", "plug-in us/file", "libpng us/file", "spng us/file",
              "zlib row us/file", "zlib-ng 64K us/file", "t/libpng", "t/spng", "t/zlib row", "t/zlib-ng 64K",
              "pixels"};
  // Must come before the row is built, which divides by the number of files.
  if (f.files == 0) return "";
  t.rows.push_back({"16..64 px", std::to_string(f.files), Fixed(static_cast<double>(f.hostBytes) / f.files / 1e3, 1),
                    Micro(f.plugin), Micro(f.libpng), Micro(f.spng), Micro(f.floor), Micro(f.floorNg),
                    Ratio(f.plugin, f.libpng), Ratio(f.plugin, f.spng), Ratio(f.plugin, f.floor),
                    Ratio(f.plugin, f.floorNg), f.mismatches == 0 ? "equal" : std::to_string(f.mismatches) + " DIFFER"});
  return RenderTable(t);
}

std::string SaveSection(const BenchResults& r) {
  TextTable t;
  t.leftColumns = 3;
  // The heading "t<=0.75" repeats kSaveCell as text and has to change with it.
  t.header = {"save: image", "kind", "filter", "plug-in ms", "libpng ms", "t/libpng", "plug-in MB/s",
              "plug-in bytes", "libpng bytes", "size plug/libpng", "t<=0.75", "decodes"};
  if (r.saves.empty()) return "";
  for (const SaveFigures& f : r.saves) {
    // libpng's own default for an 8-bit image without a palette is its adaptive choice.
    const std::string filter = f.filter == 5 ? "adaptive (libpng's default)" : FilterName(f.filter);
    // The size ratio puts the plug-in's file over libpng's, so a value above 1 means the plug-in
    // wrote the larger file.
    t.rows.push_back({f.image, f.category.empty() ? "generated" : f.category, filter, Milli(f.plugin),
                      Milli(f.libpng), Ratio(f.plugin, f.libpng), Throughput(f.hostBytes, f.plugin),
                      std::to_string(f.pluginSize), std::to_string(f.libpngSize),
                      Ratio(static_cast<double>(f.pluginSize), static_cast<double>(f.libpngSize)),
                      Within(f.plugin > 0 && f.libpng > 0 ? f.plugin / f.libpng : -1, kSaveCell),
                      f.decodes ? "yes" : "NO"});
  }
  return RenderTable(t);
}

// One row per target of the issue, each PASS or MISS.
std::string TargetSection(const BenchResults& r, Tally* tally) {
  // One cell can count towards several targets: an interlaced real picture enters openReal,
  // openAll and adam7 alike, so a single slow file may cause more than one miss.
  Ratios openReal, openGenerated, openAll, adam7, saveReal, saveAll, sizeReal, stripes;
  for (const OpenFigures& f : r.opens) {
    (f.category.empty() ? openGenerated : openReal).Add(f.plugin, f.libpng);
    const std::string& name = f.c.name;
    // The length test comes first because the subtraction would wrap around for a shorter name and
    // compare would throw. For "real/artwork-Stripes.png", 24 characters, the comparison starts at
    // 5 and covers the last 19.
    if (name.size() >= std::strlen(kStripes) && name.compare(name.size() - std::strlen(kStripes), std::string::npos,
                                                              kStripes) == 0)
      stripes.Add(f.plugin, f.libpng);
    openAll.Add(f.plugin, f.libpng);
    if (f.c.interlaced) adam7.Add(f.plugin, f.libpng);
  }
  for (const SaveFigures& f : r.saves) {
    saveAll.Add(f.plugin, f.libpng);
    // A generated picture's save counts only towards the target over every cell; the mean and the
    // size targets are for real pictures.
    if (f.category.empty()) continue;
    saveReal.Add(f.plugin, f.libpng);
    sizeReal.Add(static_cast<double>(f.pluginSize), static_cast<double>(f.libpngSize));
  }
  TextTable t;
  t.leftColumns = 2;
  t.header = {"target", "measured", "cells", "limit", "result"};
  // Builds one row and counts its verdict. A missing value is a MISS, so a run restricted to a
  // part of the work also misses the targets of the parts it left out. The unrounded value is
  // compared: 0.452 is printed as 0.45 beside a limit of 0.45 and still misses.
  auto row = [&](const std::string& what, double value, size_t cells, double limit) {
    t.rows.push_back({what, value > 0 ? Fixed(value, 2) : "n/a", std::to_string(cells), Fixed(limit, 2),
                      tally->Mark(value > 0 && value <= limit)});
  };
  row("open, real pictures: geometric mean t/libpng", openReal.GeoMean(), openReal.values.size(), kOpenRealMean);
  row("open, real pictures: largest t/libpng", openReal.Max(), openReal.values.size(), kOpenRealCell);
  row("open, Stripes (gray and alpha, Paeth): t/libpng", stripes.Max(), stripes.values.size(), kOpenStripes);
  row("open, generated cells: geometric mean t/libpng", openGenerated.GeoMean(), openGenerated.values.size(),
      kOpenGeneratedMean);
  row("open, generated cells: largest t/libpng", openGenerated.Max(), openGenerated.values.size(),
      kOpenGeneratedCell);
  row("open, every cell: largest t/libpng", openAll.Max(), openAll.values.size(), kOpenCell);
  row("open, Adam7: largest t/libpng", adam7.Max(), adam7.values.size(), kOpenAdam7);
  const IconFigures& i = r.icons;
  // The ratio comes from two medians over the whole set, so the cell count here is the number of
  // icons and not of separate ratios.
  row("icons: t/libpng per file", i.plugin > 0 && i.libpng > 0 ? i.plugin / i.libpng : -1,
      static_cast<size_t>(i.files), kIconsPerFile);
  row("save, same filter, real pictures: geometric mean t/libpng", saveReal.GeoMean(), saveReal.values.size(),
      kSaveRealMean);
  row("save, every cell: largest t/libpng", saveAll.Max(), saveAll.values.size(), kSaveCell);
  row("save, real pictures: geometric mean size/libpng", sizeReal.GeoMean(), sizeReal.values.size(),
      kSizeRealMean);
  row("save, real pictures: largest size/libpng", sizeReal.Max(), sizeReal.values.size(), kSizeFile);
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
  // Maps a picture to its saves, indexed by filter. The pointers refer into r.saves, which stays
  // unchanged while this function runs.
  std::map<std::string, std::vector<const SaveFigures*>> saves;  // filter 0..5
  for (const SaveFigures& f : r.saves) {
    if (!f.category.empty()) continue;  // the adaptive choice is timed on the generated picture
    // The first save of a picture creates six empty slots, and for later ones the resize changes
    // nothing. The filter is used as the index, so it must lie within 0 to 5.
    saves[f.image].resize(6, nullptr);
    saves[f.image][static_cast<size_t>(f.filter)] = &f;
  }
  for (const ChoiceFigures& c : r.choices) {
    // Looking up a picture that has no saves inserts an empty vector, which is why the size is
    // tested before slots 4 (Paeth) and 5 (adaptive) are read.
    const std::vector<const SaveFigures*>& m = saves[c.image];
    const SaveFigures* paeth = m.size() == 6 ? m[4] : nullptr;
    const SaveFigures* adaptive = m.size() == 6 ? m[5] : nullptr;
    // Without both saves the picture gets no row and counts as neither PASS nor MISS.
    if (paeth == nullptr || adaptive == nullptr) continue;
    // The choice must have a positive time, or a missing -1 would pass as being below the limit.
    // With a Paeth save of 150 ms the limit is 15 ms, so a choice of 12 ms passes.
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
  // These words must equal the operation names that RunMemoryBench stores; a row with another name
  // would not appear in the table.
  for (const char* operation : {"open", "save", "save adam7"}) {
    std::vector<const MemoryRow*> rows;
    for (const MemoryRow& m : r.memory)
      if (m.operation == operation) rows.push_back(&m);
    if (rows.empty()) continue;
    bool allOk = true;
    // The lows start at the largest value and the highs at zero, so the first row replaces them
    // and the later rows widen the range.
    int64_t bufferLow = INT64_MAX, bufferHigh = 0, peakLow = INT64_MAX, peakHigh = 0;
    for (const MemoryRow* m : rows) {
      // One failed probe or one file that does not decode denies the whole ladder its verdict,
      // whatever the other heights measured.
      allOk = allOk && m->figures.ok && m->decodes;
      bufferLow = std::min(bufferLow, m->figures.bufferPeak);
      bufferHigh = std::max(bufferHigh, m->figures.bufferPeak);
      peakLow = std::min(peakLow, m->figures.peakKiB);
      peakHigh = std::max(peakHigh, m->figures.peakKiB);
    }
    // The buffer peaks must be identical, while the resident peaks may spread by 1024 KiB: 20,000
    // and 20,900 KiB are flat, 20,000 and 21,100 are not.
    const bool flat = allOk && bufferLow == bufferHigh && peakHigh - peakLow <= kFlatResidentKiB;
    for (size_t i = 0; i < rows.size(); ++i) {
      const MemoryRow* m = rows[i];
      // The verdict belongs to the operation and not to a height, so Mark is called on its last
      // row only; calling it on each row would count the same verdict several times.
      const bool last = i + 1 == rows.size();
      // An open writes no file, so its "decodes" column holds a dash.
      t.rows.push_back({m->operation, std::to_string(m->width) + " x " + std::to_string(m->height),
                        m->figures.ok ? std::to_string(m->figures.bufferPeak) : "failed",
                        std::to_string(m->figures.baseKiB), std::to_string(m->figures.peakKiB),
                        std::to_string(m->figures.peakKiB - m->figures.baseKiB),
                        m->operation != std::string("open") ? (m->decodes && m->figures.ok ? "yes" : "NO") : "-",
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
  // The elements of a braced list are evaluated from left to right, and all of them before the
  // loop starts, so the tally is complete when the totals are written below.
  for (const std::string& section : {OpenSection(results), IconSection(results), SaveSection(results),
                                     AdaptiveSection(results, &tally), MemorySection(results, &tally),
                                     TargetSection(results, &tally)}) {
    // A part that did not run gives an empty section and leaves no blank line behind.
    if (section.empty()) continue;
    out += section + "\n";
  }
  for (const std::string& note : results.notes) out += "note: " + note + "\n";
  if (config.reference64.empty()) out += "note: the 64-bit libpng reader was not built; libpng64 shows n/a\n";
  out += "targets: " + std::to_string(tally.pass) + " PASS, " + std::to_string(tally.miss) + " MISS\n";
  // Failures and misses are separate: a missed target is only counted and handed back through
  // *misses, while main takes its exit code from the failures.
  if (results.failures.empty()) {
    out += "checks: every delivered image equals the reference decoder's reading of its file, and libpng reads every "
           "saved file back to the pixels saved\n";
  } else {
    out += "checks: " + std::to_string(results.failures.size()) + " FAILED\n";
    for (const std::string& f : results.failures) out += "  " + f + "\n";
  }
  *misses = tally.miss;
  return out;
}

}  // namespace bench
