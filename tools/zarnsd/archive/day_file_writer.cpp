/*
 * Turns traces handed over in time order into the records of one day file. Samples go from
 * append() through a packer, whose callback writes each finished record to the output file. The
 * calls must run begin, append, finish, commit, with begin and append repeated for each trace.
 * Failures of these steps leave as DayFileUnwritable, which callers tell apart from a ToolError
 * met while reading.
 */
#include "zarnsd/archive/day_file_writer.h"

#include <utility>

namespace zarn::sdtool {

// Only ToolError is translated. Whatever else a step throws, such as what `goingOn` throws to stop
// the run, passes through unchanged.
template <typename Step>
void DayFileWriter::unwritableOnError(const Step& step) {
  try {
    step();
  } catch (const ToolError& error) {
    throw DayFileUnwritable{error};
  }
}

DayFileWriter::DayFileWriter(const std::filesystem::path& path, const StreamCodes& codes,
                             SampleEncoding encoding, std::function<void()> goingOn)
    : path_(path), codes_(codes), encoding_(encoding), goingOn_(std::move(goingOn)) {
  unwritableOnError([&] {
    makeFolders(path_.parent_path());
    // A day file is always merged with what it held, so it is replaced.
    out_ = std::make_unique<OutputFile>(path_, ExistingOutput::replace);
  });
}

void DayFileWriter::begin(const TraceSpan& span) {
  // The last trace's count has grown with each append, so its end is known only once all its
  // samples are in.
  if (!traces_.empty() && continuesInto(traces_.back(), span)) {
    return;
  }
  // A packer exists only after an earlier begin, so back() is not reached on an empty list.
  if (!packer_ || traces_.back().sampleRate != span.sampleRate) {
    if (packer_) {
      // The old packer's remaining records must reach the file before the new packer's first.
      unwritableOnError([&] { packer_->finish(); });
    }
    // The callback holds `this`, so the writer must not be moved while it packs.
    packer_ =
        std::make_unique<StreamPacker>(path_.string(), codes_, static_cast<float>(span.sampleRate),
                                       encoding_, [this](std::span<const std::uint8_t> record) {
                                         goingOn_();
                                         out_->write(record);
                                       });
  }
  unwritableOnError([&] { packer_->startTrace(span.origin, span.firstSample); });
  // The count starts at 0, not at span.samples: 1000 samples, then a joined trace of 500, give one
  // entry of 1500.
  traces_.push_back({span.start, span.sampleRate, 0, span.origin, span.firstSample});
}

// Needs a begin() before it: without one there is no packer and no trace to count in.
void DayFileWriter::append(std::span<const SampleWord> samples) {
  unwritableOnError([&] { packer_->append(samples); });
  traces_.back().samples += static_cast<std::int64_t>(samples.size());
}

void DayFileWriter::finish() {
  unwritableOnError([&] {
    // With no trace begun there is nothing to pack, and the output is still finished.
    if (packer_) {
      packer_->finish();
    }
    out_->finishWriting();
  });
}

void DayFileWriter::commit() {
  unwritableOnError([&] { out_->commit(); });
}

std::unique_ptr<DayFileWriter> writeDayTraces(const std::filesystem::path& path,
                                              const StreamCodes& codes, SampleEncoding encoding,
                                              const std::vector<DayTrace>& traces,
                                              std::function<void()> goingOn) {
  auto writer = std::make_unique<DayFileWriter>(path, codes, encoding, std::move(goingOn));
  for (const DayTrace& trace : traces) {
    writer->begin(spanOf(trace));
    writer->append(trace.samples);
  }
  writer->finish();
  return writer;
}

}  // namespace zarn::sdtool
