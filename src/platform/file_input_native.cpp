// The native build's file input is the POSIX layer.
#include "platform/file_input.h"
#include "platform/file_input_posix.h"

namespace zarn::platform {

// Forwards the platform interface unchanged to the POSIX layer and keeps no state. The posix::
// qualifier is essential: without it each function would call itself.
bool openInput(std::string_view path, InputFile& file) {
  return posix::openInput(path, file);
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  return posix::readInput(file, buffer);
}

bool seekInput(InputFile& file, std::int64_t offset) {
  return posix::seekInput(file, offset);
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  return posix::sizeOfInput(file, size);
}

void closeInput(InputFile& file) {
  posix::closeInput(file);
}

// The memory comes from malloc and must go back through releaseMemory, which calls free.
void* obtainMemory(std::size_t bytes) {
  return posix::obtainMemory(bytes);
}

void releaseMemory(void* memory) {
  posix::releaseMemory(memory);
}

}  // namespace zarn::platform
