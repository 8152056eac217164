// The POSIX file layer under its own names. file_input_native.cpp makes it the native
// build's file input; the tests' counting layer wraps it instead, so that every test over
// the counting layer runs these very functions. Each does what file_input.h says of the
// function of the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file_input.h"

namespace zarn::platform::posix {

// Slashes stand for the batch's backslashes; only regular files open.
bool openInput(std::string_view path, InputFile& file);
std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer);
bool seekInput(InputFile& file, std::int64_t offset);
bool sizeOfInput(InputFile& file, std::int64_t& size);
void closeInput(InputFile& file);
void* obtainMemory(std::size_t bytes);
void releaseMemory(void* memory);

}  // namespace zarn::platform::posix
