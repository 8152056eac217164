/*
 * Builds the station metadata of an archive from its catalogue and writes it as one document. The
 * catalogue's recordings are first indexed by stream and start time, and each stream's encoding is
 * read from its day files; then the epochs are walked network by network, and each channel gets
 * its position, orientation and sensitivity from those lookups. Only when the whole text exists is
 * the output opened. The unit and destination checks are separate functions, and the sensor lookup
 * relies on a table that has passed checkSensorUnits.
 */
#include "zarnsd/stationxml/archive_metadata.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "catalogue/station_epochs.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "seed/station_xml.h"
#include "zarnsd/archive/root_lock.h"
#include "zarnsd/io/output_file.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;
namespace cat = zarn::catalogue;

// Gives the shortest text that reads back as the same number, whatever the locale. A double in
// this form fits well within 32 characters.
template <typename Number>
std::string decimal(Number value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Counts do parse as a unit but are refused, because the option has to name the physical side of
// the sensitivity.
cat::Unit unitNamed(const std::string& option, const std::string& name) {
  const std::optional<cat::Unit> unit = cat::parseUnit(name);
  if (!unit || *unit == cat::kCounts) {
    throw UsageError(option + ": \"" + name +
                     "\" is no unit (a prefix from p to k before V, m/s, m/s**2, m or Pa)");
  }
  return *unit;
}

// `value` times ten to the `power`, by whole multiplications or divisions by ten.
double timesPowerOfTen(double value, int power) {
  // Ten is exact in binary while 0.001 is not, so a power of -3 divides three times instead of
  // multiplying by a rounded factor.
  for (; power > 0; --power) {
    value *= 10;
  }
  for (; power < 0; ++power) {
    value /= 10;
  }
  return value;
}

// Rounds down on both sides of 1970: 2500 ns gives 2, -1500 ns gives -2. An exact negative
// multiple has remainder 0 and is not moved.
MicroTime microOf(cat::NanoTime time) {
  return time / 1000 - (time % 1000 < 0 ? 1 : 0);
}

// Where a stream's recordings came from: the first recording (by path) archived under it,
// with its instrument and channel number, for the sensor and for messages.
struct StreamSource {
  std::string recording;
  std::int32_t instrument = 0;
  // Counted from 0, and used as the index into the station table's sensitivities.
  std::size_t channel = 0;
};

// Recordings of any other fate are left out of Sources. channelOf looks streams up with at(),
// which throws for a stream without an entry, so a fate that can lead to an epoch has to be listed
// here.
bool inArchive(cat::Fate fate) {
  return fate == cat::Fate::archived || fate == cat::Fate::keptAgainstConflict ||
         fate == cat::Fate::replaced;
}

// Each epoch's first recording: the one of its stream whose span begins at the epoch's start.
struct Sources {
  std::map<cat::StreamId, StreamSource> byStream;
  // The pointers lead into the vector given to sourcesOf, which must outlive this map and stay
  // unchanged.
  std::map<std::pair<cat::StreamId, cat::NanoTime>, const cat::RecordingRecord*> byStart;
};

// emplace keeps the entry already there, so the first recording in the vector's order wins, both
// for a stream and for a stream with a given start.
Sources sourcesOf(const std::vector<cat::RecordingRecord>& recordings) {
  Sources sources;
  for (const cat::RecordingRecord& recording : recordings) {
    if (!inArchive(recording.fate) || !recording.span) {
      continue;
    }
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
      const cat::StreamId& stream = recording.channels[c].stream;
      // A channel without a code has no stream to be filed under.
      if (stream.channel.empty()) {
        continue;
      }
      sources.byStream.emplace(stream, StreamSource{recording.path, recording.instrument, c});
      sources.byStart.emplace(std::pair(stream, recording.span->first), &recording);
    }
  }
  return sources;
}

// The encoding of a stream as its latest day file that reads holds it (a damaged one is
// named by the archive run that meets it, not here).
std::map<cat::StreamId, SampleEncoding> encodingsOf(cat::Catalogue& catalogue,
                                                    const std::string& root) {
  std::map<cat::StreamId, std::vector<std::string>> paths;
  for (const cat::DayFileRecord& dayFile : cat::dayFilesOf(catalogue)) {
    paths[dayFile.stream].push_back(dayFile.path);  // by path: the year and day grow
  }
  std::map<cat::StreamId, SampleEncoding> encodings;
  for (const auto& [stream, files] : paths) {
    // Goes from the latest file back and stops at the first that yields a trace. If the last of
    // three day files is damaged or empty, the second decides; if none serves, the stream gets no
    // entry and channelOf chooses.
    for (auto path = files.rbegin(); path != files.rend() && !encodings.contains(stream); ++path) {
      try {
        const std::vector<StoredTrace> traces = readStoredTraces((fs::path(root) / *path).string());
        if (!traces.empty()) {
          encodings[stream] = traces.front().encoding;
        }
      } catch (const ToolError&) {
        continue;
      }
    }
  }
  return encodings;
}

// The range is tested before the number is narrowed to the table's 16-bit key: 65537 would
// otherwise wrap to 1 and take another instrument's sensor.
std::optional<cat::SensorSensitivity> sensorOf(const StationTable* table,
                                               const StreamSource& source) {
  if (table == nullptr || source.instrument < INT16_MIN || source.instrument > INT16_MAX) {
    return std::nullopt;
  }
  const auto entry = table->find(static_cast<std::int16_t>(source.instrument));
  if (entry == table->end() || source.channel >= entry->second.sensitivities.size() ||
      !entry->second.sensitivities[source.channel]) {
    return std::nullopt;
  }
  const SensorSensitivityText& text = *entry->second.sensitivities[source.channel];
  // Both units are dereferenced untested, which holds only for a table that checkSensorUnits has
  // accepted.
  return cat::SensorSensitivity{text.value, *cat::parseUnit(text.input),
                                *cat::parseUnit(text.output)};
}

MetadataStage stageOf(const cat::Stage& stage, bool analog) {
  return {stage.gain, cat::unitName(stage.input), cat::unitName(stage.output), analog};
}

// With a sensor the result carries its stages, without one a single factor in the unit the user
// named. When no sensitivity can be had, the reporter is told and the channel goes into the
// document without it.
std::optional<MetadataSensitivity> sensitivityOf(const cat::ChannelEpoch& epoch,
                                                 const StreamSource& source,
                                                 SampleEncoding encoding,
                                                 const ArchiveMetadataRequest& request,
                                                 RunReports& reporter) {
  const std::optional<cat::SensorSensitivity> sensor = sensorOf(request.table, source);
  // Only steim2 data is taken as counts; any other encoding is taken to hold the host's values, so
  // the same scale leads to a different sensitivity.
  const cat::SensitivityResult result =
      cat::channelSensitivity({epoch.scale, request.units.scale,
                               encoding == SampleEncoding::steim2 ? cat::StoredValues::counts
                                                                  : cat::StoredValues::hostValues,
                               sensor});
  if (!result.sensitivity) {
    reporter.say(source.recording,
                 "channel " + epoch.stream.channel +
                     (sensor ? ": its station metadata gives no sensitivity: " + result.why
                             : " has the scale " + decimal(epoch.scale) +
                                   ": its station metadata gives no sensitivity for the counts"),
                 false);
    return std::nullopt;
  }
  const cat::Sensitivity& found = *result.sensitivity;
  if (sensor) {
    MetadataSensitivity sensitivity{
        found.value, cat::unitName(found.input), cat::unitName(found.output), {}};
    // Only the first stage is marked analog.
    for (std::size_t s = 0; s < found.stages.size(); ++s) {
      sensitivity.stages.push_back(stageOf(found.stages[s], s == 0));
    }
    return sensitivity;
  }
  // One factor, stated per the unit the user named: converted, the same quantity.
  const cat::Unit& stated = request.units.stated;
  // The value is per input unit, so a smaller unit makes it smaller: from V to mV the difference
  // is -3, and 2000000 per V becomes 2000 per mV.
  return MetadataSensitivity{timesPowerOfTen(found.value, stated.power - found.input.power),
                             cat::unitName(stated),
                             cat::unitName(found.output),
                             {}};
}

MetadataPosition positionOf(const cat::Position& position) {
  return {position.latitude, position.longitude, position.elevation};
}

MetadataChannel channelOf(const cat::ChannelEpoch& epoch, const Sources& sources,
                          const std::map<cat::StreamId, SampleEncoding>& encodings,
                          const ArchiveMetadataRequest& request, RunReports& reporter) {
  const StreamSource& source = sources.byStream.at(epoch.stream);
  // An epoch whose start matches no recording's start falls back to the stream's first recording
  // for its path, and to a default position if it has none of its own.
  const auto first = sources.byStart.find(std::pair(epoch.stream, epoch.start));
  const cat::RecordingRecord* recording = first == sources.byStart.end() ? nullptr : first->second;
  MetadataChannel channel;
  channel.recording = recording != nullptr ? recording->path : source.recording;
  channel.codes = {epoch.stream.network, epoch.stream.station, epoch.stream.location,
                   epoch.stream.channel};
  // Without a position of its own the epoch states its first recording's, as stored
  // (0,0 for a recorder without a fix), which StationXML may refuse to state.
  channel.position = epoch.position         ? positionOf(*epoch.position)
                     : recording != nullptr ? positionOf(recording->position)
                                            : MetadataPosition{};
  // The orientation comes from the channel's name, not from its code.
  channel.orientation = orientationOf(epoch.name);
  channel.channelName = epoch.name;
  channel.sampleRate = static_cast<float>(epoch.rate);
  channel.start = microOf(epoch.start);
  channel.end = microOf(epoch.end);
  const auto encoding = encodings.find(epoch.stream);
  // A stream whose day files gave no encoding is treated as float32, and so as the host's values.
  channel.sensitivity = sensitivityOf(
      epoch, source, encoding == encodings.end() ? SampleEncoding::float32 : encoding->second,
      request, reporter);
  return channel;
}

std::vector<MetadataNetwork> networksOf(cat::Catalogue& catalogue,
                                        const ArchiveMetadataRequest& request,
                                        RunReports& reporter) {
  // Kept in a local for the whole walk because sources points into it.
  const std::vector<cat::RecordingRecord> recordings = cat::recordingsOf(catalogue);
  const Sources sources = sourcesOf(recordings);
  const std::map<cat::StreamId, SampleEncoding> encodings = encodingsOf(catalogue, request.root);
  std::vector<MetadataNetwork> networks;
  for (const cat::NetworkEpochs& network :
       cat::stationEpochs(cat::channelRecordingsOf(catalogue))) {
    MetadataNetwork out{network.network, microOf(network.start), microOf(network.end), {}};
    for (const cat::StationEpochs& station : network.stations) {
      MetadataStation into{"", station.station, microOf(station.start), microOf(station.end), {},
                           {}};
      for (const cat::ChannelEpoch& epoch : station.channels) {
        into.channels.push_back(channelOf(epoch, sources, encodings, request, reporter));
      }
      // Where it stands now; without any position, its latest channel's.
      const MetadataChannel& latest = into.channels.back();
      into.recording = latest.recording;
      into.position = station.position ? positionOf(*station.position) : latest.position;
      out.stations.push_back(std::move(into));
    }
    networks.push_back(std::move(out));
  }
  return networks;
}

// What the archive owns inside ROOT: every folder below it (the years' day files) and its
// own folder. A file directly in ROOT is the user's.
bool ownedByArchive(const fs::path& root, const fs::path& path) {
  std::error_code rootError;
  std::error_code pathError;
  // Resolves links and dot segments in the part that exists, so the destination need not exist yet
  // and a detour such as ROOT/2024/../x.xml is judged by where it ends.
  const fs::path inRoot = fs::weakly_canonical(root, rootError);
  const fs::path target = fs::weakly_canonical(path, pathError);
  if (rootError || pathError) {
    return false;
  }
  const fs::path relative = target.lexically_relative(inRoot);
  // A path that leaves the root begins with two dots.
  if (relative.empty() || *relative.begin() == "..") {
    return false;
  }
  // x.xml directly in the root has one component and is the user's, 2024/x.xml has two and is the
  // archive's. The lock folder itself has only one and so is named separately.
  return std::distance(relative.begin(), relative.end()) > 1 || relative == kRootLockFolder;
}

// Looks for the root element in the first 4096 bytes. The buffer is cut to what was read, so a
// shorter file works, and one that cannot be opened leaves it empty and counts as no StationXML.
bool isStationXml(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("<FDSNStationXML") != std::string::npos;
}

}  // namespace

MetadataUnits metadataUnits(const std::optional<std::string>& hostUnit,
                            const std::optional<std::string>& scaleUnit) {
  // --scale-unit decides alone: the scale is in that unit and the sensitivity is stated per the
  // same one.
  if (scaleUnit) {
    const cat::Unit scale = unitNamed("--scale-unit", *scaleUnit);
    return {scale, scale};
  }
  const cat::Unit host = unitNamed("--unit", hostUnit.value_or("mV"));
  // The host's value is a thousand times count x scale, so the scale's unit is three powers
  // higher: mV gives V.
  const cat::Unit scale{host.quantity, host.power + 3};
  // Writing the unit and parsing it again shows whether a prefix exists: kV would need power 6 and
  // is refused. The default mV passes, so hostUnit is set whenever the message below uses it.
  if (!cat::parseUnit(cat::unitName(scale))) {
    throw UsageError("--unit: the host's values in " + *hostUnit + " make the scale " +
                     cat::unitName(scale) + " per count, which has no prefix; give --scale-unit");
  }
  return {scale, host};
}

// Stops at the first bad entry, with the column numbered from 1 as in the table's headings.
void checkSensorUnits(const StationTable& table, const std::string& tablePath,
                      const MetadataUnits& units) {
  for (const auto& [instrument, entry] : table) {
    for (std::size_t c = 0; c < entry.sensitivities.size(); ++c) {
      if (!entry.sensitivities[c]) {
        continue;
      }
      const SensorSensitivityText& text = *entry.sensitivities[c];
      const std::string where = "instrument " + std::to_string(instrument) + ", sensitivity" +
                                std::to_string(c + 1) + ": ";
      // Has to come before the comparison of quantities, which dereferences the parsed output
      // unit.
      for (const std::string& name : {text.output, text.input}) {
        const auto unit = cat::parseUnit(name);
        if (!unit || *unit == cat::kCounts) {
          throw ToolError(tablePath, where + "\"" + name + "\" is no unit");
        }
      }
      // Only the quantity must agree; a sensor giving mV goes with a scale in V.
      if (cat::parseUnit(text.output)->quantity != units.scale.quantity) {
        throw ToolError(tablePath, where + "the sensor gives " + text.output +
                                       ", the channel scale is in " + cat::unitName(units.scale));
      }
    }
  }
}

// writeArchiveStationXml does not make this check itself, so its caller has to.
void checkOutsideArchive(const std::string& file, const std::string& root) {
  if (ownedByArchive(root, file)) {
    throw ToolError(file, "lies in the archive's folders under " + root +
                              ": the station metadata may not replace it");
  }
}

// A destination that does not exist passes. So does one that is not a regular file, which is left
// to the writing to deal with.
void checkStationXmlReplaceable(const std::string& file, bool force) {
  std::error_code error;
  if (!force && fs::is_regular_file(file, error) && !isStationXml(file)) {
    throw ToolError(file, "exists and is no StationXML document; give --force to replace it");
  }
}

// The destination is checked before the work of reading the archive. The text is complete before
// the output is opened, so a failure while building it leaves an existing document as it was.
void writeArchiveStationXml(cat::Catalogue& catalogue, const ArchiveMetadataRequest& request,
                            RunReports& reporter) {
  checkStationXmlReplaceable(request.file, request.force);
  const std::string text = stationXmlDocument(networksOf(catalogue, request, reporter),
                                              {request.file, utcDateTime(std::time(nullptr))});
  OutputFile out(request.file, ExistingOutput::replace);
  out.write(text);
  out.commit();
}

}  // namespace zarn::sdtool
