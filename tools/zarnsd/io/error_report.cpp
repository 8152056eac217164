#include "zarnsd/io/error_report.h"

#include <unistd.h>

#include <iostream>

#include "common/display_text.h"

namespace zarn::sdtool {

void reportError(const std::string& file, const std::string& what) {
  // Names carry any bytes; escaped, the message stays one line a terminal shows as it is.
  // Built whole and written in one call: stderr's own lock keeps lines of threads apart.
  // On a terminal the line first clears a progress bar that may stand on it.
  const std::string line = std::string(isatty(2) != 0 ? "\r\033[K" : "") +
                           "zarnsd: " + fileNameText((file.empty() ? "" : file + ": ") + what) +
                           '\n';
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace zarn::sdtool
