/*
 * Reduces a channel's runs to one value range per pixel column and flags the columns that gaps
 * between runs touch. startEnvelope fixes the span and sizes both tables; addRun then joins each
 * run to the continuity, marks a gap if there is one and adds the samples. A rejected or empty run
 * changes nothing.
 */
#include "envelope.h"

#include <algorithm>
#include <span>

namespace zarn::quality {
namespace {

void markGap(Envelope& envelope, Nanoseconds from, Nanoseconds to) {
  const Nanoseconds end = envelope.from + envelope.span;
  // columnOf clamps to the edge columns, so a gap wholly outside the span would mark one of them
  // without this return.
  if (to <= envelope.from || from >= end) {
    return;
  }
  const std::int32_t first = columnOf(envelope.from, envelope.span, envelope.columns, from);
  // The gap ends before `to`: with 10 columns over 100 ns, a gap from 20 to 40 marks columns 2 and
  // 3, not 4.
  const std::int32_t last = columnOf(envelope.from, envelope.span, envelope.columns, to - 1);
  for (std::int32_t column = first; column <= last; ++column) {
    envelope.gap[column] = true;
  }
}

}  // namespace

Envelope startEnvelope(const EnvelopeLayout& layout) {
  Envelope envelope;
  envelope.from = std::clamp(layout.from, -kTimeLimit, kTimeLimit);
  const Nanoseconds to = std::clamp(layout.to, -kTimeLimit, kTimeLimit);
  envelope.span = std::max<Nanoseconds>(to - envelope.from, 1);
  envelope.columns = std::clamp(layout.columns, 1, kMaxPlotColumns);
  envelope.cells.resize(envelope.columns);
  envelope.gap.resize(envelope.columns);
  return envelope;
}

RunProblem addRun(Envelope& envelope, const SampleRun& run) {
  if (const RunProblem problem = runProblem(run); problem != RunProblem::none) {
    return problem;
  }
  if (run.counts.empty()) {
    return RunProblem::none;
  }
  const JoinResult join = joinSpan(envelope.continuity, run.start, runEnd(run), run.sampleRate);
  if (join.kind == Join::gap) {
    markGap(envelope, join.from, join.to);
  }
  addToColumns(envelope.cells, envelope.from, envelope.span, run,
               {0, static_cast<std::int64_t>(run.counts.size())});
  return RunProblem::none;
}

}  // namespace zarn::quality
