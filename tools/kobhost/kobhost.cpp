// kobhost: a reference host that drives the ZARN plug-in through its five entry points.
#include "host_options.h"
#include "host_run.h"

int main(int argc, char** argv) {
  zarn::kobhost::HostOptions options;
  if (const std::optional<int> exitCode = zarn::kobhost::parseOptions(argc, argv, options)) {
    return *exitCode;
  }
  return zarn::kobhost::runHost(options);
}
