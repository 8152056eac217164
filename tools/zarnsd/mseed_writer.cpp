// miniSEED through libmseed: one float32 trace per channel in 4096-byte records, packed
// after every block so that no channel holds more than a block and a record's worth.
#include <libmseed.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <vector>

#include "display_text.h"
#include "export.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr int kRecordLength = 4096;
constexpr flag kBigEndian = 1;
constexpr flag kAppend = 1;

struct CodeLimit {
  const char* what;
  std::size_t longest;
};

// SEED codes: letters and digits, within the field's width.
void checkCode(const std::string& file, const std::string& code, CodeLimit limit, bool mayBeEmpty) {
  const bool plain =
      std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  if (!plain || code.size() > limit.longest || (code.empty() && !mayBeEmpty)) {
    throw ToolError(file, std::string("the ") + limit.what + " code \"" + code +
                              "\" must be 1 to " + std::to_string(limit.longest) +
                              " letters or digits");
  }
}

// Records go straight to the output; a failed write is kept until libmseed returns, so
// that no exception passes through its C frames.
struct RecordSink {
  OutputFile& out;
  std::exception_ptr failure;
};

void takeRecord(char* record, int length, void* sinkData) {
  auto& sink = *static_cast<RecordSink*>(sinkData);
  if (sink.failure) {
    return;
  }
  try {
    sink.out.write(std::span<const std::uint8_t>{reinterpret_cast<const std::uint8_t*>(record),
                                                 static_cast<std::size_t>(length)});
  } catch (...) {
    sink.failure = std::current_exception();
  }
}

class ChannelTraces {
 public:
  ChannelTraces() {
    for (MSTrace*& trace : traces_) {
      trace = mst_init(nullptr);
    }
  }
  ~ChannelTraces() {
    for (MSTrace*& trace : traces_) {
      mst_free(&trace);
    }
  }
  ChannelTraces(const ChannelTraces&) = delete;
  ChannelTraces& operator=(const ChannelTraces&) = delete;
  MSTrace& operator[](std::size_t channel) { return *traces_[channel]; }

 private:
  std::array<MSTrace*, zarn_head::kChannels> traces_{};
};

void copyCode(char (&field)[11], const std::string& code) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, code.data(), std::min(code.size(), sizeof field - 1));
}

hptime_t startOf(const HeaderReport& report, const MseedCodes& codes, const std::string& file) {
  if (!codes.start) {
    return MS_EPOCH2HPTIME(static_cast<hptime_t>(report.hostStartTime));
  }
  std::string text = *codes.start;
  const hptime_t start = ms_timestr2hptime(text.data());
  if (start == HPTERROR) {
    throw ToolError(file, "the start \"" + text + "\" is not a time YYYY-MM-DDTHH:MM:SS");
  }
  return start;
}

void prepareTraces(ChannelTraces& traces, const HeaderReport& report, const MseedCodes& codes,
                   const std::string& file) {
  const std::optional<double> rate = usableSampleRate(report.sampleRate);
  if (!rate) {
    throw ToolError(file, "the sample rate " + exactText(report.sampleRate) +
                              " is no rate a miniSEED record can carry");
  }
  const std::string station = codes.station.value_or(std::to_string(report.hostInstrumentNumber));
  checkCode(file, codes.network, {"network", 2}, false);
  checkCode(file, station, {"station", 5}, false);
  checkCode(file, codes.location, {"location", 2}, true);
  const hptime_t start = startOf(report, codes, file);
  for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
    checkCode(file, codes.channels[channel], {"channel", 3}, false);
    MSTrace& trace = traces[channel];
    copyCode(trace.network, codes.network);
    copyCode(trace.station, station);
    copyCode(trace.location, codes.location);
    copyCode(trace.channel, codes.channels[channel]);
    trace.dataquality = 'D';
    trace.starttime = start;
    trace.endtime = start;
    trace.samprate = *rate;
    trace.sampletype = 'f';
  }
}

void pack(MSTrace& trace, RecordSink& sink, flag flush, const std::string& file) {
  int64_t packed = 0;
  if (mst_pack(&trace, takeRecord, &sink, kRecordLength, DE_FLOAT32, kBigEndian, &packed, flush, 0,
               nullptr) < 0) {
    throw ToolError(file, "libmseed could not pack the samples");
  }
  if (sink.failure) {
    std::rethrow_exception(sink.failure);
  }
}

void appendChannel(MSTrace& trace, const SampleBlock& block, std::size_t channel,
                   std::vector<float>& values, const std::string& file) {
  values.clear();
  for (std::int32_t i = 0; i < block.records; ++i) {
    values.push_back(block.values[static_cast<std::size_t>(i) * zarn_head::kChannels + channel]);
  }
  if (mst_addspan(&trace, trace.starttime, trace.endtime, values.data(),
                  static_cast<int64_t>(values.size()), 'f', kAppend) < 0) {
    throw ToolError(file, "libmseed could not take the samples");
  }
}

// libmseed's own messages would make a second line on stderr; the command's error says what
// failed.
void discardLibraryMessage(char*) {}

void quietLibrary() {
  ms_loginit(discardLibraryMessage, nullptr, discardLibraryMessage, nullptr);
}

}  // namespace

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                OutputFile& out) {
  const std::string& file = facts.path;
  quietLibrary();
  ChannelTraces traces;
  prepareTraces(traces, report, codes, file);
  RecordSink sink{out, nullptr};
  std::vector<float> values;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      appendChannel(traces[channel], block, channel, values, file);
      pack(traces[channel], sink, 0, file);
    }
  });
  for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
    pack(traces[channel], sink, 1, file);
  }
}

}  // namespace zarn::sdtool
