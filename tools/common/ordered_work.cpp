/*
 * Gives the machine's core count, or 1 when the library reports 0.
 */
#include "common/ordered_work.h"

namespace zarn::sdtool {

int threadsOfThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace zarn::sdtool
