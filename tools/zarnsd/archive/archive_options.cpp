#include "zarnsd/archive/archive_options.h"

#include "card/time_corrections.h"
#include "seed/mseed_codes.h"

namespace zarn::sdtool {

void checkOptionCodes(const ArchiveOptions& options) {
  // With a station table the three codes come from it, checked as it is read.
  if (options.stationTable) {
    checkCommandLineCodes(std::nullopt, std::nullopt, std::nullopt, options.streams.channels,
                          ChannelGaps::allowed);
  } else {
    checkCommandLineCodes(options.streams.network, options.streams.station,
                          options.streams.location, options.streams.channels, ChannelGaps::allowed);
  }
}

CardInventory archiveInventory(const std::vector<std::string>& recordings,
                               const ArchiveOptions& options) {
  std::optional<TimeCorrections> corrections;
  if (options.timeCorrections) {
    corrections = readTimeCorrections(*options.timeCorrections);
  }
  // Suspects are set apart unless taken as they are: they then make no gap of years.
  return takeInventory(recordings, {options.toleranceSeconds, options.threads,
                                    !options.takeSuspects, corrections ? &*corrections : nullptr});
}

}  // namespace zarn::sdtool
