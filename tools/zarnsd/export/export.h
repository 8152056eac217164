// `zarnsd export`: the floats of a recording exactly as the plug-in delivers them, as CSV,
// raw little-endian float32 or miniSEED.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "card/header_report.h"
#include "card/sd_recording.h"
#include "seed/mseed_records.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {

enum class ExportFormat { csv, f32, mseed };

// The miniSEED writer's name for the one sample encoding of records.
using MseedEncoding = SampleEncoding;

struct MseedCodes {
  StreamCodeOptions streams;
  std::optional<std::string> start;  // "YYYY-MM-DDTHH:MM:SS[.ffffff]", UTC
  // float32: the values the host receives; steim2: the stored counts, compressed.
  SampleEncoding encoding = SampleEncoding::float32;
};

enum class CsvTime { seconds, utc };

struct CsvOptions {
  CsvTime time = CsvTime::seconds;
};

struct ExportOptions {
  std::string input;
  std::string output;  // "-": standard output
  ExportFormat format = ExportFormat::csv;
  bool replaceExisting = false;
  CsvOptions csv;
  std::optional<std::string> timeCorrections;  // a table of corrected starts
  MseedCodes mseed;
  // Threads formatting CSV or packing miniSEED; 0: one a core. The bytes are the same for any.
  int threads = 0;
};

// Streams the recording through `sink`, with a progress bar on a terminal.
void streamWithProgress(const RecordingFacts& facts, const BlockSink& sink);

// The writers. Each streams the whole recording into `out`; the caller commits it.
void writeCsv(const RecordingFacts& facts, const HeaderReport& report, const CsvOptions& options,
              int threads, OutputFile& out);
void writeFloat32(const RecordingFacts& facts, OutputFile& out);
// Throws ToolError where the header or the codes make no valid miniSEED.
void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                int threads, OutputFile& out);
// Throws UsageError unless `text` is a start the miniSEED writer takes (--start).
void checkMseedStart(const std::string& text);
// Whether this build has the miniSEED writer.
bool hasMseedWriter();

// Checks the input the way the plug-in would, then writes the chosen format.
void exportRecording(const ExportOptions& options);

// Throws ToolError when `output` names the recording itself, which would be lost.
void refuseToReplaceInput(const std::string& input, const std::string& output);

// The facts of a file the plug-in would import; throws ToolError for any other.
RecordingFacts importableRecording(const std::string& path);

}  // namespace zarn::sdtool
