// The host's own chunk scan for the first palette, and result codes in words.
#include <gtest/gtest.h>

#include "HostChunkScan.h"
#include "HostPlugin.h"
#include "HostTestFiles.h"

namespace {

// Appends a whole chunk: the length with its highest byte first, four letters of type, then zeros.
// A length of 13 takes 4 + 4 + 13 + 4 = 25 bytes. The type must have at least four characters, as
// exactly four are copied.
void Chunk(std::vector<uint8_t>* file, const char* type, uint32_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) file->push_back(static_cast<uint8_t>(length >> shift));
  file->insert(file->end(), type, type + 4);
  file->insert(file->end(), length + 4, 0);  // data and a CRC the scan does not check
}

// The chunks follow the 8-byte signature directly, so after a 13-byte IHDR the second chunk begins
// at byte 8 + 25 = 33.
std::vector<uint8_t> Png(const std::vector<std::pair<const char*, uint32_t>>& chunks) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : chunks) Chunk(&file, c.first, c.second);
  return file;
}

}  // namespace

TEST(ChunkScan, CountsTheEntriesOfTheFirstPaletteBeforeTheImageData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int entries;
  };
  // An entry is three bytes and a remainder is dropped, so 14 bytes count as 4 entries; 900 bytes
  // would be 300 and are held to 256. Input without a usable palette gives 0, even when it is
  // empty or lacks the signature.
  const Case cases[] = {
      {"palette of 4", Png({{"IHDR", 13}, {"PLTE", 12}, {"IDAT", 10}, {"IEND", 0}}), 4},
      {"after other chunks", Png({{"IHDR", 13}, {"gAMA", 4}, {"tEXt", 30}, {"PLTE", 768}, {"IDAT", 1}}), 256},
      {"length not a multiple of 3", Png({{"IHDR", 13}, {"PLTE", 14}, {"IDAT", 1}}), 4},
      {"more than 256 entries", Png({{"IHDR", 13}, {"PLTE", 3 * 300}, {"IDAT", 1}}), 256},
      {"the first of two", Png({{"IHDR", 13}, {"PLTE", 6}, {"PLTE", 30}, {"IDAT", 1}}), 2},
      {"only after the image data", Png({{"IHDR", 13}, {"IDAT", 5}, {"PLTE", 12}}), 0},
      {"no palette", Png({{"IHDR", 13}, {"IDAT", 5}, {"IEND", 0}}), 0},
      {"nothing after the header", Png({{"IHDR", 13}}), 0},
      {"not a PNG file", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, 0},
      {"empty", std::vector<uint8_t>{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plughost::PaletteEntryCount(c.file), c.entries) << c.what;

  std::vector<uint8_t> cut = Png({{"IHDR", 13}, {"PLTE", 9}});
  // Removes the 4 CRC bytes and 2 of the 9 data bytes; the count still comes from the stated
  // length, 9 / 3.
  cut.resize(cut.size() - 6);  // the palette's header is whole, its data is not
  EXPECT_EQ(plughost::PaletteEntryCount(cut), 3) << "only the header is read";
  std::vector<uint8_t> huge = Png({{"IHDR", 13}});
  Chunk(&huge, "tEXt", 0);
  huge[8 + 25] = 0x80;  // the second chunk's length becomes 2^31 or more
  Chunk(&huge, "PLTE", 3);
  // The one-entry palette behind the huge length must not be found, so the scan has to end there
  // and not wrap round to a position inside the file.
  EXPECT_EQ(plughost::PaletteEntryCount(huge), 0);
}

TEST(ChunkScan, ReadsTheFileOnDisk) {
  const std::vector<uint8_t> bytes = Png({{"IHDR", 13}, {"PLTE", 21}, {"IDAT", 1}});
  hosttest::TempFile file(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(plughost::PaletteEntryCountOfFile(file.path), 7);
  // A file that cannot be opened gives the same 0 as one without a palette.
  EXPECT_EQ(plughost::PaletteEntryCountOfFile("/nonexistent.png"), 0);
}

TEST(ResultWords, EveryKnownCodeHasItsWordsAndTheRestSaySoInWords) {
  struct Case {
    int16_t code;
    const char* words;
  };
  // The last three rows stand for codes without words of their own: a negative one, a positive one
  // and the lowest 16-bit value all share one text.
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
