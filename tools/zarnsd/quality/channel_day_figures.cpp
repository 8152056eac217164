#include "zarnsd/quality/channel_day_figures.h"

#include <algorithm>
#include <array>
#include <exception>

#include "common/parallel.h"
#include "common/tool_error.h"
#include "quality/channel_day.h"

namespace zarn::sdtool {
namespace {

constexpr std::array<std::string_view, 16> kFromCounts{
    "min_count",    "max_count",     "mean_count",   "rms_count",
    "clipped_high", "clipped_low",   "clipped_runs", "longest_clipped_run",
    "flat_spans",   "flat_samples",  "flat_time",    "longest_flat",
    "spikes",       "largest_spike", "noise_rms",    "noise_hour"};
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

struct ChannelState {
  quality::ChannelDayAccumulator day;
  bool counts = false;
  bool values = false;
};

// The figures of one group, and what went wrong on the way.
struct GroupResult {
  std::vector<ChannelDayFigures> days;
  std::vector<ChannelDayFeed::Note> problems;
};

std::string groupFile(const ChannelDayFeed& feed, const FeedGroup& group) {
  if (feed.source == FeedSource::archive) {
    return group.dayFile;
  }
  return feed.inventory.recordings[group.pieces.front().recording].facts.path;
}

GroupResult groupFigures(const ChannelDayFeed& feed, std::size_t index) {
  const FeedGroup& group = feed.groups[index];
  std::vector<ChannelState> channels(group.channels.size());
  for (ChannelState& channel : channels) {
    channel.day = quality::startChannelDay(group.day);
  }
  GroupResult result;
  // A side the source lacks is filled in for the accumulator, and its figures shown as none.
  std::vector<std::int32_t> zeroCounts;
  std::vector<float> zeroValues;
  const auto take = [&](std::size_t channel, const quality::SampleRun& given) {
    quality::SampleRun run = given;
    ChannelState& state = channels[channel];
    state.counts = state.counts || !given.counts.empty();
    state.values = state.values || !given.values.empty();
    if (given.counts.empty() && !given.values.empty()) {
      zeroCounts.assign(given.values.size(), 0);
      run.counts = zeroCounts;
    } else if (given.values.empty() && !given.counts.empty()) {
      zeroValues.assign(given.counts.size(), 0.0f);
      run.values = zeroValues;
    }
    if (const quality::RunProblem problem = quality::addRun(state.day, run);
        problem != quality::RunProblem::none) {
      result.problems.push_back({groupFile(feed, group), problemText(problem)});
    }
  };
  try {
    readGroup(feed, group, take);
  } catch (const ToolError& error) {
    result.problems.push_back({error.file(), error.what()});
    return result;
  }
  for (std::size_t channel = 0; channel < channels.size(); ++channel) {
    ChannelState& state = channels[channel];
    result.days.push_back({index, channel, quality::finishChannelDay(state.day),
                           state.counts || !state.values, state.values || !state.counts});
  }
  return result;
}

}  // namespace

FeedFigures figuresOf(const ChannelDayFeed& feed, unsigned threads) {
  std::vector<GroupResult> results(feed.groups.size());
  std::vector<std::exception_ptr> failures(feed.groups.size());
  forEachIndexInParallel(feed.groups.size(), threads, [&](std::size_t index) {
    try {
      results[index] = groupFigures(feed, index);
    } catch (...) {
      failures[index] = std::current_exception();  // thrown again on the caller's thread
    }
  });
  FeedFigures figures;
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
