// A day the card brings again, checked as the card is read: the card's samples against the
// day file's at the places they lie, the day file read a record at a time beside the card.
#pragma once

#include <filesystem>
#include <span>

#include "seed/day_merge.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

class StoredSamplesCheck {
 public:
  // Throws ToolError when the day file cannot be opened as one.
  explicit StoredSamplesCheck(const std::filesystem::path& path);

  // Card samples that lie in the day file from its sample `place` on (its traces' samples
  // counted one after another in file order); places only grow from one call to the next.
  void compare(ArchivePlace place, std::span<const SampleWord> samples);

  // Whether a sample differed, or the file could not give it: the day is then merged as any
  // other, which also says what is wrong with the file.
  bool differs() const { return differs_; }

 private:
  StoredSampleCursor cursor_;
  std::span<const SampleWord> record_;
  ArchivePlace recordFirst_ = 0;  // the place of record_[0]
  bool differs_ = false;
};

}  // namespace zarn::sdtool
