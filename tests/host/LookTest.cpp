// plughost's own look at a PNG file, as far as the open's JSON line takes it from the look (the
// count of palette entries), and result codes in words.
#include <gtest/gtest.h>

#include "HostPlugin.h"
#include "HostTestFiles.h"
#include "PngLook.h"

namespace {

void Chunk(std::vector<uint8_t>* file, const char* type, uint32_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) file->push_back(static_cast<uint8_t>(length >> shift));
  file->insert(file->end(), type, type + 4);
  file->insert(file->end(), length + 4, 0);  // data and a CRC the count does not look at
}

std::vector<uint8_t> Png(const std::vector<std::pair<const char*, uint32_t>>& chunks) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : chunks) Chunk(&file, c.first, c.second);
  return file;
}

// The count from a look at these bytes in a file, as deep as `depth` says.
int PaletteCount(const std::vector<uint8_t>& bytes, LookDepth depth) {
  hosttest::TempFile file(std::string(bytes.begin(), bytes.end()));
  return LookAtPng(file.path, depth).paletteCount;
}

}  // namespace

TEST(LookPaletteCount, CountsTheEntriesOfTheFirstPaletteBeforeTheImageData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int entries;
  };
  std::vector<uint8_t> cut = Png({{"IHDR", 13}, {"PLTE", 9}});
  cut.resize(cut.size() - 6);  // the palette's header is whole, its data is not
  std::vector<uint8_t> huge = Png({{"IHDR", 13}});
  Chunk(&huge, "tEXt", 0);
  huge[8 + 25] = 0x80;  // the second chunk's length becomes 2^31 or more
  Chunk(&huge, "PLTE", 3);
  const Case cases[] = {
      {"palette of 4", Png({{"IHDR", 13}, {"PLTE", 12}, {"IDAT", 10}, {"IEND", 0}}), 4},
      {"after other chunks", Png({{"IHDR", 13}, {"gAMA", 4}, {"tEXt", 30}, {"PLTE", 768}, {"IDAT", 1}}), 256},
      {"length not a multiple of 3", Png({{"IHDR", 13}, {"PLTE", 14}, {"IDAT", 1}}), 4},
      {"more than 256 entries", Png({{"IHDR", 13}, {"PLTE", 3 * 300}, {"IDAT", 1}}), 256},
      {"longer than a glance reads", Png({{"IHDR", 13}, {"PLTE", 3 * 30000}, {"IDAT", 1}, {"IEND", 0}}), 256},
      {"the first of two", Png({{"IHDR", 13}, {"PLTE", 6}, {"PLTE", 30}, {"IDAT", 1}}), 2},
      {"the first chunk", Png({{"PLTE", 15}, {"IHDR", 13}, {"IDAT", 1}}), 5},
      {"only after the image data", Png({{"IHDR", 13}, {"IDAT", 5}, {"PLTE", 12}}), 0},
      // The plug-in stops at an IEND before the image data: a palette after it is none it took.
      {"only after an early IEND", Png({{"IHDR", 13}, {"IEND", 0}, {"PLTE", 12}, {"IDAT", 1}}), 0},
      {"no palette", Png({{"IHDR", 13}, {"IDAT", 5}, {"IEND", 0}}), 0},
      {"nothing after the header", Png({{"IHDR", 13}}), 0},
      {"only the header is read", cut, 3},
      {"after a length of 2^31 or more", huge, 0},
      {"not a PNG file", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, 0},
      {"empty", std::vector<uint8_t>{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaletteCount(c.file, LookDepth::Full), c.entries) << c.what;
    EXPECT_EQ(PaletteCount(c.file, LookDepth::AfterSoundOpen), c.entries) << c.what << ", after a sound open";
  }
  EXPECT_EQ(LookAtPng("/nonexistent.png").paletteCount, 0);
}

TEST(ResultWords, EveryKnownCodeHasItsWordsAndTheRestSaySoInWords) {
  struct Case {
    int16_t code;
    const char* words;
  };
  const Case cases[] = {{-30501, "not a PNG file, or damaged"},
                        {-30500, "the plug-in was called with bad parameters"},
                        {-108, "out of memory"},
                        {-128, "cancelled"},
                        {-19, "the file ended too early"},
                        {-20, "the file could not be written"},
                        {-36, "the host could not read or position the file"},
                        {-39, "the file ended before the plug-in had read what it asked for"},
                        {-40, "the plug-in asked for a position outside the file"},
                        {-1700, "the scripting parameters could not be read or written"},
                        {-1, "the plug-in failed with a code the host does not know"},
                        {1, "the plug-in failed with a code the host does not know"},
                        {-32768, "the plug-in failed with a code the host does not know"}};
  for (const Case& c : cases) EXPECT_EQ(plughost::ResultWords(c.code), c.words) << c.code;
}
