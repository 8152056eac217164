// Writes the seed corpora of the fuzz targets, made by the SD fixture writer, into
// <out>/import_file, <out>/header_population, <out>/batch_driver, <out>/sample_kernels,
// <out>/steim2 and <out>/stream_packer.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch_script.h"
#include "oracle.h"
#include "sd_fixture.h"

namespace {

using namespace zarn;
using namespace zarn::fuzzing;
namespace fs = std::filesystem;

// Numbers restart for each target's directory, and a rerun gives the same names. The directory is
// made on demand, which does nothing when it already exists.
void writeSeed(const fs::path& directory, int number, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(directory);
  fixture::writeBytes(directory / ("seed-" + std::to_string(number)), bytes);
}

// Builds one input as the SD header, then the eight bytes of the double, then the four of the
// count, both lowest byte first. The number 1.0 ends up as six zero bytes, F0 and 3F; a count of
// 1000 as E8 03 00 00.
std::vector<std::uint8_t> headerSeed(const fixture::SdFields& fields, double number,
                                     std::int32_t count) {
  const auto header = fixture::makeHeader(fields);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // The bits are copied, not converted, so denormals and other extremes reach the input exactly.
  const auto bits = std::bit_cast<std::uint64_t>(number);
  for (int i = 0; i < 8; ++i)
    bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<std::uint8_t>(std::uint32_t(count) >> (8 * i)));
  return bytes;
}

// Entry 0 keeps the fixture's defaults, and each later entry changes a few fields to values at or
// past the edge of a conversion.
void writeHeaderSeeds(const fs::path& directory) {
  const float nan = __builtin_nanf("");
  const float inf = __builtin_inff();
  std::vector<fixture::SdFields> all(8);
  all[1].instrumentNumber = -32768;
  // Written as a subtraction because 2147483648 does not fit an int, so negating it directly would
  // not be an int expression.
  all[1].startTime = -2147483647 - 1;
  all[1].comment = std::string(400, 'c');
  all[2].gain = {32767.0f, 0.0000025f, -10.0f, 3.3f, 1.5f};
  all[3].gain = {nan, inf, -inf, 1e-45f, 3.4e38f};
  all[3].latitude = nan;
  all[3].longitude = -inf;
  all[3].elevation = 3.4e38f;
  all[3].sampleRate = nan;
  // This is 2 to the power 31, exact as a float and one more than the largest int32.
  all[4].latitude = 2147483648.0f;
  all[4].longitude = -3.4e38f;
  all[5].channelCount = -128;
  // The explicit length keeps the leading zero byte; built from the bare literal the string would
  // be empty.
  all[5].names = {"", "X1", std::string("\0AB", 3), "NAME66", "Z"};
  all[6].channelCount = 3;
  all[7].instrumentNumber = 32767;
  all[7].gain = {1e-7f, -1e-6f, -0.5e-6f, 1e9f, 2.9e9f};
  // Paired with the headers by index, so this list needs at least as many entries as there are
  // headers. 4.9e-324 is the smallest positive double.
  const double numbers[] = {1.0, 0.0, -1.0, 1e300, 4.9e-324, 3.3, 2147483648.0, 1e-7};
  for (std::size_t i = 0; i < all.size(); ++i) {
    writeSeed(directory, int(i), headerSeed(all[i], numbers[i], std::int32_t(i * 1000)));
  }
}

void writeBatchSeeds(const fs::path& directory) {
  auto named = [](const std::string& name, std::uint8_t content) {
    ScriptedFile file;
    file.name.assign(name.begin(), name.end());
    file.content = content;
    return file;
  };
  std::vector<BatchScript> scripts(6);
  // Sets what the scripts share, so that the lines below state only how each one differs. It must
  // run first, since some of them replace the reply or the directory.
  for (BatchScript& script : scripts) {
    script.withCallback = true;
    script.withResultOut = true;
    script.hostWritesReply = true;
    const std::string ok = "imported";
    script.reply.assign(ok.begin(), ok.end());
    script.directory = {'d', 'a', 't', 'a'};
  }
  scripts[0].files = {named("a.sd", 2), named("b.sd", 4), named("c.sd", 3)};
  scripts[1].files = {named("a.sd", 1), ScriptedFile{}, named("   ", 0), named("d.sd1", 9)};
  scripts[1].files[1].nullName = true;
  scripts[2].files = {named("a.sd", 2), named("b.sd", 2), named("c.sd", 2)};
  scripts[2].files[0].writeBlockFailures = 2;
  scripts[2].files[1].callbackResult = 1;
  scripts[2].files[0].shrinkAtOperation = 4;  // cut inside the second block
  // At 15 bytes a record this leaves 100 whole records and seven bytes of the next one.
  scripts[2].files[0].shrinkBeyondHeader = 15 * 100 + 7;
  scripts[3].files = {named("a.sd", 2), named("b.sd", 3)};
  scripts[3].files[0].failAtOperation = 3;
  scripts[3].files[1].failAllocation = true;
  const std::string lookalike = "***ReadErr:7";  // a host's reply may read like a fault
  scripts[3].reply.assign(lookalike.begin(), lookalike.end());
  scripts[4].files = {named(std::string(512, 'n'), 0), named("x.sd", 8)};
  scripts[4].files[1].missing = true;
  scripts[4].directory.assign(600, 'D');
  scripts[4].nullDirectory = false;
  scripts[5].files = {named("a.sd", 2), named("b.sd", 2)};
  scripts[5].files[0].beginDatasetResult = 1;
  scripts[5].runTwice = true;
  scripts[5].shutdownFirst = true;
  scripts[5].reply.assign(512, 'R');
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Taken after the file lists are filled, so count and list agree. The field is an int8, so a
    // script here can hold at most 127 files.
    scripts[i].fileCount = static_cast<std::int8_t>(scripts[i].files.size());
    writeSeed(directory, int(i), encodeBatchScript(scripts[i]));
  }
}

// Five factors, then records of lengths around the kernels' steps of four and eight.
void writeKernelSeeds(const fs::path& directory) {
  // The first four factors are exact in binary. The last is a NaN, which the kernel target
  // compares by its bits like any other result.
  const float factors[] = {3.90625f, -1.953125f, 7.8125f, 0.00390625f, __builtin_nanf("")};
  int number = 0;
  // Lengths just below, at and above four and eight exercise the leftover records after whole
  // steps: 17 is two steps of eight and one more. 2000 is the most the kernel target takes from
  // one input.
  for (const std::int32_t records : {1, 3, 4, 5, 7, 8, 9, 17, 2000}) {
    std::vector<std::uint8_t> bytes;
    for (const float factor : factors) {
      const auto bits = std::bit_cast<std::uint32_t>(factor);
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    for (const auto& record : fixture::makeRecords(records, std::uint32_t(records)))
      fixture::appendRecord(bytes, record);
    writeSeed(directory, number++, bytes);
  }
}

// A record length, a way of making counts, then steps or counts: quiet ones, steps of every
// width, and the 24-bit extremes as raw counts.
void writeSteimSeeds(const fs::path& directory) {
  // recordLength is an index into the Steim target's table, not a length: 5 selects 4096 bytes and
  // 0 selects 128.
  struct SteimSeed {
    std::uint8_t recordLength;
    std::uint8_t mode;
    std::size_t steps;
  };
  const SteimSeed seeds[] = {{5, 0, 2000}, {0, 1, 300}, {2, 4, 1500}, {5, 9, 4000}, {3, 23, 800}};
  // A fixed seed, with a generator whose sequence the C++ standard defines, gives the same corpus
  // on each run.
  std::mt19937 random(5);
  int number = 0;
  for (const SteimSeed& seed : seeds) {
    std::vector<std::uint8_t> bytes{seed.recordLength, seed.mode};
    for (std::size_t i = 0; i < seed.steps; ++i) {
      if (seed.mode == 0) {
        // These are -8388608 and 8388607 in turn, so neighbouring counts differ by 16777215, the
        // widest jump 24-bit samples can make.
        const std::uint32_t count = i % 2 == 0 ? 0xFF800000u : 0x007FFFFFu;
        for (int b = 0; b < 4; ++b)
          bytes.push_back(static_cast<std::uint8_t>(count >> (8 * b)));
      } else {
        // Steps whose width changes every few samples.
        const unsigned bits = 1 + (i / 5) % 15;
        // The mask keeps the low bits only: width 1 gives 0 or 1, width 15 at most 32767. The
        // target therefore reads these steps as non-negative int16 values.
        const auto step = static_cast<std::uint16_t>(random() & ((1u << bits) - 1));
        bytes.push_back(static_cast<std::uint8_t>(step));
        bytes.push_back(static_cast<std::uint8_t>(step >> 8));
      }
    }
    writeSeed(directory, number++, bytes);
  }
}

// Packer seeds: either encoding, both ways of making samples, chunk sizes and trace splits
// of every kind.
void writePackerSeeds(const fs::path& directory) {
  // The chunks are indices into the target's size table, so 6 means 2000 samples. In
  // encodingAndRate bit 0 picks Steim-2 and the rest the rate: 7 is Steim-2 with rate entry 3.
  struct PackerSeed {
    std::uint8_t encodingAndRate;
    std::uint8_t mode;
    std::uint8_t chunks[4];
    std::uint8_t split;
    std::size_t steps;
  };
  // In the split, bits 0 and 1 cut at one and two thirds, and bits 2 to 4 make a trace start at a
  // later sample. So 7 gives three traces with the first starting late, and 28 a single trace
  // starting late.
  const PackerSeed seeds[] = {{0, 0, {6, 6, 6, 6}, 0, 3000},    {1, 9, {1, 2, 8, 9}, 7, 16000},
                              {3, 4, {4, 0, 6, 3}, 28, 12000},  {6, 0, {9, 9, 9, 9}, 3, 9000},
                              {7, 13, {2, 5, 7, 6}, 31, 18000}, {1, 0, {6, 6, 6, 6}, 0, 5000}};
  std::mt19937 random(9);
  int number = 0;
  for (const PackerSeed& seed : seeds) {
    std::vector<std::uint8_t> bytes{seed.encodingAndRate, seed.mode};
    bytes.insert(bytes.end(), std::begin(seed.chunks), std::end(seed.chunks));
    bytes.push_back(seed.split);
    for (std::size_t i = 0; i < seed.steps; ++i) {
      // Steps whose width changes every few samples.
      const unsigned bits = 1 + (i / 5) % 15;
      // One byte is written per step, so steps counts bytes here: 3000 of them in mode 0 make 750
      // samples. The cast drops the bits above the eighth.
      bytes.push_back(static_cast<std::uint8_t>(random() & ((1u << bits) - 1)));
    }
    writeSeed(directory, number++, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  int number = 0;
  // The import target takes whole files as its input, so each recording is written unchanged.
  for (const Recording& recording : recordings()) {
    writeSeed(out / "import_file", number++, recording.bytes);
  }
  writeHeaderSeeds(out / "header_population");
  writeBatchSeeds(out / "batch_driver");
  writeKernelSeeds(out / "sample_kernels");
  writeSteimSeeds(out / "steim2");
  writePackerSeeds(out / "stream_packer");
  return 0;
}
