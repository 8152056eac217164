// A table of text for a terminal: columns padded to their widest cell.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zarn::sdtool {

// Each row on a line of its own, indented by two blanks, its cells two blanks apart; the
// last cell of a row is not padded.
void writeTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace zarn::sdtool
