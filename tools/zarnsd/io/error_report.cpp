#include "zarnsd/io/error_report.h"

#include <iostream>

namespace zarn::sdtool {

void reportError(const std::string& file, const std::string& what) {
  // Built whole and written in one call: stderr's own lock keeps lines of threads apart.
  const std::string line = "zarnsd: " + (file.empty() ? "" : file + ": ") + what + '\n';
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace zarn::sdtool
