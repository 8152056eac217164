// Writes a large SD recording for the benchmarks without holding it in memory: the
// fixture's header, then seeded records streamed in chunks.
//
//   zarn_generate_recording PATH RECORDS [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sd_fixture.h"

namespace {

// Each chunk is generated from its own seed, so changing this size changes the bytes a given seed
// produces for any recording longer than one chunk.
constexpr std::int64_t kChunkRecords = 100000;

bool writeRecording(const std::string& path, std::int64_t records, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  zarn::fixture::SdFields fields;
  fields.scale = {1.0f, 0.5f, 2.0e-3f, 1.0e-6f, 3.0f};
  const auto header = zarn::fixture::makeHeader(fields);
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  std::vector<std::uint8_t> bytes;
  // A failed open or write ends the loop early. 250000 records go out as chunks of 100000, 100000
  // and 50000; zero records leave only the header.
  for (std::int64_t done = 0; done < records && out; done += kChunkRecords) {
    const auto count = static_cast<std::int32_t>(std::min(kChunkRecords, records - done));
    bytes.clear();
    // The range expression runs once a chunk, so seed 1 gives chunks seeded 1, 2, 3 and so on.
    for (const auto& record : zarn::fixture::makeRecords(count, seed++)) {
      zarn::fixture::appendRecord(bytes, record);
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Closing flushes what is still buffered, so a failure there, such as a full disk, shows in the
  // state returned next.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: zarn_generate_recording PATH RECORDS [SEED]\n";
    return 2;
  }
  const std::int64_t records = std::strtoll(argv[2], nullptr, 10);
  const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);
  // strtoll saturates on overflow, so oversized numbers are refused here too.
  if (records < 0 || records > INT32_MAX) {
    std::cerr << "RECORDS must be 0 .. 2147483647\n";
    return 2;
  }
  if (!writeRecording(argv[1], records, seed)) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
