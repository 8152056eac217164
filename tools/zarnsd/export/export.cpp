/*
 * Runs one export from start to finish. The input is judged and the output path compared with it
 * before the output file is opened; then the writer for the chosen format streams the samples into
 * it, and the commit comes last. Failures leave as exceptions, so the commit is reached only once
 * the writer has returned.
 */
#include "zarnsd/export/export.h"

#include <filesystem>

#include "card/check.h"
#include "card/time_corrections.h"
#include "common/tool_error.h"
#include "zarnsd/io/progress.h"

namespace zarn::sdtool {

RecordingFacts importableRecording(const std::string& path) {
  RecordingFacts facts = inspectRecording(path);
  const Verdict verdict = judgeRecording(facts);
  if (!verdict.imports) {
    throw ToolError(path, verdict.text);
  }
  return facts;
}

void refuseToReplaceInput(const std::string& input, const std::string& output) {
  std::error_code error;
  // This overload reports trouble through `error` instead of throwing, so an output that does not
  // exist yet passes. It compares the files, not the spelling, and so also catches a link to the
  // recording.
  if (std::filesystem::equivalent(input, output, error) && !error) {
    throw ToolError(output, "is the recording itself; choose another output");
  }
}

void streamWithProgress(const RecordingFacts& facts, const BlockSink& sink) {
  Progress progress(facts.recordCount);
  streamSamples(facts, [&](const SampleBlock& block) {
    sink(block);
    progress.advanceTo(block.firstRecord + block.records);
  });
}

void exportRecording(const ExportOptions& options) {
  if (options.format == ExportFormat::mseed && !hasMseedWriter()) {
    throw ToolError(options.output, "this build of zarnsd has no miniSEED writer");
  }
  const RecordingFacts facts = importableRecording(options.input);
  refuseToReplaceInput(options.input, options.output);
  HeaderReport report = reportHeader(facts);
  if (options.timeCorrections) {
    // The corrected start stands for the stored one in every time the export writes.
    if (const auto start = correctedStart(readTimeCorrections(*options.timeCorrections),
                                          options.input, report.startTime)) {
      report.startTime = *start;
      // The miniSEED writer starts its trace at hostStartTime unless a start was given in its own
      // options, which then wins over the correction.
      report.hostStartTime = *start;
    }
  }
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  switch (options.format) {
    case ExportFormat::csv:
      writeCsv(facts, report, options.csv, options.threads, out);
      break;
    case ExportFormat::f32:
      writeFloat32(facts, out);
      break;
    case ExportFormat::mseed:
      writeMseed(facts, report, options.mseed, options.threads, out);
      break;
  }
  out.commit();
}

}  // namespace zarn::sdtool
