// One day file written as its samples arrive: traces in time order, each joined to the one
// before where it continues it (as the day's merge joins them), packed into records as they
// fill and written as they are packed, so that what is held is a few records whatever the
// rate or the day's length. Put in place by commit(); dropped, with nothing at the day file's
// path changed, when the writer is destroyed before.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/tool_error.h"
#include "seed/day_merge.h"
#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"
#include "zarnsd/io/output_file.h"

namespace zarn::sdtool {

// Thrown by a DayFileWriter for whatever stops the day file being made or written (a full
// disk, a folder that cannot be made): `error` names the day file.
struct DayFileUnwritable {
  ToolError error;
};

class DayFileWriter {
 public:
  // `goingOn` is called before every record is written and throws to stop the run.
  DayFileWriter(const std::filesystem::path& path, const StreamCodes& codes,
                SampleEncoding encoding, std::function<void()> goingOn);

  // Begins the trace `span` places (its count of samples is what append brings): a trace
  // that continues the one before is joined to it and keeps its records' grid; another rate
  // begins a stream of records of its own.
  void begin(const TraceSpan& span);
  void append(std::span<const SampleWord> samples);
  // Packs the last records and writes every byte: what is left to commit() waits on the disk.
  void finish();
  // Puts the finished file in place, on the disk.
  void commit();

  // The file's traces as written, joined.
  const std::vector<TraceSpan>& traces() const { return traces_; }

 private:
  template <typename Step>
  void unwritableOnError(const Step& step);

  std::filesystem::path path_;
  StreamCodes codes_;
  SampleEncoding encoding_;
  std::function<void()> goingOn_;
  std::unique_ptr<OutputFile> out_;
  std::unique_ptr<StreamPacker> packer_;
  std::vector<TraceSpan> traces_;
};

// Writes a whole merged day through a DayFileWriter and finishes it, for commit().
std::unique_ptr<DayFileWriter> writeDayTraces(const std::filesystem::path& path,
                                              const StreamCodes& codes, SampleEncoding encoding,
                                              const std::vector<DayTrace>& traces,
                                              std::function<void()> goingOn);

}  // namespace zarn::sdtool
