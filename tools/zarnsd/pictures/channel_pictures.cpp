/*
 * Sorts one channel's time-ordered runs into open days and hands each day on once no later run can
 * add to it. The field nextDay divides the days handed on from those still open, and it moves
 * forward without skipping, which is how days without samples get reported. Call startChannel
 * first, takeRun in time order, then finishChannel, or the last open days are never handed on.
 */
#include "zarnsd/pictures/channel_pictures.h"

#include <algorithm>

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

void handOn(ChannelState& state, std::int64_t day, const DayDone& done) {
  // The pointers lead to locals and to map entries erased below, so `done` must copy what it wants
  // to keep.
  ChannelDay finished{&state.key, day, nullptr, nullptr};
  std::optional<q::DayPlot> blankPlot;
  if (state.work.dayPlots) {
    const auto plot = state.plots.find(day);
    if (plot == state.plots.end()) {
      blankPlot = q::startDayPlot(day, state.work.dayPlot);
    }
    finished.plot = plot == state.plots.end() ? &*blankPlot : &plot->second;
  }
  std::optional<q::ChannelDayQuality> figures;
  if (state.work.quality) {
    const auto open = state.days.find(day);
    q::ChannelDayAccumulator empty = q::startChannelDay(day);
    figures = q::finishChannelDay(open == state.days.end() ? empty : open->second);
    finished.quality = &*figures;
  }
  done(finished);
  state.plots.erase(day);
  state.days.erase(day);
}

// Hands on the days from the next one to `day` (excluded).
void finishBefore(ChannelState& state, std::int64_t day, const DayDone& done) {
  // The first run sets the starting day, so no blank days are reported before the channel's data.
  if (!state.nextDay) {
    state.nextDay = day;
  }
  for (; *state.nextDay < day; ++*state.nextDay) {
    handOn(state, *state.nextDay, done);
  }
}

}  // namespace

std::string channelLabel(const ChannelKey& key) {
  return "instrument " + std::to_string(key.instrument) + " channel " +
         std::to_string(key.channel) + (key.name.empty() ? "" : " (" + key.name + ")");
}

ChannelState startChannel(const ChannelKey& key, const ChannelWork& work) {
  ChannelState state;
  state.key = key;
  state.work = work;
  if (work.envelope) {
    state.envelope = q::startEnvelope(work.envelopeSpan);
  }
  return state;
}

void takeRun(ChannelState& state, const q::SampleRun& run, const DayDone& done) {
  // Checked before anything else, so a rejected run changes neither the envelope nor nextDay.
  if (q::runProblem(run) != q::RunProblem::none) {
    ++state.problemRuns;
    return;
  }
  if (state.envelope) {
    q::addRun(*state.envelope, run);
  }
  const q::DaySpan days = q::daysOfRun(run);
  if (days.last < days.first) {
    return;
  }
  // If day 10 is open and a run starts on day 12, this hands on day 10 and a blank day 11 and
  // leaves nextDay at 12. The max keeps a day already handed on from being opened again.
  finishBefore(state, std::max(days.first, state.nextDay.value_or(days.first)), done);
  for (std::int64_t day = std::max(days.first, *state.nextDay); day <= days.last; ++day) {
    if (state.work.dayPlots) {
      auto [plot, added] = state.plots.try_emplace(day);
      if (added) {
        plot->second = q::startDayPlot(day, state.work.dayPlot);
      }
      q::addRun(plot->second, run);
    }
    if (state.work.quality) {
      auto [accumulator, added] = state.days.try_emplace(day);
      if (added) {
        accumulator->second = q::startChannelDay(day);
      }
      q::addRun(accumulator->second, run);
    }
  }
}

void finishChannel(ChannelState& state, const DayDone& done) {
  std::optional<std::int64_t> last;
  for (const auto& [day, plot] : state.plots) {
    last = std::max(last.value_or(day), day);
  }
  for (const auto& [day, accumulator] : state.days) {
    last = std::max(last.value_or(day), day);
  }
  // The bound is exclusive, hence the + 1. Both maps are searched because either kind of work may
  // be switched off.
  if (last) {
    finishBefore(state, *last + 1, done);
  }
}

}  // namespace zarn::sdtool
