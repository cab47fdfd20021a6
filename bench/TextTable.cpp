// A plain-text table, aligned by padding every cell to its column's widest.
#include "TextTable.h"

#include <cstdio>

namespace bench {

std::string RenderTable(const TextTable& table) {
  std::vector<size_t> widths(table.header.size(), 0);
  // Rows longer than the header add columns of their own, so no cell is dropped.
  auto measure = [&widths](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i >= widths.size()) widths.push_back(0);
      if (row[i].size() > widths[i]) widths[i] = row[i].size();
    }
  };
  measure(table.header);
  for (const auto& row : table.rows) measure(row);
  auto render = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < row.size() ? row[i] : "";
      // The subtraction cannot wrap: every row was measured before rendering, and a missing cell
      // counts as empty.
      const std::string pad(widths[i] - cell.size(), ' ');
      if (i > 0) line += "  ";
      line += static_cast<int>(i) < table.leftColumns ? cell + pad : pad + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  std::string out = render(table.header);
  size_t total = 0;
  for (size_t w : widths) total += w + 2;
  // The rule spans all columns and the gaps between them: widths 4 and 6 total 14, less the last
  // gap gives 12 dashes. A table without columns gets none, where 0 - 2 would wrap.
  out += std::string(total > 2 ? total - 2 : 0, '-') + "\n";
  for (const auto& row : table.rows) out += render(row);
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Ratio(double numerator, double denominator) {
  // A median of -1 from a failed or skipped contender thus never yields a ratio.
  if (numerator <= 0 || denominator <= 0) return "n/a";
  return Fixed(numerator / denominator, 2);
}

std::string PassMiss(bool pass) { return pass ? "PASS" : "MISS"; }

}  // namespace bench
