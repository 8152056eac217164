/*
 * Walks the stored records and the card's samples side by side, keeping the current record between
 * calls; once a difference is found, later calls return without reading.
 */
#include "zarnsd/archive/stored_samples_check.h"

#include <algorithm>

#include "common/tool_error.h"

namespace zarn::sdtool {

StoredSamplesCheck::StoredSamplesCheck(const std::filesystem::path& path)
    : cursor_(path.string()) {}

void StoredSamplesCheck::compare(ArchivePlace place, std::span<const SampleWord> samples) {
  try {
    while (!samples.empty() && !differs_) {
      // Passes over records that end at or before `place`: with 100 samples held from place 0,
      // place 99 stays and place 100 reads on. The empty record at the start makes the first
      // samples read one.
      while (place >= recordFirst_ + static_cast<ArchivePlace>(record_.size())) {
        recordFirst_ += static_cast<ArchivePlace>(record_.size());
        record_ = cursor_.next();
        if (record_.empty()) {
          differs_ = true;  // the file ended before the card's samples
          return;
        }
      }
      const auto offset = static_cast<std::size_t>(place - recordFirst_);
      const std::size_t count = std::min(samples.size(), record_.size() - offset);
      differs_ = !std::equal(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count),
                             record_.begin() + static_cast<std::ptrdiff_t>(offset));
      place += static_cast<ArchivePlace>(count);
      samples = samples.subspan(count);
    }
  } catch (const ToolError&) {
    differs_ = true;
  }
}

}  // namespace zarn::sdtool
