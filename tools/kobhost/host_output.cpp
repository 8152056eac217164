#include "host_output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zarn::kobhost {
namespace {

std::string datasetName(std::size_t index, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%04zu.%s", index + 1, extension);
  return name;
}

bool writeFile(const std::filesystem::path& path, const void* bytes, std::size_t size,
               std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                std::string& error) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return writeFile(path, text.data(), text.size(), error);
}

bool writeDataset(const std::filesystem::path& folder, std::size_t index,
                  const DatasetRecord& record, std::string& error) {
  std::vector<std::string> sizes;
  for (const std::int32_t n : record.blockSizes) {
    sizes.push_back(std::to_string(n));
  }
  return writeFile(folder / datasetName(index, "header"), record.header.data(),
                   record.header.size(), error) &&
         writeFile(folder / datasetName(index, "f32"), record.floats.data(), record.floats.size(),
                   error) &&
         writeLines(folder / datasetName(index, "blocks"), sizes, error);
}

}  // namespace

bool writeReceived(const std::string& folder, const HostSession& session, std::string& error) {
  const std::filesystem::path root{folder};
  std::error_code failure;
  std::filesystem::create_directories(root, failure);
  if (failure) {
    error = "cannot create " + folder + ": " + failure.message();
    return false;
  }
  for (std::size_t i = 0; i < session.datasets.size(); ++i) {
    if (!writeDataset(root, i, session.datasets[i], error)) {
      return false;
    }
  }
  return writeLines(root / "batch.txt", session.calls, error);
}

}  // namespace zarn::kobhost
