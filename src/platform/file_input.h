// File input and sample-buffer memory: the only operating-system services the plug-in uses.
// One implementation per platform is linked in (POSIX natively, Win32 in the DLL); tests may
// link an instrumented one instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn::platform {

struct InputFile {
  std::intptr_t handle = -1;
  bool isOpen() const { return handle != -1; }
};

// Opens an existing file read only, sharing it with writers. The path is used as given.
bool openInput(std::string_view path, InputFile& file);

// Reads up to buffer.size() bytes at the current position; returns the number read, which
// is smaller only at the end of the file, or -1 when the read fails.
std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer);

// Positions the file so that the next read starts at byte `offset`.
bool seekInput(InputFile& file, std::int64_t offset);

// Size of the open file in bytes.
bool sizeOfInput(InputFile& file, std::int64_t& size);

void closeInput(InputFile& file);

// Memory for the per-file sample buffers; null when it cannot be had.
void* obtainMemory(std::size_t bytes);
void releaseMemory(void* memory);

}  // namespace zarn::platform
