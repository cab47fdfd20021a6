// Netpbm rows served from the input: by position from a regular file in any order, in order from a
// pipe, the whole picture held once when a save needs it out of order, and the header checked
// before any of the raster is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HostNetpbm.h"
#include "HostNetpbmSource.h"
#include "HostTestFiles.h"

namespace {

// Builds binary data from numbers 0 to 255, each cast to one char. Zero bytes survive because they
// are appended one at a time; a string literal holding \0 would end there when it is turned into a
// std::string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Samples 0..count-1 spread over maxval, big-endian when they take two bytes.
std::string Raster(size_t count, uint32_t maxval) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    // The product is taken modulo maxval + 1, so a sample cannot exceed maxval, and the same index
    // gives the same value on each run. With maxval 255 the first three samples are 0, 177 and 98.
    const uint32_t v = static_cast<uint32_t>((i * 2654435761u) % (maxval + 1));
    if (maxval > 255) s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}

// Writes the values Raster would give as decimal text. A newline follows the samples whose index
// is a multiple of 7 and a space the others, so line ends need not match row ends: with maxval 31
// the text starts 0, newline, 17, 2, 19.
std::string PlainRaster(size_t count, uint32_t maxval) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += std::to_string((i * 2654435761u) % (maxval + 1)) + (i % 7 ? " " : "\n");
  return s;
}

struct Picture {
  const char* what;
  std::string file;
  bool anyOrder;  // from a regular file
};

// The plain pictures have anyOrder false because their samples take a varying number of
// characters, so the offset of a row does not follow from the header. For the raw ones it does:
// the 3-wide PPM of maxval 1000 has 18 bytes a row, so row 2 starts 36 bytes into the raster. Each
// picture has at least two rows, which the going-back test relies on.
std::vector<Picture> Pictures() {
  return {
      {"raw PGM, maxval 255 (no conversion)", "P5 5 4 255\n" + Raster(20, 255), true},
      {"raw PPM, maxval 100", "P6 3 5 100\n" + Raster(45, 100), true},
      {"raw PPM, maxval 1000", "P6 3 4 1000\n" + Raster(36, 1000), true},
      {"PAM RGBA, 16 bits", "P7\nWIDTH 2\nHEIGHT 3\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + Raster(24, 65535),
       true},
      {"PAM black and white", "P7\nWIDTH 9\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + Raster(18, 1),
       true},
      {"raw PBM, 10 wide", "P4\n10 3\n" + Bytes({0xF0, 0x3F, 0x00, 0xC0, 0x12, 0x34}), true},
      {"plain PGM", "P2 4 3 31\n" + PlainRaster(12, 31), false},
      {"plain PPM", "P3\n# rows of text\n2 3 255\n" + PlainRaster(18, 255), false},
      {"plain PBM", "P1 3 2 010\n101", false},
  };
}

struct Source {
  plughost::NetpbmHeader header;
  std::shared_ptr<plughost::RowSource> rows;
};

// Uses EXPECT because gtest's fatal ASSERT macros need a function that returns void. After a
// failure the code here therefore runs on to MakeNetpbmSource.
Source OpenSource(const std::string& path) {
  Source s;
  plughost::InputStream stream;
  std::string error;
  EXPECT_TRUE(plughost::OpenInputStream(path, &stream, &error)) << error;
  EXPECT_TRUE(plughost::ReadNetpbmHeader(&stream, &s.header, &error)) << error;
  // The source goes on serving rows after the local stream is out of scope, and nothing here
  // closes it. Tests that make no source from a stream close it themselves.
  s.rows = plughost::MakeNetpbmSource(&stream, s.header);
  return s;
}

// Cuts row r out of the picture parsed in memory: with a stride of 9, row 2 is bytes 18 to 26.
// There is no bounds check, so r must be below the height.
std::vector<uint8_t> RowOf(const plughost::NetpbmImage& image, int32_t r) {
  const size_t stride = static_cast<size_t>(image.layout.rowStride);
  return std::vector<uint8_t>(image.pixels.begin() + r * stride, image.pixels.begin() + (r + 1) * stride);
}

// Turns a refused row into an empty vector, which differs from any expected row, so the comparison
// fails with a message instead of reading through null. The stride must be the source's own, as
// that many bytes are copied from the pointer.
std::vector<uint8_t> Served(plughost::RowSource* rows, int32_t r, size_t stride) {
  const uint8_t* row = rows->Row(r);
  if (row == nullptr) return {};
  return std::vector<uint8_t>(row, row + stride);
}

// A pipe whose read end is named by a path, as standard input or a FIFO would be.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    CloseWriter();
    close(fds[0]);
  }
  // The path names the read end by its number, so it can be opened only while this object still
  // holds fds[0].
  std::string Path() const { return "/dev/fd/" + std::to_string(fds[0]); }
  // The tests write before anything reads, on the same thread, so the bytes must fit in the pipe's
  // buffer; a picture larger than that would block here for good.
  void Write(const std::string& bytes) { EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void CloseWriter() {
    // Setting the descriptor to -1 makes a second call harmless. Without it the destructor would
    // close the same number again, which may by then belong to another open file.
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
};

}  // namespace

TEST(NetpbmSource, ARegularFileServesEveryRowInAnyOrder) {
  for (const Picture& p : Pictures()) {
    plughost::NetpbmImage whole;
    std::string error;
    // The picture parsed in memory is the reference: its rows, already converted, are what the
    // source must serve.
    ASSERT_TRUE(plughost::ParseNetpbm(p.file, &whole, &error)) << p.what << ": " << error;
    hosttest::TempFile file(p.file);
    Source s = OpenSource(file.path);
    EXPECT_EQ(s.rows->AnyOrder(), p.anyOrder) << p.what;
    // Plain pictures must be held whole before rows are asked for out of order; afterwards
    // AnyOrder has to report true for them as well.
    if (!p.anyOrder) {
      ASSERT_TRUE(s.rows->HoldWhole()) << p.what << ": " << s.rows->Error();
    }
    EXPECT_TRUE(s.rows->AnyOrder()) << p.what;
    const size_t stride = static_cast<size_t>(whole.layout.rowStride);
    const int32_t h = whole.layout.height;
    // As an Adam7 save asks: rows again and again, and backwards.
    std::vector<int32_t> order;
    // For a height of 4 the three loops ask for rows 3 2 1 0, then 0 2, then 0 1 2 3, so rows are
    // both repeated and skipped.
    for (int32_t r = h - 1; r >= 0; --r) order.push_back(r);
    for (int32_t r = 0; r < h; r += 2) order.push_back(r);
    for (int32_t r = 0; r < h; ++r) order.push_back(r);
    for (int32_t r : order) EXPECT_EQ(Served(s.rows.get(), r, stride), RowOf(whole, r)) << p.what << ", row " << r;
    EXPECT_EQ(s.rows->Error(), "") << p.what;
  }
}

TEST(NetpbmSource, APipeServesRowsInOrderAndCannotGoBack) {
  for (const Picture& p : Pictures()) {
    plughost::NetpbmImage whole;
    std::string error;
    ASSERT_TRUE(plughost::ParseNetpbm(p.file, &whole, &error)) << p.what << ": " << error;
    Pipe pipe;
    pipe.Write(p.file);
    // Closing the only write end lets the reader see the end of the data instead of waiting for
    // more.
    pipe.CloseWriter();
    Source s = OpenSource(pipe.Path());
    EXPECT_FALSE(s.rows->AnyOrder()) << p.what;
    const size_t stride = static_cast<size_t>(whole.layout.rowStride);
    for (int32_t r = 0; r < whole.layout.height; ++r) {
      EXPECT_EQ(Served(s.rows.get(), r, stride), RowOf(whole, r)) << p.what << ", row " << r;
      // The row served last may be asked for again, even on a pipe; only an earlier one is out of
      // reach.
      EXPECT_EQ(Served(s.rows.get(), r, stride), RowOf(whole, r)) << p.what << ", row " << r << " again";
    }
    // The loop ended on the last row, so row 0 now lies behind it. With a picture one row high
    // this would be a repeat of the current row, not a step back.
    EXPECT_EQ(s.rows->Row(0), nullptr) << p.what;
    EXPECT_NE(s.rows->Error().find("cannot be read back"), std::string::npos) << p.what << ": " << s.rows->Error();
  }
}

TEST(NetpbmSource, APipeHeldWholeServesAnyOrder) {
  for (const Picture& p : Pictures()) {
    plughost::NetpbmImage whole;
    std::string error;
    ASSERT_TRUE(plughost::ParseNetpbm(p.file, &whole, &error)) << p.what << ": " << error;
    Pipe pipe;
    pipe.Write(p.file);
    pipe.CloseWriter();
    Source s = OpenSource(pipe.Path());
    // Held before the first Row call, while the whole raster is still in the pipe.
    ASSERT_TRUE(s.rows->HoldWhole()) << p.what << ": " << s.rows->Error();
    const size_t stride = static_cast<size_t>(whole.layout.rowStride);
    for (int32_t r = whole.layout.height - 1; r >= 0; --r)
      EXPECT_EQ(Served(s.rows.get(), r, stride), RowOf(whole, r)) << p.what << ", row " << r;
  }
}

TEST(NetpbmSource, TheHeaderIsJudgedBeforeAnyOfTheRasterComes) {
  // The writer keeps the pipe open and sends no raster: a reader that waited for it would hang.
  struct Case {
    const char* header;
    const char* refusal;  // null: taken
  };
  // The first picture would take 18000 x 18000 x 3 = 972,000,000 bytes. Its rows are 54,000 bytes,
  // within the 65,535 the plug-in can save, so it is the total size that refuses it.
  const Case cases[] = {
      {"P6 18000 18000 255\n", "more than the host keeps"},
      {"P5 40000 1 255\n", "width 40000 is not between 1 and 32767"},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", "TUPLTYPE CMYK is not"},
      {"P6 4 4 255\n", nullptr},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", nullptr},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    pipe.Write(c.header);
    plughost::InputStream stream;
    std::string error;
    ASSERT_TRUE(plughost::OpenInputStream(pipe.Path(), &stream, &error)) << error;
    plughost::NetpbmHeader header;
    const bool taken = plughost::ReadNetpbmHeader(&stream, &header, &error);
    EXPECT_EQ(taken, c.refusal == nullptr) << c.header << ": " << error;
    if (c.refusal != nullptr) {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.header << ": " << error;
    }
    // No source is made from the stream here, so it is closed whether the header was taken or not.
    plughost::CloseInputStream(&stream);
  }
}

TEST(NetpbmSource, AShortRasterInAFileIsRefusedByItsSizeAndOnAPipeWhereItEnds) {
  const std::string file = "P6 2 3 255\n" + Raster(10, 255);
  hosttest::TempFile regular(file);
  plughost::InputStream stream;
  std::string error;
  ASSERT_TRUE(plughost::OpenInputStream(regular.path, &stream, &error)) << error;
  plughost::NetpbmHeader header;
  // Two RGB pixels make 6 bytes a row, so 3 rows need 18. A regular file's size shows at once that
  // only 10 follow the header.
  EXPECT_FALSE(plughost::ReadNetpbmHeader(&stream, &header, &error));
  EXPECT_EQ(error, "the raster has 10 bytes, 18 are needed");
  plughost::CloseInputStream(&stream);

  Pipe pipe;
  pipe.Write(file);
  pipe.CloseWriter();
  Source s = OpenSource(pipe.Path());
  // A pipe has no size to check, so the header is taken and row 0 uses 6 of the 10 bytes. Row 1
  // finds 4 of its 6, and the error counts the raster as a whole, in the same words as for the
  // file.
  EXPECT_NE(s.rows->Row(0), nullptr);
  EXPECT_EQ(s.rows->Row(1), nullptr);
  EXPECT_EQ(s.rows->Error(), "the raster has 10 bytes, 18 are needed");
}

TEST(NetpbmSource, AFileThatShrinksWhileItIsReadFailsInWords) {
  const std::string file = "P5 4 4 255\n" + Raster(16, 255);
  hosttest::TempFile regular(file);
  Source s = OpenSource(regular.path);
  EXPECT_NE(s.rows->Row(3), nullptr);
  // The header is 11 bytes and each row 4, so 19 bytes keep rows 0 and 1. Row 2 would start
  // exactly at the new end.
  ASSERT_EQ(truncate(regular.path.c_str(), 11 + 8), 0);
  EXPECT_NE(s.rows->Row(1), nullptr);
  EXPECT_EQ(s.rows->Row(2), nullptr);
  EXPECT_NE(s.rows->Error().find("became shorter while it was read (row 2"), std::string::npos) << s.rows->Error();
}

TEST(NetpbmSource, ASampleAboveMaxvalStopsTheRowThatHoldsIt) {
  hosttest::TempFile regular("P5 2 3 10\n" + Bytes({1, 2, 3, 4, 5, 11}));
  Source s = OpenSource(regular.path);
  EXPECT_NE(s.rows->Row(0), nullptr);
  EXPECT_NE(s.rows->Row(1), nullptr);
  // The samples are checked as their row is read: rows 0 and 1 hold 1 to 4 and are served, and the
  // 11 in row 2 is met only here.
  EXPECT_EQ(s.rows->Row(2), nullptr);
  EXPECT_EQ(s.rows->Error(), "sample 11 is larger than maxval 10");
}

TEST(NetpbmSource, EveryCutAndFlippedByteGivesTheSameOutcomeFromAFileAsFromMemory) {
  // Each file cut at every length and with every byte flipped: reading it whole in memory and
  // serving its rows from a file (by position where it can) take or refuse it alike, row for row.
  const std::string files[] = {
      "P6 3 2 255\n" + Raster(18, 255),
      "P5 2 2 1000\n" + Raster(4, 1000),
      "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 15\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + Raster(8, 15),
      "P4 9 2\n" + Bytes({0xA5, 0x80, 0x5A, 0x00}),
      "P2 2 2 9\n1 2\n3 9\n",
  };
  for (const std::string& good : files) {
    std::vector<std::string> variants;
    for (size_t cut = 0; cut < good.size(); ++cut) variants.push_back(good.substr(0, cut));
    // Flipping 0x01 can leave a valid but different header, as when the digit 2 becomes 3;
    // flipping 0x80 takes an ASCII byte out of ASCII. The 29-byte PPM gives 29 cuts and 58 flips,
    // 87 variants.
    for (size_t i = 0; i < good.size(); ++i)
      for (int flip : {0x01, 0x80}) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ flip);
        variants.push_back(bad);
      }
    for (const std::string& bytes : variants) {
      plughost::NetpbmImage whole;
      std::string memoryError;
      const bool inMemory = plughost::ParseNetpbm(bytes, &whole, &memoryError);
      hosttest::TempFile file(bytes);
      plughost::InputStream stream;
      std::string error;
      ASSERT_TRUE(plughost::OpenInputStream(file.path, &stream, &error)) << error;
      plughost::NetpbmHeader header;
      // Starts as the verdict on the header and turns false at the first row that is refused, so
      // it ends up answering the same question as inMemory.
      bool fromFile = plughost::ReadNetpbmHeader(&stream, &header, &error);
      std::vector<uint8_t> rows;
      if (fromFile) {
        std::shared_ptr<plughost::RowSource> source = plughost::MakeNetpbmSource(&stream, header);
        const size_t stride = static_cast<size_t>(header.layout.rowStride);
        // Rows are asked for from the top down, which the plain picture can serve without being
        // held whole.
        for (int32_t r = 0; r < header.layout.height && fromFile; ++r) {
          const uint8_t* row = source->Row(r);
          if (row == nullptr) {
            fromFile = false;
            error = source->Error();
          } else {
            rows.insert(rows.end(), row, row + stride);
          }
        }
      } else {
        // Only a refused header leaves the stream to be closed here; otherwise it has been handed
        // to the source.
        plughost::CloseInputStream(&stream);
      }
      ASSERT_EQ(fromFile, inMemory) << "file: " << error << "; memory: " << memoryError;
      if (inMemory) {
        EXPECT_EQ(rows, whole.pixels);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}
