// File names in messages and JSON lines: NameWords escapes what a terminal would act on, JsonName
// writes UTF-8 names as any JSON writer does and keeps other names apart, reversibly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "HostNames.h"

namespace {

TEST(Names, NameWordsEscapesControlsAndBytesThatAreNotUtf8) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"photo.png", "photo.png"},
      {"\x1b[31mred.png", "\\x1b[31mred.png"},                // an escape sequence
      {"tab\there\n.png", "tab\\x09here\\x0a.png"},           // controls
      {"del\x7f.png", "del\\x7f.png"},                        // DEL
      {"c1\xc2\x9b" "2J.png", "c1\\xc2\\x9b2J.png"},          // the C1 control CSI, as UTF-8
      {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},                 // UTF-8 stays
      {"caf\xe9.png", "caf\\xe9.png"},                        // Latin-1: not UTF-8
      {"\xed\xa0\x80.png", "\\xed\\xa0\\x80.png"},            // a surrogate is no UTF-8
      {"\xc0\xaf.png", "\\xc0\\xaf.png"},                     // an overlong form
      {"C:\\pictures\\a.png", "C:\\pictures\\a.png"},         // a Windows path's backslashes stay
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},                       // a CJK letter
      {"cut\xe4\xb8", "cut\\xe4\\xb8"},                       // a sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(plughost::NameWords(c.name), c.shown) << c.name;
}

TEST(Names, JsonNameOfUtf8IsWhatJsonWritersWrite) {
  const std::string names[] = {"photo.png", "quote\"back\\slash", "tab\tnew\nline\rcr\bbs\ffeed", "\x01\x1f\x7f",
                               "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", ""};
  for (const std::string& name : names) EXPECT_EQ(plughost::JsonName(name), nlohmann::ordered_json(name).dump()) << name;
}

TEST(Names, JsonNameKeepsOtherNamesApartAndReversible) {
  EXPECT_EQ(plughost::JsonName("caf\xe9.png"), "\"caf\\udce9.png\"");
  EXPECT_NE(plughost::JsonName("caf\xe9.png"), plughost::JsonName("caf\xe8.png"));
  EXPECT_NE(plughost::JsonName("caf\xe9.png"), plughost::JsonName("caf\xef\xbf\xbd.png"));  // U+FFFD itself is a UTF-8 name
  EXPECT_EQ(plughost::JsonName("\xff\xc3\xa9\xc3"), "\"\\udcff\xc3\xa9\\udcc3\"");
  // Every byte from 0x80 up, alone, comes out as its own escape: 128 different lines.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"\\udc%02x\"", b);
    EXPECT_EQ(plughost::JsonName(one), expected);
  }
}

}  // namespace
