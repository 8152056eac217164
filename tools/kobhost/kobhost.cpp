// kobhost: a reference host that drives the ZARN plug-in through its five entry points.
#include "host_arguments.h"
#include "host_options.h"
#include "host_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = zarn::kobhost::hostArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  zarn::kobhost::HostOptions options;
  if (const std::optional<int> exitCode = zarn::kobhost::parseOptions(
          static_cast<int>(arguments.size()), pointers.data(), options)) {
    return *exitCode;
  }
  return zarn::kobhost::runHost(options);
}
