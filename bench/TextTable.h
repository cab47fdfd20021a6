// A plain-text table: a header, rows of cells, columns padded to their widest cell.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TextTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  int leftColumns = 1;  // the first columns are names, aligned left; the rest are figures, aligned right
};

std::string RenderTable(const TextTable& table);

// Figures as the report prints them.
std::string Fixed(double value, int decimals);
std::string Ratio(double numerator, double denominator);  // "0.83" or "n/a"
std::string PassMiss(bool pass);

}  // namespace bench
