// Epochs of the archive's channels from the channels of its recordings: split where rate,
// scale, gain or place change, never by one outlying position, the same whatever order the
// recordings come in, and stations and networks spanning their channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "station_epochs.h"

namespace zarn::catalogue {
namespace {

// Turns short tables of hourly values into recordings, runs stationEpochs over them and compares
// the epochs that come back. hours() lays the recordings out one an hour from kMidnight, and
// channelsOf() flattens networks and stations into one list to compare. The first test takes one
// kind of change at a time, the second feeds one set of recordings in several orders, and the
// third tries samePlace by itself at its limits.
constexpr NanoTime kHour = 3600 * kNanosecondsPerSecond;
// 2023-11-15T00:00:00Z, which is 19676 whole days of 86400 s.
constexpr NanoTime kMidnight = 1700006400 * kNanosecondsPerSecond;
// A recording ends at its last sample, one period of 10 ms before the next hour starts. The 200 Hz
// case keeps this end too.
constexpr NanoTime kLastSample = kHour - 10000000;  // at 100 Hz

const StreamId kZ{"ZN", "ST01", "00", "HHZ"};
const Position kVault{35.5f, 139.25f, 12.5f};
// About 20 m north and 14 m higher: the same place, a GPS fix apart.
const Position kJitter{35.50018f, 139.25f, 26.5f};
// About 1 km east: the station moved.
const Position kMoved{35.5f, 139.261f, 12.5f};
// All zeros stand for a missing fix. Such a recording still lengthens its epoch but has no say in
// the position.
const Position kNoFix{0, 0, 0};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The defaults make an ordinary recording at the vault, so a case names just what differs.
// Designated initializers must follow the order of declaration, so moving a field here breaks
// cases such as {.scale = 0.25f, .stream = z2}.
struct Hourly {
  Position position = kVault;
  float scale = 0.5f;
  float gain = 1;
  double rate = 100;
  StreamId stream = kZ;
};

// Consecutive hourly recordings of one channel from midnight, one a value.
std::vector<ChannelRecording> hours(const std::vector<Hourly>& values, int fromHour = 0) {
  std::vector<ChannelRecording> recordings;
  // Every call starts its own clock at fromHour, so two calls with the same fromHour give
  // recordings that run side by side, as two stations do.
  NanoTime start = kMidnight + fromHour * kHour;
  for (const Hourly& v : values) {
    recordings.push_back(
        {v.stream, "UD", v.rate, v.scale, v.gain, v.position, {start, start + kLastSample}});
    start += kHour;
  }
  return recordings;
}

// Both hours are inclusive: {2, 4} runs from the first sample of hour 2 to the last sample of hour
// 4.
struct Expected {
  int fromHour;
  int toHour;  // the last hour's recording
  std::optional<Position> position;
  float scale = 0.5f;
  float gain = 1;
  double rate = 100;
};

// Keeps the order of the result, so comparing the list also checks the order of the epochs.
std::vector<ChannelEpoch> channelsOf(const std::vector<NetworkEpochs>& networks) {
  std::vector<ChannelEpoch> channels;
  for (const NetworkEpochs& network : networks) {
    for (const StationEpochs& station : network.stations) {
      channels.insert(channels.end(), station.channels.begin(), station.channels.end());
    }
  }
  return channels;
}

TEST(StationEpochs, AChannelsEpochsSplitWhereItsRecordingsChange) {
  const Hourly vault{};
  const Hourly jitter{.position = kJitter};
  const Hourly moved{.position = kMoved};
  const Hourly noFix{.position = kNoFix};
  const Hourly nan{.position = {kNan, 139.25f, 12.5f}};
  // Finite, but latitude ends at 90 degrees, so it has to be ignored like the NaN.
  const Hourly offRange{.position = {95.0f, 139.25f, 12.5f}};
  const Hourly rescaled{.scale = 0.25f};
  const Hourly regained{.gain = 2};
  const Hourly faster{.rate = 200};
  struct Case {
    const char* name;
    std::vector<Hourly> hours;
    std::vector<Expected> epochs;
  };
  // A change of scale, gain or rate splits even if a single recording has it; a single displaced
  // position does not. Each expected position is the one shared by more than half of the epoch's
  // usable recordings, so the median hits it exactly: with vault, jitter, jitter, vault, jitter
  // the middle one of five is kJitter.
  const Case cases[] = {
      {"steady", {vault, vault, vault}, {{0, 2, kVault}}},
      {"jitter within the same place: one epoch at the median",
       {vault, jitter, jitter, vault, jitter},
       {{0, 4, kJitter}}},
      {"scale", {vault, vault, rescaled, rescaled}, {{0, 1, kVault}, {2, 3, kVault, 0.25f}}},
      {"gain", {vault, regained}, {{0, 0, kVault}, {1, 1, kVault, 0.5f, 2}}},
      {"rate", {vault, vault, faster}, {{0, 1, kVault}, {2, 2, kVault, 0.5f, 1, 200}}},
      {"moved", {vault, vault, moved, moved, moved}, {{0, 1, kVault}, {2, 4, kMoved}}},
      {"a lone outlier neither splits nor moves", {vault, vault, moved, vault}, {{0, 3, kVault}}},
      {"an outlier first", {moved, vault, vault}, {{0, 2, kVault}}},
      {"an outlier after the move",
       {vault, vault, moved, moved, vault, moved},
       {{0, 1, kVault}, {2, 5, kMoved}}},
      {"no fix and non-finite positions do not count",
       {noFix, vault, nan, offRange, vault},
       {{0, 4, kVault}}},
      {"no position at all", {noFix, nan}, {{0, 1, std::nullopt}}},
      {"a single recording", {moved}, {{0, 0, kMoved}}},
      {"moved back after a change of scale",
       {vault, vault, rescaled, moved, moved},
       {{0, 1, kVault}, {2, 2, kVault, 0.25f}, {3, 4, kMoved}}},
  };
  for (const Case& c : cases) {
    std::vector<ChannelEpoch> expected;
    for (const Expected& e : c.epochs) {
      expected.push_back({kZ, "UD", e.rate, e.scale, e.gain, e.position,
                          kMidnight + e.fromHour * kHour,
                          kMidnight + e.toHour * kHour + kLastSample});
    }
    EXPECT_EQ(channelsOf(stationEpochs(hours(c.hours))), expected) << c.name;
  }
}

TEST(StationEpochs, TheSameWhateverOrderTheCardsCameIn) {
  // Two cards of two stations, the second after a move and with another scale on one
  // channel, an outlier and a recording without a fix among them.
  const StreamId z2{"ZN", "ST02", "", "EHZ"};
  std::vector<ChannelRecording> first = hours({{}, {.position = kJitter}, {.position = kNoFix}});
  std::vector<ChannelRecording> more = hours({{.stream = z2}, {.stream = z2}});
  first.insert(first.end(), more.begin(), more.end());
  // Hours 24 to 27, the next day. The lone kVault at hour 26 is the outlier and must not split the
  // epoch after the move.
  std::vector<ChannelRecording> second = hours(
      {{.position = kMoved}, {.position = kMoved}, {.position = kVault}, {.position = kMoved}}, 24);
  more = hours({{.scale = 0.25f, .stream = z2}, {.scale = 0.25f, .stream = z2}}, 24);
  second.insert(second.end(), more.begin(), more.end());

  std::vector<ChannelRecording> inOrder = first;
  inOrder.insert(inOrder.end(), second.begin(), second.end());
  std::vector<ChannelRecording> reversed = second;
  reversed.insert(reversed.end(), first.begin(), first.end());
  // The reference for the other orders. Agreement alone would also hold if every order gave the
  // same wrong answer, so the values below are checked one by one.
  const std::vector<NetworkEpochs> epochs = stationEpochs(inOrder);
  EXPECT_EQ(stationEpochs(reversed), epochs);
  // A fixed seed, so a failing shuffle comes up again on the next run with the same standard
  // library.
  std::mt19937 random(19);
  for (int shuffle = 0; shuffle < 5; ++shuffle) {
    std::shuffle(inOrder.begin(), inOrder.end(), random);
    EXPECT_EQ(stationEpochs(inOrder), epochs) << shuffle;
  }

  ASSERT_EQ(epochs.size(), 1u);
  const NetworkEpochs& network = epochs[0];
  EXPECT_EQ(network.network, "ZN");
  EXPECT_EQ(network.start, kMidnight);
  EXPECT_EQ(network.end, kMidnight + 27 * kHour + kLastSample);
  ASSERT_EQ(network.stations.size(), 2u);
  const StationEpochs& one = network.stations[0];
  EXPECT_EQ(one.station, "ST01");
  EXPECT_EQ(one.start, kMidnight);
  EXPECT_EQ(one.end, kMidnight + 27 * kHour + kLastSample);
  EXPECT_EQ(one.position, kMoved);  // where it stands now
  ASSERT_EQ(one.channels.size(), 2u);
  // Hour 2 is the recording without a fix: it ends the first epoch although it adds no position.
  EXPECT_EQ(one.channels[0].end, kMidnight + 2 * kHour + kLastSample);
  EXPECT_EQ(one.channels[1].start, kMidnight + 24 * kHour);
  EXPECT_EQ(one.channels[1].position, kMoved);
  const StationEpochs& two = network.stations[1];
  EXPECT_EQ(two.station, "ST02");
  EXPECT_EQ(two.start, kMidnight);
  EXPECT_EQ(two.end, kMidnight + 25 * kHour + kLastSample);
  ASSERT_EQ(two.channels.size(), 2u);
  // The second station never moved; its two epochs come from the change of scale alone.
  EXPECT_EQ(two.channels[1].scale, 0.25f);
}

TEST(StationEpochs, SamePlaceIsWithinFiftyMetresAcrossAndInHeight) {
  struct Case {
    Position a, b;
    bool same;
  };
  // A degree of latitude is about 111.2 km, so 0.00044 degrees are 49 m and 0.00046 are 51 m.
  // Closer to the limit the float itself gets in the way, with steps of about 0.4 m at this
  // latitude. Over the date line the longitudes differ by 359.9996 degrees but the points by some
  // 44 m; at 89.99 degrees north, 2 degrees of longitude are about 39 m.
  const Case cases[] = {
      {kVault, kVault, true},
      {kVault, kJitter, true},
      {kVault, kMoved, false},
      {kVault, {35.5f, 139.25f, 63.0f}, false},      // 50.5 m higher
      {kVault, {35.50044f, 139.25f, 12.5f}, true},   // 49 m north
      {kVault, {35.50046f, 139.25f, 12.5f}, false},  // 51 m north
      // Across the date line, and near the pole where a degree east is short.
      {{10, 179.9998f, 0}, {10, -179.9998f, 0}, true},
      {{89.99f, 0, 0}, {89.99f, 2.0f, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(samePlace(c.a, c.b), c.same)
        << c.a.latitude << "," << c.a.longitude << " " << c.b.latitude << "," << c.b.longitude;
    // The answer must not depend on which position comes first.
    EXPECT_EQ(samePlace(c.b, c.a), c.same);
  }
}

}  // namespace

// Six digits are the stream's default, so longitudes 139.2501 and 139.2502 both read 139.25:
// epochs that print alike may still differ.
void PrintTo(const ChannelEpoch& e, std::ostream* out) {
  *out << e.stream.station << "." << e.stream.channel << " rate " << e.rate << " scale " << e.scale
       << " gain " << e.gain << " from " << e.start << " to " << e.end;
  if (e.position) {
    *out << " at " << e.position->latitude << "," << e.position->longitude << ","
         << e.position->elevation;
  }
}

}  // namespace zarn::catalogue
