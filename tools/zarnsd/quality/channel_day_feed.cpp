/*
 * Plans which records of a card's recordings fall on which UTC day and later reads such a plan
 * back as blocks of counts and values. cardFeedOf goes through the inventory one instrument at a
 * time, addPieces cuts each recording at the midnights, and the resulting groups hold only indices
 * and record ranges. readGroupBlocks turns those ranges into runs through readPiece, or passes an
 * archive's group to readArchiveGroup. Planning and reading take their times from the same
 * hostStart and sampleOffset, so a run starts where the plan put it. Pieces index the feed's own
 * inventory, which must therefore stay unchanged while groups are read.
 */
#include "zarnsd/quality/channel_day_feed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>

#include "card/header_report.h"
#include "card/sd_recording.h"
#include "zarnsd/quality/archive_day_feed.h"

namespace zarn::sdtool {
namespace {

using quality::sampleOffset;

// Records read at once: 120 kB as stored, about 400 kB with their values and counts, for a
// worker; large enough that a read costs little beside its bytes.
constexpr std::int64_t kBlockRecords = 8'192;

// Dereferences `start`, so a recording needs a stored start unless it is placed at 0; cardFeedOf
// passes on only recordings with an end time.
Nanoseconds hostStart(const CardRecording& recording) {
  // A negative stored start reaches the host as 0, 1970-01-01.
  return recording.hostStartsAtZero ? 0 : *recording.start;
}

// The first of `count` samples from `start` at `rate` whose time is at or after `time`: the
// quality library's firstSampleAtOrAfter for a recording not yet read.
std::int64_t firstSampleFrom(Nanoseconds start, double rate, std::int64_t count, Nanoseconds time) {
  // Sample 0 answers any time up to the start, and past this point the estimate is positive.
  if (time <= start) {
    return 0;
  }
  // At 500 Hz, a time 2 s after the start gives 2e9 x 500 / 1e9 = 1000.
  const double estimate = static_cast<double>(time - start) * rate / 1e9;
  // Clamped before it becomes an integer, then moved onto the exact index.
  auto index =
      static_cast<std::int64_t>(std::ceil(std::clamp(estimate, 0.0, static_cast<double>(count))));
  // The estimate is a rounded double, so sampleOffset has the last word: step back while the
  // sample before is late enough too.
  while (index > 0 && start + sampleOffset(rate, index - 1) >= time) {
    --index;
  }
  // Stops at `count` when no sample reaches `time`, which makes the result usable as the open end
  // of a range.
  while (index < count && start + sampleOffset(rate, index) < time) {
    ++index;
  }
  return index;
}

std::vector<FeedChannel> cardChannels(const CardRecording& recording) {
  const HeaderReport header = reportHeader(recording.facts);
  std::vector<FeedChannel> channels;
  for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
    // Channel numbers start at 1 while the header's array starts at 0; the stream codes stay empty
    // for a card.
    channels.push_back({recording.instrument,
                        channel + 1,
                        header.channels[static_cast<std::size_t>(channel)].name,
                        {}});
  }
  return channels;
}

// Adds the recording's records to the groups of each day they fall on.
void addPieces(const CardInventory& inventory, std::size_t index,
               std::map<std::int64_t, FeedGroup>& days) {
  const CardRecording& recording = inventory.recordings[index];
  const Nanoseconds start = hostStart(recording);
  const double rate = *recording.sampleRate;
  const std::int64_t count = recording.facts.recordCount;
  if (count == 0) {
    return;
  }
  // Taken from the last sample, so a recording ending just before midnight does not touch the next
  // day; `count - 1` relies on the return above for an empty recording.
  const std::int64_t lastDay = quality::dayOf(start + sampleOffset(rate, count - 1));
  for (std::int64_t day = quality::dayOf(start); day <= lastDay; ++day) {
    // Both bounds come from the same search, so one day's end is the next day's first and no
    // record is lost or taken twice. For example, 2000 records at 500 Hz from 23:59:58 give [0,
    // 1000) and [1000, 2000): the sample exactly at midnight belongs to the new day.
    const std::int64_t first = firstSampleFrom(start, rate, count, quality::dayStart(day));
    const std::int64_t end = firstSampleFrom(start, rate, count, quality::dayStart(day + 1));
    if (end <= first) {
      continue;
    }
    // The lookup creates the group on first use, and empty channels mark it as new. Channel names
    // thus come from the first recording that reaches the day; later ones only add pieces.
    FeedGroup& group = days[day];
    if (group.channels.empty()) {
      group.day = day;
      group.channels = cardChannels(recording);
    }
    group.pieces.push_back({index, first, end - first});
  }
}

void readPiece(const ChannelDayFeed& feed, const CardPiece& piece, const BlockRunsSink& sink) {
  const CardRecording& recording = feed.inventory.recordings[piece.recording];
  const Nanoseconds start = hostStart(recording);
  const double rate = *recording.sampleRate;
  StoredRecordReader reader(recording.facts);
  // A piece shorter than a block gets buffers of its own size.
  const std::int64_t block = std::min(kBlockRecords, piece.records);
  const auto size = static_cast<std::size_t>(block);
  constexpr auto kChannels = static_cast<std::size_t>(zarn_head::kChannels);
  std::vector<std::uint8_t> raw(size * zarn_head::kRecordBytes);
  std::vector<float> interleaved(size * kChannels);
  // Channel c's samples at [c x size, (c + 1) x size).
  std::vector<std::int32_t> counts(size * kChannels);
  std::vector<float> values(size * kChannels);
  std::array<quality::SampleRun, kChannels> runs;
  // A piece of 20,000 records is read as 8192, 8192 and 3616.
  for (std::int64_t done = 0; done < piece.records;) {
    const auto records = static_cast<std::int32_t>(std::min(block, piece.records - done));
    const std::int64_t first = piece.firstRecord + done;
    reader.readValues(first, records, raw, interleaved);
    const SampleBlock samples{first, records, interleaved, raw};
    const auto taken = static_cast<std::size_t>(records);
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      // The stride is the full block size even when fewer records were taken, so each channel
      // keeps its place in the buffer in the shorter last block.
      const auto channelCounts = std::span(counts).subspan(channel * size, taken);
      const auto channelValues = std::span(values).subspan(channel * size, taken);
      storedCounts(samples, static_cast<std::int32_t>(channel), channelCounts);
      for (std::size_t r = 0; r < taken; ++r) {
        channelValues[r] = interleaved[r * kChannels + channel];
      }
      // The time is worked out from the recording's start and the absolute record number, not
      // added up from block to block, so rounding does not accumulate.
      runs[channel] = {start + sampleOffset(rate, first), rate, channelCounts, channelValues};
    }
    // The runs point into buffers that the next turn overwrites, so the sink has to finish with
    // them before it returns.
    sink(runs);
    done += records;
  }
}

}  // namespace

ChannelDayFeed cardFeed(const std::vector<std::string>& recordings,
                        const CardFeedOptions& options) {
  return cardFeedOf(takeInventory(recordings, {options.toleranceSeconds, options.threads, false}));
}

ChannelDayFeed cardFeedOf(CardInventory inventory) {
  ChannelDayFeed feed;
  feed.source = FeedSource::card;
  feed.inventory = std::move(inventory);
  for (const InstrumentContinuity& instrument : feed.inventory.instruments) {
    // A fresh map for each instrument keeps two instruments on the same day in separate groups,
    // and its key order puts the days in sequence.
    std::map<std::int64_t, FeedGroup> days;
    for (const std::size_t index : instrument.recordings) {
      const CardRecording& recording = feed.inventory.recordings[index];
      if (recording.duplicateOf) {
        continue;  // the original's samples are read; an archive stores them once
      }
      if (!recording.end) {
        feed.notes.push_back(
            {recording.facts.path, "has no end time on the time axis: left out of the days"});
        continue;
      }
      // Pieces follow the order of `instrument.recordings`; their time order within a group rests
      // on it.
      addPieces(feed.inventory, index, days);
    }
    for (auto& [day, group] : days) {
      feed.groups.push_back(std::move(group));
    }
  }
  return feed;
}

void readGroupBlocks(const ChannelDayFeed& feed, const FeedGroup& group,
                     const BlockRunsSink& sink) {
  if (feed.source == FeedSource::archive) {
    readArchiveGroup(group, sink);
    return;
  }
  for (const CardPiece& piece : group.pieces) {
    readPiece(feed, piece, sink);
  }
}

void readGroup(const ChannelDayFeed& feed, const FeedGroup& group, const RunSink& sink) {
  // Within a block the sink gets all of channel 0, then all of channel 1 and so on: time order
  // holds for each channel, not across channels.
  readGroupBlocks(feed, group, [&](std::span<const quality::SampleRun> runs) {
    for (std::size_t channel = 0; channel < runs.size(); ++channel) {
      sink(channel, runs[channel]);
    }
  });
}

std::string channelLabel(const FeedChannel& channel, FeedSource source) {
  if (source == FeedSource::archive) {
    // An empty location code leaves two dots in a row, as in "XX.ST01..HHZ".
    return channel.codes.network + "." + channel.codes.station + "." + channel.codes.location +
           "." + channel.codes.channel;
  }
  return std::to_string(channel.instrument) + " ch" + std::to_string(channel.channel) + " " +
         channel.name;
}

}  // namespace zarn::sdtool
