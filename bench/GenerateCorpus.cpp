// The corpus generator: writes every file of the benchmark's plan with libpng, once per plan.
//
// Usage: bench_corpus DIR [--quick]
// A stamp file in DIR names the plan it was written for; when it matches, nothing is done. Files
// are written under a temporary name and renamed, so that an interrupted run leaves no half file
// behind a later stamp.
#include <png.h>
#include <sys/stat.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "CorpusPlan.h"
#include "Picture.h"

namespace {

int LibpngFilterMask(int filter) {
  switch (filter) {
    case bench::kFilterNone: return PNG_FILTER_NONE;
    case bench::kFilterSub: return PNG_FILTER_SUB;
    case bench::kFilterUp: return PNG_FILTER_UP;
    case bench::kFilterAverage: return PNG_FILTER_AVG;
    case bench::kFilterPaeth: return PNG_FILTER_PAETH;
    default: return PNG_ALL_FILTERS;
  }
}

// What libpng is given for one file: everything is laid out before the first libpng call, so that
// a longjmp out of libpng skips no C++ object's construction or destruction.
struct EncodeJob {
  const bench::CorpusCase* c;
  const bench::Picture* picture;
  FILE* file;
  std::vector<uint8_t>* rows;     // one row, or the whole image for Adam7
  std::vector<png_bytep>* pointers;  // Adam7: the rows of `rows`
  std::vector<uint8_t>* palette;
};

bool Encode(const EncodeJob& job) {
  const bench::CorpusCase& c = *job.c;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, job.file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height), c.bitDepth,
               c.colourType, c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (c.colourType == 3)
    png_set_PLTE(png, info, reinterpret_cast<png_colorp>(job.palette->data()),
                 static_cast<int>(job.palette->size() / 3));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, LibpngFilterMask(c.filter));
  png_write_info(png, info);
  if (c.interlaced) {
    png_write_image(png, job.pointers->data());
  } else {
    for (int32_t y = 0; y < c.height; ++y) {
      bench::PictureRow(*job.picture, y, job.rows->data());
      png_write_row(png, job.rows->data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes one case; answers false with the reason in *why.
bool WriteCase(const bench::CorpusCase& c, const std::string& path, std::string* why) {
  bench::PictureRecipe recipe;
  recipe.width = c.width;
  recipe.height = c.height;
  recipe.colourType = c.colourType;
  recipe.bitDepth = c.bitDepth;
  recipe.seed = c.seed;
  const bench::Picture picture = bench::MakePicture(recipe);
  const size_t rowBytes = static_cast<size_t>(bench::PngRowBytes(c.colourType, c.bitDepth, c.width));
  std::vector<uint8_t> rows(c.interlaced ? rowBytes * static_cast<size_t>(c.height) : rowBytes);
  std::vector<png_bytep> pointers;
  if (c.interlaced) {
    pointers.resize(static_cast<size_t>(c.height));
    for (int32_t y = 0; y < c.height; ++y) {
      pointers[static_cast<size_t>(y)] = rows.data() + rowBytes * static_cast<size_t>(y);
      bench::PictureRow(picture, y, pointers[static_cast<size_t>(y)]);
    }
  }
  std::vector<uint8_t> palette;
  if (c.colourType == 3) palette = bench::PicturePalette(1 << c.bitDepth);

  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *why = "cannot create " + temporary;
    return false;
  }
  const bool encoded = Encode(EncodeJob{&c, &picture, file, &rows, &pointers, &palette});
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_corpus DIR [--quick]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const bool quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
  const bench::CorpusPlan plan = bench::MakeCorpusPlan(quick);
  const std::string stamp = dir + "/" + bench::kCorpusStampName;
  if (bench::ReadCorpusStamp(dir) == plan.tag) {
    std::cout << "corpus: up to date in " << dir << " (" << plan.cases.size() << " files)\n";
    return 0;
  }
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/icons").c_str(), 0755);
  std::remove(stamp.c_str());

  // Large files first, so that the threads finish together on the small ones.
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 2;
  if (threads > 8) threads = 8;
  std::cout << "corpus: writing " << plan.cases.size() << " files into " << dir << " with " << threads
            << " threads\n" << std::flush;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&]() {
      for (size_t i = next++; i < plan.cases.size(); i = next++) {
        std::string why;
        if (!WriteCase(plan.cases[i], dir + "/" + plan.cases[i].name, &why)) {
          std::cerr << "corpus: " << why << "\n";
          ++failures;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (failures != 0) return 1;
  std::ofstream(stamp) << plan.tag << "\n";
  std::cout << "corpus: done\n";
  return 0;
}
