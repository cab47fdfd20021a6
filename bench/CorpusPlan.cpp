// The benchmark's corpus plan: large pictures in every layout and filter, icons, memory ladders.
#include "CorpusPlan.h"

#include <fstream>

namespace bench {

namespace {

// Bump when the content or the list changes, so that a cached corpus is written again.
const char* kPlanVersion = "bench-corpus-4";

// One row of the table in MakeCorpusPlan: each entry of `filters` becomes a case of its own, and
// `adam7` adds one more.
struct LargeKind {
  const char* stem;
  uint8_t colourType, bitDepth;
  std::vector<int> filters;
  bool adam7;  // an Adam7 copy too, with libpng's adaptive filters (none for palettes)
};

std::string ColourLabel(uint8_t colourType, uint8_t depth) {
  std::string d = std::to_string(depth);
  switch (colourType) {
    case 0: return depth == 1 ? "gray1" : "gray" + d;
    case 2: return "rgb" + d;
    case 3: return "pal" + d;
    case 4: return "graya" + d;
    default: return "rgba" + d;
  }
}

}  // namespace

// Index 6 is kFilterAsFound, which the real pictures use. The names also go into the file names of
// the large cases, so renaming one renames corpus files.
const char* FilterName(int filter) {
  static const char* const names[] = {"none", "sub", "up", "average", "paeth", "adaptive", "file's"};
  return filter >= 0 && filter <= 6 ? names[filter] : "?";
}

void LargeSize(bool quick, int32_t* width, int32_t* height) {
  *width = quick ? 800 : 4000;
  *height = quick ? 600 : 3000;
}

// Nothing here depends on the clock or the machine, so the same `quick` gives the same cases and
// tag. The generator and the benchmark can therefore each build the plan and agree on its files.
CorpusPlan MakeCorpusPlan(bool quick) {
  CorpusPlan plan;
  plan.quick = quick;
  int32_t w = 0, h = 0;
  LargeSize(quick, &w, &h);
  const std::vector<int> all = {kFilterNone, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth, kFilterAdaptive};
  const LargeKind kinds[] = {
      {"rgb8", 2, 8, all, true},
      {"rgba8", 6, 8, all, true},
      {"gray8", 0, 8, all, true},
      {"pal8", 3, 8, {kFilterNone, kFilterAdaptive}, true},
      {"pal4", 3, 4, {kFilterNone}, false},
      {"gray1", 0, 1, {kFilterNone}, false},
      {"rgb16", 2, 16, {kFilterAdaptive}, false},
  };
  // One seed serves all the filters of a kind and its Adam7 copy, so those files differ in
  // encoding and not in picture. The kinds get 11 to 17 in table order.
  uint32_t seed = 11;
  for (const LargeKind& k : kinds) {
    for (int f : k.filters) {
      CorpusCase c;
      c.kind = CaseKind::Large;
      c.width = w;
      c.height = h;
      c.colourType = k.colourType;
      c.bitDepth = k.bitDepth;
      c.filter = f;
      c.seed = seed;
      c.label = ColourLabel(k.colourType, k.bitDepth);
      c.name = "large-" + std::string(k.stem) + "-" + FilterName(f) + ".png";
      plan.cases.push_back(c);
    }
    if (k.adam7) {
      CorpusCase c;
      c.kind = CaseKind::Large;
      c.width = w;
      c.height = h;
      c.colourType = k.colourType;
      c.bitDepth = k.bitDepth;
      c.filter = k.colourType == 3 ? kFilterNone : kFilterAdaptive;
      c.interlaced = true;
      c.seed = seed;
      c.label = ColourLabel(k.colourType, k.bitDepth);
      c.name = "large-" + std::string(k.stem) + "-" + FilterName(c.filter) + "-adam7.png";
      plan.cases.push_back(c);
    }
    ++seed;
  }

  // Icons: the per-file cost. Sizes 16 to 64, mostly RGBA, in the layouts icons come in.
  const int iconCount = quick ? 300 : 3000;
  struct IconKind {
    uint8_t colourType;
    int share;  // out of 20
  };
  // The shares add up to 20, so each i % 20 finds a kind. For 12, RGBA takes off 10, and the
  // remaining 2 is below 4, which picks the palette.
  const IconKind iconKinds[] = {{6, 10}, {3, 4}, {2, 3}, {0, 2}, {4, 1}};
  uint32_t state = 12345;
  // A fixed-start generator that relies on unsigned wraparound, so the icon sizes repeat from run
  // to run. The answer comes from the upper bits, as the low bits of such a generator repeat
  // quickly.
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int i = 0; i < iconCount; ++i) {
    int pick = i % 20;
    uint8_t ct = 6;
    for (const IconKind& k : iconKinds) {
      if (pick < k.share) {
        ct = k.colourType;
        break;
      }
      pick -= k.share;
    }
    CorpusCase c;
    c.kind = CaseKind::Icon;
    // The remainder is 0 to 48, hence sides of 16 to 64. Width is drawn before height; swapping or
    // adding a draw changes the icons that follow.
    c.width = 16 + static_cast<int32_t>(next() % 49);
    c.height = 16 + static_cast<int32_t>(next() % 49);
    c.colourType = ct;
    c.bitDepth = 8;
    c.filter = ct == 3 ? kFilterNone : kFilterAdaptive;
    // Each icon has its own seed, from 1000 up, clear of those of the large pictures and the
    // ladder.
    c.seed = 1000u + static_cast<uint32_t>(i);
    c.label = ColourLabel(ct, 8);
    c.name = "icons/icon-" + std::to_string(i) + ".png";
    plan.cases.push_back(c);
  }

  // The memory ladder: the same width, growing height, no interlacing.
  for (int32_t rows : {500, 2000, 8000}) {
    // Seed, width and filter stay the same on every rung, so a difference in memory between rungs
    // follows the number of rows.
    CorpusCase c;
    c.kind = CaseKind::Memory;
    c.width = 1000;
    c.height = rows;
    c.colourType = 2;
    c.bitDepth = 8;
    c.filter = kFilterAdaptive;
    c.seed = 77;
    c.label = "rgb8";
    c.name = "memory-rgb8-1000x" + std::to_string(rows) + ".png";
    plan.cases.push_back(c);
  }

  // A full plan has 27 large files, 3000 icons and 3 ladder files, so its tag ends "full 3030
  // files, large 4000x3000". A changed seed or filter leaves these figures alone, which is why
  // kPlanVersion has to be raised by hand.
  plan.tag = std::string(kPlanVersion) + (quick ? " quick " : " full ") + std::to_string(plan.cases.size()) +
             " files, large " + std::to_string(w) + "x" + std::to_string(h);
  return plan;
}

std::vector<RealPicture> ReadRealPictures(const std::string& dir) {
  std::vector<RealPicture> pictures;
  std::ifstream in(dir + "/pictures.txt");
  // Extraction splits at white space, so neither a category nor a file name may contain a space.
  RealPicture p;
  while (in >> p.category >> p.file) pictures.push_back(p);
  return pictures;
}

std::string ReadCorpusStamp(const std::string& dir) {
  std::ifstream in(dir + "/" + kCorpusStampName);
  std::string line;
  // getline drops the newline the generator writes after the tag, so the line compares equal to
  // plan.tag. With no stamp the line stays empty and matches no plan.
  std::getline(in, line);
  return line;
}

}  // namespace bench
