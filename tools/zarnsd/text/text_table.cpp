/*
 * Measures the columns over all rows first, then writes the rows, which may differ in length.
 */
#include "zarnsd/text/text_table.h"

#include <algorithm>

namespace zarn::sdtool {

void writeTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  for (const auto& row : rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += " " + row[c];
      if (c + 1 < row.size()) {
        // In a column 5 wide, "ab" gets 4 blanks here; the next cell brings one more, which makes
        // the gap of two.
        line += std::string(widths[c] - row[c].size() + 1, ' ');
      }
    }
    out << line << '\n';
  }
}

}  // namespace zarn::sdtool
