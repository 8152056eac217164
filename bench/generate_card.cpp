// Writes a card of hourly SD recordings for the scan benchmark: one instrument, a gap after
// every 100th file, and every 200th file copied once under another name, so a scan has
// gaps to find and duplicate candidates to hash.
//
//   zarn_generate_card FOLDER FILES [RECORDS_PER_FILE]
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "sd_fixture.h"

namespace {

constexpr std::int32_t kCardStart = 1767225600;  // 2026-01-01T00:00:00Z
constexpr std::int32_t kHour = 3600;

std::string fileName(std::int32_t index) {
  std::string digits = std::to_string(index);
  return "rec" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits + ".sd";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: zarn_generate_card FOLDER FILES [RECORDS_PER_FILE]\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = argv[1];
  const int files = std::atoi(argv[2]);
  const int records = argc > 3 ? std::atoi(argv[3]) : kHour;
  fs::create_directories(folder);
  for (std::int32_t i = 0; i < files; ++i) {
    zarn::fixture::SdFields fields;
    fields.sampleRate = static_cast<float>(records) / kHour;
    // One hour a file; every 100th file is followed by a missing hour.
    fields.startTime = kCardStart + (i + i / 100) * kHour;
    const fs::path path = folder / fileName(i);
    zarn::fixture::writeBytes(
        path, zarn::fixture::makeFile(fields, zarn::fixture::makeRecords(records, i + 1)));
    if (i % 200 == 0) {
      fs::copy_file(path, folder / ("copy-" + fileName(i)), fs::copy_options::overwrite_existing);
    }
  }
  return 0;
}
