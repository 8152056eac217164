/*
 * Copies every argument, program name included, byte for byte.
 */
#include "host_arguments.h"

namespace zarn::kobhost {

std::vector<std::string> hostArguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace zarn::kobhost
