// miniSEED export: one trace per channel, packed after every block so that no channel holds
// more than a block and a record's worth.
#include <bit>
#include <memory>
#include <vector>

#include "export.h"
#include "mseed_records.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

using Packers = std::vector<std::unique_ptr<StreamPacker>>;

MicroTime startOf(const HeaderReport& report, const MseedCodes& codes, const std::string& file) {
  if (!codes.start) {
    return MicroTime{report.hostStartTime} * kMicrosecondsPerSecond;
  }
  return parseUtcTime(file, *codes.start);
}

Packers preparePackers(const HeaderReport& report, const MseedCodes& codes, const std::string& file,
                       OutputFile& out) {
  const std::string station = codes.station.value_or(defaultStationCode(report));
  checkNetworkCode(file, codes.network);
  checkStationCode(file, station);
  checkLocationCode(file, codes.location);
  const ChannelCodes channels = codes.channels.value_or(defaultChannelCodes(report));
  for (const std::string& channel : channels) {
    checkChannelCode(file, channel);
  }
  const MicroTime start = startOf(report, codes, file);
  const std::string unusable = unusableTrace(report.sampleRate, start, report.recordCount);
  if (!unusable.empty()) {
    throw ToolError(file, unusable + ": no miniSEED record can carry it");
  }
  const SampleEncoding encoding =
      codes.encoding == MseedEncoding::float32 ? SampleEncoding::float32 : SampleEncoding::steim2;
  Packers packers;
  for (const std::string& channel : channels) {
    packers.push_back(std::make_unique<StreamPacker>(
        file, StreamCodes{codes.network, station, codes.location, channel}, report.sampleRate,
        encoding, [&out](std::span<const std::uint8_t> record) { out.write(record); }));
    packers.back()->startTrace(start);
  }
  return packers;
}

void channelWords(const SampleBlock& block, std::int32_t channel, MseedEncoding encoding,
                  std::vector<SampleWord>& words) {
  words.resize(static_cast<std::size_t>(block.records));
  for (std::int32_t i = 0; i < block.records; ++i) {
    const auto at = static_cast<std::size_t>(i);
    words[at] =
        encoding == MseedEncoding::float32
            ? std::bit_cast<SampleWord>(
                  block.values[at * zarn_head::kChannels + static_cast<std::size_t>(channel)])
            : storedCount(block, i, channel);
  }
}

}  // namespace

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                OutputFile& out) {
  const Packers packers = preparePackers(report, codes, facts.path, out);
  std::vector<SampleWord> words;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      channelWords(block, channel, codes.encoding, words);
      packers[static_cast<std::size_t>(channel)]->append(words);
    }
  });
  for (const auto& packer : packers) {
    packer->finish();
  }
}

}  // namespace zarn::sdtool
