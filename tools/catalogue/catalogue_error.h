// What the catalogue throws: a message naming the catalogue's file.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn::catalogue {

class CatalogueError : public std::runtime_error {
 public:
  CatalogueError(const std::string& file, const std::string& what)
      : std::runtime_error(file + ": " + what), file_(file) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace zarn::catalogue
