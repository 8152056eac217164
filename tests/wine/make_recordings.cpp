// Writes the recordings that the Wine tests import, into the folder named by the one
// argument:
//   rNNN.sd / rNNN.sd1  seeded recordings over instrument numbers, channel counts, scales,
//                       header floats, record counts and trailing bytes
//   names.txt           their names, one a line, plus names that open nothing
//   é.sd, 日本.sd        two recordings under non-ASCII names (UTF-8 on disk)
//   utf8_names.txt      names for them in the ANSI code page and in UTF-8
// The same seed always gives the same bytes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sd_fixture.h"

namespace {

using zarn::fixture::SdFields;

constexpr int kRecordings = 200;

const std::vector<std::int16_t> kInstrumentNumbers{
    1, 15, 150, 1999, 10000, 2, 9, 99, 200, 999, 20000, 0, -5, 32767, -32768, 100, 101, 1000, 301};

const std::vector<std::int32_t> kRecordCounts{0,    1,    2,    1999, 2000, 2001, 3999,
                                              4000, 4001, 5999, 6000, 6001, 137,  10000};

// Scales the sample conversion must survive: zero of both signs, negative, huge enough to
// overflow float32 when multiplied, subnormal, not finite.
const std::vector<float> kScales{1.0f,
                                 0.0f,
                                 -0.0f,
                                 -2.5f,
                                 3.0e38f,
                                 -3.0e38f,
                                 std::numeric_limits<float>::max(),
                                 1.0e-45f,
                                 1.0e-40f,
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::signaling_NaN(),
                                 1.0e30f,
                                 0.001f,
                                 123.456f};

// Values for the other header floats: ordinary, and the ones a careless conversion to an
// integer would trap or overflow on.
const std::vector<float> kHeaderFloats{0.5f,
                                       -33.75f,
                                       0.0f,
                                       -0.0f,
                                       1.0e-7f,
                                       3.3f,
                                       32767.0f,
                                       1.0e12f,
                                       -1.0e12f,
                                       3.0e38f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::signaling_NaN(),
                                       1.0e-40f};

template <typename T>
T pick(std::mt19937& rng, const std::vector<T>& values) {
  return values[rng() % values.size()];
}

SdFields fieldsFor(int index, std::mt19937& rng) {
  SdFields f;
  f.fillerSeed = static_cast<std::uint32_t>(index) + 1;
  f.instrumentNumber = kInstrumentNumbers[index % kInstrumentNumbers.size()];
  // Mostly five channels; every 23rd recording is refused for its channel count.
  f.channelCount = index % 23 == 7 ? static_cast<std::int8_t>(pick<int>(rng, {3, 0, -1, 6, 127}))
                                   : std::int8_t{5};
  for (float& scale : f.scale) {
    scale = index % 3 == 0 ? pick(rng, kScales) : 0.5f + static_cast<float>(rng() % 1000) / 7.0f;
  }
  f.sampleRate = pick<float>(rng, {100.0f, 200.0f, 1.0f, 0.0f, -50.0f, 1.0e30f});
  f.startTime = static_cast<std::int32_t>(rng());
  f.latitude = pick(rng, kHeaderFloats);
  f.longitude = pick(rng, kHeaderFloats);
  f.elevation = pick(rng, kHeaderFloats);
  for (float& gain : f.gain) {
    gain = index % 4 == 0 ? pick(rng, kHeaderFloats) : static_cast<float>(rng() % 200) / 8.0f;
  }
  for (float& value : f.float38) {
    value = pick(rng, kHeaderFloats);
  }
  f.channel4Float6 = pick(rng, kHeaderFloats);
  f.channel5Float6 = pick(rng, kHeaderFloats);
  // Appended, not concatenated: GCC 12 misreports `"N" + std::to_string(...)` at -O3.
  f.names[1] = index % 5 == 0 ? std::string{} : std::string{"N"}.append(std::to_string(index));
  f.comment =
      index % 7 == 0 ? std::string(400, 'C') : std::string{"run "}.append(std::to_string(index));
  return f;
}

std::vector<std::uint8_t> recordingFor(int index, std::mt19937& rng) {
  const SdFields fields = fieldsFor(index, rng);
  if (index % 41 == 13) {
    // Shorter than its header.
    std::vector<std::uint8_t> bytes = zarn::fixture::makeFile(fields, {});
    bytes.resize(1000);
    return bytes;
  }
  const std::int32_t count = index % 2 == 0 ? kRecordCounts[(index / 2) % kRecordCounts.size()]
                                            : static_cast<std::int32_t>(rng() % 9000);
  const auto trailing = static_cast<std::int32_t>(rng() % 15);
  return zarn::fixture::makeFile(fields, zarn::fixture::makeRecords(count, rng()), trailing);
}

void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) {
    out << line << '\n';
  }
}

void writeNonAsciiNames(const std::filesystem::path& folder, std::mt19937& rng) {
  const std::string eAcuteUtf8 = "\xC3\xA9.sd";
  const std::string japaneseUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC.sd";
  zarn::fixture::writeBytes(folder / eAcuteUtf8, recordingFor(2, rng));
  zarn::fixture::writeBytes(folder / japaneseUtf8, recordingFor(4, rng));
  writeLines(folder / "utf8_names.txt", {
                                            "\xE9.sd",      // é in the ANSI code page 1252
                                            eAcuteUtf8,     // é in UTF-8
                                            japaneseUtf8,   // no ANSI form at all
                                            "\xFF\xFE.sd",  // neither: opens nothing
                                        });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_recordings FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder{argv[1]};
  std::filesystem::create_directories(folder);
  std::mt19937 rng(20260101);
  std::vector<std::string> names;
  for (int index = 0; index < kRecordings; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "r%03d.%s", index, index % 9 == 4 ? "sd1" : "sd");
    zarn::fixture::writeBytes(folder / name, recordingFor(index, rng));
    names.push_back(name);
  }
  // Names that open nothing (a missing file, a blank name, a folder): each gives an empty
  // message and no dataset, or is skipped.
  names.insert(names.begin() + 50, "missing.sd");
  names.insert(names.begin() + 120, "");
  std::filesystem::create_directories(folder / "folder.sd");
  names.insert(names.begin() + 121, "folder.sd");
  writeLines(folder / "names.txt", names);
  writeNonAsciiNames(folder, rng);
  return 0;
}
