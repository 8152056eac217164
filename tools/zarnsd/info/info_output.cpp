/*
 * Formats a finished HeaderReport and its Verdict, either as aligned text rows or as JSON objects
 * whose keys keep the order written here. Both paths only present what they are given: they open
 * no recording and judge nothing. The text path sends its labelled values through one row writer,
 * with small helpers adding notes where the host's value differs or no duration exists. The JSON
 * path builds one object for a file and leaves gathering them to the caller. No state is kept
 * between calls.
 */
#include "zarnsd/info/info_output.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/display_text.h"
#include "common/time.h"

namespace zarn::sdtool {
namespace {

using Json = nlohmann::ordered_json;

// The double whose shortest text is the float's own, so 0.1f shows as 0.1.
Json jsonFloat(float value) {
  // Widening the float directly would keep its binary error: 0.1f would become 0.10000000149011612
  // in the JSON. Going through its decimal text gives the double nearest to 0.1.
  return std::strtod(exactText(value).c_str(), nullptr);
}

// The cast shows a negative value as its 32-bit pattern, so -1 gives 0xFFFFFFFF. The ten
// characters and the terminator fit the array.
std::string hex32(std::int32_t value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%08X", static_cast<unsigned>(value));
  return text.data();
}

// The host's value is mentioned only when it differs from the stored one, so an ordinary row stays
// short.
std::string startTimeNote(const HeaderReport& report) {
  std::string note = utcDateTime(report.startTime) + " read as Unix seconds";
  if (report.hostStartTime != report.startTime) {
    note += "; the host receives " + std::to_string(report.hostStartTime);
  }
  return note;
}

std::string instrumentText(const HeaderReport& report) {
  std::string text = std::to_string(report.instrumentNumber);
  if (report.hostInstrumentNumber != report.instrumentNumber) {
    text += " (read as " + std::to_string(report.hostInstrumentNumber) + ")";
  }
  return text;
}

// The duration is optional and must be tested before it is read; without one the row gives the
// reason instead.
std::string recordsText(const HeaderReport& report) {
  std::string text = std::to_string(report.recordCount);
  if (report.durationSeconds) {
    text += " (" + exactText(*report.durationSeconds) + " s)";
  } else {
    text += " (no duration: the sample rate is not a positive number)";
  }
  return text;
}

// Two spaces and a label padded to 19 put each value after 21 characters. An empty label gives 21
// blanks, which lines a continuation up under the value above. The array holds 23 characters, so a
// label over 21 would be cut.
void writeRow(std::ostream& out, const char* label, const std::string& value) {
  std::array<char, 24> padded{};
  std::snprintf(padded.data(), padded.size(), "  %-19s", label);
  out << padded.data() << value << '\n';
}

void writeChannelTable(std::ostream& out, const HeaderReport& report) {
  out << "  channel  name              scale           gain            gain to host\n";
  for (std::size_t i = 0; i < report.channels.size(); ++i) {
    const ChannelReport& channel = report.channels[i];
    std::array<char, 160> line{};
    // The widths 7, 16, 14 and 14, each followed by two spaces, match the heading above; change
    // both together. Channels are numbered from 1, as in the JSON.
    std::snprintf(line.data(), line.size(), "  %-7zu  %-16s  %-14s  %-14s  %s (%d/%d)\n", i + 1,
                  channel.name.c_str(), exactText(channel.scale).c_str(),
                  exactText(channel.gain).c_str(), hex32(channel.packedGain).c_str(),
                  channel.gainNumerator, channel.gainDenominator);
    out << line.data();
  }
}

// The packed gain is a hex string, as in the text table, while its numerator and denominator stay
// numbers.
Json channelJson(std::size_t number, const ChannelReport& channel) {
  return Json{{"number", number},
              {"name", channel.name},
              {"scale", jsonFloat(channel.scale)},
              {"gain", jsonFloat(channel.gain)},
              {"hostGain",
               {{"packed", hex32(channel.packedGain)},
                {"numerator", channel.gainNumerator},
                {"denominator", channel.gainDenominator}}}};
}

// Only the degrees are a float that needs jsonFloat; degMin is already a double and goes in
// unchanged.
Json positionJson(float degrees, double degMin) {
  return Json{{"degrees", jsonFloat(degrees)}, {"degMin", degMin}};
}

}  // namespace

void writeInfoText(std::ostream& out, const std::string& file, const HeaderReport& report,
                   const Verdict& verdict) {
  out << file << '\n';
  writeRow(out, "sample rate", exactText(report.sampleRate) + " Hz");
  writeRow(out, "start time",
           std::to_string(report.startTime) + " (" + startTimeNote(report) + ")");
  writeRow(out, "instrument number", instrumentText(report));
  writeRow(out, "channel count", std::to_string(report.channelCount));
  writeChannelTable(out, report);
  writeRow(out, "latitude",
           exactText(report.latitude) + " (" + exactText(report.latitudeDegMin) + " DDDMM.mmmm)");
  writeRow(out, "longitude",
           exactText(report.longitude) + " (" + exactText(report.longitudeDegMin) + " DDDMM.mmmm)");
  writeRow(
      out, "elevation",
      exactText(report.elevation) + " (the host receives " + exactText(report.hostElevation) + ")");
  writeRow(out, "comment", report.comment);
  // The comment row above shows report.comment; only when it was cut does this second row, with a
  // blank label, add the byte counts and the whole stored comment.
  if (report.commentCut) {
    writeRow(out, "",
             "(cut: the host receives the first " + std::to_string(report.hostCommentBytes) +
                 " of the " + std::to_string(report.storedCommentBytes) +
                 " stored bytes: " + report.storedComment + ")");
  }
  writeRow(out, "file size", std::to_string(report.fileSize) + " bytes");
  writeRow(out, "data offset", std::to_string(report.dataOffset));
  writeRow(out, "records", recordsText(report));
  writeRow(out, "ignored bytes",
           std::to_string(report.ignoredBytes) +
               (report.ignoredBytes > 0 ? " (after the last whole record)" : ""));
  writeRow(out, "plug-in", verdict.text);
}

// The two keys have the same shape as in infoJson, so a program can read the file and verdict of
// any array element before looking for the rest.
Json unreadableJson(const std::string& file, const Verdict& verdict) {
  return Json{{"file", fileNameText(file)},
              {"verdict", {{"imports", verdict.imports}, {"text", verdict.text}}}};
}

// Stored and host values both appear even when equal, so a program need not treat a missing key as
// "the same".
Json infoJson(const std::string& file, const HeaderReport& report, const Verdict& verdict) {
  Json channels = Json::array();
  for (std::size_t i = 0; i < report.channels.size(); ++i) {
    channels.push_back(channelJson(i + 1, report.channels[i]));
  }
  // Stays null when there is no duration, so the key is present either way and a real zero can be
  // told from an unknown length.
  Json duration = nullptr;
  if (report.durationSeconds) {
    duration = *report.durationSeconds;
  }
  return Json{
      {"file", fileNameText(file)},
      {"sampleRate", jsonFloat(report.sampleRate)},
      {"startTime",
       {{"stored", report.startTime},
        {"host", report.hostStartTime},
        {"utcFromUnixSeconds", utcDateTime(report.startTime)}}},
      {"instrumentNumber",
       {{"stored", report.instrumentNumber}, {"host", report.hostInstrumentNumber}}},
      {"instrumentId", report.instrumentId},
      {"channelCount", report.channelCount},
      {"channels", channels},
      {"latitude", positionJson(report.latitude, report.latitudeDegMin)},
      {"longitude", positionJson(report.longitude, report.longitudeDegMin)},
      {"elevation",
       {{"stored", jsonFloat(report.elevation)}, {"host", jsonFloat(report.hostElevation)}}},
      {"comment", report.comment},
      {"storedComment",
       {{"text", report.storedComment},
        {"bytes", report.storedCommentBytes},
        {"hostBytes", report.hostCommentBytes},
        {"cut", report.commentCut}}},
      {"fileSize", report.fileSize},
      {"dataOffset", report.dataOffset},
      {"recordCount", report.recordCount},
      {"durationSeconds", duration},
      {"ignoredBytes", report.ignoredBytes},
      {"verdict", {{"imports", verdict.imports}, {"text", verdict.text}}},
  };
}

}  // namespace zarn::sdtool
