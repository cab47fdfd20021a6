// The benchmark's corpus plan: every file the generator writes and the benchmark opens, by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class CaseKind { Large, Icon, Memory, Real };

// Filters as the corpus writes them: 0..4 one fixed filter for every row, 5 libpng's own
// adaptive choice among all five.
enum : int { kFilterNone = 0, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth, kFilterAdaptive };
// A real picture keeps the filters its file was written with.
const int kFilterAsFound = 6;

struct CorpusCase {
  std::string name;  // file name in the corpus folder
  std::string label;  // what the report calls it
  CaseKind kind = CaseKind::Large;
  int32_t width = 0, height = 0;
  uint8_t colourType = 2, bitDepth = 8;
  int filter = kFilterAdaptive;
  bool interlaced = false;
  uint32_t seed = 1;
};

struct CorpusPlan {
  bool quick = false;
  // Names the plan's contents: a corpus folder whose stamp holds another tag is written again.
  std::string tag;
  std::vector<CorpusCase> cases;
};

CorpusPlan MakeCorpusPlan(bool quick);
// The file in the corpus folder that holds the tag of the plan it was written for.
const char* const kCorpusStampName = "corpus.stamp";
// The tag in that folder's stamp, or empty when there is none.
std::string ReadCorpusStamp(const std::string& dir);
const char* FilterName(int filter);
// The real pictures fetched into DIR (bench/fetch_real_pictures.sh): each one's category
// (photograph, artwork, screenshot) and file name, as DIR/pictures.txt lists them; none when it is
// missing.
struct RealPicture {
  std::string category, file;
};
std::vector<RealPicture> ReadRealPictures(const std::string& dir);
// The size of the large pictures: 4000 x 3000, or a small stand-in for a quick run.
void LargeSize(bool quick, int32_t* width, int32_t* height);

}  // namespace bench
