/*
 * Reduces a recording to one value range per pixel column and channel and writes it as an SVG
 * picture. The samples are streamed block by block, so memory grows with the picture's width and
 * not with the recording's length. The picture is built in full as text before any of it goes to
 * the output, which is committed last.
 */
#include "zarnsd/plot/plot.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "zarnsd/export/export.h"
#include "zarnsd/io/output_file.h"

namespace zarn::sdtool {
namespace {

// An infinite sample would stretch the range without end. A column with no finite sample keeps its
// starting values and so stays empty().
void widen(ColumnRange& range, float value) {
  if (!std::isfinite(value)) {
    return;
  }
  range.least = std::min(range.least, value);
  range.greatest = std::max(range.greatest, value);
}

}  // namespace

// With 10 records and 4 columns, records 0-2 fall into column 0, 3-4 into 1, 5-7 into 2 and 8-9
// into 3.
Envelope decimate(const RecordingFacts& facts, std::int32_t columns) {
  Envelope envelope;
  envelope.records = facts.recordCount;
  // Fewer records than pixels: one column a record.
  envelope.columns = static_cast<std::int32_t>(std::min<std::int64_t>(columns, facts.recordCount));
  for (auto& channel : envelope.channels) {
    channel.assign(static_cast<std::size_t>(envelope.columns), ColumnRange{});
  }
  if (envelope.columns == 0) {
    return envelope;
  }
  streamWithProgress(facts, [&](const SampleBlock& block) {
    for (std::int32_t i = 0; i < block.records; ++i) {
      // record < N and columns <= 2^31, so the product stays far inside 64 bits.
      const auto column =
          static_cast<std::size_t>((block.firstRecord + i) * envelope.columns / envelope.records);
      // Samples are interleaved: the values of all channels for one record lie next to each other.
      const float* values = &block.values[static_cast<std::size_t>(i) * zarn_head::kChannels];
      for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
        widen(envelope.channels[channel][column], values[channel]);
      }
    }
  });
  return envelope;
}

void plotRecording(const PlotOptions& options) {
  const RecordingFacts facts = importableRecording(options.input);
  // Must come before the OutputFile is made, since --force would otherwise let the recording be
  // replaced by its own picture.
  refuseToReplaceInput(options.input, options.output);
  const HeaderReport report = reportHeader(facts);
  const std::int32_t columns =
      std::max(1, options.layout.width - kPlotLeftMargin - kPlotRightMargin);
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  const Envelope envelope = decimate(facts, columns);
  std::ostringstream svg;
  writeSvg(svg, report, envelope, options.layout);
  out.write(svg.str());
  out.commit();
}

}  // namespace zarn::sdtool
