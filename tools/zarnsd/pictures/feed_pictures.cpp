/*
 * Draws the feed's groups in parallel and merges their envelope shares into one envelope per
 * channel. A worker keeps its plots and shares to itself, so drawing needs no lock; finished plots
 * go straight to `done` on that worker. Shares are joined on the calling thread, in feed order,
 * after each batch. That order matters because the gap between two shares is found from where the
 * earlier ones ended.
 */
#include "zarnsd/pictures/feed_pictures.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "common/parallel.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

// A run with both sides, for the pictures: counts stand in for missing values, and zero
// counts (never clipped) for missing counts.
struct WholeRun {
  // Members, not locals, so the storage behind a returned run outlives the call. The next call may
  // overwrite it, so use the run before then.
  std::vector<std::int32_t> counts;
  std::vector<float> values;

  // Counts {3, -2} without values give values {3.0, -2.0}; two values without counts give counts
  // {0, 0}. A run with both sides, or with neither, comes back unchanged.
  q::SampleRun of(const q::SampleRun& given) {
    q::SampleRun run = given;
    if (given.values.empty() && !given.counts.empty()) {
      values.assign(given.counts.begin(), given.counts.end());
      run.values = values;
    } else if (given.counts.empty() && !given.values.empty()) {
      counts.assign(given.values.size(), 0);
      run.counts = counts;
    }
    return run;
  }
};

// A group's share of a channel's envelope, and where its first run starts.
struct EnvelopeShare {
  q::Envelope envelope;
  std::optional<q::Nanoseconds> firstStart;
};

// Runs task(i) for every i on `threads` threads; the first failure is thrown again here.
void forEachOrThrow(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& task) {
  // One slot per index lets the workers record failures without a lock. The remaining tasks still
  // run, and the lowest failed index wins, not the earliest in time: if 5 fails before 2, the
  // failure of 2 is thrown.
  std::vector<std::exception_ptr> failures(count);
  forEachIndexInParallel(count, threads, [&](std::size_t index) {
    try {
      task(index);
    } catch (...) {
      failures[index] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

void markGap(q::Envelope& envelope, q::Nanoseconds from, q::Nanoseconds to) {
  if (to <= envelope.from || from >= envelope.from + envelope.span) {
    return;
  }
  const std::int32_t first = q::columnOf(envelope.from, envelope.span, envelope.columns, from);
  // The gap excludes `to`, so its last nanosecond is to - 1. With columns 10 ns wide from 0, a gap
  // from 20 to 40 marks columns 2 and 3 but not 4.
  const std::int32_t last = q::columnOf(envelope.from, envelope.span, envelope.columns, to - 1);
  for (std::int32_t column = first; column <= last; ++column) {
    envelope.gap[column] = true;
  }
}

// Adds a later share to the envelope: its columns, and the gap before it, if any.
void join(q::Envelope& whole, const EnvelopeShare& share) {
  // A share without a usable run has no start to join at, so the continuity is left as it was.
  if (!share.firstStart) {
    return;
  }
  const q::Continuity& after = share.envelope.continuity;
  const q::JoinResult joined =
      q::joinSpan(whole.continuity, *share.firstStart, after.reach, after.sampleRate);
  if (joined.kind == q::Join::gap) {
    markGap(whole, joined.from, joined.to);
  }
  whole.continuity.sampleRate = after.sampleRate;
  // Cells are matched by index, which holds because both envelopes were started with the same
  // layout.
  for (std::size_t c = 0; c < whole.cells.size(); ++c) {
    q::PlotColumn& column = whole.cells[c];
    const q::PlotColumn& added = share.envelope.cells[c];
    column.least = std::min(column.least, added.least);
    column.greatest = std::max(column.greatest, added.greatest);
    column.samples += added.samples;
    column.clipped += added.clipped;
    whole.gap[c] = whole.gap[c] || share.envelope.gap[c];
  }
}

}  // namespace

q::EnvelopeLayout feedDays(const ChannelDayFeed& feed, std::int32_t columns) {
  if (feed.groups.empty()) {
    return {0, 1, columns};
  }
  std::int64_t first = feed.groups.front().day;
  std::int64_t last = first;
  for (const FeedGroup& group : feed.groups) {
    first = std::min(first, group.day);
    last = std::max(last, group.day);
  }
  // Days 10 to 12 give the start of day 10 to the start of day 13, so the last day is covered in
  // full. The groups need not be sorted.
  return {q::dayStart(first), q::dayStart(last + 1), columns};
}

std::vector<ChannelEnvelope> drawPictures(const ChannelDayFeed& feed, const PictureWork& work,
                                          const DayPlotDone& done) {
  const auto drawGroup = [&](const FeedGroup& group, std::vector<EnvelopeShare>& own) {
    const std::size_t channels = group.channels.size();
    std::vector<q::DayPlot> plots(work.dayPlots ? channels : 0,
                                  q::startDayPlot(group.day, work.dayPlot));
    if (work.envelopes) {
      own.assign(channels, {q::startEnvelope(work.envelopeSpan), std::nullopt});
    }
    WholeRun whole;
    readGroup(feed, group, [&](std::size_t channel, const q::SampleRun& given) {
      const q::SampleRun run = whole.of(given);
      if (work.dayPlots) {
        q::addRun(plots[channel], run);
      }
      // After the filling above, empty counts mean that the run has no samples. Such runs and
      // those with a problem must not set firstStart, or the join would measure a gap from a start
      // without data.
      if (work.envelopes && q::runProblem(run) == q::RunProblem::none && !run.counts.empty()) {
        EnvelopeShare& share = own[channel];
        share.firstStart = share.firstStart.value_or(run.start);
        q::addRun(share.envelope, run);
      }
    });
    // Runs after the whole group is read, so the plots are complete. Without day plots the vector
    // is empty and `done` is not called.
    for (std::size_t channel = 0; channel < plots.size(); ++channel) {
      done(group, channel, plots[channel]);
    }
  };
  std::vector<ChannelEnvelope> envelopes;
  std::map<std::string, std::size_t> indexOf;
  const auto joinShares = [&](const FeedGroup& group, const std::vector<EnvelopeShare>& own) {
    for (std::size_t c = 0; c < own.size(); ++c) {
      const std::string label = channelLabel(group.channels[c], feed.source);
      // The size before the push is the index the new envelope will get. Indices stay valid when
      // the vector grows, which pointers to its elements would not. A channel gets its envelope
      // even if it has no usable runs.
      auto [found, added] = indexOf.try_emplace(label, envelopes.size());
      if (added) {
        envelopes.push_back({label, q::startEnvelope(work.envelopeSpan)});
      }
      join(envelopes[found->second].envelope, own[c]);
    }
  };
  // Groups a few a thread at a time, their shares joined in order after each batch, so the
  // shares held stay few whatever the number of days.
  const std::size_t batch = 4 * static_cast<std::size_t>(threadsOr(work.threads));
  // With 8 threads a batch is 32 groups, so 70 groups are taken as 32, 32 and 6. Each task writes
  // to its own entry of `shares`, which is freed before the next batch.
  for (std::size_t first = 0; first < feed.groups.size(); first += batch) {
    const std::size_t count = std::min(batch, feed.groups.size() - first);
    std::vector<std::vector<EnvelopeShare>> shares(count);
    forEachOrThrow(count, work.threads,
                   [&](std::size_t i) { drawGroup(feed.groups[first + i], shares[i]); });
    for (std::size_t i = 0; i < count; ++i) {
      joinShares(feed.groups[first + i], shares[i]);
    }
  }
  return envelopes;
}

}  // namespace zarn::sdtool
