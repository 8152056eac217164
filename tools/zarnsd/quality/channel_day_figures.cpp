/*
 * Works out the figures of each group of a feed in parallel and joins them in the feed's order.
 * figuresOf gives every group a task and a result slot of its own; groupFigures reads the group
 * block by block and feeds each channel's accumulator through addToChannel. A source that lacks
 * counts or values has the missing side filled with zeros, and shownValue later hides the figures
 * made from that filler. Read errors and rejected runs become notes, while other exceptions are
 * carried back to the calling thread.
 */
#include "zarnsd/quality/channel_day_figures.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>

#include "common/parallel.h"
#include "common/tool_error.h"
#include "quality/channel_day.h"

namespace zarn::sdtool {
namespace {

// These names have to match those of qualityFields() exactly. A figure made from counts but not
// listed here would be shown for a float32 day, computed from the zero filler.
constexpr std::array<std::string_view, 16> kFromCounts{
    "min_count",    "max_count",     "mean_count",   "rms_count",
    "clipped_high", "clipped_low",   "clipped_runs", "longest_clipped_run",
    "flat_spans",   "flat_samples",  "flat_time",    "longest_flat",
    "spikes",       "largest_spike", "noise_rms",    "noise_hour"};
// The counterpart for days without host values; the same match of names is needed.
constexpr std::array<std::string_view, 5> kFromValues{"non_finite_values", "min_value", "max_value",
                                                      "mean_value", "rms_value"};

std::string problemText(quality::RunProblem problem) {
  switch (problem) {
    case quality::RunProblem::badRate:
      return "a run whose sample rate is no positive number: left out of its day's figures";
    case quality::RunProblem::lengthMismatch:
      return "a run whose counts and values differ in number: left out of its day's figures";
    case quality::RunProblem::outOfRange:
      return "a run beyond the figures' time axis: left out of its day's figures";
    case quality::RunProblem::none:
      break;
  }
  return {};
}

// The figures of one group, and what went wrong on the way.
struct GroupResult {
  std::vector<ChannelDayFigures> days;
  std::vector<ChannelDayFeed::Note> problems;
};

std::string groupFile(const ChannelDayFeed& feed, const FeedGroup& group) {
  if (feed.source == FeedSource::archive) {
    return group.dayFile;
  }
  // A card's group has at least one piece, since addPieces stores one right after creating the
  // group.
  return feed.inventory.recordings[group.pieces.front().recording].facts.path;
}

// One channel's running state. Threads that work on a block's channels at once each touch a
// different element, so it needs no lock.
struct ChannelState {
  quality::ChannelDayAccumulator day;
  bool counts = false;
  bool values = false;
  quality::RunProblem problem = quality::RunProblem::none;  // the first
  // A side the source lacks is filled in for the accumulator, and its figures shown as none.
  std::vector<std::int32_t> zeroCounts;
  std::vector<float> zeroValues;
};

void addToChannel(ChannelState& state, const quality::SampleRun& given) {
  // Copies only the spans, so that a filler can be put in place of an empty side.
  quality::SampleRun run = given;
  state.counts = state.counts || !given.counts.empty();
  state.values = state.values || !given.values.empty();
  // A float32 run of 1000 values gets 1000 zero counts, because the accumulator reports sides of
  // different length as a mismatch. A run with both sides filled goes in as given.
  if (given.counts.empty() && !given.values.empty()) {
    state.zeroCounts.assign(given.values.size(), 0);
    run.counts = state.zeroCounts;
  } else if (given.values.empty() && !given.counts.empty()) {
    state.zeroValues.assign(given.counts.size(), 0.0f);
    run.values = state.zeroValues;
  }
  // Later runs are still added after a problem; keeping only the first one limits a channel to one
  // note a day.
  const quality::RunProblem problem = quality::addRun(state.day, run);
  if (state.problem == quality::RunProblem::none) {
    state.problem = problem;
  }
}

// `channelThreads` above 1 works on a block's channels at once, for cards with fewer
// groups than threads.
GroupResult groupFigures(const ChannelDayFeed& feed, std::size_t index, unsigned channelThreads) {
  const FeedGroup& group = feed.groups[index];
  std::vector<ChannelState> channels(group.channels.size());
  for (ChannelState& channel : channels) {
    channel.day = quality::startChannelDay(group.day);
  }
  GroupResult result;
  const auto take = [&](std::span<const quality::SampleRun> runs) {
    // Runs without a planned channel are ignored, as are channels without a run.
    const std::size_t count = std::min(runs.size(), channels.size());
    if (channelThreads > 1) {
      // A slot for each channel lets the threads store failures without a lock; the lowest
      // channel's failure is the one thrown again.
      std::vector<std::exception_ptr> failures(count);
      forEachIndexInParallel(count, channelThreads, [&](std::size_t c) {
        try {
          addToChannel(channels[c], runs[c]);
        } catch (...) {
          failures[c] = std::current_exception();  // thrown again on this thread
        }
      });
      for (const std::exception_ptr& failure : failures) {
        if (failure) {
          std::rethrow_exception(failure);
        }
      }
    } else {
      for (std::size_t c = 0; c < count; ++c) {
        addToChannel(channels[c], runs[c]);
      }
    }
  };
  try {
    readGroupBlocks(feed, group, take);
  } catch (const ToolError& error) {
    // A group that fails part way gives no days at all, since figures from half its samples would
    // look like a gap in the recording. The other groups go on.
    result.problems.push_back({error.file(), error.what()});
    return result;
  }
  for (std::size_t channel = 0; channel < channels.size(); ++channel) {
    ChannelState& state = channels[channel];
    if (state.problem != quality::RunProblem::none) {
      result.problems.push_back({groupFile(feed, group), problemText(state.problem)});
    }
    // A side counts as missing only when the other was seen: values alone give hasCounts false and
    // hasValues true. A channel that received no samples has both true, so its figures are not
    // hidden.
    result.days.push_back({index, channel, quality::finishChannelDay(state.day),
                           state.counts || !state.values, state.values || !state.counts});
  }
  return result;
}

}  // namespace

FeedFigures figuresOf(const ChannelDayFeed& feed, unsigned threads) {
  std::vector<GroupResult> results(feed.groups.size());
  std::vector<std::exception_ptr> failures(feed.groups.size());
  const unsigned workers = threadsOr(threads);
  // At least 1, so that an empty feed does not divide by zero.
  const std::size_t groups = std::max<std::size_t>(1, feed.groups.size());
  // Threads left over go to the channels: 16 workers on 3 groups give 5 for each group, while 8
  // workers on 20 groups give 0, raised to 1.
  const auto channelThreads = static_cast<unsigned>(std::max<std::size_t>(1, workers / groups));
  forEachIndexInParallel(feed.groups.size(), workers, [&](std::size_t index) {
    try {
      results[index] = groupFigures(feed, index, channelThreads);
    } catch (...) {
      failures[index] = std::current_exception();  // thrown again on the caller's thread
    }
  });
  FeedFigures figures;
  // Joining by index makes the output independent of which task finished first, and the earliest
  // group's failure is the one thrown.
  for (std::size_t index = 0; index < results.size(); ++index) {
    if (failures[index]) {
      std::rethrow_exception(failures[index]);
    }
    GroupResult& result = results[index];
    std::move(result.days.begin(), result.days.end(), std::back_inserter(figures.days));
    std::move(result.problems.begin(), result.problems.end(), std::back_inserter(figures.problems));
  }
  return figures;
}

bool madeFromCounts(std::string_view field) {
  return std::find(kFromCounts.begin(), kFromCounts.end(), field) != kFromCounts.end();
}

bool madeFromValues(std::string_view field) {
  return std::find(kFromValues.begin(), kFromValues.end(), field) != kFromValues.end();
}

quality::FieldValue shownValue(const ChannelDayFigures& day, const quality::QualityField& field) {
  if ((!day.hasCounts && madeFromCounts(field.name)) ||
      (!day.hasValues && madeFromValues(field.name))) {
    return {};
  }
  return field.read(day.quality);
}

}  // namespace zarn::sdtool
