/*
 * Rebuilds the argument list from the process's wide command line, converting each argument on its
 * own, so one list can mix ANSI and UTF-8 names. If the wide line cannot be split, the narrow argv
 * is returned instead.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "host_arguments.h"

namespace zarn::kobhost {
namespace {

std::string inCodePage(const wchar_t* text, UINT codePage, DWORD flags, BOOL* lossy) {
  // Length -1 makes the size count the terminating zero, so even an empty argument gives 1 and the
  // pop_back below is valid.
  const int size = WideCharToMultiByte(codePage, flags, text, -1, nullptr, 0, nullptr, lossy);
  if (size <= 0) {
    return {};
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, text, -1, bytes.data(), size, nullptr, lossy);
  bytes.pop_back();  // the terminating zero
  return bytes;
}

std::string hostBytes(const wchar_t* argument) {
  BOOL lossy = FALSE;
  // No best-fit mapping: "站" must not silently become "?" or a look-alike letter.
  std::string ansi = inCodePage(argument, CP_ACP, WC_NO_BEST_FIT_CHARS, &lossy);
  if (!lossy) {
    return ansi;
  }
  // The lossy pointer must be null here: Windows rejects it for UTF-8.
  return inCodePage(argument, CP_UTF8, 0, nullptr);
}

}  // namespace

std::vector<std::string> hostArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return {argv, argv + argc};
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(hostBytes(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace zarn::kobhost
