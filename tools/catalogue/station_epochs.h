// The station metadata of a whole archive as epochs, from the channels of its recordings:
// a channel's epoch ends and the next begins where its recordings change rate, scale, gain
// or position (a change of codes makes another channel); each epoch spans its data, and
// stations and networks span their channels. The result depends on the recordings alone,
// not on the order they come in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue_records.h"

namespace zarn::catalogue {

// Two positions closer than this, across and in height, are the same place: a header's
// position jitters by metres from recording to recording, a station moved goes farther.
inline constexpr double kSamePlaceMetres = 50;

struct ChannelEpoch {
  StreamId stream;
  std::string name;  // the channel's name in the epoch's first recording
  double rate = 0;
  float scale = 0;
  float gain = 0;
  std::optional<Position> position;  // none when no recording of the epoch gives one
  NanoTime start = 0;                // the first sample of its data
  NanoTime end = 0;                  // the last sample of its data
  bool operator==(const ChannelEpoch&) const = default;
};

struct StationEpochs {
  std::string network;
  std::string station;
  NanoTime start = 0;
  NanoTime end = 0;
  std::optional<Position> position;    // where its latest channel epoch with a position is
  std::vector<ChannelEpoch> channels;  // by codes, then time
  bool operator==(const StationEpochs&) const = default;
};

struct NetworkEpochs {
  std::string network;
  NanoTime start = 0;
  NanoTime end = 0;
  std::vector<StationEpochs> stations;  // by code
  bool operator==(const NetworkEpochs&) const = default;
};

// A position counts when it is finite, a latitude from -90 to 90 and a longitude from -180
// to 180, and not 0,0 (a recorder without a fix).
bool positionCounts(const Position& position);

bool samePlace(const Position& a, const Position& b);

// By network code. A recording's position that no neighbour in time confirms (one of the
// two recordings with a position before it or after it, of the same stream and the same
// rate, scale and gain, at the same place) is an outlier: it
// neither splits an epoch nor moves its position, unless no position of the epoch's
// recordings is confirmed. An epoch's position is the median, coordinate by coordinate, of
// the positions of its recordings that count.
std::vector<NetworkEpochs> stationEpochs(std::vector<ChannelRecording> recordings);

}  // namespace zarn::catalogue
