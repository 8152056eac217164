// The command line as the host application would hand names to the plug-in: bytes.
#pragma once

#include <string>
#include <vector>

namespace zarn::kobhost {

// Natively the arguments as given. On Windows the arguments are taken as wide characters
// (the program's ANSI argv has already lost what the code page cannot hold) and each is
// turned into the bytes a host passes: the ANSI code page where it holds every character,
// else UTF-8, which the plug-in tries when the ANSI name does not open.
std::vector<std::string> hostArguments(int argc, char** argv);

}  // namespace zarn::kobhost
