// Win32 file input for the plug-in DLL.
#include <windows.h>

#include <string>

#include "platform/file_input.h"

namespace zarn::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(const InputFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

bool hasNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    }
  }
  return false;
}

HANDLE openAnsi(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Hosts that pass UTF-8 names: only a name that is valid UTF-8 is converted.
HANDLE openUtf8(const std::string& path) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) {
    return INVALID_HANDLE_VALUE;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                      wide.data(), length);
  return CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool openInput(std::string_view path, InputFile& file) {
  const std::string terminated{path};
  if (terminated.empty() || terminated.find('\0') != std::string::npos) {
    return false;
  }
  HANDLE handle = openAnsi(terminated);
  if (handle == INVALID_HANDLE_VALUE && hasNonAscii(terminated)) {
    handle = openUtf8(terminated);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return false;
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t wanted = buffer.size() - done;
    const DWORD chunk = wanted > 0x40000000u ? 0x40000000u : static_cast<DWORD>(wanted);
    DWORD got = 0;
    if (!ReadFile(handleOf(file), buffer.data() + done, chunk, &got, nullptr)) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return static_cast<std::int64_t>(done);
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

void* obtainMemory(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void releaseMemory(void* memory) { HeapFree(GetProcessHeap(), 0, memory); }

}  // namespace zarn::platform
