/*
 * Derives default channel codes from a sample rate, a sensor kind and channel names, and checks
 * codes against the lengths and characters allowed. bandCode and orientationOf supply the letters
 * that defaultChannelCodes assembles, and channelCodesFor lays given codes over those defaults
 * without checking them. The check functions throw ToolError with the file name they were passed.
 * checkCommandLineCodes runs the same checks with an empty file name and rethrows their failures
 * as UsageError.
 */
#include "seed/mseed_codes.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

// lowestIncluded settles a rate that equals lowestRate: exactly 250 Hz is C, but exactly 0.01 Hz
// falls past V to U.
struct Band {
  double lowestRate;  // the band holds rates from this one up to the next faster band's
  bool lowestIncluded;
  char code;
};

// SEED's bands for instruments of long corner period, where it distinguishes; below 10 Hz it
// has one family, whose bands lie just above each power of ten (1 Hz is L, 1.5 Hz is M).
// Ordered from the fastest band down; slower than every band is Q.
constexpr Band kBands[] = {
    {5000.0, true, 'J'}, {1000.0, true, 'F'}, {250.0, true, 'C'}, {80.0, true, 'H'},
    {10.0, true, 'B'},   {1.0, false, 'M'},   {0.1, false, 'L'},  {0.01, false, 'V'},
    {0.001, false, 'U'}, {1e-4, false, 'R'},  {1e-5, false, 'P'}, {1e-6, false, 'T'},
};

// The short-period letter of each broadband band from 10 Hz to 5000 Hz.
char shortPeriodBand(char broadband) {
  // J and the bands below 10 Hz have no separate letter here and come back unchanged.
  switch (broadband) {
    case 'F':
      return 'G';
    case 'C':
      return 'D';
    case 'H':
      return 'E';
    case 'B':
      return 'S';
    default:
      return broadband;
  }
}

bool isCodeCharacter(char c) {
  // The character functions are undefined for negative values, which a plain char can hold for
  // bytes above 127, hence the cast.
  const auto u = static_cast<unsigned char>(c);
  return std::isdigit(u) != 0 || (std::isalpha(u) != 0 && std::isupper(u) != 0);
}

void checkCode(const std::string& file, const std::string& code, std::string_view what,
               std::size_t shortest, std::size_t longest) {
  // An empty code counts as plain, because all_of is true for an empty range; whether it passes
  // then depends on shortest alone.
  const bool plain = std::all_of(code.begin(), code.end(), isCodeCharacter);
  if (plain && code.size() >= shortest && code.size() <= longest) {
    return;
  }
  const std::string length = shortest == longest
                                 ? std::to_string(longest)
                                 : std::to_string(shortest) + " to " + std::to_string(longest);
  throw ToolError(file, "the " + std::string(what) + " code \"" + code + "\" must be " + length +
                            " upper-case letters or digits");
}

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Expects a whole word already in upper case. The 0 for no match tests as false, which
// orientationOf relies on.
char orientationOfWord(const std::string& word) {
  if (word == "UD" || word == "Z" || word == "VERTICAL") {
    return 'Z';
  }
  if (word == "NS" || word == "N" || word == "NORTH") {
    return 'N';
  }
  if (word == "EW" || word == "E" || word == "EAST") {
    return 'E';
  }
  return 0;
}

}  // namespace

char bandCode(double sampleRate, SensorKind sensor) {
  // In float32, as the header stores rates: 0.1 Hz stored is V, not just above 0.1.
  const auto rate = static_cast<float>(sampleRate);
  // The first band that fits wins, so the table's order matters. 100 Hz fails the 250 Hz band and
  // meets the 80 Hz one, giving H, or E for a short-period sensor. Zero and negative rates fit no
  // band and end at Q.
  for (const Band& band : kBands) {
    const auto lowest = static_cast<float>(band.lowestRate);
    if (rate > lowest || (band.lowestIncluded && rate == lowest)) {
      return sensor == SensorKind::shortPeriod ? shortPeriodBand(band.code) : band.code;
    }
  }
  return 'Q';
}

char orientationOf(const std::string& channelName) {
  const std::string name = upperCase(channelName);
  std::string word;
  // Runs one step past the last character so that a word ending the name is judged too; the size
  // test comes first, so that step reads no character. Words are runs of letters and digits:
  // "ch1-ud" gives CH1, then UD, and returns Z, whereas "UD2" is a single word that matches
  // nothing.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && std::isalnum(static_cast<unsigned char>(name[i])) != 0) {
      word += name[i];
      continue;
    }
    if (const char orientation = orientationOfWord(word)) {
      return orientation;
    }
    word.clear();
  }
  return 0;
}

// With a 100 Hz rate, a sensor that is not short-period and the names UD, NS, EW, AUX4, AUX5, the
// codes are HHZ, HHN, HHE, HY4 and HY5. Without a rate the band letter is Q.
ChannelCodes defaultChannelCodes(std::optional<double> sampleRate,
                                 std::span<const std::string> channelNames, SensorKind sensor) {
  const char band = sampleRate ? bandCode(*sampleRate, sensor) : 'Q';
  ChannelCodes codes;
  std::string taken;
  for (std::size_t channel = 0; channel < codes.size(); ++channel) {
    const char orientation =
        channel < channelNames.size() ? orientationOf(channelNames[channel]) : 0;
    // Only the first channel with a given orientation gets its letter. A repeat is numbered by
    // position instead, and the Y in the middle keeps it distinct from the oriented codes, so the
    // defaults never clash with one another.
    if (orientation == 0 || taken.find(orientation) != std::string::npos) {
      codes[channel] = std::string{band, 'Y', static_cast<char>('1' + channel)};
      continue;
    }
    taken += orientation;
    codes[channel] = std::string{band, 'H', orientation};
  }
  return codes;
}

ChannelCodes channelCodesFor(const std::optional<ChannelCodes>& given,
                             const ChannelCodes& defaults) {
  ChannelCodes codes = defaults;
  if (given) {
    for (std::size_t channel = 0; channel < codes.size(); ++channel) {
      // An empty entry means the default stands for that channel. Since defaults and given codes
      // are mixed here, a given code can equal another channel's default; only checkChannelCodes
      // looks for such duplicates.
      if (!(*given)[channel].empty()) {
        codes[channel] = (*given)[channel];
      }
    }
  }
  return codes;
}

void checkChannelCodes(const std::string& file, const ChannelCodes& codes, ChannelGaps defaults,
                       ChannelGaps leaveOut) {
  for (std::size_t channel = 0; channel < codes.size(); ++channel) {
    const std::string& code = codes[channel];
    // Permitted gaps are skipped before the duplicate search, so several channels may be empty or
    // left out at once.
    if ((code.empty() && defaults == ChannelGaps::allowed) ||
        (code == kLeftOutChannel && leaveOut == ChannelGaps::allowed)) {
      continue;
    }
    if (code == kLeftOutChannel) {
      throw ToolError(file,
                      "a channel is left out (-) of an archive only; here give all five codes");
    }
    // An empty code gets this far only when defaults are refused, and then fails on its length.
    checkChannelCode(file, code);
    // The search covers only the entries before this one, so its end iterator means no duplicate.
    // The message counts channels from 1: equal codes at indexes 0 and 2 are reported as channels
    // 1 and 3.
    const auto earlier = std::find(codes.begin(), codes.begin() + static_cast<long>(channel), code);
    if (earlier != codes.begin() + static_cast<long>(channel)) {
      throw ToolError(file, "channels " + std::to_string(earlier - codes.begin() + 1) + " and " +
                                std::to_string(channel + 1) + " are both given the code " + code +
                                ": each channel needs a code of its own");
    }
  }
}

void checkNetworkCode(const std::string& file, const std::string& code) {
  checkCode(file, code, "network", 2, 2);
}

void checkStationCode(const std::string& file, const std::string& code) {
  checkCode(file, code, "station", 1, 5);
}

// The shortest length of 0 makes an empty location code valid, unlike the other three kinds.
void checkLocationCode(const std::string& file, const std::string& code) {
  checkCode(file, code, "location", 0, 2);
}

void checkChannelCode(const std::string& file, const std::string& code) {
  checkCode(file, code, "channel", 3, 3);
}

void checkCommandLineCodes(const std::optional<std::string>& network,
                           const std::optional<std::string>& station,
                           const std::optional<std::string>& location,
                           const std::optional<ChannelCodes>& channels, ChannelGaps leaveOut) {
  // Checking stops at the first bad code. The channels have a try block of their own so that only
  // their errors carry the option's name.
  try {
    if (network) {
      checkNetworkCode("", *network);
    }
    if (station) {
      checkStationCode("", *station);
    }
    if (location) {
      checkLocationCode("", *location);
    }
  } catch (const ToolError& error) {
    throw UsageError(error.what());
  }
  try {
    if (channels) {
      // Gaps for defaults are refused here, so an empty entry in the channel list is an error,
      // while left-out channels follow the caller's choice.
      checkChannelCodes("", *channels, ChannelGaps::refused, leaveOut);
    }
  } catch (const ToolError& error) {
    throw UsageError(std::string("--channels: ") + error.what());
  }
}

}  // namespace zarn::sdtool
