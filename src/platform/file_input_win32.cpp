// Win32 file input for the plug-in DLL. Nothing here allocates or throws: a path that does
// not fit the fixed buffers simply does not open.
#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/file_input.h"

namespace zarn::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest path the batch builds: a 512-character directory and a 512-character name.
constexpr std::size_t kMaxPath = 1024;

HANDLE handleOf(const InputFile& file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

bool hasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Names in the ANSI code page, as the host application passes them.
HANDLE openAnsi(std::string_view path) {
  std::array<char, kMaxPath + 1> terminated{};
  std::copy(path.begin(), path.end(), terminated.begin());
  return CreateFileA(terminated.data(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Hosts that pass UTF-8 names: only a name that is valid UTF-8 is converted. A UTF-8 path
// never has more UTF-16 units than bytes.
HANDLE openUtf8(std::string_view path) {
  std::array<wchar_t, kMaxPath + 1> wide{};
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), wide.data(), kMaxPath);
  if (length <= 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.data(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool openInput(std::string_view path, InputFile& file) {
  if (path.empty() || path.size() > kMaxPath || path.find('\0') != std::string_view::npos) {
    return false;
  }
  HANDLE handle = openAnsi(path);
  if (handle == INVALID_HANDLE_VALUE && hasNonAscii(path)) {
    handle = openUtf8(path);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Only files on disk: a device name (NUL, COM1) or a pipe is not a recording.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return false;
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// One ReadFile a call: on a disk file it comes back short only at the end of the file, so
// the header and every block are fetched by exactly one read. (The plug-in's reads are at
// most 30000 bytes.)
std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  const DWORD wanted =
      buffer.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(buffer.size());
  DWORD got = 0;
  if (!ReadFile(handleOf(file), buffer.data(), wanted, &got, nullptr)) {
    return -1;
  }
  return static_cast<std::int64_t>(got);
}

bool seekInput(InputFile& file, std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return offset >= 0 && SetFilePointerEx(handleOf(file), distance, nullptr, FILE_BEGIN) != 0;
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(handleOf(file), &value)) {
    return false;
  }
  size = value.QuadPart;
  return true;
}

void closeInput(InputFile& file) {
  if (file.isOpen()) {
    CloseHandle(handleOf(file));
    file.handle = -1;
  }
}

void* obtainMemory(std::size_t bytes) {
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void releaseMemory(void* memory) {
  HeapFree(GetProcessHeap(), 0, memory);
}

}  // namespace zarn::platform
