/*
 * Turns networks, stations and channels into one StationXML document, returned as a string.
 * stationXmlDocument first checks the positions, then walks the tree, with one write function per
 * level nesting its elements inside the one its caller opened. They share a single XmlDocument,
 * which holds libxml2's writer and its memory buffer, so the order of calls is the order of the
 * output. The schema fixes the sequence of child elements, so moving a call can make the document
 * invalid.
 */
#include "seed/station_xml.h"

#include <libxml/xmlwriter.h>

#include <charconv>
#include <cmath>

#include "common/time.h"
#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr const char* kNamespace = "http://www.fdsn.org/xml/station/1";

// The shortest decimal that reads back as the same value: a header's float32 as written.
template <typename Number>
std::string decimal(Number value) {
  // The shortest form of a double takes at most 24 characters, so to_chars has room and its error
  // code is not looked at.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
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
    // The writer goes first: freeing it can still flush text into the buffer.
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
  // Must follow open() before any text or child is written, while the start tag is still
  // unfinished; later libxml2 refuses it.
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
  // Ending the document also closes the elements still open. The text is copied out, so it
  // outlives the buffer.
  std::string finish() {
    check(xmlTextWriterEndDocument(writer_));
    check(xmlTextWriterFlush(writer_));
    return {reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
            static_cast<std::size_t>(xmlBufferLength(buffer_))};
  }

 private:
  // The writer's calls return a byte count or -1, so 0 is a success.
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
void checkPosition(const MetadataPosition& position, const std::string& recording) {
  const auto refuse = [&](const std::string& what) {
    throw ToolError(recording, what + ": no station metadata is written");
  };
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. -90
  // passes and 90 does not, while the longitude below takes both its ends.
  if (!(position.latitude >= -90.0f && position.latitude < 90.0f)) {
    refuse("the latitude " + decimal(position.latitude) + " lies outside -90 to below 90 degrees");
  }
  if (!(position.longitude >= -180.0f && position.longitude <= 180.0f)) {
    refuse("the longitude " + decimal(position.longitude) + " lies outside -180 to 180 degrees");
  }
  if (!std::isfinite(position.elevation)) {
    refuse("the elevation " + decimal(position.elevation) + " is not a number of metres");
  }
}

void writePosition(XmlDocument& xml, const MetadataPosition& position) {
  xml.element("Latitude", decimal(position.latitude), "DEGREES");
  xml.element("Longitude", decimal(position.longitude), "DEGREES");
  // The SD header's own value, taken as metres; the / 100 belongs to the host's header only.
  xml.element("Elevation", decimal(position.elevation), "METERS");
}

// Azimuth and dip of a named orientation, SEED's convention: dip -90 points up.
void writeOrientation(XmlDocument& xml, char orientation) {
  // No orientation, no azimuth or dip. Otherwise 'E' gives 90 and 0, 'Z' gives 0 and -90, and
  // another letter, such as 'N', gives 0 and 0.
  if (orientation == 0) {
    return;
  }
  xml.element("Azimuth", orientation == 'E' ? "90" : "0", "DEGREES");
  xml.element("Dip", orientation == 'Z' ? "-90" : "0", "DEGREES");
}

void writeUnits(XmlDocument& xml, const std::string& input, const std::string& output) {
  xml.open("InputUnits");
  xml.element("Name", input);
  xml.close();
  xml.open("OutputUnits");
  xml.element("Name", output);
  xml.close();
}

// A stage of a gain alone, its units in a filter that changes nothing else: a sensor's as
// poles and zeros without any, the digitiser's as coefficients without any.
void writeStage(XmlDocument& xml, const MetadataStage& stage, int number) {
  xml.open("Stage");
  xml.attribute("number", std::to_string(number));
  if (stage.analog) {
    xml.open("PolesZeros");
    writeUnits(xml, stage.input, stage.output);
    xml.element("PzTransferFunctionType", "LAPLACE (RADIANS/SECOND)");
    xml.element("NormalizationFactor", "1");
    xml.element("NormalizationFrequency", "1", "HERTZ");
    xml.close();
  } else {
    xml.open("Coefficients");
    writeUnits(xml, stage.input, stage.output);
    xml.element("CfTransferFunctionType", "DIGITAL");
    xml.close();
  }
  xml.open("StageGain");
  xml.element("Value", decimal(stage.gain));
  xml.element("Frequency", "1");
  xml.close();
  xml.close();
}

void writeSensitivity(XmlDocument& xml, const MetadataSensitivity& sensitivity) {
  xml.open("Response");
  xml.open("InstrumentSensitivity");
  xml.element("Value", decimal(sensitivity.value));
  xml.element("Frequency", "1");
  writeUnits(xml, sensitivity.input, sensitivity.output);
  xml.close();
  // Stages are numbered from 1 in the order of the vector, which therefore has to follow the
  // signal's path.
  int number = 0;
  for (const MetadataStage& stage : sensitivity.stages) {
    writeStage(xml, stage, ++number);
  }
  xml.close();
}

void writeChannel(XmlDocument& xml, const MetadataChannel& channel) {
  xml.open("Channel");
  xml.attribute("code", channel.codes.channel);
  xml.attribute("locationCode", channel.codes.location);
  xml.attribute("startDate", utcText(channel.start));
  xml.attribute("endDate", utcText(channel.end));
  // An empty name leaves the element out instead of writing it empty.
  if (!channel.channelName.empty()) {
    xml.element("Description", channel.channelName);
  }
  writePosition(xml, channel.position);
  xml.element("Depth", "0", "METERS");
  writeOrientation(xml, channel.orientation);
  xml.element("SampleRate", decimal(channel.sampleRate), "SAMPLES/S");
  if (channel.sensitivity) {
    writeSensitivity(xml, *channel.sensitivity);
  }
  xml.close();
}

void writeStation(XmlDocument& xml, const MetadataStation& station) {
  xml.open("Station");
  xml.attribute("code", station.code);
  xml.attribute("startDate", utcText(station.start));
  xml.attribute("endDate", utcText(station.end));
  writePosition(xml, station.position);
  xml.open("Site");
  // The schema requires a site name; the station code serves as one.
  xml.element("Name", station.code);
  xml.close();
  for (const MetadataChannel& channel : station.channels) {
    writeChannel(xml, channel);
  }
  xml.close();
}

}  // namespace

std::string stationXmlDocument(const std::vector<MetadataNetwork>& networks,
                               const StationXmlOptions& options) {
  // Checks the whole tree before the writer exists, so a bad position in the last channel is
  // reported under its recording before anything is written.
  for (const MetadataNetwork& network : networks) {
    for (const MetadataStation& station : network.stations) {
      checkPosition(station.position, station.recording);
      for (const MetadataChannel& channel : station.channels) {
        checkPosition(channel.position, channel.recording);
      }
    }
  }
  XmlDocument xml(options.file);
  xml.open("FDSNStationXML");
  // The elements carry no prefix, so this default namespace on the root covers them.
  xml.attribute("xmlns", kNamespace);
  xml.attribute("schemaVersion", "1.2");
  xml.element("Source", "zarnsd");
  xml.element("Created", options.created);
  for (const MetadataNetwork& network : networks) {
    xml.open("Network");
    xml.attribute("code", network.code);
    xml.attribute("startDate", utcText(network.start));
    xml.attribute("endDate", utcText(network.end));
    for (const MetadataStation& station : network.stations) {
      writeStation(xml, station);
    }
    xml.close();
  }
  // The root element is still open here; finish() closes it.
  return xml.finish();
}

}  // namespace zarn::sdtool
