#include "seed/station_xml.h"

#include <libxml/xmlwriter.h>

#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "common/time.h"
#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr const char* kNamespace = "http://www.fdsn.org/xml/station/1";

// The shortest decimal that reads back as the same value: a header's float32 as written.
template <typename Number>
std::string decimal(Number value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

struct ChannelKey {
  std::string network, station, location, channel;
  auto operator<=>(const ChannelKey&) const = default;
};

std::map<ChannelKey, StationStream> channelsOf(const std::vector<StationStream>& streams) {
  std::map<ChannelKey, StationStream> channels;
  for (const StationStream& stream : streams) {
    const ChannelKey key{stream.codes.network, stream.codes.station, stream.codes.location,
                         stream.codes.channel};
    const auto [at, added] = channels.emplace(key, stream);
    if (!added) {
      at->second.start = std::min(at->second.start, stream.start);
      at->second.end = std::max(at->second.end, stream.end);
    }
  }
  return channels;
}

// libxml2's writer, freed on every way out; each call's failure becomes a ToolError.
class XmlDocument {
 public:
  explicit XmlDocument(const std::string& path) : path_(path) {
    buffer_ = xmlBufferCreate();
    writer_ = buffer_ != nullptr ? xmlNewTextWriterMemory(buffer_, 0) : nullptr;
    if (writer_ == nullptr) {
      throw ToolError(path_, "libxml2 could not start the document");
    }
    check(xmlTextWriterSetIndent(writer_, 1));
    check(xmlTextWriterSetIndentString(writer_, BAD_CAST "  "));
    check(xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr));
  }
  ~XmlDocument() {
    if (writer_ != nullptr) {
      xmlFreeTextWriter(writer_);
    }
    if (buffer_ != nullptr) {
      xmlBufferFree(buffer_);
    }
  }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  void open(const char* element) { check(xmlTextWriterStartElement(writer_, BAD_CAST element)); }
  void close() { check(xmlTextWriterEndElement(writer_)); }
  void attribute(const char* name, const std::string& value) {
    check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str()));
  }
  void element(const char* name, const std::string& text) {
    check(xmlTextWriterWriteElement(writer_, BAD_CAST name, BAD_CAST text.c_str()));
  }
  void element(const char* name, const std::string& text, const char* unit) {
    open(name);
    attribute("unit", unit);
    check(xmlTextWriterWriteString(writer_, BAD_CAST text.c_str()));
    close();
  }
  std::string finish() {
    check(xmlTextWriterEndDocument(writer_));
    check(xmlTextWriterFlush(writer_));
    return {reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
            static_cast<std::size_t>(xmlBufferLength(buffer_))};
  }

 private:
  void check(int result) const {
    if (result < 0) {
      throw ToolError(path_, "libxml2 could not write the station metadata");
    }
  }

  std::string path_;
  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
};

// The schema's ranges: a latitude from -90 to below 90, a longitude from -180 to 180.
void checkPosition(const StationStream& stream) {
  const auto refuse = [&](const std::string& what) {
    throw ToolError(stream.recording, what + ": no station metadata is written");
  };
  if (!(stream.latitude >= -90.0f && stream.latitude < 90.0f)) {
    refuse("the latitude " + decimal(stream.latitude) + " lies outside -90 to below 90 degrees");
  }
  if (!(stream.longitude >= -180.0f && stream.longitude <= 180.0f)) {
    refuse("the longitude " + decimal(stream.longitude) + " lies outside -180 to 180 degrees");
  }
  if (!std::isfinite(stream.elevation)) {
    refuse("the elevation " + decimal(stream.elevation) + " is not a number of metres");
  }
}

void writePosition(XmlDocument& xml, const StationStream& stream) {
  xml.element("Latitude", decimal(stream.latitude), "DEGREES");
  xml.element("Longitude", decimal(stream.longitude), "DEGREES");
  // The SD header's own value, taken as metres; the / 100 belongs to the host's header only.
  xml.element("Elevation", decimal(stream.elevation), "METERS");
}

// Azimuth and dip of a named orientation, SEED's convention: dip -90 points up.
void writeOrientation(XmlDocument& xml, char orientation) {
  if (orientation == 0) {
    return;
  }
  xml.element("Azimuth", orientation == 'E' ? "90" : "0", "DEGREES");
  xml.element("Dip", orientation == 'Z' ? "-90" : "0", "DEGREES");
}

// Stored counts are count x scale x 1000 in the unit; without a finite non-zero scale no
// number of counts makes a unit.
bool hasSensitivity(const StationStream& stream, const StationXmlOptions& options) {
  return !options.storedCounts || (std::isfinite(stream.scale) && stream.scale != 0.0f);
}

void writeSensitivity(XmlDocument& xml, const StationStream& stream,
                      const StationXmlOptions& options) {
  const bool counts = options.storedCounts;
  const double perCount = static_cast<double>(stream.scale) * 1000.0;
  xml.open("Response");
  xml.open("InstrumentSensitivity");
  // Counts per unit for stored counts; the float32 samples are already in the unit.
  xml.element("Value", counts ? decimal(1.0 / perCount) : std::string("1"));
  xml.element("Frequency", "1");
  xml.open("InputUnits");
  xml.element("Name", options.unit);
  xml.close();
  xml.open("OutputUnits");
  xml.element("Name", counts ? "count" : options.unit);
  xml.close();
  xml.close();
  xml.close();
}

void writeChannel(XmlDocument& xml, const StationStream& stream, const StationXmlOptions& options) {
  xml.open("Channel");
  xml.attribute("code", stream.codes.channel);
  xml.attribute("locationCode", stream.codes.location);
  xml.attribute("startDate", utcText(stream.start));
  xml.attribute("endDate", utcText(stream.end));
  if (!stream.channelName.empty()) {
    xml.element("Description", stream.channelName);
  }
  writePosition(xml, stream);
  xml.element("Depth", "0", "METERS");
  writeOrientation(xml, stream.orientation);
  xml.element("SampleRate", decimal(stream.sampleRate), "SAMPLES/S");
  if (hasSensitivity(stream, options)) {
    writeSensitivity(xml, stream, options);
  }
  xml.close();
}

}  // namespace

std::string stationXmlDocument(const std::vector<StationStream>& streams,
                               const StationXmlOptions& options, const StationNote& note) {
  const auto channels = channelsOf(streams);
  for (const auto& [key, stream] : channels) {
    checkPosition(stream);
  }
  for (const auto& [key, stream] : channels) {
    if (!hasSensitivity(stream, options)) {
      note(stream.recording, "channel " + key.channel + " has the scale " + decimal(stream.scale) +
                                 ": its station metadata gives no sensitivity for the counts");
    }
  }
  XmlDocument xml(options.file);
  xml.open("FDSNStationXML");
  xml.attribute("xmlns", kNamespace);
  xml.attribute("schemaVersion", "1.2");
  xml.element("Source", "zarnsd archive");
  xml.element("Created", options.created);
  std::string network, station;
  bool stationOpen = false, networkOpen = false;
  for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
    const ChannelKey& key = channel->first;
    if (stationOpen && (key.network != network || key.station != station)) {
      xml.close();
      stationOpen = false;
    }
    if (networkOpen && key.network != network) {
      xml.close();
      networkOpen = false;
    }
    if (!networkOpen) {
      xml.open("Network");
      xml.attribute("code", key.network);
      networkOpen = true;
      network = key.network;
    }
    if (!stationOpen) {
      // The station spans all of its channels.
      MicroTime start = channel->second.start;
      MicroTime end = channel->second.end;
      for (auto other = channel; other != channels.end() && other->first.network == key.network &&
                                 other->first.station == key.station;
           ++other) {
        start = std::min(start, other->second.start);
        end = std::max(end, other->second.end);
      }
      xml.open("Station");
      xml.attribute("code", key.station);
      xml.attribute("startDate", utcText(start));
      xml.attribute("endDate", utcText(end));
      writePosition(xml, channel->second);
      xml.open("Site");
      xml.element("Name", key.station);
      xml.close();
      stationOpen = true;
      station = key.station;
    }
    writeChannel(xml, channel->second, options);
  }
  return xml.finish();
}

}  // namespace zarn::sdtool
