/*
 * Streams the usable recordings of each instrument through one ChannelState per channel and
 * gathers the final states. Instruments run in parallel, each with its own vector of states, while
 * finished days pass through one shared mutex. Within an instrument the order matters: the states
 * are started, the recordings are fed in their listed order, and then the channels are finished so
 * that their last days are handed on too.
 */
#include "zarnsd/pictures/card_sample_runs.h"

#include <algorithm>
#include <mutex>

#include "card/header_report.h"
#include "common/parallel.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

// A recording whose time is suspect is left out: its samples belong to no day it names.
bool feeds(const CardRecording& recording) {
  return recording.status == RecordingStatus::imported && !recording.duplicateOf &&
         !recording.timeSuspect && recording.start && recording.end && recording.sampleRate;
}

// Takes the channel names from the first recording that feeds, then stops. If none does, the
// result is empty, and the caller then has nothing to feed or finish.
std::vector<ChannelState> startChannels(const CardInventory& inventory,
                                        const InstrumentContinuity& instrument,
                                        const ChannelWork& work) {
  std::vector<ChannelState> channels;
  for (const std::size_t index : instrument.recordings) {
    const CardRecording& recording = inventory.recordings[index];
    if (!feeds(recording)) {
      continue;
    }
    const HeaderReport header = reportHeader(recording.facts);
    for (std::int32_t c = 0; c < zarn_head::kChannels; ++c) {
      channels.push_back(startChannel(
          {recording.instrument, c + 1, header.channels[static_cast<std::size_t>(c)].name}, work));
    }
    break;
  }
  return channels;
}

void feedRecording(const CardRecording& recording, std::vector<ChannelState>& channels,
                   const DayDone& done) {
  std::vector<std::int32_t> counts;
  std::vector<float> values;
  const double rate = *recording.sampleRate;
  streamSamples(recording.facts, [&](const SampleBlock& block) {
    const auto records = static_cast<std::size_t>(block.records);
    counts.resize(records);
    values.resize(records);
    // Times are worked out from the recording's start and the block's first record, not added up
    // from block to block, so rounding does not build up over a long recording.
    const q::Nanoseconds start = *recording.start + q::sampleOffset(rate, block.firstRecord);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      storedCounts(block, static_cast<std::int32_t>(c), counts);
      for (std::size_t r = 0; r < records; ++r) {
        // Values are interleaved by record: with five channels, record 2 of channel index 1 is at
        // 2 * 5 + 1 = 11.
        values[r] = block.values[r * zarn_head::kChannels + c];
      }
      takeRun(channels[c], {start, rate, counts, values}, done);
    }
  });
}

}  // namespace

q::EnvelopeLayout cardSpan(const CardInventory& inventory, std::int32_t columns) {
  q::EnvelopeLayout span{0, 1, columns};
  bool any = false;
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    if (instrument.firstSample) {
      // The first instrument with data replaces the placeholder bounds. Taking the minimum with
      // the initial 0 would stretch the axis back to the epoch.
      span.from = any ? std::min(span.from, *instrument.firstSample) : *instrument.firstSample;
      span.to = any ? std::max(span.to, *instrument.endOfData) : *instrument.endOfData;
      any = true;
    }
  }
  return span;
}

std::vector<ChannelState> readCardChannels(const CardInventory& inventory, const ChannelWork& work,
                                           const DayDone& done) {
  std::vector<std::vector<ChannelState>> perInstrument(inventory.instruments.size());
  std::mutex handing;
  // The lock is shared by all instruments, so a slow `done` holds up other threads that have a day
  // to hand on.
  const DayDone oneAtATime = [&](const ChannelDay& day) {
    const std::lock_guard lock(handing);
    done(day);
  };
  forEachIndexInParallel(inventory.instruments.size(), 0, [&](std::size_t i) {
    const InstrumentContinuity& instrument = inventory.instruments[i];
    std::vector<ChannelState>& channels = perInstrument[i];
    channels = startChannels(inventory, instrument, work);
    for (const std::size_t index : instrument.recordings) {
      if (feeds(inventory.recordings[index])) {
        feedRecording(inventory.recordings[index], channels, oneAtATime);
      }
    }
    for (ChannelState& channel : channels) {
      finishChannel(channel, oneAtATime);
    }
  });
  // Joined by instrument index after the parallel part, so the order does not depend on which
  // thread ended first.
  std::vector<ChannelState> all;
  for (std::vector<ChannelState>& channels : perInstrument) {
    for (ChannelState& channel : channels) {
      all.push_back(std::move(channel));
    }
  }
  return all;
}

}  // namespace zarn::sdtool
